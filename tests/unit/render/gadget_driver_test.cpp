// The menu overlay renderer against the in-process virtual board: palette
// and window registers, drawing on the canvas, the transfer to the frame
// store, and the picture the virtual FPGA shows from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/vxproc_fpga_driver.h"
#include "state/video_format.h"
#include "menu_files.h"
#include "sim/picture.h"
#include "sim/virtual_board.h"
#include "test_pictures.h"
#include "unit/board/board_fixture.h"
#include "unit/case_names.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

using case_names::PrintTo;

using gd = vxproc_menu_gadget_driver;

// The third and fourth values are the reciprocals of the width and height, so they must change
// along with them. The fifth is 1080 / 1920 = 0.5625 for the HD rasters, while the SD ones carry
// 0.75, which is not their pixel ratio (576 / 720 is 0.8).
constexpr video_format fmt_1080p{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 60, false, false};
constexpr video_format fmt_1080i{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 60, true, false};
constexpr video_format fmt_720p{1280, 720, 1.0f / 1280, 1.0f / 720, 0.5625f, 60, false, false};
constexpr video_format fmt_625i{720, 576, 1.0f / 720, 1.0f / 576, 0.75f, 50, true, true};
constexpr video_format fmt_525i{720, 486, 1.0f / 720, 1.0f / 486, 0.75f, 59, true, true};

// Switcher register word 0 code of a raster, as the virtual board reads it.
constexpr uint32_t code_1080p = 0, code_1080i = 2, code_720p = 4;

// The renderer writes its registers into the two arrays held here, and the tests read them back or
// copy them to the virtual board. The usual order is format, start(), set_std(), place(), drawing,
// transfer_canvas(), publish(); steps a test does not need are left out.
class GadgetTest : public board_test::BoardTest {
protected:
    // The base fixture is set up first. A test for another raster assigns format after this has
    // run but before start(), which hands the format to the renderer.
    void SetUp() override
    {
        BoardTest::SetUp();
        overlay.fill(0);
        still.fill(0);
        format = fmt_1080p;
    }

    // Initialises the renderer on the fixture's arrays and, if a path is given, reads that font.
    // Printed text is captured and dropped. Google Test permits one stdout capture at a time, so
    // this must not be called while a test is capturing.
    void start(const std::string& font_path = "")
    {
        ::testing::internal::CaptureStdout();
        g.initialise(&format, overlay.data(), still.data());
        if (!font_path.empty())
            g.font().read_font_file(font_path.c_str());
        ::testing::internal::GetCapturedStdout();
    }

    // The per-field placement with style, position and key mode.
    void place(int32_t style, int32_t position, int32_t key_mode)
    {
        // The order in the array is style, position, key mode. The register array is passed along,
        // so the window, flags and palette entries can be read from it as soon as the call
        // returns.
        int32_t settings[3] = {style, position, key_mode};
        g.set_position(settings, overlay.data());
    }

    // Standards 0 to 9 are used by the window cases; tests also pass 11 for no standard and -1 to
    // force a re-send. A call may run transfers of its own, which then show up in the request
    // counts.
    void set_std(int s)
    {
        ::testing::internal::CaptureStdout();
        g.set_std(s);
        ::testing::internal::GetCapturedStdout();
    }

    // Returns the block writes of one transfer, as the counters are cleared just before it. It is
    // not a plain query: the transfer also moves on to the other bank, so two calls in a row can
    // give different figures.
    unsigned blocks_of_transfer()
    {
        vxsim::reset_request_counts();
        g.transfer_canvas();
        return vxsim::request_counts().write_block;
    }

    // What the register upload would carry to the FPGA.
    void publish(uint32_t standard_code)
    {
        // The board sees a snapshot of the registers. Whatever changes them afterwards, such as
        // hide_menu() or another transfer, needs a further publish() before the picture follows.
        vxsim::set_fpga_word(vxsim::switcher_fpga, 0, standard_code);
        for (int i = 0; i < overlay_reg::words; ++i)
            vxsim::set_fpga_word(vxsim::switcher_fpga, size_t(7736 + i), overlay[size_t(i)]);
        // Of the still store registers only the plane address is copied. It names the bank written
        // last, so publish() belongs after transfer_canvas().
        vxsim::set_fpga_word(vxsim::switcher_fpga, still_store_word(still_store_reg::menu_plane_address),
                             still[still_store_reg::menu_plane_address]);
    }

    // The overlay pixel that entry e draws, with the registers now set.
    uint32_t pixel_of(int e) const
    {
        // The registers hold 8-bit levels, of which a pixel keeps the top 6 bits: Y at bit 0, Cb
        // at 6, Cr at 12 and the key at 18. For entry 5 with key 2, 199, 175 and 69 become 49, 43
        // and 17. The result follows the present registers, so it matches a drawn pixel only if
        // the palette and keys have not changed since the drawing.
        return (overlay[size_t(6 + e)] >> 2) | (overlay[size_t(22 + e)] >> 2) << 6 |
               (overlay[size_t(38 + e)] >> 2) << 12 | (overlay[size_t(54 + e)] & 3) << 18;
    }

    video_format format;
    std::array<uint32_t, overlay_reg::words> overlay{};
    std::array<uint32_t, 64> still{};
    // Declared after the format and the register arrays, so it is destroyed before them and they
    // outlive it.
    gd g;
};

// --- palette and window -------------------------------------------------------

TEST_F(GadgetTest, InitialiseLoadsTheDefaultPaletteWindowAndPlaneAddress)
{
    start();
    // These are 10-bit levels, while the registers take the upper 8 bits: 796 becomes 199. The
    // registers of one component lie together, 16 in a row, starting at 6 for Y, 22 for Cb, 38 for
    // Cr and 54 for the keys.
    const int y[16] = {96, 796, 760, 251, 251, 796, 64, 0, 0, 0, 0, 0, 288, 512, 736, 960};
    const int cb[16] = {512, 272, 278, 407, 970, 700, 512, 0, 0, 0, 0, 0, 512, 512, 512, 512};
    const int cr[16] = {512, 309, 632, 970, 407, 278, 512, 0, 0, 0, 0, 0, 512, 512, 512, 512};
    for (int e = 0; e < 16; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(overlay[size_t(6 + e)], uint32_t(y[e] >> 2));
        EXPECT_EQ(overlay[size_t(22 + e)], uint32_t(cb[e] >> 2));
        EXPECT_EQ(overlay[size_t(38 + e)], uint32_t(cr[e] >> 2));
        // The starting keys are 0 or 128, whereas place() writes 0 or 2. The low two bits of 128
        // are zero, so pixel_of() gives key 0 for these entries until place() has run.
        const bool zero_key = e == 0 || (e >= 7 && e <= 11);
        EXPECT_EQ(overlay[size_t(54 + e)], zero_key ? 0u : 128u);
    }
    EXPECT_EQ(overlay[overlay_reg::flags], 0u);
    // The starting window ends at 384 + 1152 = 1536 and 120 + 512 = 632, one past the canvas. The
    // window that place() computes ends on the last column and line instead, for example 1535.
    EXPECT_EQ(overlay[overlay_reg::x0], 384u);
    EXPECT_EQ(overlay[overlay_reg::x1], 1536u);
    EXPECT_EQ(overlay[overlay_reg::y0], 120u);
    EXPECT_EQ(overlay[overlay_reg::y1], 632u);
    // The plane address counts blocks: frame 190 times 5404 blocks per frame is 1026760. Bank 1
    // lies one frame further on, at 191.
    EXPECT_EQ(still[still_store_reg::menu_plane_address], 190u * 5404u);
}

// The edges are inclusive, so x1 - x0 + 1 is the width shown. With standard -1 the test leaves out
// set_std(), and the renderer places the window knowing the format alone.
struct window_case {
    const char* what;
    int standard;  // -1: none set (11)
    video_format format;
    int32_t position;
    int x0, x1, y0, y1;
    uint32_t flags;  // with the menu off
};

class GadgetWindow : public GadgetTest, public ::testing::WithParamInterface<window_case> {};

// Switching the menu on is checked after another place(), which carries the state into bit 0 of
// the flags. Hiding it must clear that bit at once, without a place() in between, and leave the
// other flags alone.
TEST_P(GadgetWindow, PlacesTheWindowOnTheRaster)
{
    const auto& c = GetParam();
    format = c.format;
    start();
    if (c.standard >= 0)
        set_std(c.standard);
    place(0, c.position, 1);
    EXPECT_EQ(int32_t(overlay[overlay_reg::x0]), c.x0);
    EXPECT_EQ(int32_t(overlay[overlay_reg::x1]), c.x1);
    EXPECT_EQ(int32_t(overlay[overlay_reg::y0]), c.y0);
    EXPECT_EQ(int32_t(overlay[overlay_reg::y1]), c.y1);
    EXPECT_EQ(overlay[overlay_reg::flags], c.flags);
    g.set_menu_on(true);
    place(0, c.position, 1);
    EXPECT_EQ(overlay[overlay_reg::flags], c.flags | 1u);
    g.hide_menu();
    EXPECT_EQ(overlay[overlay_reg::flags], c.flags);
}

// Centred on 1080p, x is (1920 - 1152) / 2 = 384 to 1535 and y is (1080 - 512) / 2 = 284 to 795.
// On 1080i the lines are field lines, so 284 becomes 142 and 256 lines are shown, with flag 4 set.
// On 720p the canvas shrinks to two thirds, 768 columns. The SD windows are cut to 720 columns and
// to 288 or 243 field lines. Positions above the table land where 9 does, and negative ones where
// 0 does.
INSTANTIATE_TEST_SUITE_P(
    Rasters, GadgetWindow,
    ::testing::Values(window_case{"p1080_centre", 0, fmt_1080p, 5, 384, 1535, 284, 795, 0},
                      window_case{"p1080_right_bottom", 0, fmt_1080p, 9, 720, 1871, 541, 1052, 0},
                      window_case{"p1080_left_top", 0, fmt_1080p, 1, 48, 1199, 27, 538, 0},
                      window_case{"p1080_centre_top", 0, fmt_1080p, 2, 384, 1535, 27, 538, 0},
                      window_case{"p1080_right_centre", 0, fmt_1080p, 6, 720, 1871, 284, 795, 0},
                      window_case{"before_any_standard", -1, fmt_1080p, 0, 384, 1535, 284, 795, 0},
                      window_case{"i1080_centre_field_lines", 2, fmt_1080i, 5, 384, 1535, 142, 397, 4},
                      window_case{"i1080_bottom", 3, fmt_1080i, 8, 384, 1535, 251, 506, 4},
                      window_case{"p720_centre_scaled", 6, fmt_720p, 0, 256, 1023, 190, 530, 0},
                      window_case{"p720_right_bottom", 7, fmt_720p, 9, 480, 1247, 361, 701, 0},
                      window_case{"i1080_before_the_menu_knows_the_standard", -1, fmt_1080i, 8, 384, 1535, 0, 511, 0},
                      window_case{"sd625_clipped", 8, fmt_625i, 5, 0, 719, 0, 287, 0},
                      window_case{"sd525_clipped", 9, fmt_525i, 9, 0, 719, 0, 242, 0},
                      window_case{"position_above_table", 0, fmt_1080p, 12, 720, 1871, 541, 1052, 0},
                      window_case{"position_negative", 0, fmt_1080p, -7, 384, 1535, 284, 795, 0},
                      window_case{"position_huge", 0, fmt_1080p, INT32_MAX, 720, 1871, 541, 1052, 0}),
    [](const ::testing::TestParamInfo<window_case>& i) { return std::string(i.param.what); });

TEST_F(GadgetTest, KeysFollowTheKeyMode)
{
    start();
    // Mode 0 gives each entry key 2, mode 1 takes the key from entry 0, and mode 2 takes it from
    // them all. Modes out of range are not refused: -5 acts as 0, and 7 acts as 1 rather than as
    // the nearest mode, 2.
    const struct {
        int32_t mode;
        uint32_t entry0, others;
    } cases[] = {{0, 2, 2}, {1, 0, 2}, {2, 0, 0}, {-5, 2, 2}, {7, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Style 3 leaves the colours of entry 4 alone, so the key mode is what varies here.
        place(3, 5, c.mode);
        EXPECT_EQ(overlay[54], c.entry0);
        for (int e = 1; e < 16; ++e)
            EXPECT_EQ(overlay[size_t(54 + e)], c.others) << "entry " << e;
    }
}

TEST_F(GadgetTest, StyleSetsEntryFourAndOtherStylesLeaveIt)
{
    start();
    // The cases run on one renderer and their order matters: styles 3 and -1 expect the 32, 128,
    // 128 that style 2 left behind. Moving style 2 would break the two rows after it.
    const struct {
        int32_t style, key_mode;
        uint32_t y, cb, cr, key;
    } cases[] = {{0, 1, 251 >> 2, 970 >> 2, 407 >> 2, 2},
                 {1, 0, 128, 128, 128, 2},
                 {2, 2, 32, 128, 128, 0},
                 {3, 1, 32, 128, 128, 2},  // entry 4 as style 2 left it; the key from the key mode
                 {-1, 1, 32, 128, 128, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        place(c.style, 5, c.key_mode);
        EXPECT_EQ(overlay[6 + 4], c.y);
        EXPECT_EQ(overlay[22 + 4], c.cb);
        EXPECT_EQ(overlay[38 + 4], c.cr);
        EXPECT_EQ(overlay[54 + 4], c.key);
    }
}

// --- drawing ---------------------------------------------------------------------

TEST_F(GadgetTest, PixelsCarryThePaletteEntryAndPointsOffTheCanvasAreNotWritten)
{
    start();
    place(0, 5, 0);
    g.put_pixel(3, 4, 5);
    // Worked out from the 10-bit palette: 796 >> 4 = 49, 700 >> 4 = 43 and 278 >> 4 = 17, with key
    // 2 on top because place() used key mode 0.
    EXPECT_EQ(g.canvas_pixel(3, 4), (796u >> 4) | (700u >> 4) << 6 | (278u >> 4) << 12 | 2u << 18);

    // Each of these lies off the canvas on one axis; several would land on
    // it through a flat index.
    const int off[][2] = {{1152, 0}, {1153, 0}, {-1, 1}, {0, 512}, {5, -1}, {2000, 3}, {INT32_MIN, 0}};
    for (const auto& p : off)
        g.put_pixel(p[0], p[1], 5);
    g.blend_pixel(1152, 0, 5, 255);
    g.put_pixel_ycbcr(-1, 2, 200, 100, 100, 5);
    // The line asks for columns 1150 to 1159, of which 1150 and 1151 exist. It must be cut at the
    // edge, neither dropped whole nor carried on into row 1.
    g.draw_hline(1150, 0, 10, 5);
    // The whole canvas is counted, so a stray write is found wherever it lands. Key 2 makes a
    // drawn pixel of entry 5 nonzero, which is what the count relies on.
    int written = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1152; ++x)
            written += g.canvas_pixel(x, y) != 0;
    EXPECT_EQ(written, 1 + 2) << "the pixel at (3, 4) and the two of the line inside the canvas";
}

TEST_F(GadgetTest, FrameDrawsItsBorderOnly)
{
    start();
    place(0, 5, 0);
    // The rectangle covers columns 10 to 39 and rows 20 to 31. A border of 2 leaves columns 12 to
    // 37 and rows 22 to 29 untouched, and the probes sit on both sides of these limits.
    g.draw_frame(gadget_rect{10, 20, 30, 12}, 2, 3);
    const uint32_t p = pixel_of(3);
    const struct {
        int x, y;
        bool drawn;
    } probes[] = {{10, 20, true},  {39, 20, true},  {10, 31, true},  {39, 31, true}, {11, 21, true},
                  {12, 22, false}, {37, 29, false}, {25, 25, false}, {38, 25, true}, {25, 30, true},
                  {9, 20, false},  {40, 25, false}, {25, 32, false}, {25, 19, false}};
    for (const auto& q : probes) {
        SCOPED_TRACE(std::to_string(q.x) + "," + std::to_string(q.y));
        EXPECT_EQ(g.canvas_pixel(q.x, q.y), q.drawn ? p : 0u);
    }
}

TEST_F(GadgetTest, GradientTintsTheTopRowAndApproachesTheEntryDownwards)
{
    start();
    place(0, 5, 0);
    // Entry 13 is mid grey (128 8-bit); target white (Y 960), amount 128.
    g.fill_gradient(gadget_rect{0, 0, 4, 4}, 13, 960, 512, 512, 128);
    // top = 128 + ((240 - 128) * 128 >> 8) = 184; step 256; row i: 184 + (-56 i 256 >> 10)
    const int rows[4] = {184, 170, 156, 142};
    // The mask keeps the 6 luma bits, so 184 is compared as 46. Row 1 is 184 + (-56 * 256 >> 10) =
    // 184 - 14 = 170. The last row stops at 142, short of the entry's own 128.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.canvas_pixel(2, i) & 63u, uint32_t(rows[i] >> 2)) << "row " << i;
    EXPECT_EQ(g.canvas_pixel(2, 4), 0u);

    // A height of zero or less must draw nothing. The probes are the rectangle's corner and the
    // row above it, where a negative height could otherwise reach.
    g.fill_gradient(gadget_rect{100, 100, 10, 0}, 13, 960, 512, 512, 128);
    g.fill_gradient(gadget_rect{100, 100, 10, -3}, 13, 960, 512, 512, 128);
    EXPECT_EQ(g.canvas_pixel(100, 100), 0u);
    EXPECT_EQ(g.canvas_pixel(100, 99), 0u);
}

TEST_F(GadgetTest, RgbToYcbcrUsesIntegerLevels)
{
    // The expected values are exact, so a change of rounding shows up here. Black gives luma 16
    // and white 255, and both keep Cb and Cr at the neutral 128.
    const struct {
        int r, g, b, y, cb, cr;
    } cases[] = {
        {0, 0, 255, 34, 255, 116}, {255, 255, 255, 255, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 70, 98, 255}};
    for (const auto& c : cases) {
        int y, cb, cr;
        gd::rgb_to_ycbcr8(c.r, c.g, c.b, y, cb, cr);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(cb, c.cb);
        EXPECT_EQ(cr, c.cr);
    }
}

// --- text ---------------------------------------------------------------------------

TEST_F(GadgetTest, TextIsPlacedByAlignmentAndBlendsCoverage)
{
    start(menu_test::write_font(menu_test::fixture_font()));
    place(0, 5, 0);
    const gadget_rect r{100, 50, 40, 30};  // line top 50 + (30 - 28) / 2 = 51
    // "AB": width 7 + 3 = 10; 'B' is the solid box, drawn at pen + 0, line top + 0.
    const struct {
        int alignment, b_x;
    } cases[] = {{0, 100 + 4 + 7}, {1, 100 + 15 + 7}, {2, 100 + 30 + 7}, {9, 100 + 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        // Repainted for each case, since blending reads the pixels below and the text of the
        // previous alignment would still be there.
        g.fill_rect(gadget_rect{0, 0, 1152, 512}, 6);  // black under the text
        g.draw_text(CStdStr(L"AB"), r, c.alignment, 15);
        // Even full coverage does not quite reach the text colour: 60 * 255 >> 8 is 59, so the
        // solid box is compared with the blend and not with pixel_of(15).
        const uint32_t solid = g.canvas_pixel(c.b_x, 51);
        // coverage 255 over black: (colour x 255 + 0) >> 8 per channel
        EXPECT_EQ(solid & 63u, ((960u >> 4) * 255u) >> 8);
        EXPECT_EQ(solid >> 18, 2u);
        EXPECT_EQ(g.canvas_pixel(c.b_x + 1, 52), solid);
        EXPECT_EQ(g.canvas_pixel(c.b_x + 2, 51), pixel_of(6));
        // 'A' row 1 column 2 has coverage 22 at pen + 1 + 2, line top + 5 + 1.
        const uint32_t a = g.canvas_pixel(c.b_x - 7 + 3, 57);
        EXPECT_EQ(a & 63u, ((960u >> 4) * 22u + (64u >> 4) * (256u - 22u)) >> 8);
    }
}

TEST_F(GadgetTest, TextWidthsAndTheMeasureOfAnEmptyText)
{
    start(menu_test::write_font(menu_test::fixture_font()));
    // The zero units between the letters add nothing to the width, which is 7 + 3 = 10.
    const uint16_t ab[] = {'A', 0, 'B', 0};
    EXPECT_EQ(g.get_text_width(ab, 4), 10);
    // A text starting below 32 is measured with the fixed widths (A 16, B 16).
    const uint16_t odd[] = {0, 'A', 'B'};
    EXPECT_EQ(g.get_text_width(odd, 3), 16 + 2 + 16 + 2 - 2);
    // The fixed-width measure takes one gap of 2 off the end. With no glyph before it the result
    // is negative, so a caller must not treat the width as unsigned.
    const uint16_t empty[] = {0, 0};
    EXPECT_EQ(g.get_text_width(empty, 2), -2);
    // Above the highest code: code 32's advance, once the warning is printed.
    const uint16_t high[] = {'z', 0};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(g.get_text_width(high, 2), 4);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(GadgetTest, WithoutAFontTextDrawsNothingAndMeasuresNothing)
{
    // The path does not exist. Drawing and measuring must cope with that: no pixel changes, and
    // the width is 0 rather than the -2 of an empty text.
    start("/no/such/font.fnt");
    place(0, 5, 0);
    g.draw_text(CStdStr(L"AB"), gadget_rect{0, 0, 200, 40}, 0, 15);
    const uint16_t ab[] = {'A', 0, 'B', 0};
    EXPECT_EQ(g.get_text_width(ab, 4), 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(g.canvas_pixel(x, y), 0u);
}

TEST_F(GadgetTest, LabelTextGoesToTheLabelBitmapAsCoverage)
{
    start(menu_test::write_font(menu_test::fixture_font()));
    // The arguments are powers of two: 8 gives a width of 256 and 5 a height of 32.
    g.create_label_bitmap(8, 5);
    g.clear_label_bitmap();
    EXPECT_EQ(g.label_width(), 256);
    EXPECT_EQ(g.label_height(), 32);
    const uint16_t units[] = {'B', 'A'};
    // The label form stores the coverage itself, unblended. 'B' comes first and is 3 wide, so the
    // pen of 'A' is at 3 and its cell of coverage 22 is at column 3 + 1 + 2 = 6, row 5 + 1 = 6.
    g.draw_text(true, units, 2, gadget_rect{0, 0, 256, 28}, 3, 15);
    EXPECT_EQ(g.get_label_pixel(0, 0), 255u);
    EXPECT_EQ(g.get_label_pixel(1, 1), 255u);
    EXPECT_EQ(g.get_label_pixel(3 + 1 + 2, 5 + 1), 22u);
    // Both points are one past an edge. As a flat index, (256, 0) would be (0, 1), where the box
    // of 'B' has left 255; a 9 there would betray the wrap.
    g.put_label_pixel(256, 0, 9);
    g.put_label_pixel(0, 32, 9);
    EXPECT_EQ(g.get_label_pixel(256, 0), 0u);
    EXPECT_EQ(g.get_label_pixel(0, 1), 255u) << "x 256 must not wrap to the next row";
    // A change of standard class clears it.
    set_std(0);
    EXPECT_EQ(g.get_label_pixel(0, 0), 0u);
}

// A label clears only where ink may be: whatever was drawn since the last
// clear (text at any place, partly off the bitmap, or single points) must be
// gone after it, and every inked cell must lie in the ink box.
TEST_F(GadgetTest, ALabelClearLeavesNothingOfWhatWasDrawn)
{
    start(menu_test::write_font(menu_test::fixture_font()));
    g.create_label_bitmap(8, 5);
    // The ink box is half open: x0 and y0 belong to it, x1 and y1 do not. It is fetched anew on
    // each call because drawing enlarges it and clearing resets it.
    auto ink_outside_box = [&] {
        const auto b = g.label_ink();
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 256; ++x)
                if (g.get_label_pixel(x, y) != 0 && (x < b.x0 || x >= b.x1 || y < b.y0 || y >= b.y1))
                    ++n;
        return n;
    };
    auto inked = [&] {
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 256; ++x)
                n += g.get_label_pixel(x, y) != 0;
        return n;
    };
    g.clear_label_bitmap();  // a new bitmap is not cleared: the first clear takes it all
    ASSERT_EQ(inked(), 0);
    const uint16_t text[] = {'B', 'A', 'B', 'A', 'B'};
    // The text is 3 + 7 + 3 + 7 + 3 = 23 wide. Started at -20, its last 'B' has its pen at 0, so
    // some ink stays visible while the rest falls off the left edge.
    const struct {
        const char* what;
        gadget_rect r;
        int count;
        int align;
    } cases[] = {{"left", {0, 0, 256, 28}, 5, 3},
                 {"centred", {0, 2, 256, 28}, 5, 1},
                 {"off the left", {-20, 0, 256, 28}, 5, 3},
                 {"off the right", {230, 10, 256, 28}, 5, 3},
                 {"below the bottom", {100, 20, 256, 28}, 5, 3},
                 {"one glyph", {0, 0, 256, 28}, 1, 1}};
    // Nothing is cleared between these cases, so the box has to cover the ink of all the texts
    // drawn so far and not just the latest.
    for (const auto& c : cases) {
        g.draw_text(true, text, c.count, c.r, c.align, 15);
        EXPECT_GT(inked(), 0) << c.what;
        EXPECT_EQ(ink_outside_box(), 0) << c.what;
    }
    // Single points must widen the box as text does. These two lie on the last row, one in the
    // last column and one in the first, so the box has to span the full width.
    g.put_label_pixel(255, 31, 7);
    g.put_label_pixel(0, 31, 7);
    EXPECT_EQ(ink_outside_box(), 0);
    g.clear_label_bitmap();
    EXPECT_EQ(inked(), 0);
    // Here each text is cleared by itself, so the clear depends on the box of that one drawing and
    // gets no help from a larger box left by earlier ones.
    for (const auto& c : cases) {
        g.draw_text(true, text, c.count, c.r, c.align, 15);
        g.clear_label_bitmap();
        EXPECT_EQ(inked(), 0) << c.what;
    }
}

// --- transfer ----------------------------------------------------------------------

TEST_F(GadgetTest, ProgressiveTransfersWriteChangedBlocksOncePerBank)
{
    start();
    // Neither bank has been filled yet, so the first two transfers each send the whole plane.
    // bank() names the bank to be written next, hence 1 after the first transfer.
    EXPECT_EQ(blocks_of_transfer(), unsigned(gd::progressive_blocks));
    EXPECT_EQ(still[still_store_reg::menu_plane_address], 190u * 5404u);
    EXPECT_EQ(g.bank(), 1);
    EXPECT_EQ(blocks_of_transfer(), unsigned(gd::progressive_blocks));
    EXPECT_EQ(still[still_store_reg::menu_plane_address], 191u * 5404u);
    EXPECT_EQ(blocks_of_transfer(), 0u);
    // The address moves to the other bank even when there was no block to send. That is sound
    // because both banks hold the same canvas by then.
    EXPECT_EQ(still[still_store_reg::menu_plane_address], 190u * 5404u);
    EXPECT_EQ(g.bank(), 1);

    // One pixel changes one block, written to each bank in turn.
    g.put_pixel(500, 300, 15);
    EXPECT_EQ(blocks_of_transfer(), 1u);
    EXPECT_EQ(blocks_of_transfer(), 1u);
    EXPECT_EQ(blocks_of_transfer(), 0u);
}

// The banks part ways and meet again: each sends only what it does not hold.
TEST_F(GadgetTest, EachBankSendsOnlyTheBlocksItDoesNotHold)
{
    start();
    EXPECT_EQ(blocks_of_transfer(), unsigned(gd::progressive_blocks));
    EXPECT_EQ(blocks_of_transfer(), unsigned(gd::progressive_blocks));
    // The steps below undo the pixel by drawing entry 7, which gives 0. This only restores the
    // block if the pixel was 0 to begin with.
    ASSERT_EQ(g.canvas_pixel(500, 300), 0u);
    g.put_pixel(500, 300, 15);
    EXPECT_EQ(blocks_of_transfer(), 1u);  // bank 0 takes the pixel
    g.put_pixel(500, 300, 7);             // entry 7 draws 0: the pixel as it was
    ASSERT_EQ(g.canvas_pixel(500, 300), 0u);
    EXPECT_EQ(blocks_of_transfer(), 0u);  // bank 1 never had it
    EXPECT_EQ(blocks_of_transfer(), 1u);  // bank 0 gives it back
    EXPECT_EQ(blocks_of_transfer(), 0u);
    EXPECT_EQ(blocks_of_transfer(), 0u);

    // Pixels in two blocks; then one of them back while bank 1 still waits.
    g.put_pixel(10, 10, 15);
    // A block is 256 words, or 384 pixels. Pixel (10, 10) has index 11530 and falls in block 30,
    // and (1000, 400) has index 461800 and falls in block 1202, so the two are sent separately.
    g.put_pixel(1000, 400, 15);
    EXPECT_EQ(blocks_of_transfer(), 2u);
    g.put_pixel(10, 10, 7);
    EXPECT_EQ(blocks_of_transfer(), 1u);  // bank 1: only the block it lacks
    EXPECT_EQ(blocks_of_transfer(), 1u);  // bank 0: the pixel given back
    EXPECT_EQ(blocks_of_transfer(), 0u);
    EXPECT_EQ(blocks_of_transfer(), 0u);
}

TEST_F(GadgetTest, BlockSequenceSetsTheStoreAddressThenWritesTheData)
{
    start();
    // Two transfers bring both banks up to date. The third then goes to bank 0 and carries nothing
    // but the block of the new pixel.
    g.transfer_canvas();
    g.transfer_canvas();
    g.put_pixel(0, 1, 15);  // canvas word 768 and 769: block 3
    vxsim::reset_request_counts();
    g.transfer_canvas();
    const auto writes = board_test::direct_writes(vxsim::request_log());
    // Pixel (0, 1) has index 1152, which is word 1152 / 3 * 2 = 768 and so block 768 / 256 = 3.
    // The address 1026763 is sent as two halves, the lower 43723 first and then 15.
    const uint32_t a = 190u * 5404u + 3u;
    const std::vector<board_test::direct_write> expect = {
        {1, 0x40, 0, a & 0xFFFFu}, {1, 0x40, 0, a >> 16}, {1, 0x80, 0, 3}, {1, 0x80, 0, 0}};
    EXPECT_EQ(writes, expect);
    EXPECT_EQ(vxsim::request_counts().write_block, 1u);
    // The pixel is the first of its group of three and fills the low 20 bits of the word. The bits
    // above belong to (1, 1), which is still 0, so the whole word can be compared.
    EXPECT_EQ(vxsim::store_word(1, uint64_t(a) * 256u), g.canvas_pixel(0, 1) & 0xFFFFFu);
}

// The whole plane, both banks: three canvas pixels to two words, in canvas
// order, the block past the canvas's end zero.
TEST_F(GadgetTest, ProgressivePlaneIsTheCanvasPackedThreePixelsToTwoWords)
{
    start();
    uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 5000; ++i)
        g.put_pixel(int(next() % gd::canvas_width), int(next() % gd::canvas_height), int(next() % 16));
    // Both ends of the canvas are set on purpose, so a plane that starts late or stops early
    // cannot pass by holding zeros there.
    g.put_pixel(0, 0, 3);
    g.put_pixel(gd::canvas_width - 1, gd::canvas_height - 1, 5);
    std::vector<uint32_t> expect;
    // Three 20-bit pixels fill two words of 30 bits; the middle one is split, its low 10 bits on
    // top of the first word and its high 10 at the bottom of the second. For pixels 1, 0x401 and 1
    // the words are 0x00100001 and 0x401. The canvas has 589824 pixels, a multiple of 3, so k + 2
    // stays inside it. The expectation is read back from the canvas and does not depend on which
    // pixels were drawn.
    for (int k = 0; k < gd::canvas_pixels; k += 3) {
        auto px = [this](int n) { return g.canvas_pixel(n % gd::canvas_width, n / gd::canvas_width); };
        const uint32_t p0 = px(k), p1 = px(k + 1), p2 = px(k + 2);
        expect.push_back((p0 & 0xFFFFFu) | ((p1 << 20) & 0x3FF00000u));
        expect.push_back(((p1 >> 10) & 0x3FFu) | (p2 << 10));
    }
    expect.resize(size_t(gd::progressive_blocks) * gd::progressive_block, 0u);
    // Each pass transfers once and then checks the bank just written, frame 190 first and 191
    // after it.
    for (uint64_t frame : {190u, 191u}) {
        SCOPED_TRACE(frame);
        g.transfer_canvas();
        EXPECT_EQ(vxsim::store_words(1, frame * 5404u * 256u, expect.size()), expect);
    }
}

TEST_F(GadgetTest, TransferFiguresByRaster)
{
    struct figure {
        const char* what;
        video_format format;
        int standard;
        unsigned first_two;  // the two transfers of the standard change
        unsigned third;
        unsigned changed_pixel[3];
    };
    // The progressive and scaled forms send only what differs, so one pixel costs a block for each
    // bank and then nothing. The 1080i form sends its 256 blocks on each transfer, changed or not.
    const figure cases[] = {
        {"1080p", fmt_1080p, 0, 2 * gd::progressive_blocks, 0, {1, 1, 0}},
        {"1080i", fmt_1080i, 2, 2 * 256, 256, {256, 256, 256}},
        {"720p", fmt_720p, 6, 2 * gd::scaled_blocks, 0, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        format = c.format;
        start();
        // The same renderer runs through all the cases, and start() does not by itself make the
        // coming set_std() count as a change. Going to 11 first does.
        set_std(11);  // back to no standard: the next change re-sends
        vxsim::reset_request_counts();
        set_std(c.standard);
        EXPECT_EQ(vxsim::request_counts().write_block, c.first_two);
        EXPECT_EQ(blocks_of_transfer(), c.third);
        g.put_pixel(600, 200, 1 + int(&c - cases));  // a value the pixel has not had
        for (unsigned n : c.changed_pixel)
            EXPECT_EQ(blocks_of_transfer(), n);
    }
}

TEST_F(GadgetTest, StandardChangesResendOnlyWhenTheFormChanges)
{
    start();
    set_std(0);  // from 11: re-sent
    vxsim::reset_request_counts();
    set_std(1);  // same class
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
    set_std(5);  // still progressive 1080
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
    EXPECT_FALSE(g.scaled());
    // With a standard below 8 in force, -1 sends the plane again to both banks but is not stored,
    // so the current standard stays 5.
    set_std(-1);  // forced while below 8
    EXPECT_EQ(vxsim::request_counts().write_block, 2u * gd::progressive_blocks);
    EXPECT_EQ(g.current_standard(), 5);
    vxsim::reset_request_counts();
    set_std(8);  // SD: its own class
    EXPECT_EQ(vxsim::request_counts().write_block, 2u * gd::progressive_blocks);
    vxsim::reset_request_counts();
    set_std(-1);  // SD and the start value share a class: nothing
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
}

// --- the picture ----------------------------------------------------------------------

// A canvas of known areas: black page, a blue box (entry 4), a red frame
// (entry 3) and a solid glyph (entry 15 over black).
class GadgetPicture : public GadgetTest {
protected:
    // The black page covers the whole canvas and has to come first, or it would wipe out the
    // shapes. The inside of the red frame stays black, as the frame draws its border alone.
    void draw_scene()
    {
        g.fill_rect(gadget_rect{0, 0, 1152, 512}, 6);
        g.fill_rect(gadget_rect{100, 100, 300, 200}, 4);
        g.draw_frame(gadget_rect{600, 60, 400, 300}, 6, 3);
        if (odd_line_pixel)
            g.put_pixel(5, 7, 15);
    }

    // The scene shown at menu position 5 with every key solid, on the raster
    // of the renderer's standard (-1: none given) and the board's code.
    vxsim::Picture show_scene(int standard, uint32_t code)
    {
        // The order matters. The menu is switched on before place(), which writes the flag;
        // place() comes before the drawing, because a pixel keeps the key its entry has when
        // drawn; and publish() comes last, because the transfer sets the plane address it copies.
        // Another raster needs format set before the call.
        start();
        if (standard >= 0)
            set_std(standard);
        g.set_menu_on(true);
        place(0, 5, 0);
        draw_scene();
        g.transfer_canvas();
        publish(code);
        return vxsim::overlay_picture();
    }
    bool odd_line_pixel = false;

    // The expected colour goes through the board's own conversion, so these tests check where
    // entries appear and not the colour formula.
    uint32_t rgb_of(int entry) const { return vxsim::overlay_pixel_rgb(pixel_of(entry)); }
    // The neutral checker of 64-pixel squares.
    static uint32_t background(int x, int y)
    {
        // The parity of the two square numbers picks the colour: (383, 500) is square 5, 7 with an
        // even sum and gives a, while (1536, 500) is 24, 7 with an odd sum and gives b.
        return ((x >> 6) + (y >> 6)) % 2 ? vxsim::picture_background_b : vxsim::picture_background_a;
    }
};

TEST_F(GadgetPicture, ProgressiveRasterShowsThePaletteColoursWhereDrawn)
{
    const vxsim::Picture pic = show_scene(-1, code_1080p);  // window at (384, 284)
    ASSERT_EQ(pic.width, 1920);
    ASSERT_EQ(pic.height, 1080);
    EXPECT_EQ(pic.at(384 + 10, 284 + 10), rgb_of(6));
    EXPECT_EQ(pic.at(384 + 250, 284 + 200), rgb_of(4));
    // Canvas column 600 is the outermost column of the red frame, and column 700 below is in its
    // hollow, where the black page shows.
    EXPECT_EQ(pic.at(384 + 600, 284 + 200), rgb_of(3));
    EXPECT_EQ(pic.at(384 + 700, 284 + 200), rgb_of(6));
    EXPECT_EQ(pic.at(384 + 1151, 284 + 511), rgb_of(6));
    // The next three probes lie one pixel beyond the left, right and bottom edges, so a window one
    // column or line too large is caught.
    EXPECT_EQ(pic.at(383, 500), background(383, 500));
    EXPECT_EQ(pic.at(384 + 1152, 500), background(384 + 1152, 500));
    EXPECT_EQ(pic.at(1000, 284 + 512), background(1000, 284 + 512));
    // A check apart from the shared conversion: the blue box must have more in its low byte than
    // in its top colour byte, so swapped channels fail.
    EXPECT_GT(rgb_of(4) & 0xFFu, (rgb_of(4) >> 16) & 0xFFu);

    // The menu hidden: background only.
    g.hide_menu();
    publish(code_1080p);
    EXPECT_EQ(vxsim::overlay_picture().at(384 + 250, 284 + 200), background(384 + 250, 284 + 200));
}

TEST_F(GadgetPicture, KeyZeroIsShownHalfMixedWithTheBackground)
{
    start();
    g.set_menu_on(true);
    // Key mode 1 must be in force before the fills, as the key is stored in each pixel when it is
    // drawn.
    place(0, 5, 1);  // entry 0 key 0, others 2
    g.fill_rect(gadget_rect{0, 0, 1152, 512}, 0);
    g.fill_rect(gadget_rect{100, 100, 300, 200}, 4);
    g.transfer_canvas();
    publish(code_1080p);
    const vxsim::Picture pic = vxsim::overlay_picture();
    const uint32_t bg = background(384 + 2, 284 + 2), o = rgb_of(0);
    // Each 8-bit channel is halved by itself and shifted back, so no carry runs into its
    // neighbour. The shift binds tighter than the mask, so o >> s & 0xFF picks out one channel.
    auto mix = [&](int s) { return (((o >> s & 0xFFu) + (bg >> s & 0xFFu)) / 2) << s; };
    EXPECT_EQ(pic.at(384 + 2, 284 + 2), mix(16) | mix(8) | mix(0));
    EXPECT_EQ(pic.at(384 + 250, 284 + 200), rgb_of(4));
}

TEST_F(GadgetPicture, InterlacedRasterShowsBothFieldsOfTheCanvas)
{
    format = fmt_1080i;
    odd_line_pixel = true;                                 // (5, 7): an odd canvas line, field 1
    const vxsim::Picture pic = show_scene(2, code_1080i);  // field lines 142..397: frame lines 284..795
    EXPECT_EQ(pic.at(384 + 250, 284 + 200), rgb_of(4));
    EXPECT_EQ(pic.at(384 + 250, 284 + 201), rgb_of(4));
    EXPECT_EQ(pic.at(384 + 600, 284 + 100), rgb_of(3));
    EXPECT_EQ(pic.at(384 + 5, 284 + 7), rgb_of(15));
    EXPECT_EQ(pic.at(384 + 5, 284 + 6), rgb_of(6));
    EXPECT_EQ(pic.at(384 + 1151, 284 + 511), rgb_of(6));
    EXPECT_EQ(pic.at(384 + 10, 284 + 512), background(384 + 10, 284 + 512));
}

TEST_F(GadgetPicture, ScaledRasterShowsTheCanvasAtTwoThirds)
{
    format = fmt_720p;
    const vxsim::Picture pic = show_scene(6, code_720p);  // 256..1023, 190..530
    ASSERT_EQ(pic.width, 1280);
    ASSERT_EQ(pic.height, 720);
    // canvas (250, 200) is scaled (166, 133)
    EXPECT_EQ(pic.at(256 + 166, 190 + 133), rgb_of(4));
    EXPECT_EQ(pic.at(256 + 20, 190 + 20), rgb_of(6));
    EXPECT_EQ(pic.at(256 + 401, 190 + 133), rgb_of(3));  // frame column 602 of the canvas
    // The last column and line of the scaled window: 256 + 767 = 1023 and 190 + 340 = 530, the
    // inclusive edges the window cases expect.
    EXPECT_EQ(pic.at(256 + 767, 190 + 340), rgb_of(6));
    EXPECT_EQ(pic.at(256 + 768, 190 + 100), background(256 + 768, 190 + 100));
}

TEST_F(GadgetPicture, PictureIsWrittenAsPng)
{
    // Called for its effect: it leaves the scene on the virtual board, from which the command
    // below makes its picture.
    show_scene(-1, code_1080p);
    const std::string file = vxsim::root() + menu_test::unique_path("overlay.png");
    const std::string reply = vxsim::control_command("png overlay " + file);
#if VX_TEST_PNG
    EXPECT_EQ(reply, "ok");
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[24];
    // A PNG begins with an 8-byte signature, then the length and type of the header chunk, 4 bytes
    // each. The width is therefore at byte 16 and the height at 20, high byte first: 0, 0, 7, 128
    // is 7 * 256 + 128 = 1920.
    ASSERT_EQ(std::fread(head, 1, 24, f), 24u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    const uint32_t w = uint32_t(head[16]) << 24 | uint32_t(head[17]) << 16 | uint32_t(head[18]) << 8 | head[19];
    const uint32_t h = uint32_t(head[20]) << 24 | uint32_t(head[21]) << 16 | uint32_t(head[22]) << 8 | head[23];
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    std::remove(file.c_str());
#else
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. Without PNG support the command has to answer with an error and not with ok.
    EXPECT_EQ(reply.rfind("error: ", 0), 0u);
#endif
    EXPECT_EQ(vxsim::control_command("png overlay"), "error: usage: png overlay FILE");
}

}  // namespace

namespace {

// The menu font the build makes, drawn as a person would see it; the
// picture is kept in the build folder for a look.
TEST_F(GadgetPicture, BuiltFontDrawsReadableTextInsideItsRectangles)
{
    const std::string font = std::string(VX_DATA_DIR) + "/smooth28.fnt";
    if (FILE* f = std::fopen(font.c_str(), "rb"))
        std::fclose(f);
    else
        GTEST_SKIP() << "no built font (made only where FreeType is)";
    start();
    // The font lives outside the unit root: read it through its host path.
    const std::string board_copy = menu_test::unique_path("smooth28.fnt");
    {
        FILE* in = std::fopen(font.c_str(), "rb");
        std::vector<uint8_t> bytes;
        // The character is held in an int so that the end of the file stays distinct from a data
        // byte of 255.
        for (int c; (c = std::fgetc(in)) != EOF;)
            bytes.push_back(uint8_t(c));
        std::fclose(in);
        ASSERT_TRUE(menu_test::write_board_file(board_copy, bytes));
    }
    g.font().read_font_file(board_copy.c_str());
    ASSERT_TRUE(g.font().loaded());
    g.set_menu_on(true);
    // Key mode 1 gives entry 0 key 0 and the others key 2, so the page shows half mixed with the
    // background and the buttons solid.
    place(0, 5, 1);
    g.fill_rect(gadget_rect{0, 0, 1152, 512}, 0);
    const char* words[] = {"Start",  "Keyer",   "Chroma", "PinP",  "Flex Src",
                           "Inputs", "Outputs", "Audio",  "Files", "Setup"};
    for (int i = 0; i < 10; ++i) {
        // Buttons are 46 high at a pitch of 50, which leaves 4 free lines between them. The last
        // one covers rows 458 to 503 and still fits the 512 lines.
        const gadget_rect r{20, 8 + 50 * i, 215, 46};
        g.fill_gradient(r, i == 0 ? 2 : 4, 960, 512, 512, 64);
        g.draw_text(CStdStr(words[i]), r, 1, i == 0 ? 6 : 15);
    }
    const gadget_rect line{253, 8, 880, 46};
    g.fill_rect(line, 13);
    // The frame starts 4 pixels outside the text line on each side and is 2 thick, so it does not
    // touch the line's fill.
    g.draw_frame(gadget_rect{249, 4, 888, 54}, 2, 2);
    g.draw_text(CStdStr(L"Eing\u00e4nge \u00c4\u00d6\u00dc \u00e9\u00e8\u00e7 Entr\u00e9es 0123456789 {[(#&%)]}"), line,
                0, 6);
    g.transfer_canvas();
    publish(code_1080p);

    // Ink only inside the text rectangles; every main button has some.
    for (int i = 0; i < 10; ++i) {
        int ink = 0;
        // Ink: pixels unlike the button's own colour at its left edge.
        for (int y = 8 + 50 * i; y < 54 + 50 * i; ++y)
            for (int x = 20; x < 235; ++x) {
                // The button's colour changes from row to row with the gradient, so each pixel is
                // compared with column 20 of its own row. The difference is in 6-bit luma, and
                // more than 16 steps counts as ink.
                const int d = int(g.canvas_pixel(x, y) & 63u) - int(g.canvas_pixel(20, y) & 63u);
                ink += d > 16 || d < -16;
            }
        EXPECT_GT(ink, 30) << words[i];
    }
    // Columns 236 to 248 lie between the buttons, which end at 234, and the frame, which starts at
    // 249. Text that ran out of either side would show up in this gap.
    for (int y = 0; y < 512; ++y)
        for (int x = 236; x < 249; ++x)
            ASSERT_EQ(g.canvas_pixel(x, y), pixel_of(0)) << x << "," << y;

    std::string why;
    // The write is tried in both builds, but its success is demanded only where PNG support is
    // compiled in.
    const bool written = vxsim::write_png(vxsim::overlay_picture(), test_pictures::path("menu_text.png"), &why);
#if VX_TEST_PNG
    EXPECT_TRUE(written) << why;
#else
    (void)written;
#endif
}

}  // namespace
