#!/usr/bin/env python3
"""Colour words and chroma keyer group words worked out from the keyer's
colour conversion and chroma-key steps, with single-precision rounding after
each float operation, independently of the C++ code (the CORDIC steps are those
of tests/unit/state/cordic_reference.py). Writes
keyer_colour_table.h. Usage: keyer_colour_reference.py > keyer_colour_table.h"""
import math
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def trunc(v):
    return int(v)  # toward zero


# ---- colours --------------------------------------------------------------

def hsv_to_rgb(hue, value, sat):
    h = f32(f32(hue) / f32(360.0))
    while h < 0:
        h = f32(h + 1)
    while h >= 1:
        h = f32(h - 1)
    e = f32(6 * h)
    s = trunc(e)
    t = f32(e - s)
    V = f32(f32(value) / f32(100.0))
    C = f32(f32(V * f32(sat)) / f32(100.0))
    m = f32(V - C)
    ct = f32(C * t)
    return {0: (V, f32(m + ct), m), 1: (f32(V - ct), V, m), 2: (m, V, f32(m + ct)),
            3: (m, f32(V - ct), V), 4: (f32(m + ct), m, V), 5: (V, m, f32(V - ct))}.get(s, (0.0, 0.0, 0.0))


def row(a, b, c, rgb):
    r, g, bb = rgb
    return f32(f32(f32(f32(a) * r) + f32(f32(b) * g)) + f32(f32(c) * bb))


def hsv_to_ycbcr10(hue, value, sat):
    rgb = hsv_to_rgb(hue, value, sat)
    y = row(0.213, 0.715, 0.072, rgb)
    cb = row(-0.117, -0.394, 0.511, rgb)
    cr = row(0.511, -0.464, -0.047, rgb)
    return (trunc(f32(f32(f32(y * f32(876)) + 64) + f32(0.5))),
            trunc(f32(f32(f32(cb * f32(896)) + 512) + f32(0.5))),
            trunc(f32(f32(f32(cr * f32(896)) + 512) + f32(0.5))))


# ---- CORDIC, n = 16 ---------------------------------------------------------

def tables(n):
    iterations = min(n, 20)
    S = f32(2.0 ** (n + 5))
    return iterations, S, [trunc(f32(f32(f32(math.atan(2.0 ** -i)) / f32(6.2831855)) * S))
                           for i in range(iterations)]


def sin_cos(n, x):
    iterations, S, a = tables(n)
    H = 2 ** (n + 4)
    f = trunc(f32(f32(2.0 ** n) * f32(x))) << 5
    X, Y = trunc(f32(S * f32(0.60725296))), 0
    while f > H:
        f -= 2 * H
    while f < -H:
        f += 2 * H
    negate = False
    if f > (H >> 1):
        f, negate = H - f, True
    elif f < ((-H) >> 1):
        f, negate = -H - f, True
    for i in range(iterations):
        if f < 0:
            f += a[i]
            X, Y = X + (Y >> i), Y - (X >> i)
        else:
            f -= a[i]
            X, Y = X - (Y >> i), Y + (X >> i)
    k = f32(2.0 ** -n)
    return f32((((-X if negate else X) + 16) >> 5) * k), f32(((Y + 16) >> 5) * k)


def magnitude_angle(n, x, y):
    iterations, S, a = tables(n)
    H = 2 ** (n + 4)
    X, Y = abs(trunc(f32(f32(2.0 ** n) * f32(x)))), abs(trunc(f32(f32(2.0 ** n) * f32(y))))
    xneg, yneg = x < 0, y < 0
    d = 0
    for i in range(iterations):
        if Y < 0:
            d -= a[i]
            X, Y = X - (Y >> i), Y + (X >> i)
        else:
            d += a[i]
            X, Y = X + (Y >> i), Y - (X >> i)
    if xneg and yneg:
        d -= H
    elif xneg:
        d = H - d
    elif yneg:
        d = -d
    return f32(((d + 16) >> 5) * f32(2.0 ** -n))  # the angle in turns


# ---- chroma keyer group -----------------------------------------------------

DEG = f32(0.017453307)
N = [128, 448, 992, 2032, 4088, 8188, 16382, 32767]
A = [128, 384, 896, 1920, 3968, 8064, 16256, 32640]
B = [128, 192, 224, 240, 248, 252, 254, 255]


def clamp(v, lo, hi):
    return lo if v < lo else (hi if v >= hi else v)


def limit(v):  # to -31.9 .. 31.9
    return clamp(v, f32(-31.9), f32(31.9))


def rnd(v):
    return trunc(f32(f32(v * 1024) + f32(0.5)))


def tan_deg(half_degrees):
    return f32(math.tan(f32(half_degrees * DEG)))


def chroma_group(k):
    v = [0] * 22
    v[0] = k['on']
    Y, Cb, Cr = hsv_to_ycbcr10(k['hue'], max(k['value'], 1), 80)
    angle = magnitude_angle(16, float(Cb - 512), float(Cr - 512))
    c, s = sin_cos(16, angle)
    C, S = rnd(c), rnd(s)
    v[2], v[3], v[9], v[10] = -S, C, S, C
    v[12] = clamp(trunc(f32(f32(f32(k['start'] * 512) * f32(0.01)) + f32(0.5))), -512, 512)
    d = max(f32(k['end'] - k['start']), 1.0)
    v[13] = clamp(rnd(min(f32(200 / d), f32(31.9))), 0, 16384)
    v[11] = clamp(rnd(min(f32(1 / tan_deg(f32(k['acceptance'] * f32(0.5)))), f32(31.9))), 0, 32768)
    v[14] = clamp(Y - 64, 0, 1024)
    v[15], v[1], v[5] = 876, 10, 0
    t1 = limit(tan_deg(f32(k['sector'] * f32(0.5))))
    a2 = f32(f32(f32(f32(k['sector'] * DEG) * f32(k['inner'])) * f32(0.01)) * f32(0.5))
    t2 = limit(f32(math.tan(a2)))
    v[6], v[7] = rnd(t1), rnd(t2)
    v[8] = rnd(limit(f32(1 / f32(t1 - t2))) if t1 != t2 else f32(31.9))
    v[4] = 2 if k['sector'] >= 180 else 0
    L = Y - 64
    luma = []
    for b in range(65):
        D = f32(f32(b * 876) / 64)
        if D > L:
            E = f32(f32(f32(D - L) * f32(k['above'])) * f32(0.01))
        else:
            E = f32(f32(f32(L - D) * f32(k['below'])) * f32(0.01))
        luma.append(trunc(f32(E + f32(0.5))))
    n = k['filter']
    s1 = min(f32(k['ext1'] + f32(n / 3)), 7.0)
    s2 = min(f32(k['ext2'] + f32(n / 3)), 7.0)
    v[16] = A[trunc(s1)] | B[trunc(s2)]
    v[17] = trunc(f32(f32(s1 - trunc(s1)) * 1024))
    v[18] = trunc(f32(f32(s2 - trunc(s2)) * 1024))
    v[19] = N[n]
    v[20] = 1024 // (2 * n + 1)
    v[21] = 7
    return v, luma


SETTINGS = [
    # name, chroma settings of the keyer record
    ('green_screen', dict(on=1, hue=110, value=80, acceptance=160, end=20, start=10, sector=160, inner=0,
                          above=30, below=40, filter=6, ext1=0, ext2=0)),
    ('wide_magenta', dict(on=1, hue=300, value=40, acceptance=90, end=50, start=-20, sector=200, inner=30,
                          above=70, below=10, filter=3, ext1=1, ext2=2)),
]

COLOURS = [  # hue, value, saturation
    (0, 100, 80), (120, 50, 100), (240, 70, 30), (60, 90, 40), (180, 80, 60), (300, 60, 90), (30, 40, 20),
    (0, 100, 0), (10, 10, 10),
]


def main():
    print("// Written by keyer_colour_reference.py from the keyer's steps; do not edit.")
    print('// clang-format off')  # the table keeps the layout written here
    print('#pragma once\n#include <cstdint>\n')
    print('struct colour_words_expected { float hue, value, saturation; int32_t y, cb, cr; };')
    print('inline constexpr colour_words_expected colour_words_cases[] = {')
    for h, v, s in COLOURS:
        y, cb, cr = hsv_to_ycbcr10(h, v, s)
        print(f'    {{{h}.0f, {v}.0f, {s}.0f, {y}, {cb}, {cr}}},')
    print('};\n')
    print('struct chroma_group_expected {')
    print('    const char* name;')
    print('    int32_t on; float hue, value, acceptance, ramp_end, ramp_start, sector, inner, above, below;')
    print('    int32_t filter_size; float extension_1, extension_2;')
    print('    int32_t values[22];')
    print('    int32_t luma[65];')
    print('};')
    print('inline constexpr chroma_group_expected chroma_group_cases[] = {')
    for name, k in SETTINGS:
        v, luma = chroma_group(k)
        print(f'    {{"{name}", {k["on"]}, {k["hue"]}.0f, {k["value"]}.0f, {k["acceptance"]}.0f, {k["end"]}.0f, '
              f'{k["start"]}.0f, {k["sector"]}.0f, {k["inner"]}.0f, {k["above"]}.0f, {k["below"]}.0f, '
              f'{k["filter"]}, {k["ext1"]}.0f, {k["ext2"]}.0f,')
        print('     {' + ', '.join(str(x) for x in v) + '},')
        print('     {' + ', '.join(str(x) for x in luma) + '}},')
    print('};')


main()
