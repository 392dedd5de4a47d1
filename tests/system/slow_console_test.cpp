// A console that is not read, or drained only as fast as a serial line:
// the unit goes on at its own pace. The field job keeps its rate, a new
// panel gets a slot and its answers, the serial line answers; once the
// console is read again it says how many lines it dropped, and every line
// after that is whole. Bursts of lines (standard changes, a clip load)
// into a console at a serial line's rate hold up no field job and no load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "system/helpers/console_waits.h"
#include "panel/panel_client.h"
#include "remote/network_driver.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;

constexpr uint32_t id(uint32_t group, uint32_t field) { return (group << 16) | field; }
const uint32_t video_standard = id(1, 0);
constexpr uint32_t std_1080p50 = 2, std_1080i50 = 5;
// The clip block's words, and its load command.
const uint32_t clip_number = id(13, 0), clip_buffer = id(13, 1), clip_command = id(13, 2), clip_busy = id(13, 3);
constexpr uint32_t cmd_load = 1;
constexpr int clip_frames = 120;

// Field interrupts delivered and taken (a job ran for each taken), and the
// register writes (every job writes its end words), from the control socket.
struct progress {
    unsigned long fields = 0, taken = 0, writes = 0;
};

progress now(const vxsim_unit& unit)
{
    progress p;
    p.fields = std::strtoul(unit.command("fields").c_str(), nullptr, 10);
    const vxtest::request_counts c = vxtest::parse_requests(unit.command("requests"));
    p.taken = c.field;
    p.writes = c.write;
    return p;
}

unsigned long dropped(const vxsim_unit& unit)
{
    unsigned long lines = 0, n = 0;
    return std::sscanf(unit.command("console").c_str(), "lines=%lu dropped=%lu", &lines, &n) == 2 ? n : 0;
}

bool starts_with(const std::string& l, const std::string& p) { return l.rfind(p, 0) == 0; }

// A line holds one of the lines printed often only at its start: no
// line landed inside another, none was cut.
std::string not_whole(const std::vector<std::string>& lines)
{
    const std::string often[] = {console_line::field_job_from_timer.text(), console_line::control_comms,
                                 console_line::command_comms, console_line::realtime_comms,
                                 console_line::console_dropped_prefix};
    for (const std::string& l : lines)
        for (const std::string& o : often) {
            const std::size_t at = l.find(o);
            if (at != std::string::npos && at != 0)
                return l;
        }
    return "";
}

class StoppedConsole : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedConsole, TheUnitGoesOnAtItsPaceAndSaysWhatItDroppedOnceReadAgain)
{
    const bool paced = std::string(GetParam()) == "paced";
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", GetParam()}};
    opt.console_pipe_bytes = 4096;
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_waiting, vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_line::delayed_serial_start.text(), vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_line::background_start.text(), vxtest::boot_timeout)) << unit.console_tail();
    if (!paced) {
        ASSERT_TRUE(unit.wait_for(console_line::field_job_from_timer.text(), 60s)) << unit.console_tail();
    }
    vxtest::serial_peer line((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(line.ok());
    panel::command_link first;
    const int first_port = panel::request_slot(unit.address());
    ASSERT_GT(first_port, 0);
    ASSERT_TRUE(first.connect(unit.address(), first_port + 1));

    // With a console that is read: a paced job runs (how often of the
    // fields is the host's speed, not judged), or the register writes of 20
    // jobs from the timer (each prints a line).
    unsigned long writes_per_job = 0;
    if (paced) {
        ASSERT_TRUE(vxtest::jobs_ran(unit, 20, 120s));
    } else {
        const std::size_t jobs = unit.count(console_line::field_job_from_timer.text());
        const progress a = now(unit);
        ASSERT_TRUE(vxtest::eventually(
            [&] { return unit.count(console_line::field_job_from_timer.text()) >= jobs + 20; }, 60s));
        writes_per_job = (now(unit).writes - a.writes) / 20;
        ASSERT_GT(writes_per_job, 0u);
    }

    // Stopped: panel links print lines each, until the pipe and the queue
    // are full and lines are dropped.
    unit.pause_console();
    const std::size_t read_before = unit.line_count();
    bool unanswered = false;
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            for (int i = 0; i < 20 && !unanswered; ++i)
                unanswered =
                    panel::control_exchange(unit.address(), panel_control_code::query) != panel_control_code::query;
            return unanswered || dropped(unit) > 0;
        },
        180s))
        << "no line dropped";
    EXPECT_FALSE(unanswered) << "the control port stopped answering";

    // The field job goes on, past a standard change (which prints from the
    // field job): it runs 100 times more while nothing is read.
    ASSERT_TRUE(first.set_values({{video_standard, std_1080p50}}));
    const progress b = now(unit);
    if (paced) {
        EXPECT_TRUE(vxtest::jobs_ran(unit, 100, 120s)) << vxtest::field_jobs(unit) - b.taken << " jobs";
    } else {
        // The writes of 20 jobs (the job held up would make none).
        EXPECT_TRUE(vxtest::eventually([&] { return now(unit).writes >= b.writes + 20 * writes_per_job; }, 60s))
            << now(unit).writes - b.writes << " writes, " << writes_per_job << " a job before";
    }
    // A new panel gets its slot and answers.
    panel::command_link second;
    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(second.connect(unit.address(), port + 1));
    std::vector<panel::pair> got;
    ASSERT_TRUE(second.get_values({video_standard}, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, std_1080p50);
    // The serial line answers a read of the program source.
    EXPECT_EQ(line.ask({0x02, 0x00, 0x41}, 4).size(), 4u);
    EXPECT_EQ(unit.line_count(), read_before) << "the console was read meanwhile";

    // Read again: the count of the lines dropped, and whole lines after it.
    unit.resume_console();
    const auto at = unit.wait_line(
        [](const std::string& l) { return starts_with(l, console_line::console_dropped_prefix); }, read_before, 60s);
    ASSERT_TRUE(at.has_value()) << unit.console_tail();
    const std::string said = unit.lines()[*at];
    unsigned long n = 0;
    EXPECT_EQ(std::sscanf(said.c_str() + std::strlen(console_line::console_dropped_prefix), "%lu", &n), 1) << said;
    EXPECT_GT(n, 0u);
    EXPECT_EQ(said, console_line::console_dropped_prefix + std::to_string(n) +
                        (n == 1 ? console_line::console_dropped_one_suffix : console_line::console_dropped_suffix));
    // Lines printed after the console was read again come too.
    const std::size_t mark = unit.line_count();
    EXPECT_EQ(panel::control_exchange(unit.address(), panel_control_code::query), panel_control_code::query);
    EXPECT_TRUE(
        unit.wait_line([](const std::string& l) { return starts_with(l, console_line::control_comms); }, mark, 60s))
        << unit.console_tail();
    EXPECT_EQ(not_whole(unit.lines_from(read_before)), "");
}

INSTANTIATE_TEST_SUITE_P(FieldModes, StoppedConsole, ::testing::Values("paced", "none"),
                         [](const auto& info) { return std::string(info.param); });

// A compressed 1080p clip frame of black: three clusters a line, each a run
// of 128, 128 and 64 pixels (the run less one in bits 120 to 126).
std::string black_clip_frame()
{
    std::vector<uint32_t> w = {2u | 1u << 8, 0, 0, 0, 0};
    for (int line = 0; line < 1080; ++line)
        for (uint32_t run : {128u, 128u, 64u})
            w.insert(w.end(), {0u, 0u, 0u, (run - 1) << 24});
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

// Lines the console queue has taken so far (dropped ones not among them).
unsigned long queued(const vxsim_unit& unit)
{
    unsigned long lines = 0;
    return std::sscanf(unit.command("console").c_str(), "lines=%lu", &lines) == 1 ? lines : 0;
}

// Steps the field clock one field at a time until done() holds. Each step
// comes back once the job it started has run and the field thread waits
// for the next field: a job held up by the console holds the step up past
// the board's bound (a minute), and the step says so.
::testing::AssertionResult step_until(vxsim_unit& unit, const std::function<bool()>& done,
                                      std::chrono::seconds limit = 180s)
{
    const auto end = vxtest::clock::now() + limit;
    for (int i = 0; vxtest::clock::now() < end; ++i) {
        if (done())
            return ::testing::AssertionSuccess();
        const std::string r = unit.command("step 1", 180s);
        if (r != "ok")
            return ::testing::AssertionFailure() << "step " << i << ": " << r;
    }
    return done() ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "not done in " << limit.count() << " s";
}

// Bursts of lines (four standard changes, each with a clip auto-load after
// it, then a clip load of 120 frames, a line each: some 10 kB) into a
// console that drains at 50 baud, so that their lines take half an hour to
// go out: the test steps the fields, and every job of the bursts comes back
// and does its work while the lines wait in the queue. A job or a loader
// that waited for the console would hold its step, or the load, for
// minutes.
TEST(SlowConsole, BurstsIntoAConsoleAtASerialLinesRateLengthenNoField)
{
    vxsim_unit::options opt;
    for (int f = 0; f < clip_frames; ++f) {
        char name[80];
        std::snprintf(name, sizeof name, "/home/tarvos2/user_data/clips/clip003_%03d.pic", f);
        opt.files[name] = black_clip_frame();
    }
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::delayed_still_auto_load.text(), vxtest::boot_timeout))
        << unit.console_tail();
    panel::command_link link;
    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(link.connect(unit.address(), port + 1));
    const auto get = [&](uint32_t which) {
        std::vector<panel::pair> got;
        return link.get_values({which}, got) && got.size() == 1 ? got[0].value : 0xFFFFFFFFu;
    };
    const auto idle = [&] { return get(clip_command) == 0 && get(clip_busy) == 0; };
    ASSERT_TRUE(vxtest::eventually(idle, 60s)) << "the start-up's clip load";

    // From here the test's steps are the fields, and the console is slow.
    ASSERT_EQ(unit.command("fieldmode stepped"), "ok");
    ASSERT_EQ(unit.command("fault console 1 baud50"), "ok");
    const unsigned long lines_before = queued(unit);
    const std::size_t read_before = unit.line_count();

    // Each change is done by a job (the switcher's standard word changes)
    // and its own clip auto-load runs to its end.
    uint32_t word = vxtest::parse_hex(unit.command("reg 1 0")).value_or(0);
    for (const uint32_t standard : {std_1080p50, std_1080i50, std_1080p50, std_1080i50}) {
        SCOPED_TRACE("standard " + std::to_string(standard));
        const uint32_t was = word;
        ASSERT_TRUE(link.set_values({{video_standard, standard}}));
        ASSERT_TRUE(step_until(unit, [&] {
            word = vxtest::parse_hex(unit.command("reg 1 0")).value_or(was);
            return word != was;
        }));
        ASSERT_TRUE(step_until(unit, idle));
        int more = 150;
        ASSERT_TRUE(step_until(unit, [&] { return more-- == 0; }));
    }
    const unsigned long after_changes = queued(unit);
    EXPECT_GT(after_changes, lines_before + 40) << "the changes printed their lines";

    // A clip load: its 120 frame lines queued, and the load over.
    ASSERT_TRUE(link.set_values({{clip_number, 3}, {clip_buffer, 0}}));
    ASSERT_TRUE(link.set_values({{clip_command, cmd_load}}));
    ASSERT_TRUE(step_until(unit, [&] { return queued(unit) >= after_changes + clip_frames && idle(); }))
        << queued(unit) - after_changes << " lines queued, command " << get(clip_command) << ", busy " << get(clip_busy)
        << unit.console_tail(20);

    // All the while the console took almost nothing of it: the jobs did not
    // wait for it.
    const unsigned long took = queued(unit) - lines_before;
    const std::size_t out = unit.line_count() - read_before;
    std::printf("lines queued %lu, out %zu\n", took, out);
    EXPECT_LT(out + clip_frames, took);
    EXPECT_TRUE(starts_with(unit.command("fault"), "console 1 baud50 (")) << unit.command("fault");
    EXPECT_EQ(dropped(unit), 0u);
}

}  // namespace
