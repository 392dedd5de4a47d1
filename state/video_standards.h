// What each user video standard means: its raster, its hardware column and
// flags, and the FPGA timing words that the standard change copies into the
// register images by hardware standard.
#pragma once

#include <cstdint>

#include "state/video_format.h"

// A flag a standard sets, clears or leaves as the previous one left it.
enum standard_flag : int8_t { flag_clear = 0, flag_set = 1, flag_unchanged = -1 };

struct video_standard_row {
    float width;
    float height;
    float aspect;
    int32_t rate_family;
    bool interlaced;
    bool sd;
    int32_t hardware;  // hardware_standard column
    standard_flag rate_1001;
    standard_flag mode_3g;
};

// Rows 0 to 16; row 16 ("no standard") stands for every value outside 0 to
// 15, so a raw stored value never indexes past the table.
extern const video_standard_row video_standard_rows[video_standard_count];
const video_standard_row& video_standard_row_of(int standard);

// One row of a timing table: the target word and its value per hardware
// standard 0 to 10.
struct standard_table_row {
    int32_t target;
    int32_t value[hardware_standard_count];
};
static_assert(sizeof(standard_table_row) == 48);

constexpr int standard_table_a_rows = 18;  // into Reg1
constexpr int standard_table_b_rows = 13;  // into Reg0
constexpr int standard_table_c_rows = 19;  // word n of each output timing record
extern const standard_table_row standard_table_a[standard_table_a_rows];
extern const standard_table_row standard_table_b[standard_table_b_rows];
extern const standard_table_row standard_table_c[standard_table_c_rows];

// The three 19-word output timing records of Reg1 that table C fills.
constexpr int standard_table_c_records[3] = {7881, 7900, 7919};

// Copies hardware standard hw's column of the three tables into the images
// (reg1: 8,065 words, reg0: 957), row by row in table order. A column
// outside 0 to 10 copies nothing.
void apply_standard_tables(int hw, uint32_t* reg1, uint32_t* reg0);
