// What a recorder command costs on the virtual board's serial line, against
// a recorder at the peer end that acknowledges each command at once:
// BM_RecorderCommand is the whole command as a link asks for it (the wait
// for a quiet line before it, its bytes, the answer and the quiet after it);
// BM_RecorderExchange is its bytes and the answer alone, without the quiet
// the unit keeps around them. The console lines go to /dev/null while they
// run. Run by hand: --benchmark_filter=Recorder (README, "Benchmarks").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "board/system_driver.h"
#include "remote/vxproc_recorder_driver.h"
#include "remote/vxproc_serial_driver.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"

namespace {

constexpr uint8_t play[] = {0x20, 0x01, 0x21};

// The unit's line, connected to the recorder's speed, once per process.
vxproc_recorder_driver& connected_recorder()
{
    static vxproc_recorder_driver* rec = [] {
        vxsim::ensure_started();
        auto* board = new system_driver;
        auto* state = new switcher_state{};
        auto* serial = new vxproc_serial_driver;
        serial->initialise(*board, 3, 0, *state);
        auto* r = new vxproc_recorder_driver;
        (void)r->command(0, nullptr, 0);
        return r;
    }();
    return *rec;
}

// The far end: acknowledges every three bytes it takes.
class acknowledging_recorder {
public:
    acknowledging_recorder() : fd_(::open(vxsim::serial_peer_path(1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        worker_ = std::thread([this] {
            int got = 0;
            while (!stop_.load()) {
                uint8_t b = 0;
                if (::read(fd_, &b, 1) == 1) {
                    if (++got == 3) {
                        got = 0;
                        (void)!::write(fd_, vxproc_recorder_driver::ack, 3);
                    }
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~acknowledging_recorder()
    {
        stop_ = true;
        worker_.join();
        ::close(fd_);
    }
    acknowledging_recorder(const acknowledging_recorder&) = delete;
    acknowledging_recorder& operator=(const acknowledging_recorder&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// Console lines to /dev/null for as long as it lives.
class quiet_console {
public:
    quiet_console()
    {
        std::fflush(stdout);
        report_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~quiet_console()
    {
        std::fflush(stdout);
        ::dup2(report_, 1);
        ::close(report_);
    }
    quiet_console(const quiet_console&) = delete;
    quiet_console& operator=(const quiet_console&) = delete;

private:
    int report_;
};

void BM_RecorderCommand(benchmark::State& st)
{
    quiet_console console;
    vxproc_recorder_driver& rec = connected_recorder();
    acknowledging_recorder peer;
    long failed = 0;
    for (auto _ : st)
        failed += rec.command(4, nullptr, 0) ? 0 : 1;
    st.counters["failed"] = static_cast<double>(failed);
    st.counters["commands_per_s"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecorderCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RecorderExchange(benchmark::State& st)
{
    quiet_console console;
    (void)connected_recorder();
    acknowledging_recorder peer;
    long failed = 0;
    uint8_t answer[3] = {};
    for (auto _ : st) {
        std::lock_guard<std::mutex> hold(vxproc_serial_driver::port_mutex());
        for (const uint8_t b : play)
            (void)vxproc_serial_driver::write_byte(b);
        failed += vxproc_serial_driver::read_bytes(answer, 3) ? 0 : 1;
    }
    st.counters["failed"] = static_cast<double>(failed);
    st.counters["commands_per_s"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecorderExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
