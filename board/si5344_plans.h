// The si5344 clock generator's stored lists: {16-bit register, value} pairs,
// each list ended by the pair {0, 0}.
#pragma once

#include <cstdint>

struct si5344_reg {
    uint32_t reg;
    uint32_t value;
};
static_assert(sizeof(si5344_reg) == 8, "si5344_reg is two 32-bit words");

// Fourteen clock plans, types 0 to 13, each writing the same registers in
// the same order.
constexpr int si5344_config_count = 14;
constexpr int si5344_config_pairs = 318;

// Written before a plan (then the chip is given 300 ms) and after it.
extern const si5344_reg si5344_preamble[4];
extern const si5344_reg si5344_postamble[6];

// The plan of a type, si5344_config_pairs pairs and the {0, 0} end; nullptr
// for a type outside 0 to 13.
const si5344_reg* si5344_config(int type);
