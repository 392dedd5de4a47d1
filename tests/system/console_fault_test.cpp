// The console fault of the virtual board: a slow console stands for a
// serial one. It has one pace at a time, and a change of it (cleared, or
// another pace) holds for the write in hand too, not only from the next.
#include <gtest/gtest.h>

#include <string>

#include "panel/panel_client.h"
#include "remote/network_driver.h"
#include "system/helpers/console_waits.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;

bool control_line(const std::string& l) { return l.rfind(console_line::control_comms, 0) == 0; }

bool boot(vxsim_unit& unit)
{
    return unit.start() && unit.wait_for(console_line::background_start.text(), vxtest::boot_timeout);
}

// How many times the fault list names a console fault.
std::size_t console_faults(const std::string& list)
{
    std::size_t n = 0;
    for (std::size_t at = list.find("console "); at != std::string::npos; at = list.find("console ", at + 1))
        ++n;
    return n;
}

// A second console fault replaces the first, from the start as on the
// control socket; a file fault beside it is kept.
TEST(ConsoleFault, ANewPaceReplacesTheOldOne)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FAULT", "console 100000 baud300;console 100000 baud600"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    const std::string from_start = unit.command("fault");
    EXPECT_EQ(console_faults(from_start), 1u) << from_start;
    EXPECT_NE(from_start.find("console 100000 baud600"), std::string::npos) << from_start;
    const struct {
        const char* command;
        std::size_t consoles;
        const char* listed;
    } steps[] = {
        {"fault console 100000 baud300", 1, "console 100000 baud300"},
        {"fault console 100000 baud9600", 1, "console 100000 baud9600"},
        {"fault rename 5 EIO nothing-of-this-name", 1, "rename 5 EIO nothing-of-this-name"},
        {"fault console 200000 baud115200", 1, "console 200000 baud115200"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(unit.command(s.command), "ok") << s.command;
        const std::string list = unit.command("fault");
        EXPECT_EQ(console_faults(list), s.consoles) << s.command << ": " << list;
        EXPECT_NE(list.find(s.listed), std::string::npos) << s.command << ": " << list;
    }
    EXPECT_NE(unit.command("fault").find("rename 5 EIO"), std::string::npos);
    ASSERT_EQ(unit.command("fault clear"), "ok");
    EXPECT_EQ(unit.command("fault"), "none");
    unit.stop();
}

// At 300 baud a batch of lines holds the console thread for minutes after
// its bytes went out. A clear ends that at once: a line printed after it
// comes while the batch's time has far from passed.
TEST(ConsoleFault, AClearEndsThePaceOfTheWriteInHand)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    ASSERT_EQ(unit.command("fault console 1 baud300"), "ok");
    // Each query prints a line: the first goes out alone, those printed
    // while it is paced go out in one batch of some kilobytes.
    const std::size_t mark = unit.line_count();
    for (int i = 0; i < 80; ++i)
        (void)panel::control_exchange(unit.address(), panel_control_code::query);
    std::size_t seen = 0;
    const auto many = [&] {
        seen = 0;
        for (const std::string& l : unit.lines_from(mark))
            seen += control_line(l) ? 1 : 0;
        return seen >= 40;
    };
    ASSERT_TRUE(vxtest::eventually(many, 120s)) << seen << " lines\n" << unit.console_tail();
    ASSERT_EQ(unit.command("fault clear"), "ok");
    const std::size_t after = unit.line_count();
    EXPECT_EQ(panel::control_exchange(unit.address(), panel_control_code::query), panel_control_code::query);
    // The batch's pace would last a minute more: the new line comes well
    // within that.
    EXPECT_TRUE(unit.wait_line(control_line, after, 45s)) << unit.console_tail();
    unit.stop();
}

}  // namespace
