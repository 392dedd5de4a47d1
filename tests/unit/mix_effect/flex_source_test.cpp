// Flex sources: the record reset and fixed block words, the line constants
// per standard, the six quick setups, the four boxes every field with the
// area budget, the second flex source's boxes and the per-field adjustments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "board/register_image.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "mix_effect/vxproc_flex_src_driver.h"
#include "mix_effect/vxproc_window_geometry.h"
#include "state/switcher_state.h"

namespace {

// Word index in Reg1 where the block of flex source 1 starts. The marker test ties it to absolute
// words: the first box's marker is expected at 5724, which is this value plus 106.
constexpr int flex_1_block = 5618;

// Runs the driver against a switcher record and a register image held in memory. A test edits the
// record through record() or tile(), calls field() and reads the result back from the image
// through block() and window().
class Flex : public ::testing::Test {
protected:
    // The raster is set before the driver is initialised because the context hands over a pointer
    // to format. The message handler is reached through static calls, so its queue outlives a
    // single test; it is reset here and in TearDown so that pending() counts only what the test
    // itself has posted.
    void SetUp() override
    {
        vxproc_message_handler::initialise();
        set_raster(1920.0f, 1080.0f, false);
        flex.initialise(record(), &context, block());
        flex.set_aspect(0.5625f);
    }
    void TearDown() override { vxproc_message_handler::initialise(); }

    // Overwrites format in place. The driver's context points at this same object, so a test can
    // change the raster between two fields without calling initialise again. The height stays that
    // of the whole frame on an interlaced raster: 1080 is passed although a field has 540 lines.
    void set_raster(float width, float height, bool interlaced)
    {
        format = video_format{width, height, 1.0f / width, 1.0f / height, 0.5625f, 50, interlaced, false};
    }

    picture_in_picture* record() { return &state->switcher.flex_source[0]; }
    picture_in_picture& second() { return state->switcher.flex_source[1]; }
    pinp_tile& tile(int k) { return record()->tile[k]; }
    uint32_t* block() { return image->Reg1 + flex_1_block; }
    uint32_t* window(int k) { return block() + flex_reg::windows + window_reg::words * k; }
    // Read as signed because a hidden box holds -1 as its first pixel, and because the key's start
    // and end are compared by size.
    int32_t wword(int k, int w) { return static_cast<int32_t>(window(k)[w]); }
    // The word has an inverted sense: zero means that the box is shown.
    bool shown(int k) { return wword(k, window_reg::shown) == 0; }

    // As the switcher runs flex source 1.
    void field() { flex.process_field(record(), true, true, true, true, block()); }

    // A full-picture box with no crop and no border.
    void full_box(int k)
    {
        // Leaves the stretch alone, so it relies on the driver's initialise having set both
        // stretches to 1.
        pinp_tile& t = tile(k);
        t.on = 1;
        t.space.x = 0.0f;
        t.space.y = 0.0f;
        t.space.size = 1.0f;
        t.crop = edge_effect{};
        t.border_width = edge_effect{};
        t.border.style = 0;
    }

    video_format format{};
    aspect_geometry geometry{};
    product_id product{4, 0};
    driver_context context{&format, &geometry, &product};
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    vxproc_flex_src_driver flex;
};

// --- start-up --------------------------------------------------------------------

TEST_F(Flex, InitialiseResetsTheRecordAndWritesTheStoreWords)
{
    picture_in_picture& r = *record();
    // SetUp has already initialised the record once. It is spoilt here first, as the expectations
    // below could otherwise pass without the second call doing anything.
    for (int k = 0; k < 4; ++k) {
        r.tile[k].crop = edge_effect{5, 5, 5, 5, 5, 5};
        r.tile[k].border_width = edge_effect{7, 7, 7, 7, 7, 7};
        r.tile[k].on = 1;
    }
    flex.initialise(record(), &context, block());
    EXPECT_EQ(flex.product_line(), 4);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(r.head.source[s], s + 1);
    // The boxes run left to right and then top to bottom, with positive y upwards. 0.140625 is
    // 0.25 * 0.5625, a quarter scaled by the aspect of the picture.
    const float x[4] = {-0.25f, 0.25f, -0.25f, 0.25f};
    const float y[4] = {0.140625f, 0.140625f, -0.140625f, -0.140625f};
    for (int k = 0; k < 4; ++k) {
        const pinp_tile& t = r.tile[k];
        EXPECT_EQ(t.on, 1) << k;
        EXPECT_FLOAT_EQ(t.space.size, 0.45f) << k;
        EXPECT_FLOAT_EQ(t.space.x, x[k]) << k;
        EXPECT_FLOAT_EQ(t.space.y, y[k]) << k;
        EXPECT_EQ(t.space.stretch_x, 1.0f);
        EXPECT_EQ(t.space.stretch_y, 1.0f);
        const edge_effect no_crop{};
        EXPECT_EQ(std::memcmp(&t.crop, &no_crop, sizeof no_crop), 0) << k;
        EXPECT_EQ(t.border_width.all, 3.0f) << k;
        // Each of these five values was set to 7 above, so a single one left behind would lift the
        // sum from 0 to 7.
        EXPECT_EQ(t.border_width.left + t.border_width.right + t.border_width.top + t.border_width.bottom +
                      t.border_width.softness,
                  0.0f)
            << k;
    }
    EXPECT_EQ(block()[21], 0u);
    EXPECT_EQ(block()[22], 15u);
    // One store address per box goes to two places, words 23 to 26 and again words 27 to 30. Box
    // 1, for example, expects store 46 in words 24 and 28.
    const int frames[4] = {44, 46, 48, 50};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(block()[23 + k], switcher_store_address(frames[k])) << k;
        EXPECT_EQ(block()[27 + k], switcher_store_address(frames[k])) << k;
    }
}

TEST_F(Flex, MarkersOpenTheBlockTheStoresAndEachBox)
{
    // The low byte counts up from the value given: E6 at word 0, E7 at word 20, then E8 to EB for
    // the four boxes. The box markers lie 111 words apart.
    flex.write_markers(0xE6, block());
    EXPECT_EQ(block()[0], 0xA5A5A5E6u);
    EXPECT_EQ(block()[20], 0xA5A5A5E7u);
    EXPECT_EQ(image->Reg1[5724], 0xA5A5A5E8u);
    EXPECT_EQ(image->Reg1[5835], 0xA5A5A5E9u);
    EXPECT_EQ(image->Reg1[5946], 0xA5A5A5EAu);
    EXPECT_EQ(image->Reg1[6057], 0xA5A5A5EBu);
}

// Expected words for one hardware standard. The three line words are negative: 1080p60 has a total
// of -(2200 - 1), an active part of -1920 and a start of -(1920 + 56). With the same 56, 720p
// starts at -(1280 + 56) = -1336.
struct standard_case {
    int hardware;
    bool interlaced;
    uint32_t raster;
    int32_t total, active, start;
};

// The order of the rows matters because one driver runs through them all. The two
// standard-definition rows expect -1979, -1280 and -1336, the words that 720p50 wrote just before
// them, so moving them changes what they must expect.
TEST_F(Flex, LineConstantsPerStandard)
{
    const standard_case cases[] = {
        {hw_1080p60, false, 1, -2199, -1920, -1976},
        {hw_1080p50, false, 1, -2639, -1920, -1976},
        {hw_1080i60, true, 9, -2199, -1920, -1976},
        {hw_1080i50, true, 9, -2639, -1920, -1976},
        {hw_1080p30, false, 1, -2199, -1920, -1976},
        {hw_1080p25, false, 1, -2639, -1920, -1976},
        {hw_720p60, false, 1, -1649, -1280, -1336},
        {hw_720p50, false, 1, -1979, -1280, -1336},
        // Standard-definition rasters keep the last real standard's line words.
        {hw_625i, true, 9, -1979, -1280, -1336},
        {hw_525i, true, 9, -1979, -1280, -1336},
    };
    for (const standard_case& c : cases) {
        // The raster stays 1920 x 1080 for the 720p rows too, so their -1280 has to come from the
        // hardware row given to set_standard.
        set_raster(1920.0f, 1080.0f, c.interlaced);
        flex.set_standard(hardware_standard_row_of(c.hardware), block());
        EXPECT_EQ(block()[1], c.raster) << c.hardware;
        EXPECT_EQ(static_cast<int32_t>(block()[3]), c.total) << c.hardware;
        EXPECT_EQ(static_cast<int32_t>(block()[4]), c.active) << c.hardware;
        EXPECT_EQ(static_cast<int32_t>(block()[5]), c.start) << c.hardware;
    }
}

// --- quick setups ----------------------------------------------------------------

struct box_setting {
    bool on;  // false: switched off, nothing else set
    // x and y are offsets from the centre of the picture, x to the right and y upwards. The crops
    // are in per cent, and each applies to both of its sides.
    float size, x, y, crop_sides, crop_top_bottom;
};

struct preset_case {
    int preset;
    box_setting box[4];
};

// Works out to 0.140625. On a 1920 x 1080 picture that share of the width is 270 pixels, a quarter
// of the height.
constexpr float up = 0.25f * 9.0f / 16.0f;
constexpr box_setting off{false, 0, 0, 0, 0, 0};

// The side crops make neighbouring boxes fit. In preset 1 a box of size 0.9 loses 37.5 % on each
// side, which leaves 0.9 * 0.25 = 0.225 of the width, and the centres are 0.25 apart. In preset 3
// 0.95 * 0.48 = 0.456 is left, with centres 0.48 apart.
const preset_case preset_cases[] = {
    {0,
     {{true, 0.44f, -0.25f, up, 0, 0},
      {true, 0.44f, 0.25f, up, 0, 0},
      {true, 0.44f, -0.25f, -up, 0, 0},
      {true, 0.44f, 0.25f, -up, 0, 0}}},
    {1,
     {{true, 0.9f, -0.365f, 0, 37.5f, 10},
      {true, 0.9f, -0.115f, 0, 37.5f, 10},
      {true, 0.9f, 0.135f, 0, 37.5f, 10},
      {true, 0.9f, 0.385f, 0, 37.5f, 10}}},
    {2,
     {{true, 0.3f, -0.31333333f, 0.17578125f, 0, 0},
      {true, 0.3f, -0.31333333f, 0, 0, 0},
      {true, 0.3f, -0.31333333f, -0.17578125f, 0, 0},
      {true, 0.6f, 0.16666667f, 0, 0, 0}}},
    {3, {{true, 0.95f, -0.24f, 0, 26, 0}, {true, 0.95f, 0.24f, 0, 26, 0}, off, off}},
    {4, {{true, 0.95f, -0.33f, 0, 34, 0}, {true, 0.95f, 0.0f, 0, 34, 0}, {true, 0.95f, 0.33f, 0, 34, 0}, off}},
    {5, {{true, 0.95f, -0.24f, 0, 26, 0}, {true, 0.47f, 0.24f, up, 10, 0}, {true, 0.47f, 0.24f, -up, 10, 0}, off}},
};

// Settings a quick setup must not touch on a box it switches off.
void scribble(pinp_tile& t)
{
    // The crop, border and colour values differ from those the presets write, so a field that was
    // skipped or wrongly changed stands out.
    t.on = 1;
    t.space = tile_space{0.1f, 0.2f, 0, 0, 0, 0, 0, 0, 0, 1.5f, 0.5f, 0.33f};
    t.crop = edge_effect{1, 2, 3, 4, 5, 6};
    t.border_width = edge_effect{7, 8, 9, 10, 11, 12};
    t.border.style = 3;
    t.border.opacity = 55.0f;
    t.border.light_angle = 90.0f;
    t.border.colour_1 = hsv_colour{1, 2, 3};
    t.border.colour_2 = hsv_colour{4, 5, 6};
    t.border.inner_softness = 13.0f;
    t.border.inner_width = 14.0f;
    t.border.outline_softness = 15.0f;
}

void expect_colour_and_edges(const pinp_tile& t, const std::string& what)
{
    // Expected on all four boxes, including those a preset switches off. The width for all sides
    // is left to the callers because it depends on the case: 2 on a box in use, 7 on one left
    // alone.
    EXPECT_EQ(t.border.colour_1.hue, 40.0f) << what;
    EXPECT_EQ(t.border.colour_1.value, 90.0f) << what;
    EXPECT_EQ(t.border.colour_1.saturation, 50.0f) << what;
    EXPECT_EQ(t.border_width.left, 0.0f) << what;
    EXPECT_EQ(t.border_width.right, 0.0f) << what;
    EXPECT_EQ(t.border_width.top, 0.0f) << what;
    EXPECT_EQ(t.border_width.bottom, 0.0f) << what;
    EXPECT_EQ(t.border_width.softness, 0.0f) << what;
}

TEST_F(Flex, QuickSetupsLayOutTheBoxes)
{
    for (const preset_case& c : preset_cases) {
        for (int k = 0; k < 4; ++k)
            scribble(tile(k));
        ::testing::internal::CaptureStdout();
        vxproc_flex_src_driver::quick_setup(*record(), c.preset);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "vxproc_flex_src_driver::process_messages: quick setup: " + std::to_string(c.preset) + "\n");
        for (int k = 0; k < 4; ++k) {
            const pinp_tile& t = tile(k);
            const box_setting& b = c.box[k];
            const std::string what = "preset " + std::to_string(c.preset) + " box " + std::to_string(k);
            expect_colour_and_edges(t, what);
            if (!b.on) {
                // Off, with its other settings as they were.
                pinp_tile want{};
                // Colour 1 and the edge widths are copied from the box itself, as
                // expect_colour_and_edges has already dealt with them. Putting 7 back into all
                // afterwards keeps that one value under test in the byte comparison.
                scribble(want);
                want.on = 0;
                want.border.colour_1 = t.border.colour_1;
                want.border_width = t.border_width;
                want.border_width.all = 7;
                EXPECT_EQ(std::memcmp(&t, &want, sizeof t), 0) << what;
                continue;
            }
            EXPECT_EQ(t.on, 1) << what;
            EXPECT_FLOAT_EQ(t.space.size, b.size) << what;
            EXPECT_FLOAT_EQ(t.space.x, b.x) << what;
            EXPECT_FLOAT_EQ(t.space.y, b.y) << what;
            EXPECT_EQ(t.crop.left, b.crop_sides) << what;
            EXPECT_EQ(t.crop.right, b.crop_sides) << what;
            EXPECT_EQ(t.crop.top, b.crop_top_bottom) << what;
            EXPECT_EQ(t.crop.bottom, b.crop_top_bottom) << what;
            EXPECT_EQ(t.crop.all, 0.0f) << what;
            EXPECT_EQ(t.crop.softness, 0.0f) << what;
            EXPECT_EQ(t.space.stretch_x, 1.0f) << what;
            EXPECT_EQ(t.space.stretch_y, 1.0f) << what;
            EXPECT_EQ(t.border_width.all, 2.0f) << what;
            EXPECT_EQ(t.border.style, 6) << what;
            EXPECT_EQ(t.border.opacity, 100.0f) << what;
            EXPECT_EQ(t.border.light_angle, 35.0f) << what;
            EXPECT_EQ(t.border.inner_softness, 0.0f) << what;
            EXPECT_EQ(t.border.inner_width, 50.0f) << what;
            EXPECT_EQ(t.border.outline_softness, 0.0f) << what;
            // Words no preset names stay.
            EXPECT_EQ(t.border.colour_2.hue, 4.0f) << what;
        }
    }
}

TEST_F(Flex, PresetOutsideTheTableOnlyPutsBackColourAndEdges)
{
    // 6 is the first number past the table, and the negative values need a check at the lower end
    // as well as the upper one.
    for (int32_t p : {6, 100, -1, INT32_MIN, INT32_MAX}) {
        for (int k = 0; k < 4; ++k)
            scribble(tile(k));
        ::testing::internal::CaptureStdout();
        vxproc_flex_src_driver::quick_setup(*record(), p);
        ::testing::internal::GetCapturedStdout();
        for (int k = 0; k < 4; ++k) {
            pinp_tile want{};
            scribble(want);
            want.border.colour_1 = hsv_colour{40.0f, 90.0f, 50.0f};
            // The first value is the width for all sides: the scribbled 7 has to survive while the
            // other five go to 0.
            want.border_width = edge_effect{7, 0, 0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(&tile(k), &want, sizeof want), 0) << p << " box " << k;
        }
    }
}

TEST_F(Flex, QuickSetupComesFromTheHeadOfTheMailbox)
{
    for (int k = 0; k < 4; ++k)
        tile(k).on = 1;
    // Another taker's message at the head holds it back.
    ASSERT_TRUE(post_message(msg_menu_command, 3));
    ASSERT_TRUE(post_message(msg_flex_quick_setup, 3));
    field();
    // Preset 3 switches box 3 off, so finding it still on shows that the waiting message was not
    // acted on.
    EXPECT_EQ(tile(3).on, 1);
    EXPECT_EQ(vxproc_message_handler::pending(), 2);

    ASSERT_TRUE(drop_message_if(msg_menu_command));
    // The transition flex source takes no messages.
    flex.process_field(record(), false, false, false, false, block());
    EXPECT_EQ(vxproc_message_handler::pending(), 1);

    ::testing::internal::CaptureStdout();
    // A single call both takes the message and writes the boxes, in that order. The window words
    // below already show the new layout.
    field();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vxproc_flex_src_driver::process_messages: quick setup: 3\n");
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    EXPECT_EQ(tile(3).on, 0);
    EXPECT_FLOAT_EQ(tile(0).space.size, 0.95f);
    // Box 3 is off on the same field.
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_FALSE(shown(3));
}

// --- boxes every field -----------------------------------------------------------

TEST_F(Flex, EveryPresetShowsItsBoxesWhereItPutsThem)
{
    for (const preset_case& c : preset_cases) {
        ::testing::internal::CaptureStdout();
        vxproc_flex_src_driver::quick_setup(*record(), c.preset);
        ::testing::internal::GetCapturedStdout();
        field();
        // Lies left of any box position, so the first strip of preset 1 passes the comparison.
        int32_t last_first_pixel = -100000;
        for (int k = 0; k < 4; ++k) {
            const std::string what = "preset " + std::to_string(c.preset) + " box " + std::to_string(k);
            EXPECT_EQ(shown(k), c.box[k].on) << what;
            if (!c.box[k].on) {
                EXPECT_EQ(wword(k, window_reg::out_first_pixel), -1) << what;
                continue;
            }
            // Left of centre where x is negative, above where y is positive.
            const int32_t first = wword(k, window_reg::out_first_pixel);
            const int32_t line = wword(k, window_reg::out_first_line);
            const int32_t last = wword(k, window_reg::out_last_line);
            const int32_t centre_line = (line + last) / 2;
            if (c.box[k].x < 0.0f) {
                EXPECT_LT(first, 960) << what;
            }
            if (c.box[k].y > 0.0f) {
                EXPECT_LT(centre_line, 540) << what;
            }
            if (c.box[k].y < 0.0f) {
                EXPECT_GT(centre_line, 540) << what;
            }
            if (c.preset == 1) {
                EXPECT_GT(first, last_first_pixel) << what;
                last_first_pixel = first;
            }
            // The preset's border is drawn.
            EXPECT_NE(wword(k, window_reg::flags) & 2, 0) << what;
        }
    }
}

TEST_F(Flex, BoxSwitchedOffIsHiddenWithAnEmptyKey)
{
    ::testing::internal::CaptureStdout();
    vxproc_flex_src_driver::quick_setup(*record(), 0);
    ::testing::internal::GetCapturedStdout();
    tile(2).on = 0;
    field();
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(2));
    EXPECT_EQ(wword(2, window_reg::out_first_pixel), -1);
    EXPECT_EQ(wword(2, window_reg::h_step), 4096);
    EXPECT_EQ(wword(2, window_reg::v_step), 4096);
    // Edges of 60 % close the key: its end lies before its start.
    EXPECT_LT(wword(2, 44), wword(2, 40));
    EXPECT_GT(wword(0, 44), wword(0, 40));
}

TEST_F(Flex, AreaBudgetSwitchesOffBoxesBeyondIt)
{
    for (int k = 0; k < 4; ++k)
        full_box(k);
    field();
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_FALSE(shown(3));

    // A field of 540 lines fits two.
    set_raster(1920.0f, 1080.0f, true);
    field();
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_FALSE(shown(3));

    // A box that is off leaves its share to the next one.
    set_raster(1920.0f, 1080.0f, false);
    tile(0).on = 0;
    field();
    EXPECT_FALSE(shown(0));
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    // The settings keep their boxes on.
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(tile(k).on, 1);
}

TEST_F(Flex, FullSizeBoxesKeepASliverOfSideCrop)
{
    full_box(0);
    field();
    // 0.2 % of 1920 pixels, rounded, on an even pixel.
    EXPECT_EQ(wword(0, window_reg::src_first_pixel), 4);
    EXPECT_EQ(wword(0, window_reg::src_end_pixel), 1916);
    EXPECT_EQ(tile(0).crop.left, 0.0f);
    EXPECT_EQ(tile(0).crop.right, 0.0f);

    // With a crop on all sides of 1 % the box is cropped as set.
    tile(0).crop.all = 1.0f;
    field();
    // 1 % of 1920 is 19.2, rounded to 19 and brought down to the even pixel 18. The sliver is not
    // added on top.
    EXPECT_EQ(wword(0, window_reg::src_first_pixel), 18);
}

TEST_F(Flex, BorderNeedsABorderStyle)
{
    full_box(0);
    tile(0).space.size = 0.5f;
    // A width without a style draws nothing. The record still holds 5.0 after the field, so the
    // border is dropped without changing the setting, and choosing a style brings it back.
    tile(0).border_width.all = 5.0f;
    tile(0).border.style = 0;
    field();
    EXPECT_EQ(wword(0, window_reg::flags) & 2, 0);
    EXPECT_EQ(tile(0).border_width.all, 5.0f);
    tile(0).border.style = 1;
    field();
    EXPECT_EQ(wword(0, window_reg::flags) & 2, 2);
}

TEST_F(Flex, SecondFlexSourcesBoxesAreShownToo)
{
    for (int k = 0; k < 4; ++k) {
        full_box(k);
        tile(k).space.size = 0.3f;
        tile(k).on = 0;
        second().tile[k].on = 0;
    }
    second().tile[3].on = 1;
    field();
    EXPECT_TRUE(shown(3));
    EXPECT_FALSE(shown(2));
    // The merge affects only what is shown and is not written back to the record. That is why the
    // call below can hide the box again.
    EXPECT_EQ(tile(3).on, 0);
    // Without the merge only the record's own boxes count.
    flex.process_field(record(), true, true, false, false, block());
    EXPECT_FALSE(shown(3));
}

TEST_F(Flex, KeyOnWord)
{
    for (int32_t v : {0, 1, 7, -1}) {
        record()->head.key_on = v;
        field();
        // Any value other than zero counts as on and is written as 1, so 7 and -1 do not reach the
        // register as they are.
        EXPECT_EQ(block()[2], v != 0 ? 1u : 0u) << v;
    }
}

TEST_F(Flex, InsetClosesTheKeyOfABorderlessBox)
{
    full_box(0);
    tile(0).space.size = 0.5f;
    tile(0).crop.softness = 20.0f;
    flex.process_field(record(), false, true, false, false, block());
    // Both words are copied before field() writes them again. A higher start and a lower end then
    // mean a key narrowed on both sides.
    const int32_t plain_left = wword(0, 40);
    const int32_t plain_right = wword(0, 44);
    field();
    EXPECT_GT(wword(0, 40), plain_left);
    EXPECT_LT(wword(0, 44), plain_right);
}

}  // namespace
