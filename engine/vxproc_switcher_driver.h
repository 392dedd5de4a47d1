// The mix/effect bank of the switcher FPGA with its keyers, wipe, windows
// and flex sources. Filled in with the switcher work; until then it only
// keeps the flags the per-field order needs.
#pragma once

#include <cstdint>

class system_driver;
struct driver_context;
struct inputs_section;
struct media_command_block;
struct outputs_section;
struct switcher_section;
struct transitions_section;

class vxproc_switcher_driver {
public:
    // block: Reg1 from word 15 (the switcher block).
    void initialise(const driver_context*, switcher_section*, uint32_t* /*block*/) {}
    // The switcher FPGA's half-cosine table.
    void load_cosine_table() {}
    void set_standard(int standard, uint32_t* /*block*/)
    {
        progressive_ = (standard >= 0 && standard <= 2) || (standard >= 6 && standard <= 11);
    }
    void set_aspect(float /*aspect*/) {}
    // Flex source 1 (flex = 0, its block at Reg1 5618) and the transition
    // flex source (flex = 2, Reg1 6720) follow the hardware standard.
    void set_flex_standard(int /*flex*/, int /*hardware_standard*/, uint32_t* /*block*/) {}
    void process_field(bool /*frame_start*/, system_driver*, switcher_section*,
                       transitions_section*, media_command_block* /*clips*/, inputs_section*,
                       outputs_section*, uint32_t* /*block*/) {}
    // The standard in force is progressive.
    bool is_progressive() const { return progressive_; }
    // Input number of bus sources 0 to 12 (17 entries).
    const int* input_number_table() const { return input_numbers_; }

private:
    bool progressive_ = false;
    int input_numbers_[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0};
};
