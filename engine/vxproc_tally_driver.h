// Tally outputs. Filled in with the tally work; until then it writes nothing.
#pragma once

#include <cstdint>

struct outputs_section;
struct switcher_section;

class vxproc_tally_driver {
public:
    void initialise(int /*product_line*/) {}
    // The switcher driver's input number table for the model.
    void set_source_table(const int* /*input_numbers*/) {}
    // block: Reg1 from word 8063.
    void process_field(switcher_section*, outputs_section*, int32_t* /*tally_flags*/,
                       uint32_t* /*block*/) {}
};
