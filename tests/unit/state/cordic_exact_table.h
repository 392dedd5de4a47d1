// Written by cordic_reference.py from the engines' steps; do not edit.
// clang-format off
#pragma once
#include <cstdint>

struct rotator_exact { int n; uint32_t turns, cosine, sine; };
inline constexpr rotator_exact rotator_exact_cases[] = {
    {16, 0x00000000u, 0x3f800000u, 0xb7800000u},  // 0.0
    {16, 0x3d4ccccdu, 0x3f737a00u, 0x3e9e3000u},  // 0.05
    {16, 0x3e000000u, 0x3f350400u, 0x3f350600u},  // 0.125
    {16, 0x3e4ccccdu, 0x3e9e3800u, 0x3f737800u},  // 0.2
    {16, 0x3e800000u, 0xb7800000u, 0x3f800000u},  // 0.25
    {16, 0x3e99999au, 0xbe9e3000u, 0x3f737a00u},  // 0.3
    {16, 0x3ec00000u, 0xbf350400u, 0x3f350600u},  // 0.375
    {16, 0x3f000000u, 0xbf800000u, 0xb7800000u},  // 0.5
    {16, 0x3f19999au, 0xbf4f1d00u, 0xbf167700u},  // 0.6
    {16, 0x3f400000u, 0xb7800000u, 0xbf800000u},  // 0.75
    {16, 0x3f666666u, 0x3f4f1b00u, 0xbf167a00u},  // 0.9
    {16, 0x3f800000u, 0x3f800000u, 0xb7800000u},  // 1.0
    {16, 0x3fa66666u, 0xbe9e3000u, 0x3f737a00u},  // 1.3
    {16, 0xbdcccccdu, 0x3f4f1d00u, 0xbf167700u},  // -0.1
    {16, 0xbe800000u, 0xb7800000u, 0xbf800000u},  // -0.25
    {16, 0xbecccccdu, 0xbf4f1b00u, 0xbf167a00u},  // -0.4
    {16, 0xbf000000u, 0xbf800000u, 0xb7800000u},  // -0.5
    {16, 0xbf333333u, 0xbe9e3800u, 0x3f737800u},  // -0.7
    {16, 0xc00ccccdu, 0x3e9e3800u, 0xbf737800u},  // -2.2
    {16, 0x38d1b717u, 0x3f800000u, 0x3a1c0000u},  // 0.0001
    {16, 0x3efffeb0u, 0xbf800000u, 0x38e00000u},  // 0.49999
    {10, 0x00000000u, 0x3f800000u, 0x3a800000u},  // 0.0
    {10, 0x3d4ccccdu, 0x3f738000u, 0x3e9d8000u},  // 0.05
    {10, 0x3e000000u, 0x3f354000u, 0x3f34c000u},  // 0.125
    {10, 0x3e4ccccdu, 0x3ea10000u, 0x3f730000u},  // 0.2
    {10, 0x3e800000u, 0x3a800000u, 0x3f800000u},  // 0.25
    {10, 0x3e99999au, 0xbe9d8000u, 0x3f738000u},  // 0.3
    {10, 0x3ec00000u, 0xbf354000u, 0x3f34c000u},  // 0.375
    {10, 0x3f000000u, 0xbf800000u, 0x3a800000u},  // 0.5
    {10, 0x3f19999au, 0xbf4f4000u, 0xbf160000u},  // 0.6
    {10, 0x3f400000u, 0x3a800000u, 0xbf800000u},  // 0.75
    {10, 0x3f666666u, 0x3f4ec000u, 0xbf170000u},  // 0.9
    {10, 0x3f800000u, 0x3f800000u, 0x3a800000u},  // 1.0
    {10, 0x3fa66666u, 0xbe9d8000u, 0x3f738000u},  // 1.3
    {10, 0xbdcccccdu, 0x3f4f4000u, 0xbf160000u},  // -0.1
    {10, 0xbe800000u, 0x3a800000u, 0xbf800000u},  // -0.25
    {10, 0xbecccccdu, 0xbf4ec000u, 0xbf170000u},  // -0.4
    {10, 0xbf000000u, 0xbf800000u, 0x3a800000u},  // -0.5
    {10, 0xbf333333u, 0xbea10000u, 0x3f730000u},  // -0.7
    {10, 0xc00ccccdu, 0x3ea10000u, 0xbf730000u},  // -2.2
    {10, 0x38d1b717u, 0x3f800000u, 0x3a800000u},  // 0.0001
    {10, 0x3efffeb0u, 0xbf800000u, 0x3ba00000u},  // 0.49999
};

struct vectorer_exact { int n; uint32_t x, y, magnitude, turns; };
inline constexpr vectorer_exact vectorer_exact_cases[] = {
    {16, 0x3f800000u, 0x00000000u, 0x3f80043au, 0x00000000u},  // (1.0, 0.0)
    {16, 0x00000000u, 0x3f800000u, 0x3f80043au, 0x3e800000u},  // (0.0, 1.0)
    {16, 0xbf800000u, 0x00000000u, 0x3f80043au, 0x3f000000u},  // (-1.0, 0.0)
    {16, 0x00000000u, 0xbf800000u, 0x3f80043au, 0xbe800000u},  // (0.0, -1.0)
    {16, 0x3f19999au, 0x3f4ccccdu, 0x3f80043au, 0x3e172000u},  // (0.6, 0.8)
    {16, 0xbf19999au, 0x3f4ccccdu, 0x3f80043au, 0x3eb47000u},  // (-0.6, 0.8)
    {16, 0xbf19999au, 0xbf4ccccdu, 0x3f80043au, 0xbeb47000u},  // (-0.6, -0.8)
    {16, 0x3f19999au, 0xbf4ccccdu, 0x3f80043au, 0xbe172000u},  // (0.6, -0.8)
    {16, 0x3e99999au, 0x3dcccccdu, 0x3ea1d53au, 0x3d51d000u},  // (0.3, 0.1)
    {16, 0x3c23d70au, 0x3ca3d70au, 0x3cb62d07u, 0x3e349000u},  // (0.01, 0.02)
    {16, 0xbe800000u, 0x3f000000u, 0x3f0f1580u, 0x3ea5c800u},  // (-0.25, 0.5)
    {16, 0x3f000000u, 0xbe800000u, 0x3f0f1580u, 0xbd972000u},  // (0.5, -0.25)
    {16, 0x00000000u, 0x00000000u, 0x00000000u, 0x3e8e0e00u},  // (0.0, 0.0)
    {16, 0x3f350481u, 0x3f350481u, 0x3f80043au, 0x3e000000u},  // (0.7071, 0.7071)
    {16, 0xba83126fu, 0xbf666666u, 0x3f666068u, 0xbe801600u},  // (-0.001, -0.9)
    {10, 0x3f800000u, 0x00000000u, 0x3f80bcd5u, 0x00000000u},  // (1.0, 0.0)
    {10, 0x00000000u, 0x3f800000u, 0x3f80bcd5u, 0x3e800000u},  // (0.0, 1.0)
    {10, 0xbf800000u, 0x00000000u, 0x3f80bcd5u, 0x3f000000u},  // (-1.0, 0.0)
    {10, 0x00000000u, 0xbf800000u, 0x3f80bcd5u, 0xbe800000u},  // (0.0, -1.0)
    {10, 0x3f19999au, 0x3f4ccccdu, 0x3f80bcd5u, 0x3e170000u},  // (0.6, 0.8)
    {10, 0xbf19999au, 0x3f4ccccdu, 0x3f80bcd5u, 0x3eb48000u},  // (-0.6, 0.8)
    {10, 0xbf19999au, 0xbf4ccccdu, 0x3f80bcd5u, 0xbeb48000u},  // (-0.6, -0.8)
    {10, 0x3f19999au, 0xbf4ccccdu, 0x3f80bcd5u, 0xbe170000u},  // (0.6, -0.8)
    {10, 0x3e99999au, 0x3dcccccdu, 0x3ea52c3du, 0x3d540000u},  // (0.3, 0.1)
    {10, 0x3c23d70au, 0x3ca3d70au, 0x3c9b74eeu, 0x3e380000u},  // (0.01, 0.02)
    {10, 0xbe800000u, 0x3f000000u, 0x3f11bd9fu, 0x3ea60000u},  // (-0.25, 0.5)
    {10, 0x3f000000u, 0xbe800000u, 0x3f11bd9fu, 0xbd980000u},  // (0.5, -0.25)
    {10, 0x00000000u, 0x00000000u, 0x00000000u, 0x3e8e0000u},  // (0.0, 0.0)
    {10, 0x3f350481u, 0x3f350481u, 0x3f80bcd5u, 0x3e000000u},  // (0.7071, 0.7071)
    {10, 0xba83126fu, 0xbf666666u, 0x3f6453beu, 0xbe800000u},  // (-0.001, -0.9)
};
