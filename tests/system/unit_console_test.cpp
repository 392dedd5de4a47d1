// The unit and its console: a console whose reader has gone never stops the
// unit, every end of the unit leaves a line that says why, and panel ports
// late to open are said to be late, with what the start-up waits for.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "panel/panel_client.h"
#include "remote/network_driver.h"
#include "system/helpers/console_waits.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;

unsigned long fields(vxsim_unit& unit) { return std::strtoul(unit.command("fields").c_str(), nullptr, 10); }

bool boot(vxsim_unit& unit)
{
    return unit.start() && unit.wait_for(console_wait::control_port_waiting, vxtest::boot_timeout).has_value();
}

bool has_line_starting(const vxsim_unit& unit, const std::string& prefix)
{
    for (const std::string& l : unit.lines())
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(UnitConsole, AConsoleWhoseReaderHasGoneNeitherStopsNorChangesTheUnit)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    unit.close_console();
    // Every panel connection prints lines: each write now meets a pipe
    // without a reader.
    const unsigned long closed_at = fields(unit);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(panel::control_exchange(unit.address(), panel_control_code::query), panel_control_code::query)
            << "exchange " << i;
    panel::command_link link;
    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(link.connect(unit.address(), port + 1));
    ASSERT_TRUE(link.set_values({{0x020000, 7}}));
    // Fields go on well past the close (300 fields: 5 s of a paced unit).
    EXPECT_TRUE(vxtest::eventually([&] { return fields(unit) >= closed_at + 300; }, 120s)) << fields(unit);
    std::vector<panel::pair> got;
    ASSERT_TRUE(link.get_values({0x020000}, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 7u);
    EXPECT_FALSE(unit.wait_exit(0ms).has_value()) << "the unit ended";
}

// A quit on the control socket ends with its exit status said; a signal
// that ends the unit is named.
TEST(UnitConsole, EveryEndSaysWhy)
{
    vxsim_unit quits({});
    ASSERT_TRUE(boot(quits)) << quits.error() << quits.console_tail();
    quits.stop();
    EXPECT_TRUE(has_line_starting(quits, std::string(console_line::ended_with_status_prefix) + "0"))
        << quits.console_tail();

    vxsim_unit ended({});
    ASSERT_TRUE(boot(ended)) << ended.error() << ended.console_tail();
    ASSERT_GT(ended.pid(), 0);
    ASSERT_EQ(kill(ended.pid(), SIGTERM), 0);
    ended.wait_exit(60s);
    EXPECT_TRUE(has_line_starting(ended, std::string(console_line::ended_by_signal_prefix) + "15 (TERM)"))
        << ended.console_tail();
}

// An eth0 address the set-up cannot use (127.x.x.x) keeps the ports shut:
// 10 s after start-up the unit says so and what it waits for.
TEST(UnitConsole, PanelPortsLateToOpenAreSaidToBeLate)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_ETH0", "127.0.0.9"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    EXPECT_TRUE(unit.wait_for(console_line::panel_ports_late.text("an address on eth0"), vxtest::boot_timeout))
        << unit.console_tail();
}

}  // namespace
