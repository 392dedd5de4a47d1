#pragma once

// Conversions shared by the register calculators: settings arrive raw from
// panels and memories, so every conversion to a register word saturates
// instead of overflowing.

#include <cmath>
#include <cstdint>
#include <limits>

// One more on a count that panels and memories may set to any word: at the
// top it wraps to the bottom instead of overflowing.
inline void wrapping_increment(int32_t& count) { count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u); }

// An int64 intermediate clamped to the int32 range.
constexpr int32_t saturate_int32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// int() of a float that may be NaN or beyond the int range: NaN gives 0, the
// rest is clamped to the range before it truncates toward zero.
inline int32_t saturate_to_int(float v)
{
    if (std::isnan(v))
        return 0;
    // 2147483520 is the largest float below 2^31.
    if (v >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// int(v + 0.5f) of the float maths, saturating: the hardware's rounding,
// which truncates toward zero after the add (not nearest for negatives).
inline int32_t round_to_int(float v) { return saturate_to_int(v + 0.5f); }

// v limited to [lo, hi]; a NaN takes the lower limit, since stored values
// may be NaN.
constexpr float clamp_float_nan_lo(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return v;
}
