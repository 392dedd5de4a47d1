// The bank inside the whole engine: the field job's order (timers, then the
// bank) with frame starts told by the switcher FPGA's frame status.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tests/unit/mix_effect/bank_fixture.h"
#include "unit/wired_unit.h"

namespace {

using bank_test::fpga;

class EngineBank : public unit_test::engine_unit_test {
protected:
    void SetUp() override
    {
        engine_unit_test::SetUp();
        bank_defaults();
        state->switcher.conversion_done = 1;
    }

    void start(int standard)
    {
        engine_unit_test::start();
        check_standard(standard);
    }

    // One field job; first_of_frame is what the FPGA's frame status tells.
    void field(bool first_of_frame)
    {
        frame_status(first_of_frame);
        process_and_upload_field();
    }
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
