// BM_ConsoleLine: one console line as the field job prints it from the
// fallback timer ("Running field job from timer"), through the console
// queue (platform/console.h) to a console that keeps up. The lines go to
// /dev/null while it runs; the report comes after, on the real stdout.
// BM_ConsoleLineIntoASlowConsole: the same line in bursts of 64 (a standard
// change's worth) into a console that drains at a serial line's rate (the
// board's console fault); the printing thread's time per line beside the
// first's says whether a slow console lengthens the printer's work.
// Instructions of the printing thread alone: valgrind --tool=callgrind
// --toggle-collect='*vx_console_line*' on vx_bench with
// --benchmark_filter=BM_ConsoleLine (README, "Benchmarks").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "board/console_lines.h"
#include "platform/console.h"
#include "sim/virtual_board.h"

extern "C" [[gnu::noinline]] void vx_console_line() { console_line::field_job_from_timer.print(); }

namespace {

// The queue empty and the last batch out (the console thread writes it
// after taking it).
void drained()
{
    while (console::queued_bytes() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Lines printed with the timing on; every `burst` lines, or when the queue
// is half full, the timing waits for the console to take them all.
void print_lines(benchmark::State& st, std::size_t burst)
{
    std::fflush(stdout);
    const int report = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    static const bool started = [] {
        console::start(console_line::console_dropped_prefix, console_line::console_dropped_suffix,
                       console_line::console_dropped_one_suffix);
        return true;
    }();
    (void)started;
    const unsigned long dropped = console::dropped_lines();
    std::size_t in_burst = 0;
    for (auto _ : st) {
        vx_console_line();
        if (++in_burst == burst || console::queued_bytes() > console::queue_bytes / 2) {
            st.PauseTiming();
            drained();
            in_burst = 0;
            st.ResumeTiming();
        }
    }
    drained();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last batch out
    st.counters["dropped"] = static_cast<double>(console::dropped_lines() - dropped);
    ::dup2(report, 1);
    ::close(report);
    ::close(null);
}

void BM_ConsoleLine(benchmark::State& st) { print_lines(st, 0); }
BENCHMARK(BM_ConsoleLine)->Unit(benchmark::kNanosecond);

// At 115,200 baud (11.5 kB a second) a burst takes about 0.15 s to drain,
// outside the timing; a fixed count keeps the run to a few seconds.
void BM_ConsoleLineIntoASlowConsole(benchmark::State& st)
{
    drained();
    (void)vxsim::fault("console 1 baud" + std::to_string(st.range(0)));
    print_lines(st, 64);
    (void)vxsim::fault("clear");
}
BENCHMARK(BM_ConsoleLineIntoASlowConsole)->Arg(115200)->Iterations(64 * 20)->Unit(benchmark::kNanosecond);

}  // namespace
