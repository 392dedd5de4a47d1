// What each user video standard means: its raster, its hardware column and
// flags, and the FPGA timing words that the standard change copies into the
// register images by hardware standard.
#pragma once

#include <cstdint>

#include "state/video_format.h"

// A flag a standard sets, clears or leaves as the previous one left it.
enum standard_flag : int8_t { flag_clear = 0, flag_set = 1, flag_unchanged = -1 };

// The raster an FPGA timing carries, by hardware standard.
enum class raster_class : int8_t { p1080, i1080, p720, sd, other };

// What the drivers read of a hardware standard's timing. Every driver that
// follows the timing takes this row, never a list of standard numbers.
struct hardware_standard_row {
    int32_t column;  // the hardware standard: its column of the timing tables
    raster_class raster;
    bool fifty_hz;   // a 50 Hz field rate: 1080p50, 1080i50, 1080p25, 720p50, 625i
    bool half_rate;  // a progressive frame every two fields: 1080p30, 1080p25

    bool interlaced() const { return raster == raster_class::i1080 || raster == raster_class::sd; }
    bool progressive() const { return raster == raster_class::p1080 || raster == raster_class::p720; }
    bool sd() const { return raster == raster_class::sd; }
    bool hd() const { return raster != raster_class::sd && raster != raster_class::other; }
    bool is_720p() const { return raster == raster_class::p720; }
    bool is_1080i() const { return raster == raster_class::i1080; }
    bool is_1080p() const { return raster == raster_class::p1080; }
    // The HD raster class; other for SD and the rest. Pictures and the
    // menu canvas keep their layout within one.
    raster_class hd_raster() const { return sd() ? raster_class::other : raster; }
    // A 1080p frame at the full field rate needs the 3 Gb/s links.
    bool mode_3g() const { return raster == raster_class::p1080 && !half_rate; }
};

// Rows 0 to 10; a value outside them reads as hw_other, the row with no
// raster class.
extern const hardware_standard_row hardware_standard_rows[hardware_standard_count];
const hardware_standard_row& hardware_standard_row_of(int hardware);

// A genlock reference's group of phase offsets: by raster and rate family.
enum reference_group : int8_t {
    reference_none = -1,
    reference_1080_60 = 0,
    reference_1080_50 = 1,
    reference_720_60 = 2,
    reference_720_50 = 3,
    reference_525 = 4,
    reference_625 = 5,
};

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
    // Taken as interlaced by the input frame handling and the genlock
    // status: 1080i and 625i (525i is not).
    bool frame_interlaced;
    // The clock generator configuration this standard (as output or as
    // reference) loads; 0: the one of the output's rate family.
    int8_t clock_config;
    reference_group reference;
    // The standard a save into the HD or the SD system memory records for
    // this one; -1: this one.
    int8_t hd_memory_standard;
    int8_t sd_memory_standard;

    const hardware_standard_row& timing() const { return hardware_standard_row_of(hardware); }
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
