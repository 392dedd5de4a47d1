// The virtual board's placeholder clock plans (tests, make run, vxsim units).
#pragma once

#include <string>

#include "board/si5344_plans.h"

namespace vxsim {

// Plan type 0 to 13: si5344_config_pairs pairs and {0, 0}; nullptr otherwise.
const si5344_reg* placeholder_clock_plan(int type);
// The plan as the configuration tool's export: comment, "Address,Data", pairs.
std::string placeholder_clock_plan_text(int type);
// Writes all fourteen under host_root's "/home/tarvos2/config"; false on a write error.
bool write_placeholder_clock_plans(const std::string& host_root);
// The same into this process's unit root.
bool install_placeholder_clock_plans();

}  // namespace vxsim
