// Written by record_word_types.py from state/switcher_state.h; do not edit.
// clang-format off
#pragma once

// One letter per word of switcher_state: 'f' a float word, 'i' an int word.
inline constexpr char record_word_types[] =
    "iiiiiiiiiiiiiiffiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 0..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiffffffffifffifffffiii"  // 64..
    "iifffiiiifffiffffffffffiiffffffiiiiiifffiiiifffiffffffffffiiffff"  // 128..
    "ffiiiiiifffiiiifffiffffffffffiiffffffiiiiiifffiiiifffiffffffffff"  // 192..
    "iiffffffiiiiiiiiiiiiiiiiiiiiiiiiffffffffifffifffffiiiiifffiiiiff"  // 256..
    "fiffffffffffiiffffffiiiiiifffiiiifffiffffffffffiiffffffiiiiiifff"  // 320..
    "iiiifffiffffffffffiiffffffiiiiiifffiiiifffiffffffffffiiffffffiii"  // 384..
    "iiiiiiiiiiiiiiiiiiiiiiiiifffiiiifffiffffffffffiiffffffiiiiiifffi"  // 448..
    "iiifffiffffffffffiiffffffiiiffffiifiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 512..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 576..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 640..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 704..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 768..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 832..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 896..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiif"  // 960..
    "ffiifiiifffiffffffffffffifffffffffffffffffifffiifiiifffiffffffff"  // 1024..
    "ffffifffffffffffffffffifffiifiiifffiffffffffffffifffffffffffffff"  // 1088..
    "ffifffiifiiifffiffffffffffffifffffffffffffffffiiiiiiiiiiifffiifi"  // 1152..
    "iifffiffffffffffffifffffffffffffffffifffiifiiifffiffffffffffffif"  // 1216..
    "ffffffffffffffffifffiifiiifffiffffffffffffifffffffffffffffffifff"  // 1280..
    "iifiiifffiffffffffffffifffffffffffffffffiiiiiiiiiiifffiifiiifffi"  // 1344..
    "ffffffffffffifffffffffffffffffifffiifiiifffiffffffffffffifffffff"  // 1408..
    "ffffffffffifffiifiiifffiffffffffffffifffffffffffffffffifffiifiii"  // 1472..
    "fffiffffffffffffifffffffffffffffffiffiffiffffiiiiiiiiiiiiiiiiiii"  // 1536..
    "iiiifffiffffiiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiii"  // 1600..
    "iifffiffffiiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiiiii"  // 1664..
    "fffiffffiiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiiiiiff"  // 1728..
    "fiffffiiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiiiiifffi"  // 1792..
    "ffffiiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiiiiifffiff"  // 1856..
    "ffiiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiiiiifffiffff"  // 1920..
    "iiiiiiiiiiiiiiiiiiiiiiifffiffffiiiiiiiiiiiiiiiiiiiiiiifffiffffii"  // 1984..
    "iiiiiiiiiiiiiiiiiiiiifffiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 2048..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 2112..
    "iiiiiiiiiiiiiifififfffffffffffiiiiiiiiiiiiiiiiiiiiiiiifiiiiiiifi"  // 2176..
    "iiiiiifiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 2240..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 2304..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"  // 2368..
    "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii";  // 2432..
