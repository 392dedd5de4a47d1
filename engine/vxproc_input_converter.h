// The input FPGA's per-input format converters. Filled in with the input
// converter; until then it writes nothing.
#pragma once

#include <cstdint>

struct inputs_section;

class vxproc_input_converter {
public:
    // block: Reg0 from word 407.
    void initialise(int /*product_line*/, int /*variant*/, uint32_t* /*block*/) {}
    void set_standard(int /*hardware_standard*/, uint32_t* /*block*/) {}
    // block: Reg0 from 407, formats Reg0 from 346.
    void process_field(inputs_section*, uint32_t* /*block*/, uint32_t* /*formats*/) {}
};
