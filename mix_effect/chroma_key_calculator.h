// Chroma key calculator: turns the chroma settings of a keyer into the words
// of a chroma keyer register group of the switcher FPGA.
//
// A group of 174 words: words 2k + i hold value k (0..21) of keyer i of the
// pair, words 44 + 64 i to 107 + 64 i keyer i's luma table and 172 + i its
// last entry. Pure computation into the group's words; no board access.
#pragma once

#include <cstdint>

#include "state/switcher_state.h"

static_assert(sizeof(chroma_key) == 15 * 4, "the chroma words of a keyer are 15 words");

namespace chroma_group {
constexpr int words = 174;
constexpr int values = 22;
constexpr int luma_table = 44;  // + 64 i
constexpr int luma_entries = 64;
constexpr int luma_last = 172;  // + i
}  // namespace chroma_group

class chroma_key_calc {
public:
    // Filter tables by filter size / extension (0..7).
    static const int32_t filter_n[8];
    static const int32_t filter_a[8];
    static const int32_t filter_b[8];

    // group: the group's first word (Reg1 170, 372, 574 or 776). Sets up the
    // CORDIC engines and clears both luma tables.
    void initialise(uint32_t* group);
    // Ramp end above the ramp start and at most 100; writes the record.
    static void normalise(chroma_key& c);
    // Keyer i (0 or 1) of the pair.
    void calculate(const chroma_key& c, uint32_t* group, int i) const;
};
