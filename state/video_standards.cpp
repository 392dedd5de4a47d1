/*
 * Holds the constant tables that say what each video standard means and which timing words it
 * needs, the range-checked lookups into them, and the unit's two live geometry records. A user
 * standard leads to its row, the row names a hardware column, and that column selects one value
 * from every row of the three timing tables. apply_standard_tables copies those values into the
 * register images in memory. The tables never change; the two geometry records are the state that
 * callers rewrite.
 */
#include "state/video_standards.h"

namespace {
constexpr float hd = 0.5625f;
constexpr float sd = 0.75f;
// One-letter names keep the table below in columns. U is neither on nor off: whoever applies the
// row must leave the flag as the previous standard set it.
constexpr standard_flag C = flag_clear;
constexpr standard_flag S = flag_set;
constexpr standard_flag U = flag_unchanged;
}  // namespace

// width, height, aspect, rate family, interlaced, SD, hardware, 1/1.001, 3G,
// frame-interlaced, clock configuration, reference group, HD and SD memory
// standard
const video_standard_row video_standard_rows[video_standard_count] = {
    {1920, 1080, hd, 60, false, false, hw_1080p60, C, S, false, 5, reference_1080_60, -1, -1},  // 0 1080p60
    {1920, 1080, hd, 59, false, false, hw_1080p60, S, S, false, 6, reference_1080_60, -1, -1},  // 1 1080p59.94
    {1920, 1080, hd, 50, false, false, hw_1080p50, C, S, false, 4, reference_1080_50, -1, -1},  // 2 1080p50
    {1920, 1080, hd, 60, true, false, hw_1080i60, C, C, true, 5, reference_1080_60, -1, 12},    // 3 1080i60
    {1920, 1080, hd, 59, true, false, hw_1080i60, S, C, true, 6, reference_1080_60, -1, 12},    // 4 1080i59.94
    {1920, 1080, hd, 50, true, false, hw_1080i50, C, C, true, 4, reference_1080_50, -1, 13},    // 5 1080i50
    {1280, 720, hd, 60, false, false, hw_720p60, C, C, false, 8, reference_720_60, -1, 12},     // 6 720p60
    {1280, 720, hd, 59, false, false, hw_720p60, S, C, false, 9, reference_720_60, -1, 12},     // 7 720p59.94
    {1280, 720, hd, 50, false, false, hw_720p50, C, C, false, 7, reference_720_50, -1, 13},     // 8 720p50
    {1920, 1080, hd, 60, false, false, hw_1080p30, C, C, false, 5, reference_1080_60, -1, -1},  // 9 1080p30
    {1920, 1080, hd, 59, false, false, hw_1080p30, S, C, false, 6, reference_1080_60, -1, -1},  // 10 1080p29.97
    {1920, 1080, hd, 50, false, false, hw_1080p25, C, C, false, 4, reference_1080_50, -1, -1},  // 11 1080p25
    {720, 486, sd, 59, true, true, hw_525i, C, C, false, 11, reference_525, 4, -1},             // 12 525i59.94
    {720, 576, sd, 50, true, true, hw_625i, C, C, true, 10, reference_625, 5, -1},              // 13 625i50
    {192, 108, hd, 0, false, true, hw_other, C, U, false, 0, reference_none, -1, -1},           // 14 placeholder
    {192, 108, hd, 0, false, true, hw_other, C, U, false, 0, reference_none, -1, -1},           // 15 placeholder
    {192, 108, hd, 0, false, true, hw_1080i60, U, C, false, 0, reference_none, -1, -1},         // 16 and above: none
};

// Negative values and everything from 16 up share the last row, so a raw setting can be passed in
// unchecked. That row has the placeholder raster of 192 x 108 and rate family 0 but names the
// 1080i60 column, so its timing() is a full 1080i one, while standards 14 and 15 lead to hw_other.
const video_standard_row& video_standard_row_of(int standard)
{
    if (standard < 0 || standard >= std_none)
        return video_standard_rows[std_none];
    return video_standard_rows[standard];
}

// The fallback is the small raster without a raster class, for which sd(), hd(), interlaced() and
// progressive() are all false.
const hardware_standard_row& hardware_standard_row_of(int hardware)
{
    if (hardware < 0 || hardware >= hardware_standard_count)
        return hardware_standard_rows[hw_other];
    return hardware_standard_rows[hardware];
}

namespace {
using namespace timing_of;
// Forwards to table_row under a shorter name. N comes from the braced list, so a row with ten or
// twelve values stops the build instead of being padded with zeros or cut. The using directive
// above lets the tables name the timing functions, such as line_samples, without a prefix.
template <std::size_t N>
constexpr standard_table_row data(int32_t target, const int32_t (&values)[N])
{
    return table_row(target, values);
}
}  // namespace

// Rows that follow the raster (as the FPGAs count it: hardware_standard_row)
// are written as that rule, with the columns that keep a value of their
// own; a row of offsets that the FPGA design sets per standard is data.
// clang-format off
const standard_table_row standard_table_a[standard_table_a_rows] = {
    data(0,    {0, 1, 2, 3, 6, 7, 4, 5, 8, 9, 0}),
    raster_row(2, +1, interlaced, 0),
    raster_row(3, -1, line_samples, 1),
    raster_row(4, -1, counted_active_samples, 0),
    data(13,   {-100, -100, -100, -100, -100, -100, -1621, -1951, -360, -140, -2}),
    raster_row(5, -1, counted_frame_lines, 1),
    data(14,   {-1124, -1124, -1124, -1124, -1124, -1124, -744, -744, -1121, -1121, -2}),
    data(12,   {-1125, -1125, -564, -564, -1125, -1125, -750, -750, -2250, -2250, -56}),
    data(6,    {-3, -3, -3, -3, -3, -3, -3, -3, 0, 0, -112}),
    data(7,    {-1083, -1083, -1106, -1106, -1083, -1083, -723, -723, -1080, -1080, -112}),
    data(8,    {-1125, -1125, -566, -566, -1125, -1125, -750, -750, -1125, -1125, -112}),
    data(9,    {-1080, -1080, -543, -543, -1080, -1080, -751, -751, -2205, -2205, -112}),
    data(16,   {0, 0, 8, 8, 0, 0, 0, 0, 13, 15, 0}),
    raster_row(1340, +1, interlaced, 0, {{hw_525i, 3}}),
    raster_row(1341, +1, half_active_samples, 0),
    raster_row(1342, +1, half_field_active_lines, 0),
    data(7818, {4160, 4160, 1312, 1312, 1312, 1312, 1312, 1312, 1312, 1312, 27}),
    data(7819, {241, 241, 241, 241, 241, 241, 241, 241, 241, 241, 241}),
};

// In the row for word 13, 1080p60 works out as -2200 + 9 = -2191 and 525i as -1100 + 9 = -1091.
// The rule would give 625i -1311 and hw_other -211, but their listed values, -1391 and -2, are
// written over those.
const standard_table_row standard_table_b[standard_table_b_rows] = {
    data(0,   {16, 17, 18, 19, 22, 23, 20, 21, 24, 25, 0}),
    raster_row(2, +1, interlaced, 0),
    raster_row(3, -1, line_samples, 1),
    raster_row(4, -1, counted_active_samples, 0),
    raster_row(13, -1, line_samples, 9, {{hw_625i, -1391}, {hw_other, -2}}),
    raster_row(5, -1, counted_frame_lines, 1),
    data(14,  {-1124, -1124, -1124, -1124, -1124, -1124, -744, -744, -1121, -1121, -2}),
    data(12,  {-1125, -1125, -562, -562, -1125, -1125, -750, -750, -2250, -2250, -56}),
    data(6,   {-4, -4, -2, -2, -4, -4, -3, -3, 0, 0, -112}),
    data(7,   {-1084, -1084, -1105, -1105, -1084, -1084, -723, -723, -1080, -1080, -112}),
    data(8,   {-1125, -1125, -565, -565, -1125, -1125, -3, -3, -1125, -1125, -112}),
    data(9,   {-1125, -1125, -542, -542, -1125, -1125, -723, -723, -2205, -2205, -112}),
    data(347, {7, 7, 0, 0, 7, 7, 7, 7, 0, 0, -112}),
};

// Targets here are offsets within a 19-word record, not register numbers, and the rows name each
// of 0 to 18 once, so a record is filled completely. In the row for word 8, 1080i60 gives -563,
// the longer field of 1125 lines, 1080p60 gives -1125 and both SD columns -2250.
const standard_table_row standard_table_c[standard_table_c_rows] = {
    raster_row(0, +1, not_interlaced, 0),
    raster_row(1, -1, output_line_samples, 1),
    raster_row(2, -1, output_active_samples, 0),
    raster_row(9, -1, output_line_samples, 4, {{hw_525i, -140}, {hw_other, -2}}),
    raster_row(3, -1, counted_frame_lines, 1),
    data(10, {-1121, -1121, -1124, -1124, -1121, -1121, -744, -744, -1121, -1121, -2}),
    raster_row(8, -1, output_field_lines, 0, {{hw_other, -56}}),
    data(4,  {0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -112}),
    data(5,  {-1080, -1080, -1104, -1104, -1080, -1080, -720, -720, -1080, -1080, -112}),
    data(6,  {-1125, -1125, -564, -564, -1125, -1125, 0, 0, -1125, -1125, -112}),
    data(7,  {-1125, -1125, -541, -541, -1125, -1125, -750, -750, -2205, -2205, -112}),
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

void apply_standard_tables(int hw, uint32_t* reg1, uint32_t* reg0)
{
    // Tested before the first write, so a bad column leaves both images as they were. hw_other,
    // column 10, passes and is copied like the rest.
    if (hw < 0 || hw >= hardware_standard_count)
        return;
    // The cast keeps a negative entry as two's complement: -2199 is stored as 0xFFFFF769. Words
    // that no row names keep their contents.
    for (const standard_table_row& row : standard_table_a)
        reg1[row.target] = static_cast<uint32_t>(row.value[hw]);
    for (const standard_table_row& row : standard_table_b)
        reg0[row.target] = static_cast<uint32_t>(row.value[hw]);
    for (const standard_table_row& row : standard_table_c) {
        // The same value goes into all three records, so they always carry the same timing after a
        // copy. Word 8 lands in 7889, 7908 and 7927. The records lie end to end, so a target above
        // 18 would spill into the next one.
        for (int record : standard_table_c_records)
            reg1[record + row.target] = static_cast<uint32_t>(row.value[hw]);
    }
}

// The record is a function-local static: it starts as all zeros, and its address stays the same
// for the life of the process, so a driver_context may keep a pointer to it. Until a standard is
// filled in, width and inv_width both read 0.
video_format& unit_video_format()
{
    static video_format format{};
    return format;
}

// Also starts as zeros, so inv_aspect reads 0 and not 1 / a until the geometry is first written.
aspect_geometry& unit_aspect_geometry()
{
    static aspect_geometry geometry{};
    return geometry;
}
