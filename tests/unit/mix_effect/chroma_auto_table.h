// Written by chroma_auto_reference.py from the auto setup's steps; do not edit.
// clang-format off
#pragma once
#include <cstdint>

// A flat key colour and the settings the analysis gives it, as float bits.
struct chroma_auto_expected { int32_t y, cb, cr; uint32_t hue, value, ramp_end, ramp_start; };
inline constexpr chroma_auto_expected chroma_auto_cases[] = {
    {300, 660, 708, 0x43988a7bu, 0x4273c000u, 0x423b8000u, 0x41160000u},  // hue 305.081879, value 60.937500, ramp 46.875 to 9.375
    {600, 325, 262, 0x42f797c7u, 0x429d8000u, 0x427a0000u, 0x41200000u},  // hue 123.796440, value 78.750000, ramp 62.5 to 10
    {700, 756, 196, 0x43497997u, 0x42e6e000u, 0x429c4000u, 0x41200000u},  // hue 201.474960, value 115.437500, ramp 78.125 to 10
    {400, 228, 900, 0x41abf561u, 0x4283e000u, 0x42b40000u, 0x41200000u},  // hue 21.494814, value 65.937500, ramp 90 to 10
};
