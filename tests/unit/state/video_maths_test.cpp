/*
 * Checks colour conversions between HSV, RGB and YCbCr, and two CORDIC engines: one turns an angle
 * into cosine and sine, the other turns a vector into magnitude and angle. An engine has to be
 * initialised with an iteration count before use, since that call fills the constants its results
 * depend on. Angles go in and come out in turns, not radians. The engines are checked twice, first
 * within a tolerance against the standard maths library and then bit for bit against a stored
 * table. Each test builds its own engines, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "state/video_maths.h"

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
// Turns times this gives radians for the library's cosine and sine; dividing an arctangent by it
// gives turns.
constexpr double two_pi = 6.283185307179586;

struct ycbcr10_case {
    // The initialiser order is hue in degrees, then value, then saturation, both in percent.
    // Swapping the last two would turn {0, 0, 100}, black, into {0, 100, 0}, white.
    hsv_colour in;
    int y, cb, cr;
};

TEST(VideoMaths, HsvToYcbcr10Table)
{
    // The expected codes are rounded to nearest. Red has luma 64 + 876 x 0.213 = 250.6, so 251,
    // and cb 512 - 896 x 0.117 = 407.2, so 407.
    const ycbcr10_case cases[] = {
        {{0, 100, 100}, 251, 407, 970},                                          // red
        {{120, 100, 100}, 690, 159, 96},                                         // green
        {{240, 100, 100}, 127, 970, 470},                                        // blue
        {{0, 0, 100}, 64, 512, 512},                                             // value 0 is black whatever the hue
        {{77, 0, 30}, 64, 512, 512},        {{200, 100, 0}, 940, 512, 512},      // no saturation: white
        {{360, 100, 100}, 251, 407, 970},                                        // 360 wraps to 0
        {{720, 100, 100}, 251, 407, 970},   {{nan_f, 100, 100}, 251, 407, 970},  // a non-finite hue counts as 0
        {{inf_f, 100, 100}, 251, 407, 970}, {{-inf_f, 100, 100}, 251, 407, 970},
    };
    for (const auto& c : cases) {
        const ycbcr10 v = hsv_to_ycbcr10(c.in);
        EXPECT_EQ(v.y, c.y) << c.in.hue << "/" << c.in.value << "/" << c.in.saturation;
        EXPECT_EQ(v.cb, c.cb) << c.in.hue;
        EXPECT_EQ(v.cr, c.cr) << c.in.hue;
    }
}

struct rgb_case {
    hsv_colour in;
    float r, g, b;
};

TEST(VideoMaths, HsvToRgbSectors)
{
    // Hue 30 is halfway through a 60 degree sector, so green is 0.5. In {0, 80, 50} the peak is
    // 0.8 and the other two channels are 0.8 x (1 - 0.5) = 0.4. Hue -390 needs two turns added to
    // reach 330. At 359.99 blue is about 0.01 / 60 = 0.00017, which the 1e-3 tolerance absorbs.
    const rgb_case cases[] = {
        {{0, 100, 100}, 1, 0, 0},       {{30, 100, 100}, 1, 0.5f, 0},
        {{90, 100, 100}, 0.5f, 1, 0},   {{150, 100, 100}, 0, 1, 0.5f},
        {{180, 100, 100}, 0, 1, 1},     {{210, 100, 100}, 0, 0.5f, 1},
        {{270, 100, 100}, 0.5f, 0, 1},  {{330, 100, 100}, 1, 0, 0.5f},
        {{-30, 100, 100}, 1, 0, 0.5f},  // -30 wraps to 330
        {{-390, 100, 100}, 1, 0, 0.5f}, {{0, 80, 50}, 0.8f, 0.4f, 0.4f},
        {{359.99f, 100, 100}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const rgb_colour v = hsv_to_rgb(c.in);
        EXPECT_NEAR(v.r, c.r, 1e-3) << c.in.hue;
        EXPECT_NEAR(v.g, c.g, 1e-3) << c.in.hue;
        EXPECT_NEAR(v.b, c.b, 1e-3) << c.in.hue;
    }
}

TEST(VideoMaths, HugeAndTinyHuesFinishInOneStep)
{
    // A stored hue of 1e30 would take forever subtracting whole turns.
    for (float hue : {1e30f, -1e30f, -1e-30f, std::numeric_limits<float>::max()}) {
        // The tiny negative hue matters because -1e-30 + 360 rounds to exactly 360 in float, so a
        // wrapped hue can land on the upper bound instead of below it.
        const rgb_colour v = hsv_to_rgb({hue, 100, 100});
        EXPECT_TRUE(std::isfinite(v.r) && std::isfinite(v.g) && std::isfinite(v.b)) << hue;
    }
}

TEST(VideoMaths, StoredGarbageSaturatesInsteadOfOverflowing)
{
    const ycbcr10 big = hsv_to_ycbcr10({0, 1e30f, 0});
    EXPECT_EQ(big.y, std::numeric_limits<int32_t>::max());
    const ycbcr10 neg = hsv_to_ycbcr10({0, -1e30f, 0});
    EXPECT_EQ(neg.y, std::numeric_limits<int32_t>::min());
    // A NaN value yields 0 in all three components, which is not the black of 64, 512, 512.
    const ycbcr10 nan_value = hsv_to_ycbcr10({0, nan_f, 100});
    EXPECT_EQ(nan_value.y, 0);
    EXPECT_EQ(nan_value.cb, 0);
    EXPECT_EQ(nan_value.cr, 0);

    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so these inputs
    // need handling before the cast; 3e9 is above the int32 maximum of 2147483647.
    EXPECT_EQ(saturate_to_int(nan_f), 0);
    EXPECT_EQ(saturate_to_int(3e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturate_to_int(-3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturate_to_int(-2.7f), -2) << "truncates toward zero";
    EXPECT_EQ(saturate_to_int(2.7f), 2);
}

TEST(VideoMaths, RgbToYcbcrAndBack)
{
    // The luma weights sum to 1 and each chroma row sums to 0, so equal r, g and b give no chroma.
    // Here y is 0.46475, cb 0.157 and cr -0.1395.
    const ycbcr_colour v = rgb_to_ycbcr({0.25f, 0.5f, 0.75f});
    EXPECT_NEAR(v.y, 0.213 * 0.25 + 0.715 * 0.5 + 0.072 * 0.75, 1e-6);
    EXPECT_NEAR(v.cb, -0.117 * 0.25 - 0.394 * 0.5 + 0.511 * 0.75, 1e-6);
    EXPECT_NEAR(v.cr, 0.511 * 0.25 - 0.464 * 0.5 - 0.047 * 0.75, 1e-6);

    // The way back is not the exact inverse of the matrix above: it scales luma by 1.164 and
    // chroma by k, so the test uses fresh inputs rather than a round trip.
    const double k = 1.0666667;
    const rgb_colour c = ycbcr_to_rgb(0.5f, 0.1f, 0.25f);
    EXPECT_NEAR(c.r, 1.164 * 0.5 + 1.402 * k * 0.25, 1e-5);
    EXPECT_NEAR(c.g, 1.164 * 0.5 - 0.714 * k * 0.25 - 0.344 * k * 0.1, 1e-5);
    EXPECT_NEAR(c.b, 1.164 * 0.5 + 1.772 * k * 0.1, 1e-5);
    // No clamping.
    EXPECT_GT(ycbcr_to_rgb(1.0f, 0.5f, 0.5f).r, 1.0f);
}

TEST(Cordic, RotatorTables)
{
    cordic_rotator r;
    r.initialise(16);
    EXPECT_EQ(r.iterations, 16);
    EXPECT_EQ(r.guard_bits, 5);
    // One whole turn in fixed point: 2 to the power 16 + 5, iterations plus guard bits. Half and
    // quarter turns are therefore 2^20 and 2^19, and the first arctangent, 0.125 turn, is 262144.
    EXPECT_EQ(r.scale, 2097152.0f);
    EXPECT_EQ(r.half, 1 << 20);
    EXPECT_EQ(r.minus_half, -(1 << 20));
    EXPECT_EQ(r.quarter, 1 << 19);
    EXPECT_EQ(r.minus_quarter, -(1 << 19));
    EXPECT_FLOAT_EQ(r.gain, 32 * 0.60725296f);
    // 0.60725 is the product of the cosines of the step angles. Starting at this length cancels
    // the growth of the CORDIC steps, so the vector ends at about one unit of scale.
    EXPECT_EQ(r.start_length, static_cast<int32_t>(2097152.0f * 0.60725296f));
    EXPECT_EQ(r.two_n, 65536.0f);
    EXPECT_EQ(r.two_minus_n, 1.0f / 65536.0f);
    EXPECT_FLOAT_EQ(r.atan_turns[0], 0.125f);
    EXPECT_EQ(r.atan_fixed[0], 262144);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(r.atan_turns[i], std::atan(std::ldexp(1.0, -i)) / two_pi, 1e-7) << i;
        // The fixed entry is truncated from the stored float, not from the double arctangent, so
        // the comparison can be exact.
        EXPECT_EQ(r.atan_fixed[i], static_cast<int32_t>(r.atan_turns[i] * r.scale)) << i;
    }
    EXPECT_EQ(r.atan_fixed[16], 0) << "entries past the iteration count stay unused";

    cordic_rotator wide;
    wide.initialise(24);
    EXPECT_EQ(wide.iterations, 20) << "at most 20 iterations";
}

TEST(Cordic, RotatorMatchesCosineAndSine)
{
    cordic_rotator r;
    r.initialise(16);
    // Angles beyond one turn have to wrap: -2.6 is the same as 0.4, and 7.125 the same as 0.125.
    // The tolerance below leaves room above the last step angle, atan(2^-15), about 3e-5 radians.
    for (float turns : {0.0f, 0.05f, 0.125f, 0.25f, 0.3f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f, -0.1f, -0.25f, -0.4f, -0.5f,
                        -0.75f, 1.3f, -2.6f, 7.125f}) {
        float c = 0, s = 0;
        r.sin_cos(turns, &c, &s);
        EXPECT_NEAR(c, std::cos(two_pi * turns), 2e-4) << turns;
        EXPECT_NEAR(s, std::sin(two_pi * turns), 2e-4) << turns;
    }
}

TEST(Cordic, RotatorSurvivesStoredGarbage)
{
    cordic_rotator r;
    r.initialise(16);
    for (float turns : {nan_f, inf_f, -inf_f, 1e30f, -1e30f}) {
        // Starting at 5 makes an output that was left unwritten fail the bound. A NaN result fails
        // too, as it compares false.
        float c = 5, s = 5;
        r.sin_cos(turns, &c, &s);
        EXPECT_LE(std::fabs(c), 1.01f) << turns;
        EXPECT_LE(std::fabs(s), 1.01f) << turns;
    }
}

struct vector_case {
    float x, y;
};

TEST(Cordic, VectorerMatchesMagnitudeAndAngle)
{
    cordic_vectorer v;
    v.initialise(16);
    EXPECT_EQ(v.iterations, 16);
    EXPECT_EQ(v.half, 1 << 20);
    EXPECT_FLOAT_EQ(v.gain_over_two_n, 32 * 0.60725296f / 65536.0f);
    const vector_case cases[] = {{1, 0},     {-1, 0},  {0, 1},  {0, -1},       {3, 4},
                                 {-3, 4},    {-3, -4}, {3, -4}, {0.1f, 0.02f}, {-200.5f, 130.25f},
                                 {447, -447}};
    for (const auto& c : cases) {
        float m = 0, a = 0;
        v.magnitude_angle(c.x, c.y, &m, &a);
        const double want_m = std::hypot(c.x, c.y);
        // The relative part covers large vectors and the constant keeps small ones from needing an
        // impossibly tight match: (447, -447) has length 632.2 and may be off by about 0.127,
        // while (3, 4) may be off by 0.0011.
        EXPECT_NEAR(m, want_m, 2e-4 * want_m + 1e-4) << c.x << "," << c.y;
        double want_a = std::atan2(c.y, c.x) / two_pi;
        // Half a turn either way: (-1, 0) comes out as +0.5.
        if (want_a <= -0.5 + 1e-9)
            want_a += 1;
        EXPECT_NEAR(a, want_a, 2e-4) << c.x << "," << c.y;
    }
}

TEST(Cordic, VectorerEdgeCasesFromTheChromaKey)
{
    cordic_vectorer v;
    v.initialise(16);
    float m = 0, a = 0;
    v.magnitude_angle(-1, 0, &m, &a);
    EXPECT_NEAR(m, 1, 2e-4);
    EXPECT_NEAR(a, 0.5, 2e-4);
    v.magnitude_angle(0, -1, &m, &a);
    EXPECT_NEAR(a, -0.25, 2e-4);
    // Stored garbage: bounded, no overflow.
    for (float x : {nan_f, inf_f, 1e30f, -1e30f}) {
        // Equal x and y make both components bad at once, in either sign.
        v.magnitude_angle(x, x, &m, &a);
        EXPECT_TRUE(std::isfinite(m) && std::isfinite(a)) << x;
        EXPECT_LE(std::fabs(a), 0.5f + 1e-4f);
    }
}

}  // namespace

// Bit for bit: both engines against outputs worked out from their steps by
// an independent program (cordic_reference.py, kept with its table). A
// library sine or an engine off by one step fails here; the tolerance tests
// above would not see either.
#include "unit/state/cordic_exact_table.h"

namespace {

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

TEST(Cordic, RotatorExactOutputs)
{
    cordic_rotator r16, r10;
    r16.initialise(16);
    r10.initialise(10);
    for (const rotator_exact& c : rotator_exact_cases) {
        // Rows with any count other than 16 go to the 10-iteration engine, so a table row with a
        // new count needs its own engine and a choice here.
        const cordic_rotator& r = c.n == 16 ? r16 : r10;
        float cosine = 0, sine = 0;
        r.sin_cos(from_bits(c.turns), &cosine, &sine);
        // Comparing the bits tells -0 from 0 and lets equal NaNs match, neither of which a float
        // comparison does.
        EXPECT_EQ(std::bit_cast<uint32_t>(cosine), c.cosine)
            << "n " << c.n << " turns " << from_bits(c.turns) << ": " << cosine << " not " << from_bits(c.cosine);
        EXPECT_EQ(std::bit_cast<uint32_t>(sine), c.sine)
            << "n " << c.n << " turns " << from_bits(c.turns) << ": " << sine << " not " << from_bits(c.sine);
    }
}

TEST(Cordic, VectorerExactOutputs)
{
    cordic_vectorer v16, v10;
    v16.initialise(16);
    v10.initialise(10);
    for (const vectorer_exact& c : vectorer_exact_cases) {
        const cordic_vectorer& v = c.n == 16 ? v16 : v10;
        float magnitude = 0, turns = 0;
        // Inputs are stored as bit patterns too, so no decimal rounding can shift the vector
        // before the engine sees it.
        v.magnitude_angle(from_bits(c.x), from_bits(c.y), &magnitude, &turns);
        EXPECT_EQ(std::bit_cast<uint32_t>(magnitude), c.magnitude)
            << "n " << c.n << " (" << from_bits(c.x) << ", " << from_bits(c.y) << "): " << magnitude << " not "
            << from_bits(c.magnitude);
        EXPECT_EQ(std::bit_cast<uint32_t>(turns), c.turns)
            << "n " << c.n << " (" << from_bits(c.x) << ", " << from_bits(c.y) << "): " << turns << " not "
            << from_bits(c.turns);
    }
}

}  // namespace
