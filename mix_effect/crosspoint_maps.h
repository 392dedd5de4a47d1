// Source numbers (what switcher_state holds) to the 5-bit crosspoint codes
// the switcher FPGA takes. One table for the bank side and one for the
// output side, each with a column for the full model and one for the
// smaller models (fewer inputs: sources 5 to 8 land on codes 8 to 11, and
// 9 to 12 do not exist).
#pragma once

#include <cstdint>

namespace crosspoint {

// Codes with a meaning of their own.
constexpr int32_t first_input = 0;  // 0..11: video inputs 1 to 12
constexpr int32_t still_1 = 12;
constexpr int32_t still_2 = 13;
constexpr int32_t pinp_tile_1 = 14;  // 14..17: picture-in-picture tile outputs
constexpr int32_t clip_player = 19;
constexpr int32_t flex_1 = 20;
constexpr int32_t flex_2 = 21;
constexpr int32_t internal_key = 24;
constexpr int32_t colour_matte = 25;
constexpr int32_t wipe_border = 26;
constexpr int32_t black = 31;

// Source numbers 0 to 31 have a code; every other number is black.
constexpr int source_count = 32;

// Source numbers (not codes) with a meaning of their own.
constexpr int32_t source_none = 0;
constexpr int32_t source_input_9 = 9;  // 9..16: inputs the smaller models lack
constexpr int32_t source_input_16 = 16;
constexpr int32_t source_flex_1 = 21;
constexpr int32_t source_flex_2 = 22;
constexpr int32_t source_multiviewer = 28;   // the multiviewer output (output code 16)
constexpr int32_t source_internal_29 = 29;   // output code 17; the smaller models show 28
constexpr int32_t source_flex_2_alias = 30;  // a second number for flex source 2

// Entries of the bus input number table (bus sources 0 to 12 are renumbered;
// 13 to 16 stay themselves).
constexpr int input_table_entries = 17;
constexpr int renumbered_sources = 13;

// The code of source n after renumbering, without the table step.
int32_t bus_code(int32_t n, bool small_model);
int32_t output_code(int32_t n, bool small_model);

}  // namespace crosspoint
