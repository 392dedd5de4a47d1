/*
 * Turns a keyer's chroma settings into fixed-point register words, where 1024 stands for 1.0 in
 * the sines, slopes and tangents. initialise has to run before calculate, because the two CORDIC
 * engines it sets up are static and shared by the calculator objects. normalise corrects the ramp
 * in the stored record; calculate does not call it and applies limits of its own.
 */
#include "mix_effect/chroma_key_calculator.h"

#include <cmath>
#include <cstdint>

#include "board/saturate.h"
#include "state/video_maths.h"

namespace {

// Static engines of the calculator, set up with 16 bits by initialise.
cordic_rotator chroma_rotator;
cordic_vectorer chroma_vectorer;

// pi / 180 in single precision.
constexpr float degrees = 0.017453307f;
constexpr float tan_limit = 31.9f;

// lo below lo, hi at or above hi, else v.
int32_t clamp_i(int32_t v, int32_t lo, int32_t hi)
{
    if (v < lo)
        return lo;
    if (v >= hi)
        return hi;
    return v;
}

// The tangents are limited to +-31.9.
float limit_tan(float v)
{
    if (v >= tan_limit)
        return tan_limit;
    if (v < -tan_limit)
        return -tan_limit;
    return v;
}

// A filter position 0..7 (NaN takes 0).
float filter_position(float v)
{
    // The negated test is what catches NaN, which fails every ordered comparison; the result then
    // fits the eight-entry filter tables.
    if (!(v >= 0.0f))
        return 0.0f;
    return v < 7.0f ? v : 7.0f;
}

}  // namespace

const int32_t chroma_key_calc::filter_n[8] = {128, 448, 992, 2032, 4088, 8188, 16382, 32767};
const int32_t chroma_key_calc::filter_a[8] = {128, 384, 896, 1920, 3968, 8064, 16256, 32640};
const int32_t chroma_key_calc::filter_b[8] = {128, 192, 224, 240, 248, 252, 254, 255};

void chroma_key_calc::initialise(uint32_t* group)
{
    chroma_rotator.initialise(16);
    chroma_vectorer.initialise(16);
    for (int k = chroma_group::luma_table; k < chroma_group::words; ++k)
        group[k] = 0;
}

void chroma_key_calc::normalise(chroma_key& c)
{
    // A start of 99.5 with an end of 50 first gives 100.5 and then 100, so the span can come out
    // below 1; calculate holds it at 1 or more itself.
    if (!(c.ramp_end > c.ramp_start))
        c.ramp_end = c.ramp_start + 1.0f;
    if (c.ramp_end > 100.0f)
        c.ramp_end = 100.0f;
}

void chroma_key_calc::calculate(const chroma_key& c, uint32_t* group, int i) const
{
    // Any index other than 1 means keyer 0, which keeps the writes inside the group.
    i = i == 1 ? 1 : 0;
    auto value = [group, i](int k, int32_t v) { group[2 * k + i] = static_cast<uint32_t>(v); };

    value(0, c.on);

    // Reference colour at a fixed saturation.
    const hsv_colour ref = {c.colour.hue, c.colour.value >= 1.0f ? c.colour.value : 1.0f, 80.0f};
    const ycbcr10 yc = hsv_to_ycbcr10(ref);
    const float u = static_cast<float>(int64_t{yc.cb} - 512);
    const float v = static_cast<float>(int64_t{yc.cr} - 512);

    float magnitude = 0.0f;
    float angle = 0.0f;
    // Only the angle is used afterwards: sine and cosine form a rotation by the reference hue, so
    // an angle of 0 gives C = 1024 and S = 0.
    chroma_vectorer.magnitude_angle(u, v, &magnitude, &angle);
    float cosine = 0.0f;
    float sine = 0.0f;
    chroma_rotator.sin_cos(angle, &cosine, &sine);
    const int32_t C = round_to_int(cosine * 1024.0f);
    const int32_t S = round_to_int(sine * 1024.0f);
    value(2, -S);
    value(3, C);
    value(9, S);
    value(10, C);

    value(12, clamp_i(round_to_int(c.ramp_start * 512.0f * 0.01f), -512, 512));

    float d = c.ramp_end - c.ramp_start;
    if (!(d >= 1.0f))
        d = 1.0f;
    // A span of 20 gives slope 10 and word 10240. The clamp to 16384 bites before tan_limit does,
    // so spans under 12.5 share one word.
    float slope = 200.0f / d;
    if (slope > tan_limit)
        slope = tan_limit;
    value(13, clamp_i(round_to_int(slope * 1024.0f), 0, 16384));

    // Cotangent of the half acceptance angle; an angle of 0 has no finite one.
    const float t_accept = std::tan(c.hue_acceptance * 0.5f * degrees);
    // An acceptance of 90 gives a cotangent of 1 and word 1024; between 180 and 360 the tangent is
    // negative and the clamp makes the word 0.
    float cot = t_accept == 0.0f ? tan_limit : 1.0f / t_accept;
    if (cot > tan_limit)
        cot = tan_limit;
    value(11, clamp_i(round_to_int(cot * 1024.0f), 0, 32768));

    const int64_t luma = int64_t{yc.y} - 64;
    value(14, luma < 0 ? 0 : (luma >= 1024 ? 1024 : static_cast<int32_t>(luma)));
    value(15, 876);
    value(1, 10);
    value(5, 0);

    const float t1 = limit_tan(std::tan(c.sector_angle * 0.5f * degrees));
    const float a2 = c.sector_angle * degrees * c.inner_sector_share * 0.01f * 0.5f;
    const float t2 = limit_tan(std::tan(a2));
    value(6, round_to_int(t1 * 1024.0f));
    value(7, round_to_int(t2 * 1024.0f));
    // A sector of 90 with an inner share of 50 gives tangents 1 and about 0.414, so the word is
    // about 1748. Equal tangents take the limit instead of dividing by zero.
    const float diff = t1 - t2;
    float inv = diff == 0.0f ? tan_limit : 1.0f / diff;
    if (inv >= tan_limit)
        inv = tan_limit;
    else if (inv < -tan_limit)
        inv = -tan_limit;
    value(8, round_to_int(inv * 1024.0f));

    // Bit 0 compares the inner half-angle, in radians, with 180.
    value(4, (c.sector_angle >= 180.0f ? 2 : 0) | (a2 >= 180.0f ? 1 : 0));

    // Luma weights around the reference luma.
    const float lf = static_cast<float>(luma);
    // Runs one step past the table because the 65th point has its own word. With luma 438 and an
    // above weight of 50, entry 32 is 0 and the last is 219.
    for (int b = 0; b <= chroma_group::luma_entries; ++b) {
        const float D = static_cast<float>(b * 876) / 64.0f;
        const float E = D > lf ? (D - lf) * c.luma_weight_above * 0.01f : (lf - D) * c.luma_weight_below * 0.01f;
        const int word = b < chroma_group::luma_entries ? chroma_group::luma_table + chroma_group::luma_entries * i + b
                                                        : chroma_group::luma_last + i;
        group[word] = static_cast<uint32_t>(round_to_int(E));
    }

    // Filter words.
    const int32_t n = clamp_i(c.filter_size, 0, 7);
    const float third = static_cast<float>(n) / 3.0f;
    const float s1 = filter_position(c.filter_extension_1 + third);
    const float s2 = filter_position(c.filter_extension_2 + third);
    const int32_t i1 = saturate_to_int(s1);
    const int32_t i2 = saturate_to_int(s2);
    value(16, filter_a[i1] | filter_b[i2]);
    value(17, saturate_to_int((s1 - static_cast<float>(i1)) * 1024.0f));
    value(18, saturate_to_int((s2 - static_cast<float>(i2)) * 1024.0f));
    value(19, filter_n[n]);
    // Integer division: size 3 gives 1024 / 7 = 146.
    value(20, 1024 / (2 * n + 1));
    value(21, 7);
}
