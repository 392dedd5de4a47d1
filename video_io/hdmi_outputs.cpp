/*
 * Supplies the register values and timing words for the HDMI outputs from constant tables, keeping
 * no state of its own. row_for_standard turns a hardware column into the row that transmitter_row
 * expands into a register list in the caller's buffer. In the same way secondary_config yields the
 * config number that secondary_timing_word takes. Indices out of range fall back to 0 instead of
 * reporting an error.
 */
#include "video_io/hdmi_outputs.h"

#include "state/switcher_state.h"

namespace hdmi_out_tables {

namespace {

// The bytes that vary by row. a to d are sent twice, to 0x30..0x33 and again to 0xD7..0xDA.
struct row_values {
    uint8_t a, b, c, d, e, f, g, h, i, v;
};
constexpr row_values rows[transmitter_rows] = {
    {0x16, 0x02, 0xC0, 0x10, 0x00, 0xE9, 0x0F, 0x43, 0x80, 0x10},  // 1080p60/59.94, no 0x35
    {0x16, 0x02, 0xC0, 0x08, 0x2F, 0xD4, 0x0F, 0x21, 0xC0, 0x05},  // 1080i60/59.94
    {0x84, 0x02, 0xC0, 0x10, 0x2F, 0xE9, 0x0F, 0x43, 0x80, 0x1F},  // 1080p50
    {0x84, 0x02, 0xC0, 0x08, 0x2F, 0xD4, 0x0F, 0x21, 0xC0, 0x14},  // 1080i50
    {0x16, 0x02, 0xC0, 0x10, 0x2F, 0xE9, 0x0F, 0x43, 0x80, 0x22},  // 1080p30/29.97
    {0x84, 0x02, 0xC0, 0x10, 0x2F, 0xE9, 0x0F, 0x43, 0x80, 0x21},  // 1080p25
    {0x1B, 0x82, 0x80, 0x14, 0x40, 0xD9, 0x0A, 0x2D, 0x00, 0x04},  // 720p60/59.94
    {0x6E, 0x02, 0x80, 0x14, 0x40, 0xD9, 0x0A, 0x2D, 0x00, 0x13},  // 720p50
};

// Indexed by word, then by config: word 2 is -1649 for config 6 and -1979 for config 7.
constexpr int32_t secondary_timing[secondary_timing_words][secondary_configs] = {
    {0, 1, 2, 3, 6, 7, 4, 5, 8, 9, 0},
    {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1},
    {-2199, -2639, -2199, -2639, -2199, -2639, -1649, -1979, -1319, -1099, -219},
    {-1920, -1920, -1920, -1920, -1920, -1920, -1280, -1280, -960, -960, -192},
    {-1124, -1124, -1124, -1124, -1124, -1124, -749, -749, -2249, -2249, -112},
    {-4, -4, -2, -2, -4, -4, -3, -3, 0, 0, -112},
    {-1084, -1084, -1105, -1105, -1084, -1084, -723, -723, -1080, -1080, -112},
    {-1125, -1125, -565, -565, -1125, -1125, -3, -3, -1125, -1125, -112},
    {-1125, -1125, -542, -542, -1125, -1125, -723, -723, -2205, -2205, -112},
    {-1125, -1125, -562, -562, -1125, -1125, -750, -750, -2250, -2250, -56},
    {-2191, -2631, -2191, -2631, -2191, -2631, -1641, -1971, -1391, -1091, -2},
    {-1124, -1124, -1124, -1124, -1124, -1124, -744, -744, -1121, -1121, -2},
};

// Modes differ only in 0x16, 0x18 and 0x55, but each lists all six registers. transmitter_row
// writes other values to 0x16 and 0x57, so whichever list is sent last decides them.
constexpr hdmi_pair colour_pairs[colour_modes][colour_registers] = {
    {{0x16, 0x1D}, {0x18, 0xAC}, {0x55, 0x11}, {0x56, 0xA8}, {0x57, 0x84}, {0x59, 0x00}},
    {{0x16, 0x9D}, {0x18, 0x4C}, {0x55, 0x31}, {0x56, 0xA8}, {0x57, 0x84}, {0x59, 0x00}},
    {{0x16, 0x1D}, {0x18, 0x4C}, {0x55, 0x51}, {0x56, 0xA8}, {0x57, 0x84}, {0x59, 0x00}},
};

}  // namespace

// The buffer needs room for 44 pairs: row 0 gives 42, row 2 gives 44 and the other rows 43.
int transmitter_row(int row, hdmi_pair* out)
{
    if (row < 0 || row >= transmitter_rows)
        row = 0;
    const row_values& r = rows[row];
    int n = 0;
    auto put = [&](int reg, int value) { out[n++] = {reg, value}; };
    put(0x41, 0x12);
    put(0x98, 0x03);
    put(0x9A, 0xE0);
    put(0x9C, 0x30);
    put(0x9D, 0x01);
    put(0xA2, 0xA4);
    put(0xA3, 0xA4);
    put(0xE0, 0xD0);
    put(0xF9, 0x00);
    put(0x15, 0x22);
    put(0x16, 0x1C);
    put(0x17, 0x06);
    put(0x30, r.a);
    put(0x31, r.b);
    put(0x32, r.c);
    put(0x33, r.d);
    put(0x34, 0x05);
    // Row 0 sends nothing to 0x35, so the register keeps its previous content.
    if (row != 0)
        put(0x35, r.e);
    put(0x36, r.f);
    put(0x37, r.g);
    put(0x38, 0x00);
    put(0x39, r.h);
    put(0x3A, r.i);
    put(0xD7, r.a);
    put(0xD8, r.b);
    put(0xD9, r.c);
    put(0xDA, r.d);
    put(0xDB, 0x05);
    put(0xBA, 0x60);
    put(0x44, 0x79);
    put(0x48, 0x00);
    put(0x4A, 0xC0);
    put(0x3B, 0x40);
    put(0x3C, r.v);
    put(0x55, 0x11);
    put(0x57, 0x04);
    // Row 2 writes 0x57 a second time, and the 0x00 replaces the 0x04 just listed.
    if (row == 2)
        put(0x57, 0x00);
    put(0x56, 0xA8);
    // Bit 6 of 0x4A is set by the earlier 0xC0 and cleared here, after 0x3B to 0x56 have been
    // written; keep those entries between the two.
    put(0x4A, 0x80);
    put(0xAF, 0x16);
    put(0xD0, 0x00);
    put(0xD5, 0x00);
    put(0x97, 0x40);
    // This closing pair is included in the returned count.
    put(255, 0);
    return n;
}

namespace {
// The transmitter row of each hardware column; the SD and placeholder
// timings take row 0.
struct column_transmitter_row {
    // Lets the assertion below check the order, which matters because row_for_standard indexes by
    // position.
    int32_t column;
    int32_t row;
};
// clang-format off
constexpr column_table<column_transmitter_row> column_rows = {{
    {hw_1080p60, 0}, {hw_1080p50, 2}, {hw_1080i60, 1}, {hw_1080i50, 3}, {hw_1080p30, 4}, {hw_1080p25, 5},
    {hw_720p60, 6},  {hw_720p50, 7},  {hw_625i, 0},    {hw_525i, 0},    {hw_other, 0},
}};
// clang-format on
static_assert(rows_by_column(column_rows), "one transmitter row per hardware column, in column order");
}  // namespace

int row_for_standard(int h)
{
    if (h < 0 || h >= hardware_standard_count)
        return 0;
    return column_rows[static_cast<std::size_t>(h)].row;
}

// The result points at colour_registers pairs with no end marker.
const hdmi_pair* colour_mode_pairs(int mode) { return colour_pairs[mode >= 0 && mode < colour_modes ? mode : 0]; }

int secondary_config(const hardware_standard_row& h, int format)
{
    // By format: off, 720p, 1080i, half-rate 1080p; at 60 Hz and at 50 Hz.
    static constexpr int by_format[2][4] = {{0, 6, 2, 4}, {0, 7, 3, 5}};
    // Outside 3G mode the config is 4 whatever the format, off included.
    if (!h.mode_3g())
        return 4;
    // With 1080i the result is 2 at 60 Hz and 3 at 50 Hz.
    return format >= secondary_off && format <= secondary_1080p_half ? by_format[h.fifty_hz ? 1 : 0][format] : 0;
}

int32_t secondary_timing_word(int config, int word)
{
    // A 0 can also be a stored value, such as word 5 of config 8.
    if (config < 0 || config >= secondary_configs || word < 0 || word >= secondary_timing_words)
        return 0;
    return secondary_timing[word][config];
}

}  // namespace hdmi_out_tables
