// The per-field register upload against the virtual board: a first field
// (whole images by blocks) and an idle field (nothing changed: only the
// delayed ranges), each reporting the kernel requests it makes.
#include <benchmark/benchmark.h>

#include <memory>

#include "board/register_upload.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "sim/virtual_board.h"

namespace {

// Built on the first call and shared by both benchmarks. The driver is never deleted, so the
// pointer handed to vxproc_set_system_driver stays valid for the whole run.
system_driver& bench_board()
{
    static system_driver* driver = [] {
        vxsim::ensure_started();
        auto* d = new system_driver;
        vxproc_set_system_driver(d);
        vxsim::set_fpga_configured(vxsim::input_fpga, true);
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true);
        return d;
    }();
    return *driver;
}

// Each word carries its own index over a base that differs per image, so Reg1[5] is 0x01000005 and
// Reg0[5] is 0x02000005.
std::unique_ptr<register_image> sample_image()
{
    auto image = std::make_unique<register_image>();
    for (int i = 0; i < reg1_words; ++i)
        image->Reg1[i] = 0x01000000u + static_cast<uint32_t>(i);
    for (int i = 0; i < reg0_words; ++i)
        image->Reg0[i] = 0x02000000u + static_cast<uint32_t>(i);
    // Written after the loops, which fill every word and would otherwise overwrite the end words.
    image->Reg1[reg1_end_marker_word] = register_end_marker;
    image->Reg1[reg1_end_word] = register_end_word;
    image->Reg0[reg0_end_marker_word] = register_end_marker;
    image->Reg0[reg0_end_word] = register_end_word;
    return image;
}

// Averages per iteration over everything counted since the last reset, so a benchmark must reset
// the counts after its setup and before its loop.
void report_requests(benchmark::State& state)
{
    const auto counts = vxsim::request_counts();
    const double n = static_cast<double>(state.iterations());
    state.counters["writes"] = counts.write / n;
    state.counters["block_writes"] = counts.write_block / n;
    state.counters["requests"] = (counts.write + counts.write_block + counts.read + counts.read_block) / n;
}

void BM_FirstFieldUpload(benchmark::State& state)
{
    bench_board();
    auto ring = std::make_unique<register_upload_ring>();
    const auto image = sample_image();
    vxsim::reset_request_counts();
    for (auto _ : state) {
        // With false every iteration is a first field, although the ring has already sent this
        // same image.
        ring->upload(*image, false);
        ring->upload_delayed(false);
    }
    report_requests(state);
}
BENCHMARK(BM_FirstFieldUpload)->Unit(benchmark::kMicrosecond);

void BM_IdleFieldUpload(benchmark::State& state)
{
    bench_board();
    auto ring = std::make_unique<register_upload_ring>();
    const auto image = sample_image();
    // The untimed first field: the loop's uploads then find the same image already sent. It comes
    // before the reset so that its block writes stay out of the averages.
    ring->upload(*image, false);
    ring->upload_delayed(false);
    vxsim::reset_request_counts();
    for (auto _ : state) {
        ring->upload(*image, true);
        ring->upload_delayed(false);
    }
    // Expected: no changed words; each of the 596 delayed-range words costs
    // an address and a data write.
    report_requests(state);
    const double n = static_cast<double>(state.iterations());
    // Takes the delayed ranges' share off the single writes, then halves the rest, as a changed
    // word also costs two. With 596 delayed words, 1200 writes a field would give (1200 - 1192) /
    // 2 = 4.
    state.counters["changed_words"] = (vxsim::request_counts().write / n - 2.0 * delayed_range_words) / 2.0;
}
BENCHMARK(BM_IdleFieldUpload)->Unit(benchmark::kMicrosecond);

}  // namespace
