// Transitions: the timers, the transition words per field as the switcher
// FPGA holds them, the completions with the program/preset swap, the
// downstream keyers, fade to black and the push and squeeze tiles.
#include <bit>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "unit/case_names.h"
#include "tests/unit/mix_effect/bank_fixture.h"

namespace {

using bank_test::Bank;
using bank_test::fpga;

// --- timers on their own ---------------------------------------------------------

struct Timer : ::testing::Test {
    // The timer works through the three addresses given here. A test can change format, engine or
    // position after SetUp and the next process call sees it, which the interlaced test relies on.
    void SetUp() override
    {
        format.interlaced = false;
        timer.initialise(&format, &engine, &position);
    }
    video_format format{};
    transition_engine engine{};
    float position = 0.0f;
    vxproc_transition_timer timer;
};

// The engine starts zeroed, so the 60 can come from nowhere but initialise. Tests that need
// another duration must set rate after SetUp.
TEST_F(Timer, InitialiseSetsTheDuration) { EXPECT_EQ(engine.rate, 60); }

// The rate counts frames, and an interlaced frame has two fields, so 25 frames are 50 steps of 100
// / 50 = 2. The command is taken on the first call, which already moves the position to 2.
TEST_F(Timer, InterlacedRunOf25FramesTakes50Fields)
{
    format.interlaced = true;
    engine.rate = 25;
    engine.command = transition_command::run;
    std::vector<float> seen;
    // The bound of 60 is above the 50 fields expected, so a run that fails to end shows up as a
    // wrong count and not as an endless loop.
    for (int n = 0; n < 60 && engine.state != transition_run_state::at_end; ++n) {
        timer.process(n % 2 == 0);
        seen.push_back(position);
    }
    ASSERT_EQ(seen.size(), 50u);
    // Multiples of 2 up to 100 are exact in a float, so exact equality holds here even though the
    // position is built up by repeated addition.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], 2.0f * static_cast<float>(i + 1)) << i;
    EXPECT_EQ(position, 100.0f);
    EXPECT_EQ(engine.command, transition_command::none);
}

// Commands and states are plain integers so that a row can also hold a value with no meaning, such
// as 99.
struct command_case {
    int32_t command;
    int32_t state_before;
    float position_before;
    int32_t state_after;
    float position_after;
};

TEST_F(Timer, CommandsAtFrameStarts)
{
    engine.rate = 10;
    // With a rate of 10 on a progressive format one step is 10. The run rows therefore go from 30
    // to 40 in the same call that takes the command, while restart ends at 0, running but not yet
    // moved.
    const command_case cases[] = {
        {transition_command::stop, 2, 30.0f, 0, 30.0f},
        {transition_command::stop_alias, 2, 30.0f, 0, 30.0f},
        {transition_command::run, 0, 30.0f, 2, 40.0f},
        {transition_command::run_alias, 4, 30.0f, 2, 40.0f},
        {transition_command::hold, 2, 30.0f, 4, 30.0f},
        {transition_command::to_start, 0, 30.0f, 0, 0.0f},
        {transition_command::to_end, 0, 30.0f, 0, 100.0f},
        {transition_command::restart, 2, 30.0f, 2, 0.0f},  // starting, then running
        {transition_command::none, 4, 30.0f, 4, 30.0f},
        {99, 0, 30.0f, 0, 30.0f},
    };
    for (const command_case& c : cases) {
        engine.state = c.state_before;
        engine.command = c.command;
        position = c.position_before;
        timer.process(true);
        EXPECT_EQ(engine.state, c.state_after) << "command " << c.command;
        EXPECT_FLOAT_EQ(position, c.position_after) << "command " << c.command;
        // The command is cleared even when it is unknown: 99 changes neither state nor position
        // but is still used up.
        EXPECT_EQ(engine.command, transition_command::none);
    }
    // Between frame starts a command waits.
    engine.state = 0;
    engine.command = transition_command::run;
    timer.process(false);
    EXPECT_EQ(engine.state, 0);
    EXPECT_EQ(engine.command, transition_command::run);
}

TEST_F(Timer, DurationBelowOneFieldFinishesInOneStep)
{
    // The rate is a raw stored integer. Zero would divide by zero, and INT_MIN cannot be doubled
    // or negated in 32 bits, so such durations have to end at 100 in a single step. The step is
    // also taken between frame starts, since the engine is already running.
    for (int32_t rate : {0, -5, INT_MIN}) {
        engine.rate = rate;
        engine.state = transition_run_state::running;
        position = 0.0f;
        timer.process(false);
        EXPECT_EQ(position, 100.0f) << rate;
        EXPECT_EQ(engine.state, transition_run_state::at_end) << rate;
    }
}

TEST_F(Timer, EndModes)
{
    struct end_case {
        int32_t mode;
        int32_t cycles_before;
        int32_t state;
        int32_t direction;
        int32_t cycles;
    };
    // Columns are mode, cycles before, then the state, direction and cycle count expected. Mode 1
    // starts again in the same direction, and mode 2 flips it. Mode 3 counts laps: 222 becomes 223
    // with the direction kept, while the next lap from 223 flips the direction and sets the count
    // to 100.
    const end_case cases[] = {
        {0, 0, 0, 0, 0},     {1, 0, 1, 0, 0},     {2, 0, 1, 1, 0}, {3, 5, 1, 0, 6},
        {3, 222, 1, 0, 223}, {3, 223, 1, 1, 100}, {7, 0, 3, 0, 0},
    };
    for (const end_case& c : cases) {
        engine.state = transition_run_state::at_end;
        engine.end_mode = c.mode;
        engine.direction = 0;
        engine.cycle_count = c.cycles_before;
        position = 100.0f;
        timer.process(false);
        EXPECT_EQ(engine.state, c.state) << "mode " << c.mode;
        EXPECT_EQ(engine.direction, c.direction) << "mode " << c.mode;
        EXPECT_EQ(engine.cycle_count, c.cycles) << "mode " << c.mode;
        // Modes 0 and 7 leave the position at the end. The modes that start another lap put it
        // back to 0.
        EXPECT_EQ(position, c.mode == 0 || c.mode == 7 ? 100.0f : 0.0f) << "mode " << c.mode;
    }
}

// NaN plus a step is still NaN and compares false with any limit, so a plain addition would run
// without end. The position counts as 0 instead, and one step of 100 / 2 gives 50.
TEST_F(Timer, PositionThatIsNoNumberRestartsTheTravel)
{
    engine.rate = 2;
    engine.state = transition_run_state::running;
    position = std::numeric_limits<float>::quiet_NaN();
    timer.process(false);
    EXPECT_EQ(position, 50.0f);
}

// --- timelines on the bank ---------------------------------------------------------

// A raw position far below 0 is not moved by a step of 100 / fields; the
// run must still end, with its completion, on every engine.
struct stuck_position_case {
    const char* name;
    int engine;
    float position;
};

using case_names::PrintTo;

class StuckPosition : public Bank, public ::testing::WithParamInterface<stuck_position_case> {};

// At -1e30 the spacing between neighbouring floats is far larger than the step of 50, so adding
// the step changes nothing, and infinity does not move either. Each case must still be idle within
// four fields and have done the work of its completion.
TEST_P(StuckPosition, RunStillEndsWithItsCompletion)
{
    const stuck_position_case& c = GetParam();
    start(0);
    switcher_section& s = state->switcher;
    // The order matches the engine indices: 0 is the first mix effect, 1 the downstream keyers, 2
    // fade to black.
    float* position[3] = {&s.me[0].wipe.transition_position, &s.dsk_transition.position, &s.fade_to_black.position};
    // The keyer has to be selected and fade to black enabled before their runs, or the completions
    // checked at the end would have nothing to change.
    s.dsk_transition.dsk_1 = 1;
    s.fade_to_black.on = 1;
    field(true);
    transition_engine& e = state->transitions.engine[c.engine];
    e.rate = 2;
    e.command = transition_command::run;
    field(true);  // taken: running from 50
    *position[c.engine] = c.position;
    for (int i = 0; i < 4; ++i)
        field(true);
    EXPECT_EQ(e.state, transition_run_state::idle);
    // The idle state alone would not prove a completion, so the visible result is checked too: the
    // swapped source, the keyer on air or the black flag.
    switch (c.engine) {
    case 0: EXPECT_EQ(s.me[0].program_source, 2); break;
    case 1: EXPECT_EQ(s.dsk[0].on_air, 1); break;
    case 2: EXPECT_EQ(s.fade_to_black.black, 1); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RawPositions, StuckPosition,
    ::testing::Values(stuck_position_case{"me1_minus_inf", 0, -std::numeric_limits<float>::infinity()},
                      stuck_position_case{"me1_minus_1e30", 0, -1e30f}, stuck_position_case{"me1_minus_1e9", 0, -1e9f},
                      stuck_position_case{"dsk_minus_inf", 1, -std::numeric_limits<float>::infinity()},
                      stuck_position_case{"dsk_minus_1e30", 1, -1e30f},
                      stuck_position_case{"ftb_minus_inf", 2, -std::numeric_limits<float>::infinity()},
                      stuck_position_case{"ftb_minus_1e30", 2, -1e30f},
                      stuck_position_case{"ftb_plus_inf", 2, std::numeric_limits<float>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

struct timeline_case {
    const char* name;
    int standard;
    int32_t command;
    int32_t duration;
    std::vector<uint32_t> mix_level;  // word 969 per field from field 1
    int swap_field;                   // program shows the old preset from the field after
};

class Timeline : public Bank, public ::testing::WithParamInterface<timeline_case> {};

// Runs one transition field by field and follows three things together: the mix level, the swap of
// the sources in the state, and the crosspoint word that takes the swap over. The level is 1024 x
// position / 100 rounded, so 20 % is 204.8 and reads 205.
TEST_P(Timeline, MixLevelPerFieldAndTheSwap)
{
    const timeline_case& c = GetParam();
    start(0, c.standard);
    mix_effect& me1 = state->switcher.me[0];
    transition_engine& e = state->transitions.engine[0];
    int n = 1;
    field(frame_start_of(n++));
    field(frame_start_of(n++));  // one whole frame at rest
    // Two fields have gone by, so field number at of the run is field base + at of the whole
    // sequence. Taking an even number of fields first keeps the run starting on a frame start in
    // the interlaced cases as well.
    const int base = n - 1;
    // These two words follow program and preset. They read 0 and 1 while the sources are 1 and 2,
    // and the first becomes 1 after the swap.
    ASSERT_EQ(fpga(33), 0u);
    ASSERT_EQ(fpga(34), 1u);

    e.rate = c.duration;
    e.command = c.command;
    const std::size_t fields = c.mix_level.size();
    // Two fields more than the list has are run, so that the state and the crosspoint are also
    // checked after the swap.
    for (std::size_t i = 0; i < fields + 2; ++i) {
        const int at = static_cast<int>(i) + 1;  // field number in the run
        field(frame_start_of(n++));
        if (i < fields) {
            EXPECT_EQ(fpga(969), c.mix_level[i]) << "field " << at;
        }
        const bool swapped = me1.program_source == 2;
        // The swap happens in the field that shows the full level 1024. The level falls to 0 one
        // field later, together with the new crosspoint. If the two came apart, the old program
        // would show again for a field. That is also why the interlaced cut holds 1024 for two
        // fields.
        EXPECT_EQ(swapped, at >= c.swap_field) << "field " << at;
        // The crosspoint follows at the next frame start.
        if (at > c.swap_field && frame_start_of(base + at)) {
            EXPECT_EQ(fpga(33), 1u) << "field " << at;
        }
        if (at <= c.swap_field) {
            EXPECT_EQ(fpga(33), 0u) << "field " << at;
        }
        EXPECT_EQ(fpga(959), 0u);  // a mix
    }
    // After completion the old program is on preset, the position is back at 0 and the background
    // is still selected, so the same run can be started again.
    EXPECT_EQ(me1.preset_source, 1);
    EXPECT_EQ(me1.wipe.transition_position, 0.0f);
    EXPECT_EQ(me1.next_transition.background, 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Runs, Timeline,
    ::testing::Values(
        timeline_case{"mix_1080p50", std_1080p50, transition_command::run, 5,
                      {205, 410, 614, 819, 1024, 0}, 5},
        timeline_case{"mix_1080i50", std_1080i50, transition_command::run, 5,
                      {102, 205, 307, 410, 512, 614, 717, 819, 922, 1024, 0}, 10},
        timeline_case{"cut_1080p50", std_1080p50, transition_command::to_end, 5, {1024, 0}, 1},
        // Taken at the frame start, swapped on its second field.
        timeline_case{"cut_1080i50", std_1080i50, transition_command::to_end, 5, {1024, 1024, 0},
                      2}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one downstream keyer through a run. In words 957 and 958 the pair of bits at 8 belongs
// to the first keyer, and the pair at 14 stays set throughout because of the logo keyer switched
// on below.
TEST_F(Bank, DownstreamKeyerTransition)
{
    start(0);
    switcher_section& s = state->switcher;
    s.dsk_transition.dsk_1 = 1;
    s.logo_keyer[1].on = 1;
    transition_engine& e = state->transitions.engine[1];
    e.rate = 2;
    e.command = transition_command::run;
    field(true);
    EXPECT_EQ(s.dsk_transition.position, 50.0f);
    // Halfway through, the selected keyer is in word 957 and missing from 958. With the position
    // at 50 the two words describe the picture with and without it.
    EXPECT_EQ(fpga(957), 0xE4u | 3u << 8 | 3u << 14);
    EXPECT_EQ(fpga(958), 0xE4u | 3u << 14);
    field(true);  // reaches 100 and completes
    EXPECT_EQ(s.dsk[0].on_air, 1);
    // The second keyer was not selected, so the completion leaves it off.
    EXPECT_EQ(s.dsk[1].on_air, 0);
    EXPECT_EQ(s.dsk_transition.position, 0.0f);
    field(true);
    EXPECT_EQ(fpga(957), 0xE4u | 3u << 8 | 3u << 14);
    // On air and still selected: word B drops it.
    EXPECT_EQ(fpga(958), 0xE4u | 3u << 14);
    // With the selection removed no change is pending, so the keyer on air appears in word 958
    // too.
    s.dsk_transition.dsk_1 = 0;
    field(true);
    EXPECT_EQ(fpga(958), 0xE4u | 3u << 8 | 3u << 14);
}
// clang-format on

TEST_F(Bank, DownstreamLayerWordsOnlyOnAdvanceFields)
{
    start(0, std_1080i50);
    field(true);
    const uint32_t before = fpga(957);
    state->switcher.dsk[1].on_air = 1;
    // The keyer was switched between the two fields of a frame. The word waits for the next frame
    // start, so both fields of one frame show the same layers. There the pair of bits at 10
    // appears, for the second keyer.
    field(false);
    EXPECT_EQ(fpga(957), before);
    field(true);
    EXPECT_EQ(fpga(957), 0xE4u | 3u << 10);
}

// Word 970 is the picture level, 1024 for full and 0 for black. With two steps the way down gives
// 512 and 0. The third field proves that black is held after the completion, and the second run
// with the same command goes back up because the black flag is set.
TEST_F(Bank, FadeToBlackDownAndUp)
{
    start(0);
    fade_to_black_settings& f = state->switcher.fade_to_black;
    transition_engine& e = state->transitions.engine[2];
    f.on = 1;
    e.rate = 2;
    e.command = transition_command::run;
    std::vector<uint32_t> level;
    for (int i = 0; i < 3; ++i) {
        field(true);
        level.push_back(fpga(970));
    }
    EXPECT_EQ(level, (std::vector<uint32_t>{512, 0, 0}));
    EXPECT_EQ(f.black, 1);
    e.command = transition_command::run;
    level.clear();
    for (int i = 0; i < 3; ++i) {
        field(true);
        level.push_back(fpga(970));
    }
    EXPECT_EQ(level, (std::vector<uint32_t>{512, 1024, 1024}));
    EXPECT_EQ(f.black, 0);
}

TEST_F(Bank, FadeToBlackDisabled)
{
    start(0);
    fade_to_black_settings& f = state->switcher.fade_to_black;
    // Stored as disabled but black, with the fader at 60. Being disabled wins: the picture is at
    // full level, and both leftovers are cleared so that they cannot return when the function is
    // switched on.
    f = {0, 1, 60.0f};
    field(true);
    EXPECT_EQ(fpga(970), 1024u);
    EXPECT_EQ(f.black, 0);
    EXPECT_EQ(f.position, 0.0f);
}

// --- transition words ------------------------------------------------------------------

TEST_F(Bank, LayerWordsOfAMix)
{
    // Keyer 1 is on air and stays, keyer 2 is selected to come on, and keyer 3 is on air and
    // selected to go off. This gives each of the three layer words a different set of keyers.
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    me1.keyers[0].on_air = 1;
    me1.next_transition.key_2 = 1;
    me1.keyers[2].on_air = 1;
    me1.keyers[2].linear.key_type = 2;
    me1.next_transition.key_3 = 1;
    me1.wipe.transition_position = 30.0f;
    field(true);
    // Above the low byte each keyer has two bits. 0x23 reads 3, 0, 2: keyer 1 on, keyer 2 off,
    // keyer 3 with the value its key type 2 gives. During the transition 0x2B reads 3, 2, 2, and
    // afterwards 0x0F reads 3, 3, 0.
    EXPECT_EQ(fpga(961), 0x23E4u);  // current
    EXPECT_EQ(fpga(962), 0x2BE4u);  // in the transition
    // Bits 1 and 2 are set for keyers 2 and 3, the ones whose state changes.
    EXPECT_EQ(fpga(963), 0x6u);
    EXPECT_EQ(fpga(964), 0x0FE4u);  // after
    EXPECT_EQ(fpga(960), 0x6u);
    EXPECT_EQ(fpga(965), 0x800u);
    EXPECT_EQ(fpga(966), 21u);
    EXPECT_EQ(fpga(967), 2u);
    EXPECT_EQ(fpga(968), 2u);
    EXPECT_EQ(fpga(969), 307u);
    EXPECT_EQ(fpga(956), 2u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(me1.layer_order[i], i);
}

TEST_F(Bank, ReversedWipeSwapsTheLayerWords)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    me1.keyers[0].on_air = 1;
    me1.transition_type = 1;
    me1.next_transition.reverse = 1;
    me1.wipe.border_on = 1;
    me1.wipe.border_source = 1;
    me1.wipe.transition_position = 50.0f;
    field(true);
    EXPECT_EQ(fpga(959), 1u);
    // The mix level stays 0 in a wipe even at position 50.
    EXPECT_EQ(fpga(969), 0u);
    EXPECT_EQ(fpga(965), 1u | 10u << 8);
    EXPECT_EQ(fpga(960), 0x5u);
    EXPECT_EQ(fpga(961), 0x3E4u);  // after: keyer 1 stays on
    // Keyer 1 is on air and not selected, so the layers before and after the wipe are equal and
    // both words read 0x3E4.
    EXPECT_EQ(fpga(964), 0x3E4u);
    EXPECT_EQ(fpga(967), 0u);
    EXPECT_EQ(fpga(955), 2u);
}

TEST_F(Bank, WipeAtRestReadsAsAMix)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    me1.transition_type = 1;
    for (float p : {0.0f, 100.0f}) {
        me1.wipe.transition_position = p;
        // Calls the one step directly and reads its register image, so the words are checked for
        // exactly the position set and not after a whole field. At 0 and 100 no wipe edge is in
        // the picture, and the words equal those of a mix at 0 or 1024.
        sw->process_transition(&state->switcher, &state->transitions, true, block(), &state->inputs);
        EXPECT_EQ(image->Reg1[959], 0u) << p;
        EXPECT_EQ(image->Reg1[969], p == 0.0f ? 0u : 1024u) << p;
        EXPECT_EQ(image->Reg1[965], 8u << 8) << p;
    }
}

// In is 10, out 59 and cue 30, which makes 50 frames. The position maps to frame 10 + position x
// 0.5, rounded: 35 gives 27.5 and so 28. The cue lies at 20 / 50 = 40 %, where the mix is half
// done. The points show it at 0 up to 35 % and complete from 45 %.
TEST_F(Bank, ClipTransitionMixesAroundTheCueFrame)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    clip_info& clip = state->inputs.block.clip;
    clip.clip_valid = 1;
    clip.frame_count = 100;
    state->files.clip_points = {0, 10, 59, 30};
    me1.transition_type = 2;
    struct point {
        float position;
        uint32_t mix;
        int32_t frame;
    };
    const point points[] = {{30.0f, 0, 25}, {35.0f, 0, 28}, {40.0f, 512, 30}, {45.0f, 1024, 33}, {60.0f, 1024, 40}};
    for (const point& p : points) {
        me1.wipe.transition_position = p.position;
        field(true);
        EXPECT_EQ(fpga(969), p.mix) << p.position;
        EXPECT_EQ(fpga(959), 2u);
        EXPECT_EQ(fpga(965), 4u | 10u << 8);
        EXPECT_EQ(clip.current_frame, p.frame) << p.position;
    }
    // The duration follows the clip, 59 - 10 + 1 frames.
    EXPECT_EQ(state->transitions.engine[0].rate, 50);
    EXPECT_EQ(clip.in, 10);
    EXPECT_EQ(clip.cue, 30);
    EXPECT_EQ(clip.out, 59);

    // Without a valid clip it runs as a mix.
    clip.clip_valid = 0;
    me1.wipe.transition_position = 40.0f;
    field(true);
    EXPECT_EQ(fpga(959), 0u);
    EXPECT_EQ(fpga(969), 410u);
}

struct clamp_case {
    int32_t frames;
    int32_t in, out, cue;
    int32_t in_after, out_after, cue_after;
};

// The last valid frame is the count less one. The rows fit this order: out is limited to 0 and the
// last frame, in to 0 and out, and cue to in and out. With 50 frames, in 40 and out 30 give 30 for
// both, and cue 35 follows to 30. A count of 0 or less gives all zeros.
TEST_F(Bank, ClipClamp)
{
    start(0);
    const clamp_case cases[] = {
        {50, -3, 80, 70, 0, 49, 49},
        {100, 10, 59, 5, 10, 59, 10},
        {0, 5, 10, 7, 0, 0, 0},
        {50, 40, 30, 35, 30, 30, 30},
        {-5, 3, 4, 3, 0, 0, 0},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, 0, 0},
        {INT_MAX, INT_MIN, INT_MAX, 7, 0, INT_MAX - 1, 7},
    };
    for (const clamp_case& c : cases) {
        state->inputs.block.clip.frame_count = c.frames;
        state->files.clip_points = {0, c.in, c.out, c.cue};
        field(false, false);
        // The limited points are written back to the stored ones as well as copied to the clip, so
        // both must agree.
        const media_load_points& p = state->files.clip_points;
        EXPECT_EQ(p.in, c.in_after) << c.frames << " " << c.in << " " << c.out;
        EXPECT_EQ(p.out, c.out_after) << c.frames << " " << c.in << " " << c.out;
        EXPECT_EQ(p.cue, c.cue_after) << c.frames << " " << c.in << " " << c.out;
        EXPECT_EQ(state->inputs.block.clip.in, c.in_after);
        EXPECT_EQ(state->inputs.block.clip.out, c.out_after);
        EXPECT_EQ(state->inputs.block.clip.cue, c.cue_after);
    }
}

// Keyer 1 is on air and selected, so it leaves with the old picture. Keyer 3 is off and selected,
// so it enters with the new one. Each therefore appears in one of the two layer words and not in
// the other.
TEST_F(Bank, PushTransitionWords)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    me1.transition_type = 3;
    me1.keyers[0].on_air = 1;
    me1.next_transition.key_1 = 1;
    me1.next_transition.key_3 = 1;
    me1.next_transition.reverse = 1;
    me1.next_transition.swap_layers = 1;
    me1.wipe.transition_position = 20.0f;
    field(true);
    EXPECT_EQ(fpga(966), 29u);
    EXPECT_EQ(fpga(968), 43u);
    EXPECT_EQ(fpga(967), 2u);
    EXPECT_EQ(fpga(960), 10u);
    EXPECT_EQ(fpga(961), 0x3E4u);   // leaving
    EXPECT_EQ(fpga(962), 0x30E4u);  // entering
    EXPECT_EQ(fpga(963), 0u);
    EXPECT_EQ(fpga(965), 0xE4u);
    EXPECT_EQ(fpga(969), 0u);
    EXPECT_EQ(fpga(1356), 8u);
    // Reverse and layer swap are cleared in the stored state as well, so a push does not carry
    // them into the completion.
    EXPECT_EQ(me1.next_transition.reverse, 0);
    EXPECT_EQ(me1.next_transition.swap_layers, 0);
}

// Tile words of the push record: tile t word w is state word 836 + 44 t + w.
float tile_word(const switcher_state& s, int t, int w)
{
    return state_float(s, static_cast<std::size_t>(836 + 44 * t + w));
}

TEST_F(Bank, PushAndSqueezeTiles)
{
    start(0);
    switcher_section& s = state->switcher;
    s.me[0].wipe.transition_position = 25.0f;
    struct tile_case {
        int32_t pattern;
        int32_t pattern_after;
        float x0, y0, x1, y1, stretch0, stretch1;
    };
    // At 25 % a push moves both tiles by a quarter, one full picture apart: 0.25 and -0.75, or the
    // same upwards scaled by the height 0.5625. The squeeze keeps both inside: widths 0.75 and
    // 0.25 centred at -0.125 and 0.375 meet at 0.25. Pattern 101 is out of range and is stored
    // back as 1.
    const tile_case cases[] = {
        {0, 0, 0.25f, 0.0f, -0.75f, 0.0f, 1.0f, 1.0f},
        {101, 1, 0.0f, -0.25f * 0.5625f, 0.0f, 0.75f * 0.5625f, 1.0f, 1.0f},
        {2, 2, -0.125f, 0.0f, 0.375f, 0.0f, 0.75f, 0.25f},
    };
    for (const tile_case& c : cases) {
        s.work_block[work_block_push_pattern] = c.pattern;
        sw->build_push_tiles(&s);
        EXPECT_EQ(s.work_block[work_block_push_pattern], c.pattern_after);
        EXPECT_FLOAT_EQ(tile_word(*state, 0, 1), c.x0) << c.pattern;
        EXPECT_FLOAT_EQ(tile_word(*state, 0, 2), c.y0) << c.pattern;
        EXPECT_FLOAT_EQ(tile_word(*state, 1, 1), c.x1) << c.pattern;
        EXPECT_FLOAT_EQ(tile_word(*state, 1, 2), c.y1) << c.pattern;
        EXPECT_FLOAT_EQ(tile_word(*state, 0, 10), c.stretch0) << c.pattern;
        EXPECT_FLOAT_EQ(tile_word(*state, 1, 10), c.stretch1) << c.pattern;
        // These words do not depend on the pattern and are the same for both tiles.
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(state_int(*state, static_cast<std::size_t>(836 + 44 * t)), 1);
            EXPECT_FLOAT_EQ(tile_word(*state, t, 12), 1.0f);
            EXPECT_FLOAT_EQ(tile_word(*state, t, 15), 0.1f);
            EXPECT_FLOAT_EQ(tile_word(*state, t, 16), 0.1f);
            for (int w : {14, 17, 18, 19, 20, 21, 22, 23, 24, 25})
                EXPECT_EQ(tile_word(*state, t, w), 0.0f) << w;
        }
    }
    EXPECT_EQ(state_int(*state, 683), 0);
    EXPECT_FLOAT_EQ(state_float(*state, 684), 25.0f);
    EXPECT_EQ(state_int(*state, 685), 0);
    EXPECT_EQ(state_int(*state, 688), 4);

    // Reversed: the tiles run the other way, and the end stops short of 1.
    s.me[0].next_transition.reverse = 1;
    // Reversed, position 0 is the far end of the travel, where the first tile would be a whole
    // picture away. It is held at 0.994.
    s.me[0].wipe.transition_position = 0.0f;
    s.work_block[work_block_push_pattern] = 0;
    sw->build_push_tiles(&s);
    EXPECT_FLOAT_EQ(tile_word(*state, 0, 1), 0.994f);
    EXPECT_EQ(state_int(*state, 683), 1);
}

// --- completions ---------------------------------------------------------------------

TEST_F(Bank, CompletionSwapsBusesTogglesKeyersAndLayers)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    me_transition& nt = me1.next_transition;
    // A position of 100 is what makes the call below complete the transition. The background is
    // already selected by the fixture, so the sources swap too.
    me1.wipe.transition_position = 100.0f;
    nt.key_2 = 1;
    nt.swap_layers = 1;
    nt.flip_flop = 1;
    for (int i = 0; i < 4; ++i) {
        me1.layer_order[i] = i;
        me1.next_layer_order[i] = 3 - i;
    }
    // The upper bits are set beforehand to show that the completion changes bit 0 alone, and that
    // clearing it later gives back 0x1200.
    me1.background_cut = 0x1200;
    sw->complete_transition(&state->switcher);
    EXPECT_EQ(me1.program_source, 2);
    EXPECT_EQ(me1.preset_source, 1);
    EXPECT_EQ(me1.keyers[1].on_air, 1);
    EXPECT_EQ(me1.keyers[0].on_air, 0);
    EXPECT_EQ(me1.layer_order[0], 3);
    EXPECT_EQ(me1.next_layer_order[0], 0);
    // Flip-flop turns the reverse flag over, so the next transition runs the other way.
    EXPECT_EQ(nt.reverse, 1);
    EXPECT_EQ(me1.background_cut, 0x1201);
    EXPECT_EQ(me1.wipe.transition_position, 0.0f);

    // The next field clears the cut flag again.
    sw->complete_transition(&state->switcher);
    EXPECT_EQ(me1.background_cut, 0x1200);
}

TEST_F(Bank, CompletionWithNoSwapOnlyResetsThePosition)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    me1.wipe.transition_position = 100.0f;
    // With no_swap set, the selected key must be ignored too: keyer 1 stays off and the sources
    // stay as they were.
    me1.next_transition.no_swap = 1;
    me1.next_transition.key_1 = 1;
    me1.next_transition.background = 0;
    sw->complete_transition(&state->switcher);
    EXPECT_EQ(me1.wipe.transition_position, 0.0f);
    EXPECT_EQ(me1.program_source, 1);
    EXPECT_EQ(me1.keyers[0].on_air, 0);
    EXPECT_EQ(me1.next_transition.background, 0);
}

TEST_F(Bank, EndModeTwoFlipsTheDirectionAfterEveryCompletion)
{
    start(0);
    transition_engine& e = state->transitions.engine[0];
    e.rate = 1;
    e.end_mode = 2;
    e.command = transition_command::run;
    std::vector<int32_t> programs;
    std::vector<int32_t> directions;
    // One lap takes three fields at a rate of 1: the run completes at once, the next field flips
    // the direction and rewinds, and one more field starts the engine. The program therefore
    // changes on fields 1 and 4, and the direction on 2 and 5.
    for (int i = 0; i < 6; ++i) {
        field(true);
        programs.push_back(state->switcher.me[0].program_source);
        directions.push_back(e.direction);
    }
    // Run, complete, restart (starting), run, complete, ...
    EXPECT_EQ(programs, (std::vector<int32_t>{2, 2, 2, 1, 1, 1}));
    EXPECT_EQ(directions, (std::vector<int32_t>{0, 1, 1, 1, 0, 0}));
}

// --- raw values ----------------------------------------------------------------------

// clang-format off
const uint32_t raw_extremes[] = {
    0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000064u, 0x00000000u,
    std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()),
    std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()),
    std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity()),
    std::bit_cast<uint32_t>(1e30f),
    std::bit_cast<uint32_t>(-1e30f),
    std::bit_cast<uint32_t>(1e8f),
    std::bit_cast<uint32_t>(-1e8f),
};
// clang-format on

// One value everywhere never puts opposite limits side by side (a light
// colour at one end, the border colour at the other): a seeded random mix
// of the extremes per word does, many rounds over (the sanitiser build
// checks the arithmetic).
TEST_F(Bank, MixedRawValuesNeitherCrashNorHang)
{
    // The fixed seed makes a failing round repeatable with the same standard library. The
    // generator is fixed by the C++ standard, but the distribution may differ between libraries.
    std::mt19937 random(20261215);
    // Both bounds of this distribution are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(raw_extremes) - 1);
    for (int standard : {std_1080p50, std_1080i50}) {
        sw = std::make_unique<vxproc_switcher_driver>();
        start(0, standard);
        // Every round writes all the words again, because running the fields changes some of them.
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE(::testing::Message() << "round " << round);
            for (std::size_t w = state_section::switcher; w < state_section::audio; ++w)
                set_state_word(*state, w, raw_extremes[pick(random)]);
            // The same bits may be read as an integer or a float. 0x80000000 is the lowest integer
            // and -0.0, 0xFFFFFFFF is -1 and a NaN, and 0x64 is 100 and a float next to zero.
            for (std::size_t w = state_section::transitions; w < state_section::tail; ++w)
                set_state_word(*state, w, raw_extremes[pick(random)]);
            // Two fields cover a frame start and, in the interlaced standard, the second field of
            // the frame.
            for (int n = 1; n <= 2; ++n)
                field(frame_start_of(n), false);
        }
    }
}

TEST_F(Bank, RawValueSweepNeitherCrashesNorHangs)
{
    // clang-format off
    const uint32_t values[] = {
        0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000064u,
        std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()),
        std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()),
        std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity()),
        std::bit_cast<uint32_t>(1e30f),
    };
    // clang-format on
    for (int standard : {std_1080p50, std_1080i50}) {
        for (int variant : {0, 1}) {
            // A new driver for each combination keeps anything held inside it by an earlier value
            // set from reaching this one.
            sw = std::make_unique<vxproc_switcher_driver>();
            start(variant, standard);
            for (uint32_t v : values) {
                SCOPED_TRACE(::testing::Message() << "value 0x" << std::hex << v);
                for (std::size_t w = state_section::switcher; w < state_section::audio; ++w)
                    set_state_word(*state, w, v);
                for (std::size_t w = state_section::transitions; w < state_section::tail; ++w)
                    set_state_word(*state, w, v);
                // Six fields let the engines go on from whatever states the first field made of
                // the raw values.
                for (int n = 1; n <= 6; ++n)
                    field(frame_start_of(n), false);
                // Commands are still taken at frame starts.
                for (int t = 0; t < 3; ++t)
                    EXPECT_EQ(state->transitions.engine[t].command, transition_command::none);
            }
        }
    }
}

}  // namespace
