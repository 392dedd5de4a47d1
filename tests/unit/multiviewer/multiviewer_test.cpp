// The multiviewer driver against the in-process virtual board: user layout
// files, built-in layouts as window rectangles, store addresses, channels,
// filters, names, labels in the label memory, and the status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "board/register_image.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "platform/os.h"
#include "sim/picture.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "test_pictures.h"
#include "unit/board/board_fixture.h"
#include "unit/case_names.h"
#include "unit/render/menu_files.h"
#include "render/vxproc_menu_gadget_driver.h"
#include "multiviewer/vxproc_multiviewer_driver.h"

namespace {

using case_names::PrintTo;

using mv = vxproc_multiviewer_driver;

// --- user layout text ----------------------------------------------------------

mv_user_layout parse(const std::string& text, bool* loaded = nullptr)
{
    // Zeroed first, so a text that yields no records compares equal to a case expecting {0, 0, 0,
    // 0, 0}.
    mv_user_layout l{};
    ::testing::internal::CaptureStdout();
    // Pointer and length are passed rather than a C string, so a NUL byte inside the text reaches
    // the parser. What the parser prints is captured and thrown away.
    const bool ok = parse_user_layout(text.data(), text.size(), l);
    ::testing::internal::GetCapturedStdout();
    if (loaded != nullptr)
        *loaded = ok;
    return l;
}

// One text and what the parser must make of it. Both counts are checked, but just one record is
// compared, so a case puts the record of interest first.
struct layout_case {
    const char* what;
    // A std::string rather than a character pointer, because the nul_byte_is_no_line_end case
    // holds a NUL in the middle of its 17 bytes.
    std::string text;
    bool loaded;
    int small_count;
    int large_count;
    // The record holds on, source, x, y, size, while a text line gives the size before the
    // position: "source 5 30 0 -96" becomes {1, 5, 0, -96, 30}. "small" and "large" lines carry no
    // source; the first small record then gets source 1 and a large one 0.
    mv_user_record first;  // small record 0 (large record 0 when no small)
};

class UserLayoutText : public ::testing::TestWithParam<layout_case> {};

TEST_P(UserLayoutText, ReadsRecordsAndEnd)
{
    const auto& c = GetParam();
    bool loaded = false;
    const mv_user_layout l = parse(c.text, &loaded);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(l.small_count, c.small_count);
    EXPECT_EQ(l.large_count, c.large_count);
    // With no records of either kind this reads large[0], which is still zero from parse(), so the
    // empty cases need no branch of their own.
    const mv_user_record& r = l.small_count > 0 ? l.small[0] : l.large[0];
    EXPECT_EQ(r.on, c.first.on);
    EXPECT_EQ(r.source, c.first.source);
    EXPECT_FLOAT_EQ(r.x, c.first.x);
    EXPECT_FLOAT_EQ(r.y, c.first.y);
    EXPECT_FLOAT_EQ(r.size, c.first.size);
}

std::string repeat(const std::string& line, int n)
{
    // Builds inputs that go one past a limit, such as 13 small lines where 12 records are kept,
    // without writing them out.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line;
    return s;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLayoutText,
    ::testing::Values(
        layout_case{"source_line_reads_all_five_words", "source 5 30 0 -96\nend\n", true, 1, 0, {1, 5, 0, -96, 30}},
        layout_case{"small_line_numbers_its_source", "version 2\nmode 4\nsmall 20 100 200\nend\n", true, 1, 0,
                    {1, 1, 100, 200, 20}},
        layout_case{"large_line", "large 40 -480 270\nend\n", true, 0, 1, {1, 0, -480, 270, 40}},
        layout_case{"negative_source_becomes_0", "source -7 10 1 2\nend\n", true, 1, 0, {1, 0, 1, 2, 10}},
        layout_case{"no_end_is_not_loaded", "source 3 10 0 0\n", false, 1, 0, {1, 3, 0, 0, 10}},
        layout_case{"end_without_line_end_counts", "small 10 0 0\nend", true, 1, 0, {1, 1, 0, 0, 10}},
        layout_case{"thirteenth_small_is_ignored", repeat("small 5 0 0\n", 13) + "end\n", true, 12, 0,
                    {1, 1, 0, 0, 5}},
        layout_case{"third_large_is_ignored", repeat("large 5 0 0\n", 3) + "end\n", true, 0, 2, {1, 0, 0, 0, 5}},
        layout_case{"lines_after_end_are_not_read", "end\nsmall 10 0 0\n", true, 0, 0, {0, 0, 0, 0, 0}},
        // 49 characters a piece: the rest of the line is a line of its own.
        layout_case{"long_line_read_in_pieces", std::string(45, ' ') + "xyz small 10 20 30\nend\n", true, 1, 0,
                    {1, 1, 20, 30, 10}},
        layout_case{"not_a_number_reads_0", "small nan inf x\nend\n", true, 1, 0, {1, 1, 0, 0, 0}},
        layout_case{"nul_byte_is_no_line_end", std::string("small 10 0 0\0end\n", 17), false, 1, 0, {1, 1, 0, 0, 10}},
        layout_case{"empty", "", false, 0, 0, {0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(UserLayoutText, LineCountIsBounded)
{
    // An end past the line bound is never reached.
    bool loaded = true;
    // The blank lines use up the whole bound, so "end" would be line mv_layout_max_lines + 1. The
    // flag starts as true so that the false seen below must come from the parser.
    parse(repeat("\n", mv_layout_max_lines) + "end\n", &loaded);
    EXPECT_FALSE(loaded);
    // One blank line fewer makes "end" the last line still read, which pins the bound from the
    // other side.
    parse(repeat("\n", mv_layout_max_lines - 1) + "end\n", &loaded);
    EXPECT_TRUE(loaded);
}
// clang-format on

TEST(UserLayoutCheck, SizesShareOneAreaBudget)
{
    // Taking area as size squared, the four 50s use 10000. Record 4 at 15 would add 225 and goes
    // off; record 5 at 10 adds just 100 and stays on. So the budget lies between 10100 and 10225,
    // and a record that is switched off uses none of it.
    mv_user_layout l{};
    const float sizes[6] = {50, 50, 50, 50, 15, 10};
    for (int i = 0; i < 6; ++i)
        l.small[i] = {1, i + 1, 0, 0, sizes[i]};
    // Position 6 comes after the budget is nearly spent, so both rules apply to it: the size is
    // cut to 50 and the record still goes off.
    l.small[6] = {1, 7, 0, 0, 70};  // limited to 50, then over budget
    l.large[0] = {1, 0, 0, 0, -5};  // limited to 0
    l.large[1] = {0, 0, 0, 0, 90};  // off: not touched
    check_user_layout(l);
    const int on[7] = {1, 1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(l.small[i].on, on[i]) << "small " << i;
    // The cut size is stored even though the record was switched off.
    EXPECT_FLOAT_EQ(l.small[6].size, 50.0f);
    // A negative size is not a reason to switch a record off: it is raised to 0 and the record
    // stays on.
    EXPECT_EQ(l.large[0].on, 1);
    EXPECT_FLOAT_EQ(l.large[0].size, 0.0f);
    EXPECT_FLOAT_EQ(l.large[1].size, 90.0f);
}

// --- the driver on the board ------------------------------------------------------------

constexpr video_format fmt_1080p{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 60, false, false};
// The height stays at the full 1080 lines and the flag alone marks the raster as interlaced. Tests
// that compare window lines halve it to 540 themselves.
constexpr video_format fmt_1080i{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 60, true, false};
constexpr video_format fmt_720p{1280, 720, 1.0f / 1280, 1.0f / 720, 0.5625f, 60, false, false};

// The switcher's identity input numbering.
constexpr int identity_map[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Runs one driver against a plain array of register words. A test sets format, instance and
// settings, calls start() once, then field() for each field to simulate, and reads the words back
// through group(), window() and window_rect(). Direct writes such as label drawing go to the
// virtual board instead and are read from there. The picture tests copy the array to the board by
// hand before rendering.
class MultiviewerTest : public board_test::BoardTest {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs before anything here touches the message handler or the
        // virtual FPGA.
        BoardTest::SetUp();
        // The message queue is reached through static functions and outlives the fixture, so it is
        // emptied here; a message left by an earlier test would otherwise be taken by the first
        // field.
        vxproc_message_handler::initialise();
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true, 1);
        format = fmt_1080p;
        // Zero is the "not written" value that several tests rely on, for example when they check
        // that the other multiviewer's words stay untouched.
        image.assign(8065, 0);
        settings = multi_image{};
        settings.layout = 1;
        // Source numbers are one above name positions: source 23 reads the name at position 22,
        // the last position that has one.
        settings.label_source[0] = 23;
        settings.label_source[1] = 22;
        settings.label_source[2] = 21;
        settings.label_source[3] = 19;
    }

    // The two multiviewers have a block each. A block is 3 + 4 x 530 = 2123 words, so the first
    // runs from 1370 to 3492 and ends before the second begins at 3494.
    uint32_t* block() { return image.data() + (instance == 0 ? 1370 : 3494); }
    // Three header words come before the four groups. Groups 0 to 2 hold the twelve small tiles,
    // four to a group, and group 3 holds the two large windows.
    uint32_t* group(int g) { return block() + 3 + 530 * g; }
    // A group has 86 shared words and then four windows of 111 words, which makes 86 + 444 = 530.
    // Tile 5 is window 1 of group 1, so it starts at block word 3 + 530 + 86 + 111 = 730. Numbers
    // 12 and 13 are large windows 0 and 1.
    uint32_t* window(int t) { return t < 12 ? group(t / 4) + 86 + 111 * (t % 4) : group(3) + 86 + 111 * (t - 12); }

    // Brings the driver to the state where field() can run. Set format and instance before the
    // call: the aspect is taken from format and the block from instance.
    void start(int hw_standard = hw_1080p60, int variant = 0)
    {
        product = {3, variant};
        // The context holds addresses of fixture members, not copies, so those members have to
        // outlive the driver.
        context = {&format, &geometry, &product};
        ::testing::internal::CaptureStdout();
        // The renderer is shared by the whole test program, so the fixture font is written and
        // read once. A test that loads another font sets this flag itself to keep start() from
        // replacing it.
        if (!font_loaded) {
            renderer.font().read_font_file(menu_test::write_font(menu_test::fixture_font()).c_str());
            font_loaded = true;
        }
        int32_t mode = 0;
        // The driver gets its own register block and the filter words at 1003. The filter area is
        // common to both multiviewers, which use alternate words in it.
        m.initialise(instance, &renderer, &mode, &context, block(), image.data() + 1003);
        // An identity map makes source n show input n, so the expected channels in the tests can
        // be read straight from the source numbers.
        m.set_source_tables(identity_map);
        m.set_aspect(format.aspect);
        m.set_standard(hardware_standard_row_of(hw_standard), block());
        // This has to come after set_standard(), which switches the tiles off. In the other order
        // the fields would put the tiles in the off mask.
        m.set_enable(true);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(mode, 1) << "initialise starts the settings at layout 1";
    }

    // One field as the board would run it: input status first, then the field itself, so label
    // texts drawn in this field use the current status. The log is replaced on each call and holds
    // the output of the latest field alone.
    void field()
    {
        ::testing::internal::CaptureStdout();
        m.set_input_status(&settings, &inputs);
        // The channel words start at 971, two for each tile: the first is for multiviewer 1 and
        // the second for multiviewer 2.
        m.process_field(&settings, block(), image.data() + 971);
        log = ::testing::internal::GetCapturedStdout();
    }

    // The on mask bit of tile t.
    bool shown(int t)
    {
        // Large windows 12 and 13 become bits 0 and 1 of group 3, where a plain t / 4 and t % 4
        // would give the same result; the clamp mirrors window().
        const int g = t < 12 ? t / 4 : 3, w = t < 12 ? t % 4 : t - 12;
        return (group(g)[2] >> w & 1u) != 0;
    }

    // Both ends are inclusive, so a window 100 pixels wide from x 10 has x1 = 109. In interlaced
    // rasters y0 and y1 count field lines, not frame lines.
    struct rect {
        int x0, x1, y0, y1;
    };
    // Recovers a window's rectangle from its register words. The lines and the left edge are
    // stored directly, but the right edge has to be worked out from the source span and the
    // scaling step.
    rect window_rect(int t)
    {
        const uint32_t* r = window(t);
        const int step = int32_t(r[10]);
        // The step is in units of 1/8192: a span of 1920 with step 16384 gives 1920 x 8192 / 16384
        // = 960 pixels. The product is taken in 64 bits because a span of 262144 or more would
        // overflow 32. A step of 0 or less gives width 0 and so x1 = x0 - 1, an empty rectangle.
        const int width = step > 0 ? int((int64_t(int32_t(r[7]) - int32_t(r[6])) * 8192) / step) : 0;
        return {int32_t(r[13]), int32_t(r[13]) + width - 1, int32_t(r[15]), int32_t(r[16])};
    }

    // The 2-bit label picture of a slot as rows of characters (' ' for 0).
    std::vector<std::string> label_rows(int slot, bool is_720p = false)
    {
        std::vector<std::string> rows;
        for (int y = 0; y < (is_720p ? 21 : 32); ++y) {
            std::string s;
            // The pixel value indexes a four-character string, so it must be 0 to 3. Rows as text
            // make a failed comparison readable as a small picture.
            for (int x = 0; x < 256; ++x)
                s += " 123"[vxsim::multiviewer_label_pixel(instance, slot, x, y, is_720p)];
            rows.push_back(s);
        }
        return rows;
    }
    int label_ink(int slot, bool is_720p = false)
    {
        // Counts pixels of the three non-zero levels alike, so it tells whether something was
        // drawn but not how strongly.
        int n = 0;
        for (const auto& r : label_rows(slot, is_720p))
            n += int(std::count_if(r.begin(), r.end(), [](char c) { return c != ' '; }));
        return n;
    }

    // Picks the multiviewer, 0 or 1. It is read by block(), so changing it after start() makes
    // group() and window() look at the other block.
    int instance = 0;
    video_format format;
    aspect_geometry geometry{};
    product_id product{3, 0};
    driver_context context{};
    // Stands for the FPGA's register words. The driver writes into it through the pointers it is
    // handed; nothing reaches the virtual FPGA from here until a test copies it.
    std::vector<uint32_t> image;
    multi_image settings{};
    inputs_section inputs{};
    // Static so that the font is loaded once. It also keeps the bitmap of the last label drawn,
    // which LabelWrites reads.
    static inline vxproc_menu_gadget_driver renderer;
    static inline bool font_loaded = false;
    // Declared after the format, geometry, product, context and image it points into, so it is
    // destroyed before them.
    mv m;
    std::string log;
};

// --- channels ----------------------------------------------------------------------

struct channel_case {
    int variant;
    int source;
    int channel;
};
// Gives a failing case readable numbers in the test report instead of a dump of the struct's
// bytes.
void PrintTo(const channel_case& c, std::ostream* os)
{
    *os << "variant " << c.variant << " source " << c.source << " channel " << c.channel;
}

// WithParamInterface rather than TestWithParam, because the fixture already derives from the test
// base class through MultiviewerTest.
class MultiviewerChannels : public MultiviewerTest, public ::testing::WithParamInterface<channel_case> {};

TEST_P(MultiviewerChannels, SourceShowsItsChannel)
{
    // The variant goes in through the product id, so the driver has to be started anew for each
    // row of the table.
    start(hw_1080p60, GetParam().variant);
    EXPECT_EQ(m.source_channel(GetParam().source), GetParam().channel);
}

// Variant 0 puts inputs 1 to 12 on the channel one below, as in 1 to 0 and 12 to 11. Variants 1
// and 2 move or drop some: source 5 goes to 8 and source 9 to 31 in variant 1. The values 32, -1
// and 1 << 30 check that a source outside the table gives channel 0.
INSTANTIATE_TEST_SUITE_P(Table, MultiviewerChannels,
                         ::testing::Values(channel_case{0, 0, 31}, channel_case{0, 1, 0}, channel_case{0, 12, 11},
                                           channel_case{0, 13, 12}, channel_case{0, 17, 25}, channel_case{0, 19, 12},
                                           channel_case{0, 22, 21}, channel_case{0, 25, 31}, channel_case{0, 30, 21},
                                           channel_case{0, 31, 19}, channel_case{0, 32, 0}, channel_case{0, -1, 0},
                                           channel_case{0, 1 << 30, 0}, channel_case{1, 4, 3}, channel_case{1, 5, 8},
                                           channel_case{2, 8, 11}, channel_case{1, 9, 31}, channel_case{2, 12, 31},
                                           channel_case{1, 13, 12}),
                         [](const auto& info) {
                             // A test name may hold letters, digits and underscores but no minus
                             // sign, so source -1 is spelled "minus1".
                             const auto& c = info.param;
                             return "variant" + std::to_string(c.variant) + "_source" +
                                    (c.source < 0 ? "minus" + std::to_string(-c.source) : std::to_string(c.source));
                         });

TEST_F(MultiviewerTest, SourceMapRenumbersOnlyTheFirstThirteen)
{
    // Entries 1 and 2 are swapped, entry 12 is out of range, and entries 13 to 16 all say 1. If
    // those last ones were used, source 13 would show channel 0 instead of 12.
    int map[17] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 40, 1, 1, 1, 1};
    start();
    // Replaces the identity map that start() has just set, so it has to follow start().
    m.set_source_tables(map);
    EXPECT_EQ(m.source_channel(1), 1);
    EXPECT_EQ(m.source_channel(2), 0);
    EXPECT_EQ(m.source_channel(12), 0) << "a map entry outside 0..31 shows channel 0";
    EXPECT_EQ(m.source_channel(13), 12) << "13 and up are not mapped";
}

// --- built-in layouts ----------------------------------------------------------------------

struct builtin_case {
    // What a built-in layout shows. Just the first count entries of sources are compared; large
    // tells whether large windows 0 and 1 are on.
    int mode;
    int count;
    std::array<int, 12> sources;
    bool large[2];
};
void PrintTo(const builtin_case& c, std::ostream* os) { *os << "mode " << c.mode; }

// The second part of the parameter is an index into the raster, standard and code arrays of the
// test below, which must stay in the same order: 1080p, 1080i, 720p.
class MultiviewerLayouts : public MultiviewerTest,
                           public ::testing::WithParamInterface<std::tuple<builtin_case, int>> {};

// Every layout on every raster: the shown windows lie inside the raster
// and do not overlap (but mode 4's small large window 1 inside large 0).
TEST_P(MultiviewerLayouts, WindowsLieInsideTheRasterApart)
{
    const auto& [c, raster] = GetParam();
    const video_format rasters[3] = {fmt_1080p, fmt_1080i, fmt_720p};
    const int standards[3] = {hw_1080p60, hw_1080i60, hw_720p60};
    // Set before start(), which hands the format's address to the driver and takes the aspect from
    // it.
    format = rasters[raster];
    start(standards[raster]);
    settings.layout = c.mode;
    field();
    // A hard stop, since the loops below index tiles by this count and would otherwise report a
    // flood of follow-on failures.
    ASSERT_EQ(m.tile_count(), c.count);
    for (int t = 0; t < c.count; ++t)
        EXPECT_EQ(m.tile_source(t), c.sources[size_t(t)]) << "tile " << t;
    // Window lines are counted within one field, so an interlaced raster offers 1080 / 2 = 540 of
    // them.
    const int lines = int(format.height) / (format.interlaced ? 2 : 1);
    std::vector<int> on;
    for (int t = 0; t < 14; ++t) {
        // Small tiles are filled from 0 without gaps, so a tile is on exactly when its number is
        // below the count. The large windows are listed one by one.
        const bool expect = t < 12 ? t < c.count : c.large[t - 12];
        // Two words must agree before a tile counts as shown: its bit in the group's on mask and
        // its window word 14, which is 0 for a placed window and -1 for one that is off.
        EXPECT_EQ(shown(t) && int32_t(window(t)[14]) == 0, expect) << "tile " << t;
        if (!expect)
            continue;
        on.push_back(t);
        const rect r = window_rect(t);
        EXPECT_GE(r.x0, 0) << t;
        EXPECT_LT(r.x1, int(format.width)) << t;
        EXPECT_GE(r.y0, 0) << t;
        EXPECT_LT(r.y1, lines) << t;
        if (!(c.mode == 4 && t == 13)) {  // mode 4: large window 1 at the smallest size
            EXPECT_GT(r.x1 - r.x0, 40) << t;
        }
    }
    for (size_t i = 0; i < on.size(); ++i)
        for (size_t j = i + 1; j < on.size(); ++j) {
            if (c.mode == 4 && on[i] == 12 && on[j] == 13)
                continue;
            const rect a = window_rect(on[i]), b = window_rect(on[j]);
            // Strict comparisons, because both ends of a rect belong to the window: a window
            // ending at x 99 is clear of one starting at x 100.
            const bool apart = a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0;
            EXPECT_TRUE(apart) << "tiles " << on[i] << " and " << on[j] << " overlap";
        }
    // Channels of the shown tiles, 0 for the others.
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(image[size_t(971 + 2 * t)], uint32_t(t < c.count ? m.source_channel(c.sources[size_t(t)]) : 0));

    // The picture: every shown window's centre has its tone, the rest of the
    // raster is background (probe pixels of the layout as reviewed).
    const uint32_t codes[3] = {0, 2, 4};
    // The driver has written to the array, while the picture is made from the virtual FPGA's own
    // words, so they are copied across first.
    for (size_t i = 0; i < image.size(); ++i)
        vxsim::set_fpga_word(vxsim::switcher_fpga, i, image[i]);
    // The picture takes its raster from word 0. It is written after the copy, which would
    // otherwise overwrite it with image[0].
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, codes[raster]);
    const vxsim::Picture pic = vxsim::multiviewer_picture(0);
    const int rows = format.interlaced ? 2 : 1;
    for (int t : on) {
        const rect r = window_rect(t);
        EXPECT_NE(pic.at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2 * rows), 0x181818u) << "tile " << t;
        // Frame colour 0 (no tally): 50 % grey.
        EXPECT_EQ(pic.at(r.x0 + 1, r.y0 * rows + 1), 0x7f7f7fu) << "frame of tile " << t;
    }
    int background = 0;
    // Every eighth pixel in both directions is sampled, which is enough to show that some
    // background is left while keeping the 27 cases quick.
    for (int y = 0; y < pic.height; y += 8)
        for (int x = 0; x < pic.width; x += 8)
            background += pic.at(x, y) == 0x181818u;
    EXPECT_GT(background, 0);
#if VX_TEST_PNG
    // Limited to the first raster because the file name carries the mode alone; the other two
    // would overwrite it.
    if (raster == 0) {
        std::string why;
        EXPECT_TRUE(vxsim::write_png(pic, test_pictures::path("mv_layout_" + std::to_string(c.mode) + ".png"), &why))
            << why;
    }
#endif
}

std::string raster_name(int r)
{
    static const char* names[3] = {"1080p", "1080i", "720p"};
    return names[r];
}

// Tile t shows source t + 1. Layouts with fewer tiles use the same list, since entries past their
// count are not compared.
constexpr std::array<int, 12> ones{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Nine layouts on three rasters give 27 cases. Mode 8 is the one with both large windows off, and
// modes 5 and 7 the ones whose sources do not start at 1.
INSTANTIATE_TEST_SUITE_P(
    Modes, MultiviewerLayouts,
    ::testing::Combine(
        ::testing::Values(builtin_case{1, 8, ones, {true, true}}, builtin_case{2, 12, ones, {true, true}},
                          builtin_case{3, 12, ones, {true, true}}, builtin_case{4, 5, ones, {true, true}},
                          builtin_case{5, 8, {9, 10, 11, 12, 19, 20, 21, 30}, {true, true}},
                          builtin_case{6, 6, ones, {true, true}},
                          builtin_case{7, 6, {7, 8, 9, 10, 11, 12}, {true, true}},
                          builtin_case{8, 12, ones, {false, false}}, builtin_case{9, 12, ones, {true, true}}),
        ::testing::Values(0, 1, 2)),
    [](const auto& info) {
        return "mode" + std::to_string(std::get<0>(info.param).mode) + "_" + raster_name(std::get<1>(info.param));
    });

TEST_F(MultiviewerTest, SwapLargeExchangesTheLargeWindows)
{
    start();
    field();
    // These are values, not references into the image, so they keep the old positions while the
    // next field rewrites the window words.
    const rect left = window_rect(13), right = window_rect(12);
    EXPECT_LT(left.x1, right.x0) << "by default large window 1 is on the left";
    settings.swap_large = 1;
    field();
    EXPECT_EQ(window_rect(12).x0, left.x0);
    EXPECT_EQ(window_rect(13).x0, right.x0);
}

// Layout 0 is repaired in the settings themselves, but the field that finds it places nothing; the
// eight tiles of mode 1 appear a field later. Numbers outside the known layouts are left as they
// are and show no tiles.
TEST_F(MultiviewerTest, ModeZeroBecomesOneAndOutOfRangePlacesNothing)
{
    start();
    settings.layout = 0;
    field();
    EXPECT_EQ(settings.layout, 1);
    EXPECT_EQ(m.tile_count(), 0);
    field();
    EXPECT_EQ(m.tile_count(), 8);
    // One past the last user layout: 11 to 17 read files 1 to 7, so 18 is the first number with no
    // meaning.
    settings.layout = 18;
    field();
    EXPECT_EQ(m.tile_count(), 0);
    // The on mask must be cleared as well as the count, or the tiles of the previous layout would
    // stay on screen.
    EXPECT_EQ(group(0)[2], 0u);
    settings.layout = -5;
    field();
    EXPECT_EQ(m.tile_count(), 0);
}

TEST_F(MultiviewerTest, LabelsOutsideGrowTheTileAndMoveTheLabelRectangle)
{
    start();
    settings.layout = 3;
    field();
    const rect inside = window_rect(0);
    // Word 20 is the top line of window 0's label rectangle. The rectangle's words come in fours,
    // one for each window: left edges from 12, right edges from 16, top lines from 20.
    const uint32_t label_y0 = group(0)[12 + 8];
    // The setting that moves labels out of the picture area; the same layout is then placed again
    // for comparison.
    settings.input_status = 2;
    field();
    const rect outside = window_rect(0);
    // The expected shift is 0.5625 / 60 x 1920 = 18 lines. The tolerance of 1.5 leaves room for
    // rounding of the two window tops.
    EXPECT_NEAR(inside.y0 - outside.y0, 0.5625 / 60 * 1920, 1.5) << "row 0 moves up by a sixtieth of the aspect";
    EXPECT_EQ((outside.y1 - outside.y0) - (inside.y1 - inside.y0), 32);
    EXPECT_EQ(group(0)[12 + 8], label_y0 + 36);
}

// --- store addresses, masks, filters, markers ----------------------------------------------------

class MultiviewerInstances : public MultiviewerTest, public ::testing::WithParamInterface<int> {};

TEST_P(MultiviewerInstances, StoreAddressesOfEachMultiviewer)
{
    {
        const int i = GetParam();
        instance = i;
        start();
        // Layout 9 has twelve small tiles and both large windows on, so each address word checked
        // below belongs to a shown window.
        settings.layout = 9;
        field();
        // The second multiviewer's small tiles sit half a unit further on. For tile 0 that is 8 x
        // 5404 = 43232 for the first and 43232 + 2702 = 45934 for the second.
        const uint32_t half = i == 1 ? 5404 / 2 : 0;
        for (int t = 0; t < 12; ++t) {
            EXPECT_EQ(group(t / 4)[3 + t % 4], uint32_t(t + 8) * 5404 + half);
            // Words 7 to 10 carry a second set of addresses for the same four windows, equal to
            // the first set here.
            EXPECT_EQ(group(t / 4)[7 + t % 4], uint32_t(t + 8) * 5404 + half);
        }
        // Large windows start two units apart, at 32 and 34, so the second multiviewer can take
        // the unit in between: its window 0 is at 33 x 5404.
        const uint32_t whole = i == 1 ? 5404 : 0;
        EXPECT_EQ(group(3)[3], 32u * 5404 + whole);
        EXPECT_EQ(group(3)[4], 34u * 5404 + whole);
        // Four tiles fill the mask, 1 + 2 + 4 + 8 = 15, while group 3 has two windows and so 1 + 2
        // = 3.
        EXPECT_EQ(group(0)[2], 15u);
        EXPECT_EQ(group(3)[2], 3u);
        // Tile 3 shows source 4, which is channel 3. The index i selects this multiviewer's word
        // of the tile's pair.
        EXPECT_EQ(image[size_t(971 + 2 * 3 + i)], 3u);
        EXPECT_EQ(image[size_t(971 + 2 * 3 + (1 - i))], 0u) << "the other multiviewer's word";
    }
}

INSTANTIATE_TEST_SUITE_P(Both, MultiviewerInstances, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "mv1" : "mv2"; });

TEST_F(MultiviewerTest, TilesOffPutEveryTileInTheOffMask)
{
    start();
    m.set_enable(false);
    // A value the driver would not produce, planted before the field so that a write of the store
    // address would show.
    group(0)[3] = 77;
    field();
    EXPECT_EQ(group(0)[1], 15u);
    EXPECT_EQ(group(1)[1], 15u);
    EXPECT_EQ(group(2)[1], 0u) << "mode 1 shows eight tiles";
    EXPECT_EQ(group(3)[1], 3u);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(group(g)[2], 0u);
    EXPECT_EQ(group(0)[3], 77u) << "no store address is written";
    // The standard is set again without the set_enable() that start() adds, so the state it leaves
    // behind can be seen.
    m.set_standard(hardware_standard_row_of(hw_1080p60), block());
    EXPECT_FALSE(m.tiles_on()) << "a standard change switches the tiles off";
}

TEST_F(MultiviewerTest, FiltersFollowTheTileSize)
{
    // An interlaced raster, because there the vertical filter is chosen differently from the
    // horizontal one.
    format = fmt_1080i;
    start(hw_1080i60);
    settings.layout = 4;  // small 1/3, large 0 at 0.65, large 1 at 0 (off placement size)
    field();
    const uint32_t* f = image.data() + 1003;
    // Filter words come in runs of 72 for each group and 16 for each window within it. The two
    // multiviewers alternate word by word, so for the first one the even offsets are its own and
    // slot(0)[9] belongs to the second.
    auto slot = [&](int t) { return f + 72 * (t / 4) + 16 * (t % 4); };
    // Size 1/3: h = int((1/3 - 1/7) / (6/7) x 15 + 0.5) = 3; interlaced v = 0.5, vi = 4.
    EXPECT_EQ(int32_t(slot(0)[8]), 25);
    EXPECT_EQ(int32_t(slot(0)[14]), 277);
    // The vertical pair runs in fifteen steps from 341 and 342 at index 0 to 0 and 1024 at index
    // 15. Index 4 gives 11 x 341 / 15 = 250 here and (2728 + 5130) / 15 = 523 for the other word,
    // both cut to whole numbers.
    EXPECT_EQ(slot(0)[16], uint32_t(11 * 341 / 15));
    EXPECT_EQ(slot(0)[18], uint32_t((4 * 682 + 5130) / 15));
    // Tile 5 is off at size 0: strongest filters.
    EXPECT_EQ(int32_t(slot(5)[8]), 127);
    // Index 0, one end of the range, where the three-way weights are almost even.
    EXPECT_EQ(slot(5)[16], 341u);
    EXPECT_EQ(slot(5)[18], 342u);
    // Large window 0 at 0.65: h = 9; v = 0.975, vi = 15.
    EXPECT_EQ(int32_t(slot(12)[8]), -8);
    // Index 15, the other end: the whole weight is in one word and the vertical filter does
    // nothing.
    EXPECT_EQ(slot(12)[16], 0u);
    EXPECT_EQ(slot(12)[18], 1024u);
    // MV1 writes only its own interleaved words.
    EXPECT_EQ(slot(0)[9], 0u);
}

TEST_F(MultiviewerTest, RegisterMarkersMatchTheImageMarkers)
{
    // The size of one multiviewer's block, 3 header words and four groups of 530.
    std::vector<uint32_t> b(2123, 0);
    mv::set_register_markers(0xA5A5A5AA, b.data());
    EXPECT_EQ(b[0], section_open_marker(0xAA));
    // The first marker is the block's own, built from the low byte of the base. Group and window
    // markers then count up from the base: group 0 has base + 1 and its four windows base + 2 to
    // base + 5.
    EXPECT_EQ(b[3], 0xA5A5A5ABu);
    EXPECT_EQ(b[3 + 86], 0xA5A5A5ACu);
    EXPECT_EQ(b[3 + 86 + 333], 0xA5A5A5AFu);
    // The last window of the last group. Each group uses five markers, one of its own and four for
    // windows, so the count ends at 4 x 5 = 20.
    EXPECT_EQ(b[3 + 530 * 3 + 86 + 333], 0xA5A5A5AAu + 20);
}

TEST_F(MultiviewerTest, StandardSetsRasterAndScalerWords)
{
    // Word 1 of the block follows the standard, and word 28 of a group differs between the
    // small-tile groups and group 3. Setting further standards on the running driver shows that
    // the words are rewritten and not just set at the start.
    start(hw_1080i50);
    EXPECT_EQ(block()[1], 9u);
    EXPECT_EQ(group(0)[28], 5u);
    EXPECT_EQ(group(3)[28], 1u);
    m.set_standard(hardware_standard_row_of(hw_720p50), block());
    EXPECT_EQ(block()[1], 1u);
    EXPECT_EQ(group(2)[28], 5u);
    EXPECT_EQ(group(3)[28], 3u);
    m.set_standard(hardware_standard_row_of(hw_1080p25), block());
    EXPECT_EQ(group(1)[28], 7u);
    EXPECT_EQ(group(3)[28], 3u);
}

// --- user layout through the file -----------------------------------------------------------

void write_layout(int number, const std::string& text)
{
    // The directories are made level by level, parent first. The results are not looked at, since
    // a second call finds the directories already there.
    os::mkdir("/home", 0775);
    os::mkdir("/home/tarvos2", 0775);
    os::mkdir("/home/tarvos2/user_data", 0775);
    os::mkdir("/home/tarvos2/user_data/multiv", 0775);
    char path[80];
    // The number is padded to three digits, so 2 gives multiv002.txt. Layout setting 10 + n reads
    // file n: 12 reads file 2 and 17 reads file 7.
    std::snprintf(path, sizeof path, "/home/tarvos2/user_data/multiv/multiv%03d.txt", number);
    menu_test::write_board_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(MultiviewerTest, UserLayoutLoadsOnItsFieldAndShowsFromTheNext)
{
    // One record of each kind: a fixed source at the centre, a small one that takes its source
    // from its position, and a large one. With two small records read, tiles 2 to 11 must come out
    // switched off.
    write_layout(2, "source 5 30 0 0\nsmall 20 -600 -300\nlarge 40 500 200\nend\n");
    start();
    field();
    const rect before = window_rect(0);
    settings.layout = 12;
    // On the field where the number changes the file is read and nothing is placed, so the windows
    // checked below are still those of layout 1.
    field();
    EXPECT_NE(log.find("Load User Multi"), std::string::npos);
    EXPECT_NE(log.find("source[0]: src: 5"), std::string::npos) << log;
    EXPECT_TRUE(m.user_layout_loaded());
    EXPECT_EQ(m.tile_count(), 8) << "the load field keeps the old layout";
    EXPECT_EQ(window_rect(0).x0, before.x0);
    field();
    // A user layout has twelve tiles whatever the file holds; tiles without a record are switched
    // off through word 14.
    EXPECT_EQ(m.tile_count(), 12);
    EXPECT_EQ(m.tile_source(0), 5);
    // The "small" line is the second small record, so it takes source 2.
    EXPECT_EQ(m.tile_source(1), 2);
    EXPECT_TRUE(shown(0));
    const rect centre = window_rect(0);
    // Positions are offsets from the middle of the raster, so x 0 puts the window's centre at 1920
    // / 2 = 960. Size 30 means 30 % of the width, 576 pixels.
    EXPECT_NEAR((centre.x0 + centre.x1) / 2.0, 960, 4);
    EXPECT_NEAR(centre.x1 - centre.x0, 0.3 * 1920, 4);
    EXPECT_TRUE(int32_t(window(2)[14]) == -1) << "records not read are off";
    EXPECT_EQ(int32_t(window(12)[14]), 0);
    EXPECT_EQ(int32_t(window(13)[14]), -1);
    // The label rectangle uses the record's size as a fraction.
    EXPECT_EQ(int32_t(group(0)[12]), (int(1920.0f * (30 * 0.01f)) - 256) / 2);

    // Another mode and back reloads.
    settings.layout = 11;
    field();
    settings.layout = 12;
    field();
    // The log holds the last field alone, so the text found here proves a second read and is not
    // left over from the first.
    EXPECT_NE(log.find("Load User Multi"), std::string::npos);
}

TEST_F(MultiviewerTest, MissingOrUnendedLayoutShowsTheFallback)
{
    // The record is valid but there is no "end", so the file counts as not loaded and its record
    // must not show.
    write_layout(5, "small 20 0 0\n");
    start();
    settings.layout = 15;
    field();
    EXPECT_FALSE(m.user_layout_loaded());
    field();
    EXPECT_EQ(m.tile_count(), 8);
    // The fallback has eight tiles with sources 1 to 8, where the rejected file would have given
    // twelve.
    EXPECT_EQ(m.tile_source(7), 8);
    settings.layout = 17;
    field();
    // Layout 17 asks for file 7, which this test does not write. Error 2 is ENOENT, no such file.
    EXPECT_NE(log.find("Can't open file /home/tarvos2/user_data/multiv/multiv007.txt, error = 2"), std::string::npos)
        << log;
    field();
    EXPECT_EQ(m.tile_count(), 8);
}

TEST_F(MultiviewerTest, UserSourcesOutOfRangeShowChannelZero)
{
    write_layout(1, "source 99 10 0 0\nsource -3 10 300 0\nend\n");
    start();
    settings.layout = 11;
    // The first of two fields reads the file, the second places it.
    field();
    field();
    // Source 99 is outside the channel table and shows channel 0. The second record's -3 was
    // already turned into 0 by the parser, and source 0 is a real entry that shows channel 31.
    EXPECT_EQ(image[971], 0u);
    EXPECT_EQ(m.tile_source(1), 0);
    EXPECT_EQ(image[971 + 2], 31u);
    settings.source_numbers = 1;
    field();  // the text of a source past the names is drawn without a crash
}

// --- names and labels ------------------------------------------------------------------------

std::u16string name_of(const mv& d, int position)
{
    // The driver fills the units and returns how many there are. The string is built from that
    // count and not up to a NUL, because trailing NULs are part of some names.
    uint16_t units[16] = {};
    const int n = d.get_name(position, units);
    return std::u16string(units, units + n);
}

TEST_F(MultiviewerTest, NamesStartAtTheDefaults)
{
    start();
    // The NULs belong to the stored name and count in its length: "Input 1" has 8 units and "Input
    // 7" has 10. An expected value without them would not compare equal.
    EXPECT_EQ(name_of(m, 0), u"Input 1" + std::u16string(1, u'\0'));
    EXPECT_EQ(name_of(m, 6), u"Input 7" + std::u16string(3, u'\0'));
    EXPECT_EQ(name_of(m, 11), u"Input 12" + std::u16string(1, u'\0'));
    EXPECT_EQ(name_of(m, 19), u"Clip");
    EXPECT_EQ(name_of(m, 22), u"Src 23");
    // Position 23 is one past the last name and -1 lies before the first; both give an empty name
    // instead of reading outside the table.
    EXPECT_EQ(name_of(m, 23), u"");
    EXPECT_EQ(name_of(m, -1), u"");
}

TEST_F(MultiviewerTest, SetNameBoundsPositionAndCount)
{
    start();
    const std::u16string twenty = u"ABCDEFGHIJKLMNOPQRST";
    std::vector<uint16_t> units(twenty.begin(), twenty.end());
    m.set_name(3, units.data(), 20);
    // Sixteen units is the most a name holds; "QRST" is dropped.
    EXPECT_EQ(name_of(m, 3), twenty.substr(0, 16));
    m.set_name(4, units.data(), 2);
    EXPECT_EQ(name_of(m, 4), u"AB");
    m.set_name(5, units.data(), -4);
    // A negative count is taken as none and clears the name.
    EXPECT_EQ(name_of(m, 5), u"");
    m.set_name(12, units.data(), 3);
    // Position 12 is a fixed name and ignores the call, so the names that can be changed end at
    // position 11.
    EXPECT_EQ(name_of(m, 12), u"Still 1" + std::u16string(1, u'\0'));
    m.set_name(-1, units.data(), 3);
    m.reset_names();
    EXPECT_EQ(name_of(m, 3), u"Input 4" + std::u16string(1, u'\0'));
}

// One source with its settings and input state, and the label text they must give. In the expected
// text "~" stands for a NUL, which keeps the names' trailing NULs visible in the table.
struct text_case {
    const char* what;
    int source;
    int32_t numbers;
    int32_t status_setting;
    int32_t present;
    int32_t presence_mode;
    std::u16string text;
};

class MultiviewerLabelText : public MultiviewerTest, public ::testing::WithParamInterface<text_case> {};

TEST_P(MultiviewerLabelText, NumberNameAndStatus)
{
    const auto& c = GetParam();
    start();
    settings.source_numbers = c.numbers;
    settings.input_status = c.status_setting;
    const int input = m.source_channel(c.source);
    // The source's channel is used as the input number. Sources whose channel lies outside 0 to
    // 15, such as 25 on channel 31, have no input entry to set up here.
    if (input >= 0 && input < 16) {
        inputs.input[input].status.present = c.present;
        inputs.input[input].presence_mode = c.presence_mode;
    }
    // The status has to be handed over before the text is asked for, as label_text() gets the
    // settings but not the inputs.
    m.set_input_status(&settings, &inputs);
    std::u16string expect = c.text;
    std::replace(expect.begin(), expect.end(), u'~', u'\0');
    EXPECT_EQ(m.label_text(c.source, settings), expect);
}

// The text is number, name, then status. Numbers stop after source 12. A missing signal gives " *"
// when the presence mode is 0; the modes 1, 2, 3 and 8 used here give " frz", " stl", " clp" and "
// sd" instead, and with the status setting at 0 nothing is added.
INSTANTIATE_TEST_SUITE_P(Cases, MultiviewerLabelText,
                         ::testing::Values(text_case{"plain", 3, 0, 0, 1, 0, u"Input 3~"},
                                           text_case{"number_10", 10, 1, 0, 1, 0, u"10. Input 10~"},
                                           text_case{"no_number_past_12", 13, 1, 0, 1, 0, u"Still 1~"},
                                           text_case{"no_signal_star", 2, 0, 1, 0, 0, u"Input 2~ *"},
                                           text_case{"frozen_no_star", 2, 0, 1, 0, 2, u"Input 2~ stl"},
                                           text_case{"hold", 2, 0, 1, 1, 1, u"Input 2~ frz"},
                                           text_case{"status_off", 2, 0, 0, 0, 2, u"Input 2~"},
                                           text_case{"number_12_clip", 12, 1, 1, 0, 3, u"12. Input 12~ clp"},
                                           text_case{"sd_bit", 1, 1, 1, 1, 8, u"1. Input 1~ sd"},
                                           text_case{"no_name_past_22", 25, 1, 1, 0, 0, u""}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(MultiviewerTest, LongLabelIsCutToTwentyUnits)
{
    start();
    const std::u16string name = u"ABCDEFGHIJKLMNOP";
    std::vector<uint16_t> units(name.begin(), name.end());
    m.set_name(9, units.data(), 16);
    settings.source_numbers = 1;
    settings.input_status = 1;
    // Without a signal the label would end in " *". The number "10. " and the 16-unit name already
    // make 20 units, so the star is what gets cut.
    inputs.input[9].status.present = 0;
    m.set_input_status(&settings, &inputs);
    EXPECT_EQ(m.label_text(10, settings), u"10. ABCDEFGHIJKLMNOP");
}

TEST_F(MultiviewerTest, LabelsReachTheLabelMemoryAndRedrawOnlyWhenMarked)
{
    start();
    // The fixture font draws only A and B.
    const std::u16string ab = u"AB";
    std::vector<uint16_t> ab_units(ab.begin(), ab.end());
    // Tiles 0 and 7 get names the font can draw. The default names have no letters in it, so the
    // other labels are written to the memory but stay blank.
    m.set_name(0, ab_units.data(), 2);
    m.set_name(7, ab_units.data(), 2);
    vxsim::reset_request_counts();
    field();
    // First field: eight tiles, two large windows and the two extra labels.
    for (int slot : {0, 7})
        EXPECT_GT(label_ink(slot), 0) << "slot " << slot;
    EXPECT_EQ(label_ink(1), 0);
    const auto writes = board_test::direct_writes(vxsim::request_log());
    // A label is 1024 words. Page 0x08 takes ten of them, the eight tiles in slots 0 to 7 and the
    // two large windows in slots 12 and 13.
    EXPECT_EQ(board_test::direct_writes_to(writes, 0x08).size(), 10u * 1024);
    EXPECT_EQ(board_test::direct_writes_to(writes, 0x09).size(), 2u * 1024) << "slots 16 and 17 on the next page";

    vxsim::reset_request_counts();
    field();
    EXPECT_EQ(board_test::direct_writes(vxsim::request_log()).size(), 0u) << "nothing changed, nothing drawn";

    const std::u16string name = u"BBBB";
    std::vector<uint16_t> units(name.begin(), name.end());
    const int ink_before = label_ink(2);
    // Renaming marks just the labels that show this name, so one slot is drawn again and the field
    // writes 1024 words, not twelve times that.
    m.set_name(2, units.data(), 4);
    vxsim::reset_request_counts();
    field();
    const auto again = board_test::direct_writes(vxsim::request_log());
    EXPECT_EQ(again.size(), 1024u) << "only the renamed tile's label";
    EXPECT_NE(label_ink(2), ink_before);
}

TEST_F(MultiviewerTest, LabelPixelsPackTwoBitsInvertedRows)
{
    start();
    // The first field draws the default labels, so the second one below has just the renamed label
    // left to draw.
    field();
    // The fixture's 'B' is a 2 x 2 solid box; "BBBB" centred in 256 cells.
    const std::u16string name = u"BBBB";
    std::vector<uint16_t> units(name.begin(), name.end());
    m.set_name(0, units.data(), 4);
    field();
    const auto rows = label_rows(0);
    // Line top (32 - 28) / 2 = 2; each B two full cells, three apart, centred.
    const int start_x = (256 - renderer.get_text_width(units.data(), 4)) >> 1;
    const std::string ink = "33 33 33 33";
    // The ink is 11 characters: four boxes of 2 and three gaps of 1. Reading 13 from one column
    // earlier checks that a blank lies on both sides. Rows 1 and 4 bound it above and below.
    EXPECT_EQ(rows[2].substr(size_t(start_x) - 1, 13), " " + ink + " ");
    EXPECT_EQ(rows[3].substr(size_t(start_x) - 1, 13), " " + ink + " ");
    EXPECT_EQ(rows[1], std::string(256, ' '));
    EXPECT_EQ(rows[4], std::string(256, ' '));
}

TEST_F(MultiviewerTest, LabelsOn720pAreResampled)
{
    format = fmt_720p;
    start(hw_720p60);
    const std::u16string name = u"BBBB";
    std::vector<uint16_t> units(name.begin(), name.end());
    m.set_name(0, units.data(), 4);
    vxsim::reset_request_counts();
    field();
    EXPECT_GT(label_ink(0, true), 0);
    EXPECT_EQ(int32_t(group(0)[16]) - int32_t(group(0)[12]), 169) << "170 pixels wide";
    const auto writes = board_test::direct_writes_to(board_test::direct_writes(vxsim::request_log()), 0x08);
    // A 720p label is 21 rows of 22 words, 462 in all, so a remainder would mean that some label
    // was written in part. 22 words of 8 pixels are 176, enough for the 170 shown.
    EXPECT_EQ(writes.size() % 462, 0u);
}

// One label's writes, word for word and in order, against the packing
// worked out here from the bitmap (the bitmap still holds the last label
// drawn): a reordered, dropped or repacked word fails.
class LabelWrites : public MultiviewerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LabelWrites, EveryWordInOrderFromTheBitmap)
{
    const bool is_720p = GetParam();
    if (is_720p)
        format = fmt_720p;
    start(is_720p ? hw_720p60 : hw_1080p60);
    // Draws the labels pending from the start, so that the log below holds nothing but slot 2.
    field();
    const std::u16string name = u"ABBA";
    std::vector<uint16_t> units(name.begin(), name.end());
    const int slot = 2;
    m.set_name(slot, units.data(), 4);
    vxsim::reset_request_counts();
    field();
    // Capped at 255 so that the shift by 6 gives at most 3 and cannot spill into the next pixel's
    // two bits.
    auto cell = [](int x, int y) { return std::min<uint32_t>(renderer.get_label_pixel(x, y), 255u); };
    std::vector<board_test::direct_write> expected;
    // Slot 2 starts at register 2048 of page 0x08. Entries are kept in the order they are made,
    // and the final comparison is of whole lists, so the loops below must follow the driver's
    // writing order.
    auto expect = [&](int word, uint32_t value) { expected.push_back({1, 0x08, uint32_t(slot * 1024 + word), value}); };
    if (!is_720p) {
        // The full-size label goes column by column, each column being 8 pixels wide and 32 rows
        // high.
        for (int c = 0; c < 32; ++c)
            for (int y = 0; y < 32; ++y) {
                uint32_t word = 0;
                for (int l = 0; l < 8; ++l)
                    word |= ((cell(8 * c + l, y) >> 6) & 3u) << (2 * l);
                // Rows are stored upside down: the top row y = 0 of column 0 goes to word 31 and
                // the bottom row to word 0. Within a word the leftmost pixel has the lowest two
                // bits.
                expect(32 * c + (31 - y), word);
            }
    } else {
        // The 720p label goes row by row instead, though words are still addressed with 32 to a
        // column, leaving gaps between the 21 used.
        for (int y = 0; y < 21; ++y)
            for (int c = 0; c < 22; ++c) {
                uint32_t word = 0;
                for (int l = 0; l < 8; ++l) {
                    // Positions in quarter cells for a reduction by 1.5. The centre of pixel x
                    // falls at 1.5 x + 0.25, which is 6x + 1 quarters: pixel 1 gives 7, so cell 1
                    // with fraction 3.
                    const int qx = 1 + 6 * (8 * c + l), qy = 1 + 6 * y;
                    const uint32_t fx = uint32_t(qx & 3), fy = uint32_t(qy & 3);
                    const uint32_t tl = cell(qx >> 2, qy >> 2), tr = cell((qx >> 2) + 1, qy >> 2);
                    const uint32_t bl = cell(qx >> 2, (qy >> 2) + 1), br = cell((qx >> 2) + 1, (qy >> 2) + 1);
                    // The four weights add up to 16, so the sum is 16 times a level. The shift by
                    // 10 takes off 4 bits for the weights and 6 to get from 8 bits to 2: 255 x 16
                    // = 4080 gives 3.
                    word |= ((((tl * (4 - fx) + tr * fx) * (4 - fy) + (bl * (4 - fx) + br * fx) * fy) >> 10) & 3u)
                            << (2 * l);
                }
                expect(32 * c + (20 - y), word);
            }
    }
    const auto writes = board_test::direct_writes_to(board_test::direct_writes(vxsim::request_log()), 0x08);
    EXPECT_EQ(writes, expected);
    EXPECT_GT(label_ink(slot, is_720p), 0);
}

INSTANTIATE_TEST_SUITE_P(Rasters, LabelWrites, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "p720" : "p1080"); });

struct address_case {
    int instance, slot, word, page, reg;
};

TEST(MultiviewerLabelAddress, SlotsPastTheSelectRegisterMoveToTheNextPage)
{
    // A slot takes 1024 words and a page 16384, so slot 15 ends at 0x3FFF and slot 16 starts again
    // at register 0 of the next page. The first multiviewer starts at page 0x08 and the second at
    // 0x10, which keeps their extra pages 0x09 and 0x11 apart.
    const address_case cases[] = {{0, 0, 0, 0x08, 0},          {0, 13, 1023, 0x08, 13 * 1024 + 1023},
                                  {0, 15, 1023, 0x08, 0x3FFF}, {0, 16, 0, 0x09, 0},
                                  {0, 17, 5, 0x09, 1024 + 5},  {1, 16, 31, 0x11, 31},
                                  {1, 2, 64, 0x10, 2048 + 64}};
    for (const auto& c : cases) {
        int page = 0, reg = 0;
        mv::label_address(c.instance, c.slot, c.word, page, reg);
        EXPECT_EQ(page, c.page) << c.instance << " " << c.slot;
        EXPECT_EQ(reg, c.reg) << c.instance << " " << c.slot;
    }
}

// --- status line and messages -------------------------------------------------------------------

struct status_case {
    int kind, counter, total;
    std::u16string text;
};

TEST(MultiviewerStatusText, KindsAndNumbers)
{
    // Kinds 1 and 2 count from 0 and show one more, so counter 4 reads 5, while kinds 4 to 6 show
    // the counter as it is. A total of 100 or more is left out. The largest int checks that adding
    // one does not overflow: the text must read 2147483648.
    const status_case cases[] = {
        {1, 4, 25, u"Loading Clip 5/25"}, {1, 4, 100, u"Loading Clip 5"},
        {2, 0, 7, u"Loading Logo 1/7"},   {3, 0, 0, u"Loading Still St1"},
        {3, 1, 0, u"Loading Still St2"},  {3, 3, 0, u"Loading Still Ip2"},
        {4, 12, 30, u"Imprt Clip 12:30"}, {5, 2, 150, u"Imprt Logo 2"},
        {6, 9, 0, u"Import Still 9"},     {1, 2147483647, 5, u"Loading Clip 2147483648/5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mv::status_text(c.kind, c.counter, c.total), c.text) << c.kind << " " << c.counter;
}

TEST_F(MultiviewerTest, StatusMessagesDrawSlot13AndClearBringsTheNameBack)
{
    start();
    field();
    // The progress message carries counter 4 and total 25, the pair that reads "5/25" in the
    // status text.
    post_message(msg_clip_load_progress, 4, 25);
    // This field takes the message off the queue and records the status. The drawing counted below
    // is that of the next field.
    field();
    EXPECT_EQ(m.status_kind_now(), mv::status_clip_load);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    vxsim::reset_request_counts();
    field();
    const auto status_writes = board_test::direct_writes(vxsim::request_log());
    ASSERT_EQ(status_writes.size(), 1024u) << "slot 13 drawn once";
    // Register / 1024 is the slot, so this shows that the writes all went to large window 1's
    // label and not just that there were enough of them.
    for (const auto& w : status_writes)
        ASSERT_EQ(w.reg / 1024, 13u);
    post_message(msg_status_clear);
    field();  // taken
    field();  // the large labels marked
    vxsim::reset_request_counts();
    field();
    // Clearing takes three fields: one takes the message, the next marks both large labels, and
    // the third draws them, 2 x 1024 words.
    EXPECT_EQ(board_test::direct_writes(vxsim::request_log()).size(), 2048u) << "both large labels redrawn";
}

TEST_F(MultiviewerTest, ResetNamesPassesFromMv1ToMv2)
{
    // A second driver beside the fixture's own. It has its own block, but shares the channel and
    // filter words, where the two use alternate words.
    mv mv2;
    start();
    int32_t mode = 0;
    std::vector<uint32_t> block2(2123, 0);
    ::testing::internal::CaptureStdout();
    mv2.initialise(1, &renderer, &mode, &context, block2.data(), image.data() + 1003);
    mv2.set_source_tables(identity_map);
    ::testing::internal::GetCapturedStdout();
    const std::u16string name = u"Cam";
    std::vector<uint16_t> units(name.begin(), name.end());
    m.set_name(0, units.data(), 3);
    // Both drivers get the name, so it can be seen which of them has been reset at each step.
    mv2.set_name(0, units.data(), 3);

    // MV2 looks only for its own message; a message for MV1 at the head waits.
    post_message(msg_mv1_reset_names);
    ::testing::internal::CaptureStdout();
    // The second multiviewer runs first on purpose, while the message at the head of the queue is
    // meant for the other one.
    mv2.process_field(&settings, block2.data(), image.data() + 971);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(vxproc_message_handler::pending(), 1);
    // The first multiviewer takes its message, resets its names and leaves a message for the
    // second. Until the second runs a field of its own it still has the name "Cam".
    field();
    EXPECT_NE(log.find("MV1 reset names"), std::string::npos);
    EXPECT_EQ(name_of(m, 0), u"Input 1" + std::u16string(1, u'\0'));
    EXPECT_EQ(name_of(mv2, 0), u"Cam");
    ::testing::internal::CaptureStdout();
    mv2.process_field(&settings, block2.data(), image.data() + 971);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MV2 reset names"), std::string::npos);
    EXPECT_EQ(name_of(mv2, 0), u"Input 1" + std::u16string(1, u'\0'));
    // The chain ends here: the second multiviewer passes nothing on.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

TEST_F(MultiviewerTest, Mv2TakesNoStatusMessages)
{
    instance = 1;
    start();
    post_message(msg_still_loading, 3);
    field();
    // The message must still be waiting, since the status line is the first multiviewer's to show
    // and taking it here would lose it.
    EXPECT_EQ(vxproc_message_handler::pending(), 1);
    EXPECT_EQ(m.status_kind_now(), mv::status_none);
    // Drops the waiting message so that the queue is left empty.
    vxproc_message_handler::initialise();
}

TEST_F(MultiviewerTest, OneMessageAFieldInPostingOrder)
{
    start();
    post_message(msg_still_loading, 3);
    post_message(msg_still_load_done);
    // Just the older of the two messages is taken. If both were handled in one field, the status
    // would already be back to none.
    field();
    EXPECT_EQ(m.status_kind_now(), mv::status_still_load);
    EXPECT_EQ(vxproc_message_handler::pending(), 1);
    field();
    EXPECT_EQ(m.status_kind_now(), mv::status_none);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

// --- the picture --------------------------------------------------------------------------

TEST_F(MultiviewerTest, PictureShowsTilesWhereTheirWordsPlaceThem)
{
    start();
    field();
    // The driver's words live in the test's array; the picture is drawn from the virtual FPGA's
    // words.
    for (size_t i = 0; i < image.size(); ++i)
        vxsim::set_fpga_word(vxsim::switcher_fpga, i, image[i]);
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 0);  // 1080p
    const vxsim::Picture pic = vxsim::multiviewer_picture(0);
    ASSERT_EQ(pic.width, 1920);
    // Tile 5 is window 1 of the second group, so finding it in place also covers the step from one
    // group to the next.
    const rect r = window_rect(5);
    const uint32_t inside = pic.at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    // A point near the bottom left corner that lies in no window of layout 1.
    const uint32_t outside_all = pic.at(2, 1078);
    EXPECT_NE(inside, outside_all);
    EXPECT_EQ(outside_all, 0x181818u);
#if VX_TEST_PNG
    std::string why;
    EXPECT_TRUE(vxsim::write_png(pic, vxsim::root() + "/mv1_unit.png", &why)) << why;
#endif
}

// The build's menu font: names, numbers, status and the status line as a
// person would see them (kept as build/mv_status.png).
TEST_F(MultiviewerTest, PictureWithTheBuiltFontShowsNamesAndTheStatusLine)
{
    const std::string font = std::string(VX_DATA_DIR) + "/smooth28.fnt";
    std::vector<uint8_t> bytes;
    // The font is produced by the build and may be absent. The test is then skipped, not failed.
    if (FILE* in = std::fopen(font.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(in)) != EOF;)
            bytes.push_back(uint8_t(ch));
        std::fclose(in);
    } else {
        GTEST_SKIP() << "no built font (made only where FreeType is)";
    }
    // The renderer reads through the board's file system, so the bytes are first written there
    // under a name of their own.
    const std::string board_copy = menu_test::unique_path("smooth28.fnt");
    ASSERT_TRUE(menu_test::write_board_file(board_copy, bytes));
    ::testing::internal::CaptureStdout();
    renderer.font().read_font_file(board_copy.c_str());
    ::testing::internal::GetCapturedStdout();
    // Keeps start() from loading the small fixture font over this one.
    font_loaded = true;
    start();
    // 17 units, one more than a name holds, so the last letter is cut off.
    const std::u16string name = u"Camera One Long N";
    std::vector<uint16_t> units(name.begin(), name.end());
    m.set_name(0, units.data(), int(units.size()));
    settings.source_numbers = 1;
    settings.input_status = 1;
    inputs.input[2].status.present = 0;
    inputs.input[3].status.present = 1;
    inputs.input[3].presence_mode = 2;
    field();
    // Two fields follow: the first takes the message and the second draws the status line into
    // slot 13.
    post_message(msg_clip_load_progress, 4, 25);
    field();
    field();
    for (size_t i = 0; i < image.size(); ++i)
        vxsim::set_fpga_word(vxsim::switcher_fpga, i, image[i]);
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 0);
    const vxsim::Picture pic = vxsim::multiviewer_picture(0);
    // Ink in the labels of tile 0 and of large window 1 (the status line).
    EXPECT_GT(label_ink(0), 100);
    EXPECT_GT(label_ink(13), 100);
#if VX_TEST_PNG
    std::string why;
    EXPECT_TRUE(vxsim::write_png(pic, test_pictures::path("mv_status.png"), &why)) << why;
#endif
}

// --- frame colours, tally frames, meter scale and meters ------------------------------------

// Y, Cb, Cr as the registers hold them (10-bit levels >> 2).
struct ycc {
    uint32_t y, cb, cr;
    // Lets the tests compare whole colours in one check, with PrintTo giving the three levels when
    // it fails.
    bool operator==(const ycc&) const = default;
};

void PrintTo(const ycc& c, std::ostream* os) { *os << "{" << c.y << ", " << c.cb << ", " << c.cr << "}"; }

// Adds reading of frame colours. A window's colour words are compared with what the driver reports
// for a colour number, so most tests do not depend on exact levels.
class MultiviewerTally : public MultiviewerTest {
protected:
    ycc frame(int t) { return {window(t)[2], window(t)[3], window(t)[4]}; }
    ycc colour(int c)
    {
        // The driver gives 10-bit levels and the registers hold the top 8 bits, so grey's 125
        // stands for a level of 500 to 503.
        const ycbcr10 v = m.frame_colour(c);
        return {uint32_t(v.y >> 2), uint32_t(v.cb >> 2), uint32_t(v.cr >> 2)};
    }
    // One word for each input number. A source is first taken through the source map, then looked
    // up here.
    int32_t tally[32] = {};
};

TEST_F(MultiviewerTally, FrameColoursAndTheColourRegisters)
{
    start();
    // Grey without tally: value 50 %, no saturation.
    EXPECT_EQ(colour(0), (ycc{125, 128, 128}));
    // Green for preview, red for on air.
    EXPECT_LT(colour(1).cb, 128u);
    EXPECT_LT(colour(1).cr, 128u);
    EXPECT_GT(colour(3).cr, 160u);
    EXPECT_EQ(colour(5).cb, 128u);
    // A group holds a table of eight colours in three runs of eight words: Y from 62, Cb from 70
    // and Cr from 78, ending where the windows begin at 86. Entries 5 and 6 repeat the grey, and
    // entry 7 is colour 5.
    const int entries[8] = {0, 1, 2, 3, 4, 0, 0, 5};
    for (int g = 0; g < 4; ++g)
        for (int e = 0; e < 8; ++e)
            EXPECT_EQ((ycc{group(g)[62 + e], group(g)[70 + e], group(g)[78 + e]}), colour(entries[e]))
                << "group " << g << " entry " << e;
    // The large windows keep colour 0 through the fields.
    tally[1] = 4;
    m.set_tally_flags(tally);
    field();
    EXPECT_EQ(frame(12), colour(0));
    EXPECT_EQ(frame(13), colour(0));
}

struct tally_case {
    int32_t word;
    int colour;
};
void PrintTo(const tally_case& c, std::ostream* os)
{
    *os << "word 0x" << std::hex << c.word << std::dec << " colour " << c.colour;
}

class MultiviewerTallyCases : public MultiviewerTally, public ::testing::WithParamInterface<tally_case> {};

TEST_P(MultiviewerTallyCases, TallyWordGivesTheFrame)
{
    start();
    // Source 3 is used so that tile 2 changes while its neighbour, tile 1, must stay grey.
    tally[3] = GetParam().word;
    m.set_tally_flags(tally);
    field();
    EXPECT_EQ(frame(2), colour(GetParam().colour)) << "tile 2 shows source 3";
    EXPECT_EQ(frame(1), colour(0));
}

// Bit 0 gives colour 1; bit 1 or bit 2 gives colour 3 and wins over bit 0, as words 3 and 5 show.
// Bit 3 alone leaves the frame grey.
INSTANTIATE_TEST_SUITE_P(Bits, MultiviewerTallyCases,
                         ::testing::Values(tally_case{0, 0}, tally_case{1, 1}, tally_case{2, 3}, tally_case{4, 3},
                                           tally_case{3, 3}, tally_case{5, 3}, tally_case{8, 0}));

TEST_F(MultiviewerTally, RenumberedSourceAndSourcesWithoutATallyWord)
{
    // Layout file 3, shown by setting 13. Its sources test the ends of the tally table: 31 is the
    // last word, 40 lies past it, -3 is read as 0, and 2 is renumbered by the map.
    write_layout(3, "source 31 10 -800 0\nsource 40 10 -400 0\nsource -3 10 0 0\nsource 2 10 400 0\nend\n");
    int map[17];
    std::copy(std::begin(identity_map), std::end(identity_map), map);
    map[2] = 7;  // source 2 shows input 7
    start();
    m.set_source_tables(map);
    // Every word is set to on air first, so that a source which should show no tally would turn
    // red if its word were used. Words 2 and 7 then differ, which tells whether the map was
    // followed.
    for (int32_t& w : tally)
        w = 4;
    tally[2] = 0;
    tally[7] = 1;
    m.set_tally_flags(tally);
    settings.layout = 13;
    field();
    field();
    ASSERT_EQ(m.tile_source(0), 31);
    EXPECT_EQ(frame(0), colour(0)) << "source 31 never shows a tally";
    EXPECT_EQ(frame(1), colour(0)) << "no tally word above 31";
    EXPECT_EQ(frame(2), colour(3)) << "a negative source reads 0, whose word is set";
    EXPECT_EQ(frame(3), colour(1)) << "source 2 takes input 7's word";
}

// The scale memory as the virtual FPGA holds it.
int scale(int plane, int column, int row)
{
    // A plane is 32 columns of 128 rows, 4096 words. Plane 3, column 13, row 2 is word 12288 +
    // 1664 + 2 = 13954.
    return int(vxsim::fpga_page_word(vxsim::switcher_fpga, 0x100, uint32_t(plane * 4096 + column * 128 + row)));
}

// Checks chosen words of the scale drawn at start. Rows count upwards from the foot, and a mark
// for a level of L dB sits at row 2 x (L + 60) + 2: 0 dB at row 122, -10 at 102 and -60 at 2.
TEST_F(MultiviewerTally, MeterScaleMemory)
{
    start();
    // Background in every plane.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(scale(p, 28, 50), 8) << "plane " << p;
    // Ticks: every row pair in column 13, every ten in column 12.
    EXPECT_EQ(scale(3, 13, 2), 15);
    // The row between two ticks stays background, so the marks are single lines two rows apart.
    EXPECT_EQ(scale(3, 13, 3), 8);
    EXPECT_EQ(scale(3, 13, 122), 15);
    EXPECT_EQ(scale(3, 12, 12), 15);
    // The long marks are ten rows apart counted from row 2, so row 12 has one and row 14 does not.
    EXPECT_EQ(scale(3, 12, 14), 8);
    // Figure "0": its top row at box row 7 (row 124), columns 8 to 10.
    EXPECT_EQ(scale(3, 8, 124), 15);
    EXPECT_EQ(scale(3, 10, 124), 15);
    EXPECT_EQ(scale(3, 7, 124), 0);
    EXPECT_EQ(scale(3, 9, 123), 0) << "the 0's hollow";
    EXPECT_EQ(scale(3, 9, 117), 0) << "the box's blank bottom rows";
    // Figure "-10": the minus sign in its middle row (box row 5), columns 3, 4.
    EXPECT_EQ(scale(3, 3, 102), 15);
    EXPECT_EQ(scale(3, 6, 104), 15) << "the 1";
    // Figure "-60" stops at row 0.
    EXPECT_EQ(scale(3, 4, 4), 15);
    EXPECT_EQ(scale(3, 0, 0), 0);
    // Bars: colours by height, empty above.
    struct bar_point {
        // Planes 0 to 2 hold the bar of 61 values and plane 3 the bar of 121. The colour index
        // goes from 9 to 10 to 11 at 43 and 52 in the short bar and at 85 and 103 in the tall one.
        int plane, column, i, index;
    } bars[] = {{0, 3, 0, 9},   {0, 4, 42, 9},   {0, 3, 43, 10},   {1, 6, 52, 11},   {2, 7, 60, 11}, {2, 7, 61, 0},
                {3, 15, 84, 9}, {3, 16, 85, 10}, {3, 24, 103, 11}, {3, 25, 120, 11}, {3, 21, 121, 0}};
    // The value i counts from the foot of the bar, which starts two rows up, so i = 42 is read at
    // row 44.
    for (const bar_point& b : bars)
        EXPECT_EQ(scale(b.plane, b.column, b.i + 2), b.index)
            << "plane " << b.plane << " column " << b.column << " i " << b.i;
    // The top two values of a bar column run on into the next column.
    EXPECT_EQ(scale(0, 5, 0), 0);
    EXPECT_EQ(scale(0, 5, 1), 0);
    EXPECT_EQ(scale(0, 5, 2), 8);
}

TEST_F(MultiviewerTally, OnlyTheFirstMultiviewerWritesTheScale)
{
    start();
    // Memories cleared.
    vxsim::set_fpga_configured(vxsim::switcher_fpga, false, 0);
    vxsim::set_fpga_configured(vxsim::switcher_fpga, true, 1);
    ASSERT_EQ(scale(0, 3, 2), 0);
    // From here block() and group() refer to the second multiviewer's block, which is where its
    // driver is told to write.
    instance = 1;
    mv mv2;
    int32_t mode = 0;
    ::testing::internal::CaptureStdout();
    mv2.initialise(1, &renderer, &mode, &context, block(), image.data() + 1003);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(scale(0, 3, 2), 0);
    EXPECT_EQ(scale(3, 0, 50), 0);
    // Leaving out the shared scale must not leave out the colour table, since that sits in each
    // multiviewer's own block.
    EXPECT_EQ(group(2)[62], colour(0).y) << "but its own colour registers";
}

struct meter_rect_case {
    const char* what;
    video_format format;
    int hw;
    // Which group's words to read and which window within the group.
    int group, window;  // group 3: window 0 large 0, window 1 large 1
    int32_t x0, x1, y0, y1;
};

class MultiviewerMeterRects : public MultiviewerTally, public ::testing::WithParamInterface<meter_rect_case> {};

TEST_P(MultiviewerMeterRects, RectangleOfTheWindowSize)
{
    const auto& c = GetParam();
    format = c.format;
    start(c.hw);
    field();
    // The meter rectangle has four words for each edge, one for each window: x0 from 30, x1 from
    // 34, y0 from 38 and y1 from 42.
    const uint32_t* G = group(c.group);
    EXPECT_EQ(int32_t(G[30 + c.window]), c.x0);
    EXPECT_EQ(int32_t(G[34 + c.window]), c.x1);
    // May be negative. The small 720p tile is int(720 x 0.245) = 176 lines high and the meter ends
    // 9 above its foot, at 167; with 255 more lines it starts at 167 - 255 = -88, above the
    // window's top.
    EXPECT_EQ(int32_t(G[38 + c.window]), c.y0);
    EXPECT_EQ(int32_t(G[42 + c.window]), c.y1);
}

// Layout 1: small tiles 0.245, both large windows 0.5.
INSTANTIATE_TEST_SUITE_P(Layout1, MultiviewerMeterRects,
                         ::testing::Values(
                             // x0 = int(32 z), H = int(height z), d = int(40 z): {x0, x0 + 51, H - d - 255, H - d}
                             meter_rect_case{"small_1080p", fmt_1080p, hw_1080p60, 1, 2, 7, 58, 0, 255},
                             meter_rect_case{"small_1080i", fmt_1080i, hw_1080i60, 0, 0, 7, 58, 1, 128},
                             meter_rect_case{"large_0_1080p", fmt_1080p, hw_1080p60, 3, 0, 16, 67, 265, 520},
                             meter_rect_case{"large_1_1080i", fmt_1080i, hw_1080i60, 3, 1, 16, 67, 133, 260},
                             meter_rect_case{"small_720p", fmt_720p, hw_720p60, 2, 3, 7, 58, -88, 167}),
                         [](const auto& info) { return std::string(info.param.what); });

// Adds audio levels. Values are in dB with 0 at the top; the first entries follow the sources, and
// 14 to 16 feed the large windows.
class MultiviewerMeters : public MultiviewerTally {
protected:
    void field_with(float left, float right)
    {
        std::fill(std::begin(l), std::end(l), left);
        std::fill(std::begin(r), std::end(r), right);
        m.set_audio_meters(meters_on, active, l, r);
        field();
    }
    // Four words for each window, left and right of the first pair and then of the second. 46 + 4
    // x 4 = 62 is where the colour table starts.
    uint32_t level(int k, int side) { return group(k / 4)[46 + 4 * (k % 4) + side]; }
    // Word 29 is the group's meter mask, one bit for each window like the on mask in word 2.
    bool meter_on(int k) { return (group(k / 4)[29] >> (k % 4) & 1u) != 0; }

    bool meters_on = true;
    // Tells which entries have audio. A meter is on when this and the meters_on setting both allow
    // it.
    int32_t active[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float l[17] = {}, r[17] = {};
};

TEST_F(MultiviewerMeters, RisingShowsAtOnceFallingDecays)
{
    start();
    field_with(-100.0f, -100.0f);
    EXPECT_EQ(level(0, 0), 4u) << "at least 2, plus 2";
    // From below, level 0 shows at once: 0 x 2 + 120, plus 2.
    field_with(-10.0f, 0.0f);
    // 0 dB is above the level held so far, so it shows in the same field with no smoothing.
    EXPECT_EQ(level(0, 1), 122u);
    EXPECT_TRUE(meter_on(0));
    // From peak 100 to level 2: (2 + 700) x 32 >> 8 = 87, then on down.
    ASSERT_EQ(level(0, 0), 102u);
    // A falling level is mixed as one part new and seven parts old, cut to a whole number. The
    // next field goes on from 87: (2 + 7 x 87) x 32 >> 8 = 76, shown as 78.
    field_with(-60.0f, -60.0f);
    EXPECT_EQ(level(0, 0), 89u);
    field_with(-60.0f, -60.0f);
    EXPECT_EQ(level(0, 0), 78u);
    // Enough fields for the decay to reach the bottom. The cut to whole numbers lets it get there:
    // from 3 the mix gives 23 / 8 = 2, and from 2 it stays at 2.
    for (int n = 0; n < 60; ++n)
        field_with(-80.0f, -80.0f);
    EXPECT_EQ(level(0, 0), 4u) << "a level held at -60 or below settles at 4";
    EXPECT_EQ(level(0, 1), 4u);
}

TEST_F(MultiviewerMeters, OnOnlyWithTheSettingAndTheSourcesAudio)
{
    start();
    // Entry 2 belongs to source 3, which layout 1 shows in tile 2.
    active[2] = 0;
    field_with(0.0f, 0.0f);
    EXPECT_TRUE(meter_on(0));
    EXPECT_FALSE(meter_on(2)) << "source 3 without audio";
    meters_on = false;
    field_with(0.0f, 0.0f);
    EXPECT_FALSE(meter_on(0));
    EXPECT_FALSE(meter_on(12));
    // Sources 13 and up have no meter, measured as level 0.
    meters_on = true;
    settings.layout = 5;  // sources 9, 10, 11, 12, 19, 20, 21, 30
    // The meters start from 0 dB and fall to 2 x -40 + 120 = 40, shown as 42, so many fields are
    // needed before the level is checked.
    for (int n = 0; n < 50; ++n)
        field_with(-40.0f, -40.0f);
    EXPECT_TRUE(meter_on(3));
    EXPECT_EQ(level(3, 0), 42u);
    // Tile 4 shows source 19. Its meter bit is off, while its level words still hold the value of
    // 0 dB, 120 + 2.
    EXPECT_FALSE(meter_on(4));
    EXPECT_EQ(level(4, 0), 122u);
}

TEST_F(MultiviewerMeters, LargeWindowsShowProgrammePreviewAndTheSecondPair)
{
    start();
    std::fill(std::begin(l), std::end(l), -100.0f);
    std::fill(std::begin(r), std::end(r), -100.0f);
    // Different levels are used, so a swapped entry would show: with gain 4 and offset 240 the
    // results are 242 for 0 dB, 122 for -30, 202 for -10 and 162 for -20.
    l[15] = 0.0f;    // programme
    l[14] = -30.0f;  // preview
    l[16] = -10.0f;
    r[16] = -20.0f;
    // The preview entry loses its audio. Its level is still written, but the meter bit of window
    // 13 goes off.
    active[14] = 0;
    m.set_audio_meters(true, active, l, r);
    field();
    EXPECT_EQ(level(12, 0), 242u) << "large: gain 4, offset 240";
    EXPECT_EQ(level(13, 0), 122u);
    EXPECT_TRUE(meter_on(12));
    EXPECT_FALSE(meter_on(13));
    EXPECT_EQ(group(3)[48], 202u) << "window 0's second pair shows entry 16";
    EXPECT_EQ(group(3)[49], 162u);
    // Word 54 is 46 + 4 x 2, the left level of unit 2 in this group, which also takes entry 16.
    EXPECT_EQ(group(3)[54], 202u);
}

// What 0 dB must give in a small and in a large window. That is the offset plus 2, so it shows the
// scale chosen for the raster.
struct meter_scale_case {
    const char* what;
    video_format format;
    int hw;
    uint32_t small_at_0, large_at_0;
};

class MultiviewerMeterScales : public MultiviewerMeters, public ::testing::WithParamInterface<meter_scale_case> {};

TEST_P(MultiviewerMeterScales, GainAndOffsetOfTheRaster)
{
    format = GetParam().format;
    start(GetParam().hw);
    // One field is enough here, because 0 dB is reached from below without decay.
    field_with(0.0f, 0.0f);
    EXPECT_EQ(level(0, 0), GetParam().small_at_0);
    EXPECT_EQ(level(12, 0), GetParam().large_at_0);
}

// Interlaced halves both scales, to 60 + 2 and 120 + 2. At 720p the small meters are halved and
// the large ones keep 240 + 2.
INSTANTIATE_TEST_SUITE_P(Rasters, MultiviewerMeterScales,
                         ::testing::Values(meter_scale_case{"p1080", fmt_1080p, hw_1080p60, 122, 242},
                                           meter_scale_case{"i1080", fmt_1080i, hw_1080i60, 62, 122},
                                           meter_scale_case{"p720", fmt_720p, hw_720p60, 62, 242}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(MultiviewerMeters, StrayLevelsStayBounded)
{
    start();
    // Converting NaN or infinity to an int is undefined in C++, so such levels must be bounded
    // first. NaN comes out as the lowest level, 2 + 2.
    field_with(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(level(0, 0), 4u);
    EXPECT_GE(level(0, 1), 4u);
    // 3.0e38 is still a finite float, but doubling it passes the largest one, about 3.4e38, so the
    // gain alone could turn it into infinity.
    field_with(-std::numeric_limits<float>::infinity(), 3.0e38f);
    EXPECT_EQ(level(0, 0), 4u);
}

// Red and green frames and lit meter bars in the board's picture.
TEST_F(MultiviewerMeters, PictureShowsTallyFramesAndMeterBars)
{
    start();
    tally[1] = 4;
    tally[2] = 1;
    m.set_tally_flags(tally);
    std::fill(std::begin(l), std::end(l), -100.0f);
    std::fill(std::begin(r), std::end(r), -100.0f);
    // Just source 1 has sound, so tile 0's meter is lit and tile 1's must be dark at the same
    // spot.
    l[0] = r[0] = 0.0f;
    m.set_audio_meters(true, active, l, r);
    field();
    for (size_t i = 0; i < image.size(); ++i)
        vxsim::set_fpga_word(vxsim::switcher_fpga, i, image[i]);
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 0);
    const vxsim::Picture pic = vxsim::multiviewer_picture(0);
    // Ranges rather than exact colours, since the picture is turned from 8-bit Y, Cb, Cr back into
    // RGB and picks up rounding on the way.
    auto red = [](uint32_t c) { return (c >> 16 & 255) > 150 && (c >> 8 & 255) < 100 && (c & 255) < 100; };
    auto green = [](uint32_t c) { return (c >> 8 & 255) > 150 && (c >> 16 & 255) < 120; };
    const rect t0 = window_rect(0), t1 = window_rect(1), t2 = window_rect(2);
    // One pixel in from the left edge lies within the frame, and half way down is clear of the
    // corners.
    EXPECT_TRUE(red(pic.at(t0.x0 + 1, (t0.y0 + t0.y1) / 2))) << std::hex << pic.at(t0.x0 + 1, (t0.y0 + t0.y1) / 2);
    EXPECT_TRUE(green(pic.at(t1.x0 + 1, (t1.y0 + t1.y1) / 2))) << std::hex << pic.at(t1.x0 + 1, (t1.y0 + t1.y1) / 2);
    // Tile 2 has no tally, which shows that the colours are set for each window and do not run on
    // to the next.
    EXPECT_FALSE(red(pic.at(t2.x0 + 1, (t2.y0 + t2.y1) / 2)));
    EXPECT_FALSE(green(pic.at(t2.x0 + 1, (t2.y0 + t2.y1) / 2)));
    // Tile 0's left bar (scale columns 3, 4: pixels 6 to 9 of the meter)
    // lit green near its foot, tile 1's (no level) dark.
    const int foot = int32_t(group(0)[42]) - 10;
    const uint32_t lit = pic.at(t0.x0 + int32_t(group(0)[30]) + 7, t0.y0 + foot);
    // Word 31 is the meter's left edge in window 1, as word 30 is in window 0.
    const uint32_t dark = pic.at(t1.x0 + int32_t(group(0)[31]) + 7, t1.y0 + foot);
    EXPECT_TRUE(green(lit)) << std::hex << lit;
    EXPECT_FALSE(green(dark)) << std::hex << dark;
#if VX_TEST_PNG
    std::string why;
    EXPECT_TRUE(vxsim::write_png(pic, test_pictures::path("mv_tally_meters.png"), &why)) << why;
#endif
}

}  // namespace
