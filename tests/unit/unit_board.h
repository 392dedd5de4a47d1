// One board object for the whole test program, as in the unit, built on
// first use against the virtual board. Never destroyed: the board layer
// keeps a pointer to it for the whole run.
#pragma once

#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "sim/virtual_board.h"

namespace unit_test {

inline system_driver& board()
{
    static system_driver* sys = [] {
        vxsim::ensure_started();
        auto* s = new system_driver();
        vxproc_set_system_driver(s);
        return s;
    }();
    return *sys;
}

}  // namespace unit_test
