#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "unit/case_names.h"
#include "unit/board/board_fixture.h"
#include "mix_effect/wipe_generator.h"
#include "unit/mix_effect/wipe_transform_table.h"

// Found by argument lookup: the case struct lives in the global namespace.
void PrintTo(const wipe_transform_expected& c, std::ostream* os) { *os << "pattern " << c.pattern << " row " << c.row; }

namespace {

constexpr uint32_t untouched = 0xDEADBEEFu;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

const video_format hd_p = {1920.0f, 1080.0f, 1.0f / 1920.0f, 1.0f / 1080.0f, 0.5625f, 60, false, false};

wipe_settings wipe(int pattern)
{
    wipe_settings w;
    std::memset(&w, 0, sizeof w);
    w.pattern = pattern;
    w.border_width = 1.0f;
    return w;
}

class Wipe : public ::testing::Test {
protected:
    Wipe()
    {
        gen.set_format(&hd_p);
        gen.set_aspect(0.5625f);
    }
    // Runs one field at the given position (percent).
    void field(wipe_settings& w, float position, bool reverse = false)
    {
        w.transition_position = position;
        gen.generate(w, reverse, 0, 0.01f, words.data());
    }
    int32_t W(int k) const { return static_cast<int32_t>(words[k]); }
    // Start values and increments of the two coordinates.
    void expect_transform(int32_t w5, int32_t w6, int32_t w9, int32_t w10, int32_t w13, int32_t w14) const
    {
        EXPECT_EQ(W(5), w5);
        EXPECT_EQ(W(6), w6);
        EXPECT_EQ(W(9), w9);
        EXPECT_EQ(W(10), w10);
        EXPECT_EQ(W(13), w13);
        EXPECT_EQ(W(14), w14);
    }

    vxproc_wipe_generator gen;
    std::vector<uint32_t> words = std::vector<uint32_t>(wipe_block_words, untouched);
};

// ---------------------------------------------------------------------------
// Fixed words and end levels of every pattern.

struct pattern_case {
    int pattern;
    int32_t w4, w17;
    int32_t w18;  // W[18] to W[21]; untouched for the computed shapes
    float end, offset;
};
void PrintTo(const pattern_case& c, std::ostream* os) { *os << "pattern " << c.pattern; }

using case_names::PrintTo;

class PatternWords : public Wipe, public ::testing::WithParamInterface<pattern_case> {};

TEST_P(PatternWords, FixedWordsAndEndLevel)
{
    const pattern_case& c = GetParam();
    wipe_settings w = wipe(c.pattern);
    field(w, 100.0f);
    EXPECT_EQ(W(4), c.w4);
    EXPECT_EQ(W(17), c.w17);
    for (int k = 18; k <= 21; ++k)
        EXPECT_EQ(words[k], c.w18 < 0 ? untouched : static_cast<uint32_t>(c.w18)) << k;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(words[k], untouched) << k;
    EXPECT_EQ(gen.end_level(), c.end);
    // From a fresh start, position 100 reaches the end level plus half the
    // smallest softness.
    const float l1 = c.end + 0.003921569f / 2.0f;
    EXPECT_EQ(W(22), -scale_to_int(l1, 32768.0f) - scale_to_int(c.offset, 32768.0f));
}

constexpr int32_t none = -1;

INSTANTIATE_TEST_SUITE_P(
    Table, PatternWords,
    ::testing::Values(
        pattern_case{1, 0, 0, 1, 1.0f, 0}, pattern_case{2, 0, 0, 1, 0.75f, 0}, pattern_case{3, 0, 0, 1, 1.413f, 0},
        pattern_case{4, 0, 0, 1, 1.413f, 0}, pattern_case{5, 0, 0, 1, 0.503f, 0}, pattern_case{6, 0, 0, 1, 0.38f, 0},
        pattern_case{7, 0, 0, 1, 0.71f, 0}, pattern_case{8, 0, 0, 1, 0.71f, 0}, pattern_case{9, 2, 0, 0, 1.0f, 0},
        pattern_case{10, 1, 0, 0, 1.4f, 0}, pattern_case{11, 2, 0, 0, 1.0f, 0}, pattern_case{12, 1, 0, 0, 1.4f, 0},
        pattern_case{13, 2, 0, 1, 0.71f, 0}, pattern_case{14, 1, 0, 1, 0.71f, 0}, pattern_case{15, 2, 0, 1, 0.71f, 0},
        pattern_case{16, 1, 0, 1, 0.71f, 0}, pattern_case{17, 0, 2, 1, 0.52f, 0}, pattern_case{18, 0, 1, 1, 0.375f, 0},
        pattern_case{19, 3, 0, 0, 0.6f, 0}, pattern_case{20, 3, 1, 1, 0.5f, 0}, pattern_case{21, 0, 2, 1, 1.0f, 0},
        pattern_case{22, 0, 2, 1, 1.0f, 0}, pattern_case{23, 0, 2, 1, 1.0f, 0}, pattern_case{24, 0, 2, 1, 1.0f, 0},
        pattern_case{25, 0, 2, 1, 1.0f, 0}, pattern_case{26, 0, 2, 1, 1.0f, 0}, pattern_case{27, 0, 2, 1, 1.0f, 0},
        pattern_case{28, 0, 2, 1, 1.0f, 0}, pattern_case{29, 0, 4, none, 0.9f, 0},
        pattern_case{30, 0, 4, none, 0.95f, 0}, pattern_case{31, 0, 4, none, 1.1f, 0},
        pattern_case{32, 1, 4, none, 1.1f, 0}, pattern_case{33, 0, 0, 0, 1.414f, -0.707f},
        pattern_case{34, 0, 0, 1, 1.0f, 0}, pattern_case{42, 0, 0, 1, 1.0f, 0}, pattern_case{43, 1, 0, 0, 1.4f, 0},
        // Outside 1 to 43: pattern 1.
        pattern_case{0, 0, 0, 1, 1.0f, 0}, pattern_case{50, 0, 0, 1, 1.0f, 0}, pattern_case{-7, 0, 0, 1, 1.0f, 0}),
    [](const auto& info) {
        const int p = info.param.pattern;
        return p < 0 ? std::string("minus_") + std::to_string(-p) : std::to_string(p);
    });

// Shapes with a level offset shift all three level words.
TEST_F(Wipe, OffsetShape)
{
    wipe_settings w = wipe(13);  // table shape 14, no offset
    field(w, 0.0f);
    EXPECT_EQ(W(23), 0);
    w.pattern = 33;  // table shape 30, offset -0.707
    field(w, 0.0f);
    EXPECT_EQ(W(23), 23166);
    EXPECT_EQ(W(24), 23166);
    EXPECT_EQ(W(25), 23166);
}

// ---------------------------------------------------------------------------
// Coordinate transform.

struct transform_case {
    const char* name;
    int pattern;
    float rotation, stretch, x, y;
    int32_t w5, w6, w9, w10, w13, w14;
};

class Transform : public Wipe, public ::testing::WithParamInterface<transform_case> {};

TEST_P(Transform, StartsAndIncrements)
{
    const transform_case& c = GetParam();
    wipe_settings w = wipe(c.pattern);
    w.rotation = c.rotation;
    w.stretch = c.stretch;
    w.position = {c.x, c.y};
    field(w, 0.0f);
    expect_transform(c.w5, c.w6, c.w9, c.w10, c.w13, c.w14);
    EXPECT_EQ(W(7), c.w5);
    EXPECT_EQ(W(8), c.w6);
    EXPECT_EQ(W(11), c.w9);
    EXPECT_EQ(W(12), c.w10);
    EXPECT_EQ(W(15), c.w13);
    EXPECT_EQ(W(16), c.w14);
}

INSTANTIATE_TEST_SUITE_P(Table, Transform,
                         ::testing::Values(
                             // Vertical edge from the left: one picture width per 1920 pixels.
                             transform_case{"left_edge", 1, 0, 0, 0, 0, 0, 9216, 34953, 0, 0, -34952},
                             // The rotation word turns shape 30; half a turn of 6.2831907 is
                             // slightly more than pi.
                             transform_case{"rotated_half_turn", 33, 0.5f, 0, 0, 0, 16384, -9215, -34952, 0, 0, 34953},
                             // Rotation is ignored by fixed shapes.
                             transform_case{"fixed_ignores_rotation", 1, 0.5f, 0, 0, 0, 0, 9216, 34953, 0, 0, -34952},
                             // Adjustable shape, stretch 0.5: fx = 1.5.
                             transform_case{"adjustable_stretch", 29, 0, 0.5f, 0, 0, -24575, 9216, 52429, 0, 0, -34952},
                             // Variant 1: stretch word cleared, stretch -1: fy = 2.
                             transform_case{"adjustable_minus", 30, 0, 0.5f, 0, 0, -16383, 18432, 34953, 0, 0, -69904},
                             // Variant 2: stretch +1: fx = 2.
                             transform_case{"adjustable_plus", 31, 0, 0.5f, 0, 0, -32767, 9216, 69905, 0, 0, -34952},
                             // Position moves the centre: x 0.25 puts the left edge 0.75 away.
                             transform_case{"adjustable_position", 29, 0, 0, 0.25f, 0, -24575, 9216, 34953, 0, 0,
                                            -34952}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every table shape a pattern reaches, against the words worked out apart
// from the C++ code (wipe_transform_table.h, single-precision steps).
class ShapeTransform : public Wipe, public ::testing::WithParamInterface<wipe_transform_expected> {};

TEST_P(ShapeTransform, WordsOfTheShapeRow)
{
    const wipe_transform_expected& c = GetParam();
    wipe_settings w = wipe(c.pattern);
    field(w, 0.0f);
    expect_transform(c.w5, c.w6, c.w9, c.w10, c.w13, c.w14);
}

INSTANTIATE_TEST_SUITE_P(AllRows, ShapeTransform, ::testing::ValuesIn(expected_wipe_transforms), [](const auto& info) {
    return "pattern_" + std::to_string(info.param.pattern) + "_row_" + std::to_string(info.param.row);
});

TEST_F(Wipe, AdjustableShapeWritesBackItsLimits)
{
    wipe_settings w = wipe(30);
    w.stretch = 0.7f;
    w.position = {0.8f, -0.9f};
    field(w, 0.0f);
    EXPECT_EQ(w.stretch, 0.0f);
    EXPECT_EQ(w.position.x, 0.5f);
    EXPECT_EQ(w.position.y, -0.5f);
    // Variant 0 keeps its stretch.
    w.pattern = 29;
    w.stretch = 0.7f;
    field(w, 0.0f);
    EXPECT_EQ(w.stretch, 0.7f);
    // Table shapes leave the record alone.
    w.pattern = 1;
    w.position = {0.8f, -0.9f};
    field(w, 0.0f);
    EXPECT_EQ(w.position.x, 0.8f);
}

// ---------------------------------------------------------------------------
// Softness gains.

struct softness_case {
    float softness, balance, second;
    int32_t w26, w27, w28;
};
void PrintTo(const softness_case& c, std::ostream* os)
{
    *os << "softness " << c.softness << " balance " << c.balance << " second " << c.second;
}

class Softness : public Wipe, public ::testing::WithParamInterface<softness_case> {};

TEST_P(Softness, Gains)
{
    const softness_case& c = GetParam();
    wipe_settings w = wipe(1);
    w.softness = c.softness;
    w.softness_balance = c.balance;
    w.second_softness = c.second;
    field(w, 0.0f);
    EXPECT_EQ(W(26), c.w26);
    EXPECT_EQ(W(27), c.w27);
    EXPECT_EQ(W(28), c.w28);
    EXPECT_EQ(W(29), c.w28);
}

INSTANTIATE_TEST_SUITE_P(Table, Softness,
                         ::testing::Values(softness_case{0, 0, 0, -130560, -130560, -130560},
                                           softness_case{10, 0, 25, -5120, -5120, -2048},
                                           softness_case{10, 10, 0, -2560, -5120, -130560},
                                           softness_case{10, -10, 0, -5120, -2560, -130560},
                                           softness_case{200, 0, 100, -512, -512, -512},
                                           softness_case{nan_f, nan_f, nan_f, -130560, -130560, -130560}),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

// ---------------------------------------------------------------------------
// Level along the transition.

TEST_F(Wipe, LevelRunsFromL0ToL1AndBack)
{
    // Softness 10 %, no border: L0 = -0.05, L1 = 1.05.
    wipe_settings w = wipe(1);
    w.softness = 10.0f;
    field(w, 0.0f);
    EXPECT_EQ(W(22), 1637);
    EXPECT_EQ(W(23), 0);
    EXPECT_EQ(W(24), 0);
    EXPECT_EQ(W(25), 0);
    field(w, 50.0f);
    EXPECT_EQ(W(22), -16384);
    field(w, 100.0f);
    EXPECT_EQ(W(22), -34406);
    // Back down from the pivot: the level returns along the line to L0.
    field(w, 50.0f);
    EXPECT_EQ(W(22), -16384);
    field(w, 0.0f);
    EXPECT_EQ(W(22), 1637);
    EXPECT_EQ(gen.previous_position(), 0.0f);
}

TEST_F(Wipe, LevelStaysContinuousWhenThePatternChanges)
{
    // From a fresh start the level leaves 0 (not L0): 0.4 x 1.05.
    wipe_settings w = wipe(1);
    w.softness = 10.0f;
    field(w, 40.0f);
    EXPECT_EQ(W(22), -13763);
    // A pattern with another end level at the same position keeps the edge.
    w.pattern = 5;
    field(w, 40.0f);
    EXPECT_EQ(W(22), -13763);
    // ... and still reaches its own L1 = 0.503 + 0.05 at 100 %.
    field(w, 100.0f);
    EXPECT_EQ(W(22), -18121);
}

TEST_F(Wipe, PositionsOutsideTheRangeAreTakenAtTheirLimits)
{
    wipe_settings w = wipe(1);
    w.softness = 10.0f;
    field(w, 100.0f);
    field(w, 150.0f);  // would divide by 1 - 1 = 0
    EXPECT_EQ(W(22), -34406);
    EXPECT_EQ(gen.previous_position(), 1.0f);
    field(w, nan_f);
    EXPECT_EQ(W(22), 1637);
    field(w, -20.0f);
    EXPECT_EQ(W(22), 1637);
    EXPECT_TRUE(std::isfinite(gen.previous_level()));
}

TEST_F(Wipe, ReverseExchangesTheLevels)
{
    wipe_settings w = wipe(1);
    w.softness = 10.0f;
    field(w, 0.0f, true);
    EXPECT_EQ(W(22), -34406);
    field(w, 100.0f, true);
    EXPECT_EQ(W(22), 1637);
}

TEST_F(Wipe, BorderWords)
{
    // Border 10 %, softness 10 %: L0 = -0.1; lo, hi and mid around it.
    wipe_settings w = wipe(1);
    w.softness = 10.0f;
    w.border_on = 1;
    w.border_width = 10.0f;
    field(w, 0.0f);
    EXPECT_EQ(W(22), 4914);
    EXPECT_EQ(W(23), 1637);
    EXPECT_EQ(W(24), 3276);
    EXPECT_EQ(W(25), 3276);
    // Border mix 100 %: mid at lo.
    w.border_mix = 100.0f;
    field(w, 0.0f);
    EXPECT_EQ(W(24), 4914);
    // Below 0.1 % there is no border even when it is switched on.
    w.border_width = 0.05f;
    field(w, 0.0f);
    EXPECT_EQ(W(23), 0);
    EXPECT_EQ(W(24), 0);
}

// Every pattern entry names a shape row or an adjustable variant that
// exists, so no pattern reads past the shape table.
TEST(WipeTables, EveryPatternEntryNamesAnExistingShape)
{
    using kind = vxproc_wipe_generator::shape_kind;
    for (int p = 0; p < wipe_pattern_count; ++p) {
        const auto& e = vxproc_wipe_generator::patterns[p];
        EXPECT_GE(e.param, 0) << "pattern " << p + 1;
        if (e.kind == kind::table) {
            EXPECT_LT(e.param, wipe_shape_count) << "pattern " << p + 1;
        } else if (e.kind == kind::adjustable) {
            EXPECT_LT(e.param, vxproc_wipe_generator::adjustable_variants) << "pattern " << p + 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Square-root table.

TEST(WipeSqrtTable, Entries)
{
    uint32_t t[wipe_sqrt_entries];
    vxproc_wipe_generator::compute_sqrt_table(t);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 2896u);
    EXPECT_EQ(t[128], 32768u);
    EXPECT_EQ(t[511], 65472u);
    for (int i = 1; i < wipe_sqrt_entries; ++i)
        EXPECT_GT(t[i], t[i - 1]) << i;
}

class WipeBoard : public board_test::BoardTest {};

TEST_F(WipeBoard, SqrtTableGoesToDirectPage2OfTheSwitcher)
{
    uint32_t t[wipe_sqrt_entries];
    vxproc_wipe_generator::compute_sqrt_table(t);
    vxproc_wipe_generator::write_sqrt_table(t);
    const auto all = board_test::direct_writes(vxsim::request_log());
    const auto page = board_test::direct_writes_to(all, wipe_sqrt_page);
    ASSERT_EQ(page.size(), static_cast<size_t>(wipe_sqrt_entries));
    for (int i = 0; i < wipe_sqrt_entries; ++i)
        EXPECT_EQ(page[i], (board_test::direct_write{1, 2, static_cast<uint32_t>(i), t[i]})) << i;
    EXPECT_FALSE(vxproc_fpga_lock_held());
}

}  // namespace
