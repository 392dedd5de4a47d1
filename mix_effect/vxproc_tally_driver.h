// Tally: which sources are on air, on preview or in a running transition.
// Every field rebuilds one tally word per source number 0..31 and the code
// words of the buses and keyers from the switcher settings, and drives the
// tally outputs of the twelve video inputs.
#pragma once

#include <cstdint>

struct outputs_section;
struct switcher_section;

class vxproc_tally_driver {
public:
    // Tally word bits.
    static constexpr int32_t preview = 1;
    static constexpr int32_t transition = 2;
    static constexpr int32_t on_air = 4;
    // Tally words (per source) and code words, counted from state word 18.
    static constexpr int source_words = 32;
    static constexpr int code_words = 20;
    static constexpr int words = source_words + code_words;

    void initialise(int product_line);
    // The switcher driver's input number table for the model (17 entries).
    void set_source_table(const int* input_numbers);
    // tally: state word 18 on (tally words, then code words); block: Reg1
    // from reg1_block::tally (on-air bits, then preview bits).
    void process_field(switcher_section* sw, outputs_section* out, int32_t* tally, uint32_t* block);

    // The tally word slot of source n after renumbering, -1 when it has none.
    int slot_of(int32_t n) const;

private:
    int product_line_ = 0;
    int input_count_ = 12;
    const int* input_numbers_ = nullptr;
};
