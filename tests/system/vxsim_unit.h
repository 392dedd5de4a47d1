// A virtual unit for system tests: build/vxsim booted in a fresh temporary
// root with a loopback address of its own (in VXSIM_ADDR's block when that is
// set: test_address_block), its console captured line by line, its control
// socket at <root>/vxsim.sock.
//
// Every wait is bounded; the destructor stops the unit (quit, then SIGKILL)
// and removes the root.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vxtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Generous: a unit under the sanitizers on two cores boots slowly.
inline constexpr std::chrono::seconds boot_timeout{180};
inline constexpr std::chrono::seconds reply_timeout{30};

// The loopback addresses the tests' units take: with VXSIM_ADDR set
// (a.b.c.d), a.b.c.d up to a.b.c.254, so that users of one host keep apart
// by giving each a block of its own (127.0.5.1, 127.0.6.1, ...); else
// 127.0.0.2 to 127.0.0.251. A VXSIM_ADDR that is not an address stops the
// tests before any runs: any block chosen instead might be someone else's.
struct address_block {
    std::string prefix;  // "a.b.c."
    int first = 2;
    int count = 250;

    // The address k places into the block (k from 0 to count - 1).
    std::string address(int k) const
    {
        std::string a = prefix;
        a += std::to_string(first + k % count);
        return a;
    }
};

inline address_block test_address_block()
{
    const char* v = std::getenv("VXSIM_ADDR");
    in_addr a{};
    if (v == nullptr)
        return {"127.0.0.", 2, 250};
    if (inet_pton(AF_INET, v, &a) != 1) {
        std::fprintf(stderr, "system tests: VXSIM_ADDR=%s is not an IPv4 address; not running\n", v);
        std::fflush(stderr);
        std::_Exit(2);
    }
    const uint32_t host = ntohl(a.s_addr);
    const int last = std::max(1, static_cast<int>(host & 0xff));
    std::string prefix;
    for (int shift = 24; shift >= 8; shift -= 8) {
        prefix += std::to_string(host >> shift & 0xff);
        prefix += '.';
    }
    const int first = std::min(last, 254);
    return {prefix, first, 255 - first};
}

// Checked as the test program starts (listing its tests too), not at its
// first unit.
inline const address_block test_address_block_at_start = test_address_block();

class vxsim_unit {
public:
    struct options {
        // VXSIM_* (or other) variables for the unit; VXSIM_ROOT and
        // VXSIM_ADDR are set by the harness unless given here.
        std::map<std::string, std::string> env;
        // Prepare the root with the bitstream tool.
        bool bitstreams = true;
        // Put in the menu's language table and font as made by the build.
        bool menu_files = false;
        // Install the virtual board's placeholder clock plans.
        bool clock_plans = true;
        // Files to create before the boot, by board path
        // ("/home/tarvos2/config/version") or root-relative name.
        std::map<std::string, std::string> files;
        // The console pipe's size in bytes (F_SETPIPE_SZ), 0 for the
        // system's: a small one fills soon once the console is paused.
        int console_pipe_bytes = 0;
        // Last touches to the prepared root before the boot (links, pipes,
        // large files), given the root's host path.
        std::function<void(const fs::path& root)> prepare;
    };

    explicit vxsim_unit(options opt) : opt_(std::move(opt)) {}
    vxsim_unit(const vxsim_unit&) = delete;
    vxsim_unit& operator=(const vxsim_unit&) = delete;

    ~vxsim_unit()
    {
        stop();
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
        if (address_lock_ >= 0)
            close(address_lock_);
    }

    // Prepares the root and starts the unit. False (with the reason in
    // error()) when anything failed.
    bool start()
    {
        char tmpl[] = "/tmp/vxsim-test-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return fail("mkdtemp failed");
        root_ = tmpl;
        address_ = pick_loopback_address();

        if (opt_.bitstreams) {
            const std::string cmd =
                std::string(VX_TOOLS_DIR) + "/make_bitstream '" + root_.string() + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                return fail("make_bitstream failed: " + cmd);
        }
        if (opt_.menu_files) {
            std::error_code ec;
            const fs::path data = fs::path(VX_TOOLS_DIR) / "data";
            fs::create_directories(root_ / "home/tarvos2/fonts", ec);
            fs::copy_file(data / "language.txt", root_ / "language.txt", ec);
            if (ec)
                return fail("no language table in " + data.string());
            fs::copy_file(data / "smooth28.fnt", root_ / "home/tarvos2/fonts/smooth28.fnt", ec);
            if (ec)
                return fail("no menu font in " + data.string());
        }
        if (opt_.clock_plans) {
            const std::string cmd =
                std::string(VX_TOOLS_DIR) + "/make_clock_plans '" + root_.string() + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                return fail("make_clock_plans failed: " + cmd);
        }
        for (const auto& [path, text] : opt_.files) {
            const fs::path host = host_path(path);
            fs::create_directories(host.parent_path());
            std::ofstream(host, std::ios::binary) << text;
        }
        if (opt_.prepare)
            opt_.prepare(root_);

        return spawn();
    }

    // Starts the unit again in the same root once it has ended (a reboot)
    // or been killed; the console starts afresh.
    bool restart()
    {
        if (root_.empty())
            return fail("never started");
        if (pid_ > 0 && !exited_)
            kill_now();
        finish_console();
        {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.clear();
            console_closed_ = false;
        }
        pid_ = -1;
        exited_ = false;
        exit_status_.reset();
        return spawn();
    }

    // SIGKILL, as a power cut would end it.
    void kill_now()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            wait_exit(10s);
        }
    }

private:
    bool spawn()
    {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            return fail("pipe failed");
        if (opt_.console_pipe_bytes > 0 && fcntl(pipe_fds[1], F_SETPIPE_SZ, opt_.console_pipe_bytes) < 0)
            return fail("F_SETPIPE_SZ failed");

        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "VXSIM_", 6) != 0)
                env_strings.emplace_back(*e);
        std::map<std::string, std::string> vars = {{"VXSIM_ROOT", root_.string()}, {"VXSIM_ADDR", address_}};
        for (const auto& [k, v] : opt_.env)
            vars[k] = v;
        for (const auto& [k, v] : vars)
            env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        const std::string program = VXSIM_PATH;
        const std::string dir = root_.string();
        pid_ = fork();
        if (pid_ < 0)
            return fail("fork failed");
        if (pid_ == 0) {
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        console_fd_ = pipe_fds[0];
        reader_ = std::thread([this] { read_console(); });
        return true;
    }

public:
    const std::string& error() const { return error_; }
    const fs::path& root() const { return root_; }
    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }
    fs::path host_path(const std::string& board_path) const { return root_ / fs::path(board_path).relative_path(); }

    // --- console ------------------------------------------------------------
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    // The lines from index `from` on.
    std::vector<std::string> lines_from(size_t from) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return from < lines_.size() ? std::vector<std::string>(lines_.begin() + std::ptrdiff_t(from), lines_.end())
                                    : std::vector<std::string>{};
    }
    size_t line_count() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_.size();
    }
    // Goes away as a reader of the unit's console does (a pager quit, a log
    // tool ended): the read end of its pipe is closed; the lines so far stay.
    void close_console()
    {
        console_dropped_ = true;
        finish_console();
    }
    // Stops reading the unit's console, as a pager left on one page does
    // (the pipe fills and stays full), and reads it again.
    void pause_console()
    {
        console_paused_ = true;
        // The read in hand, if any, is over once the reader says so.
        for (const auto end = clock::now() + 10s; !console_held_.load() && clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void resume_console() { console_paused_ = false; }
    // The console as one text, for failure messages.
    std::string console_tail(size_t n = 60) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::string out;
        for (size_t i = lines_.size() > n ? lines_.size() - n : 0; i < lines_.size(); ++i)
            out += lines_[i] + "\n";
        return out;
    }

    // Index of the first line at or after `from` that satisfies pred; waits
    // until the timeout or the end of the console.
    std::optional<size_t> wait_line(const std::function<bool(const std::string&)>& pred, size_t from,
                                    std::chrono::milliseconds timeout) const
    {
        const auto deadline = clock::now() + timeout;
        std::unique_lock<std::mutex> hold(lock_);
        size_t at = from;
        for (;;) {
            for (; at < lines_.size(); ++at)
                if (pred(lines_[at]))
                    return at;
            if (console_closed_ || clock::now() >= deadline)
                return std::nullopt;
            changed_.wait_until(hold, deadline);
        }
    }
    // The first line equal to text.
    std::optional<size_t> wait_for(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0) const
    {
        return wait_line([&](const std::string& l) { return l == text; }, from, timeout);
    }
    // The number of lines equal to text.
    size_t count(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const auto& l : lines_)
            n += l == text;
        return n;
    }

    // --- control socket --------------------------------------------------------
    // One command, its reply line; "error: ..." on a socket failure.
    std::string command(const std::string& line, std::chrono::milliseconds timeout = reply_timeout) const
    {
        const std::string path = (root_ / "vxsim.sock").string();
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (path.size() >= sizeof sa.sun_path)
            return "error: socket path too long";
        std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);

        const auto deadline = clock::now() + timeout;
        int fd = -1;
        while (clock::now() < deadline) {
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
                break;
            if (fd >= 0)
                close(fd);
            fd = -1;
            std::this_thread::sleep_for(50ms);
        }
        if (fd < 0)
            return "error: no control socket";

        const std::string out = line + "\n";
        if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
            close(fd);
            return "error: send failed";
        }
        std::string reply;
        while (reply.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                close(fd);
                return "error: no reply to " + line;
            }
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        const size_t nl = reply.find('\n');
        return nl == std::string::npos ? reply : reply.substr(0, nl);
    }

    // --- process ----------------------------------------------------------------
    // Waits for the unit to end by itself; its exit status, or nullopt on a
    // timeout (or a signal).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        if (exited_)
            return exit_status_;
        const auto deadline = clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                exited_ = true;
                if (WIFEXITED(status))
                    exit_status_ = WEXITSTATUS(status);
                finish_console();
                return exit_status_;
            }
            if (clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return exit_status_;
    }

    // Ends the unit: "quit" on the control socket, then SIGKILL if it does
    // not go within a few seconds.
    void stop()
    {
        console_paused_ = false;
        if (pid_ > 0) {
            if (!exited_)
                command("quit", 5s);
            // A unit ended by a signal is reaped without an exit status: only
            // one still there is killed (never kill(-1), every process).
            if (!wait_exit(10s) && pid_ > 0 && !exited_) {
                kill(pid_, SIGKILL);
                wait_exit(10s);
            }
        }
        finish_console();
    }

private:
    bool fail(const std::string& why)
    {
        error_ = why;
        return false;
    }

    // An address of the block (test_address_block) with no one listening on
    // the panel ports, starting from a place that differs between
    // concurrent test processes. A free port says nothing of a unit that is
    // still booting, so each address is also held by a lock for as long as
    // its unit lives.
    std::string pick_loopback_address()
    {
        if (address_lock_ >= 0)
            close(address_lock_);
        address_lock_ = -1;
        const address_block block = test_address_block();
        const int start = static_cast<int>(getpid() % block.count);
        for (int i = 0; i < block.count; ++i) {
            const std::string a = block.address(start + i);
            const std::string lock = "/tmp/vxsim-test-address-" + a + ".lock";
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !port_free(a, 5001) || !port_free(a, 5009)) {
                close(fd);
                continue;
            }
            address_lock_ = fd;
            return a;
        }
        return block.address(start);
    }

    static bool port_free(const std::string& address, int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        return ok;
    }

    void read_console()
    {
        std::string partial;
        // A few lines of the HDMI set-up end in "\n\r", as the board's
        // serial console wants them: that '\r' ends the line before (where a
        // terminal puts it), not the one after, which may be another
        // thread's.
        bool line_ended = false;
        char buf[8192];
        for (;;) {
            pollfd p{console_fd_, POLLIN, 0};
            if (console_dropped_.load())
                break;
            console_held_ = console_paused_.load();
            if (console_held_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (poll(&p, 1, 100) == 0)
                continue;
            const ssize_t n = read(console_fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> hold(lock_);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    lines_.push_back(partial);
                    partial.clear();
                } else if (buf[i] != '\r' || !line_ended) {
                    partial += buf[i];
                }
                line_ended = buf[i] == '\n';
            }
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> hold(lock_);
        if (!partial.empty())
            lines_.push_back(partial);
        if (console_dropped_.load()) {
            close(console_fd_);  // the unit's console now has no reader
            console_fd_ = -1;
        }
        console_closed_ = true;
        changed_.notify_all();
    }

    void finish_console()
    {
        console_paused_ = false;
        // The console ends when the unit and everything it started are gone.
        if (reader_.joinable() && (exited_ || pid_ <= 0 || console_dropped_.load())) {
            reader_.join();
            if (console_fd_ >= 0)
                close(console_fd_);
            console_fd_ = -1;
        }
        console_dropped_ = false;
    }

    options opt_;
    fs::path root_;
    std::string address_;
    int address_lock_ = -1;
    std::string error_;
    pid_t pid_ = -1;
    std::atomic<bool> console_dropped_{false};
    std::atomic<bool> console_paused_{false};
    std::atomic<bool> console_held_{false};  // the reader has seen the pause
    bool exited_ = false;
    std::optional<int> exit_status_;
    int console_fd_ = -1;
    std::thread reader_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool console_closed_ = false;
};

// Polls ok() until it holds or the limit has passed; its last answer.
inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    for (const auto end = clock::now() + limit; clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (ok())
            return true;
    return ok();
}

// A shell line's exit status and its standard output, read whole.
struct shell_result {
    int status = -1;
    std::string out;
};

inline shell_result shell(const std::string& line)
{
    shell_result r;
    FILE* p = ::popen(line.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// "write=%u read=%u write_block=%u read_block=%u field=%u"
struct request_counts {
    unsigned long write = 0, read = 0, write_block = 0, read_block = 0, field = 0;
    bool ok = false;
};

inline request_counts parse_requests(const std::string& reply)
{
    request_counts c;
    c.ok = std::sscanf(reply.c_str(), "write=%lu read=%lu write_block=%lu read_block=%lu field=%lu", &c.write, &c.read,
                       &c.write_block, &c.read_block, &c.field) == 5;
    return c;
}

// Field jobs the unit has run: its field requests, one a job. The clock's
// own count ("fields") goes on while a busy host holds the job off, so a
// test that waits for something a job does waits for jobs, not fields.
inline unsigned long field_jobs(const vxsim_unit& unit) { return parse_requests(unit.command("requests")).field; }

// n more field jobs have run, within a generous limit.
inline bool jobs_ran(const vxsim_unit& unit, unsigned long n,
                     std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const unsigned long until = field_jobs(unit) + n;
    return eventually([&] { return field_jobs(unit) >= until; }, limit);
}

// The value of a "reg F W" reply (0x%08x); nullopt for an error reply.
inline std::optional<uint32_t> parse_hex(const std::string& reply)
{
    unsigned long v = 0;
    if (std::sscanf(reply.c_str(), "0x%lx", &v) != 1)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

}  // namespace vxtest
