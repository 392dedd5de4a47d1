// Writes the virtual board's placeholder clock plans into a unit root, as
// the files "/home/tarvos2/config/si5344_plan_NN.csv" in the form the clock
// chip's configuration tool exports. A real board carries its maker's plans
// there instead. Usage: make_clock_plans ROOT
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/command_line.h"
#include "board/unit_paths.h"
#include "sim/clock_plans.h"

int main(int argc, char** argv)
{
    CLI::App app{std::string("Writes the virtual board's 14 placeholder clock plans under ROOT") +
                 unit_paths::config_dir.c_str()};
    std::string root;
    app.add_option("root", root, "the unit root")->required();
    if (const int end = tools::parse_command_line(app, "make_clock_plans", argc, argv); end >= 0)
        return end;
    if (!vxsim::write_placeholder_clock_plans(root)) {
        std::fprintf(stderr, "make_clock_plans: cannot write the plans under %s\n", root.c_str());
        return 1;
    }
    std::printf("make_clock_plans: 14 placeholder plans under %s%s\n", root.c_str(), unit_paths::config_dir.c_str());
    return 0;
}
