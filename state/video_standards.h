// What each user video standard means: its raster, its hardware column and
// flags, and the FPGA timing words that the standard change copies into the
// register images by hardware standard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "state/video_format.h"

// A flag a standard sets, clears or leaves as the previous one left it.
enum standard_flag : int8_t { flag_clear = 0, flag_set = 1, flag_unchanged = -1 };

// The raster an FPGA timing carries, by hardware standard.
enum class raster_class : int8_t { p1080, i1080, p720, sd, other };

// A timing's raster in the FPGAs' own samples and lines.
struct raster_size {
    int32_t line_samples;    // a whole line
    int32_t active_samples;  // the active samples of a line
    int32_t frame_lines;     // a whole frame
    int32_t active_lines;    // the active lines of a frame
};

// What the drivers read of a hardware standard's timing. Every driver that
// follows the timing takes this row, never a list of standard numbers.
struct hardware_standard_row {
    int32_t column;  // the hardware standard: its column of the timing tables
    raster_class raster;
    bool fifty_hz;   // a 50 Hz field rate: 1080p50, 1080i50, 1080p25, 720p50, 625i
    bool half_rate;  // a progressive frame every two fields: 1080p30, 1080p25
    raster_size size;
    // The lines a still grabbed in an SD timing holds in its file (2,880
    // bytes each): 576 of 625i, 484 of 525i's 486. 0 for the other timings,
    // whose stills keep the 1080 or the 720 layout.
    int32_t sd_still_lines;

    constexpr bool interlaced() const { return raster == raster_class::i1080 || raster == raster_class::sd; }
    constexpr bool progressive() const { return raster == raster_class::p1080 || raster == raster_class::p720; }
    constexpr bool sd() const { return raster == raster_class::sd; }
    constexpr bool hd() const { return raster != raster_class::sd && raster != raster_class::other; }
    constexpr bool is_720p() const { return raster == raster_class::p720; }
    constexpr bool is_1080i() const { return raster == raster_class::i1080; }
    constexpr bool is_1080p() const { return raster == raster_class::p1080; }
    // The HD raster class; other for SD and the rest. Pictures and the
    // menu canvas keep their layout within one.
    constexpr raster_class hd_raster() const { return sd() ? raster_class::other : raster; }
    // A 1080p frame at the full field rate needs the 3 Gb/s links.
    constexpr bool mode_3g() const { return raster == raster_class::p1080 && !half_rate; }

    // What the timing words derive from the raster.
    constexpr int32_t half_line_samples() const { return size.line_samples / 2; }
    constexpr int32_t half_active_samples() const { return size.active_samples / 2; }
    // The longer field's lines; a frame's when progressive.
    constexpr int32_t field_lines() const { return interlaced() ? (size.frame_lines + 1) / 2 : size.frame_lines; }
    // Half a field's active lines, rounded up.
    constexpr int32_t half_field_active_lines() const
    {
        const int32_t field_active = interlaced() ? size.active_lines / 2 : size.active_lines;
        return (field_active + 1) / 2;
    }

    // The FPGAs' timing words count an SD timing otherwise than its raster:
    // an SD line's active part as 960 samples and an SD frame as 2,250
    // lines. The output timing records (table C) count an HD line in halves
    // and every other line whole, and an SD field as the whole counted frame.
    constexpr int32_t counted_active_samples() const { return sd() ? 960 : size.active_samples; }
    constexpr int32_t counted_frame_lines() const { return sd() ? 2250 : size.frame_lines; }
    constexpr int32_t output_line_samples() const { return hd() ? half_line_samples() : size.line_samples; }
    constexpr int32_t output_active_samples() const { return hd() ? half_active_samples() : counted_active_samples(); }
    constexpr int32_t output_field_lines() const { return hd() ? field_lines() : counted_frame_lines(); }
};

// A table with one row per hardware column, sized by the number of columns.
// Each row names its column: `rows_by_column` holds when row i is column i,
// so that a table that forgets a column (and so is filled up with zeros)
// stops the build at its static_assert.
template <typename Row>
using column_table = std::array<Row, hardware_standard_count>;
template <typename Row>
constexpr bool rows_by_column(const column_table<Row>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].column != static_cast<int32_t>(i))
            return false;
    return true;
}

namespace hardware_rows {
constexpr raster_class p1080 = raster_class::p1080;
constexpr raster_class i1080 = raster_class::i1080;
constexpr raster_class p720 = raster_class::p720;
constexpr raster_class sd = raster_class::sd;
constexpr raster_class other = raster_class::other;
}  // namespace hardware_rows

// The timing of each column. The SD columns run a line of 1,320 (625i) and
// 1,100 (525i) samples; hw_other, a small raster of its own with no raster
// class. A value outside the columns reads as hw_other.
// clang-format off
inline constexpr column_table<hardware_standard_row> hardware_standard_rows = {{
    // column      raster                 50 Hz  half   samples active lines active   SD still lines
    {hw_1080p60, hardware_rows::p1080, false, false, {2200, 1920, 1125, 1080}, 0},
    {hw_1080p50, hardware_rows::p1080, true,  false, {2640, 1920, 1125, 1080}, 0},
    {hw_1080i60, hardware_rows::i1080, false, false, {2200, 1920, 1125, 1080}, 0},
    {hw_1080i50, hardware_rows::i1080, true,  false, {2640, 1920, 1125, 1080}, 0},
    {hw_1080p30, hardware_rows::p1080, false, true,  {2200, 1920, 1125, 1080}, 0},
    {hw_1080p25, hardware_rows::p1080, true,  true,  {2640, 1920, 1125, 1080}, 0},
    {hw_720p60,  hardware_rows::p720,  false, false, {1650, 1280, 750,  720},  0},
    {hw_720p50,  hardware_rows::p720,  true,  false, {1980, 1280, 750,  720},  0},
    {hw_625i,    hardware_rows::sd,    true,  false, {1320, 720,  625,  576},  576},
    {hw_525i,    hardware_rows::sd,    false, false, {1100, 720,  525,  486},  484},
    {hw_other,   hardware_rows::other, false, false, {220,  192,  113,  54},   0},
}};
// clang-format on
static_assert(rows_by_column(hardware_standard_rows), "one timing row per hardware column, in column order");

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

// A row of its own values, one per column: a row that forgets a column
// does not build.
template <std::size_t N>
constexpr standard_table_row table_row(int32_t target, const int32_t (&values)[N])
{
    static_assert(N == hardware_standard_count, "one value per hardware column");
    standard_table_row row{target, {}};
    for (std::size_t c = 0; c < N; ++c)
        row.value[c] = values[c];
    return row;
}

// A column's value that a row works out from the timing row.
using timing_value = int32_t (*)(const hardware_standard_row&);

// A column that keeps a value of its own where its row follows the raster.
struct own_value {
    int32_t column;
    int32_t value;
};

// A row that is sign x the timing's value + offset in every column, but for
// the columns listed with values of their own.
constexpr standard_table_row raster_row(int32_t target, int32_t sign, timing_value of, int32_t offset,
                                        std::initializer_list<own_value> own = {})
{
    standard_table_row row{target, {}};
    for (int c = 0; c < hardware_standard_count; ++c)
        row.value[c] = sign * of(hardware_standard_rows[static_cast<std::size_t>(c)]) + offset;
    for (const own_value& o : own)
        row.value[o.column] = o.value;
    return row;
}

// The timing values the rows follow.
namespace timing_of {
constexpr int32_t line_samples(const hardware_standard_row& h) { return h.size.line_samples; }
constexpr int32_t active_samples(const hardware_standard_row& h) { return h.size.active_samples; }
constexpr int32_t frame_lines(const hardware_standard_row& h) { return h.size.frame_lines; }
constexpr int32_t half_line_samples(const hardware_standard_row& h) { return h.half_line_samples(); }
constexpr int32_t half_active_samples(const hardware_standard_row& h) { return h.half_active_samples(); }
constexpr int32_t field_lines(const hardware_standard_row& h) { return h.field_lines(); }
constexpr int32_t half_field_active_lines(const hardware_standard_row& h) { return h.half_field_active_lines(); }
constexpr int32_t counted_active_samples(const hardware_standard_row& h) { return h.counted_active_samples(); }
constexpr int32_t counted_frame_lines(const hardware_standard_row& h) { return h.counted_frame_lines(); }
constexpr int32_t output_line_samples(const hardware_standard_row& h) { return h.output_line_samples(); }
constexpr int32_t output_active_samples(const hardware_standard_row& h) { return h.output_active_samples(); }
constexpr int32_t output_field_lines(const hardware_standard_row& h) { return h.output_field_lines(); }
constexpr int32_t interlaced(const hardware_standard_row& h) { return h.interlaced() ? 1 : 0; }
constexpr int32_t not_interlaced(const hardware_standard_row& h) { return h.interlaced() ? 0 : 1; }
}  // namespace timing_of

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
