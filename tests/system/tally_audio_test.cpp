// Tally outputs and the audio start-up of a booted unit, seen from outside:
// register reads, the audio chips over I2C and the audio command of the
// control socket, on a stepped field clock.
#include <gtest/gtest.h>

#include <string>

#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::vxsim_unit;

::testing::AssertionResult step(const vxsim_unit& unit, int n)
{
    const std::string reply = unit.command("step " + std::to_string(n), 120s);
    if (reply != "ok")
        return ::testing::AssertionFailure() << "step " << n << ": " << reply;
    return ::testing::AssertionSuccess();
}

TEST(TallyAudio, DefaultBusesLightTheirInputsAndAudioStartsAfterFiftyFields)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for("Initialisation done ...", boot_timeout)) << unit.console_tail();

    // Program input 1 on air, preset input 2 on preview from the first field.
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 1 8063")), 0x1u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 8064")), 0x2u);

    // The audio blocks hold their start-up words until the chips are set up.
    ASSERT_TRUE(step(unit, 48));
    EXPECT_EQ(parse_hex(unit.command("reg 0 26")), 0u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0x8000u);
    EXPECT_EQ(parse_hex(unit.command("reg 0 64")), 0u);
    EXPECT_EQ(unit.count("Doing delayed audio init"), 0u);

    ASSERT_TRUE(step(unit, 1));
    ASSERT_TRUE(unit.wait_for("Doing delayed audio init", 10s)) << unit.console_tail();
    EXPECT_EQ(unit.command("i2c 0 0x4c 12"), "0x8f");
    EXPECT_EQ(unit.command("i2c 0 0x4a 25"), "0xff");
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 0 26")), 1u);
    // Muted after the first standard change, the master level rising.
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0u);
    ASSERT_TRUE(step(unit, 5));
    EXPECT_EQ(parse_hex(unit.command("reg 0 64")), 1u);
    EXPECT_EQ(parse_hex(unit.command("reg 0 67")), 0x8163u);  // 1080i50, bit 6: running

    // The mute counts 200 fields once the chips are set up; then the records
    // carry the format code.
    ASSERT_TRUE(step(unit, 250 - 56));
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0u);
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0x8163u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7872")), 0x8163u);  // the sixth record

    // The audio command sets what the board reports.
    EXPECT_EQ(unit.command("audio 1 -20"), "ok");
    EXPECT_EQ(unit.command("audio 1"), "-20.0");
    EXPECT_EQ(unit.command("audio 12 none"), "ok");
    EXPECT_EQ(unit.command("audio 18 0").rfind("error: ", 0), 0u);
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 1 8063")), 0x1u);

    unit.stop();
}

}  // namespace
