// Whole field jobs on the virtual board: the standard check, the engine's
// per-field process and both upload steps.
// - BM_SteadyStateFieldJob: nothing changing (an idle field).
// - BM_BusyFieldJob: a mix running on M/E 1 with its four keyers on air as
//   picture-in-picture windows, the four windows moving every field.
// - BM_LabelFieldJob: both multiviewers redraw all their labels each field.
// Each reports, per field, the kernel requests it made and the register
// words that changed (and so went out as single writes) beside the time,
// and the instructions the field took (firmware and virtual board, user
// space) where the host lets perf_event_open count them.
// Instruction counts of the jobs alone, with the board's share (the os::
// calls): valgrind --tool=callgrind --toggle-collect='*unit::field*'
// (README, "Benchmarks"); of the ARM build under qemu:
// tools/arm_field_instructions.sh, through the markers below.
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "board/register_image.h"
#include "board/register_upload.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "engine/main_driver.h"
#include "mix_effect/vxproc_transition_timer.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"

// Markers around every measured field, for an instruction-counting qemu
// plugin (tools/qemu_count): plain C names it finds in the symbol table
// wherever the program is loaded. Out of line and each with a store of its
// own, so that the compiler neither drops the calls nor folds the two into
// one function.
extern "C" {
volatile int vx_counting;
[[gnu::noinline]] void vx_count_on() { vx_counting = 1; }
[[gnu::noinline]] void vx_count_off() { vx_counting = 0; }
}

namespace {

// Instructions retired in user space by this thread, from the kernel's
// counter; unavailable (no counter, a guest under qemu, a paranoid host) it
// counts nothing and the benchmarks leave the figure out.
class instruction_counter {
public:
    instruction_counter()
    {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    ~instruction_counter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    instruction_counter(const instruction_counter&) = delete;
    instruction_counter& operator=(const instruction_counter&) = delete;

    bool available() const { return fd_ >= 0; }
    void start()
    {
        if (fd_ >= 0)
            ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    void stop()
    {
        if (fd_ >= 0)
            ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    }
    // Counted so far; zeroes the counter.
    uint64_t take()
    {
        uint64_t v = 0;
        if (fd_ < 0 || ::read(fd_, &v, sizeof v) != static_cast<ssize_t>(sizeof v))
            return 0;
        ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        return v;
    }

private:
    int fd_ = -1;
};

struct unit {
    system_driver sys;
    main_driver engine;
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    std::unique_ptr<register_image> previous = std::make_unique<register_image>();
    unsigned long changed = 0;  // words that differed from the field before, summed
    unsigned moves = 0;
    instruction_counter instructions;

    unit()
    {
        vxproc_set_system_driver(&sys);
        engine.initialise(&sys, 3, 0, nullptr, state.get(), image.get());
        state->system.video_standard = 2;  // 1080p50
        // The first field, then enough to get past the delayed start-up steps.
        for (int n = 0; n < 80; ++n)
            job(n == 0);
    }

    void job(bool first)
    {
        engine.check_standard(state->system.video_standard, image.get());
        engine.process_field(&sys, state.get(), image.get());
        upload_register_images(*image, !first);
        upload_delayed_ranges(*image, main_driver::format().interlaced);
    }

    // One measured field. Not inlined, so a profiler can take the measured
    // fields alone: valgrind --tool=callgrind --toggle-collect='*unit::field*'
    [[gnu::noinline]] void field() { job(false); }
    // field() under the instruction counter.
    void counted_field()
    {
        instructions.start();
        vx_count_on();
        field();
        vx_count_off();
        instructions.stop();
    }

    // Every label of both multiviewers is drawn on the next field: the tiles'
    // (source numbers on or off) and the large windows' (another source).
    void redraw_labels()
    {
        for (multi_image& mv : state->outputs.multi_image) {
            mv.source_numbers = mv.source_numbers != 0 ? 0 : 1;
            for (int32_t& large : mv.label_source)
                large = large == 22 ? 23 : 22;
        }
    }

    // A mix on M/E 1 under four on-air keyers, each the picture-in-picture
    // window of its tile.
    void go_busy()
    {
        mix_effect& me = state->switcher.me[0];
        me.program_source = 1;
        me.preset_source = 2;
        me.next_transition.background = 1;
        for (int k = 0; k < 4; ++k) {
            keyer& key = me.keyers[k];
            key.on_air = 1;
            key.fill_source = 3 + k;
            key.key_source = 3 + k;
            key.linear.key_type = 2;
            key.linear.key_mode = 2;
            key.linear.key_level = 100.0f;
            pinp_tile& tile = state->switcher.pinp.tile[k];
            tile.on = 1;
            tile.space.size = 0.3f;
            tile.space.stretch_x = 1.0f;
            tile.space.stretch_y = 1.0f;
        }
        keep_busy();
        for (int n = 0; n < 4; ++n)
            job(false);
    }

    // Before each busy field: the windows move on, and a mix that has ended
    // starts again.
    void keep_busy()
    {
        ++moves;
        for (int k = 0; k < 4; ++k) {
            tile_space& s = state->switcher.pinp.tile[k].space;
            const float t = static_cast<float>((moves + 37u * static_cast<unsigned>(k)) % 200u) * 0.01f;
            s.x = -0.6f + 0.6f * t;
            s.y = 0.5f - 0.5f * t;
        }
        transition_engine& mix = state->transitions.engine[0];
        mix.rate = 50;
        if (mix.state == 0 || mix.state == 3)
            mix.command = transition_command::run;
    }

    // Words of the images that differ from the last call's copy.
    unsigned count_changes()
    {
        unsigned n = 0;
        for (int i = 0; i < reg1_words; ++i)
            n += image->Reg1[i] != previous->Reg1[i];
        for (int i = 0; i < reg0_words; ++i)
            n += image->Reg0[i] != previous->Reg0[i];
        std::memcpy(previous.get(), image.get(), sizeof(register_image));
        return n;
    }
};

unit& the_unit()
{
    static unit* u = new unit();
    std::fflush(stdout);
    return *u;
}

void report(benchmark::State& st, unit& u)
{
    const vxsim::RequestCounts c = vxsim::request_counts();
    const double n = static_cast<double>(st.iterations());
    if (u.instructions.available())
        st.counters["instructions"] = static_cast<double>(u.instructions.take()) / n;
    st.counters["requests"] = (c.write + c.read + c.write_block + c.read_block + c.field + c.cleanup) / n;
    st.counters["writes"] = c.write / n;
    st.counters["reads"] = c.read / n;
    st.counters["changed_words"] = static_cast<double>(u.changed) / n;
}

// Counts from a settled unit; `before` runs untimed ahead of each field.
template <typename Before>
void run_fields(benchmark::State& st, unit& u, Before before)
{
    u.count_changes();
    u.changed = 0;
    vxsim::reset_request_counts();
    u.instructions.take();
    for (auto _ : st) {
        st.PauseTiming();
        before();
        st.ResumeTiming();
        u.counted_field();
        st.PauseTiming();
        u.changed += u.count_changes();
        st.ResumeTiming();
    }
    report(st, u);
}

void BM_SteadyStateFieldJob(benchmark::State& st)
{
    unit& u = the_unit();
    u.field();
    run_fields(st, u, [] {});
}
BENCHMARK(BM_SteadyStateFieldJob)->Unit(benchmark::kMicrosecond);

void BM_LabelFieldJob(benchmark::State& st)
{
    unit& u = the_unit();
    u.field();
    run_fields(st, u, [&u] { u.redraw_labels(); });
}
BENCHMARK(BM_LabelFieldJob)->Unit(benchmark::kMicrosecond);

void BM_BusyFieldJob(benchmark::State& st)
{
    unit& u = the_unit();
    u.go_busy();
    run_fields(st, u, [&u] { u.keep_busy(); });
}
BENCHMARK(BM_BusyFieldJob)->Unit(benchmark::kMicrosecond);

}  // namespace
