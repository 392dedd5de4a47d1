/*
 * Converts stored HSV colours to RGB, YCbCr and 10-bit video levels, and computes sine, cosine,
 * magnitude and angle by integer shift-and-add rotations. The colour functions hold no state and
 * chain from HSV through RGB to YCbCr. Each CORDIC engine keeps its constants and arctangent table
 * in its own object, so initialise must run before sin_cos or magnitude_angle, which only read
 * them.
 */
#include "state/video_maths.h"

#include <cmath>

rgb_colour hsv_to_rgb(const hsv_colour& c)
{
    float h = c.hue / 360.0f;
    // h - floor(h) brings any finite hue into [0, 1) in one step, where
    // repeated adds would take forever on a huge stored hue.
    if (!std::isfinite(h))
        h = 0.0f;
    h = h - std::floor(h);
    if (!(h < 1.0f))  // a tiny negative hue can round up to 1
        h = 0.0f;
    // s picks one of six hue sectors and t is the way through it, from 0 to just under 1. Hue 90
    // at full saturation and value gives e 1.5, s 1, t 0.5 and the colour {0.5, 1, 0}. Saturation
    // and value are not clamped, so components can leave 0 to 1.
    const float e = 6.0f * h;
    const int s = static_cast<int>(e);
    const float t = e - static_cast<float>(s);
    const float v = c.value / 100.0f;
    const float chroma = v * c.saturation / 100.0f;
    const float m = v - chroma;
    switch (s) {
    case 0: return {v, m + chroma * t, m};
    case 1: return {v - chroma * t, v, m};
    case 2: return {m, v, m + chroma * t};
    case 3: return {m, v - chroma * t, v};
    case 4: return {m + chroma * t, m, v};
    case 5: return {v, m, v - chroma * t};
    default: return {0.0f, 0.0f, 0.0f};
    }
}

ycbcr_colour rgb_to_ycbcr(const rgb_colour& c)
{
    return {0.213f * c.r + 0.715f * c.g + 0.072f * c.b, -0.117f * c.r - 0.394f * c.g + 0.511f * c.b,
            0.511f * c.r - 0.464f * c.g - 0.047f * c.b};
}

ycbcr_colour hsv_to_ycbcr(const hsv_colour& c) { return rgb_to_ycbcr(hsv_to_rgb(c)); }

ycbcr10 hsv_to_ycbcr10(const hsv_colour& c)
{
    const ycbcr_colour v = hsv_to_ycbcr(c);
    // The added 0.5 rounds a positive level to nearest. White, with Y 1 and no chroma, gives 940,
    // 512, 512. Out-of-range colours are not held to 10 bits.
    return {saturate_to_int(v.y * 876.0f + 64.0f + 0.5f), saturate_to_int(v.cb * 896.0f + 512.0f + 0.5f),
            saturate_to_int(v.cr * 896.0f + 512.0f + 0.5f)};
}

rgb_colour ycbcr_to_rgb(float y, float cb, float cr)
{
    const float k = 1.0666667f;
    const float yy = 1.164f * y;
    return {yy + 1.402f * k * cr, yy - 0.714f * k * cr - 0.344f * k * cb, yy + 1.772f * k * cb};
}

namespace {

constexpr float cordic_gain = 0.60725296f;
constexpr float full_turn_radians = 6.2831855f;
// Keeps 2^(n + guard) and the iterated lengths inside 32 bits.
constexpr int max_bits = 24;

int clamp_bits(int n) { return n < 0 ? 0 : (n > max_bits ? max_bits : n); }

template <typename Engine>
void fill_atan_tables(Engine& e)
{
    // Needs iterations and scale set first. Entry i is the angle whose tangent is 2^-i: entry 0 is
    // 0.125 turn, or 262144 with n = 16.
    for (int i = 0; i < e.iterations; ++i) {
        const float a = std::atan(std::ldexp(1.0f, -i)) / full_turn_radians;
        e.atan_turns[i] = a;
        e.atan_fixed[i] = static_cast<int32_t>(a * e.scale);
    }
}

}  // namespace

void cordic_rotator::initialise(int n)
{
    n = clamp_bits(n);
    iterations = n < max_iterations ? n : max_iterations;
    guard_bits = guard;
    scale = std::ldexp(1.0f, n + guard);
    half = int32_t{1} << (n + guard - 1);
    minus_half = -half;
    quarter = half >> 1;
    minus_quarter = minus_half >> 1;
    gain = std::ldexp(1.0f, guard) * cordic_gain;
    // The rotations lengthen the vector by about 1.647 in all, so starting at 0.607 of full scale
    // ends at full scale without a final multiply.
    start_length = static_cast<int32_t>(scale * cordic_gain);
    two_n = std::ldexp(1.0f, n);
    two_minus_n = std::ldexp(1.0f, -n);
    fill_atan_tables(*this);
}

void cordic_rotator::sin_cos(float turns, float* cosine, float* sine) const
{
    // The angle wraps by whole turns; doing it in 64 bits lands where the
    // step-by-step wrap lands without overflowing on a huge angle.
    int64_t f = static_cast<int64_t>(saturate_to_int(two_n * turns)) * (int64_t{1} << guard);
    const int64_t h = half;
    // half is 0 until initialise has run and would divide by zero. The division rounds up to the
    // whole turns to remove: 0.75 turn loses one and becomes -0.25.
    if (h > 0) {
        if (f > h)
            f -= 2 * h * ((f - h + 2 * h - 1) / (2 * h));
        else if (f < -h)
            f += 2 * h * ((-h - f + 2 * h - 1) / (2 * h));
    }
    int32_t a = static_cast<int32_t>(f);
    bool negate = false;
    // The rotations reach only a little past a quarter turn, so outer angles are mirrored: 0.4
    // turn becomes 0.1, with the same sine and the cosine negated at the end.
    if (a > quarter) {
        a = half - a;
        negate = true;
    } else if (a < minus_quarter) {
        a = minus_half - a;
        negate = true;
    }
    int32_t x = start_length;
    int32_t y = 0;
    for (int i = 0; i < iterations; ++i) {
        const int32_t xs = x >> i;
        const int32_t ys = y >> i;
        if (a < 0) {
            a += atan_fixed[i];
            x += ys;
            y -= xs;
        } else {
            a -= atan_fixed[i];
            x -= ys;
            y += xs;
        }
    }
    const int32_t round = int32_t{1} << (guard - 1);
    const int32_t c = ((negate ? -x : x) + round) >> guard;
    const int32_t s = (y + round) >> guard;
    *cosine = static_cast<float>(c) * two_minus_n;
    *sine = static_cast<float>(s) * two_minus_n;
}

void cordic_vectorer::initialise(int n)
{
    n = clamp_bits(n);
    iterations = n < max_iterations ? n : max_iterations;
    guard_bits = guard;
    scale = std::ldexp(1.0f, n + guard);
    half = int32_t{1} << (n + guard - 1);
    minus_half = -half;
    gain = std::ldexp(1.0f, guard) * cordic_gain;
    two_n = std::ldexp(1.0f, n);
    gain_over_two_n = gain / two_n;
    two_minus_n = std::ldexp(1.0f, -n);
    fill_atan_tables(*this);
}

void cordic_vectorer::magnitude_angle(float x, float y, float* magnitude, float* turns) const
{
    // Inputs are bounded so that the CORDIC growth (at most 1.65 x the
    // length) cannot leave 32 bits.
    constexpr int32_t limit = int32_t{1} << 29;
    // Dropping the sign puts the vector in the first quadrant, within reach of the rotations;
    // x_negative and y_negative keep what the angle needs later.
    auto to_fixed = [this](float v) {
        int32_t i = saturate_to_int(two_n * v);
        if (i > limit)
            i = limit;
        if (i < -limit)
            i = -limit;
        return i < 0 ? -i : i;
    };
    const bool x_negative = x < 0;
    const bool y_negative = y < 0;
    int32_t vx = to_fixed(x);
    int32_t vy = to_fixed(y);
    int32_t d = 0;
    for (int i = 0; i < iterations; ++i) {
        const int32_t xs = vx >> i;
        const int32_t ys = vy >> i;
        // Each step turns the vector towards the x axis, driving vy to zero, while d adds up the
        // angle turned and vx grows into the scaled length.
        if (vy < 0) {
            d -= atan_fixed[i];
            vx -= ys;
            vy += xs;
        } else {
            d += atan_fixed[i];
            vx += ys;
            vy -= xs;
        }
    }
    // Unfolds the angle into -0.5 to 0.5 turn. For |x| = |y|, d is about 0.125 and becomes 0.375
    // with only x negative, -0.375 with both, -0.125 with only y.
    if (x_negative && y_negative)
        d = d - half;
    else if (x_negative)
        d = half - d;
    else if (y_negative)
        d = -d;
    const int32_t round = int32_t{1} << (guard - 1);
    *magnitude = static_cast<float>((vx + round) >> guard) * gain_over_two_n;
    *turns = static_cast<float>((d + round) >> guard) * two_minus_n;
}
