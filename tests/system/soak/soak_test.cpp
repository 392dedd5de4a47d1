// The short soak of CI: a unit on the paced field clock under build/vxsoak's
// load (four panels coming and going, serial traffic, saves and recalls) for
// about 25 seconds; vxsoak's own verdict (nothing grew, every load answered)
// decides, and after it the field job takes every field the test steps. The
// fields a paced job misses are the host's speed: printed, not judged.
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
    // Growth decides here. Missed fields are printed, but a busy host starves
    // the paced job as it likes, so they decide nothing; under the
    // sanitizers the heap is larger too.
    cmd += " --allow-missed-percent 100";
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
    ASSERT_FALSE(unit.wait_exit(std::chrono::milliseconds(0)).has_value()) << "the unit is gone";
    // The job ran during the soak: it took some of the fields.
    unsigned long fields = 0;
    long missed = 0;
    const std::size_t at = out.find("fields: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "fields: %lu in %*f s (%*f Hz), missed %ld", &fields, &missed), 2) << out;
    EXPECT_GT(static_cast<long>(fields), missed) << "the field job took no field during the soak";

    // After it, on fields the test gives one by one, the job takes each: a
    // step comes back once the job it started has run.
    ASSERT_EQ(unit.command("fieldmode stepped"), "ok");
    const unsigned long before = vxtest::field_jobs(unit);
    constexpr int steps = 100;
    for (int i = 0; i < steps; ++i)
        ASSERT_EQ(unit.command("step 1", std::chrono::seconds(180)), "ok") << "step " << i << unit.console_tail();
    const unsigned long taken = vxtest::field_jobs(unit) - before;
    EXPECT_GE(taken, static_cast<unsigned long>(steps));
    EXPECT_LE(taken, static_cast<unsigned long>(steps) + 1);
}

}  // namespace
