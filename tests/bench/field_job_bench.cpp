// One steady-state field job (nothing changing): the standard check, the
// engine's per-field process and both upload steps, on the virtual board.
// Its cost grows as the drivers are filled in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "board/register_image.h"
#include "board/register_upload.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "engine/main_driver.h"
#include "state/switcher_state.h"

namespace {

struct unit {
    system_driver sys;
    main_driver engine;
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();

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
};

void BM_SteadyStateFieldJob(benchmark::State& st)
{
    static unit* u = new unit();
    std::fflush(stdout);
    for (auto _ : st)
        u->job(false);
}
BENCHMARK(BM_SteadyStateFieldJob)->Unit(benchmark::kMicrosecond);

}  // namespace
