// BM_ConsoleLine: one console line as the field job prints it from the
// fallback timer ("Running field job from timer"), through the console
// queue (platform/console.h) to a console that keeps up. The lines go to
// /dev/null while it runs; the report comes after, on the real stdout.
// Instructions of the printing thread alone: valgrind --tool=callgrind
// --toggle-collect='*vx_console_line*' on vx_bench with
// --benchmark_filter=BM_ConsoleLine (README, "Benchmarks").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "board/console_lines.h"
#include "platform/console.h"

extern "C" [[gnu::noinline]] void vx_console_line() { console_line::field_job_from_timer.print(); }

namespace {

void BM_ConsoleLine(benchmark::State& st)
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
    for (auto _ : st) {
        vx_console_line();
        // A console that keeps up: the queue never fills.
        if (console::queued_bytes() > console::queue_bytes / 2) {
            st.PauseTiming();
            while (console::queued_bytes() > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            st.ResumeTiming();
        }
    }
    while (console::queued_bytes() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last batch out
    st.counters["dropped"] = static_cast<double>(console::dropped_lines() - dropped);
    ::dup2(report, 1);
    ::close(report);
    ::close(null);
}
BENCHMARK(BM_ConsoleLine)->Unit(benchmark::kNanosecond);

}  // namespace
