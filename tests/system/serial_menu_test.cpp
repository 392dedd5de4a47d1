// The serial keyboard panel's menu buttons on a booted unit: the keys reach
// the menu, the status byte shows the menu on, and a value stepped in the
// menu is read back through the edit controller's rate read.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "system/serial_peer.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

const bytes ACK = {0x01, 0x80};

// Fields one at a time, leaving the menu thread time for each command.
::testing::AssertionResult fields(const vxsim_unit& unit, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::string reply = unit.command("step 1", 120s);
        if (reply != "ok")
            return ::testing::AssertionFailure() << "step: " << reply;
        std::this_thread::sleep_for(30ms);
    }
    return ::testing::AssertionSuccess();
}

int rate_of(serial_peer& panel)
{
    const bytes r = panel.ask({0x02, 0x00, 0x4C}, 6);
    if (r.size() != 6)
        return -1;
    return (r[3] & 0x0f) * 100 + (r[4] & 0x0f) * 10 + (r[5] & 0x0f);
}

bool menu_on(serial_peer& panel)
{
    const bytes status = panel.ask({0x03, 0x00, 0x6E, 0x00}, 10);
    return status.size() == 10 && (status[3 + 6] & 0x40) != 0;
}

// Steps fields (at most 200) until ok() holds: the menu thread takes one
// queued key per field, and only once it is done with the previous one.
template <class F>
bool within_fields(const vxsim_unit& unit, F ok)
{
    for (int i = 0; i < 200; ++i) {
        if (ok())
            return true;
        if (!fields(unit, 1))
            return false;
    }
    return ok();
}

TEST(SerialMenu, PanelMenuButtonsDriveTheMenu)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    opt.menu_files = true;
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for("Initialisation done ...", boot_timeout)) << unit.console_tail();
    serial_peer panel((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(panel.ok());
    ASSERT_TRUE(fields(unit, 45));  // the link starts at the 40th field

    const int before = rate_of(panel);
    ASSERT_GE(before, 0) << unit.console_tail();
    EXPECT_FALSE(menu_on(panel));

    // Menu (0x60): shown, and the overlay is switched on.
    EXPECT_EQ(panel.ask({0x03, 0x00, 0xC6, 0x60}, 2), ACK);
    ASSERT_TRUE(within_fields(unit, [&] { return menu_on(panel); })) << unit.console_tail();
    ASSERT_TRUE(fields(unit, 2));
    EXPECT_EQ(parse_hex(unit.command("reg 1 7737")).value_or(0) & 1u, 1u);

    // Right (0x64), Select (0x65), Up (0x61): the first cell of the start
    // page, the M/E 1 transition duration, goes up by one.
    for (uint8_t button : {0x64, 0x65, 0x61})
        EXPECT_EQ(panel.ask({0x03, 0x00, 0xC6, button}, 2), ACK);
    EXPECT_TRUE(within_fields(unit, [&] { return rate_of(panel) == before + 1; })) << unit.console_tail();
    ASSERT_TRUE(fields(unit, 5));
    EXPECT_EQ(rate_of(panel), before + 1) << "one step only";

    // A page jump beyond the table is not taken; one within it is.
    EXPECT_EQ(panel.ask({0x03, 0x00, 0xDE, 0x0C}, 2), ACK);
    ASSERT_TRUE(fields(unit, 3));
    EXPECT_EQ(panel.ask({0x03, 0x00, 0xDE, 0x09}, 2), ACK);
    ASSERT_TRUE(fields(unit, 3));
    EXPECT_TRUE(menu_on(panel));

    // Menu from the page, then from the column: hidden again.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(panel.ask({0x03, 0x00, 0xC6, 0x60}, 2), ACK);
    EXPECT_TRUE(within_fields(unit, [&] { return !menu_on(panel); })) << unit.console_tail();
    ASSERT_TRUE(fields(unit, 2));
    EXPECT_EQ(parse_hex(unit.command("reg 1 7737")).value_or(0) & 1u, 0u);
}

}  // namespace
