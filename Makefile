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
	@echo "starting the virtual unit in $(VXSIM_ROOT)"
	@cd "$(VXSIM_ROOT)" && VXSIM_ROOT="$(VXSIM_ROOT)" exec $(abspath $(BUILD))/vxsim

# System tests mostly wait on a unit's paced field clock: twice the jobs
# keep the cores busy.
test: all
	cd $(BUILD) && env -u VXSIM_ROOT ctest --output-on-failure -j $$(( $(jobs) * 2 ))

clean:
	rm -rf $(BUILD)
