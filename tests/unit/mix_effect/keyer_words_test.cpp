// Keyer register words computed from the settings record: clip, gain and
// control words, crosspoints, levels, masks, colours, the chroma keyers and
// the picture-in-picture window masks, for every kind of keyer.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "board/register_image.h"
#include "state/video_maths.h"
#include "mix_effect/chroma_key_calculator.h"
#include "state/video_format.h"
#include "mix_effect/vxproc_keyer.h"
#include "mix_effect/vxproc_switcher_driver.h"
#include "mix_effect/vxproc_window_geometry.h"
#include "state/switcher_state.h"
#include "unit/mix_effect/keyer_colour_table.h"

namespace {

// Filler for the register image. A word that still holds it has not been written, which a zero
// could not show.
constexpr uint32_t untouched = 0xDEADBEEFu;

const char* keyer_name(int id)
{
    // Listed by keyer id. Neighbouring ids share a pair block, so id / 2 is the pair and id % 2
    // the side within it. The names also become part of test names, where googletest accepts only
    // letters, digits and underscores.
    static const char* names[keyer_count] = {"me1_1", "me1_2", "me1_3", "me1_4", "dsk_1", "dsk_2", "me2_1", "me2_2"};
    return id >= 0 && id < keyer_count ? names[id] : "?";
}

// Settings go into the switcher state, write() turns them into register words, and reg() or sreg()
// reads them back. The chroma and window mask tests build on this fixture and add their own steps
// after write().
class Keyers : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_raster(1920.0f, 1080.0f, false);
        keyers.initialise(&context, maps.get());
        calc.initialise(image->Reg1 + 170);
        // Filled last, after both initialise calls, so that a word they may have set counts as
        // untouched as well.
        for (uint32_t& w : image->Reg1)
            w = untouched;
    }

    void set_raster(float width, float height, bool interlaced)
    {
        format = video_format{width, height, 1.0f / width, 1.0f / height, 0.5625f, 50, interlaced, false};
    }

    // A plain self key with unity gain, full level and no mask.
    static void plain(keyer& k)
    {
        // Clears the whole record first, so a test that loops over cases carries no mask, chroma
        // setting or on-air state from one case to the next. Key type 0, left by the clearing, is
        // the self key.
        k = keyer{};
        k.fill_source = 1;
        k.key_source = 2;
        k.linear.key_level = 100.0f;
        k.linear.gain = 1.0f;
    }

    uint32_t reg(int w) const { return image->Reg1[w]; }
    // The same word as reg() read as signed, for words such as the clip that can be negative.
    int32_t sreg(int w) const { return static_cast<int32_t>(image->Reg1[w]); }
    keyer& key(int id) { return vxproc_keyers::record(state->switcher, id); }

    // Null in place of the flags means that no keyer is treated as carrying a keyed still. The
    // chroma keyers and window masks are separate steps that replace some of the words written
    // here, so they have to run after it.
    void write() { keyers.write_keyers(state->switcher, nullptr, image->Reg1); }

    video_format format{};
    aspect_geometry geometry{};
    product_id product{3, 0};
    driver_context context{&format, &geometry, &product};
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    std::unique_ptr<vxproc_switcher_driver> maps = std::make_unique<vxproc_switcher_driver>();
    vxproc_keyers keyers;
    chroma_key_calc calc;
};

// --- clip, gain and control word ------------------------------------------------

struct linear_case {
    const char* name;
    float clip;
    float gain;
    int32_t key_mode;
    int32_t invert;
    int32_t key_type;
    int32_t internal;
    // Set when the keyer's source carries a keyed still. For a self key the clip is then 0 and the
    // gain 1024, whatever the settings say.
    bool flag;
    int32_t want_clip;
    int32_t want_gain;
    int64_t want_control;  // -1: not written
};

// Clip is scaled by 8.76, so 50 gives 438. The fraction is cut off rather than rounded, which
// turns -100 into -875, and -500 would be -4380 but stops at -940. Gain is scaled by 1197: 2 gives
// 2394, while 16 would be 19152 and stops at 16383. Inverting a self key adds 2 to its control
// word, 1 becoming 3.
const linear_case linear_cases[] = {
    {"clip 100", 100, 1, 0, 0, 0, 0, false, 876, 1197, 1},
    {"clip -100 truncates", -100, 1, 0, 0, 0, 0, false, -875, 1197, 1},
    {"clip 50", 50, 1, 0, 0, 0, 0, false, 438, 1197, 1},
    {"clip far below", -500, 1, 0, 0, 0, 0, false, -940, 1197, 1},
    {"gain 16 at the limit", 0, 16, 0, 0, 0, 0, false, 0, 16383, 1},
    {"gain 2", 0, 2, 0, 0, 0, 0, false, 0, 2394, 1},
    {"gain below 0", 0, -3, 0, 0, 0, 0, false, 0, 0, 1},
    {"self key inverted", 0, 1, 0, 1, 0, 0, false, 0, 1197, 3},
    {"separate key mode 1", 0, 1, 1, 0, 1, 0, false, 0, 1197, 1},
    {"separate key mode 1 inverted", 0, 1, 1, 1, 1, 0, false, 0, 1197, 3},
    {"separate key mode 0", 0, 1, 0, 0, 1, 0, false, 0, 1197, 8},
    {"separate key mode 0 internal", 0, 1, 0, 0, 1, 1, false, 0, 1197, 0},
    {"key mode 3 self key", 20, 4, 3, 1, 0, 0, false, 876, 1197, 1},
    {"key mode 3 separate key", 20, 4, 3, 1, 1, 0, false, 876, 1197, 8},
    {"picture-in-picture", 50, 4, 0, 1, 2, 1, false, 0, 1197, 8},
    {"type 3", 50, 4, 0, 1, 3, 0, false, 0, 1197, 8},
    {"unknown type", 50, 2, 0, 0, 7, 0, false, 438, 2394, -1},
    {"negative type", 50, 2, 0, 0, -1, 0, false, 438, 2394, -1},
    {"keyed still on the source", 50, 2, 0, 0, 0, 0, true, 0, 1024, 1},
    {"keyed still, picture-in-picture", 50, 2, 0, 0, 2, 0, true, 0, 1197, 8},
};

// Some settings override others. Key types 2 and 3 give clip 0, gain 1197 and control 8 whatever
// else is set, and type 2 does so even with the keyed still flag. Key mode 3 gives clip 876 and
// gain 1197 and ignores the invert switch. An unknown type still gets its clip and gain, but no
// control word.
TEST(LinearKeyWords, Table)
{
    for (const linear_case& c : linear_cases) {
        linear_key k{};
        k.clip = c.clip;
        k.gain = c.gain;
        k.key_mode = c.key_mode;
        k.invert = c.invert;
        k.key_type = c.key_type;
        k.internal_key = c.internal;
        const keyer_linear_words w = linear_key_words(k, c.flag);
        EXPECT_EQ(w.clip, c.want_clip) << c.name;
        EXPECT_EQ(w.gain, c.want_gain) << c.name;
        EXPECT_EQ(w.control_written, c.want_control >= 0) << c.name;
        if (c.want_control >= 0) {
            EXPECT_EQ(w.control, c.want_control) << c.name;
        }
    }
}

// Every keyer's words land in its own pair block, at its own side of the pair.
class EachKeyer : public Keyers, public ::testing::WithParamInterface<int> {};

TEST_P(EachKeyer, LinearKeyWordsLandInItsPairBlock)
{
    const int id = GetParam();
    // The words of the two keyers in a pair are interleaved, so offsets go up in twos and the side
    // is added. Keyer id 3 is side 1 of the second pair block. An offset wrong by one would hit
    // the partner's word.
    const int base = keyer_reg::pair_base[id / 2] + id % 2;
    keyer& k = key(id);
    plain(k);
    k.linear.clip = 50.0f;
    k.linear.gain = 2.0f;
    k.linear.invert = 1;
    k.linear.key_level = 50.0f;
    write();
    EXPECT_EQ(sreg(base + 0), 438);
    EXPECT_EQ(sreg(base + 2), 2394);
    EXPECT_EQ(sreg(base + 4), 3);
    // 50 % of 1024 is 512, and the level goes to two words.
    EXPECT_EQ(sreg(base + 194), 512);
    EXPECT_EQ(sreg(base + 196), 512);
    // The other keyer of the pair is an all-zero self key.
    const int other = keyer_reg::pair_base[id / 2] + (1 - id % 2);
    EXPECT_EQ(sreg(other + 0), 0);
    EXPECT_EQ(sreg(other + 2), 0);
    EXPECT_EQ(sreg(other + 4), 1);
    EXPECT_EQ(sreg(other + 194), 0);
}

TEST_P(EachKeyer, UnknownKeyTypeLeavesTheControlWord)
{
    const int id = GetParam();
    const int base = keyer_reg::pair_base[id / 2] + id % 2;
    plain(key(id));
    // 9 is not a known key type. The control word keeps whatever it held before, while the gain of
    // 1197 shows that the other words are still written.
    key(id).linear.key_type = 9;
    write();
    EXPECT_EQ(reg(base + 4), untouched);
    EXPECT_EQ(sreg(base + 2), 1197);
}

// --- masks -----------------------------------------------------------------------

TEST_P(EachKeyer, MaskedKeyWritesItsRectangle)
{
    const int id = GetParam();
    const int base = keyer_reg::pair_base[id / 2] + id % 2;
    keyer& k = key(id);
    plain(k);
    // The values are the percentages taken off left, right, top and bottom. Left is 10 % of 1920 =
    // 192 and right 1920 - 384 = 1536; top is 5 % of 1080 = 54 and bottom 1080 - 162 = 918. Top
    // and bottom are each written to two words.
    k.mask = key_mask{10.0f, 20.0f, 5.0f, 15.0f, 1};
    write();
    EXPECT_EQ(sreg(base + 6), 192);
    EXPECT_EQ(sreg(base + 8), 1536);
    EXPECT_EQ(sreg(base + 10), 54);
    EXPECT_EQ(sreg(base + 12), 918);
    EXPECT_EQ(sreg(base + 14), 54);
    EXPECT_EQ(sreg(base + 16), 918);
    EXPECT_EQ(sreg(base + 18), 1);

    // Switched off: the field is open again, left and right stay.
    k.mask.on = 0;
    write();
    EXPECT_EQ(sreg(base + 18), 0);
    EXPECT_EQ(sreg(base + 10), 0);
    EXPECT_EQ(sreg(base + 12), 768);
    EXPECT_EQ(sreg(base + 14), 0);
    EXPECT_EQ(sreg(base + 16), 768);
    EXPECT_EQ(sreg(base + 6), 192);
    EXPECT_EQ(sreg(base + 8), 1536);
}

// Runs each test once per keyer and names the instance after it, so that a failure reads me1_3 and
// not a bare number.
INSTANTIATE_TEST_SUITE_P(Keyer, EachKeyer, ::testing::Range(0, keyer_count),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(keyer_name(i.param)); });

struct mask_case {
    const char* name;
    float width, height;
    bool interlaced;
    key_mask mask;
    // Given in the order on, edges written, left, right, top, bottom.
    keyer_mask_words want;
};

// Lines are counted per field when interlaced: 10 % of 540 is 54, and the bottom is 486. If two
// opposite sides together use up the picture, the mask closes by putting left (1939) past right
// (1920) and opens to full height. 50 and 49.5 already count as closing. A mask that is on with
// four zeros is treated as off.
const mask_case mask_cases[] = {
    {"1080p", 1920, 1080, false, {10, 20, 5, 15, 1}, {1, true, 192, 1536, 54, 918}},
    {"1080i halves the lines", 1920, 1080, true, {0, 0, 10, 10, 1}, {1, true, 0, 1920, 54, 486}},
    {"720p", 1280, 720, false, {25, 25, 30, 30, 1}, {1, true, 320, 960, 216, 504}},
    {"closing sideways", 1920, 1080, false, {60, 40, 10, 10, 1}, {1, true, 1939, 1920, 0, 1080}},
    {"closing vertically", 1920, 1080, true, {10, 10, 50, 49.5f, 1}, {1, true, 1939, 1920, 0, 540}},
    {"off", 1920, 1080, false, {10, 20, 5, 15, 0}, {0, false, 0, 0, 0, 768}},
    {"on but all zero", 1920, 1080, false, {0, 0, 0, 0, 1}, {0, false, 0, 0, 0, 768}},
};

TEST(MaskWords, Table)
{
    for (const mask_case& c : mask_cases) {
        const video_format f{c.width, c.height, 1 / c.width, 1 / c.height, 0.5625f, 50, c.interlaced, false};
        const keyer_mask_words m = mask_words(c.mask, f);
        EXPECT_EQ(m.on, c.want.on) << c.name;
        EXPECT_EQ(m.edges_written, c.want.edges_written) << c.name;
        EXPECT_EQ(m.top, c.want.top) << c.name;
        EXPECT_EQ(m.bottom, c.want.bottom) << c.name;
        // Left and right mean nothing when they are not to be written, so they are compared only
        // in the other case.
        if (c.want.edges_written) {
            EXPECT_EQ(m.left, c.want.left) << c.name;
            EXPECT_EQ(m.right, c.want.right) << c.name;
        }
    }
}

// --- crosspoints -------------------------------------------------------------------

TEST_F(Keyers, CrosspointsOfBankAndDownstreamKeyers)
{
    for (int id = 0; id < keyer_count; ++id)
        plain(key(id));
    key(keyer_me1_1).fill_source = 3;      // self key: key = fill
    key(keyer_me1_2).linear.key_type = 1;  // separate key
    key(keyer_me1_2).fill_source = 5;
    key(keyer_me1_2).key_source = 6;
    key(keyer_me1_3).linear.key_type = 2;  // tile output of keyer 3
    key(keyer_me1_4).linear.key_type = 1;
    key(keyer_me1_4).linear.internal_key = 1;  // internal key
    key(keyer_me1_4).fill_source = 19;
    key(keyer_dsk_1).linear.key_type = 1;
    key(keyer_dsk_1).fill_source = 3;
    key(keyer_dsk_1).key_source = 5;
    key(keyer_dsk_2).fill_source = 40;  // no such source: black
    write();
    // Words 41 to 44 hold the keys of M/E 1 keyers 1 to 4 and words 45 to 48 their fills; 49 and
    // 50 are the downstream keys, 51 and 52 the fills. Sources count from 1 and crosspoints from
    // 0, so key source 6 becomes 5 in word 42 and fill source 5 becomes 4 in word 46. A self key
    // has the same value in both.
    EXPECT_EQ(reg(41), 2u);
    EXPECT_EQ(reg(45), 2u);
    EXPECT_EQ(reg(42), 5u);
    EXPECT_EQ(reg(46), 4u);
    // A keyer of type 2 takes the tile output for both key and fill, so the sources that plain()
    // gave it do not appear.
    EXPECT_EQ(reg(43), 16u);
    EXPECT_EQ(reg(47), 16u);
    // Fill source 19 is crosspoint 12 and its internal key is 24. The keyer's own key source, 2
    // from plain(), is ignored.
    EXPECT_EQ(reg(44), 24u);
    EXPECT_EQ(reg(48), 12u);
    EXPECT_EQ(reg(49), 4u);
    EXPECT_EQ(reg(51), 2u);
    // Being a self key, this keyer shows the 31 for black in both its key and its fill word.
    EXPECT_EQ(reg(50), 31u);
    EXPECT_EQ(reg(52), 31u);
    // Key type 2 is drawn by the tile: control 8, clip 0, gain 1197.
    EXPECT_EQ(reg(352 + 4), 8u);
    EXPECT_EQ(reg(352 + 0), 0u);
    EXPECT_EQ(reg(352 + 2), 1197u);
    // M/E 2's keyers have no crosspoint words of their own here.
    for (int w = 53; w <= 60; ++w)
        EXPECT_EQ(reg(w), untouched) << w;
}

TEST_F(Keyers, CrosspointsFollowTheBanksRenumbering)
{
    for (int id = 0; id < keyer_count; ++id)
        plain(key(id));
    state->inputs.block.renumbering_on = 1;
    // Input numbers start out one to one, so the single change below is the only difference the
    // crosspoints can show.
    for (int n = 0; n < 12; ++n)
        state->inputs.input[n].input_number = n + 1;
    state->inputs.input[0].input_number = 7;  // bus source 1 shows input 7
    // The keyers were given a pointer to maps at initialise, so refreshing the map is enough for
    // the next write. Bus source 1 now leads to input 7, which is crosspoint 6.
    maps->update_input_numbers(state->inputs);
    key(keyer_me1_1).fill_source = 1;
    write();
    EXPECT_EQ(reg(45), 6u);
    EXPECT_EQ(reg(41), 6u);
}

// --- key levels --------------------------------------------------------------------

struct level_case {
    const char* name;
    int id;
    int32_t in_transition;
    int32_t on_air;
    float position;
    float level;
    int32_t want;
};

// A level of 100 is 1024. A downstream keyer in transition is scaled by the position: fading out
// at 25 leaves 1024 * 0.75 = 768, fading in gives 256, and half level at position 50 gives 1024 *
// 0.5 * 0.5 = 256. At position 0 the full level stands, where scaling a fade-in would give 0.
const level_case level_cases[] = {
    {"bank keyer", keyer_me1_1, 1, 1, 25, 100, 1024},
    {"dsk 1 fading out", keyer_dsk_1, 1, 1, 25, 100, 768},
    {"dsk 1 fading in", keyer_dsk_1, 1, 0, 25, 100, 256},
    {"dsk 2 fading out at half level", keyer_dsk_2, 1, 1, 50, 50, 256},
    {"dsk 1 at position 0", keyer_dsk_1, 1, 0, 0, 100, 1024},
    {"dsk 1 not in transition", keyer_dsk_1, 0, 1, 25, 100, 1024},
};

TEST_F(Keyers, KeyLevels)
{
    for (const level_case& c : level_cases) {
        for (int id = 0; id < keyer_count; ++id)
            plain(key(id));
        // The state is shared by all cases, so both switches are cleared before one is set. The
        // bank keyer's row sets the switch of dsk 1, which shows that the downstream transition
        // does not reach an M/E keyer.
        state->switcher.dsk_transition.dsk_1 = 0;
        state->switcher.dsk_transition.dsk_2 = 0;
        (c.id == keyer_dsk_2 ? state->switcher.dsk_transition.dsk_2 : state->switcher.dsk_transition.dsk_1) =
            c.in_transition;
        state->switcher.dsk_transition.position = c.position;
        key(c.id).on_air = c.on_air;
        key(c.id).linear.key_level = c.level;
        write();
        EXPECT_EQ(sreg(keyer_word(c.id, keyer_reg::level)), c.want) << c.name;
        EXPECT_EQ(sreg(keyer_word(c.id, keyer_reg::level_2)), c.want) << c.name;
    }
}

// --- source flags ------------------------------------------------------------------

TEST_F(Keyers, KeyedStillsOnTheSourcesFlagTheirKeyers)
{
    // The order of this list is the order of the flags: word 33 is flag 0, word 42 is flag 3 and
    // word 49 is flag 6. All start on 31, which raises no flag.
    for (int w : {33, 34, 41, 42, 43, 44, 49, 50})
        image->Reg1[w] = 31;
    image->Reg1[33] = 2;            // input 3, keyed still
    image->Reg1[42] = 11;           // input 12, keyed still
    image->Reg1[49] = 12;           // still store: never flagged
    // As an index this would reach far outside the inputs, so the value has to be range-checked
    // before it is looked up.
    image->Reg1[50] = 0xFFFFFFFFu;  // out of every table
    image->Reg1[44] = 4;            // input 5, not keyed
    state->inputs.input[2].key_mode_applied = 2;
    state->inputs.input[11].key_mode_applied = 2;
    state->inputs.input[12].key_mode_applied = 2;
    // Only applied mode 2 raises a flag. This input has mode 1, so flag 5, which belongs to word
    // 44, stays false.
    state->inputs.input[4].key_mode_applied = 1;
    bool flags[keyer_source_flag_count];
    // Reads the crosspoint words as they stand, so it has to run before write_keyers, which
    // replaces words 41 to 52 from the settings.
    keyers.source_key_flags(state->inputs, image->Reg1, flags);
    const bool want[keyer_source_flag_count] = {true, false, false, true, false, false, false, false};
    for (int j = 0; j < keyer_source_flag_count; ++j)
        EXPECT_EQ(flags[j], want[j]) << j;

    // Flag 3 (word 42) belongs to M/E 1 keyer 2; flag 6 (word 49) would be
    // downstream keyer 1's; M/E 2 never takes one.
    for (int id = 0; id < keyer_count; ++id) {
        plain(key(id));
        key(id).linear.clip = 50.0f;
    }
    bool all[keyer_source_flag_count] = {true, true, true, true, true, true, true, true};
    keyers.write_keyers(state->switcher, flags, image->Reg1);
    EXPECT_EQ(sreg(keyer_word(keyer_me1_2, keyer_reg::gain)), 1024);
    EXPECT_EQ(sreg(keyer_word(keyer_me1_2, keyer_reg::clip)), 0);
    // Flag 0 is set too, but it belongs to word 33. M/E 1 keyer 1 depends on flag 2, for word 41,
    // and so keeps its clip of 438.
    EXPECT_EQ(sreg(keyer_word(keyer_me1_1, keyer_reg::clip)), 438);
    keyers.write_keyers(state->switcher, all, image->Reg1);
    // Ids 0 to 5 are the four M/E 1 keyers and the two downstream ones. Ids 6 and 7, on M/E 2,
    // keep their normal words even with all flags set.
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(sreg(keyer_word(id, keyer_reg::gain)), 1024) << keyer_name(id);
    EXPECT_EQ(sreg(keyer_word(keyer_me2_1, keyer_reg::clip)), 438);
    EXPECT_EQ(sreg(keyer_word(keyer_me2_2, keyer_reg::gain)), 1197);
}

// --- colours -----------------------------------------------------------------------

// The 10-bit levels of a colour, as keyer_colour_reference.py worked them out.
ycbcr10 worked_colour(const hsv_colour& c)
{
    // The floats are compared exactly, which works because the callers use the same literals as
    // the table. A colour missing from the table fails the test and returns -1, which matches no
    // 10-bit level.
    for (const auto& w : colour_words_cases)
        if (w.hue == c.hue && w.value == c.value && w.saturation == c.saturation)
            return {w.y, w.cb, w.cr};
    ADD_FAILURE() << "no worked levels for hue " << c.hue << " value " << c.value << " saturation " << c.saturation;
    return {-1, -1, -1};
}

TEST_F(Keyers, MatteWipeAndFillColoursGoToTheirWords)
{
    switcher_section& sw = state->switcher;
    sw.dsk_colour = hsv_colour{0.0f, 100.0f, 80.0f};
    sw.me[0].wipe.colour_1 = hsv_colour{120.0f, 50.0f, 100.0f};
    sw.me[0].wipe.colour_2 = hsv_colour{240.0f, 70.0f, 30.0f};
    const hsv_colour fills[4] = {{60, 90, 40}, {180, 80, 60}, {300, 60, 90}, {30, 40, 20}};
    sw.me[0].keyers[0].linear.fill_colour = fills[0];
    sw.me[0].keyers[1].linear.fill_colour = fills[1];
    sw.dsk[0].linear.fill_colour = fills[2];
    sw.dsk[1].linear.fill_colour = fills[3];
    // M/E 1 keyer 3 is given a colour as well, but no fill words follow those of the four keyers
    // above: word 141 has to stay untouched.
    sw.me[0].keyers[2].linear.fill_colour = hsv_colour{10, 10, 10};
    keyers.write_matte_colours(sw, image->Reg1);
    keyers.write_fill_colours(sw, image->Reg1);

    auto expect_at = [&](const hsv_colour& c, std::initializer_list<int> y, std::initializer_list<int> cb,
                         std::initializer_list<int> cr, const char* what) {
        const ycbcr10 v = worked_colour(c);
        for (int w : y)
            EXPECT_EQ(sreg(w), v.y) << what << " Y " << w;
        for (int w : cb)
            EXPECT_EQ(sreg(w), v.cb) << what << " Cb " << w;
        for (int w : cr)
            EXPECT_EQ(sreg(w), v.cr) << what << " Cr " << w;
    };
    // The matte fills two groups of six words, 105 to 110 and 111 to 116, each holding two Y, two
    // Cb and two Cr. The wipe colours alternate within such a group, colour 1 first, and are
    // repeated six words further on.
    expect_at(sw.dsk_colour, {105, 106, 111, 112}, {107, 108, 113, 114}, {109, 110, 115, 116}, "matte");
    expect_at(sw.me[0].wipe.colour_1, {117, 123}, {119, 125}, {121, 127}, "wipe 1");
    expect_at(sw.me[0].wipe.colour_2, {118, 124}, {120, 126}, {122, 128}, "wipe 2");
    expect_at(fills[0], {129}, {131}, {133}, "fill M/E 1 keyer 1");
    expect_at(fills[1], {130}, {132}, {134}, "fill M/E 1 keyer 2");
    expect_at(fills[2], {135}, {137}, {139}, "fill dsk 1");
    expect_at(fills[3], {136}, {138}, {140}, "fill dsk 2");
    // Words 104 and 141 are the neighbours of the range 105 to 140, so a write running over either
    // end shows up here.
    EXPECT_EQ(reg(104), untouched);
    EXPECT_EQ(reg(141), untouched);
    // A white matte has the nominal levels.
    sw.dsk_colour = hsv_colour{0.0f, 100.0f, 0.0f};
    keyers.write_matte_colours(sw, image->Reg1);
    EXPECT_EQ(sreg(105), 940);
    EXPECT_EQ(sreg(107), 512);
    EXPECT_EQ(sreg(116), 512);
}

// --- chroma keyers -----------------------------------------------------------------

// Keyer i's own words of a chroma group: its 22 values, luma table and last entry.
std::vector<uint32_t> group_words(const uint32_t* g, int i)
{
    // The 22 values of the two keyers are interleaved, so value k of keyer i is at 2 * k + i. The
    // luma tables follow each other, 64 words per keyer, and the 65th entry stands apart at
    // luma_last. Collecting them in this order gives a vector that compares directly with
    // worked_group.
    std::vector<uint32_t> out;
    for (int k = 0; k < chroma_group::values; ++k)
        out.push_back(g[2 * k + i]);
    for (int b = 0; b < chroma_group::luma_entries; ++b)
        out.push_back(g[chroma_group::luma_table + 64 * i + b]);
    out.push_back(g[chroma_group::luma_last + i]);
    return out;
}

// A keyer's group words (values, luma table, last entry) as
// keyer_colour_reference.py worked them out.
std::vector<uint32_t> worked_group(const chroma_group_expected& e)
{
    // Negative table values such as -754 are converted to unsigned, the form in which the register
    // words are read.
    std::vector<uint32_t> out;
    for (int32_t v : e.values)
        out.push_back(static_cast<uint32_t>(v));
    for (int32_t v : e.luma)
        out.push_back(static_cast<uint32_t>(v));
    return out;
}

void set_chroma(chroma_key& c, const chroma_group_expected& e)
{
    c.on = e.on;
    // The table has no column for saturation, so each case gets 80.
    c.colour = hsv_colour{e.hue, e.value, 80.0f};
    c.hue_acceptance = e.acceptance;
    c.ramp_end = e.ramp_end;
    c.ramp_start = e.ramp_start;
    c.sector_angle = e.sector;
    c.inner_sector_share = e.inner;
    c.luma_weight_above = e.above;
    c.luma_weight_below = e.below;
    c.filter_size = e.filter_size;
    c.filter_extension_1 = e.extension_1;
    c.filter_extension_2 = e.extension_2;
}

// The first worked case (chroma_group_cases[0]).
void chroma_settings(keyer& k) { set_chroma(k.chroma, chroma_group_cases[0]); }

class EachChromaKeyer : public Keyers, public ::testing::WithParamInterface<int> {};

TEST_P(EachChromaKeyer, ChromaKeyFillsItsGroupAndSetsChromaMode)
{
    const int c = GetParam();
    // Chroma keyers are numbered 0 to 5 and leave out the downstream pair, so numbers 4 and 5
    // stand for keyer ids 6 and 7.
    const int id = vxproc_keyers::chroma_keyer(c);
    for (int j = 0; j < keyer_count; ++j)
        plain(key(j));
    chroma_settings(key(id));
    write();
    // Has to follow write(), which gives this self key control word 1. The chroma step replaces it
    // with 6, and in the other order the 1 would win.
    keyers.write_chroma_keyers(state->switcher, calc, image->Reg1);

    const int group = keyer_reg::pair_base[id / 2] + keyer_reg::chroma_group;
    // Where the register map puts each chroma keyer's group, index and control word.
    struct placement {
        int group, index, control;
    };
    // Written as plain numbers so that the result does not depend only on the register constants
    // used to compute it. A group starts 20 words into its pair block and the control words 4
    // words in: for block 150 that is 170, with 154 and 155.
    constexpr placement placements[chroma_keyer_count] = {{170, 0, 154}, {170, 1, 155}, {372, 0, 356},
                                                          {372, 1, 357}, {776, 0, 760}, {776, 1, 761}};
    ASSERT_EQ(group, placements[c].group);
    ASSERT_EQ(id % 2, placements[c].index);
    EXPECT_EQ(reg(placements[c].control), 6u);
    EXPECT_EQ(reg(placements[c].group + placements[c].index), 1u);  // chroma on, value 0 of the group
    EXPECT_EQ(group_words(image->Reg1 + group, id % 2), worked_group(chroma_group_cases[0]));
    EXPECT_EQ(reg(keyer_word(id, keyer_reg::control)), 6u);
    // Its partner, chroma off, keeps its linear control word.
    EXPECT_EQ(reg(keyer_word(id ^ 1, keyer_reg::control)), 1u);
    EXPECT_EQ(reg(group + 2 * 0 + (id % 2)), 1u);  // value 0: chroma on
    EXPECT_EQ(reg(group + 2 * 0 + (1 - id % 2)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Chroma, EachChromaKeyer, ::testing::Range(0, chroma_keyer_count),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(keyer_name(vxproc_keyers::chroma_keyer(i.param)));
                         });

TEST_F(Keyers, ChromaGroupHoldsTheWorkedWordsForBothKeyersOfAPair)
{
    for (const auto& e : chroma_group_cases) {
        for (int j = 0; j < keyer_count; ++j)
            plain(key(j));
        // Both keyers of the pair are filled in one pass. Their values are interleaved in the
        // group at 372, so each has to write its own share without disturbing the other's.
        set_chroma(key(keyer_me1_3).chroma, e);
        set_chroma(key(keyer_me1_4).chroma, e);
        write();
        keyers.write_chroma_keyers(state->switcher, calc, image->Reg1);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(group_words(image->Reg1 + 372, i), worked_group(e)) << e.name << " keyer " << i;
    }
}

TEST_F(Keyers, ChromaKeyersSkipTheDownstreamPairAndNormaliseTheRamp)
{
    for (int j = 0; j < keyer_count; ++j) {
        plain(key(j));
        chroma_settings(key(j));
        // The start is 10 as well, which leaves a ramp of no width. The chroma step moves the end
        // to 11 in the settings record itself. It passes over the downstream keyers, so theirs is
        // still 10 at the end.
        key(j).chroma.ramp_end = 10.0f;  // equal to the start
    }
    write();
    keyers.write_chroma_keyers(state->switcher, calc, image->Reg1);
    // Covers the place where the downstream pair's group would lie, 20 words into its block at
    // 554. The assertion stops at the first wrong word instead of reporting each one.
    for (int w = 554 + 20; w < 554 + 20 + chroma_group::words; ++w)
        ASSERT_EQ(reg(w), untouched) << w;
    EXPECT_EQ(reg(keyer_word(keyer_dsk_1, keyer_reg::control)), 1u);
    for (int c = 0; c < chroma_keyer_count; ++c)
        EXPECT_EQ(key(vxproc_keyers::chroma_keyer(c)).chroma.ramp_end, 11.0f) << c;
    EXPECT_EQ(state->switcher.dsk[0].chroma.ramp_end, 10.0f);
}

TEST_F(Keyers, PictureInPictureChromaKeyRunsOneFrameBehind)
{
    for (int j = 0; j < keyer_count; ++j)
        plain(key(j));
    keyer& k = key(keyer_me1_2);
    k.linear.key_type = 2;
    chroma_settings(k);
    const int group = 170;

    // First frame start: the zeroed copy, chroma off, so the tile's
    // control word 8 stands.
    write();
    keyers.write_chroma_keyers(state->switcher, calc, image->Reg1);
    std::vector<uint32_t> off(chroma_group::words, 0);
    // The expected words for chroma off come from the calculator itself, run on a zeroed keyer
    // into a scratch group at side 1, the side of this keyer.
    calc.calculate(keyer{}.chroma, off.data(), 1);
    EXPECT_EQ(group_words(image->Reg1 + group, 1), group_words(off.data(), 1));
    EXPECT_EQ(reg(keyer_word(keyer_me1_2, keyer_reg::control)), 8u);

    // Next frame start: last frame's settings, chroma mode 0.
    k.chroma.colour.hue = 300.0f;
    std::vector<uint32_t> last(chroma_group::words, 0);
    keyer previous = k;
    previous.chroma.colour.hue = 110.0f;
    calc.calculate(previous.chroma, last.data(), 1);
    write();
    keyers.write_chroma_keyers(state->switcher, calc, image->Reg1);
    EXPECT_EQ(group_words(image->Reg1 + group, 1), group_words(last.data(), 1));
    // Chroma mode is 0 for a picture-in-picture keyer, against 6 for a self key, and it replaces
    // the 8 that write() has just put there.
    EXPECT_EQ(reg(keyer_word(keyer_me1_2, keyer_reg::control)), 0u);
    EXPECT_EQ(keyers.chroma_shadow(1).chroma.colour.hue, 300.0f);
}

// --- window masks -----------------------------------------------------------------

class WindowMasks : public Keyers {
protected:
    // The base SetUp comes first because it sets the raster and fills the registers. Tiles 0 to 3
    // belong to M/E 1 keyers 1 to 4. Each starts borderless with key type 2 and key mode 2, the
    // three conditions for a window mask, so a test only has to take away what it wants to
    // examine.
    void SetUp() override
    {
        Keyers::SetUp();
        windows.initialise(&format);
        windows.set_aspect(0.5625f);
        for (int j = 0; j < keyer_count; ++j)
            plain(key(j));
        for (int t = 0; t < 4; ++t) {
            pinp_tile& tile = state->switcher.pinp.tile[t];
            tile = pinp_tile{};
            tile.on = 1;
            tile.space.size = 0.5f;
            tile.space.stretch_x = 1.0f;
            tile.space.stretch_y = 1.0f;
            tile.border.style = 0;
        }
        for (int k = 0; k < 4; ++k) {
            key(k).linear.key_type = 2;
            key(k).linear.key_mode = 2;
        }
    }

    void field()
    {
        // The order matters. write() puts the user's masks into the registers, process_windows
        // works out this field's rectangles, and window_masks then narrows the masks to them. If
        // write() ran last, it would put the user's masks back.
        write();
        windows.process_windows(state->switcher.pinp, inset, image->Reg1 + 7271, 4);
        keyers.window_masks(state->switcher, windows, image->Reg1);
    }

    struct rect {
        int32_t left, right, top, bottom;
    };
    rect mask_of(int k) const
    {
        return {sreg(keyer_word(k, keyer_reg::mask_left)), sreg(keyer_word(k, keyer_reg::mask_right)),
                sreg(keyer_word(k, keyer_reg::mask_top)), sreg(keyer_word(k, keyer_reg::mask_bottom))};
    }

    vxproc_window_geometry windows;
    bool inset[4] = {false, false, false, false};
};

TEST_F(WindowMasks, MaskClosesOnTheWindowInsideItsEdge)
{
    field();
    const window_rect& w = windows.window_rectangle(0);
    // Without a window clear of the left raster edge, the mask would stop at 0 and the distance of
    // 4 pixels below would not hold.
    ASSERT_GT(w.first_pixel, 0);
    const rect m = mask_of(0);
    // The mask lies 4 pixels inside the window at each side and 2 lines inside it at top and
    // bottom.
    EXPECT_EQ(m.left, w.first_pixel + 4);
    EXPECT_EQ(m.right, w.end_pixel - 4);
    EXPECT_EQ(m.top, w.first_line + 2);
    EXPECT_EQ(m.bottom, w.last_line - 2);
    EXPECT_EQ(sreg(keyer_word(0, keyer_reg::mask_top_2)), m.top);
    EXPECT_EQ(sreg(keyer_word(0, keyer_reg::mask_bottom_2)), m.bottom);
    EXPECT_EQ(reg(keyer_word(0, keyer_reg::mask_on)), 1u);
    // Worked by hand: the centred half-size window of 1920 x 1080 spans pixels
    // 480 to 1440 and lines 270 to 808 (810 less 2).
    EXPECT_EQ(m.left, 484);
    EXPECT_EQ(m.right, 1436);
    EXPECT_EQ(m.top, 272);
    EXPECT_EQ(m.bottom, 806);
    EXPECT_EQ(sreg(150 + 6), 484);   // pair block 150, mask left of keyer 1
    EXPECT_EQ(sreg(150 + 12), 806);  // mask bottom
}

TEST_F(WindowMasks, UserMaskInsideTheWindowIsKept)
{
    // Mask left 40 % lies inside the centred half-size window.
    key(1).mask = key_mask{40.0f, 0.0f, 0.0f, 0.0f, 1};
    field();
    const window_rect& w = windows.window_rectangle(1);
    const rect m = mask_of(1);
    // 40 % of 1920 is 768, further right than the window's own 484, so the user's edge wins. The
    // other sides come from the window, which makes the result the overlap of the two rectangles.
    EXPECT_EQ(m.left, 768);
    EXPECT_EQ(m.right, w.end_pixel - 4);
    EXPECT_EQ(m.top, w.first_line + 2);
}

TEST_F(WindowMasks, WindowOverTheEdgeStopsAtTheRaster)
{
    pinp_tile& t = state->switcher.pinp.tile[2];
    t.space.size = 1.0f;
    t.space.x = -0.6f;  // half out to the left
    field();
    const window_rect& w = windows.window_rectangle(2);
    ASSERT_LT(w.first_pixel, 0);
    const rect m = mask_of(2);
    // The left edge is held at 0 instead of first_pixel + 4, which would be negative. The other
    // three sides keep their usual distance from the window.
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.right, w.end_pixel - 4);
    EXPECT_EQ(m.top, w.first_line + 2);
    EXPECT_EQ(m.bottom, w.last_line - 2);
}

TEST_F(WindowMasks, ClosedMaskKeepsAMinimalRectangle)
{
    // Left 90 % lies beyond the window's right edge; top 90 % below its bottom.
    key(3).mask = key_mask{90.0f, 0.0f, 90.0f, 0.0f, 1};
    field();
    const window_rect& w = windows.window_rectangle(3);
    const rect m = mask_of(3);
    EXPECT_EQ(m.right, w.end_pixel - 4);
    // The user's left edge, 90 % of 1920 = 1728, is past the window's right edge, so left is
    // pulled back to 4 pixels before right. Vertically it is the other way round: top stays at 90
    // % of 1080 = 972 and bottom moves to 2 lines below it. Neither direction ends up inverted.
    EXPECT_EQ(m.left, m.right - 4);
    EXPECT_EQ(m.top, 972);
    EXPECT_EQ(m.bottom, 974);
}

TEST_F(WindowMasks, AppliesOnlyToBorderlessPictureInPictureKeysInKeyMode2)
{
    // Each of the first three keyers breaks one condition, while keyer id 3 meets them all and
    // shows that the step did run. Keyer id 0 also has a user mask, which must come through
    // unchanged: 192 and 1728 are 10 % and 90 % of 1920.
    key(0).linear.key_mode = 0;                     // not key mode 2
    state->switcher.pinp.tile[1].border.style = 1;  // bordered tile
    key(2).linear.key_type = 0;                     // self key
    key(0).mask = key_mask{10.0f, 10.0f, 10.0f, 10.0f, 1};
    field();
    EXPECT_EQ(mask_of(0).left, 192);
    EXPECT_EQ(mask_of(0).right, 1728);
    for (int k : {1, 2}) {
        EXPECT_EQ(reg(keyer_word(k, keyer_reg::mask_on)), 0u) << k;
        // 768 is the bottom of an open mask, so these two words are as write() left them.
        EXPECT_EQ(sreg(keyer_word(k, keyer_reg::mask_bottom)), 768) << k;
    }
    EXPECT_EQ(reg(keyer_word(3, keyer_reg::mask_on)), 1u);
}

TEST_F(WindowMasks, InterlacedRasterUsesFieldLines)
{
    // The window geometry and the keyers read format through pointers, so the change takes effect
    // without another initialise. The full-size window then has to end within the 540 lines of a
    // field, not the 1080 of the frame.
    set_raster(1920.0f, 1080.0f, true);
    state->switcher.pinp.tile[0].space.size = 1.0f;
    field();
    const window_rect& w = windows.window_rectangle(0);
    const rect m = mask_of(0);
    EXPECT_EQ(m.top, std::max(w.first_line + 2, 0));
    EXPECT_EQ(m.bottom, std::min(w.last_line - 2, 540));
    EXPECT_LE(m.bottom, 540);
}

}  // namespace
