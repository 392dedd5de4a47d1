// Inputs: SDI and HDMI standards, presence and its modes, store pointers,
// level correction, frame handling and the capture.
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <ostream>
#include <vector>

#include "tests/unit/video_io/video_io_fixture.h"

namespace {

using namespace video_io_test;

// --- SDI status words ---------------------------------------------------------

constexpr uint32_t locked = 7;
// Kind flags sit above the three lock bits. A word with more than one kind set is legal input, and
// the sd_before_hd case expects the SD answer for it.
constexpr uint32_t sd = 1u << 3, hd = 1u << 4, g3 = 1u << 5, level_a = 1u << 6;
// Packs a into bits 7 to 10, b into bits 11 to 14 and p into bit 15. Nothing is masked, so a and b
// must stay below 16 or they spill into the next field. Example: word(locked | hd, 0, 6, true) is
// 0x17 + 0x3000 + 0x8000 = 0xB017.
constexpr uint32_t word(uint32_t flags, uint32_t a, uint32_t b, bool p = false)
{
    return flags | a << 7 | b << 11 | (p ? 1u << 15 : 0u);
}

struct sdi_case {
    const char* name;
    uint32_t status;
    // Index of the expected video standard; 16 means no standard.
    int standard;
    bool is_3g;
};
std::ostream& operator<<(std::ostream& o, const sdi_case& c) { return o << c.name; }

class SdiDecode : public ::testing::TestWithParam<sdi_case> {};

TEST_P(SdiDecode, StatusWordGivesStandardAnd3gFlag)
{
    // Starts as true so that the cases expecting false prove that the decoder writes the flag even
    // when it finds no standard.
    bool g = true;
    EXPECT_EQ(video_io_controller::decode_sdi_status(GetParam().status, &g), GetParam().standard);
    EXPECT_EQ(g, GetParam().is_3g);
}

// Under HD, p picks the progressive standard for b 5, 6 and 7 but is ignored for b 9 and 11, and a
// = 1 selects the 720p group. Level A ignores a (a = 3 still gives 1080p60), while level B needs a
// = 0. The 3G flag comes back true just for a decoded level A word: level B yields the same
// standards with the flag false. The value 6 leaves lock bit 0 clear, which is enough for "none".
INSTANTIATE_TEST_SUITE_P(
    Words, SdiDecode,
    ::testing::Values(sdi_case{"hd_b6_progressive_is_1080p29_97", word(locked | hd, 0, 6, true), 10, false},
                      sdi_case{"hd_b6_is_1080i59_94", word(locked | hd, 0, 6), 4, false},
                      sdi_case{"hd_b7_progressive_is_1080p30", word(locked | hd, 0, 7, true), 9, false},
                      sdi_case{"hd_b7_is_1080i60", word(locked | hd, 0, 7), 3, false},
                      sdi_case{"hd_b5_progressive_is_1080p25", word(locked | hd, 0, 5, true), 11, false},
                      sdi_case{"hd_b5_is_1080i50", word(locked | hd, 0, 5), 5, false},
                      sdi_case{"hd_b9_is_1080i50_whatever_p", word(locked | hd, 0, 9, true), 5, false},
                      sdi_case{"hd_b10_is_1080i59_94", word(locked | hd, 0, 10), 4, false},
                      sdi_case{"hd_b11_is_1080i60", word(locked | hd, 0, 11, true), 3, false},
                      sdi_case{"hd_a1_b11_is_720p60", word(locked | hd, 1, 11), 6, false},
                      sdi_case{"hd_a1_b10_is_720p59_94", word(locked | hd, 1, 10), 7, false},
                      sdi_case{"hd_a1_b9_is_720p50", word(locked | hd, 1, 9), 8, false},
                      sdi_case{"hd_a1_b5_is_none", word(locked | hd, 1, 5), 16, false},
                      sdi_case{"hd_a2_is_none", word(locked | hd, 2, 7), 16, false},
                      sdi_case{"sd_a8_is_525i", word(locked | sd, 8, 0), 12, false},
                      sdi_case{"sd_a9_is_625i", word(locked | sd, 9, 0), 13, false},
                      sdi_case{"sd_before_hd", word(locked | sd | hd, 9, 7), 13, false},
                      sdi_case{"sd_a7_is_none", word(locked | sd, 7, 0), 16, false},
                      sdi_case{"level_a_b7_is_1080p60", word(locked | g3 | level_a, 0, 7), 0, true},
                      sdi_case{"level_a_b11_is_1080p60", word(locked | g3 | level_a, 3, 11), 0, true},
                      sdi_case{"level_a_b10_is_1080p59_94", word(locked | g3 | level_a, 0, 10), 1, true},
                      sdi_case{"level_a_b5_is_1080p50", word(locked | g3 | level_a, 0, 5), 2, true},
                      sdi_case{"level_a_b8_is_none", word(locked | g3 | level_a, 0, 8), 16, false},
                      sdi_case{"level_b_b11_is_1080p60", word(locked | g3, 0, 11), 0, false},
                      sdi_case{"level_b_b9_is_1080p50", word(locked | g3, 0, 9), 2, false},
                      sdi_case{"level_b_a1_is_none", word(locked | g3, 1, 11), 16, false},
                      sdi_case{"level_b_b7_is_none", word(locked | g3, 0, 7), 16, false},
                      sdi_case{"not_locked_is_none", word(6 | hd, 0, 7), 16, false},
                      sdi_case{"no_kind_is_none", word(locked, 0, 7), 16, false},
                      sdi_case{"zero_is_none", 0u, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- HDMI standards from the measurement --------------------------------------

struct hdmi_case {
    const char* name;
    int width, height;
    bool progressive;
    // Length of one field, or of one frame when progressive. 450000 at 60 per second and 540000 at
    // 50 both make 27,000,000 counts a second; 0 means that no rate was measured.
    uint32_t period;
    int standard;
};
std::ostream& operator<<(std::ostream& o, const hdmi_case& c) { return o << c.name; }

class HdmiStandard : public ::testing::TestWithParam<hdmi_case> {};

TEST_P(HdmiStandard, RasterAndFieldRateGiveTheStandard)
{
    const hdmi_case& c = GetParam();
    EXPECT_EQ(hdmi_receivers::hdmi_standard(c.width, c.height, c.progressive, c.period), c.standard);
}

// A period of 0 falls back to the 60 Hz standard of the raster instead of "none". Small jitter is
// tolerated: 450520 still counts as 59.94, although 60 and 59.94 are just 450 counts apart. A rate
// outside the list, such as 1125000 for 24 frames, gives 16.
INSTANTIATE_TEST_SUITE_P(
    Measurements, HdmiStandard,
    ::testing::Values(
        hdmi_case{"p60", 1920, 1080, true, 450000, 0}, hdmi_case{"p59_94", 1920, 1080, true, 450450, 1},
        hdmi_case{"p50_is_not_p60", 1920, 1080, true, 540000, 2}, hdmi_case{"p30", 1920, 1080, true, 900000, 9},
        hdmi_case{"p29_97", 1920, 1080, true, 900900, 10}, hdmi_case{"p25", 1920, 1080, true, 1080000, 11},
        hdmi_case{"i60", 1920, 1080, false, 450000, 3}, hdmi_case{"i59_94_jitter", 1920, 1080, false, 450520, 4},
        hdmi_case{"i50_is_not_i60", 1920, 1080, false, 540000, 5}, hdmi_case{"720p60", 1280, 720, true, 450000, 6},
        hdmi_case{"720p59_94", 1280, 720, true, 450450, 7}, hdmi_case{"720p50", 1280, 720, true, 540000, 8},
        hdmi_case{"p24_unknown", 1920, 1080, true, 1125000, 16}, hdmi_case{"no_rate_p", 1920, 1080, true, 0, 0},
        hdmi_case{"no_rate_i", 1920, 1080, false, 0, 3}, hdmi_case{"no_rate_720p", 1280, 720, true, 0, 6},
        hdmi_case{"720_interlaced", 1280, 720, false, 450000, 16}, hdmi_case{"576_lines", 720, 576, false, 540000, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// --- presence -----------------------------------------------------------------

class Inputs : public VideoIoTest {};

TEST_F(Inputs, SdiInputNeedsTenValidFieldsInARowAndGoesAfterOne)
{
    start();
    // Slots count from 0 and the board simulator's inputs from 1, so "input 3" is slot 2.
    const input_slot& slot = state->inputs.input[2];
    sim("input 3 4");
    for (int f = 1; f <= 9; ++f) {
        inputs_field();
        EXPECT_EQ(slot.status.present, 0) << "field " << f;
        // The detected standard follows the signal from the first field; just the presence waits
        // for the count of ten.
        EXPECT_EQ(slot.status.detected_standard, 4);
    }
    // A single field without signal must clear the count of nine. If it merely paused the count,
    // the first of the next nine fields would already make the input present.
    sim("input 3 none");
    inputs_field();
    EXPECT_EQ(slot.status.detected_standard, 16);
    sim("input 3 4");
    inputs_fields(9);
    EXPECT_EQ(slot.status.present, 0) << "nine after a gap are not ten";
    // Reg0 324 carries one bit per input for presence, and the Reg1 19 bit is its inverse, so both
    // have to change on the same field.
    EXPECT_FALSE(reg0_bit(324, 2));
    EXPECT_TRUE(reg1_bit(19, 2));
    inputs_field();
    EXPECT_EQ(slot.status.present, 1);
    EXPECT_EQ(slot.presence_in_effect, 1);
    EXPECT_TRUE(reg0_bit(324, 2));
    EXPECT_FALSE(reg1_bit(19, 2));
    // Loss has no delay: one bad field takes presence, the register bits and the standard away.
    sim("input 3 none");
    inputs_field();
    EXPECT_EQ(slot.status.present, 0);
    EXPECT_FALSE(reg0_bit(324, 2));
    EXPECT_TRUE(reg1_bit(19, 2));
}

TEST_F(Inputs, HdmiInputFollowsItsReceiversLockPollAndMeasuredRaster)
{
    start();
    sim("input 11 5");  // receiver 2: 1080i50
    // With audio: an audio test before this one in the process may have set none.
    sim("audio 11 -20");
    // HDMI receivers follow the eight SDI inputs, so receiver 2 is slot 8 + 2 = 10.
    const input_slot& slot = state->inputs.input[10];
    // Receivers are polled in turn every 21 fields: receiver 2 on field 63.
    inputs_fields(62);
    EXPECT_EQ(slot.status.present, 0);
    EXPECT_EQ(slot.status.detected_standard, 5) << "the raster is measured without lock";
    EXPECT_EQ(slot.hdmi.measured_width, 1920);
    EXPECT_EQ(slot.hdmi.measured_height, 1080);
    EXPECT_EQ(slot.hdmi.measured_progressive, 0);
    EXPECT_EQ(image->Reg0[33 + 12], 6u);
    // The register holds the width minus one.
    EXPECT_EQ(image->Reg0[38 + 12], 1919u);
    EXPECT_TRUE(io->hdmi_locked(2) == false);
    inputs_fields(1);
    EXPECT_TRUE(io->hdmi_locked(2));
    EXPECT_TRUE(io->hdmi_audio(2));
    // The poll on field 63 already counts as the first valid field. Eight more make nine, so
    // presence comes with the tenth, on field 72.
    inputs_fields(8);
    EXPECT_EQ(slot.status.present, 0);
    inputs_fields(1);
    EXPECT_EQ(slot.status.present, 1);
}

// What one presence mode must leave behind on the field in which the signal goes.
struct mode_case {
    int mode;
    bool live_bit_after_loss;  // Reg0 324 bit after the signal went
    bool effect_after_loss;    // presence in effect
    // Index into the want array of the test, not a frame number of the store.
    uint32_t pointer_frame;    // store pointers: 0 live, 1 freeze, 2 untouched
    int key_applied;           // -1 untouched
};
void PrintTo(const mode_case& c, std::ostream* os) { *os << "mode " << c.mode; }

class PresenceModes : public VideoIoTest, public ::testing::WithParamInterface<mode_case> {};

TEST_P(PresenceModes, ModeDecidesPointersPresenceAndKeyMode)
{
    const mode_case& c = GetParam();
    start();
    input_slot& slot = state->inputs.input[5];
    sim("input 6 1");
    // Ten valid fields make the input present in mode 0, which gives the modes set below a
    // presence of 1 to hold.
    inputs_fields(10);
    ASSERT_EQ(slot.presence_in_effect, 1);
    ASSERT_TRUE(reg0_bit(324, 5));

    slot.presence_mode = c.mode;
    slot.key_mode = 2;
    // 7 is a marker that differs from both possible results, 0 and the key mode 2, so an untouched
    // field can be told from a written one.
    slot.key_mode_applied = 7;
    // Each input has five words: its format word at 347 + 5 i, then its three store pointers from
    // 348 + 5 i.
    uint32_t* pointers = image->Reg0 + 348 + 5 * 5;
    pointers[0] = pointers[1] = pointers[2] = 0xDEADu;
    sim("input 6 none");
    inputs_field();

    EXPECT_EQ(slot.status.present, 0);
    EXPECT_EQ(reg0_bit(324, 5), c.live_bit_after_loss);
    EXPECT_EQ(slot.presence_in_effect, c.effect_after_loss ? 1 : 0);
    // This bit is the inverse of the presence in effect, not of the live bit: in mode 2 the live
    // bit stays set while this one reports the input as absent.
    EXPECT_EQ(reg1_bit(22, 2), !c.effect_after_loss);
    // In order: the live address with bit 21 set, the freeze address, and the marker for pointers
    // that were not written.
    const uint32_t want[3] = {input_store_address(20) | (1u << 21), input_store_address(69), 0xDEADu};
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(pointers[j], want[c.pointer_frame]) << "pointer " << j;
    EXPECT_EQ(slot.key_mode_applied, c.key_applied < 0 ? 7 : c.key_applied);
    // The held presence is what mode 0 last saw.
    const bool normal = c.mode < 1 || c.mode > 3;
    EXPECT_EQ(slot.held_presence, normal ? 0 : 1);
}

// Mode 1 holds the presence and keeps live pointers. Mode 2 turns to the freeze address with
// presence not in effect. Mode 3 forces presence and writes neither pointers nor key mode. Values
// outside 1 to 3, here -5 and 99, act like mode 0.
INSTANTIATE_TEST_SUITE_P(Modes, PresenceModes,
                         ::testing::Values(mode_case{0, false, false, 0, 0}, mode_case{1, true, true, 0, 2},
                                           mode_case{2, true, false, 1, 2}, mode_case{3, true, true, 2, -1},
                                           mode_case{-5, false, false, 0, 0}, mode_case{99, false, false, 0, 0}),
                         [](const auto& info) {
                             // Test names may hold just letters, digits and underscores, so a
                             // minus sign is spelled out: -5 becomes mode_minus5.
                             const int m = info.param.mode;
                             return "mode_" + (m < 0 ? "minus" + std::to_string(-m) : std::to_string(m));
                         });

// Mode 1 is reset to 0 in the twelve input slots, while a frozen input (mode 2) keeps its mode.
TEST_F(Inputs, HeldInputsGoBackToNormalAtStartUp)
{
    for (int i = 0; i < 16; ++i)
        state->inputs.input[i].presence_mode = 1;
    state->inputs.input[3].presence_mode = 2;
    io->clear_held_inputs(&state->inputs);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(state->inputs.input[i].presence_mode, i == 3 ? 2 : 0) << i;
    // Slot 12 lies past the twelve inputs and must keep its value, which pins the end of the loop
    // in clear_held_inputs.
    EXPECT_EQ(state->inputs.input[12].presence_mode, 1);
}

TEST_F(Inputs, SmallerModelsCopyInputsFiveToEightOntoNineToTwelve)
{
    start(3, 1);
    // Slot 6 is copied to slot 10, four further on.
    input_slot& from = state->inputs.input[6];
    from.proc_amp = {5.0f, 1.5f, 95.0f};
    from.audio.delay = 40;
    from.presence_mode = 3;
    from.still_num = 12;
    // Set on the destination before the copy, to show that the copy leaves this member alone.
    state->inputs.input[10].hdmi.mode = 2;
    inputs_field();
    const input_slot& to = state->inputs.input[10];
    EXPECT_EQ(to.proc_amp.white_level, 95.0f);
    EXPECT_EQ(to.audio.delay, 40);
    EXPECT_EQ(to.presence_mode, 3);
    EXPECT_EQ(to.still_num, 12);
    EXPECT_EQ(to.hdmi.mode, 2) << "HDMI settings are the input's own";
    // There is no signal on either input: the copied mode 3 forces the presence, so the copy has
    // to take effect within the same field.
    EXPECT_EQ(to.presence_in_effect, 1);
}

// --- level correction -------------------------------------------------------

struct level_case {
    const char* name;
    int input;
    float black, gain, white;
    // An absent input has its correction switched on with both gains at 0, so the picture is
    // nothing but the offsets 64 and 512, which is black.
    int presence_mode;  // 3 present, 0 (no signal) absent
    // Matters for HDMI slots: mode 3 clears both enable words but the other words are still
    // computed, while mode 2 leaves the correction on.
    int hdmi_mode;
    // Luma gain is 1024 * 100 / (white - black): black 10 and white 90 give 102400 / 80 = 1280.
    // Chroma gain is 1024 times the setting: 1.5 gives 1536, and 15.9 gives 16281.6, rounded to
    // 16282.
    int32_t words[8];  // luma offset, gain, offset, enable; chroma the same
    // The settings are bounded in the slot itself, not just in the registers: black to at most 90,
    // gain to at most 15.9, white to at least 10.
    float black_after, gain_after, white_after;
};
std::ostream& operator<<(std::ostream& o, const level_case& c) { return o << c.name; }

// NaN compares false with every number, so a plain range check can let it through. The case
// expects each setting to land on a bound: black 90, gain 15.9, white 10. White is then below
// black, and the luma gain is still 10240, that of a span of 10.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

class LevelCorrection : public VideoIoTest, public ::testing::WithParamInterface<level_case> {};

TEST_P(LevelCorrection, ProcessingAmplifierBecomesTheCorrectionWords)
{
    const level_case& c = GetParam();
    start();
    input_slot& slot = state->inputs.input[c.input];
    slot.proc_amp = {c.black, c.gain, c.white};
    slot.presence_mode = c.presence_mode;
    slot.hdmi.mode = c.hdmi_mode;
    // Two inputs share a block of 34 words, the odd one shifted by one word. Input 9 starts at 683
    // + 34 * 4 + 1 = 820.
    uint32_t* block = image->Reg0 + 683 + 34 * (c.input / 2) + (c.input & 1);
    // Fills the eight correction words, at offsets 1, 5 and so on to 29, with a marker, so that a
    // word expected as 0 must really have been written.
    for (int w = 0; w < 32; w += 4)
        block[w + 1] = 0x5A5A;
    inputs_field();
    const int at[8] = {1, 5, 9, 13, 17, 21, 25, 29};
    for (int k = 0; k < 8; ++k) {
        // Entries marked keep are skipped, not compared; the defaults case therefore pins just the
        // two enable words.
        if (c.words[k] == 0x5A5A)
            continue;
        EXPECT_EQ(static_cast<int32_t>(block[at[k]]), c.words[k]) << "word " << at[k];
    }
    EXPECT_EQ(slot.proc_amp.black_level, c.black_after);
    EXPECT_EQ(slot.proc_amp.chroma_gain, c.gain_after);
    EXPECT_EQ(slot.proc_amp.white_level, c.white_after);
}

// Same value as the marker the test writes into the block; the two must change together.
constexpr int32_t keep = 0x5A5A;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Settings, LevelCorrection,
    ::testing::Values(
        level_case{"defaults_present_off", 4, 0.0f, 1.0f, 100.0f, 3, 0,
                   {keep, keep, keep, 0, keep, keep, keep, 0}, 0.0f, 1.0f, 100.0f},
        level_case{"absent_shows_black", 4, 0.0f, 1.0f, 100.0f, 0, 0,
                   {-64, 0, 64, 1, -512, 0, 512, 1}, 0.0f, 1.0f, 100.0f},
        level_case{"black_white_and_gain", 1, 10.0f, 1.5f, 90.0f, 3, 0,
                   {-151, 1280, 64, 1, -512, 1536, 512, 1}, 10.0f, 1.5f, 90.0f},
        level_case{"white_5_stored_as_10", 1, 0.0f, 1.0f, 5.0f, 3, 0,
                   {-63, 10240, 64, 1, -512, 1024, 512, 1}, 0.0f, 1.0f, 10.0f},
        level_case{"black_95_stored_as_90", 0, 95.0f, 1.0f, 100.0f, 3, 0,
                   {-851, 10240, 64, 1, -512, 1024, 512, 1}, 90.0f, 1.0f, 100.0f},
        level_case{"gain_20_stored_as_15_9", 0, 0.0f, 20.0f, 100.0f, 3, 0,
                   {-63, 1024, 64, 1, -512, 16282, 512, 1}, 0.0f, 15.9f, 100.0f},
        level_case{"nan_settings_bounded", 7, nan_f, nan_f, nan_f, 3, 0,
                   {-851, 10240, 64, 1, -512, 16282, 512, 1}, 90.0f, 15.9f, 10.0f},
        level_case{"hdmi_mode_3_off", 9, 10.0f, 1.5f, 90.0f, 3, 3,
                   {-151, 1280, 64, 0, -512, 1536, 512, 0}, 10.0f, 1.5f, 90.0f},
        level_case{"hdmi_mode_2_on", 9, 10.0f, 1.5f, 90.0f, 3, 2,
                   {-151, 1280, 64, 1, -512, 1536, 512, 1}, 10.0f, 1.5f, 90.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// --- frame handling -----------------------------------------------------------

struct frame_case {
    const char* name;
    // Standards count as in the decoding tables above.
    int output_standard;
    int input;          // 0-based
    int signal;         // standard set on the board, -1 none
    int mode;
    bool frame_based;   // Reg0 325 bit
    uint32_t format;    // Reg0 347 + 5 i
    uint32_t timing0;   // timing record word 0
};
// clang-format on
std::ostream& operator<<(std::ostream& o, const frame_case& c) { return o << c.name; }

class FrameHandling : public VideoIoTest, public ::testing::WithParamInterface<frame_case> {};

// The standard of the output and the one detected on the input together decide whether the input
// is handled by frames or by fields.
TEST_P(FrameHandling, FormatWordAndTimingRecordFollowOutputAndInput)
{
    const frame_case& c = GetParam();
    start();
    change_standard(c.output_standard);
    // With -1 the input has no signal, so its handling comes from the presence mode and the output
    // standard.
    if (c.signal >= 0)
        sim("input " + std::to_string(c.input + 1) + " " + std::to_string(c.signal));
    state->inputs.input[c.input].presence_mode = c.mode;
    // Two fields are fewer than the ten that presence needs, so in the mode 0 cases the result
    // already follows the detected standard, before the input counts as present.
    inputs_fields(2);
    EXPECT_EQ(reg0_bit(325, c.input), c.frame_based);
    EXPECT_EQ(image->Reg0[347 + 5 * c.input], c.format);
    // Timing records are 15 words long, one after the other from Reg0 144.
    EXPECT_EQ(image->Reg0[144 + 15 * c.input], c.timing0);
}

// 1080p25 on an interlaced output stays frame based and sets bit 5 of the format word, while 720p
// and 3G signals there become field based with format 3. In timing word 0, 720p on an interlaced
// output gives 3, 3G on a progressive one gives 4, and 3G on an interlaced one gives 7. HDMI slots
// expect 0 even with a 1080p50 signal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameHandling,
    ::testing::Values(frame_case{"progressive_out_interlaced_in", std_1080p50, 0, std_1080i50, 0, false, 1u, 0u},
                      frame_case{"progressive_out_progressive_in", std_1080p50, 0, std_1080p25, 0, true, 0u, 0u},
                      frame_case{"interlaced_out_psf_in", std_1080i50, 1, std_1080p25, 0, true, 1u << 5, 0u},
                      frame_case{"interlaced_out_720p_in", std_1080i50, 1, std_720p50, 0, false, 3u, 3u},
                      frame_case{"interlaced_out_interlaced_in", std_1080i50, 1, std_1080i50, 0, false, 3u, 0u},
                      frame_case{"3g_level_a_writes_timing", std_1080p50, 2, std_1080p50, 0, true, 0u, 4u},
                      frame_case{"3g_on_interlaced_out", std_1080i50, 2, std_1080p50, 0, false, 3u, 7u},
                      frame_case{"frozen_on_progressive_out", std_1080p50, 3, -1, 2, true, 0u, 0u},
                      frame_case{"forced_on_interlaced_out", std_1080i50, 3, -1, 3, false, 3u, 0u},
                      frame_case{"hdmi_on_interlaced_out", std_1080i50, 8, -1, 3, false, 3u, 0u},
                      frame_case{"hdmi_1080p_on_interlaced_out", std_1080i50, 9, std_1080p50, 3, false, 3u, 0u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Inputs, SdiTimingRecordOfA3gSignal)
{
    start();
    change_standard(std_1080p50);
    for (int i = 0; i < 8; ++i) {
        const uint32_t* r = image->Reg0 + 144 + 15 * i;
        EXPECT_EQ(r[0], 4u);
        // Word 3 is minus the line length less one: 2200 samples give -2199. Changing the output
        // to 1080p50 does not rewrite the records; that takes a detected input signal.
        EXPECT_EQ(static_cast<int32_t>(r[3]), -2199) << "start-up record is that of standard 1";
    }
    sim("input 5 2");
    inputs_field();
    const uint32_t* r = image->Reg0 + 144 + 15 * 4;
    // Standard 2 is 1080p50 with 2640 samples in a line and 1125 lines, hence -2639 in word 3 and
    // -1124 in word 12.
    const int32_t want[15] = {4, 0, 0, -2639, -1920, -2249, -6, -1086, -1131, -2211, 0, 0, -1124, 0, 0};
    for (int w = 0; w < 15; ++w)
        EXPECT_EQ(static_cast<int32_t>(r[w]), want[w]) << "word " << w;
}

// --- capture ----------------------------------------------------------------

// Whether another thread could take still_access now.
bool store_free()
{
    // The async policy forces a new thread. A deferred call would run inside get() on the calling
    // thread, which may itself hold the store, and would then say nothing about other threads.
    return std::async(std::launch::async,
                      [] {
                          const bool got = vxproc_still_try_lock();
                          // A successful try is undone at once, on the thread that made it, so the
                          // probe leaves the store as it found it.
                          if (got)
                              vxproc_still_unlock();
                          return got;
                      })
        .get();
}

// Holds still_access on a thread of its own, as a picture transfer would.
class store_holder {
public:
    // Returns once the lock is really held, so a test can post its request right after
    // construction without a race.
    store_holder()
    {
        // Lock and unlock stay on this one thread, because a lock has to be released by the thread
        // that took it.
        thread_ = std::thread([this] {
            vxproc_still_lock();
            held_ = true;
            while (!release_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            vxproc_still_unlock();
        });
        while (!held_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Also covers a test that leaves early on a failed ASSERT: destroying a thread that is still
    // joinable would end the process.
    ~store_holder() { release(); }
    // Joins the thread, so the store is free when this returns. The joinable check lets the
    // destructor call it again after an explicit release.
    void release()
    {
        release_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> held_{false}, release_{false};
    std::thread thread_;
};

class Capture : public VideoIoTest {
protected:
    struct field_record {
        bool address_written;
        bool write_enable;
        bool replied;
    };
    // One field; what it did to the capture words and the mailbox.
    field_record capture_field()
    {
        // Cleared first, so a non-zero word afterwards means that this very field wrote the
        // address.
        image->Reg1[7969] = 0;
        inputs_field();
        mailbox_message m{};
        // Takes the reply out of the mailbox. A reply with another code is not reported here and
        // stays pending.
        const bool replied = take_message_if(msg_capture_done, &m);
        return {image->Reg1[7969] != 0, reg1_bit(7959, 8), replied};
    }
};

TEST_F(Capture, TakesTenFieldsHoldingTheStoreAndReplies)
{
    start();
    inputs_field();
    // Buffer 1, source 5, and the code of the message to post when the capture is done.
    ASSERT_TRUE(post_message(msg_capture_picture, 1, 5, msg_capture_done));
    std::vector<int> address, enable, reply;
    for (int n = 1; n <= 12; ++n) {
        const field_record r = capture_field();
        if (r.address_written) {
            address.push_back(n);
            EXPECT_EQ(image->Reg1[7969], switcher_store_address(41));
        }
        if (r.write_enable)
            enable.push_back(n);
        if (r.replied)
            reply.push_back(n);
        // The store must be held, and the picture not marked as loaded, through field 9. The tenth
        // field ends the capture, and the checks after the loop cover the state it leaves.
        if (n < 10) {
            EXPECT_FALSE(store_free()) << "field " << n;
            EXPECT_EQ(state->inputs.block.still[1].loaded, 0);
        }
    }
    // The address is written on three fields before the write enable opens for four. The enable
    // closes after field 7, and the reply follows three fields later.
    EXPECT_EQ(address, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(enable, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(reply, std::vector<int>{10});
    EXPECT_EQ(state->inputs.block.still[1].loaded, 1);
    EXPECT_EQ(state->inputs.block.still[0].loaded, 0);
    EXPECT_TRUE(store_free());
    // The source goes to the capture crosspoint.
    outputs_field();
    EXPECT_EQ(image->Reg1[60], 5u);
}

TEST_F(Capture, ProgrammeGrabUsesTheProgrammeCodeAndPostsNothing)
{
    start();
    inputs_field();
    ASSERT_TRUE(post_message(msg_grab_program, 0));
    // Eleven fields outlast the ten of a capture, so a late reply would be seen as well.
    for (int n = 1; n <= 11; ++n)
        EXPECT_FALSE(capture_field().replied);
    // Catches a reply with any other code, which capture_field would have left in the mailbox.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    EXPECT_EQ(state->inputs.block.still[0].loaded, 1);
    outputs_field();
    // A grab names no source in its message; the capture crosspoint gets the programme code 27
    // instead.
    EXPECT_EQ(image->Reg1[60], 27u);
}

TEST_F(Capture, RequestsOutsideTheBuffersOrSourcesAreRefused)
{
    start();
    inputs_field();
    // Buffer 3 and buffer -1, source 32, and a programme grab into buffer 7: one value out of
    // range in each, the rest valid.
    const mailbox_message bad[] = {make_message(msg_capture_picture, 3, 5, 34),
                                   make_message(msg_capture_picture, -1, 5, 34),
                                   make_message(msg_capture_picture, 0, 32, 34), make_message(msg_grab_program, 7)};
    for (const auto& m : bad) {
        ASSERT_TRUE(post_message(m));
        for (int n = 0; n < 12; ++n) {
            const field_record r = capture_field();
            EXPECT_FALSE(r.address_written || r.write_enable || r.replied);
        }
        EXPECT_FALSE(io->capture_running());
        // The refused request must be taken out and dropped. Left at the head, it would block the
        // messages behind it.
        EXPECT_EQ(vxproc_message_handler::pending(), 0);
    }
}

TEST_F(Capture, WaitsForTheStoreAndHoldsLaterRequestsAtTheHead)
{
    start();
    inputs_field();
    // Takes the store before the request is posted, so the capture finds it busy from its first
    // field.
    store_holder transfer;
    ASSERT_TRUE(post_message(msg_capture_picture, 0, 2, msg_capture_done));
    // A different reply code tells the end of the second capture from that of the first.
    ASSERT_TRUE(post_message(msg_capture_picture, 1, 3, msg_analysis_captured));
    for (int n = 0; n < 3; ++n) {
        const field_record r = capture_field();
        EXPECT_FALSE(r.address_written || r.write_enable);
    }
    // The first request has already left the mailbox and waits inside the controller, so the one
    // message pending is the second request.
    EXPECT_EQ(vxproc_message_handler::pending(), 1) << "the second request waits at the head";
    transfer.release();
    // The ten fields count from the release; those spent waiting for the store do not shorten the
    // capture.
    inputs_fields(10);
    EXPECT_FALSE(io->capture_running());
    // The reply waits behind the second request, which starts next.
    EXPECT_EQ(vxproc_message_handler::pending(), 2);
    // Starting the second capture takes its request off the head, which brings the first reply to
    // the front, where it can be dropped.
    inputs_field();
    EXPECT_TRUE(io->capture_running());
    EXPECT_TRUE(drop_message_if(msg_capture_done));
    // Together with the field that started the capture, these make ten.
    inputs_fields(9);
    EXPECT_TRUE(drop_message_if(msg_analysis_captured));
    EXPECT_FALSE(io->capture_running());
}

TEST_F(Capture, ReplyRefusedByAFullMailboxIsPostedOnTheNextField)
{
    start();
    inputs_field();
    ASSERT_TRUE(post_message(msg_capture_picture, 1, 5, msg_capture_done));
    // The request has to be taken out before the mailbox is filled; the capture is then under way
    // with eight fields to go.
    inputs_fields(2);
    ::testing::internal::CaptureStdout();
    // Posts until the mailbox refuses, so it is full whatever its capacity. Standard output is
    // captured meanwhile to keep the test log quiet.
    while (post_message(msg_user_files_changed)) {
    }
    inputs_fields(8);  // the tenth field: the mailbox is full
    // Pushes out what C stdio still buffers, so that it lands in the capture and not in the log
    // after it.
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    // The capture ends on time even though its reply could not be posted; the reply is kept for a
    // later field.
    EXPECT_FALSE(io->capture_running());
    // Frees exactly one place, which the kept reply takes on the next field.
    ASSERT_TRUE(drop_message_if(msg_user_files_changed));
    inputs_field();
    int fillers = 0;
    while (drop_message_if(msg_user_files_changed))
        ++fillers;
    // The mailbox held nothing but fillers and one was dropped, so capacity - 1 remain. They come
    // out first because the reply was posted behind them.
    EXPECT_EQ(fillers, vxproc_message_handler::capacity - 1);
    EXPECT_TRUE(drop_message_if(msg_capture_done));
}

}  // namespace
