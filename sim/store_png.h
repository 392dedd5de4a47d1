// `png store F N FILE [LAYOUT]`: store frame N of FPGA F as a PNG picture.
#pragma once

#include <string>
#include <vector>

namespace vxsim::detail {

// t: the command's words ("png", "store", F, N, FILE[, LAYOUT]); root: the
// unit root for relative FILEs. Returns the reply line.
std::string store_png_command(const std::vector<std::string>& t, const std::string& root);

}  // namespace vxsim::detail
