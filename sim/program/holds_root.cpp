// Linked into vxsim alone: its board is the unit, and holds the unit root's
// lock for as long as it runs (sim/board.cpp). Every other program that
// builds a board (usb_action, the tests) works beside it.
#include "sim/board.h"

namespace vxsim::detail {

bool holds_its_root() { return true; }

}  // namespace vxsim::detail
