// Start-up and field timing of a booted unit, seen from outside: console,
// control socket (register and request figures, thread policies) and files.
//
// Three boots: a stepped unit (start-up, first and later fields, serial
// start, the fallback clock), a unit without bitstreams (load failure) and
// a PL-6800 without field interrupts (identity from the version file, the
// timer-driven job).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::parse_requests;
using vxtest::vxsim_unit;

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Index of the first line equal to text at or after from; npos when none.
size_t find_line(const std::vector<std::string>& lines, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == text)
            return i;
    return std::string::npos;
}

// Every text appears, in this order.
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const auto& t : texts) {
        const size_t i = find_line(lines, t, at);
        if (i == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << t << "\"";
        at = i + 1;
    }
    return ::testing::AssertionSuccess();
}

std::string read_file(const vxtest::fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The recorded policy entry of one thread: "name policy priority" items
// separated by "; ". The policy may be shown by name or by number.
bool has_policy(const std::string& reply, const std::string& name, const std::string& policy_name, int policy_number,
                int priority)
{
    std::stringstream items(reply);
    for (std::string item; std::getline(items, item, ';');) {
        std::istringstream words(item);
        std::string n, p;
        int prio = -1;
        if (!(words >> n >> p >> prio) || n != name || prio != priority)
            continue;
        if (p == policy_name || p == std::to_string(policy_number))
            return true;
    }
    return false;
}

std::vector<std::string> banner(const std::string& model_line)
{
    return {"***********************************", "*                                 *", model_line,
            "*                                 *", "***********************************"};
}

// Steps n fields and expects the unit to confirm them.
::testing::AssertionResult step(const vxsim_unit& unit, int n)
{
    const std::string reply = unit.command("step " + std::to_string(n), 120s);
    if (reply != "ok")
        return ::testing::AssertionFailure() << "step " << n << ": " << reply;
    return ::testing::AssertionSuccess();
}

// Once this holds, the console read so far has every line the unit printed
// before the call (the fields stepped so far included): a connection to the
// control port prints a line of its own, and the console keeps the order of
// its lines.
::testing::AssertionResult console_caught_up(const vxsim_unit& unit)
{
    if (!unit.wait_for(console_wait::control_port_waiting, 60s))
        return ::testing::AssertionFailure() << "the control port never waits: " << unit.console_tail();
    const size_t from = unit.line_count();
    const int fd = panel::connect_to(unit.address(), 5009);
    if (fd < 0)
        return ::testing::AssertionFailure() << "no connection to the control port";
    const bool seen =
        unit.wait_for(console_line::comms_connected.text(console_line::control_comms, 8), 60s, from).has_value();
    ::close(fd);
    if (!seen)
        return ::testing::AssertionFailure() << "the connection was not told: " << unit.console_tail();
    return ::testing::AssertionSuccess();
}

TEST(Startup, SteppedUnitBootsAndRunsItsFieldJob)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();

    const auto done = unit.wait_for(console_line::initialisation_done.text(), boot_timeout);
    ASSERT_TRUE(done) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_line::thread_priority_done.text(), 30s, *done)) << unit.console_tail();

    {
        const auto lines = unit.lines();
        std::vector<std::string> want = {"SW6 Product ID: 0", "Selecting QX-7400"};
        for (const auto& l : banner("*   Quellaron QX-7400 Starting    *"))
            want.push_back(l);
        for (const std::string& l :
             {console_line::fpga_load_try.text(0), std::string("Loading Input FPGA (build: 2)"),
              std::string("Input FPGA Loaded OK"), std::string("Loading Switcher FPGA (build: 2)"),
              std::string("Switcher FPGA Loaded OK"), console_line::fpga_loaded_ok.text(),
              std::string("doing vxproc_fpga_driver_initialise"), std::string("done initialise"),
              std::string("network_driver set command"), std::string("doing command_proc, initialise"),
              console_line::initialisation_done.text(), console_line::field_thread_started.text(),
              console_line::thread_priority_done.text()})
            want.push_back(l);
        EXPECT_TRUE(in_order(lines, want)) << unit.console_tail(200);
        EXPECT_EQ(find_line(lines, console_line::fpga_load_try.text(1)), std::string::npos);
    }

    EXPECT_TRUE(has_policy(unit.command("policy"), "field_interrupt_thread", "SCHED_FIFO", 1, 6))
        << unit.command("policy");

    // First field: both images go whole, by block requests.
    const auto before_first = parse_requests(unit.command("requests"));
    ASSERT_TRUE(before_first.ok);
    ASSERT_TRUE(step(unit, 1));
    // The first field also tells the menu its standard; the menu thread then
    // rewrites its plane in the frame store by block requests of its own.
    // Let it finish before counting: the 1080i plane goes whole to both of
    // its banks, 256 blocks each, after the field's own five; then the counts
    // stand still for a while.
    EXPECT_TRUE(unit.wait_line(
        [](const std::string& l) { return l.rfind(console_line::menu_gadget_set_std.starts(), 0) == 0; }, 0, 20s));
    constexpr unsigned plane_blocks = 256;
    auto after_first = parse_requests(unit.command("requests"));
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         after_first.ok && after_first.write_block - before_first.write_block < 5 + 2 * plane_blocks &&
         std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        after_first = parse_requests(unit.command("requests"));
    }
    EXPECT_GE(after_first.write_block - before_first.write_block, 5 + 2 * plane_blocks);
    for (int still = 0, i = 0; still < 4 && i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        const auto again = parse_requests(unit.command("requests"));
        still = again.write_block == after_first.write_block ? still + 1 : 0;
        after_first = again;
    }
    ASSERT_TRUE(after_first.ok);
    // 8,065 switcher words in four requests, 957 input words in one.
    EXPECT_GE(after_first.write_block - before_first.write_block, 5u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 8061")), 0xA5A5A5FAu);
    EXPECT_EQ(parse_hex(unit.command("reg 1 8062")), 0x00C0FFEEu);
    EXPECT_EQ(parse_hex(unit.command("reg 0 955")), 0xA5A5A5FAu);
    EXPECT_EQ(parse_hex(unit.command("reg 0 956")), 0x00C0FFEEu);

    // Later fields write single words: changed ones and the delayed ranges.
    ASSERT_TRUE(step(unit, 1));
    const auto after_second = parse_requests(unit.command("requests"));
    EXPECT_EQ(after_second.write_block, after_first.write_block);
    // At least the 596 delayed-range words, two requests each.
    EXPECT_GE(after_second.write - after_first.write, 2u * 596u);

    // The serial link starts on the 40th job and only then.
    ASSERT_TRUE(step(unit, 37));
    ASSERT_TRUE(console_caught_up(unit));
    EXPECT_EQ(unit.count(console_line::delayed_serial_start.text()), 0u);
    ASSERT_TRUE(step(unit, 1));
    EXPECT_TRUE(unit.wait_for(console_line::delayed_serial_start.text(), 60s)) << unit.console_tail();
    ASSERT_TRUE(step(unit, 20));
    ASSERT_TRUE(console_caught_up(unit));
    EXPECT_EQ(unit.count(console_line::delayed_serial_start.text()), 1u);
    EXPECT_EQ(unit.command("fields"), "60");

    // While fields keep coming, the fallback clock never runs the job.
    // Keep stepping through the 10 s wait and well past its end.
    ASSERT_TRUE(unit.wait_for(console_line::background_wait.text(), 60s));
    for (int i = 0; i < 200 && unit.count(console_line::background_start.text()) == 0; ++i) {
        ASSERT_TRUE(step(unit, 1));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(unit.count(console_line::background_start.text()), 1u) << unit.console_tail();
    // The console from just before the last field on.
    size_t mark = 0;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        mark = unit.line_count();
        ASSERT_TRUE(step(unit, 1));
    }
    EXPECT_EQ(unit.count(console_line::field_job_from_timer.text()), 0u) << unit.console_tail();

    // Fields stop: twenty countdown lines, 20 down to 1, then the timer runs
    // the job itself on every tick.
    const auto first_run = unit.wait_for(console_line::field_job_from_timer.text(), 30s, mark);
    ASSERT_TRUE(first_run) << unit.console_tail();
    ASSERT_TRUE(unit.wait_line([](const std::string& l) { return l == console_line::field_job_from_timer.text(); },
                               *first_run + 1, 10s));
    const auto lines = unit.lines();
    std::vector<int> countdown;
    for (size_t i = mark; i < *first_run; ++i) {
        int n = 0;
        if (std::sscanf(lines[i].c_str(), (console_line::field_interrupt_wait.starts() + "%d").c_str(), &n) == 1)
            countdown.push_back(n);
    }
    ASSERT_GE(countdown.size(), 20u) << unit.console_tail();
    const std::vector<int> last(countdown.end() - 20, countdown.end());
    std::vector<int> want;
    for (int n = 20; n >= 1; --n)
        want.push_back(n);
    EXPECT_EQ(last, want);
    for (size_t i = *first_run; i < lines.size(); ++i)
        EXPECT_FALSE(starts_with(lines[i], console_line::field_interrupt_wait.starts())) << lines[i];

    unit.stop();
}

TEST(Startup, MissingBitstreamsStopTheUnitWithAFailureStatus)
{
    vxsim_unit::options opt;
    opt.bitstreams = false;
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();

    const auto exit_status = unit.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(boot_timeout));
    ASSERT_TRUE(exit_status) << unit.console_tail();
    EXPECT_EQ(*exit_status, 1);

    const auto lines = unit.lines();
    std::vector<std::string> tries;
    for (int i = 0; i < 100; ++i)
        tries.push_back(console_line::fpga_load_try.text(i));
    tries.push_back("Initialisation failure, so stopping .... ");
    EXPECT_TRUE(in_order(lines, tries)) << unit.console_tail();
    EXPECT_EQ(find_line(lines, console_line::fpga_load_try.text(100)), std::string::npos);
    EXPECT_EQ(find_line(lines, console_line::fpga_loaded_ok.text()), std::string::npos);
    EXPECT_EQ(find_line(lines, console_line::initialisation_done.text()), std::string::npos);
    EXPECT_EQ(find_line(lines, console_line::field_thread_started.text()), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Input FPGA Load Failed"), 100);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Switcher FPGA Load Failed"), 100);
}

TEST(Startup, Pl6800FromTheVersionFileRunsItsJobFromTheTimer)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "none"}, {"VXSIM_SW6", "7"}};
    opt.files = {{"/home/tarvos2/config/version", "Product 4.1\n"}, {"/home/tarvos2/config/build", "Build 2\n"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();

    const auto done = unit.wait_for(console_line::initialisation_done.text(), boot_timeout);
    ASSERT_TRUE(done) << unit.console_tail();
    {
        const auto lines = unit.lines();
        std::vector<std::string> want = {"SW6 Product ID: 7", "Product Version: 4.1",
                                         "Updating HW Version to: Product 4.1", "Build Version: 2"};
        for (const auto& l : banner("*   Quellaron PL-6800 Starting    *"))
            want.push_back(l);
        // The smaller models are build 3: the "b" switcher bitstream.
        want.push_back("Loading Switcher FPGA (build: 3)");
        want.push_back("Switcher FPGA Loaded OK");
        EXPECT_TRUE(in_order(lines, want)) << unit.console_tail(200);
        EXPECT_EQ(find_line(lines, console_line::product_version_problem.text()), std::string::npos);
    }
    EXPECT_EQ(read_file(unit.host_path("/home/tarvos2/config/version")), "Product 4.1\n");
    EXPECT_EQ(read_file(unit.host_path("/home/tarvos2/config/version_hw")), "Product 4.1\n");

    // No interrupt ever: the first tick already runs the job, and so does
    // every tick after it, each followed by a transceiver reset.
    const auto first_run = unit.wait_for(console_line::field_job_from_timer.text(), 60s, *done);
    ASSERT_TRUE(first_run) << unit.console_tail();
    const auto requests_then = parse_requests(unit.command("requests"));
    size_t at = *first_run;
    for (int i = 0; i < 10; ++i) {
        const auto next = unit.wait_for(console_line::field_job_from_timer.text(), 10s, at + 1);
        ASSERT_TRUE(next) << unit.console_tail();
        at = *next;
    }
    const auto requests_now = parse_requests(unit.command("requests"));
    ASSERT_TRUE(requests_then.ok && requests_now.ok);
    // Each of the (at least eight) whole passes in between: at least the delayed ranges and the transceiver reset's
    // eight page writes of two requests each.
    EXPECT_GE(requests_now.write - requests_then.write, 8u * (2u * 596u + 4u * 2u * 4u));

    const auto lines = unit.lines();
    const auto start = find_line(lines, console_line::background_start.text());
    ASSERT_NE(start, std::string::npos);
    EXPECT_LT(start, *first_run);
    for (size_t i = start; i < lines.size(); ++i)
        EXPECT_FALSE(starts_with(lines[i], console_line::field_interrupt_wait.starts())) << lines[i];
    EXPECT_EQ(unit.command("fields"), "0");

    unit.stop();
}

}  // namespace

namespace {

// Start-up files that are no files (an endless device, a pipe no one
// writes) fail at once with their reason, and the unit comes up; what a
// cut save left under a temporary name is removed.
TEST(Startup, FilesThatAreNoFilesFailAtOnceAndTheUnitComesUp)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    opt.files = {{"/home/tarvos2/user_data/mems/vx005.mem.tmp", "half a memory"},
                 {"/home/tarvos2/user_data/stills/still007.pic.tmp", "half a picture"},
                 {"/home/tarvos2/user_data/stills/still007.pic", "the old picture"}};
    opt.prepare = [](const vxtest::fs::path& root) {
        vxtest::fs::create_directories(root / "home/tarvos2/fonts");
        vxtest::fs::create_directories(root / "home/tarvos2/config");
        vxtest::fs::create_symlink("/dev/zero", root / "language.txt");
        vxtest::fs::create_symlink("/dev/zero", root / "home/tarvos2/fonts/smooth28.fnt");
        vxtest::fs::create_symlink("/dev/zero", root / "home/tarvos2/config/build");
        ::mkfifo((root / "home/tarvos2/config/version_hw").c_str(), 0644);
        for (int n = 0; n < 14; ++n) {
            char name[40];
            std::snprintf(name, sizeof name, "home/tarvos2/config/si5344_plan_%02d.csv", n);
            vxtest::fs::remove(root / name);
            vxtest::fs::create_symlink("/dev/zero", root / name);
        }
    };
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit.console_tail();

    const auto lines = unit.lines();
    for (const std::string& want :
         {std::string("Language table language.txt: not a regular file - menu texts not loaded"),
          std::string("font_driver::read_font_file: /home/tarvos2/fonts/smooth28.fnt: not a regular file"),
          std::string("/home/tarvos2/config/build: not a regular file - not read"),
          std::string("/home/tarvos2/config/version_hw: not a regular file - not read"),
          console_line::removed_unfinished_write.text("/home/tarvos2/user_data/mems/vx005.mem.tmp"),
          console_line::removed_unfinished_write.text("/home/tarvos2/user_data/stills/still007.pic.tmp")})
        EXPECT_NE(find_line(lines, want), std::string::npos) << want << "\n" << unit.console_tail();
    // The clock plan is read with the first fields' standard.
    ASSERT_TRUE(step(unit, 5));
    EXPECT_TRUE(unit.wait_line(
        [](const std::string& l) {
            const std::size_t at = l.find(console_line::clock_plan_not_loaded.starts());
            return at != std::string::npos && console_line::clock_plan_not_loaded.matches(l.substr(at)) &&
                   l.find(console_line::not_a_regular_file.text("")) != std::string::npos;
        },
        0, 60s))
        << unit.console_tail();
    EXPECT_FALSE(vxtest::fs::exists(unit.host_path("/home/tarvos2/user_data/mems/vx005.mem.tmp")));
    EXPECT_FALSE(vxtest::fs::exists(unit.host_path("/home/tarvos2/user_data/stills/still007.pic.tmp")));
    EXPECT_EQ(read_file(unit.host_path("/home/tarvos2/user_data/stills/still007.pic")), "the old picture");
    unit.stop();
}

// Start-up held up inside one of its steps (the field thread's priority set,
// as a busy host can hold it) while the field thread and the network set-up
// print: every line stays whole, so whoever waits for a line (a person, a
// log tool, the tests) finds it as printed. The hold is only a test when the
// field job printed inside it; a busy host may not run the job within a
// short hold, so the hold is made longer until it did.
TEST(Startup, LinesStayWholeWhileAStepIsHeldUp)
{
    bool overlapped = false;
    for (const char* hold : {"3000", "15000", "60000"}) {
        SCOPED_TRACE(std::string("held ") + hold + " ms");
        vxsim_unit::options opt;
        opt.env = {{"VXSIM_FAULT", std::string("thread 1 wait") + hold + " field_interrupt_thread"}};
        vxsim_unit unit(opt);
        ASSERT_TRUE(unit.start()) << unit.error();
        ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, boot_timeout)) << unit.console_tail();
        // By then the hold is long over and every start-up line is in.
        ASSERT_TRUE(unit.wait_for(console_line::background_start.text(), boot_timeout)) << unit.console_tail();

        const auto lines = unit.lines();
        for (size_t i = 0; i < lines.size(); ++i)
            for (const char* text :
                 {"Start field interrupt thread ...", "Set thread priority ...", "create menu thread ...",
                  console_line::realtime_comms, console_line::command_comms, console_line::control_comms,
                  "main_driver::set_standard:", "socket[", "Mac Addr:"}) {
                const size_t at = lines[i].find(text);
                EXPECT_TRUE(at == 0 || at == std::string::npos)
                    << "a line inside another: " << ::testing::PrintToString(lines[i]) << " after "
                    << ::testing::PrintToString(i > 0 ? lines[i - 1] : std::string());
            }
        const size_t started = find_line(lines, console_line::field_thread_started.text());
        ASSERT_NE(started, std::string::npos) << unit.console_tail();
        const size_t priority = find_line(lines, console_line::thread_priority_done.text(), started);
        ASSERT_NE(priority, std::string::npos) << unit.console_tail();
        // The field job's first line, inside the hold.
        const size_t job = find_line(lines, console_line::set_standard.text(5), started);
        unit.stop();
        if (job < priority) {
            overlapped = true;
            break;
        }
    }
    EXPECT_TRUE(overlapped) << "the field job never printed while start-up was held";
}

// A bitstream of 100 MiB of zeros (below the size bound) has no sync byte:
// it is refused once, at once, and the start-up stops instead of trying a
// thousand passes.
TEST(Startup, BitstreamWithoutSyncByteIsRefusedOnce)
{
    vxsim_unit::options opt;
    opt.prepare = [](const vxtest::fs::path& root) {
        const vxtest::fs::path bit = root / "tarvos2x_input_ic.bit";
        vxtest::fs::remove(bit);
        std::ofstream(bit, std::ios::binary).close();
        vxtest::fs::resize_file(bit, 100u << 20);  // sparse zeros
    };
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    const auto exit_status = unit.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(boot_timeout));
    ASSERT_TRUE(exit_status) << unit.console_tail();
    EXPECT_EQ(*exit_status, 1);

    const auto lines = unit.lines();
    const std::string refusal =
        "FPGA File (tarvos2x_input_ic.bit) has no sync byte (0xFF) in its first 1048576 bytes: not a bitstream";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1) << unit.console_tail();
    EXPECT_TRUE(in_order(lines, {console_line::fpga_load_try.text(0), refusal,
                                 "FPGA load stopped: a bitstream file was refused",
                                 "Initialisation failure, so stopping .... "}))
        << unit.console_tail();
    EXPECT_EQ(find_line(lines, console_line::fpga_load_try.text(1)), std::string::npos);
    // Only the switcher FPGA, whose file is good, is programmed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Starting FPGA Programming: attempt: 1"), 1);
    for (const auto& l : lines)
        EXPECT_FALSE(starts_with(l, console_line::fpga_programming_failed.starts())) << l;
}

}  // namespace
