// Writes the virtual board's placeholder clock plans into a unit root, as
// the files "/home/tarvos2/config/si5344_plan_NN.csv" in the form the clock
// chip's configuration tool exports. A real board carries its maker's plans
// there instead. Usage: make_clock_plans ROOT
#include <cstdio>

#include "sim/clock_plans.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    if (!vxsim::write_placeholder_clock_plans(argv[1])) {
        std::fprintf(stderr, "make_clock_plans: cannot write the plans under %s\n", argv[1]);
        return 1;
    }
    std::printf("make_clock_plans: 14 placeholder plans under %s/home/tarvos2/config\n", argv[1]);
    return 0;
}
