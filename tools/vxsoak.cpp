// vxsoak: a bounded soak of a running unit.
//
//   vxsoak [--root DIR] [--host ADDR] [--pid PID] (--minutes M | --seconds S)
//          [--allow-rss-kb N] [--allow-fds N] [--allow-missed-percent P]
//
// Puts the unit in a 59.94 Hz standard on the paced field clock, then, for
// the time given, four panels take a slot, exchange on their real-time link,
// change values on their command link and give the slot back, over and over;
// one of them saves and recalls memories through the memory command block;
// the serial peer (<root>/dev/ttymxc1.peer) plays the keyboard panel. After a
// warm-up and again at the end it prints the unit's fields, the field
// requests its job made (the difference is the fields it missed), its
// resident memory and its open descriptors (/proc/PID/status, /proc/PID/fd).
//
// Exit status 0 when the unit still answers, every load did its work and
// nothing grew beyond the allowance; 1 otherwise; 2 for a bad command line.
#include <CLI/CLI.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/command_line.h"
#include "panel/panel_client.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// The parts sit side by side: id(2, 0, 148) is 0x20094. instance and field must stay below 256, or
// they run into the part above them.
constexpr uint32_t id(uint32_t group, uint32_t instance, uint32_t field) { return group << 16 | instance << 8 | field; }

const uint32_t id_video_standard = id(1, 0, 0);
const uint32_t id_program_source = id(2, 0, 148);
const uint32_t id_preset_source = id(2, 0, 149);
const uint32_t id_mem_number = id(8, 0, 0);
const uint32_t id_mem_command = id(8, 0, 1);
const uint32_t id_mem_result = id(8, 0, 3);
constexpr uint32_t mem_load = 1, mem_save = 2;
constexpr uint32_t standard_1080p59_94 = 1;

// The environment and the command line may change root and host, but only before the first load
// starts. The load threads then read them without a lock.
std::string root = "build/unit";
std::string host = "127.0.0.1";

// ---- the control socket -----------------------------------------------------------------------

std::string control(const std::string& line, int timeout_ms = 10000)
{
    const std::string path = root + "/vxsim.sock";
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // One byte must remain for the terminating zero, which the copy below takes along through
    // size() + 1.
    if (path.size() >= sizeof sa.sun_path)
        return "error: socket path too long";
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "error: socket";
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return "error: no control socket at " + path;
    }
    // One connection carries one request line and one reply line. Failures come back as text
    // starting with "error", which main tests for when it looks for the unit.
    const std::string out = line + "\n";
    std::string reply;
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
        const auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
        // Reads until the reply's newline, the deadline or the closing of the connection. Polling
        // in steps of 200 ms lets the deadline be checked while the unit is silent.
        while (reply.find('\n') == std::string::npos && steady::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char buf[512];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    const size_t nl = reply.find('\n');
    // Only the first line is returned, without its newline. A reply cut off before the newline
    // counts as no reply.
    return nl == std::string::npos ? "error: no reply to " + line : reply.substr(0, nl);
}

// ---- the unit's process ---------------------------------------------------------------------

// The vxsim process whose working directory is the root.
pid_t find_unit(const std::string& dir)
{
    std::error_code ec;
    // The links in /proc hold resolved absolute paths, so a relative root, or one reached through
    // a symbolic link, must be resolved before the comparison.
    const fs::path want = fs::canonical(dir, ec);
    if (ec)
        return -1;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only the entries named entirely in digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end during the scan, or belong to another user so that its links cannot be
        // read. It is then passed over, and the separate error codes leave the iteration's own ec
        // alone.
        std::error_code e1, e2;
        const fs::path cwd = fs::read_symlink(e.path() / "cwd", e1);
        const fs::path exe = fs::read_symlink(e.path() / "exe", e2);
        // The program name is compared as well, because a shell started in the root has the same
        // working directory.
        if (!e1 && !e2 && cwd == want && exe.filename() == "vxsim")
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// One snapshot of the unit. The two counters only mean something as a difference between two
// snapshots; -1 in the other two marks a figure that could not be read.
struct figures {
    unsigned long fields = 0;    // field interrupts the board delivered
    unsigned long requests = 0;  // field requests the job made
    long rss_kb = -1;
    long fds = -1;
    steady::time_point at;
    bool ok = false;
};

long status_kb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The key has to start the line and include its colon. strtol skips the blanks after it and
    // stops before the unit, so "VmRSS:   5120 kB" gives 5120. Returns -1 when the process is gone
    // or has no such line.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

long open_fds(pid_t pid)
{
    std::error_code ec;
    long n = 0;
    // Advances with an error_code instead of ++, since the folder can vanish while it is read if
    // the unit ends; that gives -1, not an exception.
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return ec ? -1 : n;
}

figures take_figures(pid_t pid)
{
    figures f;
    // The time is taken before the requests, at both ends alike, so the rate main prints rests on
    // matching moments.
    f.at = steady::now();
    const std::string fields = control("fields");
    const std::string requests = control("requests");
    unsigned long w = 0, r = 0, wb = 0, rb = 0, field = 0;
    // All five numbers have to be parsed to reach the last, the only one of them that is used. An
    // error text matches neither format and leaves ok false.
    f.ok = std::sscanf(fields.c_str(), "%lu", &f.fields) == 1 &&
           std::sscanf(requests.c_str(), "write=%lu read=%lu write_block=%lu read_block=%lu field=%lu", &w, &r, &wb,
                       &rb, &field) == 5;
    f.requests = field;
    f.rss_kb = status_kb(pid, "VmRSS:");
    f.fds = open_fds(pid);
    f.ok = f.ok && f.rss_kb >= 0 && f.fds >= 0;
    return f;
}

void print_figures(const char* when, const figures& f)
{
    std::printf("%s: fields %lu, field requests %lu, resident %ld kB, open descriptors %ld\n", when, f.fields,
                f.requests, f.rss_kb, f.fds);
    std::fflush(stdout);
}

// ---- the loads ------------------------------------------------------------------------------

std::atomic<bool> running{true};

// Atomic because main reads what panel threads write. Sets and saves count attempts, while
// sessions and failures count how whole sessions ended. Atomics cannot be copied, so a vector of
// these gets its size once and does not grow.
struct panel_counts {
    std::atomic<unsigned long> sessions{0}, busy{0}, failures{0}, sets{0}, saves{0}, recalls{0};
};

void sleep_while_running(std::chrono::milliseconds d)
{
    const auto end = steady::now() + d;
    // The 1 ms makes up for the cast rounding down; without it the last fraction of a millisecond
    // would be spent spinning on sleeps of zero.
    while (running && steady::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            d, std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now()) + 1ms));
}

// The memory command block: number, then command; waits (bounded) for the
// command word to go back to 0.
bool memory_command(panel::command_link& link, uint32_t number, uint32_t command)
{
    // The result is first set to 4, a marker that shows when the unit has written a result of its
    // own. This has to happen before the command is sent, or an old result could pass for the new
    // one.
    if (!link.set_values({{id_mem_number, number}, {id_mem_result, 4}}) ||
        !link.set_values({{id_mem_command, command}}))
        return false;
    // At most 250 rounds with 20 ms between them, so about 5 seconds plus the time of the reads.
    for (int i = 0; i < 250; ++i) {
        std::vector<panel::pair> got;
        if (!link.get_values({id_mem_command, id_mem_result}, got) || got.size() != 2)
            return false;
        // Done only when the command is back at 0 and the marker has been replaced; a result of 0
        // then means success. A failed read or too many rounds counts as failure.
        if (got[0].value == 0 && got[1].value != 4)
            return got[1].value == 0;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void panel_loop(int which, panel_counts& c)
{
    // A fixed seed for each panel (1 for panel 0, 7920 for panel 1) makes it draw the same values
    // in every run, while the panels differ from each other.
    std::mt19937 rng(static_cast<unsigned>(which) * 7919u + 1u);
    unsigned long session = 0;
    while (running) {
        const int port = panel::request_slot(host);
        if (port <= 0) {
            // Every slot taken (or leased to a panel that just went): later.
            ++c.busy;
            sleep_while_running(50ms);
            continue;
        }
        // The links live inside the loop body, so they are destroyed at the end of each round,
        // whether the session worked or not.
        panel::realtime_link rt;
        panel::command_link cmd;
        // The slot's port is the real-time link and the next one up is its command link.
        bool ok = rt.connect(host, port) && cmd.connect(host, port + 1);
        // A session: some fields of real-time traffic with changes in them,
        // value changes on the command link, for panel 0 a save and a recall.
        const int fields = 20 + static_cast<int>(rng() % 40);
        for (int n = 0; ok && running && n < fields; ++n) {
            std::vector<panel::pair> got;
            std::vector<panel::pair> send;
            // The preset source goes out on exchanges 0, 5, 10 and so on; the others send an empty
            // list.
            if (n % 5 == 0)
                send.push_back({id_preset_source, static_cast<uint32_t>(rng() % 12)});
            ok = rt.exchange(got, send, 5000);
            // Exchanges 3, 13, 23 and so on also use the command link, so both links of one slot
            // are busy in the same session. The read back checks only that all three values
            // arrive, not what they are: other panels and the serial load change the same sources.
            if (ok && n % 10 == 3) {
                ok = cmd.set_values({{id_program_source, static_cast<uint32_t>(rng() % 12)}});
                std::vector<panel::pair> back;
                ok = ok && cmd.get_values({id_program_source, id_preset_source, id_video_standard}, back) &&
                     back.size() == 3;
                ++c.sets;
            }
        }
        if (ok && running && which == 0) {
            // Uses memories 900 to 903 in turn and overwrites what the unit holds there. Only
            // panel 0 does this, so no two panels use the memory command block at once.
            const uint32_t number = 900 + static_cast<uint32_t>(session % 4);
            ok = memory_command(cmd, number, mem_save);
            ++c.saves;
            ok = ok && memory_command(cmd, number, mem_load);
            ++c.recalls;
            // A recall brings back the standard the memory holds: ours.
        }
        // A session cut short by the stop still counts as done if nothing had failed, and an error
        // after the stop is not held against the unit.
        if (ok)
            ++c.sessions;
        else if (running)
            ++c.failures;
        ++session;
        // Gone: both links closed, the slot goes back.
    }
}

// opened stays false when the serial peer cannot be opened, and main then fails the run.
struct serial_counts {
    std::atomic<unsigned long> frames{0}, answered{0};
    std::atomic<bool> opened{false};
};

void serial_loop(serial_counts& c)
{
    const std::string path = root + "/dev/ttymxc1.peer";
    // Non-blocking, so that the wait for an answer can keep watching the clock and the stop flag.
    // O_NOCTTY keeps the line from becoming the tool's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        // The frames are binary and need raw mode. By default a terminal treats some bytes as
        // control characters, among them 0x03, which starts two of the frames and would mean an
        // interrupt.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    c.opened = true;
    std::mt19937 rng(4711);
    while (running) {
        // Set program and preset, read them back; each answer is collected
        // before the next frame goes.
        const uint8_t src = static_cast<uint8_t>(rng() % 12 + 1);
        // In each frame the first byte equals the number of bytes that follow it: 3 for the two
        // that set a source, 2 for the two that read one.
        const std::vector<std::vector<uint8_t>> frames = {
            {0x03, 0x00, 0xC1, src}, {0x03, 0x00, 0xC2, src}, {0x02, 0x00, 0x41}, {0x02, 0x00, 0x42}};
        for (const auto& f : frames) {
            if (!running)
                break;
            // A frame that could not be written whole is not counted, though its answer is still
            // waited for.
            if (::write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size()))
                ++c.frames;
            size_t got = 0;
            const auto end = steady::now() + 500ms;
            // Two bytes are enough to count as an answer, and their content is not examined. After
            // 500 ms without them the next frame goes out.
            while (running && steady::now() < end && got < 2) {
                uint8_t buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    got += static_cast<size_t>(n);
                else
                    std::this_thread::sleep_for(2ms);
            }
            if (got >= 2)
                ++c.answered;
            std::this_thread::sleep_for(5ms);
        }
    }
    ::close(fd);
}

// Blocks for the whole load and returns only when all five threads have ended, so the counters are
// final by then. panels needs at least four elements.
void run_load_for(std::chrono::milliseconds d, std::vector<panel_counts>& panels, serial_counts& serial)
{
    // The warm-up leaves the flag false, so it must be true again before the first thread starts,
    // or the second load would end at once.
    running = true;
    std::vector<std::thread> threads;
    for (int p = 0; p < 4; ++p)
        threads.emplace_back(panel_loop, p, std::ref(panels[static_cast<size_t>(p)]));
    // Thread arguments are copied unless wrapped; std::ref lets the thread count in the caller's
    // own object.
    threads.emplace_back(serial_loop, std::ref(serial));
    std::this_thread::sleep_for(d);
    // The threads finish their current exchange or memory command before they see this, so the
    // load can run somewhat longer than d.
    running = false;
    for (auto& t : threads)
        t.join();
}

}  // namespace

int main(int argc, char** argv)
{
    // The unit may close a connection at any moment. Without this, writing to a closed socket
    // would end the tool through the signal; now the write fails and is handled as an error.
    signal(SIGPIPE, SIG_IGN);
    // Read before the command line is parsed, so --root overrides the variable, which in turn
    // overrides the built-in path.
    if (const char* r = std::getenv("VXSIM_ROOT"))
        root = r;
    host = panel::default_host();

    CLI::App app{"A bounded soak of a running unit: panels, serial traffic, saves and recalls"};
    app.add_option("--root", root,
                   "the unit's root (its vxsim.sock and dev/ttymxc1.peer; default $VXSIM_ROOT or build/unit)");
    auto* host_option = app.add_option("--host", host, "the unit's panel address (default $VXSIM_ADDR or 127.0.0.1)");
    int pid = -1;
    app.add_option("--pid", pid, "the unit's process (default: the vxsim working in the root)");
    double minutes = 0;
    double seconds = 0;
    auto* m = app.add_option("--minutes", minutes, "how long the load runs")->check(tools::time_in("minutes", false));
    auto* s = app.add_option("--seconds", seconds, "the same in seconds (a short run, as in CI)")
                  ->check(tools::time_in("seconds", false))
                  ->excludes(m);
    long allow_rss_kb = 4096;
    long allow_fds = 2;
    double allow_missed = 1.0;
    app.add_option("--allow-rss-kb", allow_rss_kb, "growth of resident memory allowed (default 4096 kB)");
    app.add_option("--allow-fds", allow_fds, "growth of open descriptors allowed (default 2)");
    app.add_option("--allow-missed-percent", allow_missed,
                   "fields the job may miss, in percent of the fields (default 1)");
    if (const int end = tools::parse_command_line(app, "vxsoak", argc, argv); end >= 0)
        return end;
    if (m->count() == 0 && s->count() == 0) {
        std::fprintf(stderr, "vxsoak: give --minutes or --seconds\n");
        return 2;
    }
    // An empty text means the address will do. The second argument tells whether the address came
    // from the command line.
    if (const std::string why = panel::host_problem(host, host_option->count() > 0); !why.empty()) {
        std::fprintf(stderr, "vxsoak: %s\n", why.c_str());
        return 2;
    }
    // --seconds is used when given, otherwise the minutes: 0.5 minutes makes 30000 ms.
    const auto duration =
        std::chrono::milliseconds(static_cast<long long>(1000.0 * (s->count() ? seconds : 60.0 * minutes)));

    // A --pid that was given is used as it is; the control socket must answer in either case. A
    // missing unit gives status 1, not the 2 of a bad command line.
    if (pid <= 0)
        pid = find_unit(root);
    if (pid <= 0 || control("fields").rfind("error", 0) == 0) {
        std::fprintf(stderr, "vxsoak: no running unit in %s\n", root.c_str());
        return 1;
    }
    std::printf("vxsoak: unit %d in %s, panels on %s, %.0f s\n", pid, root.c_str(), host.c_str(),
                static_cast<double>(duration.count()) / 1000.0);

    // 59.94 Hz fields on the paced clock.
    if (control("fieldmode") != "paced" && control("fieldmode paced") != "ok") {
        std::fprintf(stderr, "vxsoak: cannot pace the field clock\n");
        return 1;
    }
    // The panel servers start a little after the unit: wait for them (bounded).
    bool standard_set = false;
    // Each try asks for a new slot and makes a new link, which is destroyed at the end of the
    // pass. The half second between tries keeps the unit from being flooded with requests while it
    // starts.
    for (const auto give_up = steady::now() + 60s; !standard_set && steady::now() < give_up;) {
        const int port = panel::request_slot(host);
        panel::command_link link;
        standard_set =
            port > 0 && link.connect(host, port + 1) && link.set_values({{id_video_standard, standard_1080p59_94}});
        if (!standard_set)
            std::this_thread::sleep_for(500ms);
    }
    if (!standard_set) {
        std::fprintf(stderr, "vxsoak: no command link to the unit at %s\n", host.c_str());
        return 1;
    }

    // A warm-up first, so that buffers made once (first save, first of each
    // slot's links) are not counted as growth.
    const auto warm = std::clamp<std::chrono::milliseconds>(duration / 10, 3000ms, 60000ms);
    // The warm-up counts into objects of its own, so its sessions and failures do not affect the
    // verdict.
    std::vector<panel_counts> warm_panels(4);
    serial_counts warm_serial;
    run_load_for(warm, warm_panels, warm_serial);
    // Waiting before both snapshots means they are taken with the load at rest, so the links of a
    // running session do not show up as growth of the descriptors.
    std::this_thread::sleep_for(1500ms);  // links closed, slots back
    const figures start = take_figures(pid);
    print_figures("start", start);

    std::vector<panel_counts> panels(4);
    serial_counts serial;
    run_load_for(duration, panels, serial);
    std::this_thread::sleep_for(1500ms);
    const figures end = take_figures(pid);
    print_figures("end", end);

    bool pass = start.ok && end.ok;
    if (!end.ok)
        std::printf("FAIL: the unit does not answer at the end\n");

    const unsigned long fields = end.fields - start.fields;
    const unsigned long requests = end.requests - start.requests;
    // Signed, because the job can have made slightly more requests than the fields counted: the
    // two numbers come from separate questions to the unit.
    const long missed = static_cast<long>(fields) - static_cast<long>(requests);
    const double seconds_taken = std::chrono::duration<double>(end.at - start.at).count();
    std::printf("fields: %lu in %.1f s (%.2f Hz), missed %ld\n", fields, seconds_taken,
                seconds_taken > 0 ? static_cast<double>(fields) / seconds_taken : 0.0, missed);
    // Tested first, since with no fields nothing is missed and a stopped clock would pass the
    // percentage below. With the default 1%, a run of 3,597 fields may miss 35.
    if (fields == 0) {
        std::printf("FAIL: no fields ran\n");
        pass = false;
    } else if (static_cast<double>(missed) > allow_missed / 100.0 * static_cast<double>(fields)) {
        std::printf("FAIL: missed %ld fields of %lu (allowed %.1f%%)\n", missed, fields, allow_missed);
        pass = false;
    }
    const long rss_growth = end.rss_kb - start.rss_kb;
    const long fd_growth = end.fds - start.fds;
    std::printf("resident memory: %+ld kB (allowed %ld), open descriptors: %+ld (allowed %ld)\n", rss_growth,
                allow_rss_kb, fd_growth, allow_fds);
    // Only growth beyond the allowance fails; a shrinking process gives a negative number and
    // passes.
    if (rss_growth > allow_rss_kb) {
        std::printf("FAIL: resident memory grew\n");
        pass = false;
    }
    if (fd_growth > allow_fds) {
        std::printf("FAIL: open descriptors grew\n");
        pass = false;
    }

    for (size_t p = 0; p < panels.size(); ++p) {
        const panel_counts& c = panels[p];
        std::printf("panel %zu: %lu sessions, %lu value changes, %lu saves, %lu recalls, %lu failed, %lu slot waits\n",
                    p, c.sessions.load(), c.sets.load(), c.saves.load(), c.recalls.load(), c.failures.load(),
                    c.busy.load());
        // At least one session must have worked, and failures may reach one in twenty, rounded
        // down: 40 sessions allow 2, fewer than 20 allow none. Slot waits are printed but do not
        // fail the run.
        if (c.sessions == 0 || c.failures > c.sessions / 20) {
            std::printf("FAIL: panel %zu did not get its work done\n", p);
            pass = false;
        }
    }
    std::printf("serial: %lu frames, %lu answered\n", serial.frames.load(), serial.answered.load());
    // Nine in ten frames must have been answered, tested in whole numbers: of 100 frames, 90
    // answers pass and 89 do not. The test for zero answers covers a peer that took no frames,
    // where the ratio alone would pass.
    if (!serial.opened || serial.answered == 0 || serial.answered * 10 < serial.frames * 9) {
        std::printf("FAIL: the serial panel was not answered\n");
        pass = false;
    }
    // The checks above only clear pass and go on, so one run reports all its failures before this
    // verdict.
    std::printf("%s\n", pass ? "vxsoak: pass" : "vxsoak: FAIL");
    return pass ? 0 : 1;
}
