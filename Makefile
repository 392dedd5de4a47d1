# make       build everything into build/
# make run   prepare a unit root and start the virtual unit
# make test  build, then run every test with CTest
#
# Each first checks the Debian packages the build needs and installs what is
# missing (tools/install_deps.sh). Jobs: `make JOBS=N`, or `make -jN`; by
# default one per core (the tests run twice as many).
BUILD ?= build
# Only the unit that `make run` starts lives here; every test makes its own root.
VXSIM_ROOT ?= $(abspath $(BUILD))/unit

# -jN shows in MAKEFLAGS only while a recipe runs, so this is expanded there.
jobs = $(or $(JOBS),$(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(shell nproc))
# CMake's makefiles call make again and again; their directory lines are noise.
cmake_build = MAKEFLAGS= cmake --build $(BUILD) -j $(jobs) -- --no-print-directory

.PHONY: all run test clean deps

# A VXSIM_ADDR that is not an IPv4 address (set but empty included) stops
# `make test` and `make run` here, before the build, its line the last one:
# inside a recipe, CTest's or make's own lines would follow it. As for
# vxsim, each part is 0 to 255 without a leading zero.
ifneq ($(filter test run,$(MAKECMDGOALS)),)
ifneq ($(origin VXSIM_ADDR),undefined)
vxsim_addr_ok := $(shell VXSIM_ADDR='$(subst ','\'',$(VXSIM_ADDR))' bash -c \
  'o="(0|[1-9][0-9]?|1[0-9][0-9]|2[0-4][0-9]|25[0-5])"; [[ $$VXSIM_ADDR =~ ^$$o\.$$o\.$$o\.$$o$$ ]] && echo ok')
ifneq ($(vxsim_addr_ok),ok)
$(error VXSIM_ADDR=$(VXSIM_ADDR) is not an IPv4 address; not starting)
endif
endif
endif

all: deps $(BUILD)/CMakeCache.txt
	$(cmake_build)

deps:
	@tools/install_deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The unit's console is what a user wants to see: the build goes to a log,
# shown only when it fails.
run: deps
	@echo "building into $(BUILD)/ (log: $(BUILD)/build.log) ..."
	@mkdir -p $(BUILD)
	@{ [ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo; \
	   $(cmake_build); } >$(BUILD)/build.log 2>&1 \
	  || { tail -n 40 $(BUILD)/build.log; echo "build failed: see $(BUILD)/build.log"; exit 1; }
	@tools/prepare_unit_root.sh $(BUILD) "$(VXSIM_ROOT)"
	@# Units started without VXSIM_ADDR all take 127.0.0.1: a second one's
	@# panel ports wait until the first one's are gone.
	@if [ -z "$${VXSIM_ADDR+set}" ] && bash -c 'exec 3<>/dev/tcp/127.0.0.1/5009' 2>/dev/null; then \
	  echo "make run: another unit already serves 127.0.0.1 (its control port 5009 answers): this one's"; \
	  echo "  panel ports open only once it is gone; give a second unit its own: VXSIM_ADDR=127.0.1.1 make run"; fi
	@echo "starting the virtual unit in $(VXSIM_ROOT)"
	@cd "$(VXSIM_ROOT)" && VXSIM_ROOT="$(VXSIM_ROOT)" exec $(abspath $(BUILD))/vxsim

# System tests mostly wait on a unit's paced field clock: twice the jobs
# keep the cores busy.
test: all
	cd $(BUILD) && env -u VXSIM_ROOT ctest --output-on-failure -j $$(( $(jobs) * 2 ))

clean:
	rm -rf $(BUILD)
