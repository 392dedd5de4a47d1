// Typed controls: limit rules, conversions, steps, defaults, value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "state/controls.h"

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct IntLimitCase {
    std::int32_t min, max;
    bool wrap;
    std::int32_t in, out;
};

// Pins down both limit rules. A wrapping int range includes both ends, so one turn is max - min +
// 1: 0..3 has a turn of 4, which takes 4 to 0 and -1 to 3. A range that does not wrap holds at the
// bound that was passed.
TEST(ControlIntLimit, Table)
{
    // With limits 0 and -1 just one bound is applied: -5 is below 0 and gives 0, while 0 is above
    // -1 and gives -1, which is not then raised again. The last row adds one turn of 19999 and
    // stays far outside.
    const IntLimitCase cases[] = {
        {0, 3, true, 4, 0},
        {0, 3, true, -1, 3},
        {0, 3, true, 3, 3},
        {0, 3, true, 0, 0},
        {0, 3, true, 8, 4},  // one turn only
        {0, 3, true, -5, -1},
        {1, 32, false, 33, 32},
        {1, 32, false, 32, 32},
        {1, 32, false, 0, 1},
        {1, 32, false, 17, 17},
        {0, 21, false, 26, 21},
        {0, -1, false, -5, 0},
        {0, -1, false, kMin, 0},
        {0, -1, false, 0, -1},
        {0, -1, false, 12345, -1},
        {0, -1, false, kMax, -1},
        {-9999, 9999, true, -10000, 9999},
        {-9999, 9999, true, 10000, -9999},
        {-9999, 9999, true, kMin, kMin + 19999},  // far outside: still only one turn
    };
    for (const auto& c : cases) {
        std::int32_t word = 0;
        CInt_Control ctl(&word, 0, c.min, c.min, c.max, c.wrap);
        EXPECT_EQ(ctl.limit_int(c.in), c.out) << c.min << ".." << c.max << (c.wrap ? " wrap" : "") << " v=" << c.in;
        // The float entry truncates, then applies the same rule.
        if (c.in > -16777216 && c.in < 16777216) {
            // Below 2^24 in size an int is exact as a float; beyond that the input could be
            // rounded and the exact comparison would mean nothing.
            EXPECT_EQ(ctl.limit_float(static_cast<float>(c.in)), static_cast<float>(c.out));
        }
    }
}

struct FloatLimitCase {
    float min, max;
    bool wrap;
    float in, out;
};

// A wrapping float range leaves out its maximum: the turn is max - min, so 360 comes to 0, and 17
// in -16..16 comes to 17 - 32 = -15. Without wrap the maximum is a legal value and 100 stays 100.
TEST(ControlFloatLimit, Table)
{
    const FloatLimitCase cases[] = {
        {0.0f, 360.0f, true, 360.0f, 0.0f},    {0.0f, 360.0f, true, 360.5f, 0.5f},
        {0.0f, 360.0f, true, -0.5f, 359.5f},   {0.0f, 360.0f, true, 0.0f, 0.0f},
        {0.0f, 360.0f, true, 359.5f, 359.5f},  {-16.0f, 16.0f, true, 17.0f, -15.0f},
        {0.0f, 100.0f, false, 100.0f, 100.0f}, {0.0f, 100.0f, false, 150.0f, 100.0f},
        {0.0f, 100.0f, false, -1.0f, 0.0f},    {0.0f, 100.0f, false, 50.0f, 50.0f},
        {-1.0f, 1.0f, false, -1.5f, -1.0f},
    };
    for (const auto& c : cases) {
        float word = 0.0f;
        CFloat_Control ctl(&word, 0, c.min, c.min, c.max, c.wrap);
        EXPECT_FLOAT_EQ(ctl.limit_float(c.in), c.out)
            << c.min << ".." << c.max << (c.wrap ? " wrap" : "") << " v=" << c.in;
        EXPECT_EQ(ctl.limit_int(7), 7);  // identity on a float control
    }
}

// A non-number comes back to a real value in range, as every other
// out-of-range value does: NaN to the default, an infinity to its nearer
// bound (on a wrapping control the maximum is the minimum), by one step too.
TEST(ControlFloatLimit, NonNumbersComeBackInRange)
{
    struct {
        bool wrap;
        float in, out;
    } const cases[] = {
        {false, NAN, -20.0f},     {false, INFINITY, 10.0f},  {false, -INFINITY, -60.0f}, {true, NAN, -20.0f},
        {true, INFINITY, -60.0f}, {true, -INFINITY, -60.0f}, {false, -NAN, -20.0f},
    };
    for (const auto& c : cases) {
        float word = 0.0f;
        // The default of -20 lies strictly inside -60..10, so a NaN sent to the default can be
        // told from one sent to a bound.
        CFloat_Control ctl(&word, 8, -20.0f, -60.0f, 10.0f, c.wrap);
        EXPECT_EQ(ctl.limit_float(c.in), c.out) << (c.wrap ? "wrap " : "") << c.in;
        for (const float step : {1.0f, 0.1f}) {
            word = c.in;
            // The step must not be added to the replacement value: a NaN stepped up by 1 gives
            // exactly -20, not -19.
            ctl.step_up_float(step);
            EXPECT_EQ(word, c.out) << "up " << step << (c.wrap ? " wrap " : " ") << c.in;
            word = c.in;
            ctl.step_down_float(step);
            EXPECT_EQ(word, c.out) << "down " << step << (c.wrap ? " wrap " : " ") << c.in;
        }
    }
}

// 2.7 is cut to 2 before the limits apply. The 1e20 and NaN inputs need a checked conversion,
// since a plain cast of a float that does not fit an int is undefined.
TEST(ControlIntControl, LimitFloatTruncatesFirst)
{
    std::int32_t word = 0;
    CInt_Control ctl(&word, 0, 0, 0, 3, false);
    EXPECT_EQ(ctl.limit_float(2.7f), 2.0f);
    EXPECT_EQ(ctl.limit_float(-0.9f), 0.0f);
    EXPECT_EQ(ctl.limit_float(1e20f), 3.0f);
    EXPECT_EQ(ctl.limit_float(NAN), 0.0f);
}

// Conversion to int truncates toward zero and saturates: -3.9 gives -3, 3e9 lies above 2147483647
// and gives kMax, and NaN gives 0.
TEST(ControlConversions, SetAndGetAcrossTypes)
{
    float fw = 0.0f;
    CFloat_Control f(&fw, 1, 0.0f, 0.0f, 100.0f, false);
    f.set_int(7);
    EXPECT_EQ(fw, 7.0f);
    fw = -3.9f;
    EXPECT_EQ(f.get_int(), -3);
    fw = NAN;
    EXPECT_EQ(f.get_int(), 0);
    fw = 3e9f;
    EXPECT_EQ(f.get_int(), kMax);
    fw = -3e9f;
    EXPECT_EQ(f.get_int(), kMin);

    std::int32_t iw = 0;
    CInt_Control i(&iw, 0, 0, 0, 10, false);
    i.set_float(-2.9f);
    EXPECT_EQ(iw, -2);
    i.set_float(NAN);
    EXPECT_EQ(iw, 0);
    i.set_float(1e10f);
    EXPECT_EQ(iw, kMax);
    iw = 9;
    EXPECT_EQ(i.get_float(), 9.0f);
    // The set operations never limit.
    i.set_int(500);
    EXPECT_EQ(iw, 500);
}

// The constructor overwrites whatever the word held, here 77. The default itself is not limited: 5
// is above the maximum of -1 and is stored all the same.
TEST(ControlConstruction, WritesDefaultAndKeepsLimits)
{
    std::int32_t iw = 77;
    CInt_Control i(&iw, 9, 5, 0, -1, false);
    EXPECT_EQ(iw, 5);
    EXPECT_EQ(i.is_int(), 1);
    EXPECT_EQ(i.display_format(), 9);
    EXPECT_EQ(i.step_int(), 1);
    EXPECT_EQ(i.get_range(), -1.0f);  // all ones: max - min in 32 bits
    EXPECT_EQ(i.get_max_int(), -1);
    EXPECT_EQ(i.get_min_int(), 0);
    EXPECT_EQ(i.get_max_float(), -1.0f);

    float fw = 1.0f;
    CFloat_Control f(&fw, 0, 35.0f, 0.0f, 360.0f, true);
    EXPECT_EQ(fw, 35.0f);
    EXPECT_EQ(f.is_int(), 0);
    EXPECT_EQ(f.step_float(), 1.0f);
    EXPECT_TRUE(f.wraps());
    EXPECT_EQ(f.get_range(), 360.0f);
    EXPECT_EQ(f.get_max_float(), 360.0f);
    EXPECT_EQ(f.get_min_float(), 0.0f);
}

// set_default changes what reset_to_default writes and is_default compares with, but not the word,
// which keeps 8 until the reset.
TEST(ControlDefaults, SetDefaultTakesEffectAtNextReset)
{
    std::int32_t iw = 0;
    CInt_Control i(&iw, 0, 8, 0, 10, false);
    i.set_default(0);
    EXPECT_EQ(iw, 8);
    EXPECT_FALSE(i.is_default());
    EXPECT_EQ(i.get_range(), 10.0f);
    i.reset_to_default();
    EXPECT_EQ(iw, 0);
    EXPECT_TRUE(i.is_default());
}

TEST(ControlDefaults, FloatCompareIsExact)
{
    float fw = 0.0f;
    CFloat_Control f(&fw, 6, 80.0f, 0.0f, 100.0f, false);
    EXPECT_TRUE(f.is_default());
    // The next float above 80 is enough to count as changed; there is no tolerance.
    fw = std::nextafter(80.0f, 100.0f);
    EXPECT_FALSE(f.is_default());
    fw = NAN;
    EXPECT_FALSE(f.is_default());
}

// 359.5 + 1 is 360.5, and one turn of 360 less is 0.5. Going back, 0.5 - 1 is -0.5, and a turn
// more gives 359.5 again.
TEST(ControlSteps, FloatWrapsAroundTheMaximum)
{
    float fw = 0.0f;
    CFloat_Control f(&fw, 0, 359.5f, 0.0f, 360.0f, true);
    f.step_up_float(1.0f);
    EXPECT_FLOAT_EQ(fw, 0.5f);
    f.step_down_float(1.0f);
    EXPECT_FLOAT_EQ(fw, 359.5f);
}

TEST(ControlSteps, IntClampsAndPullsOutsideValuesIn)
{
    std::int32_t iw = 0;
    CInt_Control i(&iw, 0, 32, 1, 32, false);
    i.step_up_int(1);
    EXPECT_EQ(iw, 32);
    iw = 1;
    i.step_down_int(1);
    EXPECT_EQ(iw, 1);

    // Shares iw with the control above, and its constructor writes 0 there, so the raw 25 has to
    // be stored afterwards.
    CInt_Control j(&iw, 0, 0, 0, 21, false);
    iw = 25;  // written raw by a panel
    j.step_up_int(1);
    EXPECT_EQ(iw, 21);

    // A raw word at the end of the int range steps without overflow, and
    // comes to the end of the range on its own side.
    iw = kMax;
    // If the sum wrapped in 32 bits, kMax + 1 would turn negative and be held at 0, the wrong end.
    j.step_up_int(1);
    EXPECT_EQ(iw, 21);
    iw = kMin;
    j.step_down_int(1);
    EXPECT_EQ(iw, 0);
}

// A raw value far outside a control that does not wrap comes to the near
// end of its range on one key, up or down, from every word up to the ends
// of the int and float ranges (and a float's non-numbers).
TEST(ControlSteps, OneKeyBringsAFarValueToTheNearEnd)
{
    struct int_case {
        std::int32_t min, max, raw, step;
        std::int32_t out;  // either key
    };
    // The step of 10 matters near the int ends: kMax - 5 is not the last int, but adding 10 still
    // passes it. The range kMin + 1 to kMax - 1 leaves a single int outside on each side.
    const int_case ints[] = {
        {0, 9999, kMin, 1, 0},
        {0, 9999, kMax, 1, 9999},
        {0, 9999, kMin + 1, 1, 0},
        {0, 9999, kMax - 1, 1, 9999},
        {0, 9999, -123456789, 1, 0},
        {0, 9999, 123456789, 1, 9999},
        {-9999, 9999, kMin, 1, -9999},
        {-9999, 9999, kMax, 1, 9999},
        {1, 32, kMin, 10, 1},
        {1, 32, kMax, 10, 32},
        {1, 32, kMax - 5, 10, 32},
        {1, 32, kMin + 5, 10, 1},
        {kMin + 1, kMax - 1, kMax, 1, kMax - 1},
        {kMin + 1, kMax - 1, kMin, 1, kMin + 1},
        {0, 4, kMax, 0, 4},
    };
    for (const int_case& c : ints) {
        for (const bool up : {true, false}) {
            std::int32_t iw = 0;
            CInt_Control i(&iw, fmt_ms, c.min, c.min, c.max, false);
            i.set_step(c.step);
            iw = c.raw;
            up ? i.step_up_int(c.step) : i.step_down_int(c.step);
            EXPECT_EQ(iw, c.out) << c.min << ".." << c.max << " from " << c.raw << " by " << c.step
                                 << (up ? " up" : " down");
        }
    }

    constexpr float big = std::numeric_limits<float>::max();
    struct float_case {
        float min, max, raw, out;
    };
    // At the size of the largest float a step of 1 is lost in rounding, so the result comes from
    // limiting alone. The NaN rows expect 50, the default passed to the constructor below.
    const float_case floats[] = {
        {0.0f, 100.0f, big, 100.0f},  {0.0f, 100.0f, -big, 0.0f},       {0.0f, 100.0f, 3e38f, 100.0f},
        {0.0f, 100.0f, -3e38f, 0.0f}, {0.0f, 100.0f, INFINITY, 100.0f}, {0.0f, 100.0f, -INFINITY, 0.0f},
        {0.0f, 100.0f, NAN, 50.0f},   {-1.0f, 1.0f, 1e7f, 1.0f},        {-1.0f, 1.0f, -1e7f, -1.0f},
        {0.0f, 100.0f, -NAN, 50.0f},
    };
    for (const float_case& c : floats) {
        for (const bool up : {true, false}) {
            for (const float step : {1.0f, 0.1f}) {
                float fw = 0.0f;
                CFloat_Control f(&fw, fmt_one_decimal, 50.0f, c.min, c.max, false);
                fw = c.raw;
                up ? f.step_up_float(step) : f.step_down_float(step);
                EXPECT_EQ(fw, c.out) << c.min << ".." << c.max << " from " << c.raw << " by " << step
                                     << (up ? " up" : " down");
            }
        }
    }
}

// A raw value far outside a wrapping control's range comes into it on one
// key, up or down, where its turns would bring it; the limit itself still
// wraps by one turn.
TEST(ControlSteps, OneKeyBringsAnyValueIntoAWrappingRange)
{
    // A step takes off as many turns as needed: 720.25 up is 721.25, and two turns less is 1.25.
    // -360.5 down is -361.5, and two turns more is 358.5.
    for (const float raw : {100000.0f, -100000.0f, 720.25f, -360.5f, 3e38f, -3e38f}) {
        for (const bool up : {true, false}) {
            float fw = 0.0f;
            CFloat_Control hue(&fw, 0, 0.0f, 0.0f, 360.0f, true);
            fw = raw;
            up ? hue.step_up_float(1.0f) : hue.step_down_float(1.0f);
            EXPECT_GE(fw, 0.0f) << raw << (up ? " up" : " down");
            EXPECT_LT(fw, 360.0f) << raw << (up ? " up" : " down");
        }
    }
    float fw = 100000.0f;
    CFloat_Control hue(&fw, 0, 0.0f, 0.0f, 360.0f, true);
    fw = 100000.0f;
    hue.step_up_float(1.0f);
    EXPECT_FLOAT_EQ(fw, 281.0f) << "100001 is 277 turns and 281 degrees";
    EXPECT_FLOAT_EQ(hue.limit_float(100001.0f), 99641.0f) << "the limit wraps by one turn";

    struct int_case {
        std::int32_t min, max, raw;
        bool up;
        std::int32_t out;
    };
    // With 0..3, 8 up is 9, and two turns of 4 less leave 1. In -9999..9999 a turn is 19999:
    // 123457 less 6 turns is 3463. The rows at the int ends count on the step going round in 32
    // bits: kMax up becomes kMin, and 107380 turns more give 8972.
    const int_case cases[] = {
        {0, 3, 8, true, 1},
        {0, 3, -5, false, 2},
        {-9999, 9999, kMin, false, -8973},
        {-9999, 9999, kMax, true, 8972},
        {-9999, 9999, 123456, true, 3463},
        {0, 3, 2, true, 3},
    };
    for (const int_case& c : cases) {
        std::int32_t iw = 0;
        CInt_Control i(&iw, 0, c.min, c.min, c.max, true);
        iw = c.raw;
        c.up ? i.step_up_int(1) : i.step_down_int(1);
        EXPECT_EQ(iw, c.out) << c.min << ".." << c.max << " from " << c.raw << (c.up ? " up" : " down");
    }
}

TEST(ControlSteps, StepZeroStillLimits)
{
    std::int32_t iw = 0;
    CInt_Control i(&iw, 0, 0, 0, 4, false);
    i.set_step(0);
    iw = 3;
    i.step_up_int(i.step_int());
    EXPECT_EQ(iw, 3);
    iw = 9;
    i.step_down_int(i.step_int());
    EXPECT_EQ(iw, 4);
}

// assign gives back the control itself, so calls can be chained; differs compares with the word as
// it stands.
TEST(ControlInline, AssignAndDiffers)
{
    std::int32_t iw = 0;
    CInt_Control i(&iw, 0, 0, 0, 4, false);
    EXPECT_EQ(&i.assign(3), &i);
    EXPECT_EQ(iw, 3);
    EXPECT_FALSE(i.differs(3));
    EXPECT_TRUE(i.differs(2));
}

struct FloatTextCase {
    std::int32_t fmt;
    float value;
    const char* coarse;
    const char* fine;
};

// Formats 4, 6 and 8 round ties away from zero in the coarse text: 0.125 is 12.5 percent and reads
// 13%, and -6.5 reads -7dB. Format 0 truncates instead, so 359.9 reads 359. Formats 5 and 9 give a
// float control an empty text.
TEST(ControlValueText, FloatFormats)
{
    const FloatTextCase cases[] = {
        {0, -2.7f, "-2", "-2"},         {0, 359.9f, "359", "359"}, {1, 1.0f, "1.0", "1.0"},
        {3, 2.25f, "2.2", "2.2"},       {2, 2.7f, "2", "2.7"},     {4, 0.125f, "13%", "12.5%"},
        {4, -0.125f, "-13%", "-12.5%"}, {4, 0.4f, "40%", "40.0%"}, {6, 50.5f, "51%", "50.5%"},
        {6, -50.5f, "-51%", "-50.5%"},  {7, 1.0f, "1.0", "1.00"},  {8, -6.5f, "-7dB", "-6.5dB"},
        {8, 0.0f, "0dB", "0.0dB"},      {5, 1.0f, "", ""},         {9, 1.0f, "", ""},
    };
    const float no_values[] = {NAN, INFINITY, -INFINITY};
    for (const float nv : no_values)
        for (const std::int32_t fmt : {0, 1, 2, 3, 4, 6, 7, 8}) {
            float fw = nv;
            CFloat_Control f(&fw, fmt, 0.0f, -60.0f, 10.0f, false);
            fw = nv;  // raw from a panel or a memory file
            EXPECT_EQ(format_control_value(f, 0), "---") << "fmt " << fmt << " v " << nv;
            EXPECT_EQ(format_control_value(f, 1), "---") << "fmt " << fmt << " v " << nv;
        }
    for (const auto& c : cases) {
        float fw = 0.0f;
        // The value is passed as the default, so the constructor puts it into the word. The wide
        // limits keep it in range, where it reads as a number.
        CFloat_Control f(&fw, c.fmt, c.value, -1000.0f, 1000.0f, false);
        EXPECT_EQ(format_control_value(f, 0), c.coarse) << "fmt " << c.fmt << " v " << c.value;
        EXPECT_EQ(format_control_value(f, 1), c.fine) << "fmt " << c.fmt << " v " << c.value;
    }
}

// The three controls share one word and each constructor overwrites it, with 40, then 5, then -12,
// so a control's checks must come before the next one is built.
TEST(ControlValueText, IntFormats)
{
    std::int32_t iw = 0;
    CInt_Control ms(&iw, 9, 40, 0, 340, false);
    EXPECT_EQ(format_control_value(ms, 0), "40ms");
    EXPECT_EQ(format_control_value(ms, 1), "40ms");
    CInt_Control std_(&iw, 12, 5, 3, 16, false);
    EXPECT_EQ(format_control_value(std_, 1), "5");
    CInt_Control neg(&iw, 0, -12, -9999, 9999, false);
    EXPECT_EQ(format_control_value(neg, 0), "-12");
}

// A number outside the range never reads as a number: above it ">>>",
// below it "<<<", in every format; the limits themselves read as numbers.
TEST(ControlValueText, OutOfRangeReadsAsAboveOrBelow)
{
    for (const std::int32_t fmt : {0, 1, 2, 3, 4, 6, 7, 8}) {
        // Wrapping makes no difference to the text: 10 reads as a number either way, although the
        // limit of a wrapping control would take it to -60.
        for (const bool wrap : {false, true}) {
            float fw = 0.0f;
            CFloat_Control f(&fw, fmt, 0.0f, -60.0f, 10.0f, wrap);
            const std::pair<float, const char*> cases[] = {
                {1000000.0f, ">>>"}, {10.5f, ">>>"}, {-60.5f, "<<<"}, {-3e38f, "<<<"}};
            for (const auto& [v, text] : cases) {
                fw = v;
                EXPECT_EQ(format_control_value(f, 0), text) << "fmt " << fmt << " v " << v;
                EXPECT_EQ(format_control_value(f, 1), text) << "fmt " << fmt << " v " << v;
            }
            for (const float v : {10.0f, -60.0f}) {
                fw = v;
                // Looks just for a digit, because the text depends on the format: 10 reads 10.0 in
                // format 1 and 1000% in format 4.
                EXPECT_NE(format_control_value(f, 0).find_first_of("0123456789"), std::string::npos) << v;
            }
        }
    }
    std::int32_t iw = 0;
    CInt_Control ms(&iw, 9, 40, 0, 340, false);
    iw = 123456789;
    EXPECT_EQ(format_control_value(ms, 0), ">>>");
    iw = -1;
    EXPECT_EQ(format_control_value(ms, 0), "<<<");
    iw = 340;
    EXPECT_EQ(format_control_value(ms, 0), "340ms");
}

// Precision is a switch and not a number of decimals: 7 gives one decimal, just as 1 does.
TEST(ControlValueText, AnyNonzeroPrecisionIsOn)
{
    float fw = 0.0f;
    CFloat_Control f(&fw, 2, 2.7f, 0.0f, 360.0f, false);
    EXPECT_EQ(format_control_value(f, 7), "2.7");
}

TEST(ControlValueText, HugeFloatIsPrintedWhole)
{
    float fw = 0.0f;
    // The maximum of 3.4e38 keeps the value in range, so that it is not shown as >>>.
    CFloat_Control f(&fw, 1, 3e38f, 0.0f, 3.4e38f, false);
    const std::string s = format_control_value(f, 0);
    // 3e38 has 39 digits before the point; the point and one decimal make 41, so a short fixed
    // buffer would cut the text.
    EXPECT_EQ(s.size(), 41u);
    EXPECT_EQ(s.substr(s.size() - 2), ".0");
}

}  // namespace
