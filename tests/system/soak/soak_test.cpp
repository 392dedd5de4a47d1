// The short soak of CI: a unit on the paced field clock under build/vxsoak's
// load (four panels coming and going, serial traffic, saves and recalls) for
// about 25 seconds; vxsoak's own verdict (nothing grew, no fields missed
// beyond its allowance, every load answered) decides.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using vxtest::vxsim_unit;

TEST(Soak, ShortSoakLeavesNothingGrowing)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "paced"}};
    // The sanitizers hold freed memory back for a while; a small quarantine
    // keeps the resident figure meaningful.
    if (VX_SANITIZED) {
        const char* a = std::getenv("ASAN_OPTIONS");
        opt.env["ASAN_OPTIONS"] = std::string(a != nullptr ? a : "") + ":quarantine_size_mb=16";
    }
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();

    std::string cmd = std::string(VX_TOOLS_DIR) + "/vxsoak --root '" + unit.root().string() + "' --host " +
                      unit.address() + " --pid " + std::to_string(unit.pid()) + " --seconds 20";
    // Growth decides here. Missed fields are printed, but a shared CI host
    // starves the field clock itself at times, so only a collapse fails;
    // under the sanitizers the heap is larger too.
    cmd += " --allow-missed-percent 25";
    if (VX_SANITIZED)
        cmd += " --allow-rss-kb 32768";
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    const int status = pclose(p);
    std::printf("%s", out.c_str());
    EXPECT_EQ(status, 0) << out << unit.console_tail();
    EXPECT_FALSE(unit.wait_exit(std::chrono::milliseconds(0)).has_value()) << "the unit is gone";
}

}  // namespace
