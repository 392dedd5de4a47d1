// The serial keyboard panel's menu buttons on a booted unit: the keys reach
// the menu, the status byte shows the menu on, and a value stepped in the
// menu is read back through the edit controller's rate read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::eventually;
using vxtest::menu_driver;
using vxtest::parse_hex;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

const bytes ACK = {0x01, 0x80};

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

// A panel frame answered with ACK; the menu command line it queues (none
// when `queued` is empty) run to its end, with whatever it queued in turn.
::testing::AssertionResult press(const vxsim_unit& unit, serial_peer& panel, menu_driver& menu, const bytes& frame,
                                 const std::string& queued)
{
    const std::size_t mark = unit.line_count();
    if (panel.ask(frame, 2) != ACK)
        return ::testing::AssertionFailure() << "no ACK";
    if (!queued.empty() && !unit.wait_for(queued, 60s, mark))
        return ::testing::AssertionFailure() << "not queued: " << queued;
    if (!menu.idle())
        return ::testing::AssertionFailure() << "the menu did not finish";
    return ::testing::AssertionSuccess();
}

uint32_t overlay_on(const vxsim_unit& unit) { return parse_hex(unit.command("reg 1 7737")).value_or(0) & 1u; }

TEST(SerialMenu, PanelMenuButtonsDriveTheMenu)
{
    vxsim_unit::options opt;
    opt.menu_files = true;
    vxsim_unit unit(opt);
    panel::command_link link;
    ASSERT_EQ(vxtest::boot_with_command_link(unit, link), "");
    menu_driver menu(unit, link);
    serial_peer panel((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(panel.ok());
    // The link starts at the 40th field.
    ASSERT_TRUE(eventually([&] { return std::strtoul(unit.command("fields").c_str(), nullptr, 10) >= 45; }, 120s));

    const int before = rate_of(panel);
    ASSERT_GE(before, 0) << unit.console_tail();
    EXPECT_FALSE(menu_on(panel));

    // Menu (0x60): shown, and the overlay is switched on.
    ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xC6, 0x60}, console_line::menu_command.text(1, 0)))
        << unit.console_tail();
    EXPECT_TRUE(menu_on(panel));
    EXPECT_TRUE(eventually([&] { return overlay_on(unit) == 1u; }, 30s));

    // Right (0x64), Select (0x65), Up (0x61): the first cell of the start
    // page, the M/E 1 transition duration, goes up by one, and only one.
    ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xC6, 0x64}, console_line::menu_command.text(5, 0)));
    ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xC6, 0x65}, console_line::menu_command.text(6, 0)));
    ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xC6, 0x61}, console_line::menu_command.text(2, 0)));
    EXPECT_EQ(rate_of(panel), before + 1) << unit.console_tail();

    // A page jump beyond the table is not taken; one within it is.
    const std::size_t mark = unit.line_count();
    ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xDE, 0x0C}, ""));
    for (const std::string& l : unit.lines_from(mark))
        EXPECT_NE(l, console_line::menu_command.text(7, 12));
    ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xDE, 0x09}, console_line::menu_command.text(7, 9)));
    EXPECT_TRUE(menu_on(panel));

    // Menu from the page, then from the column: hidden again.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(press(unit, panel, menu, {0x03, 0x00, 0xC6, 0x60}, console_line::menu_command.text(1, 0))) << i;
    EXPECT_FALSE(menu_on(panel));
    EXPECT_TRUE(eventually([&] { return overlay_on(unit) == 0u; }, 30s));
}

}  // namespace
