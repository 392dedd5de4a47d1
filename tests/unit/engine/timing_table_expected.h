// The unit's three per-standard timing tables (A and C into Reg1, B into
// Reg0) as the FPGAs expect them, written apart from the C++ tables in
// state/video_standards.cpp so that a slip in either shows. Where a row
// follows from each column's raster (its line length, active samples and
// lines, interlace) it is written as that rule, with the columns that keep
// a value of their own listed beside it; a row of offsets that the FPGA
// design sets per standard, with no rule behind them, is written as data.
// Each row is {target word, one value per hardware column}: a row that
// forgets a column does not build.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "state/video_standards.h"

struct timing_row_expected {
    int32_t target;
    int32_t value[hardware_standard_count];
};

// A hardware column's raster in the FPGAs' own samples and lines, worked
// out from its timing row (state/video_standards.h), which alone holds the
// raster; the rules and the values of the rows below are the tests' own.
struct column_raster {
    int32_t samples;       // a whole line
    int32_t active;        // active samples of a line
    int32_t lines;         // a whole frame
    int32_t active_lines;  // active lines of a frame
    int32_t interlaced;    // 1 or 0
    int32_t progressive;
    int32_t half_samples;
    int32_t half_active;
    int32_t field_lines;              // the longer field's lines (a frame's when progressive)
    int32_t half_field_active_lines;  // half a field's active lines, rounded up
};

// clang-format off
constexpr column_raster raster(const hardware_standard_row& row)
{
    const raster_size& r = row.size;
    const bool interlaced = row.interlaced();
    const int32_t field_active = interlaced ? r.active_lines / 2 : r.active_lines;
    return {r.line_samples,   r.active_samples, r.frame_lines,
            r.active_lines,   interlaced,       !interlaced,
            r.line_samples / 2, r.active_samples / 2, interlaced ? (r.frame_lines + 1) / 2 : r.frame_lines,
            (field_active + 1) / 2};
}
// clang-format on

// By hardware column: 1080p60, 1080p50, 1080i60, 1080i50, 1080p30, 1080p25,
// 720p60, 720p50, 625i, 525i, the placeholder.
inline constexpr std::array<column_raster, hardware_standard_count> column_rasters = [] {
    std::array<column_raster, hardware_standard_count> r{};
    for (std::size_t c = 0; c < r.size(); ++c)
        r[c] = raster(hardware_standard_rows[c]);
    return r;
}();

// A row that is sign x the raster's value + offset in every column, but
// for the columns listed with values of their own.
constexpr timing_row_expected follows(int32_t target, int32_t sign, int32_t column_raster::*value, int32_t offset,
                                      std::initializer_list<std::pair<int, int32_t>> own = {})
{
    timing_row_expected row{target, {}};
    for (std::size_t c = 0; c < column_rasters.size(); ++c)
        row.value[c] = sign * (column_rasters[c].*value) + offset;
    for (const auto& [column, v] : own)
        row.value[column] = v;
    return row;
}

template <std::size_t N>
constexpr timing_row_expected data(int32_t target, const int32_t (&values)[N])
{
    static_assert(N == hardware_standard_count, "one value per hardware column");
    timing_row_expected row{target, {}};
    for (std::size_t c = 0; c < N; ++c)
        row.value[c] = values[c];
    return row;
}

// Row 0 of tables A and B is the mode word each FPGA knows the column by.
// clang-format off
inline constexpr timing_row_expected expected_table_a[18] = {
    data(0, {0, 1, 2, 3, 6, 7, 4, 5, 8, 9, 0}),
    follows(2, +1, &column_raster::interlaced, 0),
    follows(3, -1, &column_raster::samples, 1),
    follows(4, -1, &column_raster::active, 0, {{8, -960}, {9, -960}}),
    data(13, {-100, -100, -100, -100, -100, -100, -1621, -1951, -360, -140, -2}),
    follows(5, -1, &column_raster::lines, 1, {{8, -2249}, {9, -2249}}),
    data(14, {-1124, -1124, -1124, -1124, -1124, -1124, -744, -744, -1121, -1121, -2}),
    data(12, {-1125, -1125, -564, -564, -1125, -1125, -750, -750, -2250, -2250, -56}),
    data(6, {-3, -3, -3, -3, -3, -3, -3, -3, 0, 0, -112}),
    data(7, {-1083, -1083, -1106, -1106, -1083, -1083, -723, -723, -1080, -1080, -112}),
    data(8, {-1125, -1125, -566, -566, -1125, -1125, -750, -750, -1125, -1125, -112}),
    data(9, {-1080, -1080, -543, -543, -1080, -1080, -751, -751, -2205, -2205, -112}),
    data(16, {0, 0, 8, 8, 0, 0, 0, 0, 13, 15, 0}),
    follows(1340, +1, &column_raster::interlaced, 0, {{9, 3}}),
    follows(1341, +1, &column_raster::half_active, 0),
    follows(1342, +1, &column_raster::half_field_active_lines, 0),
    data(7818, {4160, 4160, 1312, 1312, 1312, 1312, 1312, 1312, 1312, 1312, 27}),
    data(7819, {241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241}),
};

inline constexpr timing_row_expected expected_table_b[13] = {
    data(0, {16, 17, 18, 19, 22, 23, 20, 21, 24, 25, 0}),
    follows(2, +1, &column_raster::interlaced, 0),
    follows(3, -1, &column_raster::samples, 1),
    follows(4, -1, &column_raster::active, 0, {{8, -960}, {9, -960}}),
    follows(13, -1, &column_raster::samples, 9, {{8, -1391}, {10, -2}}),
    follows(5, -1, &column_raster::lines, 1, {{8, -2249}, {9, -2249}}),
    data(14, {-1124, -1124, -1124, -1124, -1124, -1124, -744, -744, -1121, -1121, -2}),
    data(12, {-1125, -1125, -562, -562, -1125, -1125, -750, -750, -2250, -2250, -56}),
    data(6, {-4, -4, -2, -2, -4, -4, -3, -3, 0, 0, -112}),
    data(7, {-1084, -1084, -1105, -1105, -1084, -1084, -723, -723, -1080, -1080, -112}),
    data(8, {-1125, -1125, -565, -565, -1125, -1125, -3, -3, -1125, -1125, -112}),
    data(9, {-1125, -1125, -542, -542, -1125, -1125, -723, -723, -2205, -2205, -112}),
    data(347, {7, 7, 0, 0, 7, 7, 7, 7, 0, 0, -112}),
};

inline constexpr timing_row_expected expected_table_c[19] = {
    follows(0, +1, &column_raster::progressive, 0),
    follows(1, -1, &column_raster::half_samples, 1, {{8, -1319}, {9, -1099}, {10, -219}}),
    follows(2, -1, &column_raster::half_active, 0, {{8, -960}, {9, -960}, {10, -192}}),
    follows(9, -1, &column_raster::half_samples, 4, {{8, -1316}, {9, -140}, {10, -2}}),
    follows(3, -1, &column_raster::lines, 1, {{8, -2249}, {9, -2249}}),
    data(10, {-1121, -1121, -1124, -1124, -1121, -1121, -744, -744, -1121, -1121, -2}),
    follows(8, -1, &column_raster::field_lines, 0, {{8, -2250}, {9, -2250}, {10, -56}}),
    data(4, {0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -112}),
    data(5, {-1080, -1080, -1104, -1104, -1080, -1080, -720, -720, -1080, -1080, -112}),
    data(6, {-1125, -1125, -564, -564, -1125, -1125, 0, 0, -1125, -1125, -112}),
    data(7, {-1125, -1125, -541, -541, -1125, -1125, -750, -750, -2205, -2205, -112}),
    data(11, {134, 134, 142, 142, 134, 134, 134, 134, 2, 2, -210}),
    data(12, {-1058, -1058, -1058, -1058, -1058, -1058, -770, -770, -1184, -1084, -200}),
    data(13, {-1036, -1036, -1036, -1036, -1036, -1036, -750, -750, -1076, -976, -210}),
    data(14, {0, 0, -522, -516, 0, 0, 0, 0, 0, 0, 0}),
    data(15, {-1120, -1120, -1123, -1123, -1120, -1120, -744, -744, -1113, -1113, -111}),
    data(16, {-1115, -1115, -1118, -1118, -1115, -1115, -739, -739, -1102, -1102, -110}),
    data(17, {-1125, -1125, -561, -561, -1125, -1125, -750, -750, -2238, -2238, -111}),
    data(18, {-1125, -1125, -556, -556, -1125, -1125, -750, -750, -2227, -2227, -110}),
};
// clang-format on

// Table C goes into the same word of these three records of Reg1.
inline constexpr int expected_table_c_records[3] = {7881, 7900, 7919};
