# make       build everything into build/
# make run   prepare a unit root and start the virtual unit
# make test  build, then run every test with CTest
BUILD ?= build
JOBS ?= $(shell nproc)
VXSIM_ROOT ?= $(abspath $(BUILD))/unit
export VXSIM_ROOT

.PHONY: all run test clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

run: all
	tools/prepare_unit_root.sh $(BUILD) "$(VXSIM_ROOT)"
	cd "$(VXSIM_ROOT)" && exec $(abspath $(BUILD))/vxsim

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
