/*
 * Checks the arithmetic that turns a picture-in-picture tile into register words: placement,
 * scaling steps, filter rows, key rectangle and border. The geometry object keeps the result of
 * calc_window, and calc_soft_edge and then calc_border build on it, so the tests call them in that
 * order. The registers start out filled with a marker value, which shows not just what is written
 * but also what must be left alone. The last test runs process_windows, which does all the steps
 * for four tiles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "unit/case_names.h"
#include "state/video_maths.h"
#include "mix_effect/vxproc_window_geometry.h"

namespace {

// Marks words that no call has written. A test expecting this value proves that the word was left
// alone, which a zero could not show.
constexpr uint32_t untouched = 0xDEADBEEFu;

// The last member is true below 1000 pixels of width, so of the three rasters here it is set for
// the 720-pixel one.
video_format raster(float w, float h, float aspect, bool interlaced)
{
    return {w, h, 1.0f / w, 1.0f / h, aspect, 50, interlaced, w < 1000.0f};
}

const video_format hd_p = raster(1920.0f, 1080.0f, 0.5625f, false);
const video_format hd_i = raster(1920.0f, 1080.0f, 0.5625f, true);
const video_format sd_625 = raster(720.0f, 576.0f, 0.75f, true);

// A tile at the control defaults, with no border and a black border colour.
pinp_tile tile(float x, float y, float size)
{
    pinp_tile t;
    // Crops, border widths, light offset and the remaining words all start at zero, so a test need
    // set just what it is about.
    std::memset(&t, 0, sizeof t);
    t.on = 1;
    t.space.x = x;
    t.space.y = y;
    t.space.size = size;
    t.space.stretch_x = 1.0f;
    t.space.stretch_y = 1.0f;
    t.border.style = 1;
    t.border.opacity = 100.0f;
    t.border.light_angle = 35.0f;
    t.border.colour_1 = {0.0f, 0.0f, 0.0f};
    t.border.colour_2 = {60.0f, 100.0f, 80.0f};
    t.border.inner_softness = 2.0f;
    t.border.inner_width = 50.0f;
    t.border.highlight = 70.0f;
    t.border.shadow = 40.0f;
    t.border.corner_radius = 25.0f;
    t.border.light_colour = {0.0f, 100.0f, 80.0f};
    return t;
}

// Registers are unsigned, but several words hold negative values such as -1, so the tests compare
// them as signed.
int32_t word(const std::vector<uint32_t>& w, int k) { return static_cast<int32_t>(w[k]); }

class WindowGeometry : public ::testing::Test {
protected:
    WindowGeometry() { use(hd_p, 0.5625f); }
    void use(const video_format& f, float aspect)
    {
        format = f;
        // The geometry gets the address of the fixture's own copy of the format, which lives as
        // long as the geometry does. Changing the raster goes through this method, so that
        // initialise and the aspect are repeated.
        geometry.initialise(&format);
        geometry.set_aspect(aspect);
    }
    // Room for four whole window records, as process_windows needs. The other tests use the first
    // record.
    std::vector<uint32_t> regs = std::vector<uint32_t>(window_reg::words * 4, untouched);
    video_format format = hd_p;
    vxproc_window_geometry geometry;
};

// ---------------------------------------------------------------------------
// calc_window: words 1 to 20 for placements, crops, clipping and borders.

struct window_case {
    const char* name;
    const video_format* raster;
    float aspect;
    // Positions are offsets of the window centre in picture widths, with y pointing up. Size 0.5
    // on 1920 pixels is 960 wide, so at x = 0 it runs from 480 to 1440. At x = -0.5 it moves by
    // 960 to -480.
    float x, y, size;
    // Crops are percentages of the window width, the top one included. 12.5 % of 960 is 120 lines,
    // which moves the first line from 270 to 390. In the source that is 120 / 0.5 = 240 lines.
    float crop_all, crop_left, crop_top;
    float border;  // tile word 20
    // words 5 to 20
    int32_t w[16];
    window_rect unclipped;
};

using case_names::PrintTo;

class CalcWindow : public WindowGeometry, public ::testing::WithParamInterface<window_case> {};

TEST_P(CalcWindow, WritesTheWindowWords)
{
    const window_case& c = GetParam();
    use(*c.raster, c.aspect);
    pinp_tile t = tile(c.x, c.y, c.size);
    t.crop.all = c.crop_all;
    t.crop.left = c.crop_left;
    t.crop.top = c.crop_top;
    t.border_width.all = c.border;
    // The flags are, in order: window enabled, inset, unit stretch and keep colour. Inset is off
    // here so that words 17 to 20 are written.
    ASSERT_TRUE(geometry.calc_window(t, true, false, true, false, regs.data()));
    EXPECT_EQ(word(regs, 1), 0);
    // Black border colour: 10-bit 64, 512, 512 shifted right by 2.
    EXPECT_EQ(word(regs, 2), 16);
    EXPECT_EQ(word(regs, 3), 128);
    EXPECT_EQ(word(regs, 4), 128);
    for (int k = 5; k <= 20; ++k)
        EXPECT_EQ(word(regs, k), c.w[k - 5]) << "word " << k;
    // This rectangle keeps the parts outside the picture. For the window half out to the left it
    // starts at -480, while word 13 is limited to 0.
    EXPECT_EQ(geometry.unclipped_rect().first_pixel, c.unclipped.first_pixel);
    EXPECT_EQ(geometry.unclipped_rect().end_pixel, c.unclipped.end_pixel);
    EXPECT_EQ(geometry.unclipped_rect().first_line, c.unclipped.first_line);
    EXPECT_EQ(geometry.unclipped_rect().last_line, c.unclipped.last_line);
    // From word 21 on the record belongs to the filters, the key and the border, which have calls
    // of their own.
    for (int k = 21; k < window_reg::words; ++k)
        EXPECT_EQ(regs[k], untouched) << "word " << k;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, CalcWindow,
    ::testing::Values(
        //          5  6     7    8    9     10     11     12  13   14  15   16   17   18    19   20
        window_case{"centred_quarter", &hd_p, 0.5625f, 0.0f, 0.0f, 0.5f, 0, 0, 0, 0.0f,
                    {1, 0, 1920, 0, 1084, 16384, 32768, 0, 480, 0, 270, 807, 484, 1436, 274, 803},
                    {480, 1440, 270, 808}},
        window_case{"border_2_percent", &hd_p, 0.5625f, 0.0f, 0.0f, 0.5f, 0, 0, 0, 2.0f,
                    {3, 0, 1920, 0, 1084, 16384, 32768, 0, 480, 0, 270, 807, 498, 1422, 289, 788},
                    {480, 1440, 270, 808}},
        // Border width 0.1 % is not above 0.1: no border bit, 4-pixel inner rectangle.
        window_case{"border_0_1_percent", &hd_p, 0.5625f, 0.0f, 0.0f, 0.5f, 0, 0, 0, 0.1f,
                    {1, 0, 1920, 0, 1084, 16384, 32768, 0, 480, 0, 270, 807, 484, 1436, 274, 803},
                    {480, 1440, 270, 808}},
        window_case{"crop_left_top", &hd_p, 0.5625f, 0.0f, 0.0f, 0.5f, 0, 25.0f, 12.5f, 0.0f,
                    {1, 480, 1920, 240, 1084, 16384, 32768, 0, 720, 0, 390, 807, 724, 1436, 394, 803},
                    {720, 1440, 390, 808}},
        // Half out to the left: output from pixel 0, the source moves right by
        // the hidden 480 pixels / size 0.5.
        window_case{"clipped_left", &hd_p, 0.5625f, -0.5f, 0.0f, 0.5f, 0, 0, 0, 0.0f,
                    {1, 960, 1920, 0, 1084, 16384, 32768, 0, 0, 0, 270, 807, 0, 476, 274, 803},
                    {-480, 480, 270, 808}},
        window_case{"clipped_right_bottom", &hd_p, 0.5625f, 0.5f, -0.28125f, 0.5f, 0, 0, 0, 0.0f,
                    {1, 0, 960, 0, 549, 16384, 32768, 0, 1440, 0, 810, 1080, 1444, 2396, 814, 1343},
                    {1440, 2400, 810, 1348}},
        // Interlaced SD: field lines; 2 % border is 6 pixels and 3 lines.
        window_case{"sd_625i", &sd_625, 0.75f, 0.0f, 0.0f, 0.5f, 0, 0, 12.5f, 2.0f,
                    {2, 0, 720, 45, 292, 16384, 32768, 0, 180, 0, 90, 200, 186, 534, 93, 197},
                    {180, 540, 90, 201}},
        // A thin border is drawn 4 pixels wide and 2 lines per field.
        window_case{"hd_i_thin_border", &hd_i, 0.5625f, 0.0f, 0.0f, 0.5f, 0, 0, 0, 0.2f,
                    {2, 0, 1920, 0, 544, 16384, 32768, 0, 480, 0, 135, 402, 484, 1436, 137, 400},
                    {480, 1440, 135, 403}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowGeometry, DisabledWindowWritesTheOffPatternOnly)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.space.word_2 = 7.0f;
    // The argument decides, not the tile: the tile has its on flag set and the window is still
    // switched off.
    EXPECT_FALSE(geometry.calc_window(t, false, false, true, false, regs.data()));
    const int32_t off[11] = {1, 20, 1, 20, 4096, 4096, 0, -1, -1, 0, 1};
    for (int k = 6; k <= 16; ++k)
        EXPECT_EQ(word(regs, k), off[k - 6]) << "word " << k;
    for (int k : {0, 1, 2, 3, 4, 5, 17, 18, 19, 20, 21})
        EXPECT_EQ(regs[k], untouched) << "word " << k;
    // The tile is tidied even when the window is off.
    EXPECT_EQ(t.space.word_2, 0.0f);
}
// clang-format on

TEST_F(WindowGeometry, EnabledButInvalidWindowSetsWords1And5AndTheOffPattern)
{
    // Crops of 50 % on every side leave nothing.
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.crop.all = 50.0f;
    t.border_width.all = 5.0f;
    // The result is known to be empty only after words 1 and 5 are written. The colour and the
    // inner rectangle are then skipped, and the border bit stays clear in word 5 in spite of the 5
    // % border.
    EXPECT_FALSE(geometry.calc_window(t, true, false, true, false, regs.data()));
    EXPECT_EQ(word(regs, 1), 0);
    EXPECT_EQ(word(regs, 5), 1);
    EXPECT_EQ(word(regs, 13), -1);
    EXPECT_EQ(word(regs, 14), -1);
    EXPECT_EQ(word(regs, 10), 4096);
    for (int k : {2, 3, 4, 17, 18, 19, 20})
        EXPECT_EQ(regs[k], untouched) << "word " << k;
}

TEST_F(WindowGeometry, OnePixelWideWindowIsInvalid)
{
    // 0.02 x 1920 = 38 pixels; crops of 49 % each side leave under one.
    pinp_tile t = tile(0.0f, 0.0f, 0.02f);
    t.crop.left = 49.0f;
    t.crop.right = 49.0f;
    EXPECT_FALSE(geometry.calc_window(t, true, true, true, false, regs.data()));
    // With 40 % off each side a fifth of the 38 pixels is left, about 7, which is enough for a
    // window.
    t.crop.left = t.crop.right = 40.0f;
    EXPECT_TRUE(geometry.calc_window(t, true, true, true, false, regs.data()));
}

// calc_window changes the tile it is given. Size is raised to 0.02, x is limited to 1 and y to the
// aspect 0.5625, and the unit stretch flag replaces the stored stretch of 2 by 1. A caller that
// must keep its values has to pass a copy.
TEST_F(WindowGeometry, SizeAndPositionAreClampedAndWrittenBack)
{
    pinp_tile t = tile(3.0f, -2.0f, 0.01f);
    t.space.stretch_x = 2.0f;
    t.space.word_2 = 1.0f;
    geometry.calc_window(t, true, true, true, false, regs.data());
    EXPECT_EQ(t.space.size, 0.02f);
    EXPECT_EQ(t.space.x, 1.0f);
    EXPECT_EQ(t.space.y, -0.5625f);
    EXPECT_EQ(t.space.stretch_x, 1.0f);
    EXPECT_EQ(t.space.word_2, 0.0f);
}

TEST_F(WindowGeometry, SmallestSizeStepsAndStretchWithoutUnitStretch)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.01f);
    ASSERT_TRUE(geometry.calc_window(t, true, true, true, false, regs.data()));
    // The size counts as 0.02, so the steps are 8192 / 0.02 and 16384 / 0.02.
    EXPECT_EQ(word(regs, 10), 409600);
    EXPECT_EQ(word(regs, 11), 819200);

    // Stretch 2 horizontally: half the step, twice the width.
    pinp_tile s = tile(0.0f, 0.0f, 0.25f);
    s.space.stretch_x = 2.0f;
    ASSERT_TRUE(geometry.calc_window(s, true, true, false, false, regs.data()));
    // Stretch multiplies the size horizontally: 8192 / (0.25 x 2) = 16384, while the vertical step
    // stays 16384 / 0.25 = 65536. The width becomes 960 pixels, so the window starts at 480.
    EXPECT_EQ(word(regs, 10), 16384);
    EXPECT_EQ(word(regs, 11), 65536);
    EXPECT_EQ(word(regs, 13), 480);
    EXPECT_EQ(s.space.stretch_x, 2.0f);
}

TEST_F(WindowGeometry, KeepColourLeavesTheBorderColourWords)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border.colour_1 = {0.0f, 100.0f, 100.0f};
    // The last flag skips words 2 to 4 while the rest of the window is written. The second call,
    // without it, shows that the same tile does have a colour to write.
    ASSERT_TRUE(geometry.calc_window(t, true, false, true, true, regs.data()));
    for (int k : {2, 3, 4})
        EXPECT_EQ(regs[k], untouched);
    ASSERT_TRUE(geometry.calc_window(t, true, false, true, false, regs.data()));
    // Red: 251, 407, 970 in 10 bits.
    EXPECT_EQ(word(regs, 2), 251 >> 2);
    EXPECT_EQ(word(regs, 3), 407 >> 2);
    EXPECT_EQ(word(regs, 4), 970 >> 2);
}

// Raw stored values must never crash or leave an undefined result (the
// sanitiser build checks the arithmetic). A NaN takes the lower limit.
struct raw_case {
    const char* name;
    float size, x, stretch_x;
    float crop_left;
    bool valid;
};

class RawTileValues : public WindowGeometry, public ::testing::WithParamInterface<raw_case> {};

TEST_P(RawTileValues, AreBounded)
{
    const raw_case& c = GetParam();
    pinp_tile t = tile(c.x, 0.0f, c.size);
    t.space.stretch_x = c.stretch_x;
    t.crop.left = c.crop_left;
    // The raw crop value is used for the border width as well, and below as key edge and softness,
    // so one bad number passes through every calculation in turn.
    t.border_width.all = c.crop_left;
    t.border.style = 19;
    // The order matters: the later calls work on what calc_window left behind. They are made for
    // an invalid window too, and have to cope with the off pattern's steps and an empty rectangle.
    EXPECT_EQ(geometry.calc_window(t, true, false, false, false, regs.data()), c.valid);
    // The area has to agree with calc_window on whether there is anything to see.
    EXPECT_EQ(geometry.window_area(t, true, false) > 0, c.valid);
    geometry.choose_filters(word(regs, 10), word(regs, 11), regs.data() + 21);
    const float edges[5] = {c.crop_left, 0, 0, 0, 0};
    geometry.calc_soft_edge(edges, &c.crop_left, false, false, false, 0, regs.data() + 40, regs.data() + 56);
    geometry.calc_border(t, 0, false, false, regs.data() + 40);
    if (!c.valid) {
        EXPECT_EQ(word(regs, 14), -1);
        EXPECT_EQ(word(regs, 10), 4096);
    }
}

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// A NaN size takes the smallest size and is still a window. A NaN position goes to the lower
// limit, where a half-size window lies wholly to the left of the picture, so it is invalid. A
// stretch of 1e30 is limited and passes, while an infinite one is refused.
INSTANTIATE_TEST_SUITE_P(Table, RawTileValues,
                         ::testing::Values(raw_case{"nan_size", nan_f, 0.0f, 1.0f, 0.0f, true},
                                           raw_case{"nan_position", 0.5f, nan_f, 1.0f, 0.0f, false},
                                           raw_case{"zero_stretch", 0.5f, 0.0f, 0.0f, 0.0f, false},
                                           raw_case{"negative_stretch", 0.5f, 0.0f, -1.0f, 0.0f, false},
                                           raw_case{"infinite_stretch", 0.5f, 0.0f, inf_f, 0.0f, false},
                                           raw_case{"nan_stretch", 0.5f, 0.0f, nan_f, 0.0f, false},
                                           raw_case{"huge_stretch", 0.5f, 0.0f, 1e30f, 0.0f, true},
                                           raw_case{"huge_negative_crop", 0.5f, 0.0f, 1.0f, -1e30f, true},
                                           raw_case{"nan_crop", 0.5f, 0.0f, 1.0f, nan_f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// window_area

TEST_F(WindowGeometry, FullPictureAreaFollowsTheClippedRectangle)
{
    // Size 1.0 with the 0.2 % side crops a flex box gets: 1912 pixels wide.
    pinp_tile t = tile(0.0f, 0.0f, 1.0f);
    t.crop.left = t.crop.right = 0.2f;
    // 0.2 % of 1920 is 3.84 pixels per side, and the result is 4 pixels less on each, 1912.
    // Interlaced, the lines are counted per field, 537 and not 1077.
    EXPECT_EQ(geometry.window_area(t, true, true), 1912 * 1077);
    use(hd_i, 0.5625f);
    EXPECT_EQ(geometry.window_area(t, true, true), 1912 * 537);
    EXPECT_EQ(geometry.window_area(t, false, true), 0);
    // A window half off the right edge counts only its visible part.
    use(hd_p, 0.5625f);
    pinp_tile r = tile(0.5f, 0.0f, 0.5f);
    // The window runs from 1440 to 2400, so only the 480 pixels up to the right edge count.
    EXPECT_EQ(geometry.window_area(r, true, true), (1920 - 1440) * (807 - 270));
    for (uint32_t v : regs)
        EXPECT_EQ(v, untouched);
}

// ---------------------------------------------------------------------------
// choose_filters

struct filter_case {
    // A step of 8192 horizontally or 16384 vertically is unit size. Larger steps shrink the
    // picture and select lower rows, down to 0.
    int32_t h_step, v_step;
    int h_row, v_row;
};
void PrintTo(const filter_case& c, std::ostream* os)
{
    *os << "steps " << c.h_step << "/" << c.v_step << " rows " << c.h_row << "/" << c.v_row;
}

class ChooseFilters : public WindowGeometry, public ::testing::WithParamInterface<filter_case> {};

// Word 0 is the switch. Words 3 to 10 hold four horizontal coefficients and words 11 to 16 three
// vertical ones, each written twice in a row. Words 1 and 2 belong to neither and must be left
// alone.
void expect_filter_rows(const uint32_t* f, int h_row, int v_row)
{
    EXPECT_EQ(static_cast<int32_t>(f[0]), 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(static_cast<int32_t>(f[3 + 2 * k]), vxproc_window_geometry::horizontal_filter[h_row][k]);
        EXPECT_EQ(f[4 + 2 * k], f[3 + 2 * k]);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(static_cast<int32_t>(f[11 + 2 * k]), vxproc_window_geometry::vertical_filter[v_row][k]);
        EXPECT_EQ(f[12 + 2 * k], f[11 + 2 * k]);
    }
    EXPECT_EQ(f[1], untouched);
    EXPECT_EQ(f[2], untouched);
}

TEST_P(ChooseFilters, PicksTheRows)
{
    const filter_case& c = GetParam();
    geometry.choose_filters(c.h_step, c.v_step, regs.data());
    expect_filter_rows(regs.data(), c.h_row, c.v_row);
}

// A step of zero takes the unit-size row without dividing by it, and negative steps take row 0.
// The horizontal and vertical rows are chosen separately, as the last case shows with 9 and 11.
INSTANTIATE_TEST_SUITE_P(Table, ChooseFilters,
                         ::testing::Values(filter_case{8192, 16384, 15, 15},   // unit size
                                           filter_case{4096, 8192, 15, 15},    // magnified
                                           filter_case{0, 0, 15, 15},          // no division
                                           filter_case{16384, 32768, 6, 6},    // half size
                                           filter_case{57344, 81920, 0, 0},    // 1/7 and 1/5
                                           filter_case{409600, 819200, 0, 0},  // smallest window
                                           filter_case{-8192, -16384, 0, 0}, filter_case{12288, 20480, 9, 11}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             // Built by appending: no copy into the front of a string.
                             auto n = [](int32_t v) {
                                 std::string digits = std::to_string(v);
                                 // A test name may hold only letters, digits and underscores, so
                                 // the minus sign of a negative step becomes an m.
                                 if (digits[0] == '-')
                                     digits[0] = 'm';
                                 return digits;
                             };
                             std::string name = "h";
                             name += n(c.h_step);
                             name += "_v";
                             name += n(c.v_step);
                             return name;
                         });

// Sweeps the horizontal step upwards from unit size. The row may stay or fall but must not rise
// again, and all 16 have to occur, so a gap or a wrong order in the thresholds shows up.
TEST_F(WindowGeometry, EveryFilterRowIsReachedInOrder)
{
    // One above the highest row, so the first step passes the comparison whatever row it gets.
    int last_h = 16;
    bool seen[16] = {};
    for (int32_t step = 8192; step <= 60000; step += 16) {
        // Clears the row of the previous step, which would otherwise still match if a call wrote
        // nothing.
        std::fill(regs.begin(), regs.end(), untouched);
        geometry.choose_filters(step, 16384, regs.data());
        int row = -1;
        for (int r = 0; r < 16; ++r)
            if (static_cast<int32_t>(regs[3]) == vxproc_window_geometry::horizontal_filter[r][0] &&
                static_cast<int32_t>(regs[9]) == vxproc_window_geometry::horizontal_filter[r][3])
                row = r;
        // A row is recognised by its first and last coefficient. If no row of the table matches,
        // row is still -1 and would be a bad index into seen, so the test has to stop here.
        ASSERT_GE(row, 0) << step;
        EXPECT_LE(row, last_h) << step;
        last_h = row;
        seen[row] = true;
    }
    for (int r = 0; r < 16; ++r)
        EXPECT_TRUE(seen[r]) << r;
}

TEST_F(WindowGeometry, InterlacedSourceChoosesNoFilter)
{
    // The switch is separate from the raster, which is still the progressive one here. Word 0 is
    // written as 0 and the coefficients are not touched.
    geometry.set_progressive(false);
    geometry.choose_filters(16384, 32768, regs.data());
    EXPECT_EQ(word(regs, 0), 0);
    for (int k = 1; k < 17; ++k)
        EXPECT_EQ(regs[k], untouched);
}

// ---------------------------------------------------------------------------
// calc_soft_edge

class SoftEdge : public WindowGeometry {
protected:
    void SetUp() override
    {
        // Valid rectangle {480, 1440, 270, 807}, size 0.5.
        pinp_tile t = tile(0.0f, 0.0f, 0.5f);
        // calc_soft_edge takes its rectangle from the last calc_window on the same object, so each
        // test needs this call first.
        ASSERT_TRUE(geometry.calc_window(t, true, true, true, false, regs.data()));
    }
    int32_t pair(int k) const { return static_cast<int32_t>(out[k]); }
    // Holds two key rectangles in turn: index 0 uses words 0, 1, 4 and 5, and index 1 uses words
    // 2, 3, 6 and 7. Each has its first pixel and line, then its end.
    uint32_t out[8] = {untouched, untouched, untouched, untouched, untouched, untouched, untouched, untouched};
    uint32_t gain = untouched;
};

TEST_F(SoftEdge, KeyRectangleIn32ndsOfAPixel)
{
    const float edges[5] = {0, 0, 0, 0, 0};
    const float softness = 0.0f;
    geometry.calc_soft_edge(edges, &softness, false, false, false, 0, out, &gain);
    EXPECT_EQ(pair(0), 480 * 32);
    EXPECT_EQ(pair(1), 270 * 32);
    EXPECT_EQ(pair(4), 1440 * 32);
    EXPECT_EQ(pair(5), 807 * 32);
    // The gain is 16384 divided by the ramp in pixels. With no softness the ramp counts as 4,
    // giving 4096 and no division by zero.
    EXPECT_EQ(static_cast<int32_t>(gain), 4096);  // ramp at least 4
    for (int k : {2, 3, 6, 7})
        EXPECT_EQ(out[k], untouched);
}

TEST_F(SoftEdge, InsetsAndRampGain)
{
    // 25 % of the window's 960 pixels is 240 pixels per side, all plus left.
    const float edges[5] = {25.0f, 25.0f, 0.0f, 0.0f, 0.0f};
    const float softness = 10.0f;
    geometry.calc_soft_edge(edges, &softness, false, false, false, 1, out, &gain);
    EXPECT_EQ(pair(2), 15360 + 2 * 7680);
    EXPECT_EQ(pair(3), 8640 + 7680);
    EXPECT_EQ(pair(6), 46080 - 7680);
    EXPECT_EQ(pair(7), 25824 - 7680);
    // A softness of 10 % of 960 pixels is a ramp of 96.
    EXPECT_EQ(static_cast<int32_t>(gain), 171);  // 16384 / 96
    EXPECT_EQ(out[0], untouched);
}

TEST_F(SoftEdge, WholeFullWidthAndFullHeight)
{
    const float edges[5] = {0, 0, 0, 0, 0};
    const float softness = 0.0f;
    // int(v + 0.5) truncates toward zero: -320 is written as -319.
    geometry.calc_soft_edge(edges, &softness, true, false, false, 0, out, &gain);
    EXPECT_EQ(pair(0), -319);
    EXPECT_EQ(pair(1), -319);
    EXPECT_EQ(pair(4), 1919 * 32 + 320);
    EXPECT_EQ(pair(5), 1080 * 32 + 320);
    geometry.calc_soft_edge(edges, &softness, false, true, false, 0, out, &gain);
    EXPECT_EQ(pair(0), -319);
    EXPECT_EQ(pair(1), 270 * 32);
    EXPECT_EQ(pair(4), 1919 * 32 + 320);
    EXPECT_EQ(pair(5), 807 * 32);
    geometry.calc_soft_edge(edges, &softness, false, false, true, 0, out, &gain);
    EXPECT_EQ(pair(0), 480 * 32);
    EXPECT_EQ(pair(1), -319);
    EXPECT_EQ(pair(4), 1440 * 32);
    EXPECT_EQ(pair(5), 1080 * 32 + 320);
}

TEST_F(SoftEdge, FarOffScreenIsClamped)
{
    pinp_tile t = tile(-0.9f, 0.0f, 1.0f);
    ASSERT_TRUE(geometry.calc_window(t, true, true, true, false, regs.data()));
    const float edges[5] = {0, 0, 0, 0, 0};
    const float softness = 0.0f;
    geometry.calc_soft_edge(edges, &softness, false, false, false, 0, out, &gain);
    // The window starts at -0.9 x 1920 = -1728 pixels, or -55296 units. That is held at -16000,
    // and the same rounding as above makes it -15999. The end, at pixel 192, is within the limits.
    EXPECT_EQ(pair(0), -15999);
    EXPECT_EQ(pair(4), 192 * 32);
}

TEST_F(SoftEdge, InterlacedKeyRectangleIsInFrameLines)
{
    use(sd_625, 0.75f);
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    ASSERT_TRUE(geometry.calc_window(t, true, true, true, false, regs.data()));
    // Field lines in the window words, frame lines in the key rectangle.
    const window_rect v = geometry.valid_rect();
    const float edges[5] = {0, 0, 0, 0, 0};
    const float softness = 0.0f;
    geometry.calc_soft_edge(edges, &softness, false, false, false, 0, out, &gain);
    // A field line is two frame lines of 32 units each, hence 64. Pixels are not affected by
    // interlace.
    EXPECT_EQ(pair(1), v.first_line * 64);
    EXPECT_EQ(pair(5), v.last_line * 64);
    EXPECT_EQ(pair(0), v.first_pixel * 32);
}

// ---------------------------------------------------------------------------
// calc_border

class Border : public SoftEdge {
protected:
    // Window word k of the block at word 40.
    int32_t w(int k) const { return static_cast<int32_t>(regs[k]); }
    // The key has to come first, because calc_border measures its outer and inner rectangles from
    // the key rectangle. Both write into the block at word 40, and the key's gain goes to word 56.
    void key_and_border(pinp_tile& t)
    {
        const float edges[5] = {0, 0, 0, 0, 0};
        const float softness = 0.0f;
        geometry.calc_soft_edge(edges, &softness, false, false, false, 0, regs.data() + 40, regs.data() + 56);
        geometry.calc_border(t, 0, false, false, regs.data() + 40);
    }
    // A colour block is 16 words in four groups of four: Y, Cr, Cb and opacity. Cr comes before Cb
    // here, the reverse of their order in ycbcr10.
    void expect_entry(int block, int entry, const ycbcr10& c, int32_t opacity)
    {
        EXPECT_EQ(w(block + entry), c.y) << block << "/" << entry;
        EXPECT_EQ(w(block + 4 + entry), c.cr) << block << "/" << entry;
        EXPECT_EQ(w(block + 8 + entry), c.cb) << block << "/" << entry;
        EXPECT_EQ(w(block + 12 + entry), opacity) << block << "/" << entry;
    }
};

TEST_F(Border, NoBorderGivesTheWholeFrameAndBlackBlockA)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border.style = 0;
    t.border_width.all = 5.0f;
    // Style 0 wins over the width of 5. The outer rectangle opens to the whole frame so that it
    // cuts nothing off, and the inner rectangle, its gains and block B are not written.
    geometry.calc_border(t, 0, false, false, regs.data() + 40);
    EXPECT_EQ(w(48), 0);
    EXPECT_EQ(w(49), 0);
    EXPECT_EQ(w(52), 1921 * 32);
    EXPECT_EQ(w(53), 1081 * 32);
    EXPECT_EQ(w(57), 8192);
    EXPECT_EQ(w(70), 0);
    for (int e = 0; e < 4; ++e)
        expect_entry(79, e, {64, 512, 512}, 940);
    for (int k : {58, 60, 68, 71, 95})
        EXPECT_EQ(regs[k], untouched) << k;

    // With both flags set the rectangle is measured from the picture centre: 960 + 10 pixels and
    // 540 + 10 lines to each side. The last group changes from 940 to 64.
    geometry.calc_border(t, 0, true, true, regs.data() + 40);
    EXPECT_EQ(w(48), -970 * 32);
    EXPECT_EQ(w(49), -550 * 32);
    EXPECT_EQ(w(52), 970 * 32);
    EXPECT_EQ(w(53), 550 * 32);
    for (int e = 0; e < 4; ++e)
        expect_entry(79, e, {64, 512, 512}, 64);

    // Style 1 without any width is no border either.
    t.border.style = 1;
    t.border_width.all = 0.0f;
    // Marks the first word of the inner rectangle again, to show whether this call writes it.
    regs[60] = untouched;
    geometry.calc_border(t, 0, false, false, regs.data() + 40);
    EXPECT_EQ(regs[60], untouched);
    EXPECT_EQ(w(70), 0);
}

TEST_F(Border, PlainBorderRectanglesGainsAndColour)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border_width.all = 2.0f;
    t.border.colour_1 = {0.0f, 100.0f, 100.0f};
    key_and_border(t);
    // Outer: 2 % of 960 pixels = 19.2 pixels inside the key rectangle.
    EXPECT_EQ(w(48), 15974);
    EXPECT_EQ(w(49), 9254);
    EXPECT_EQ(w(52), 45466);
    EXPECT_EQ(w(53), 25210);
    EXPECT_EQ(w(57), 4096);
    // Inner: half the border width, softness 2 % of 960.
    EXPECT_EQ(w(60), 15667);
    EXPECT_EQ(w(61), 8947);
    EXPECT_EQ(w(64), 45773);
    EXPECT_EQ(w(65), 25517);
    EXPECT_EQ(w(68), 853);
    EXPECT_EQ(w(69), 853);
    EXPECT_EQ(w(58), 4096);
    EXPECT_EQ(w(59), 4096);
    EXPECT_EQ(w(70), 0);
    for (int e = 0; e < 4; ++e) {
        expect_entry(79, e, {251, 407, 970}, 1024);
        expect_entry(95, e, {251, 407, 970}, 1024);
    }
}

TEST_F(Border, TwoColourStyleAndOpacity)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border_width.all = 2.0f;
    t.border.style = 2;
    t.border.opacity = 50.0f;
    key_and_border(t);
    const ycbcr10 c1 = hsv_to_ycbcr10(t.border.colour_1);
    const ycbcr10 c2 = hsv_to_ycbcr10(t.border.colour_2);
    for (int e = 0; e < 4; ++e) {
        // Style 2 puts the first colour in block A and the second in block B, where style 1 uses
        // the first for both. An opacity of 50 % is 512 of 1024.
        expect_entry(79, e, c1, 512);
        expect_entry(95, e, c2, 512);
    }
}

TEST_F(Border, CircleIsCentredOnTheKeyRectangle)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border_width.all = 2.0f;
    t.border.style = 13;
    key_and_border(t);
    EXPECT_EQ(w(70), 1);
    // The centre is the middle of the key rectangle: (15360 + 46080) / 2 = 30720 and (8640 +
    // 25824) / 2 = 17232.
    EXPECT_EQ(w(71), 30720);
    EXPECT_EQ(w(72), 17232);
    EXPECT_EQ(w(75), 30720);
    EXPECT_EQ(w(76), 17232);
    // The radii are half the heights of the three rectangles, the shorter side, so the circle
    // fits. The rectangles are then written relative to the centre, from minus to plus the radius,
    // and not as picture positions.
    const int32_t key = (25824 - 8640) / 2;
    const int32_t outer = (25210 - 9254) / 2;
    const int32_t inner = (25517 - 8947) / 2;
    EXPECT_EQ(w(40), -key);
    EXPECT_EQ(w(41), -key);
    EXPECT_EQ(w(44), key);
    EXPECT_EQ(w(45), key);
    EXPECT_EQ(w(48), -outer);
    EXPECT_EQ(w(53), outer);
    EXPECT_EQ(w(60), -inner);
    EXPECT_EQ(w(65), inner);
}

TEST_F(Border, CurvedCorners)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border_width.all = 2.0f;
    t.border.style = 19;
    key_and_border(t);
    // p = 0.5 x 1920 x 0.01 = 9.6; R = 25 x 9.6 x 32 = 7680.
    EXPECT_EQ(w(70), 1);
    // Words 71, 72, 75 and 76 lie one radius inside the key rectangle: the right and bottom edges
    // first, then the left and top ones.
    EXPECT_EQ(w(71), 46080 - 7680);
    EXPECT_EQ(w(72), 25824 - 7680);
    EXPECT_EQ(w(75), 15360 + 7680);
    EXPECT_EQ(w(76), 8640 + 7680);
    EXPECT_EQ(w(40), -7680);
    EXPECT_EQ(w(45), 7680);
    EXPECT_EQ(w(48), -7680);
    // Only the far end of the outer and inner ranges is drawn in, by the full border of 614 and by
    // half of it, 307. The near end stays at -7680.
    EXPECT_EQ(w(52), 7680 - 614);
    EXPECT_EQ(w(53), 7680 - 614);
    EXPECT_EQ(w(64), 7680 - 307);
    const ycbcr10 c1 = hsv_to_ycbcr10(t.border.colour_1);
    expect_entry(79, 0, c1, 1024);
    expect_entry(95, 3, c1, 1024);
}

TEST_F(Border, CurvedCornersWithoutWidthAndTinyRadius)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border.style = 20;
    t.border.corner_radius = 0.1f;
    t.border_width.softness = 10.0f;
    key_and_border(t);
    // A radius below 0.5 is raised and written back to the tile, so the calculation below uses
    // 0.5.
    EXPECT_EQ(t.border.corner_radius, 0.5f);
    // R = int(0.5 x 9.6 x 32 + 0.5) = 154; the outer end is raised to
    // 3 x int(10 x 32).
    EXPECT_EQ(w(40), -154);
    EXPECT_EQ(w(52), 960);
    // No width: the border goes transparent.
    const ycbcr10 c2 = hsv_to_ycbcr10(t.border.colour_2);
    // Style 20 takes the second colour for block B, where style 19 uses the first. The colour is
    // still written although its opacity is 0.
    expect_entry(95, 1, c2, 0);
}

TEST_F(Border, LitBorderSidesTakeTheirEntries)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border_width.all = 2.0f;
    t.border.light_angle = 0.0f;
    const ycbcr10 light = hsv_to_ycbcr10(t.border.light_colour);
    const ycbcr10 black = {64, 512, 512};

    // Style 9: opacity from the light; side 0 faces the light (entry 1),
    // side 2 faces away (entry 3). kA = 0.7, kB = 0.7 x 0.4.
    t.border.style = 9;
    key_and_border(t);
    // 0.7 x 1024 = 716.8 is rounded to 717, and 0.28 x 1024 = 286.7 to 287. Block B has the light
    // and the black exchanged, so each side is bright in one block and dark in the other.
    expect_entry(79, 1, light, 717);
    expect_entry(95, 1, black, 287);
    expect_entry(79, 3, black, 287);
    expect_entry(95, 3, light, 717);
    // The cosine of a right angle does not come out as exactly 0 in floating point, so a rounded 1
    // is accepted.
    EXPECT_LE(w(79 + 12 + 0), 1);  // sides 1 and 3 are lit edge-on
    EXPECT_LE(w(79 + 12 + 2), 1);

    t.border.style = 8;  // block B as block A
    key_and_border(t);
    expect_entry(95, 1, light, 717);
    expect_entry(95, 3, black, 287);

    t.border.style = 11;  // no highlight in block A
    key_and_border(t);
    EXPECT_EQ(w(79 + 12 + 1), 0);
    expect_entry(95, 3, light, 717);

    t.border.style = 12;  // nothing in block B
    key_and_border(t);
    expect_entry(79, 1, light, 717);
    EXPECT_EQ(w(95 + 12 + 1), 0);

    // Style 4: blends over colour 1 (A) and colour 2 (B) at full opacity.
    t.border.style = 4;
    key_and_border(t);
    const ycbcr10 c1 = hsv_to_ycbcr10(t.border.colour_1);
    const ycbcr10 c2 = hsv_to_ycbcr10(t.border.colour_2);
    // The blend weights are 716 and 286 because they are cut off, while the opacities above are
    // rounded.
    expect_entry(79, 1, vxproc_window_geometry::blend_colour(c1, light, 716), 1024);
    expect_entry(95, 1, vxproc_window_geometry::blend_colour(c2, black, 286), 1024);

    // The light offset turns the light by half a turn: side 0 is now dark.
    t.space.light_offset = 0.5f;
    t.border.style = 9;
    key_and_border(t);
    expect_entry(79, 1, black, 287);
}

// These styles, among them a negative one, are outside the coloured ones. The first word of block
// A and the last of block B are checked, and word 70 shows that no curve is switched on.
TEST_F(Border, StylesWithoutColourLeaveTheBlocks)
{
    pinp_tile t = tile(0.0f, 0.0f, 0.5f);
    t.border_width.all = 2.0f;
    for (int style : {15, 18, 21, -1}) {
        t.border.style = style;
        key_and_border(t);
        EXPECT_EQ(regs[79], untouched) << style;
        EXPECT_EQ(regs[110], untouched) << style;
        EXPECT_EQ(w(70), 0) << style;
    }
}

TEST(WindowColours, BlendAndEdgeColour)
{
    // A weight of 1024 would be the second colour alone, so 512 is the exact middle and 0 gives
    // back the first.
    const ycbcr10 m = vxproc_window_geometry::blend_colour({100, 200, 300}, {200, 400, 600}, 512);
    EXPECT_EQ(m.y, 150);
    EXPECT_EQ(m.cb, 300);
    EXPECT_EQ(m.cr, 450);
    const ycbcr10 a = vxproc_window_geometry::blend_colour({100, 200, 300}, {200, 400, 600}, 0);
    EXPECT_EQ(a.cr, 300);

    // A raw highlight far beyond 100 % extrapolates past the light colour;
    // at the limits the result saturates on the side it heads for.
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    struct extreme {
        int32_t a, b, k, want;
    };
    // Going from a to b with a large positive weight runs past b, and with a negative one back
    // past a. The difference between the limits alone does not fit in 32 bits, so it must be held
    // at the limit and not wrap. With a equal to b there is no distance, and the weight has no
    // effect.
    for (const extreme& e : {extreme{hi, lo, hi, lo}, extreme{lo, hi, hi, hi}, extreme{hi, lo, lo, hi},
                             extreme{lo, hi, lo, lo}, extreme{hi, hi, lo, hi}, extreme{lo, lo, hi, lo}}) {
        const ycbcr10 r = vxproc_window_geometry::blend_colour({e.a, e.a, e.b}, {e.b, e.b, e.a}, e.k);
        EXPECT_EQ(r.y, e.want) << e.a << " " << e.b << " " << e.k;
        EXPECT_EQ(r.cb, e.want) << e.a << " " << e.b << " " << e.k;
    }

    uint32_t block[16] = {};
    vxproc_window_geometry::set_edge_colour(block, 2, {1, 2, 3}, 4);
    EXPECT_EQ(block[2], 1u);   // Y
    EXPECT_EQ(block[6], 3u);   // Cr
    EXPECT_EQ(block[10], 2u);  // Cb
    EXPECT_EQ(block[14], 4u);  // opacity
}

// ---------------------------------------------------------------------------
// process_windows

TEST_F(WindowGeometry, ProcessWindowsFillsFourRecords)
{
    // The four tiles cover the four outcomes in one call: a normal window, one switched off, one
    // that is enabled but empty, and the smallest one.
    picture_in_picture pinp;
    std::memset(&pinp, 0, sizeof pinp);
    pinp.tile[0] = tile(0.0f, 0.0f, 0.5f);
    pinp.tile[0].crop.softness = 10.0f;
    pinp.tile[0].border_width.all = 2.0f;
    pinp.tile[1] = tile(-0.5f, 0.0f, 0.5f);
    pinp.tile[1].on = 0;
    pinp.tile[2] = tile(0.0f, 0.0f, 0.5f);
    pinp.tile[2].crop.all = 50.0f;  // invalid
    pinp.tile[3] = tile(0.0f, 0.0f, 0.01f);
    pinp.tile[3].crop.softness = 10.0f;
    pinp.tile[3].border.style = 0;
    const bool inset[4] = {true, false, false, true};

    // The windows are done in turn on one object, so the state read from it afterwards is that of
    // the last one.
    geometry.process_windows(pinp, inset, regs.data(), 4);

    const uint32_t* w0 = regs.data();
    // Records follow each other at a distance of 111 words.
    const uint32_t* w1 = w0 + 111;
    const uint32_t* w2 = w0 + 222;
    const uint32_t* w3 = w0 + 333;
    // Window 0: no border rectangle of its own (words 17 to 20 untouched),
    // key with a 10 % ramp, the border of style 1.
    EXPECT_EQ(w0[13], 480u);
    EXPECT_EQ(w0[17], untouched);
    EXPECT_EQ(w0[21], 1u);
    EXPECT_EQ(static_cast<int32_t>(w0[40]), 15360);
    EXPECT_EQ(static_cast<int32_t>(w0[56]), 171);
    EXPECT_EQ(static_cast<int32_t>(w0[48]), 15974);
    EXPECT_EQ(geometry.window_rectangle(0).first_pixel, 480);
    EXPECT_EQ(geometry.window_rectangle(0).last_line, 808);
    // Window 1 is off; its rectangle entry keeps the last enabled window's.
    EXPECT_EQ(static_cast<int32_t>(w1[14]), -1);
    EXPECT_EQ(w1[5], untouched);
    EXPECT_EQ(geometry.window_rectangle(1).first_pixel, 480);
    // Window 2 is invalid: the key closes (60 % from every side, no ramp).
    EXPECT_EQ(static_cast<int32_t>(w2[14]), -1);
    // The left edge lies beyond the right one, so no pixel is inside the key. The ramp is the
    // minimum of 4, giving 4096, as this tile has no softness.
    EXPECT_GT(static_cast<int32_t>(w2[40]), static_cast<int32_t>(w2[44]));
    EXPECT_EQ(static_cast<int32_t>(w2[56]), 4096);
    // Window 3: the record's size is not written; the key closes in by half
    // the ramp on every side.
    EXPECT_EQ(pinp.tile[3].space.size, 0.01f);
    EXPECT_EQ(static_cast<int32_t>(w3[10]), 409600);
    // Window 3 was done last, so this is its rectangle.
    const window_rect v = geometry.valid_rect();
    // The window width in units, 38.4 pixels x 32. Half of the 10 % ramp is 5 % of it, about 61
    // units.
    const float u = 1920.0f * 32.0f * 0.02f;
    EXPECT_EQ(static_cast<int32_t>(w3[40]),
              static_cast<int32_t>(static_cast<float>(v.first_pixel) * 32.0f + 5.0f * u * 0.01f + 0.5f));
    EXPECT_EQ(static_cast<int32_t>(w3[70]), 0);
}

}  // namespace
