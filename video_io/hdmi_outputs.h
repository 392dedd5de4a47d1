// The HDMI transmitters' per-standard and colour-mode tables and the 3G
// secondary output's timing configurations.
#pragma once

#include <cstdint>

#include "state/video_standards.h"

struct hdmi_pair {
    int32_t reg;
    int32_t value;
};

namespace hdmi_out_tables {

constexpr int transmitter_rows = 8;
constexpr int max_row_pairs = 48;
constexpr int colour_modes = 3;
constexpr int colour_registers = 6;
constexpr int secondary_configs = 11;
constexpr int secondary_timing_words = 12;  // words 41 to 52 of the window record

// Fills out with row's pairs, ended by {255, 0}; returns the count with the
// end pair. A row outside 0 to 7 is row 0.
int transmitter_row(int row, hdmi_pair* out);
int row_for_standard(int hardware_standard);
// The six colour registers of HDMI colour mode m (0 to 2; others are 0).
const hdmi_pair* colour_mode_pairs(int mode);
// Secondary output configuration for hardware standard h and format 0..3.
int secondary_config(const hardware_standard_row& h, int format);
int32_t secondary_timing_word(int config, int word);

}  // namespace hdmi_out_tables
