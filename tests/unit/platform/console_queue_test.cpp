// The console queue in a child process of its own (it takes over stdout and
// stderr): lines of many threads arrive whole and in each thread's order
// when the console keeps up; a full queue drops whole lines and says how
// many where they were left out; the end writes what is queued before the
// last line, and does not wait for ever on a console that is not read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"

namespace {

using namespace std::chrono_literals;

constexpr char prefix[] = "Console: dropped ";
constexpr char suffix[] = " lines it could not take";
constexpr char one_suffix[] = " line it could not take";

// The line that says n lines were dropped.
std::string dropped_line(unsigned long n) { return prefix + std::to_string(n) + (n == 1 ? one_suffix : suffix); }

struct child {
    pid_t pid = -1;
    int console = -1;  // the read end of the child's stdout and stderr
    int go = -1;       // the child's line to the test: a byte each way
};

// Runs body in a child whose stdout and stderr are one pipe of pipe_bytes
// (0: the system's), with the console started; the child ends as a unit
// does, the queue written out first, but without exit's handlers (a
// sanitizer's leak check among them, which sees the parent's threads).
template <class Body>
child spawn(Body body, int pipe_bytes = 0)
{
    int out[2], go[2];
    if (pipe(out) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, go) != 0)
        return {};
    if (pipe_bytes > 0)
        (void)fcntl(out[1], F_SETPIPE_SZ, pipe_bytes);
    std::fflush(nullptr);
    child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        close(go[1]);
        console::start(prefix, suffix, one_suffix);
        body(go[0]);
        console::finish();
        std::_Exit(0);
    }
    close(out[1]);
    close(go[0]);
    c.console = out[0];
    c.go = go[1];
    return c;
}

// Reads the console until it ends or the limit passes.
std::vector<std::string> read_all(int fd, std::chrono::seconds limit = 60s)
{
    std::vector<std::string> lines;
    std::string partial;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                lines.push_back(partial);
                partial.clear();
            } else {
                partial += buf[i];
            }
        }
    }
    if (!partial.empty())
        lines.push_back(partial + "<no line end>");
    return lines;
}

int wait_child(pid_t pid, std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

// The child says it is ready, then waits for the test's go.
void ready_then_wait(int fd)
{
    char b = 1;
    (void)!write(fd, &b, 1);
    (void)!read(fd, &b, 1);
}

// Once the child is ready, gives it the go and reads its console to the
// end; the child must end with status 0.
std::vector<std::string> go_and_read(child& c)
{
    char b = 1;
    const bool handshake = read(c.go, &b, 1) == 1 && write(c.go, &b, 1) == 1;
    EXPECT_TRUE(handshake) << "the child never got ready";
    std::vector<std::string> got = handshake ? read_all(c.console) : std::vector<std::string>{};
    EXPECT_EQ(WEXITSTATUS(wait_child(c.pid)), 0);
    close(c.console);
    close(c.go);
    return got;
}

// "t<thread> <seq> <filler>": lengths that vary, so records wrap the ring
// at every offset.
std::string filler(int seq) { return std::string(static_cast<std::size_t>(seq % 97), 'a' + seq % 26); }

TEST(ConsoleQueue, EveryLineOfEveryThreadArrivesWholeAndInItsOrder)
{
    constexpr int threads = 8, lines = 3000, burst = 20;
    child c = spawn([](int) {
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([t] {
                for (int i = 0; i < lines; ++i) {
                    const std::string f = filler(i);
                    if (i % 3 == 0) {
                        std::fprintf(stderr, "t%d %d %s\n", t, i, f.c_str());
                    } else if (i % 3 == 1) {
                        std::printf("t%d %d %s\n", t, i, f.c_str());
                    } else {
                        // One line in two prints, flushed between them.
                        flockfile(stdout);
                        std::printf("t%d %d ", t, i);
                        std::fflush(stdout);
                        std::printf("%s\n", f.c_str());
                        funlockfile(stdout);
                    }
                    // A console that keeps up: the bursts never fill the queue.
                    if (i % burst == burst - 1)
                        while (console::queued_bytes() > console::queue_bytes / 2)
                            std::this_thread::sleep_for(1ms);
                }
            });
        for (auto& t : ts)
            t.join();
        console::last_line("end\n", 4);
        std::_Exit(console::dropped_lines() == 0 ? 0 : 3);
    });
    ASSERT_GT(c.pid, 0);
    const std::vector<std::string> got = read_all(c.console);
    EXPECT_EQ(wait_child(c.pid), 0) << "the child dropped lines, or did not end";
    close(c.console);
    close(c.go);

    std::vector<int> next(threads, 0);
    std::size_t bad = 0;
    for (std::size_t k = 0; k + 1 < got.size(); ++k) {
        int t = -1, i = -1, used = 0;
        const bool parsed = std::sscanf(got[k].c_str(), "t%d %d %n", &t, &i, &used) == 2 && t >= 0 && t < threads;
        if (!parsed || i != next[t] || got[k].substr(static_cast<std::size_t>(used)) != filler(i)) {
            if (++bad <= 5)
                ADD_FAILURE() << "line " << k << ": \"" << got[k] << "\"";
            continue;
        }
        ++next[t];
    }
    EXPECT_EQ(bad, 0u);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], lines) << "thread " << t;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "end");
}

// A console that is not read while 200 kB are printed: the lines it
// keeps are whole, in order, and where lines were left out one line says
// exactly how many.
TEST(ConsoleQueue, AFullQueueDropsWholeLinesAndSaysHowManyWhereTheyWere)
{
    constexpr int lines = 2000;
    child c = spawn(
        [](int go) {
            for (int i = 0; i < lines; ++i)
                std::printf("line %d %s\n", i, std::string(90, 'x').c_str());
            std::fflush(stdout);
            const bool dropped = console::dropped_lines() > 0;
            ready_then_wait(go);
            // The test reads now: once there is room, the next line is kept.
            while (console::queued_bytes() > console::queue_bytes / 2)
                std::this_thread::sleep_for(1ms);
            std::printf("after %d\n", dropped ? 1 : 0);
        },
        4096);
    ASSERT_GT(c.pid, 0);
    // The child printed everything (it never waited), then waits here.
    const std::vector<std::string> got = go_and_read(c);

    int next = 0, gaps = 0;
    for (const std::string& l : got) {
        int i = -1, n = -1;
        char tail[128] = {};
        if (std::sscanf(l.c_str(), "line %d %127s", &i, tail) == 2) {
            EXPECT_EQ(i, next) << l;
            EXPECT_EQ(std::string(tail), std::string(90, 'x')) << l;
            next = i + 1;
        } else if (l.rfind(prefix, 0) == 0 && std::sscanf(l.c_str() + sizeof prefix - 1, "%d", &n) == 1) {
            EXPECT_EQ(l, dropped_line(static_cast<unsigned long>(n)));
            EXPECT_GT(n, 0);
            next += n;
            ++gaps;
        } else {
            EXPECT_EQ(l, "after 1") << "a line that is no whole line";
        }
    }
    EXPECT_EQ(next, lines) << "every line kept or counted";
    EXPECT_GE(gaps, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "after 1");
}

// Exactly one line dropped is said as one line, more as that many lines.
TEST(ConsoleQueue, TheDroppedLinesLineCountsInWords)
{
    for (const unsigned long want : {1ul, 2ul, 7ul}) {
        child c = spawn(
            [want](int go) {
                // The console is not read: printed until exactly want lines
                // are dropped.
                for (int i = 0; console::dropped_lines() < want; ++i) {
                    std::printf("line %d %s\n", i, std::string(90, 'x').c_str());
                    std::fflush(stdout);
                }
                ready_then_wait(go);
                while (console::queued_bytes() > console::queue_bytes / 2)
                    std::this_thread::sleep_for(1ms);
                std::printf("after\n");
            },
            4096);
        ASSERT_GT(c.pid, 0);
        const std::vector<std::string> got = go_and_read(c);
        std::vector<std::string> said;
        for (const std::string& l : got)
            if (l.rfind(prefix, 0) == 0)
                said.push_back(l);
        EXPECT_EQ(said, std::vector<std::string>{dropped_line(want)}) << want;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "after");
    }
}

// The end's last line follows everything queued, from exit and from a
// fatal signal's handler alike; a console never read again holds the end
// up for a bounded time only.
TEST(ConsoleQueue, TheLastLineComesAfterTheQueueAndAStoppedConsoleHoldsTheEndUpBriefly)
{
    for (const bool from_signal : {false, true}) {
        child c = spawn([from_signal](int) {
            if (from_signal)
                std::signal(SIGTERM, [](int) {
                    console::last_line("ended\n", 6, true);
                    std::_Exit(0);
                });
            for (int i = 0; i < 300; ++i)
                std::printf("line %d\n", i);
            if (from_signal)
                raise(SIGTERM);
            console::last_line("ended\n", 6);
            std::_Exit(0);
        });
        ASSERT_GT(c.pid, 0);
        const std::vector<std::string> got = read_all(c.console);
        EXPECT_EQ(wait_child(c.pid), 0);
        close(c.console);
        close(c.go);
        ASSERT_EQ(got.size(), 301u) << (from_signal ? "signal" : "exit");
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(got[static_cast<std::size_t>(i)], "line " + std::to_string(i));
        EXPECT_EQ(got.back(), "ended");
    }

    // Never read: 100 kB do not fit the pipe, and the end gives up.
    child c = spawn([](int) {
        for (int i = 0; i < 1000; ++i)
            std::printf("line %d %s\n", i, std::string(90, 'x').c_str());
    });
    ASSERT_GT(c.pid, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = wait_child(c.pid, 60s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    close(c.console);
    close(c.go);
}

}  // namespace
