// The bank inside the whole engine: the field job's order (timers, then the
// bank) with frame starts told by the switcher FPGA's frame status.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/main_driver.h"
#include "tests/unit/mix_effect/bank_fixture.h"

namespace {

using bank_test::board;
using bank_test::fpga;

class EngineBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        main_driver::reset_unit_state();
        vxproc_message_handler::initialise();
        vxsim::set_fpga_configured(vxsim::input_fpga, true, 0x11);
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true, 0x22);
        mix_effect& me1 = state->switcher.me[0];
        me1.program_source = 1;
        me1.preset_source = 2;
        me1.next_transition.background = 1;
        for (int n = 0; n < 16; ++n)
            state->inputs.input[n].input_number = n + 1;
        state->switcher.conversion_done = 1;
    }
    void TearDown() override
    {
        vxsim::clear_fpga_status(vxsim::switcher_fpga, 6);
        main_driver::reset_unit_state();
        vxproc_message_handler::initialise();
    }

    void start(int standard)
    {
        ::testing::internal::CaptureStdout();
        engine->initialise(&board(), 3, 0, nullptr, state.get(), image.get());
        engine->check_standard(standard, image.get());
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
    }

    // One field job; first_of_frame is what the FPGA's frame status tells.
    void field(bool first_of_frame)
    {
        vxsim::set_fpga_status(vxsim::switcher_fpga, 6, first_of_frame ? 0u : 1u);
        ::testing::internal::CaptureStdout();
        engine->process_field(&board(), state.get(), image.get());
        upload_register_images(*image, !first);
        upload_delayed_ranges(*image, main_driver::format().interlaced);
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        first = false;
    }

    std::unique_ptr<main_driver> engine = std::make_unique<main_driver>();
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    bool first = true;
};

TEST_F(EngineBank, InterlacedMixSwapsOnItsLastSecondField)
{
    start(std_1080i50);
    field(true);
    field(false);
    EXPECT_EQ(fpga(33), 0u);
    EXPECT_EQ(fpga(34), 1u);

    transition_engine& e = state->transitions.engine[0];
    e.rate = 2;  // frames: four fields
    e.command = transition_command::run;
    std::vector<uint32_t> level;
    std::vector<int32_t> program;
    std::vector<uint32_t> crosspoint;
    for (int n = 1; n <= 6; ++n) {
        field(n % 2 == 1);
        level.push_back(fpga(969));
        program.push_back(state->switcher.me[0].program_source);
        crosspoint.push_back(fpga(33));
    }
    EXPECT_EQ(level, (std::vector<uint32_t>{256, 512, 768, 1024, 0, 0}));
    EXPECT_EQ(program, (std::vector<int32_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(crosspoint, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(fpga(34), 0u);
}

TEST_F(EngineBank, ProgressiveCutSwapsOnTheSameField)
{
    start(std_1080p50);
    field(true);
    state->transitions.engine[0].command = transition_command::to_end;
    field(true);
    EXPECT_EQ(fpga(969), 1024u);
    EXPECT_EQ(state->switcher.me[0].program_source, 2);
    field(true);
    EXPECT_EQ(fpga(33), 1u);
    EXPECT_EQ(fpga(969), 0u);
}

}  // namespace
