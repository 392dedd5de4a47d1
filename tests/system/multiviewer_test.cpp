// Both multiviewer outputs of a booted unit, seen from outside: the layout
// words it uploads, the label memories, and the pictures the control socket
// writes (kept in the unit root for a look).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "system/vxsim_unit.h"
#include "test_pictures.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::vxsim_unit;

::testing::AssertionResult boot(vxsim_unit& unit)
{
    if (!unit.start())
        return ::testing::AssertionFailure() << unit.error();
    const auto done = unit.wait_for(console_line::initialisation_done.text(), boot_timeout);
    if (!done || !unit.wait_for(console_line::thread_priority_done.text(), 30s, *done))
        return ::testing::AssertionFailure() << unit.console_tail();
    return ::testing::AssertionSuccess();
}

uint32_t reg1(vxsim_unit& unit, int word)
{
    return parse_hex(unit.command("reg 1 " + std::to_string(word))).value_or(0xDEADBEEF);
}

// Group g word w of a multiviewer's block.
int group_word(int mv, int g, int w) { return (mv == 0 ? 1370 : 3494) + 3 + 530 * g + w; }

TEST(Multiviewer, BootedUnitShowsLayoutOneOnBothOutputsWithLabels)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    opt.menu_files = true;
    vxsim_unit unit(opt);
    ASSERT_TRUE(boot(unit));
    // The tiles come on after the delayed transceiver start (20 fields).
    ASSERT_EQ(unit.command("step 30", 120s), "ok");

    for (int mv = 0; mv < 2; ++mv) {
        SCOPED_TRACE(mv);
        EXPECT_EQ(reg1(unit, group_word(mv, 0, 2)), 15u) << "tiles 0 to 3 on";
        EXPECT_EQ(reg1(unit, group_word(mv, 1, 2)), 15u) << "tiles 4 to 7 on";
        EXPECT_EQ(reg1(unit, group_word(mv, 2, 2)), 0u) << "layout 1 has eight tiles";
        EXPECT_EQ(reg1(unit, group_word(mv, 3, 2)), 3u) << "both large windows";
        for (int t = 0; t < 12; ++t)
            EXPECT_EQ(reg1(unit, 971 + 2 * t + mv), uint32_t(t < 8 ? t : 0)) << "channel of tile " << t;
        const uint32_t half = mv == 1 ? 5404 / 2 : 0;
        EXPECT_EQ(reg1(unit, group_word(mv, 0, 3)), 8u * 5404 + half);
    }
    EXPECT_EQ(reg1(unit, 1370), 0xA5A5A5AAu);
    EXPECT_EQ(reg1(unit, 3494), 0xA5A5A5C8u);

    for (const char* which : {"mv1", "mv2"}) {
        const std::string file = std::string(which) + ".png";
        ASSERT_EQ(unit.command(std::string("png ") + which + " " + file), "ok");
        std::ifstream in(unit.root() / file, std::ios::binary);
        EXPECT_TRUE(in.good());
        test_pictures::keep(unit.root() / file, "system_" + file);
    }
    EXPECT_EQ(unit.command("png mv1"), "error: usage: png mv1|mv2 FILE");
}

}  // namespace
