// Written by keyer_colour_reference.py from the keyer's steps; do not edit.
// clang-format off
#pragma once
#include <cstdint>

struct colour_words_expected { float hue, value, saturation; int32_t y, cb, cr; };
inline constexpr colour_words_expected colour_words_cases[] = {
    {0.0f, 100.0f, 80.0f, 388, 428, 878},
    {120.0f, 50.0f, 100.0f, 377, 335, 304},
    {240.0f, 70.0f, 30.0f, 506, 608, 503},
    {60.0f, 90.0f, 40.0f, 830, 347, 527},
    {180.0f, 80.0f, 60.0f, 675, 562, 292},
    {300.0f, 60.0f, 90.0f, 251, 703, 737},
    {30.0f, 40.0f, 20.0f, 384, 489, 532},
    {0.0f, 100.0f, 0.0f, 940, 512, 512},
    {10.0f, 10.0f, 10.0f, 146, 510, 516},
};

struct chroma_group_expected {
    const char* name;
    int32_t on; float hue, value, acceptance, ramp_end, ramp_start, sector, inner, above, below;
    int32_t filter_size; float extension_1, extension_2;
    int32_t values[22];
    int32_t luma[65];
};
inline constexpr chroma_group_expected chroma_group_cases[] = {
    {"green_screen", 1, 110.0f, 80.0f, 160.0f, 20.0f, 10.0f, 160.0f, 0.0f, 30.0f, 40.0f, 6, 0.0f, 0.0f,
     {1, 10, 691, -754, 0, 0, 5807, 0, 181, -691, -754, 181, 51, 16384, 561, 876, 992, 0, 0, 16382, 78, 7},
     {224, 219, 213, 208, 203, 197, 192, 186, 181, 175, 170, 164, 159, 153, 148, 142, 137, 131, 126, 120, 115, 109, 104, 98, 93, 88, 82, 77, 71, 66, 60, 55, 49, 44, 38, 33, 27, 22, 16, 11, 5, 0, 4, 8, 12, 16, 21, 25, 29, 33, 37, 41, 45, 49, 53, 58, 62, 66, 70, 74, 78, 82, 86, 90, 95}},
    {"wide_magenta", 1, 300.0f, 40.0f, 90.0f, 50.0f, -20.0f, 200.0f, 30.0f, 70.0f, 10.0f, 3, 1.0f, 2.0f,
     {1, 10, -780, 663, 2, 0, -5806, 591, -163, 780, 663, 1024, -101, 2926, 150, 876, 1008, 0, 0, 2032, 146, 7},
     {15, 14, 12, 11, 10, 8, 7, 5, 4, 3, 1, 0, 10, 20, 29, 39, 48, 58, 67, 77, 87, 96, 106, 115, 125, 135, 144, 154, 163, 173, 182, 192, 202, 211, 221, 230, 240, 250, 259, 269, 278, 288, 297, 307, 317, 326, 336, 345, 355, 364, 374, 384, 393, 403, 412, 422, 432, 441, 451, 460, 470, 479, 489, 499, 508}},
};
