/*
 * Checks how a keyer's chroma settings become the integer words of the key hardware, by running
 * the calculator on a block of words filled with a marker pattern. The fixture initialises the
 * block once, run() calculates one of its two keyers, and value() and luma() read the results back
 * by word and table index. The marker shows which words a call left alone, so the tests can prove
 * that one keyer's calculation does not touch the other's. Fractions appear as multiples of
 * 1/1024, and the parameter tables cover their rounding and limits. The last tests feed values out
 * of range and NaN, which must come out bounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "unit/case_names.h"
#include "state/video_maths.h"
#include "mix_effect/chroma_key_calculator.h"

namespace {

// A pattern that no expected word equals, so a word still holding it was not written.
constexpr uint32_t untouched = 0xDEADBEEFu;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The control defaults of a keyer's chroma words.
chroma_key defaults()
{
    chroma_key c;
    // Clears every field, among them the luma weights, the filter settings and the inner sector
    // share, which are not set below and count as 0 in the tests.
    std::memset(&c, 0, sizeof c);
    c.colour = {110.0f, 80.0f, 80.0f};
    c.hue_acceptance = 160.0f;
    c.ramp_end = 20.0f;
    c.ramp_start = 10.0f;
    c.sector_angle = 160.0f;
    return c;
}

// The two keyers' words are interleaved: word k of keyer i is at 2 * k + i, so word 13 of keyer 1
// is group[27]. From 44 on come two luma tables of 64 entries, one after the other, and the 65th
// entry of each follows at 172 + i.
class ChromaKey : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the block already holds the marker
    // when initialise clears parts of it.
    ChromaKey() { calc.initialise(group.data()); }
    // The block holds unsigned words; the cast brings back the sign of entries such as the
    // negative sine and the ramp start.
    int32_t value(int k, int i = 0) const { return static_cast<int32_t>(group[2 * k + i]); }
    int32_t luma(int b, int i = 0) const
    {
        return static_cast<int32_t>(b < 64 ? group[44 + 64 * i + b] : group[172 + i]);
    }
    void run(const chroma_key& c, int i = 0) { calc.calculate(c, group.data(), i); }

    std::vector<uint32_t> group = std::vector<uint32_t>(chroma_group::words, untouched);
    chroma_key_calc calc;
};

TEST_F(ChromaKey, InitialiseClearsBothLumaTablesOnly)
{
    for (int k = 0; k < 44; ++k)
        EXPECT_EQ(group[k], untouched) << k;
    for (int k = 44; k < 174; ++k)
        EXPECT_EQ(group[k], 0u) << k;
}

TEST_F(ChromaKey, DefaultSettings)
{
    chroma_key c = defaults();
    run(c);
    EXPECT_EQ(value(0), 0);
    EXPECT_EQ(value(1), 10);
    EXPECT_EQ(value(4), 0);
    EXPECT_EQ(value(5), 0);
    // Half of the 160 degree sector is 80 degrees, and tan 80 * 1024 = 5807.4. Its inverse and the
    // cotangent of half the acceptance, also 80 degrees, both give 180.6, which rounds to 181.
    EXPECT_EQ(value(6), 5807);  // tan 80 degrees
    EXPECT_EQ(value(7), 0);     // no inner sector
    EXPECT_EQ(value(8), 181);   // 1 / tan 80 degrees
    EXPECT_EQ(value(11), 181);  // cot 80 degrees
    EXPECT_EQ(value(12), 51);
    // The ramp start of 10 % becomes 10 * 5.12 = 51. The slope would be 200 / (20 - 10) * 1024 =
    // 20480 and stops at the limit of 16384.
    EXPECT_EQ(value(13), 16384);
    EXPECT_EQ(value(15), 876);
    EXPECT_EQ(value(16), 128 | 128);
    EXPECT_EQ(value(17), 0);
    EXPECT_EQ(value(18), 0);
    EXPECT_EQ(value(19), 128);
    EXPECT_EQ(value(20), 1024);
    EXPECT_EQ(value(21), 7);
    for (int b = 0; b <= 64; ++b)
        EXPECT_EQ(luma(b), 0) << b;
    // Keyer 1's words and table are untouched.
    for (int k = 0; k < 22; ++k)
        EXPECT_EQ(group[2 * k + 1], untouched) << k;
    EXPECT_EQ(luma(10, 1), 0);
}

TEST_F(ChromaKey, ReferenceColourRotation)
{
    // The rotation words are the unit vector of the reference colour's
    // chroma (at a fixed saturation of 80), in 1/1024.
    for (float hue : {0.0f, 110.0f, 200.0f, 300.0f}) {
        chroma_key c = defaults();
        c.colour.hue = hue;
        c.colour.saturation = 10.0f;  // not used
        run(c);
        const ycbcr10 ref = hsv_to_ycbcr10({hue, 80.0f, 80.0f});
        const double u = ref.cb - 512;
        const double v = ref.cr - 512;
        const double len = std::sqrt(u * u + v * v);
        // Words 3 and 10 hold the cosine and words 9 and 2 the sine with opposite signs, which
        // together turn the reference hue onto one axis. The tolerance of 2 covers the reference
        // chroma having been rounded to whole steps.
        EXPECT_NEAR(value(3), 1024.0 * u / len, 2.0) << hue;
        EXPECT_NEAR(value(9), 1024.0 * v / len, 2.0) << hue;
        EXPECT_EQ(value(2), -value(9)) << hue;
        EXPECT_EQ(value(10), value(3)) << hue;
        EXPECT_EQ(value(14), ref.y - 64) << hue;
    }
}

// Without the lower limit the reference colour would be black; the reference luma word must equal
// that of value 1.
TEST_F(ChromaKey, ValueBelowOneIsTakenAsOne)
{
    chroma_key c = defaults();
    c.colour.value = 0.0f;
    run(c);
    const ycbcr10 ref = hsv_to_ycbcr10({110.0f, 1.0f, 80.0f});
    EXPECT_EQ(value(14), ref.y - 64);
}

// The expected fields carry the number of the word they are compared with. Word 8 is the inverse
// of the outer tangent less the inner one: with 45 and 22.5 degrees, 1 / (1 - 0.4142) * 1024 =
// 1748.
struct slope_case {
    const char* name;
    float acceptance, ramp_end, ramp_start, sector, inner;
    int32_t v4, v6, v7, v8, v11, v12, v13;
};

using case_names::PrintTo;

class ChromaSlopes : public ChromaKey, public ::testing::WithParamInterface<slope_case> {};

TEST_P(ChromaSlopes, Words)
{
    const slope_case& s = GetParam();
    chroma_key c = defaults();
    c.hue_acceptance = s.acceptance;
    c.ramp_end = s.ramp_end;
    c.ramp_start = s.ramp_start;
    c.sector_angle = s.sector;
    // The share is a percentage of the half sector, so 50 in a 90 degree sector puts the inner
    // edge at 22.5 degrees.
    c.inner_sector_share = s.inner;
    run(c);
    EXPECT_EQ(value(4), s.v4);
    EXPECT_EQ(value(6), s.v6);
    EXPECT_EQ(value(7), s.v7);
    EXPECT_EQ(value(8), s.v8);
    EXPECT_EQ(value(11), s.v11);
    EXPECT_EQ(value(12), s.v12);
    EXPECT_EQ(value(13), s.v13);
}

INSTANTIATE_TEST_SUITE_P(Table, ChromaSlopes,
                         ::testing::Values(
                             // Acceptance 0: the cotangent is infinite, limited to 31.9.
                             slope_case{"acceptance_0", 0, 20, 10, 160, 0, 0, 5807, 0, 181, 32666, 51, 16384},
                             // Acceptance 90: cot 45 = 1; ramp 100 over 0: 200 / 100 = 2.
                             slope_case{"acceptance_90", 90, 100, 0, 90, 0, 0, 1024, 0, 1024, 1024, 0, 2048},
                             // Acceptance beyond 180: a negative cotangent gives 0.
                             slope_case{"acceptance_270", 270, 20, 10, 160, 0, 0, 5807, 0, 181, 0, 51, 16384},
                             // Inner half of a 90 degree sector: tan 22.5 degrees.
                             slope_case{"inner_sector", 90, 20, 10, 90, 50, 0, 1024, 424, 1748, 1024, 51, 16384},
                             // Sector of 200 degrees sets bit 1; its tangent is negative (and
                             // int(v + 0.5) truncates toward zero).
                             slope_case{"wide_sector", 160, 20, 10, 200, 0, 2, -5806, 0, -180, 181, 51, 16384},
                             // Ramp start -100: int(-511.5); a ramp of 1 % gives 200 x 1024, limited.
                             slope_case{"ramp_start_minus_100", 160, -99, -100, 160, 0, 0, 5807, 0, 181, 181, -511,
                                        16384},
                             // Ramp end below the start: the difference is taken as 1.
                             slope_case{"ramp_reversed", 160, 5, 10, 160, 0, 0, 5807, 0, 181, 181, 51, 16384},
                             // Sector 0: both tangents 0, 1 / 0 is limited to 31.9.
                             slope_case{"sector_0", 160, 20, 10, 0, 0, 0, 0, 0, 32666, 181, 51, 16384}),
                         [](const auto& info) { return std::string(info.param.name); });

// The 65 entries are spread evenly over a luma range of 876, about 13.7 apart, and hold the
// weighted distance from the reference luma.
TEST_F(ChromaKey, LumaTable)
{
    chroma_key c = defaults();
    c.luma_weight_above = 50.0f;
    c.luma_weight_below = 100.0f;
    // Keyer 1 is used so that the checks at the end can show keyer 0's words and table unchanged.
    run(c, 1);
    const ycbcr10 ref = hsv_to_ycbcr10({110.0f, 80.0f, 80.0f});
    const int32_t L = ref.y - 64;
    // Entry 0 lies below the reference luma, the last entry (876) above it.
    EXPECT_EQ(luma(0, 1), static_cast<int32_t>(static_cast<float>(L) * 100.0f * 0.01f + 0.5f));
    EXPECT_EQ(luma(64, 1), static_cast<int32_t>((876.0f - static_cast<float>(L)) * 50.0f * 0.01f + 0.5f));
    // The table falls to the reference luma and rises after it.
    int lowest = 0;
    for (int b = 1; b <= 64; ++b)
        if (luma(b, 1) < luma(lowest, 1))
            lowest = b;
    // The reference rarely falls on an entry, so the minimum may be one spacing away; at full
    // weight that distance rounds to at most 14.
    EXPECT_NEAR(lowest * 876.0 / 64.0, L, 876.0 / 64.0);
    EXPECT_LE(luma(lowest, 1), 14);
    // Keyer 0's table is left as it was.
    EXPECT_EQ(luma(0, 0), 0);
    EXPECT_EQ(luma(64, 0), 0);
    EXPECT_EQ(group[0], untouched);
}

// The two parts of word 16 share bit 7, so 128 | 128 is still 128. A size of 99 gives the same
// words 19 and 20 as size 7, and -3 the same as size 0.
struct filter_case {
    const char* name;
    int32_t size;
    float ext1, ext2;
    int32_t v16, v17, v18, v19, v20;
};

class ChromaFilters : public ChromaKey, public ::testing::WithParamInterface<filter_case> {};

TEST_P(ChromaFilters, Words)
{
    const filter_case& f = GetParam();
    chroma_key c = defaults();
    c.filter_size = f.size;
    c.filter_extension_1 = f.ext1;
    c.filter_extension_2 = f.ext2;
    run(c);
    EXPECT_EQ(value(16), f.v16);
    EXPECT_EQ(value(17), f.v17);
    EXPECT_EQ(value(18), f.v18);
    EXPECT_EQ(value(19), f.v19);
    EXPECT_EQ(value(20), f.v20);
    EXPECT_EQ(value(21), 7);
}

INSTANTIATE_TEST_SUITE_P(Table, ChromaFilters,
                         ::testing::Values(filter_case{"size_6", 6, 0, 0, 896 | 224, 0, 0, 16382, 78},
                                           filter_case{"size_1_fractions", 1, 2.5f, 7.0f, 896 | 255, 853, 0, 448, 341},
                                           filter_case{"size_7", 7, 0, 7, 896 | 255, 341, 0, 32767, 68},
                                           // Selections outside the tables are taken at their limits.
                                           filter_case{"size_99", 99, 0, 0, 896 | 224, 341, 341, 32767, 68},
                                           filter_case{"size_minus_3", -3, 0, 0, 128 | 128, 0, 0, 128, 1024},
                                           filter_case{"extension_negative", 0, -5, 100, 128 | 255, 0, 0, 128, 1024},
                                           filter_case{"extension_nan", 0, nan_f, nan_f, 128 | 128, 0, 0, 128, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// An end at or below the start becomes the start plus 1, and the limit of 100 comes after that:
// 100 over 100 is raised to 101 and then cut back to 100, equal to the start. NaN is handled like
// an end that is too low.
TEST(ChromaNormalise, RampEndAboveStartAndAtMost100)
{
    struct {
        float end, start, result;
    } cases[] = {{20, 10, 20}, {10, 10, 11}, {5, 10, 11}, {150, 10, 100}, {100, 100, 100}, {nan_f, 10, 11}};
    for (const auto& t : cases) {
        chroma_key c = defaults();
        c.ramp_end = t.end;
        c.ramp_start = t.start;
        chroma_key_calc::normalise(c);
        // NaN equals nothing, itself included, so this comparison would also catch a NaN that
        // slipped through.
        EXPECT_EQ(c.ramp_end, t.result) << t.end << " " << t.start;
        EXPECT_EQ(c.ramp_start, t.start);
    }
}

TEST_F(ChromaKey, RawValuesStayBounded)
{
    chroma_key c = defaults();
    c.colour = {nan_f, 1e30f, nan_f};
    c.hue_acceptance = nan_f;
    c.ramp_end = 1e30f;
    c.ramp_start = -1e30f;
    c.sector_angle = 1e30f;
    c.inner_sector_share = nan_f;
    c.luma_weight_above = 1e30f;
    c.luma_weight_below = -1e30f;
    run(c);
    // The word itself is limited at -512, one step beyond the -511 that a start of -100 gives.
    EXPECT_EQ(value(12), -512);
    EXPECT_GE(value(13), 0);
    EXPECT_LE(value(13), 16384);
    EXPECT_GE(value(11), 0);
    EXPECT_LE(value(11), 32768);
    EXPECT_LE(std::abs(value(6)), 32666);
    EXPECT_GE(value(14), 0);
    EXPECT_LE(value(14), 1024);
}

}  // namespace
