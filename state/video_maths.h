// Colour conversions and the two fixed-point CORDIC engines.
//
// All arithmetic is single-precision float unless it is integer; int()
// truncates toward zero. The colour inputs are raw words of the settings
// record (NaN and out of range included), so float-to-int conversions
// saturate and the hue wrap cannot loop.
#pragma once

#include <cstdint>

#include "board/saturate.h"
#include "state/switcher_state.h"

// hsv_colour, the colour record of the settings, comes with the record.
static_assert(sizeof(hsv_colour) == 12, "hsv_colour is three float words");

struct rgb_colour {
    float r;
    float g;
    float b;
};

// Y nominally 0 to 1, Cb and Cr about -0.5 to 0.5.
struct ycbcr_colour {
    float y;
    float cb;
    float cr;
};

// 10-bit video levels.
struct ycbcr10 {
    int32_t y;
    int32_t cb;
    int32_t cr;
};

rgb_colour hsv_to_rgb(const hsv_colour& c);
ycbcr_colour rgb_to_ycbcr(const rgb_colour& c);
ycbcr_colour hsv_to_ycbcr(const hsv_colour& c);
ycbcr10 hsv_to_ycbcr10(const hsv_colour& c);
// y, cb, cr with their offsets already removed by the caller.
rgb_colour ycbcr_to_rgb(float y, float cb, float cr);

// Rotator: cosine and sine of an angle in turns.
class cordic_rotator {
public:
    static constexpr int max_iterations = 20;
    static constexpr int guard = 5;

    // n bits and n iterations (at most 20) with 5 guard bits.
    void initialise(int n);
    void sin_cos(float turns, float* cosine, float* sine) const;

    int32_t iterations = 0;
    int32_t guard_bits = 0;
    float scale = 0;   // 2^(n + guard)
    int32_t half = 0;  // 2^(n + guard - 1)
    int32_t minus_half = 0;
    int32_t quarter = 0;        // half >> 1
    int32_t minus_quarter = 0;  // (-half) >> 1
    float gain = 0;             // 2^guard * 0.60725296
    int32_t start_length = 0;   // int(scale * 0.60725296)
    float two_n = 0;
    float two_minus_n = 0;
    float atan_turns[max_iterations] = {};
    int32_t atan_fixed[max_iterations] = {};
};
static_assert(sizeof(cordic_rotator) == 51 * 4, "cordic_rotator is 51 words");

// Vectorer: magnitude and angle in turns of a vector.
class cordic_vectorer {
public:
    static constexpr int max_iterations = 20;
    static constexpr int guard = 5;

    void initialise(int n);
    void magnitude_angle(float x, float y, float* magnitude, float* turns) const;

    int32_t iterations = 0;
    int32_t guard_bits = 0;
    float scale = 0;
    int32_t half = 0;
    int32_t minus_half = 0;
    float gain = 0;
    float two_n = 0;
    float gain_over_two_n = 0;
    float two_minus_n = 0;
    float atan_turns[max_iterations] = {};
    int32_t atan_fixed[max_iterations] = {};
};
static_assert(sizeof(cordic_vectorer) == 49 * 4, "cordic_vectorer is 49 words");
