// The standards table, the timing tables, the picture geometry and the
// section markers, checked on the images alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "board/register_image.h"
#include "engine/main_driver.h"
#include "state/video_standards.h"
#include "sim/virtual_board.h"

namespace {

// Compares what the driver makes of each video standard with a table of expected values. The
// parameterised fixture applies one row's standard to a new driver and a new register image, then
// checks the raster record, the hardware column, the flags, the mode word and the field clock the
// virtual board derives from that word. Other tests on the fixture apply two standards in a row to
// show which flags outlast a change. The rest call the table copier, the rounding helper, the
// free-frame sum and the marker writer directly. Raster and geometry are read through static
// functions, so the fixture resets the unit state around each test.
struct standard_case {
    // The raw number as stored, not a checked index: the last rows pass 17, -1 and 1000 and expect
    // the same as 16.
    int standard;
    float width, height, aspect;
    // The nominal family rather than the true rate: 59 stands for 59.94 and 29.97 alike, and
    // standard 9 keeps 60 although its field clock reads 30. Rows from 14 on expect 0.
    int rate_family;
    bool interlaced, sd;
    // Integer and fractional rates share a column: standards 0 and 1 both expect 0, and only the
    // rate bit in the mode word tells them apart.
    int hardware;
    bool rate_1001, mode_3g;  // from a unit that had neither flag set
    // The 0x10 bit follows rate_1001: standard 3 gives 0x02 and standard 4 gives 0x12. The low
    // digit is not the hardware column, since column 6 gives 0x04 and column 4 gives 0x06.
    // Standard 12 runs at 59.94 without the bit.
    uint32_t reg1_word_0;     // the switcher FPGA's mode word
    // Not simply the opposite of interlaced: rows from 14 on have a progressive raster record and
    // still expect false.
    bool progressive_output;
    double field_rate;  // what the virtual board's field clock makes of it
};

// clang-format off
const standard_case standard_cases[] = {
    {0,  1920, 1080, 0.5625f, 60, false, false, 0,  false, true,  0x00, true,  60.0},
    {1,  1920, 1080, 0.5625f, 59, false, false, 0,  true,  true,  0x10, true,  59.94},
    {2,  1920, 1080, 0.5625f, 50, false, false, 1,  false, true,  0x01, true,  50.0},
    {3,  1920, 1080, 0.5625f, 60, true,  false, 2,  false, false, 0x02, false, 60.0},
    {4,  1920, 1080, 0.5625f, 59, true,  false, 2,  true,  false, 0x12, false, 59.94},
    {5,  1920, 1080, 0.5625f, 50, true,  false, 3,  false, false, 0x03, false, 50.0},
    {6,  1280, 720,  0.5625f, 60, false, false, 6,  false, false, 0x04, true,  60.0},
    {7,  1280, 720,  0.5625f, 59, false, false, 6,  true,  false, 0x14, true,  59.94},
    {8,  1280, 720,  0.5625f, 50, false, false, 7,  false, false, 0x05, true,  50.0},
    {9,  1920, 1080, 0.5625f, 60, false, false, 4,  false, false, 0x06, true,  30.0},
    {10, 1920, 1080, 0.5625f, 59, false, false, 4,  true,  false, 0x16, true,  29.97},
    {11, 1920, 1080, 0.5625f, 50, false, false, 5,  false, false, 0x07, true,  25.0},
    {12, 720,  486,  0.75f,   59, true,  true,  9,  false, false, 0x09, false, 59.94},
    {13, 720,  576,  0.75f,   50, true,  true,  8,  false, false, 0x08, false, 50.0},
    {14, 192,  108,  0.5625f, 0,  false, true,  10, false, false, 0x00, false, 60.0},
    {15, 192,  108,  0.5625f, 0,  false, true,  10, false, false, 0x00, false, 60.0},
    {16, 192,  108,  0.5625f, 0,  false, true,  2,  false, false, 0x02, false, 60.0},
    // Raw values outside the table behave as "no standard".
    {17,   192, 108, 0.5625f, 0, false, true, 2, false, false, 0x02, false, 60.0},
    {-1,   192, 108, 0.5625f, 0, false, true, 2, false, false, 0x02, false, 60.0},
    {1000, 192, 108, 0.5625f, 0, false, true, 2, false, false, 0x02, false, 60.0},
};
// clang-format on

void PrintTo(const standard_case& c, std::ostream* os) { *os << "standard " << c.standard; }

// Serves both TEST_P and TEST_F; a TEST_F body must not call GetParam(), which has no value there.
// The driver and image are members, so every test gets its own pair, already built when SetUp
// runs.
class StandardTable : public ::testing::TestWithParam<standard_case> {
protected:
    void SetUp() override { main_driver::reset_unit_state(); }
    void TearDown() override { main_driver::reset_unit_state(); }

    // Raster and tables of one standard, without the timed parts of a change.
    void apply(int standard)
    {
        // Both calls take the table row, not the raw number, so video_standard_row_of is where a
        // value such as 1000 has to become "no standard". Only hard_standard is given the image,
        // so the register words checked later come from that call.
        engine->set_video_format(video_standard_row_of(standard));
        engine->hard_standard(video_standard_row_of(standard), image.get());
    }

    std::unique_ptr<main_driver> engine = std::make_unique<main_driver>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
};

// Sizes and aspect are compared exactly, because whole numbers of this size, 0.5625 and 0.75 have
// exact float values. The inverses are quotients and get the few units of rounding that
// EXPECT_FLOAT_EQ allows.
TEST_P(StandardTable, RasterHardwareColumnAndFlags)
{
    const standard_case& c = GetParam();
    apply(c.standard);

    const video_format& f = main_driver::format();
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_FLOAT_EQ(f.inv_width, 1.0f / c.width);
    EXPECT_FLOAT_EQ(f.inv_height, 1.0f / c.height);
    EXPECT_EQ(f.aspect, c.aspect);
    EXPECT_EQ(f.rate_family, c.rate_family);
    EXPECT_EQ(f.interlaced, c.interlaced);
    EXPECT_EQ(f.sd, c.sd);

    EXPECT_EQ(engine->get_hardware_standard(), c.hardware);
    EXPECT_EQ(engine->rate_1001(), c.rate_1001);
    EXPECT_EQ(engine->mode_3g(), c.mode_3g);
    EXPECT_EQ(image->Reg1[0], c.reg1_word_0);
    EXPECT_EQ(engine->video_io().progressive_output(), c.progressive_output);

    // The virtual board's field clock reads the mode word as the FPGA would.
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, image->Reg1[0]);
    // The tolerance has to stay below 0.03: 30 and 29.97 are the closest pair of rates in the
    // table, and a wider one would let a missing rate bit pass.
    EXPECT_NEAR(vxsim::field_rate(), c.field_rate, 0.01);
    // The FPGA runs its hardware column: "no standard" (column 2) is an
    // interlaced timing under a progressive raster record.
    const bool interlaced_timing =
        c.hardware == hw_1080i60 || c.hardware == hw_1080i50 || c.hardware == hw_625i || c.hardware == hw_525i;
    // Standards 14 and 15 run column 10, which is not in the list above, so they expect a
    // progressive timing even though their progressive_output is false.
    EXPECT_EQ(vxsim::field_interlaced(), interlaced_timing);
}

// Test names may hold only letters, digits and underscores, so -1 becomes "minus_1". Names must
// also be unique, so a standard can have only one row in the table.
INSTANTIATE_TEST_SUITE_P(AllStandards, StandardTable, ::testing::ValuesIn(standard_cases), [](const auto& info) {
    const int s = info.param.standard;
    return s < 0 ? std::string("minus_") + std::to_string(-s) : std::to_string(s);
});

// Standard 14 clears the 1001 flag but leaves the 3G flag as it finds it. That is why its table
// row, which expects false, holds only for a unit that had the flag clear.
TEST_F(StandardTable, PlaceholderKeepsThePrevious3gFlag)
{
    apply(1);  // 1080p59.94 sets both flags
    apply(14);
    EXPECT_EQ(engine->get_hardware_standard(), 10);
    EXPECT_TRUE(engine->mode_3g());
    EXPECT_FALSE(engine->rate_1001());
    EXPECT_EQ(main_driver::format().width, 192.0f);
}

// The counterpart of the placeholder case: "no standard" leaves the 1001 flag as the previous
// standard set it.
TEST_F(StandardTable, NoStandardKeepsThePrevious1001Flag)
{
    apply(4);  // 1080i59.94
    apply(16);
    EXPECT_EQ(engine->get_hardware_standard(), 2);
    EXPECT_TRUE(engine->rate_1001());
    EXPECT_FALSE(engine->mode_3g());
    // The leftover flag reaches the mode word: 0x02 for column 2 plus the 0x10 rate bit. From a
    // fresh unit the same standard gives 0x02, as in the table.
    EXPECT_EQ(image->Reg1[0], 0x12u);
}

// Standards 4 and 3 share column 2, so the rate bit is all that differs between their mode words.
// Code that only ORs bits into the old word would stay at 0x12 here.
TEST_F(StandardTable, FromFractionalToIntegerRateClearsTheRateBit)
{
    apply(4);
    EXPECT_EQ(image->Reg1[0], 0x12u);
    apply(3);
    EXPECT_EQ(engine->get_hardware_standard(), 2);
    EXPECT_EQ(image->Reg1[0], 0x02u);
}

TEST_F(StandardTable, AspectGeometryFollowsTheRaster)
{
    struct expect {
        int standard;
        float a;
        float height;
    };
    for (const expect e : {expect{0, 0.5625f, 1080.0f}, expect{13, 0.75f, 576.0f}}) {
        apply(e.standard);
        const aspect_geometry& g = main_driver::geometry();
        const float a = e.a;
        // The values stand in the order of the record's fields. For standard 0, height over aspect
        // is 1080 / 0.5625 = 1920; for standard 13 the last entry is 1 / sqrt(1 + 0.5625) = 1 /
        // 1.25 = 0.8.
        const float want[10] = {0.5f * a, -0.5f, -0.5f * a, 0.5f,         a,
                                1.0f / a, 0.5f,  0.5f * a,  e.height / a, 1.0f / std::sqrt(1.0f + a * a)};
        float got[10];
        static_assert(sizeof(got) == sizeof(g));
        // Copying to an array allows access by index. The assertion above stops the build if the
        // record no longer has the size of ten floats, and swapping two fields of different value
        // fails the comparison.
        std::memcpy(got, &g, sizeof(got));
        for (int i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(got[i], want[i]) << "standard " << e.standard << " word " << i;
        }
    }
    // Relies on standard 13 being the last case of the loop, as the geometry is that of the latest
    // apply().
    EXPECT_FLOAT_EQ(main_driver::geometry().square_width, 768.0f);  // 576 / 0.75
}

// --- timing tables -------------------------------------------------------

TEST(StandardTimingTables, CopyTheColumnOfTheHardwareStandard)
{
    auto image = std::make_unique<register_image>();
    apply_standard_tables(hw_720p50, image->Reg1, image->Reg0);

    // A few words of each table, column 7.
    EXPECT_EQ(static_cast<int32_t>(image->Reg1[3]), -1979);
    // Register words are unsigned, so negative timings are stored in two's complement and cast
    // back for the comparison: -1979 is held as 0xFFFFF845.
    EXPECT_EQ(static_cast<int32_t>(image->Reg1[13]), -1951);
    EXPECT_EQ(image->Reg1[1342], 360u);
    EXPECT_EQ(image->Reg1[7818], 1312u);
    EXPECT_EQ(image->Reg1[7819], 241u);
    EXPECT_EQ(image->Reg0[0], 21u);
    EXPECT_EQ(static_cast<int32_t>(image->Reg0[8]), -3);
    EXPECT_EQ(image->Reg0[347], 7u);
    // Table C fills the same word of all three output timing records.
    for (int record : {7881, 7900, 7919}) {
        // Table C's targets are offsets from a record's first word. The records lie 19 words
        // apart, so offset 18 is a record's last word: 7881 + 18 = 7899, just before the next
        // record at 7900.
        EXPECT_EQ(static_cast<int32_t>(image->Reg1[record + 1]), -989) << record;
        EXPECT_EQ(static_cast<int32_t>(image->Reg1[record + 6]), 0) << record;
        EXPECT_EQ(static_cast<int32_t>(image->Reg1[record + 18]), -750) << record;
    }
}

TEST(StandardTimingTables, TouchOnlyTheirTargets)
{
    auto image = std::make_unique<register_image>();
    // A non-zero fill makes a written zero visible too, which a cleared image would hide.
    for (uint32_t& w : image->Reg1)
        w = 0xDEADBEEF;
    for (uint32_t& w : image->Reg0)
        w = 0xDEADBEEF;
    apply_standard_tables(hw_525i, image->Reg1, image->Reg0);

    std::vector<bool> target1(reg1_words), target0(reg0_words);
    for (const auto& row : standard_table_a)
        target1[row.target] = true;
    for (const auto& row : standard_table_b)
        target0[row.target] = true;
    // Table C's rows count once per record, so each offset marks three words of Reg1.
    for (const auto& row : standard_table_c)
        for (int record : standard_table_c_records)
            target1[record + row.target] = true;
    int changed1 = 0, changed0 = 0;
    for (int i = 0; i < reg1_words; ++i) {
        if (!target1[i]) {
            EXPECT_EQ(image->Reg1[i], 0xDEADBEEFu) << "Reg1 " << i;
        }
        changed1 += image->Reg1[i] != 0xDEADBEEFu;
    }
    for (int i = 0; i < reg0_words; ++i) {
        if (!target0[i]) {
            EXPECT_EQ(image->Reg0[i], 0xDEADBEEFu) << "Reg0 " << i;
        }
        changed0 += image->Reg0[i] != 0xDEADBEEFu;
    }
    // The loops above only forbid writes elsewhere and would pass if nothing were written. The
    // counts close that gap: 18 words from table A plus 3 * 19 from table C make 75 in Reg1, and
    // table B gives 13 in Reg0.
    EXPECT_EQ(changed1, 18 + 3 * 19);
    EXPECT_EQ(changed0, 13);
}

TEST(StandardTimingTables, ColumnOutsideTheTablesWritesNothing)
{
    auto image = std::make_unique<register_image>();
    // One value below the first column, one just past the last (10) and one far out. All three
    // calls share an image, so a stray write by one of them shows in the scan.
    for (int hw : {-1, 11, 1 << 30})
        apply_standard_tables(hw, image->Reg1, image->Reg0);
    for (uint32_t w : image->Reg1) {
        // ASSERT ends the test at the first bad word, where EXPECT could report thousands.
        ASSERT_EQ(w, 0u);
    }
    for (uint32_t w : image->Reg0) {
        ASSERT_EQ(w, 0u);
    }
}

// --- scale_to_int ----------------------------------------------------------

TEST(ScaleToInt, RoundsHalfUpAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        float a, b;
        int32_t want;
    };
    // The product is what gets rounded: 0.5 x 1920 gives 960, and -0.2 rounds up to 0. NaN in
    // either factor gives 0, while infinities and 1e30 stop at the int32_t limits. A plain cast of
    // such values is undefined in C++, so they have to be caught before the conversion.
    for (const row r : {row{2.4f, 1.0f, 2}, row{2.5f, 1.0f, 3}, row{0.5f, 1920.0f, 960}, row{0.0f, 5.0f, 0},
                        row{-0.2f, 1.0f, 0}, row{nan, 1.0f, 0}, row{1.0f, nan, 0}, row{inf, 1.0f, INT32_MAX},
                        row{1e20f, 1e10f, INT32_MAX}, row{-inf, 1.0f, INT32_MIN}}) {
        EXPECT_EQ(scale_to_int(r.a, r.b), r.want) << r.a << " x " << r.b;
    }
}

// --- frames free ---------------------------------------------------------------

TEST(FramesFree, WholeFramesLessTheReserve)
{
    struct row {
        long long blocks;
        int32_t frames;
    };
    // The rows fit 1351 blocks to a frame and ten frames held back: 20000 blocks are 14 whole
    // frames, leaving 4, and 1351 * 11 leaves 1. With 14000 blocks there are only 10 whole frames,
    // so 0. The last row has three billion frames, more than an int32_t holds, and expects the
    // maximum.
    for (const row r : {row{14000, 0}, row{20000, 4}, row{-1, 0}, row{0, 0}, row{1351 * 11, 1},
                        row{1351LL * 3000000000LL, INT32_MAX}}) {
        EXPECT_EQ(main_driver::frames_free_from_blocks(r.blocks), r.frames) << r.blocks;
    }
}

// --- section markers -----------------------------------------------------

struct marker {
    // Chooses the register image, as one index can occur in both: word 15 opens 0x64 in Reg1 and
    // 0x6E in Reg0.
    bool reg1;
    int word;
    uint32_t value;
};

// The number must fit in the low byte, or the OR would spoil the pattern; the largest used here is
// 0xF7. Section 0x64 opens with 0xA5A5A564 and closes with 0x5A5A5A64.
uint32_t open_of(uint32_t n) { return 0xA5A5A500u | n; }
uint32_t close_of(uint32_t n) { return 0x5A5A5A00u | n; }

std::vector<marker> expected_markers()
{
    // Positions are written out as literals, so a moved section fails the test until this list is
    // changed with it. An opening marker need not have a closing one: 0x6B and 0x6C have none.
    std::vector<marker> m = {
        {true, 15, open_of(0x64)},    {true, 7735, close_of(0x64)}, {true, 1339, open_of(0x65)},
        {true, 1369, close_of(0x65)}, {true, 1370, open_of(0xAA)},  {true, 3493, close_of(0xAA)},
        {true, 3494, open_of(0xC8)},  {true, 5617, close_of(0xC8)}, {true, 7715, open_of(0x6B)},
        {true, 7725, open_of(0x6C)},  {true, 7736, 0xA5A5A5A5u},    {true, 7807, open_of(0x6E)},
        {true, 7938, close_of(0x6E)}, {true, 7939, open_of(0x78)},  {true, 7957, close_of(0x78)},
        {true, 7958, open_of(0x82)},  {true, 7998, open_of(0x6D)},  {true, 8060, close_of(0x6D)},
        {true, 8061, 0xA5A5A5FAu},    {true, 8062, 0x00C0FFEEu},    {false, 15, open_of(0x6E)},
        {false, 85, open_of(0x73)},   {false, 143, open_of(0x82)},  {false, 406, open_of(0x83)},
        {false, 955, 0xA5A5A5FAu},    {false, 956, 0x00C0FFEEu},
    };
    // The multiviewers' groups and window records, as their block lays them out.
    const int mv1_inner[20] = {1373, 1459, 1570, 1681, 1792, 1903, 1989, 2100, 2211, 2322,
                               2433, 2519, 2630, 2741, 2852, 2963, 3049, 3160, 3271, 3382};
    // The second multiviewer repeats the first 2124 words on, the distance between the openings of
    // 0xAA at 1370 and 0xC8 at 3494. The last inner marker thus lands at 3382 + 2124 = 5506,
    // before the close at 5617.
    for (int i = 0; i < 20; ++i) {
        m.push_back({true, mv1_inner[i], open_of(0xAB + i)});
        m.push_back({true, mv1_inner[i] + 2124, open_of(0xC9 + i)});
    }
    const int flex_words[6] = {0, 20, 106, 217, 328, 439};
    // Three blocks of equal layout start 551 words apart, and each takes the next six numbers:
    // 0xE6 to 0xEB, 0xEC to 0xF1 and 0xF2 to 0xF7.
    for (int i = 0; i < 6; ++i) {
        m.push_back({true, 5618 + flex_words[i], open_of(0xE6 + i)});
        m.push_back({true, 6169 + flex_words[i], open_of(0xEC + i)});
        m.push_back({true, 6720 + flex_words[i], open_of(0xF2 + i)});
    }
    // The Reg0 records are 34 words long and close in their own last word: 683 opens, 716 closes,
    // 717 opens the next. Four of them end at 818, right before the second group at 819, whose
    // last close at 954 precedes the end marker at 955.
    for (int k = 0; k < 4; ++k) {
        m.push_back({true, 7271 + 111 * k, open_of(0x67 + k)});
        m.push_back({false, 683 + 34 * k, open_of(0x8C + k)});
        m.push_back({false, 716 + 34 * k, close_of(0x8C + k)});
        m.push_back({false, 819 + 34 * k, open_of(0x90 + k)});
        m.push_back({false, 852 + 34 * k, close_of(0x90 + k)});
    }
    return m;
}

TEST(SectionMarkers, EveryBlockOpensAndClosesWhereItsLayoutSays)
{
    auto image = std::make_unique<register_image>();
    main_driver engine;
    engine.write_section_markers(image.get());

    const std::vector<marker> want = expected_markers();
    std::vector<bool> is_marker1(reg1_words), is_marker0(reg0_words);
    // Checks each marker and notes its position, so that the loops below can demand zero
    // everywhere else. No expected value is zero, so a marker that was not written fails here.
    for (const marker& m : want) {
        const uint32_t got = m.reg1 ? image->Reg1[m.word] : image->Reg0[m.word];
        EXPECT_EQ(got, m.value) << (m.reg1 ? "Reg1 " : "Reg0 ") << m.word;
        (m.reg1 ? is_marker1 : is_marker0)[m.word] = true;
    }
    // Nothing else is written.
    for (int i = 0; i < reg1_words; ++i) {
        if (!is_marker1[i]) {
            EXPECT_EQ(image->Reg1[i], 0u) << "Reg1 " << i;
        }
    }
    for (int i = 0; i < reg0_words; ++i) {
        if (!is_marker0[i]) {
            EXPECT_EQ(image->Reg0[i], 0u) << "Reg0 " << i;
        }
    }
}

}  // namespace
