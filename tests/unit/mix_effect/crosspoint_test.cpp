// Crosspoints of the bank as the switcher FPGA holds them: the source maps
// of both model columns, renumbering, bus links, the general-purpose output,
// status words, the second bank's and flex sources' crosspoints.
#include <algorithm>
#include <chrono>
#include <climits>
#include <sched.h>
#include <thread>
#include <vector>

#include "unit/case_names.h"
#include "mix_effect/chroma_auto_setup.h"
#include "tests/unit/mix_effect/bank_fixture.h"

namespace {

using bank_test::Bank;
using bank_test::board;
using bank_test::fpga;

// Expected codes for source numbers 0..31, bank side and output side.
constexpr int32_t bus_full[32] = {31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                  15, 25, 18, 12, 13, 20, 21, 31, 31, 31, 31, 31, 31, 31, 21, 19};
// The small models have eight inputs: sources 5 to 8 use codes 8 to 11, and sources 9 to 12 give
// 31, the code for black. From source 13 on the column equals the full one.
constexpr int32_t bus_small[32] = {31, 0,  1,  2,  3,  8,  9,  10, 11, 31, 31, 31, 31, 12, 13, 14,
                                   15, 25, 18, 12, 13, 20, 21, 31, 31, 31, 31, 31, 31, 31, 21, 19};
// The output side agrees with the bus side up to source 21 and at source 30. Elsewhere it reaches
// codes a bus cannot: source 22 is 27 here but 21 on a bus, and source 31 is black here but 19 on
// a bus.
constexpr int32_t out_full[32] = {31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                  15, 25, 18, 12, 13, 20, 27, 28, 29, 30, 22, 23, 16, 17, 21, 31};
constexpr int32_t out_small[32] = {31, 0,  1,  2,  3,  8,  9,  10, 11, 31, 31, 31, 31, 12, 13, 14,
                                   15, 25, 18, 12, 13, 20, 27, 28, 29, 30, 22, 23, 16, 17, 21, 31};

// The tables are held by pointer, so they must outlive the registered tests; the constexpr arrays
// above do.
struct model_case {
    int variant;
    const int32_t* bus;
    const int32_t* out;
};
// Gives a short name in test listings, where Google Test would otherwise print the bytes of the
// struct with its pointers.
void PrintTo(const model_case& c, std::ostream* os) { *os << "variant " << c.variant; }

using case_names::PrintTo;

class Crosspoints : public Bank, public ::testing::WithParamInterface<model_case> {};

// Every source number on the program bus and on a multiviewer window lands
// in the FPGA as the model's code.
TEST_P(Crosspoints, EverySourceNumberOnBothSides)
{
    const model_case m = GetParam();
    start(m.variant);
    mix_effect& me1 = state->switcher.me[0];
    for (int32_t n = 0; n < 32; ++n) {
        // Program and preset get the same number, so one pass proves that both buses use the same
        // column.
        me1.program_source = n;
        me1.preset_source = n;
        state->outputs.multi_image[0].label_source[0] = n;
        field(true);
        EXPECT_EQ(fpga(33), static_cast<uint32_t>(m.bus[n])) << "program, source " << n;
        EXPECT_EQ(fpga(34), static_cast<uint32_t>(m.bus[n])) << "preset, source " << n;
        EXPECT_EQ(fpga(101), static_cast<uint32_t>(m.out[n])) << "multiviewer, source " << n;
        EXPECT_EQ(sw->map_bus_source(n), m.bus[n]);
        EXPECT_EQ(sw->map_output_source(n), m.out[n]);
    }
    // Numbers outside 0 to 31 must be caught before they index a table; the integer extremes would
    // also expose a check that does arithmetic first.
    for (int32_t n : {-1, 32, INT_MIN, INT_MAX}) {
        EXPECT_EQ(sw->map_bus_source(n), 31) << n;
        EXPECT_EQ(sw->map_output_source(n), 31) << n;
    }
    EXPECT_EQ(fpga(103), 20u);
    EXPECT_EQ(fpga(104), 21u);
}

INSTANTIATE_TEST_SUITE_P(Models, Crosspoints,
                         ::testing::Values(model_case{0, bus_full, out_full}, model_case{1, bus_small, out_small},
                                           model_case{2, bus_small, out_small}),
                         [](const auto& info) { return "variant_" + std::to_string(info.param.variant); });

TEST_F(Bank, RenumberedInputsFollowTheSlotsButNotSources13To16)
{
    start(0);
    state->inputs.block.renumbering_on = 1;
    // Slots count from 0 and sources from 1, so slot 3 belongs to source 4. With input 7 behind
    // it, the code is bus_full[7] = 6.
    state->inputs.input[3].input_number = 7;
    state->switcher.me[0].program_source = 4;
    state->switcher.me[0].preset_source = 13;
    state->outputs.multi_image[0].label_source[0] = 4;
    field(true);
    EXPECT_EQ(fpga(33), 6u);   // input 7's code
    EXPECT_EQ(fpga(34), 12u);  // source 13 as itself
    EXPECT_EQ(fpga(101), 6u);
    EXPECT_EQ(sw->map_input_number(4), 7);
    EXPECT_EQ(sw->map_input_number(13), 13);

    // Switched off: the table is the identity again.
    state->inputs.block.renumbering_on = 0;
    field(true);
    EXPECT_EQ(fpga(33), 3u);
}

TEST_F(Bank, RenumberedInputOutsideTheTableIsBlack)
{
    start(0);
    state->inputs.block.renumbering_on = 1;
    // With renumbering on, sources 1 to 3 lead to numbers that no input has. They end at black on
    // the bus and on the output side instead of reading past a table.
    state->inputs.input[0].input_number = 99;
    state->inputs.input[1].input_number = -5;
    state->inputs.input[2].input_number = INT_MIN;
    const std::vector<int32_t> sources = {1, 2, 3};
    for (int32_t n : sources) {
        state->switcher.me[0].program_source = n;
        state->outputs.multi_image[0].label_source[0] = n;
        field(true);
        EXPECT_EQ(fpga(33), 31u) << n;
        EXPECT_EQ(fpga(101), 31u) << n;
    }
}

TEST_F(Bank, TableEntriesBeyondTheBusSourcesAreThemselves)
{
    start(0);
    // With renumbering off the table is the identity, entry 0 included.
    const int* table = sw->input_number_table();
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(table[i], i);
}

// In an interlaced raster a source change has to wait for the start of a frame, or the two fields
// of one frame would show different sources.
TEST_F(Bank, CrosspointsChangeOnlyAtFrameStartsInterlaced)
{
    start(0, std_1080i50);
    field(true);
    EXPECT_EQ(fpga(33), 0u);
    state->switcher.me[0].program_source = 5;
    // The second field of the frame: the new source is already in the state, but the word must
    // keep the old code.
    field(false);
    EXPECT_EQ(fpga(33), 0u);
    field(true);
    EXPECT_EQ(fpga(33), 4u);
}

// When the program bus selects the fill of a bus-linked keyer, the bus gets the keyer's link
// source instead and the keyer goes on air. The substitution is written back into the state, so
// program_source reads 9 after the field.
TEST_F(Bank, BusLinkedKeyerPutsItsSubstituteOnTheBus)
{
    start(0);
    mix_effect& me1 = state->switcher.me[0];
    keyer& k2 = me1.keyers[1];
    k2.bus_link = 1;
    k2.fill_source = 5;
    k2.link_source = 9;
    me1.program_source = 5;
    me1.preset_source = 3;
    field(true);
    EXPECT_EQ(me1.program_source, 9);
    EXPECT_EQ(k2.on_air, 1);
    EXPECT_EQ(me1.next_transition.key_2, 1);  // preset is not the substitute: stays as on air
    EXPECT_EQ(fpga(33), 8u);

    // Selecting it on preset: the next transition takes the keyer off.
    me1.preset_source = 5;
    field(true);
    EXPECT_EQ(me1.preset_source, 9);
    EXPECT_EQ(me1.next_transition.key_2, 0);
}

TEST_F(Bank, KeyTypeCleanUpAndTileSources)
{
    start(0);
    switcher_section& s = state->switcher;
    // Key type 3 becomes 2 on an M/E keyer, while the downstream keyers fall back to 0 from 2 and
    // from 3.
    s.me[0].keyers[2].linear.key_type = 3;
    s.me[0].keyers[2].fill_source = 6;
    s.dsk[0].linear.key_type = 2;
    s.dsk[1].linear.key_type = 3;
    field(true);
    EXPECT_EQ(s.me[0].keyers[2].linear.key_type, 2);
    EXPECT_EQ(s.dsk[0].linear.key_type, 0);
    EXPECT_EQ(s.dsk[1].linear.key_type, 0);
    // The fill of the third keyer is copied to the tile source with index 3, and its word gets the
    // code 5 of source 6.
    EXPECT_EQ(s.pinp.head.source[3], 6);
    EXPECT_EQ(fpga(63), 5u);
    EXPECT_EQ(fpga(61), 0u);
}

// --- general-purpose output ------------------------------------------------------

struct gpo_step {
    int program;
    int contact;
    uint32_t program_code;
};

// A cut to the trigger source closes the contact at once, while the bus keeps showing the old
// source for the set delay. Both times are counted in frames, so an interlaced raster needs twice
// the fields.
TEST_F(Bank, GpoCutToTheTriggerPulsesAndHoldsTheOldSource)
{
    for (int standard : {std_1080p50, std_1080i50}) {
        SCOPED_TRACE(standard);
        // A new driver for each standard, so that the output's state from the first pass cannot
        // reach the second.
        sw = std::make_unique<vxproc_switcher_driver>();
        start(0, standard);
        gpi_output& g = state->outputs.gpi_out;
        // Enabled, without latch, trigger source 3, a delay of 10 and a pulse of 2.
        g = {1, 0, 3, 10, 2};
        mix_effect& me1 = state->switcher.me[0];
        me1.program_source = 1;
        int n = 1;
        field(frame_start_of(n++));
        if (format.interlaced)
            field(frame_start_of(n++));
        me1.program_source = 3;
        const int fields_per_frame = format.interlaced ? 2 : 1;
        std::vector<int> contact;
        std::vector<uint32_t> shown;
        // Fourteen frames cover the ten held ones and leave four that must show the new source.
        for (int i = 0; i < 14 * fields_per_frame; ++i) {
            field(frame_start_of(n++));
            contact.push_back(vxsim::gpio_output_level(system_driver::gpio_contact_out));
            shown.push_back(fpga(33));
        }
        const int closed = static_cast<int>(std::count(contact.begin(), contact.end(), 1));
        // Source 1 has code 0 and source 3 has code 2, so counting zeros measures how long the old
        // picture was held.
        const int held = static_cast<int>(std::count(shown.begin(), shown.end(), 0u));
        EXPECT_EQ(closed, 2 * fields_per_frame);
        EXPECT_EQ(held, 10 * fields_per_frame);
        // The contact closes in the very field of the cut. The total alone would not show a late
        // pulse.
        EXPECT_EQ(contact.front(), 1);
        EXPECT_EQ(shown.back(), 2u);
    }
}

TEST_F(Bank, GpoDisabledOpensTheContactAndFollowsTheProgram)
{
    start(0);
    gpi_output& g = state->outputs.gpi_out;
    g = {0, 0, 0, 5, 0};
    // The contact is closed beforehand, so that reading 0 afterwards proves the disabled output
    // opened it.
    board().set_gpi_out(1);
    state->switcher.me[0].program_source = 4;
    field(true);
    EXPECT_EQ(vxsim::gpio_output_level(system_driver::gpio_contact_out), 0);
    EXPECT_EQ(fpga(33), 3u);
    // Trigger source 0 and pulse length 0 are out of range and are raised to 1 in the stored
    // settings, even with the output disabled.
    EXPECT_EQ(g.trigger_source, 1);  // corrected in the record
    EXPECT_EQ(g.pulse_fields, 1);
}

// Drives the state machine directly with program, preset and transition position. A full mix is
// followed by program and preset changing places and the position returning to 0, which is how the
// machine learns that the transition ended.
TEST_F(Bank, GpoTransitionToTheTriggerLatched)
{
    gpo_machine m;
    gpi_output g{1, 1, 3, 0, 2};
    // A mix towards the trigger on preset closes the contact and keeps it (latch).
    EXPECT_EQ(m.run(g, 1, 3, 10.0f, true, nullptr), 1);
    // The trigger is still on preset here, so the contact closes at the beginning of the mix and
    // not on its arrival.
    EXPECT_EQ(m.state(), gpo_machine::transition_to_trigger);
    m.run(g, 1, 3, 40.0f, true, nullptr);
    m.run(g, 1, 3, 80.0f, true, nullptr);
    EXPECT_EQ(m.state(), gpo_machine::transition_running);
    m.run(g, 3, 1, 0.0f, true, nullptr);
    // Program is now the trigger and the position is 0: the mix has arrived. Starting the next mix
    // from here counts as leaving the trigger.
    EXPECT_EQ(m.state(), gpo_machine::on_trigger);
    // Mixing away: a second transition out of the trigger.
    m.run(g, 3, 1, 20.0f, true, nullptr);
    EXPECT_EQ(m.state(), gpo_machine::transition_away);
    m.run(g, 3, 1, 50.0f, true, nullptr);
    EXPECT_EQ(m.state(), gpo_machine::transition_away);
    m.run(g, 1, 3, 0.0f, true, nullptr);
    EXPECT_EQ(m.state(), gpo_machine::idle);
}

// --- status words ---------------------------------------------------------------------

TEST_F(Bank, InputAndStoreStatusWords)
{
    start(0);
    inputs_section& in = state->inputs;
    // The status words start at 17 and follow the slot, so slot 2 is read at word 19 and slot 9 at
    // word 26. Applied key mode 2 sets bit 0, and mode 1 in slot 1 does not.
    in.input[2].key_mode_applied = 2;
    in.input[9].hdmi.mode = 3;
    // HDMI mode 3 counts only with a signal present: slot 9 sets bit 1, and slot 10 with the same
    // mode stays 0.
    in.input[9].status.present = 1;
    in.input[10].hdmi.mode = 3;  // not present
    in.input[1].key_mode_applied = 1;
    image->Reg1[17 + 4] = 0xFFu;  // bit 2 stays, the rest is rewritten
    in.block.still[0] = {0, 0, 1, 1};
    in.block.still[1] = {0, 1, 1, 0};
    in.block.clip.clip_valid = 1;
    field(true);
    EXPECT_EQ(fpga(19), 1u);
    EXPECT_EQ(fpga(18), 0u);
    EXPECT_EQ(fpga(26), 2u);
    EXPECT_EQ(fpga(27), 0u);
    EXPECT_EQ(fpga(21), 4u);
    EXPECT_EQ(fpga(29), 1u);
    EXPECT_EQ(fpga(30), 4u);  // reload pending
    EXPECT_EQ(fpga(32), 1u);
    // Loading replaces the valid bit rather than joining it, so the clip word goes from 1 to 4.
    in.block.clip.loading = 1;
    in.block.still[0].key = 0;
    field(true);
    EXPECT_EQ(fpga(32), 4u);
    EXPECT_EQ(fpga(29), 0u);
}

// --- second bank and flex sources ---------------------------------------------

TEST_F(Bank, SecondBankAndFlexCrosspoints)
{
    start(0);
    switcher_section& s = state->switcher;
    picture_in_picture& f1 = s.flex_source[0];
    // Source 0 of a flex source is its background and lands in word 77, behind the four tile
    // sources in words 73 to 76. The second flex source's background follows in word 78.
    f1.head.source[0] = 5;
    for (int i = 1; i <= 4; ++i)
        f1.head.source[i] = i;
    f1.head.key_source = 7;
    f1.head.fill_source = 8;
    f1.head.key_on = 1;
    s.flex_source[1].head.source[0] = 6;
    // The switched-on tiles form a bit mask: tiles 0 and 2 give 0x5 in word 5624, and tile 3 of
    // the second flex source gives 0x8 in word 5625.
    f1.tile[0].on = 1;
    f1.tile[2].on = 1;
    s.flex_source[1].tile[3].on = 1;
    // Clearing this flag makes the next field carry over the flex source's key settings; the field
    // then sets it again.
    s.conversion_done = 0;
    keyer& m2k2 = s.me[1].keyers[1];
    m2k2.fill_source = 9;
    m2k2.key_source = 10;
    // With key type 0 the keyer takes its key from its own fill, so word 80 holds the code of
    // source 9 and key source 10 has no effect there.
    m2k2.linear.key_type = 0;
    m2k2.on_air = 1;
    s.me[1].next_transition.key_1 = 1;
    field(true);

    // The old flex key settings moved to M/E 2 keyer 1.
    const keyer& m2k1 = s.me[1].keyers[0];
    EXPECT_EQ(s.conversion_done, 1);
    EXPECT_EQ(m2k1.on_air, 1);
    EXPECT_EQ(m2k1.fill_source, 8);
    EXPECT_EQ(m2k1.key_source, 7);
    EXPECT_EQ(m2k1.linear.key_type, 1);
    EXPECT_FLOAT_EQ(m2k1.linear.key_level, 100.0f);
    EXPECT_FLOAT_EQ(m2k1.linear.gain, 1.0f);

    const std::vector<std::pair<int, uint32_t>> words = {
        {73, 0}, {74, 1}, {75, 2},     {76, 3},     {77, 4},     {78, 5},     {79, 6},  // keyer 1 separate key: its key source 7
        {80, 8},                                                                        // keyer 2 self key: its fill 9
        {83, 7}, {84, 8}, {5624, 0x5}, {5625, 0x8}, {5626, 0x6}, {5627, 0x3}, {5628, 0}, {5629, 1024},
    };
    for (const auto& [w, v] : words)
        EXPECT_EQ(fpga(w), v) << "word " << w;

    // The conversion runs once.
    f1.head.fill_source = 2;
    field(true);
    EXPECT_EQ(m2k1.fill_source, 8);
}

// The code depends on the transition type as well as the source: source 5 gives 2 with type 1 but
// 19 with type 2. A source that the type does not offer gives black.
struct border_case {
    int32_t type;
    int32_t source;
    uint32_t code;
};

TEST_F(Bank, WipeBorderCrosspoints)
{
    start(0);
    const border_case cases[] = {
        {0, 0, 26}, {1, 1, 26}, {1, 5, 2}, {0, 2, 31}, {2, 5, 19}, {0, -7, 31}, {0, INT_MIN, 31}, {0, INT_MAX, 31},
    };
    for (const border_case& c : cases) {
        state->switcher.me[0].transition_type = c.type;
        state->switcher.me[0].wipe.border_source = c.source;
        field(true);
        // The border goes to four crosspoints, which must agree.
        for (int w : {35, 36, 39, 40})
            EXPECT_EQ(fpga(w), c.code) << "type " << c.type << " source " << c.source;
    }
}

// --- start-up words ----------------------------------------------------------------

TEST_F(Bank, StartUpWordsOfTheTransitionFlexBlock)
{
    start(0);
    // The flex source's set-up writes its four stores twice; the bank then
    // puts frames 36 and 38 into the first two of each set.
    const uint32_t f = switcher_store_frame_words;
    const std::vector<std::pair<int, uint32_t>> words = {
        {6741, 0},      {6742, 15},     {6743, 36 * f}, {6744, 38 * f}, {6745, 48 * f}, {6746, 50 * f}, {6747, 36 * f},
        {6748, 38 * f}, {6749, 48 * f}, {6750, 50 * f}, {5639, 0},      {5640, 15},     {5641, 44 * f},
    };
    for (const auto& [w, v] : words)
        EXPECT_EQ(image->Reg1[w], v) << "word " << w;
    EXPECT_NE(startup_text.find("Init event ...done\n"), std::string::npos);
    EXPECT_NE(vxproc_switcher_driver::chroma_histogram(2), nullptr);
    // The flag catches a thread that was not started at all; without it the loop would pass with
    // nothing checked.
    bool worker = false;
    for (const vxsim::ThreadPolicy& p : vxsim::thread_policies()) {
        if (p.name == "switcher_command_thread") {
            worker = true;
            EXPECT_EQ(p.policy, SCHED_RR);
            EXPECT_EQ(p.priority, 4);
        }
    }
    EXPECT_TRUE(worker);
}

// The three fixed points fit 512 * (1 - cos(pi * i / 1024)): 0 at the start, 512 in the middle and
// 1023.998, rounded to 1024, at the last entry.
TEST_F(Bank, CosineTableInDirectPage1)
{
    start(0);
    sw->load_cosine_table();
    EXPECT_EQ(vxsim::fpga_page_word(vxsim::switcher_fpga, 1, 0), 0u);
    EXPECT_EQ(vxsim::fpga_page_word(vxsim::switcher_fpga, 1, 512), 512u);
    EXPECT_EQ(vxsim::fpga_page_word(vxsim::switcher_fpga, 1, 1023), 1024u);
    // The table must not fall anywhere, or a steadily moving transition would step backwards.
    // Equal neighbours are allowed, since the curve is flat at both ends.
    for (int i = 1; i < 1024; ++i)
        EXPECT_GE(vxsim::fpga_page_word(vxsim::switcher_fpga, 1, i),
                  vxsim::fpga_page_word(vxsim::switcher_fpga, 1, i - 1))
            << i;
}

// Without a video I/O controller the capture never comes: the request is
// answered once the wait for it runs out.
TEST_F(Bank, ChromaAutoRequestIsAnsweredWhileTheCaptureIsMissing)
{
    start(0);
    post_message(msg_chroma_auto_start, 1);
    ::testing::internal::CaptureStdout();
    field(true, false);
    // The command thread runs the set-up (3) and may already wait for the
    // capture (1) when we look.
    const int state = vxproc_switcher_driver::chroma_auto_state();
    EXPECT_TRUE(state == 3 || state == 1) << state;
    mailbox_message m{};
    bool done = false;
    // Bounded by time, not by fields: under an emulator the command thread
    // may take many fields before it asks for the capture.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        drop_message_if(msg_capture_picture);  // taken by a capture that never answers
        // The wait for the capture is counted in fields, so the loop has to keep producing them
        // for it to run out.
        field(true, false);
        done = take_message_if(msg_chroma_auto_done, &m);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(done);
    // Back at 0, idle, so a capture that never came does not block later requests.
    EXPECT_EQ(vxproc_switcher_driver::chroma_auto_state(), 0);
}

}  // namespace
