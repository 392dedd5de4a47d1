// Tally and audio inside the whole engine: a cut and a mix on the bank move
// the tally words and the tally outputs field by field, a fade to black
// takes the programme audio down, and the external audio level set on the
// board reaches its meter.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "mix_effect/vxproc_transition_timer.h"
#include "state/video_standards.h"
#include "unit/wired_unit.h"

namespace {

uint32_t fpga1(int w) { return vxsim::fpga_word(vxsim::switcher_fpga, static_cast<std::size_t>(w)); }
uint32_t fpga0(int w) { return vxsim::fpga_word(vxsim::input_fpga, static_cast<std::size_t>(w)); }

// The tally outputs and the tally words of sources 1 and 2.
struct lamps {
    uint32_t on_air, preview;
    int32_t word_1, word_2;
    bool operator==(const lamps&) const = default;
};

void PrintTo(const lamps& l, std::ostream* os)
{
    *os << "{on air " << l.on_air << ", preview " << l.preview << ", words " << l.word_1 << "/" << l.word_2 << "}";
}

class Engine : public unit_test::engine_unit_test {
protected:
    void SetUp() override
    {
        engine_unit_test::SetUp();
        for (int n = 1; n <= 17; ++n)
            vxsim::clear_input_audio(n);
        bank_defaults();
        state->audio.master_audio = 1;
        state->audio.programme_transition_law = 1;
        start();
        check_standard(std_1080p50);
    }

    void field(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            process_and_upload_field();
    }

    lamps now() const { return {fpga1(8063), fpga1(8064), state->status.tally_flags[1], state->status.tally_flags[2]}; }
};

TEST_F(Engine, CutSwapsTheTallyOnItsField)
{
    field();
    EXPECT_EQ(now(), (lamps{0b01, 0b10, 4, 1}));
    state->transitions.engine[0].command = transition_command::to_end;
    field();
    EXPECT_EQ(now(), (lamps{0b10, 0b01, 1, 4}));
    field();
    EXPECT_EQ(now(), (lamps{0b10, 0b01, 1, 4}));
}

TEST_F(Engine, MixShowsBothSourcesWhileItRuns)
{
    field();
    transition_engine& e = state->transitions.engine[0];
    e.rate = 4;
    e.command = transition_command::run;
    std::vector<lamps> seen;
    for (int n = 0; n < 6; ++n) {
        field();
        seen.push_back(now());
    }
    const lamps rest{0b01, 0b10, 4, 1};
    const lamps running{0b11, 0b00, 4, 2};
    const lamps swapped{0b10, 0b01, 1, 4};
    EXPECT_EQ(seen, (std::vector<lamps>{running, running, running, swapped, swapped, swapped}))
        << "rest was " << ::testing::PrintToString(rest);

    // With the bus-only output mode the running transition lights preview.
    state->outputs.tally_output_mode = 1;
    e.command = transition_command::run;
    field();
    EXPECT_EQ(now(), (lamps{0b10, 0b01, 2, 4}));
}

TEST_F(Engine, FadeToBlackTakesTheProgrammeAudioDown)
{
    state->audio.programme_audio_mode = 0;  // the external audio: no picture needed
    field(110);
    ASSERT_EQ(fpga0(64), 1u) << "audio running";
    const uint32_t full = fpga0(94) != 0 ? fpga0(94) : fpga0(95);
    ASSERT_EQ(full, 4096u);

    state->switcher.fade_to_black.on = 1;
    transition_engine& e = state->transitions.engine[2];
    e.rate = 10;
    e.command = transition_command::run;
    std::vector<uint32_t> gains;
    for (int n = 0; n < 14; ++n) {
        field();
        gains.push_back(fpga0(94) + fpga0(95));
    }
    for (std::size_t n = 1; n < gains.size(); ++n)
        EXPECT_LE(gains[n], gains[n - 1]) << "field " << n;
    EXPECT_LT(gains[2], full);
    EXPECT_EQ(gains.back(), 0u);
    EXPECT_EQ(state->switcher.fade_to_black.black, 1);
}

TEST_F(Engine, ExternalAudioLevelReachesItsMeter)
{
    field(51);
    vxsim::set_input_audio(13, -18.0f);
    field();
    EXPECT_NEAR(engine->audio().source_left()[12], -18.0f, 1.0f);
    vxsim::set_input_audio(13, -40.0f);
    field();
    EXPECT_NEAR(engine->audio().source_left()[12], -40.0f, 1.0f);
    EXPECT_FLOAT_EQ(engine->audio().source_left()[0], -100.0f);
}

}  // namespace
