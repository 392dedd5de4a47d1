#!/usr/bin/env python3
"""The chroma keyer auto setup's analysed settings for flat key colours,
worked out from the auto setup's steps (histogram, smoothing, first of equal
maxima, target luma and hue, ramp, the hue and luma searches), independently
of the C++ code; the colour conversion is keyer_colour_reference.py's.
Writes chroma_auto_table.h. Usage: chroma_auto_reference.py > chroma_auto_table.h"""
import contextlib
import io
import math
import struct

with contextlib.redirect_stdout(io.StringIO()):  # it prints its own table when loaded
    from keyer_colour_reference import hsv_to_ycbcr10


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def f32_bits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


PI = 3.141592


def hue_of(u, v):
    if u == 0:
        return 0.0
    h = math.atan(v / u) * 180.0 / PI
    if u < 0:
        h += 180.0
    elif v < 0:
        h += 360.0
    return h


def analyse(y10, cb10, cr10):
    """A whole picture of one colour: every pair lands in one histogram bin."""
    cb8, cr8 = (cb10 >> 2) & 0x3FF, (cr10 >> 2) & 0x3FF
    assert abs(cb8 - 128) > 8 and abs(cr8 - 128) > 8, 'a colour that is counted'
    assert 2 <= cb8 <= 253 and 2 <= cr8 <= 253, 'its 3 x 3 neighbourhood inside the scanned rows'
    # The smoothed counts are equal on the nine bins around the colour's; the
    # scan, Cr outer and Cb inner, keeps the first of them.
    peak_cb, peak_cr = cb8 - 1, cr8 - 1
    # That neighbourhood holds the colour's bin, so L / peak / 2 is the luma.
    target_luma = f32(float(y10))
    u, v = peak_cb - 128, peak_cr - 128
    target_hue = hue_of(u, v) if u != 0 else (270.0 if v < 0 else 90.0)
    r = min(math.sqrt(u * u + v * v) / 1.28, 90.0)
    ramp_end, ramp_start = r, min(r * 0.2, 10.0)
    h = 305.0
    for _ in range(10):
        _, cb, cr = hsv_to_ycbcr10(f32(h), 80.0, 100.0)
        h += (target_hue - hue_of(cb - 512, cr - 512)) / 2.0
        if h < 0.0:
            h += 360.0
        elif h >= 360.0:
            h -= 360.0
    value = 0.0
    for _ in range(12):
        y, _, _ = hsv_to_ycbcr10(f32(h), f32(value), 80.0)
        value += (target_luma - y) / 16.0
    return f32(h), f32(value), f32(ramp_end), f32(ramp_start)


# Flat colours, 10-bit Y, Cb, Cr: one in each quadrant of the chroma plane
# (the last with a ramp that reaches its bound of 90).
COLOURS = [(300, 660, 708), (600, 325, 262), (700, 756, 196), (400, 228, 900)]


def main():
    print('// Written by chroma_auto_reference.py from the auto setup\'s steps; do not edit.')
    print('// clang-format off')  # the table keeps the layout written here
    print('#pragma once\n#include <cstdint>\n')
    print('// A flat key colour and the settings the analysis gives it, as float bits.')
    print('struct chroma_auto_expected { int32_t y, cb, cr; uint32_t hue, value, ramp_end, ramp_start; };')
    print('inline constexpr chroma_auto_expected chroma_auto_cases[] = {')
    for y, cb, cr in COLOURS:
        h, v, e, s = analyse(y, cb, cr)
        print(f'    {{{y}, {cb}, {cr}, 0x{f32_bits(h):08x}u, 0x{f32_bits(v):08x}u, 0x{f32_bits(e):08x}u, '
              f'0x{f32_bits(s):08x}u}},  // hue {h:.6f}, value {v:.6f}, ramp {e:g} to {s:g}')
    print('};')


main()
