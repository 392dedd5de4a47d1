#!/usr/bin/env python3
"""Exact outputs of the two CORDIC engines, worked out step by step from the
engines' definition with single-precision rounding where the engines use
floats, independently of the C++ code. Writes cordic_exact_table.h.
Usage: cordic_reference.py > cordic_exact_table.h"""
import math
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def bits(v):
    return struct.unpack('<I', struct.pack('<f', f32(v)))[0]


def trunc(v):
    return int(v)  # toward zero, as int()


def tables(n):
    iterations = min(n, 20)
    S = f32(2.0 ** (n + 5))
    fixed = []
    for i in range(iterations):
        a = f32(f32(math.atan(2.0 ** -i)) / f32(6.2831855))
        fixed.append(trunc(f32(a * S)))
    return iterations, S, fixed


def sin_cos(n, x):
    iterations, S, a = tables(n)
    H = 2 ** (n + 5 - 1)
    f = trunc(f32(f32(2.0 ** n) * f32(x))) << 5
    X = trunc(f32(S * f32(0.60725296)))
    Y = 0
    while f > H:
        f -= 2 * H
    while f < -H:
        f += 2 * H
    negate = False
    if f > (H >> 1):
        f = H - f
        negate = True
    elif f < ((-H) >> 1):
        f = -H - f
        negate = True
    for i in range(iterations):
        if f < 0:
            f += a[i]
            X, Y = X + (Y >> i), Y - (X >> i)
        else:
            f -= a[i]
            X, Y = X - (Y >> i), Y + (X >> i)
    c = ((-X if negate else X) + 16) >> 5
    s = (Y + 16) >> 5
    two_minus_n = f32(2.0 ** -n)
    return f32(c * two_minus_n), f32(s * two_minus_n)


def magnitude_angle(n, x, y):
    iterations, S, a = tables(n)
    H = 2 ** (n + 5 - 1)
    X = trunc(f32(f32(2.0 ** n) * f32(x)))
    Y = trunc(f32(f32(2.0 ** n) * f32(y)))
    xneg, yneg = f32(x) < 0, f32(y) < 0
    X, Y = abs(X), abs(Y)
    d = 0
    for i in range(iterations):
        if Y < 0:
            d -= a[i]
            X, Y = X - (Y >> i), Y + (X >> i)
        else:
            d += a[i]
            X, Y = X + (Y >> i), Y - (X >> i)
    if xneg and yneg:
        d = d - H
    elif xneg:
        d = H - d
    elif yneg:
        d = -d
    gain = f32(32 * f32(0.60725296))
    gain_over = f32(gain / f32(2.0 ** n))
    mag = f32(float((X + 16) >> 5) * gain_over)
    ang = f32(float((d + 16) >> 5) * f32(2.0 ** -n))
    return mag, ang


def main():
    rot = []
    for n in (16, 10):
        for t in (0.0, 0.05, 0.125, 0.2, 0.25, 0.3, 0.375, 0.5, 0.6, 0.75, 0.9, 1.0, 1.3, -0.1, -0.25,
                  -0.4, -0.5, -0.7, -2.2, 0.0001, 0.49999):
            c, s = sin_cos(n, t)
            rot.append((n, bits(t), bits(c), bits(s), t))
    vec = []
    for n in (16, 10):
        for x, y in ((1.0, 0.0), (0.0, 1.0), (-1.0, 0.0), (0.0, -1.0), (0.6, 0.8), (-0.6, 0.8),
                     (-0.6, -0.8), (0.6, -0.8), (0.3, 0.1), (0.01, 0.02), (-0.25, 0.5), (0.5, -0.25),
                     (0.0, 0.0), (0.7071, 0.7071), (-0.001, -0.9)):
            m, an = magnitude_angle(n, x, y)
            vec.append((n, bits(x), bits(y), bits(m), bits(an), x, y))
    print('// Written by cordic_reference.py from the engines\' steps; do not edit.')
    print('// clang-format off')  # the table keeps the layout written here
    print('#pragma once\n#include <cstdint>\n')
    print('struct rotator_exact { int n; uint32_t turns, cosine, sine; };')
    print('inline constexpr rotator_exact rotator_exact_cases[] = {')
    for n, t, c, s, tv in rot:
        print(f'    {{{n}, 0x{t:08x}u, 0x{c:08x}u, 0x{s:08x}u}},  // {tv!r}')
    print('};\n')
    print('struct vectorer_exact { int n; uint32_t x, y, magnitude, turns; };')
    print('inline constexpr vectorer_exact vectorer_exact_cases[] = {')
    for n, x, y, m, an, xv, yv in vec:
        print(f'    {{{n}, 0x{x:08x}u, 0x{y:08x}u, 0x{m:08x}u, 0x{an:08x}u}},  // ({xv!r}, {yv!r})')
    print('};')


main()
