// Multiviewer layouts, tiles, labels, names and status line.
#include "multiviewer/vxproc_multiviewer_driver.h"
#include "board/console_lines.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "board/register_image.h"
#include "board/unit_paths.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "mix_effect/crosspoint_maps.h"
#include "board/file_io.h"
#include "platform/os.h"
#include "state/switcher_state.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

// Group word offsets.
namespace group {
// In both masks bit w stands for window w of the group, 0 to 3.
constexpr int off_mask = 1;
constexpr int on_mask = 2;
constexpr int store_a = 3;
constexpr int store_b = 7;
constexpr int label_flags = 11;
// Sixteen words, grouped by coordinate and not by window: the four left edges, then the four right
// edges, first lines and last lines. Coordinate c of window w is at 4 * c + w, and meter_rect is
// laid out the same way.
constexpr int label_rect = 12;
constexpr int scaler_mode = 28;
constexpr int meter_on = 29;
constexpr int meter_rect = 30;
// Four words a window, left and right first. The other two form a second pair, which update_meters
// fills for large window 0.
constexpr int meter_levels = 46;
constexpr int colour_y = 62;
constexpr int colour_cb = 70;
constexpr int colour_cr = 78;
constexpr int windows = 86;
}  // namespace group

// Three words come before group 0, and the offsets above are added to this base. Groups 0 to 2
// hold the small tiles, four to a group; group 3 holds the large windows.
constexpr int group_base(int g) { return 3 + vxproc_multiviewer_driver::group_words * g; }

// Default names: text and stored length (longer lengths count zero units).
struct default_name {
    const char16_t* text;
    int length;
};
constexpr default_name default_names[vxproc_multiviewer_driver::labels] = {
    {u"Input 1", 8},  {u"Input 2", 8},  {u"Input 3", 8},     {u"Input 4", 8},     {u"Input 5", 8},  {u"Input 6", 8},
    {u"Input 7", 10}, {u"Input 8", 10}, {u"Input 9", 8},     {u"Input 10", 9},    {u"Input 11", 9}, {u"Input 12", 9},
    {u"Still 1", 8},  {u"Still 2", 8},  {u"Src 15", 6},      {u"Src 16", 6},      {u"Preview", 7},  {u"Program", 7},
    {u"Src 19", 6},   {u"Clip", 4},     {u"Flex Src 1", 10}, {u"Flex Src 2", 10}, {u"Src 23", 6},
};

// Settings values of the large-window and extra labels, by name 16 + index.
// (The second flex_1 is never reached.)
constexpr int32_t large_label_values[] = {
    mv_label_source::preview, mv_label_source::program, mv_label_source::src_19, mv_label_source::clip,
    mv_label_source::flex_1,  mv_label_source::flex_1,  mv_label_source::src_23,
};

// Converting a NaN to int is undefined and std::clamp does not stop one, so sizes pass through
// here before they are turned into pixels or filter numbers.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Frame colours as hue, value, saturation: 0 no tally and the large
// windows, 1 preview (green), 3 on air or in a transition (red); 2, 4 and 5
// sit only in the colour registers.
constexpr hsv_colour frame_colour_hsv[vxproc_multiviewer_driver::frame_colour_count] = {
    {0.0f, 50.0f, 0.0f},  {120.0f, 90.0f, 80.0f}, {60.0f, 90.0f, 80.0f},
    {0.0f, 90.0f, 80.0f}, {240.0f, 90.0f, 80.0f}, {0.0f, 90.0f, 0.0f},
};
// The eight colour register entries of every group, by frame colour.
constexpr int colour_register_entries[8] = {0, 1, 2, 3, 4, 0, 0, 5};

// Tally bits of a source's tally word.
constexpr int32_t tally_preview = 1;
constexpr int32_t tally_transition = 2;
constexpr int32_t tally_on_air = 4;

// Scale memory colour indices.
constexpr uint8_t scale_empty = 0;
constexpr uint8_t scale_background = 8;
constexpr uint8_t scale_low = 9;
constexpr uint8_t scale_mid = 10;
constexpr uint8_t scale_high = 11;
constexpr uint8_t scale_mark = 15;
// Scale images are stored column after column, 128 entries to a column, with row 0 at the bottom.
constexpr int scale_rows = 128;

// The scale figures 0, -10, ... -60 in a 3 x 5 font, rows top to bottom,
// as 12-bit patterns (bit 10 the box's first column).
constexpr uint16_t scale_glyphs[7][5] = {
    {0x007, 0x005, 0x005, 0x005, 0x007}, {0x017, 0x015, 0x0D5, 0x015, 0x017}, {0x077, 0x015, 0x375, 0x045, 0x077},
    {0x077, 0x015, 0x375, 0x015, 0x077}, {0x057, 0x055, 0x375, 0x015, 0x017}, {0x077, 0x045, 0x375, 0x015, 0x077},
    {0x077, 0x045, 0x375, 0x055, 0x077},
};

// float to int as the meter sums take it: truncated, and bounded so that a
// stray level cannot overflow (NaN reads as the bottom of the scale).
int32_t meter_int(float v)
{
    // Written as a negated comparison because any comparison with NaN is false, which sends NaN
    // down this branch too.
    if (!(v > -1.0e6f))
        return -1000000;
    if (v > 1.0e6f)
        return 1000000;
    return int32_t(v);
}

void append_number(std::u16string& s, long long v)
{
    for (char c : std::to_string(v))
        s.push_back(char16_t(c));
}

void append_ascii(std::u16string& s, const char* text)
{
    for (; *text != '\0'; ++text)
        s.push_back(char16_t(*text));
}

// --- built-in layouts -------------------------------------------------------------
//
// Each coordinate is kept in the arithmetic it is placed with, so that the
// windows land on the same pixels: x as a fraction of the width, y as
// factor x aspect / divisor.

struct aspect_term {
    float factor;
    float divisor;
    // With an aspect of 0.5625, a_over(4.0f) gives 0.140625 and times_a(0.3f) gives 0.16875.
    float of(float A) const { return factor * A / divisor; }
};

// A block of small tiles: tile first + columns x r + c at x[c], y[r].
struct tile_grid {
    int first;
    int rows;
    int columns;
    float size;
    float x[6];
    aspect_term y[3];
    int shift[3];  // labels outside: +1 the row moves up, -1 down
};

// The two windows of a pair can trade x positions through swap_large; each keeps the listed
// positions whatever the setting, and off turns both windows off.
enum class large_windows { pair, each, off };

// Large window 1 first, then 0. A pair shares size and y and swaps x.
struct large_window {
    float size;
    float x;
    aspect_term y;
};

struct builtin_layout {
    int tiles;
    int first_source;
    const int* sources;  // else first_source, first_source + 1, ...
    int grid_count;
    tile_grid grids[2];
    large_windows large;
    large_window windows[2];
    bool labels_can_go_outside;
    // How far the outer rows move when the labels go outside: a_over(60.0f) is 0.009375 at an
    // aspect of 0.5625.
    aspect_term outside_shift;
    // Ordered by window number, unlike windows[], which lists large window 1 first. In the layout
    // with 0.38 and 0.58 windows the two lists therefore run in opposite order.
    float label_sizes[3];  // small, large 0, large 1
};

constexpr float column(int c, float centre, float pitch) { return (float(c) - centre) * pitch; }
constexpr float column_over(int c, float centre, float divisor) { return (float(c) - centre) / divisor; }
// Negated because y grows upwards while row numbers grow downwards. With centre -0.5 and pitch
// 0.25, rows 0 and 1 lie at -0.125 and -0.375 times the aspect, both in the lower half.
constexpr aspect_term row(int r, float centre, float pitch) { return {-(float(r) - centre) * pitch, 1.0f}; }
constexpr aspect_term row_over(int r, float centre, float divisor) { return {-(float(r) - centre) / divisor, 1.0f}; }
constexpr aspect_term times_a(float f) { return {f, 1.0f}; }
constexpr aspect_term a_over(float d) { return {1.0f, d}; }

constexpr int upper_sources[8] = {9, 10, 11, 12, 19, 20, 21, 30};

// clang-format off
constexpr tile_grid grid_4x2{0, 2, 4, 0.245f,
                             {column(0, 1.5f, 0.25f), column(1, 1.5f, 0.25f), column(2, 1.5f, 0.25f),
                              column(3, 1.5f, 0.25f)},
                             {row(0, -0.5f, 0.25f), row(1, -0.5f, 0.25f)},
                             {}};
// Columns at -0.3, 0 and 0.3, rows at -0.05 and -0.35 times the aspect.
constexpr tile_grid grid_3x2{0, 2, 3, 0.294f,
                             {column(0, 1.0f, 0.3f), column(1, 1.0f, 0.3f), column(2, 1.0f, 0.3f)},
                             {times_a(-0.3f * 0.0f - 0.05f), times_a(-0.3f * 1.0f - 0.05f)},
                             {}};
// Entry 0 is used for large window 1, so unswapped that window has the left half at x = -0.25 and
// window 0 the right half at 0.25.
constexpr large_window half_pair[2] = {{0.5f, 0.5f * 0.0f - 0.25f, a_over(4.0f)},
                                       {0.5f, 0.5f * 1.0f - 0.25f, a_over(4.0f)}};
constexpr large_window pair_of_0_4[2] = {{0.4f, 0.4f * 0.0f - 0.2f, times_a(0.3f)},
                                         {0.4f, 0.4f * 1.0f - 0.2f, times_a(0.3f)}};

// builtin_layout_of indexes this table with the mode number less the first mode, so the entries
// must keep the order of the mode constants. The assertion below checks the count, not the order.
constexpr builtin_layout builtin_layouts[] = {
    // mv_layout_8_and_pair
    {8, 1, nullptr, 1, {grid_4x2, {}}, large_windows::pair, {half_pair[0], half_pair[1]}, false, {},
     {0.245f, 0.5f, 0.5f}},
    // mv_layout_12_and_two
    {12, 1, nullptr, 2,
     {{0, 1, 2, 0.196f, {-0.4f, -0.2f}, {times_a(0.0f)}, {}},
      {2, 2, 5, 0.196f,
       {column(0, 2.0f, 0.2f), column(1, 2.0f, 0.2f), column(2, 2.0f, 0.2f), column(3, 2.0f, 0.2f),
        column(4, 2.0f, 0.2f)},
       {row(0, -1.0f, 0.2f), row(1, -1.0f, 0.2f)},
       {}}},
     large_windows::each, {{0.38f, -0.3f, times_a(0.3f)}, {0.58f, 0.2f, times_a(0.2f)}}, false, {},
     {0.196f, 0.58f, 0.38f}},
    // mv_layout_12_rows_of_6
    {12, 1, nullptr, 1,
     {{0, 2, 6, 0.98f / 6.0f,
       {column_over(0, 2.5f, 6.0f), column_over(1, 2.5f, 6.0f), column_over(2, 2.5f, 6.0f),
        column_over(3, 2.5f, 6.0f), column_over(4, 2.5f, 6.0f), column_over(5, 2.5f, 6.0f)},
       {row_over(0, -1.0f, 6.0f), row_over(1, -1.0f, 6.0f)},
       {1, -1}},
      {}},
     large_windows::pair, {half_pair[0], half_pair[1]}, true, a_over(60.0f), {0.98f / 6.0f, 0.5f, 0.5f}},
    // mv_layout_5_and_one
    {5, 1, nullptr, 2,
     {{0, 2, 1, 1.0f / 3.0f, {1.0f / 3.0f}, {a_over(3.0f), times_a(0.0f)}, {}},
      {2, 1, 3, 1.0f / 3.0f, {column_over(0, 1.0f, 3.0f), column_over(1, 1.0f, 3.0f), column_over(2, 1.0f, 3.0f)},
       {{-1.0f, 3.0f}}, {}}},
     large_windows::each, {{0.0f, -0.3f, times_a(0.3f)}, {0.65f, -1.0f / 6.0f, a_over(6.0f)}}, false, {},
     {1.0f / 3.0f, 0.65f, 0.65f}},
    // mv_layout_8_upper_sources
    {8, 0, upper_sources, 1, {grid_4x2, {}}, large_windows::pair, {half_pair[0], half_pair[1]}, false, {},
     {0.245f, 0.5f, 0.5f}},
    // mv_layout_6_first_inputs
    {6, 1, nullptr, 1, {grid_3x2, {}}, large_windows::pair, {pair_of_0_4[0], pair_of_0_4[1]}, false, {},
     {0.294f, 0.4f, 0.4f}},
    // mv_layout_6_last_inputs
    {6, 7, nullptr, 1, {grid_3x2, {}}, large_windows::pair, {pair_of_0_4[0], pair_of_0_4[1]}, false, {},
     {0.294f, 0.4f, 0.4f}},
    // mv_layout_12_grid
    {12, 1, nullptr, 1,
     {{0, 3, 4, 0.245f,
       {column(0, 1.5f, 0.25f), column(1, 1.5f, 0.25f), column(2, 1.5f, 0.25f), column(3, 1.5f, 0.25f)},
       {row(0, 1.0f, 0.25f), row(1, 1.0f, 0.25f), row(2, 1.0f, 0.25f)},
       {1, 0, -1}},
      {}},
     large_windows::off, {}, true, times_a(0.03f), {0.245f, 0.0f, 0.0f}},
    // mv_layout_12_and_pair
    {12, 1, nullptr, 1,
     {{0, 3, 4, 0.245f,
       {column(0, 1.5f, 0.25f), column(1, 1.5f, 0.25f), column(2, 1.5f, 0.25f), column(3, 1.5f, 0.25f)},
       {row(0, 0.5f, 0.25f), row(1, 0.5f, 0.25f), row(2, 0.5f, 0.25f)},
       {}},
      {}},
     large_windows::pair,
     {{0.245f, (0.0f - 1.5f) * 0.25f, times_a(0.375f)}, {0.245f, (1.0f - 1.5f) * 0.25f, times_a(0.375f)}},
     false, {}, {0.245f, 0.245f, 0.245f}},
};
// clang-format on
static_assert(std::size(builtin_layouts) == mv_layout_12_and_pair - mv_layout_8_and_pair + 1,
              "one entry per built-in layout");

const builtin_layout* builtin_layout_of(int mode)
{
    if (mode < mv_layout_8_and_pair || mode > mv_layout_12_and_pair)
        return nullptr;
    return &builtin_layouts[mode - mv_layout_8_and_pair];
}

}  // namespace

// --- user layout file ------------------------------------------------------------

bool vxproc_multiviewer_driver::load_user_layout(const char* path)
{
    // The old layout is cleared before the file is opened, so a missing file leaves no records of
    // an earlier one behind. The result decides in process_field whether the user layout or the 8
    // and pair layout is placed.
    console_line::load_user_multi.print();
    user_ = mv_user_layout{};
    // Read in the field job: a pipe under the name must not hold it up.
    FILE* f = file_io::open_reported(path);
    if (f == nullptr)
        return false;
    std::puts("File found ok");
    // A longer file is cut off at this size; if its "end" line lies beyond the cut, the load
    // counts as failed.
    std::vector<char> text(mv_layout_max_bytes);
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    const bool loaded = parse_user_layout(text.data(), got, user_);
    // Applied even when parsing returned false, so the records in user_ keep to the size limits
    // and the area budget in either case.
    check_user_layout(user_);
    return loaded;
}

// --- object ------------------------------------------------------------------------

vxproc_multiviewer_driver::vxproc_multiviewer_driver()
{
    for (auto& r : redraw_)
        r.store(false);
}

vxproc_multiviewer_driver::~vxproc_multiviewer_driver() = default;

void vxproc_multiviewer_driver::initialise(int instance, vxproc_menu_gadget_driver* renderer, int32_t* mode_word,
                                           const driver_context* context, uint32_t* block, uint32_t* filters)
{
    // Any number but 1 selects the first multiviewer. instance_ is later used as an index into
    // interleaved words and must stay 0 or 1.
    instance_ = instance == 1 ? 1 : 0;
    renderer_ = renderer;
    context_ = context;
    if (context_ != nullptr && context_->product != nullptr) {
        product_line_ = context_->product->product_line;
        variant_ = context_->product->variant;
    }
    // Depends on the variant read just above, and set_source_tables later hands the result to the
    // crosspoint lookup.
    small_model_ = small_model(variant_);
    geometry_.initialise(context_ != nullptr ? context_->format : nullptr);
    if (mode_word != nullptr)
        *mode_word = 1;

    // Must come before bind_window_records and set_colour_registers, which both copy the converted
    // colours into the block.
    convert_frame_colours();
    bind_window_records(block);
    filters_ = filters;
    if (renderer_ != nullptr)
        renderer_->create_label_bitmap(8, 5);

    {
        // The scale memory is written through the FPGA's direct registers, so the guard is held
        // here as it is around the label writes in process_field.
        vxproc_fpga_guard lock;
        reset_names();
        // One scale memory serves both multiviewers.
        if (instance_ == 0)
            write_meter_scale();
    }
    set_colour_registers(block);
}

void vxproc_multiviewer_driver::set_source_tables(const int* source_map)
{
    // The table is kept by pointer and read again on every field, so it must outlive its use here;
    // process_field notices changed entries by comparing with its own copy.
    source_map_ = source_map;
    small_channels_ = small_model_;
}

void vxproc_multiviewer_driver::set_standard(const hardware_standard_row& n, uint32_t* block)
{
    hardware_standard_ = n.column;
    label_720p_ = n.is_720p();
    meter_720p_ = label_720p_;
    if (block != nullptr) {
        block[1] = n.interlaced() ? 9u : 1u;
        for (int g = 0; g < 4; ++g) {
            uint32_t mode;
            // The small tile groups get 7 at 1080p and 5 otherwise. The large window group gets 3
            // at 1080p and 720p and 1 otherwise.
            if (g < 3)
                mode = 5u + (n.is_1080p() ? 2u : 0u);
            else
                mode = 1u + (n.is_1080p() || label_720p_ ? 2u : 0u);
            block[group_base(g) + group::scaler_mode] = mode;
        }
    }
    for (auto& r : redraw_)
        r.store(true);
    // The shadows hold the label_source values last drawn. Setting them to -1 makes
    // render_status_line see a difference and draw the large-window and extra labels again.
    for (int32_t& s : large_shadows_)
        s = -1;
    set_enable(false);
}

void vxproc_multiviewer_driver::set_aspect(float aspect)
{
    aspect_ = aspect;
    geometry_.set_aspect(aspect);
}

void vxproc_multiviewer_driver::set_register_markers(uint32_t base, uint32_t* block)
{
    if (block == nullptr)
        return;
    // Consecutive numbers, five to a group: group g starts with base + 1 + 5 * g, and its windows
    // take the next four. The last one, window 3 of group 3, is base + 20.
    block[0] = base;
    uint32_t n = base + 1;
    for (int g = 0; g < 4; ++g) {
        block[group_base(g)] = n++;
        for (int w = 0; w < 4; ++w)
            block[group_base(g) + group::windows + window_reg::words * w] = n++;
    }
}

int vxproc_multiviewer_driver::map_source(int s) const
{
    // The map covers sources 0 to 12; higher numbers, and all numbers while no table is set, stand
    // for themselves.
    if (s >= 0 && s <= 12 && source_map_ != nullptr)
        return source_map_[s];
    return s;
}

int vxproc_multiviewer_driver::source_channel(int s) const
{
    // A source out of range, before or after mapping, falls back to channel 0. The result also
    // serves as index into the names, the redraw marks and the input status, so callers compare it
    // with labels or small_tiles first.
    if (s < 0 || s > 31)
        return 0;
    const int m = map_source(s);
    if (m < 0 || m >= crosspoint::source_count)
        return 0;
    // The channel is the source's crosspoint code on the banks.
    return crosspoint::bus_code(m, small_channels_);
}

// --- tiles ------------------------------------------------------------------------

void vxproc_multiviewer_driver::choose_tile_filters(int t, float size)
{
    // Tiles 12 and 13 are large windows 0 and 1; small tiles and large windows share one numbering
    // here and in place_tile.
    if (filters_ == nullptr || t < 0 || t > 13)
        return;
    const float s = finite_or_zero(size);
    // Sizes up to a seventh use filter 0 and full size uses 15, rounded in between. A tile of
    // 0.245 gives 1.79, rounded to filter 2.
    int h = s < 1.0f / 7.0f ? 0 : int((s - 1.0f / 7.0f) / (6.0f / 7.0f) * 15.0f + 0.5f);
    h = std::clamp(h, 0, 15);
    float v = s;
    const bool interlaced = context_ != nullptr && context_->format != nullptr && context_->format->interlaced;
    // The vertical step is chosen as for a tile half as large again, limited to full size. A size
    // of 0.245 counts as 0.3675 and moves from step 0 to step 1.
    if (interlaced)
        v = std::min(s * 1.5f, 1.0f);
    int vi = v < 0.33f ? 0 : int((v - 0.33f) * 23.0f + 0.5f);
    vi = std::clamp(vi, 0, 15);
    // Four tiles share a stretch of 72 words, 16 words apart, so tile 5 starts at 72 + 16 = 88.
    // Adding instance_ to the even offsets interleaves the two multiviewers in one table.
    uint32_t* slot = filters_ + 72 * (t / 4) + 16 * (t % 4);
    for (int k = 0; k < 4; ++k)
        slot[8 + 2 * k + instance_] = uint32_t(vxproc_window_geometry::horizontal_filter[h][k]);
    // The two vertical coefficients run in opposite directions: step 0 gives 341 and 342, step 15
    // gives 0 and 1024.
    slot[16 + instance_] = uint32_t((15 - vi) * 341 / 15);
    slot[18 + instance_] = uint32_t((vi * 682 + 5130) / 15);
}

void vxproc_multiviewer_driver::place_tile(const mv_tile_placement& p, uint32_t* record, int t)
{
    // Done before the null check, so the filters are set even when no window record is bound.
    choose_tile_filters(t, p.size);
    if (record == nullptr)
        return;
    pinp_tile tile{};
    tile.space.x = p.x;
    tile.space.y = p.y;
    tile.space.size = p.size;
    tile.border_width.all = p.frame_width;
    geometry_.calc_window(tile, p.on, false, true, true, record);
    // The window is made taller at the bottom to take in the label. The lines are added to what
    // calc_window has just put in the record, so this has to follow it.
    if (p.outside) {
        int grow = 32;
        if (context_ != nullptr && context_->format != nullptr && context_->format->interlaced)
            grow = 16;
        else if (label_720p_)
            grow = 21;
        record[window_reg::out_last_line] += uint32_t(grow);
    }
}

void vxproc_multiviewer_driver::place_off(int t)
{
    // Size 0 and off, but with the frame width the tile has when shown: 2 for small tiles and 1
    // for large windows.
    const mv_tile_placement p{false, 0.0f, 0.0f, 0.0f, t < small_tiles ? 2.0f : 1.0f, false};
    place_tile(p, t < small_tiles ? small_records_[t] : large_records_[t - small_tiles], t);
}

void vxproc_multiviewer_driver::place_small(int t, float size, float x, float y, bool outside)
{
    place_tile({true, size, x, y, 2.0f, outside}, small_records_[t], t);
}

void vxproc_multiviewer_driver::place_large(int k, float size, float x, float y)
{
    place_tile({true, size, x, y, 1.0f, false}, large_records_[k], small_tiles + k);
}

void vxproc_multiviewer_driver::place_builtin(int mode, const multi_image& s, float A)
{
    const builtin_layout* l = builtin_layout_of(mode);
    if (l == nullptr)
        return;
    // Everything this method sets, namely the count, sources, label sizes and outside flag, is
    // read later in the same field by process_field and the label and meter methods.
    tile_count_ = l->tiles;
    // Labels outside the tiles move the rows apart to make room.
    const bool outside = l->labels_can_go_outside && s.input_status == 2;
    const float shift = outside ? l->outside_shift.of(A) : 0.0f;
    for (int g = 0; g < l->grid_count; ++g) {
        const tile_grid& grid = l->grids[g];
        for (int r = 0; r < grid.rows; ++r) {
            float y = grid.y[r].of(A);
            // Outer rows move apart while a row with shift 0 stays. In the 4 x 3 grid at an aspect
            // of 0.5625 the top row rises by 0.016875 and the bottom row drops by the same.
            if (l->labels_can_go_outside)
                y = y + (grid.shift[r] > 0 ? shift : grid.shift[r] < 0 ? -shift : 0.0f);
            for (int c = 0; c < grid.columns; ++c)
                place_small(grid.first + grid.columns * r + c, grid.size, grid.x[c], y, outside);
        }
    }
    // Tiles beyond the layout's count would otherwise keep the windows of the layout before.
    for (int t = l->tiles; t < small_tiles; ++t)
        place_off(t);
    for (int t = 0; t < l->tiles; ++t)
        tile_sources_[t] = l->sources != nullptr ? l->sources[t] : l->first_source + t;
    if (l->large == large_windows::off) {
        place_off(small_tiles);
        place_off(small_tiles + 1);
    } else {
        // Large window 1 first; a pair changes places when swapped.
        const bool swap = l->large == large_windows::pair && s.swap_large != 0;
        // Entry i belongs to window 1 - i. A swap takes just the x from the other entry, while
        // size and y stay, which works because the entries of a pair agree in both. Swapping the
        // half pair moves window 1 from -0.25 to 0.25.
        for (int i = 0; i < 2; ++i) {
            const large_window& w = l->windows[i];
            place_large(1 - i, w.size, l->windows[swap ? 1 - i : i].x, w.y.of(A));
        }
    }
    if (l->labels_can_go_outside)
        labels_outside_ = outside;
    std::copy(std::begin(l->label_sizes), std::end(l->label_sizes), label_sizes_);
}

void vxproc_multiviewer_driver::place_user()
{
    for (int t = 0; t < small_tiles; ++t) {
        const mv_user_record& r = user_.small[t];
        tile_sources_[t] = r.source;
        // The file gives sizes in percent and positions in pixels of a 1920-wide picture. y is
        // divided by 1920 as well, because placement measures both axes in picture widths: size 25
        // and x 480 become 0.25 and 0.25. Records that are off are placed too, which turns their
        // windows off.
        place_tile({r.on != 0, r.size * 0.01f, r.x / 1920.0f, r.y / 1920.0f, 2.0f, false}, small_records_[t], t);
    }
    for (int k = 0; k < 2; ++k) {
        const mv_user_record& r = user_.large[k];
        place_tile({r.on != 0, r.size * 0.01f, r.x / 1920.0f, r.y / 1920.0f, 1.0f, false}, large_records_[k],
                   small_tiles + k);
    }
    // The small tile groups share one label rectangle and one meter rectangle, so the first small
    // record sets the size for all small tiles. The first large record does the same for both
    // large windows.
    label_sizes_[0] = user_.small[0].size * 0.01f;
    label_sizes_[1] = user_.large[0].size * 0.01f;
    label_sizes_[2] = label_sizes_[1];
}

void vxproc_multiviewer_driver::set_store_addresses(int count, uint32_t* block, uint32_t* channels)
{
    count = std::clamp(count, 0, small_tiles);
    if (block != nullptr)
        for (int g = 0; g < 4; ++g) {
            // Both masks are built afresh from zero, so a bit from an earlier layout cannot
            // linger.
            block[group_base(g) + group::off_mask] = 0;
            block[group_base(g) + group::on_mask] = 0;
        }
    for (int t = 0; t < small_tiles; ++t) {
        const int channel = t < count ? source_channel(tile_sources_[t]) : 0;
        // The channel words of the two multiviewers alternate: tile t of this one has word 2 * t +
        // instance_. Tiles past the count get channel 0 and no bit in either mask.
        if (channels != nullptr)
            channels[2 * t + instance_] = uint32_t(channel);
        if (t >= count || block == nullptr)
            continue;
        const int g = group_base(t / 4);
        const uint32_t bit = 1u << (t % 4);
        if (!tiles_on_) {
            block[g + group::off_mask] |= bit;
        } else {
            // The small tiles use stores from number 8 up, and the second multiviewer reads half a
            // frame size further on in the same store. Both address words get the same value.
            const uint32_t a = switcher_store_address(t + 8) + (instance_ == 1 ? switcher_store_frame_size() / 2 : 0);
            block[g + group::store_a + t % 4] = a;
            block[g + group::store_b + t % 4] = a;
            block[g + group::on_mask] |= bit;
        }
    }
    if (block == nullptr)
        return;
    // The large windows do not depend on count. They use stores 32 and 34, and here the second
    // multiviewer is offset by a whole frame size, not by half.
    const int g3 = group_base(3);
    const uint32_t extra = instance_ == 1 ? switcher_store_frame_size() : 0;
    block[g3 + group::store_a] = block[g3 + group::store_b] = switcher_store_address(32) + extra;
    block[g3 + group::store_a + 1] = block[g3 + group::store_b + 1] = switcher_store_address(34) + extra;
    if (tiles_on_)
        block[g3 + group::on_mask] = 3;
    else
        block[g3 + group::off_mask] |= 3;
}

// --- per field ------------------------------------------------------------------------

void vxproc_multiviewer_driver::process_field(multi_image* settings, uint32_t* block, uint32_t* channels)
{
    if (settings == nullptr)
        return;
    multi_image& S = *settings;
    // Kept for two uses: the field on which a user layout loads puts these values back, and the
    // comparison further down finds out whether the labels must be drawn again.
    const int previous_count = tile_count_;
    int previous_sources[small_tiles];
    std::copy(std::begin(tile_sources_), std::end(tile_sources_), previous_sources);
    const float previous_sizes[3] = {label_sizes_[0], label_sizes_[1], label_sizes_[2]};
    const bool previous_outside = labels_outside_;

    tile_count_ = 0;
    // Without a format the picture is taken as 16:9, whose height is 0.5625 of its width.
    const float A = context_ != nullptr && context_->format != nullptr ? context_->format->aspect : 0.5625f;
    bool map_changed = false;
    if (source_map_ != nullptr)
        for (int i = 0; i < source_map_words; ++i)
            if (source_map_[i] != source_map_copy_[i]) {
                // The loop does not stop at the first difference, so that the whole copy is
                // brought up to date. A change forces every shown label to be drawn, because the
                // map decides which name belongs to a source.
                map_changed = true;
                source_map_copy_[i] = source_map_[i];
            }
    // Defaults for modes that place nothing: tile t shows source t + 1.
    for (int t = 0; t < small_tiles; ++t)
        tile_sources_[t] = t + 1;
    labels_outside_ = false;
    label_sizes_[0] = label_sizes_[1] = label_sizes_[2] = 0.0f;

    const int32_t mode = S.layout;
    if (mode == mv_layout_unset) {
        // Only the setting is changed on this field; the layout itself is placed on the next one,
        // when the new mode is read.
        S.layout = mv_layout_8_and_pair;
    } else if (mode >= mv_layout_8_and_pair && mode <= mv_layout_12_and_pair) {
        place_builtin(mode, S, A);
    } else if (mode >= mv_layout_first_user && mode <= mv_layout_last_user) {
        tile_count_ = 12;
        // A user layout takes two fields. The first one sees a new mode and loads the file; from
        // the second on the mode equals last_mode_ and the records are placed.
        if (mode == last_mode_) {
            if (user_loaded_) {
                place_user();
            } else {
                // The file could not be read to its "end" line, so a built-in layout stands in for
                // it. This also resets tile_count_ to 8.
                place_builtin(mv_layout_8_and_pair, S, A);
            }
        } else {
            char path[64];
            // The file number is the mode less 10, so mode 12 loads file 2.
            std::snprintf(path, sizeof path, unit_paths::layout_pattern, int(mode - 10));
            user_loaded_ = load_user_layout(path);
            // Nothing is placed yet: the tiles keep the last layout.
            tile_count_ = previous_count;
            std::copy(std::begin(previous_sources), std::end(previous_sources), tile_sources_);
            std::copy(std::begin(previous_sizes), std::end(previous_sizes), label_sizes_);
            labels_outside_ = previous_outside;
        }
    }

    place_labels_and_meters(label_sizes_[0], label_sizes_[1], label_sizes_[2], S.label_flag, labels_outside_, block);
    // Every tile's frame, placed or not.
    for (int t = 0; t < small_tiles; ++t)
        set_tally_colour(t);

    // A user layout is placed the field after it loads, with other sources:
    // the labels drawn on the load field would stay otherwise.
    const bool tiles_changed = tile_count_ != previous_count ||
                               !std::equal(std::begin(tile_sources_), std::end(tile_sources_), previous_sources);
    // last_mode_ must be updated here, after the user layout branch has compared it with the new
    // mode. Updated earlier, it would make a newly chosen file look loaded already.
    if (mode != last_mode_ || tiles_changed) {
        for (auto& r : redraw_)
            r.store(true);
        last_mode_ = mode;
    }

    {
        vxproc_fpga_guard lock;
        // Forgetting the page makes the first label sent on this field select its page again,
        // whatever was selected since the last one.
        page_selected_ = -1;
        // Has to come before render_labels, which takes the redraw marks set here; the other way
        // round a changed input status would show a field late.
        input_status_changed();
        render_labels(tile_count_, map_changed, S);
        render_status_line(S);
        update_meters(block);
        set_store_addresses(tile_count_, block, channels);
        // Comes after render_status_line, so a status message taken now is drawn on the next
        // field. Reset names are drawn at once, inside the call.
        process_messages(S);
    }
}

// --- labels ------------------------------------------------------------------------------

void vxproc_multiviewer_driver::place_labels_and_meters(float small, float large0, float large1, int32_t label_flag,
                                                        bool outside, uint32_t* block)
{
    if (block == nullptr)
        return;
    const video_format* f = context_ != nullptr ? context_->format : nullptr;
    const float width = f != nullptr ? f->width : 1920.0f;
    const float height = f != nullptr ? f->height : 1080.0f;
    const bool interlaced = f != nullptr && f->interlaced;
    auto label_rect = [&](float z, int32_t r[4]) {
        z = finite_or_zero(z);
        // Bounded before the conversion, because a float outside the int range has no defined int
        // value.
        int32_t W = int32_t(std::clamp(width * z, -1e6f, 1e6f));
        int32_t H = int32_t(std::clamp(height * z, -1e6f, 1e6f));
        int32_t h = 32;
        // Vertical measures are in lines of one field, hence half the height and half the label.
        if (interlaced) {
            H /= 2;
            h = 16;
        }
        int32_t x0, x1, y;
        if (label_720p_) {
            x0 = (W - label_width_720p) / 2;
            x1 = x0 + label_width_720p - 1;
            y = H - 10 - label_height_720p;
        } else {
            x0 = (W - 256) / 2;
            x1 = x0 + 255;
            y = H - 10 - h;
        }
        r[0] = x0;
        r[1] = x1;
        r[2] = y + 1;
        r[3] = H - 10;
        // Moves the label below its usual place, into the lines that place_tile adds at the bottom
        // of the window.
        if (outside) {
            const int32_t grow = interlaced ? 21 : label_720p_ ? 26 : 36;
            r[2] += grow;
            r[3] += grow;
        }
    };
    int32_t rs[4], r0[4], r1[4];
    label_rect(small, rs);
    label_rect(large0, r0);
    label_rect(large1, r1);
    if (outside)
        for (int i = 2; i < 4; ++i) {
            r0[i] -= 2;
            r1[i] -= 2;
        }
    for (int g = 0; g < 4; ++g) {
        uint32_t* G = block + group_base(g);
        for (int w = 0; w < 4; ++w) {
            // Groups 0 to 2 share the small rectangle. In group 3 window 0 gets the rectangle of
            // large window 0, and the other three get that of large window 1.
            const int32_t* r = g < 3 ? rs : (w == 0 ? r0 : r1);
            for (int c = 0; c < 4; ++c)
                G[group::label_rect + 4 * c + w] = uint32_t(r[c]);
        }
        // Bit 0 switches the labels on and bit 1 marks an interlaced format.
        G[group::label_flags] = (label_flag != 0 ? 1u : 0u) | (interlaced ? 2u : 0u);
    }

    // Meters: 52 pixels wide, 256 lines (128 a field) standing on a margin
    // of 40 lines of a full-size window.
    auto meter_rect = [&](float z, int32_t r[4]) {
        z = finite_or_zero(z);
        const int32_t x0 = int32_t(std::clamp(32.0f * z, -1e6f, 1e6f));
        int32_t H = int32_t(std::clamp(height * z, -1e6f, 1e6f));
        int32_t h = 256;
        int32_t d = int32_t(std::clamp(40.0f * z, -1e6f, 1e6f));
        if (interlaced) {
            H /= 2;
            h = 128;
            d /= 2;
        }
        r[0] = x0;
        r[1] = x0 + 51;
        r[2] = H - d - h + 1;
        r[3] = H - d;
    };
    int32_t ms[4], m0[4], m1[4];
    meter_rect(small, ms);
    meter_rect(large0, m0);
    meter_rect(large1, m1);
    for (int g = 0; g < 4; ++g) {
        uint32_t* G = block + group_base(g);
        for (int w = 0; w < 4; ++w) {
            const int32_t* r = g < 3 ? ms : (w == 0 ? m0 : m1);
            for (int c = 0; c < 4; ++c)
                G[group::meter_rect + 4 * c + w] = uint32_t(r[c]);
        }
    }
}

// --- frame colours, tally and meters ------------------------------------------------------

void vxproc_multiviewer_driver::convert_frame_colours()
{
    for (int c = 0; c < frame_colour_count; ++c)
        frame_colours_[c] = hsv_to_ycbcr10(frame_colour_hsv[c]);
}

void vxproc_multiviewer_driver::bind_window_records(uint32_t* block)
{
    if (block == nullptr)
        return;
    // The records are pointers into the block, not copies. Placement and tally colours write
    // through them straight into the registers' image, so the block must stay where it is.
    for (int t = 0; t < small_tiles; ++t)
        small_records_[t] = block + 89 + group_words * (t / 4) + window_reg::words * (t % 4);
    large_records_[0] = block + 1679;
    large_records_[1] = block + 1790;
    // The large windows never show a tally.
    for (uint32_t* r : large_records_) {
        // The converted colours have 10 bits and the border registers take the upper 8, so a value
        // of 940 is stored as 235.
        r[window_reg::border_y] = uint32_t(frame_colours_[0].y >> 2);
        r[window_reg::border_cb] = uint32_t(frame_colours_[0].cb >> 2);
        r[window_reg::border_cr] = uint32_t(frame_colours_[0].cr >> 2);
    }
}

void vxproc_multiviewer_driver::set_colour_registers(uint32_t* block)
{
    if (block == nullptr)
        return;
    for (int g = 0; g < 4; ++g) {
        uint32_t* G = block + group_base(g);
        for (int e = 0; e < 8; ++e) {
            // The table maps eight entries to six colours: entries 0, 5 and 6 all hold colour 0,
            // and entry 7 holds colour 5.
            const ycbcr10& c = frame_colours_[colour_register_entries[e]];
            G[group::colour_y + e] = uint32_t(c.y >> 2);
            G[group::colour_cb + e] = uint32_t(c.cb >> 2);
            G[group::colour_cr + e] = uint32_t(c.cr >> 2);
        }
    }
}

void vxproc_multiviewer_driver::draw_scale_digit(uint8_t* image, int i)
{
    if (image == nullptr || i < 0 || i > 6)
        return;
    uint8_t* plane = image + 3 * scale_plane_entries;
    // Figures are 20 rows apart, matching ten marks of the scale. The glyph fills rows bottom + 3
    // to bottom + 7, so "0" covers 120 to 124, centred on the mark at row 122. For "-60" bottom is
    // -3, and the rows below 0 are blank ones that can be skipped.
    const int bottom = 117 - 20 * i;
    for (int k = 0; k < 8; ++k) {
        const int row = bottom + k;
        if (row < 0)
            continue;
        // Rows count upwards and glyph rows downwards. k = 0 to 2 fall below the glyph and are
        // cleared, k = 3 is its lowest row and k = 7 its top.
        const int glyph_row = 7 - k;
        const uint16_t bits = glyph_row < 5 ? scale_glyphs[i][glyph_row] : 0;
        for (int j = 1; j <= 11; ++j)
            plane[(j - 1) * scale_rows + row] = (bits >> (11 - j) & 1u) != 0 ? scale_mark : scale_empty;
    }
}

void vxproc_multiviewer_driver::draw_meter_bar(uint8_t* image, bool small, int plane, int c)
{
    if (image == nullptr || plane < 0 || plane >= scale_planes)
        return;
    // The limits of a small bar are half those of a large one. A large bar is low up to 84, mid up
    // to 102, high up to 120 and empty above.
    const int t1 = small ? 60 : 120, t2 = small ? 51 : 102, t3 = small ? 42 : 84;
    for (int column = c; column <= c + 1; ++column)
        for (int i = 0; i < scale_rows; ++i) {
            const uint8_t v = i > t1 ? scale_empty : i > t2 ? scale_high : i > t3 ? scale_mid : scale_low;
            // The top two rows run on into the next column's first rows.
            const int a = plane * scale_plane_entries + column * scale_rows + i + 2;
            // Because of that run-on, a bar in the last column of the last plane would otherwise
            // write past the end of the image.
            if (a >= 0 && a < scale_entries)
                image[a] = v;
        }
}

void vxproc_multiviewer_driver::draw_meter_scale(uint8_t* image)
{
    if (image == nullptr)
        return;
    // Every plane gets the background, so that no plane shows what the
    // memory held before.
    std::fill(image, image + scale_entries, scale_background);
    uint8_t* large = image + 3 * scale_plane_entries;
    // One step is half a unit of the scale, since the figures 0 to -60 span 120 rows. Short marks
    // come every 2 steps, and every 10 steps a second column makes the mark longer. The 2 added to
    // the row is the offset the bars use too.
    for (int i = 0; i <= 120; ++i) {
        if (i % 2 == 0)
            large[13 * scale_rows + i + 2] = scale_mark;
        if (i % 10 == 0)
            large[12 * scale_rows + i + 2] = scale_mark;
    }
    for (int i = 0; i <= 6; ++i)
        draw_scale_digit(image, i);
    // Planes 0 to 2 carry two bars each for the small tiles. Plane 3, for the large windows, has
    // the marks and figures and four bars.
    for (int p = 0; p < 3; ++p) {
        draw_meter_bar(image, true, p, 3);
        draw_meter_bar(image, true, p, 6);
    }
    for (int c : {15, 18, 21, 24})
        draw_meter_bar(image, false, 3, c);
}

void vxproc_multiviewer_driver::write_meter_scale()
{
    std::vector<uint8_t> image(scale_entries);
    draw_meter_scale(image.data());
    vxproc_direct_enable_set(fpga_switcher, direct_page::mv_meter_scale);
    for (int a = 0; a < scale_entries; ++a)
        vxproc_direct_write(fpga_switcher, a, image[size_t(a)]);
    // The scale's page is now selected in place of a label page, so select_label_page must not
    // skip its next select. The caller holds the FPGA guard.
    page_selected_ = -1;
}

void vxproc_multiviewer_driver::set_tally_colour(int t)
{
    if (t < 0 || t >= small_tiles || small_records_[t] == nullptr)
        return;
    const int s = tile_sources_[t];
    int colour = 0;
    // Source 31 and a missing tally table both leave the neutral colour 0.
    if (s != 31 && tally_flags_ != nullptr) {
        const int f_index = map_source(s);
        // Sources above 31 have no tally word.
        const int32_t f = f_index >= 0 && f_index < 32 ? tally_flags_[f_index] : 0;
        // On air and transition win over preview: a source with flags 5, both on air and in
        // preview, gets the red frame.
        if ((f & (tally_on_air | tally_transition)) != 0)
            colour = 3;
        else if ((f & tally_preview) != 0)
            colour = 1;
    }
    uint32_t* r = small_records_[t];
    r[window_reg::border_y] = uint32_t(frame_colours_[colour].y >> 2);
    r[window_reg::border_cb] = uint32_t(frame_colours_[colour].cb >> 2);
    r[window_reg::border_cr] = uint32_t(frame_colours_[colour].cr >> 2);
}

void vxproc_multiviewer_driver::set_audio_meters(bool on, const int32_t* active, const float* left, const float* right)
{
    // The arrays are kept by pointer and read on each field by update_meters, so they must stay
    // valid until they are replaced here. If one of the three is null, the meters count as off.
    meters_on_ = on;
    audio_active_ = active;
    audio_left_ = left;
    audio_right_ = right;
}

void vxproc_multiviewer_driver::update_meters(uint32_t* block)
{
    if (block == nullptr)
        return;
    const bool arrays = audio_active_ != nullptr && audio_left_ != nullptr && audio_right_ != nullptr;
    auto entry_on = [&](int e) { return arrays && meters_on_ && audio_active_[e] != 0; };
    auto left = [&](int e) { return arrays ? audio_left_[e] : -100.0f; };
    auto right = [&](int e) { return arrays ? audio_right_[e] : -100.0f; };
    const int count = std::clamp(tile_count_, 0, int(small_tiles));
    for (int k = 0; k < count; ++k) {
        const int s = tile_sources_[k];
        // Inputs 1 to 12 use audio entries 0 to 11. Other sources have no entry, so their meter is
        // switched off and fed a fixed level.
        if (s >= 1 && s <= 12)
            set_meter(block, k, true, entry_on(s - 1), left(s - 1), right(s - 1));
        else
            set_meter(block, k, true, false, 0.0f, 0.0f);
    }
    // Large window 0 shows the programme (entry 15) and, as its second
    // pair, entry 16; large window 1 the preview (entry 14).
    static constexpr int large_entries[3][2] = {{12, 15}, {13, 14}, {14, 16}};
    for (const auto& m : large_entries)
        set_meter(block, m[0], false, entry_on(m[1]), left(m[1]), right(m[1]));
    uint32_t* G3 = block + group_base(3);
    // Meter 14 is window 2 of group 3, so its pair lies at offsets 8 and 9. The copy puts it next
    // to large window 0's own pair at 0 and 1.
    G3[group::meter_levels + 2] = G3[group::meter_levels + 8];
    G3[group::meter_levels + 3] = G3[group::meter_levels + 9];
}

void vxproc_multiviewer_driver::set_meter(uint32_t* block, int k, bool small, bool on, float left, float right)
{
    if (k < 0 || k >= meter_count)
        return;
    const int w = k % 4;
    uint32_t* G = block + group_base(k / 4);
    if (on)
        G[group::meter_on] |= 1u << w;
    else
        G[group::meter_on] &= ~(1u << w);

    // A level of -60 gives 0 and a level of 0 gives the offset: 120 rows for small bars, 240 for
    // large ones. Interlace halves both figures, and 720p halves those of the small bars again, so
    // -60 stays at the bottom each time.
    float gain = small ? 2.0f : 4.0f;
    float offset = small ? 120.0f : 240.0f;
    const bool interlaced = context_ != nullptr && context_->format != nullptr && context_->format->interlaced;
    if (interlaced) {
        gain /= 2.0f;
        offset /= 2.0f;
    }
    if (small && meter_720p_) {
        gain /= 2.0f;
        offset /= 2.0f;
    }
    const float levels[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        int32_t m = meter_int(levels[side] * gain + offset);
        if (m < 2)
            m = 2;
        int32_t& peak = peaks_[side][k];
        // A rising level shows at once; a falling one decays by an eighth.
        if (m <= peak)
            m = int32_t((int64_t(m) + 7 * int64_t(peak)) * 32 >> 8);
        peak = m;
        G[group::meter_levels + 4 * w + side] = uint32_t(peak + 2);
    }
}

void vxproc_multiviewer_driver::set_input_status(const multi_image* settings, const inputs_section* in)
{
    for (int i = 0; i < inputs; ++i) {
        uint32_t status = 0;
        if (settings != nullptr && in != nullptr && settings->input_status != 0) {
            const input_slot& slot = in->input[i];
            // Bit 0 means no signal and the presence mode starts at bit 1, which is how label_text
            // takes it apart. An absent input in mode 2 gives 5. With the setting off all words
            // are 0 and the labels show no status.
            status = (slot.status.present == 0 ? 1u : 0u) | (uint32_t(slot.presence_mode) << 1);
        }
        input_status_[i] = status;
    }
}

void vxproc_multiviewer_driver::input_status_changed()
{
    for (int i = 0; i < inputs; ++i)
        if (input_status_[i] != input_shadows_[i]) {
            redraw_[i].store(true);
            input_shadows_[i] = input_status_[i];
        }
}

void vxproc_multiviewer_driver::set_name(int position, const uint16_t* units, int count)
{
    if (position < 0 || position > 11)
        return;
    count = std::clamp(count, 0, int(name_units));
    // A null name counts as empty: the stored units all become blanks and the length 0.
    if (units == nullptr)
        count = 0;
    {
        std::lock_guard<std::mutex> lock(names_mutex_);
        for (int i = 0; i < name_units; ++i)
            names_[position][i] = i < count ? units[i] : u' ';
        name_lengths_[position] = uint8_t(count);
    }
    // Marked after the name is stored. Marked earlier, the label could be drawn with the old name
    // and its mark used up.
    redraw_[position].store(true);
}

int vxproc_multiviewer_driver::get_name(int position, uint16_t* units) const
{
    if (position < 0 || position >= labels || units == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(names_mutex_);
    // At most name_units are copied, so a buffer of that size is enough; the result is the number
    // of units written.
    const int n = std::min<int>(name_lengths_[position], name_units);
    for (int i = 0; i < n; ++i)
        units[i] = names_[position][i];
    return n;
}

void vxproc_multiviewer_driver::reset_names()
{
    std::lock_guard<std::mutex> lock(names_mutex_);
    for (int i = 0; i < labels; ++i) {
        const std::u16string text = default_names[i].text;
        const int length = default_names[i].length;
        for (int k = 0; k < name_units; ++k)
            names_[i][k] = k < length ? (k < int(text.size()) ? text[size_t(k)] : 0) : u' ';
        name_lengths_[i] = uint8_t(length);
        // The marks are cleared, not set, so process_messages passes force to render_labels after
        // a reset to get the names on screen.
        redraw_[i].store(false);
    }
}

std::u16string vxproc_multiviewer_driver::label_text(int s, const multi_image& S) const
{
    std::u16string text;
    // Names and status are found by channel, while the number in front of the name is the source
    // number itself. With a source map the two can differ.
    const int L = source_channel(s);
    if (S.source_numbers != 0 && s <= 12)
        append_ascii(text, (std::to_string(s) + ". ").c_str());
    if (L < labels) {
        uint16_t units[name_units];
        int n = 0;
        {
            // The units are copied out under the lock because set_name may change them meanwhile;
            // the text is put together after it is released.
            std::lock_guard<std::mutex> lock(names_mutex_);
            n = std::min<int>(name_lengths_[L], name_units);
            std::copy(names_[L], names_[L] + n, units);
        }
        text.append(units, units + n);
    }
    if (S.input_status != 0 && L < small_tiles && input_status_[L] != 0) {
        const uint32_t status = input_status_[L];
        // Undoes the packing of set_input_status: three bits of mode above the no-signal bit. A
        // present input with presence mode 9 has status 18, which reads as mode 1 with bit 16 set
        // and adds "frz" and then "sd".
        const uint32_t mode = (status >> 1) & 7u;
        text.push_back(u' ');
        if (mode == 1)
            append_ascii(text, "frz");
        if (mode == 2)
            append_ascii(text, "stl");
        if (mode == 3)
            append_ascii(text, "clp");
        if ((status & 16u) != 0)
            append_ascii(text, "sd");
        // The star for a missing signal is left out when a mode already explains what is shown.
        if ((status & 1u) != 0 && mode == 0)
            text.push_back(u'*');
    }
    if (text.size() > size_t(label_text_units))
        text.resize(size_t(label_text_units));
    return text;
}

void vxproc_multiviewer_driver::render_labels(int count, bool force, const multi_image& S)
{
    // Small models keep two groups of four in step. Names and redraw marks go from 4 to 7 up to 8
    // to 11, while the input status goes the other way.
    if (small_model_) {
        std::lock_guard<std::mutex> lock(names_mutex_);
        for (int i = 4; i <= 7; ++i) {
            if (redraw_[i].load())
                redraw_[i + 4].store(true);
            std::copy(names_[i], names_[i] + name_units, names_[i + 4]);
            name_lengths_[i + 4] = name_lengths_[i];
            input_status_[i] = input_status_[i + 4];
        }
    }
    if (S.source_numbers != numbers_copy_) {
        // The number is part of the label text, so turning it on or off concerns all shown labels
        // and not just marked ones.
        numbers_copy_ = S.source_numbers;
        force = true;
    }
    // Taken once: a name set while the labels are drawn marks its label
    // again and is drawn on the next field.
    bool marked[labels];
    for (int i = 0; i < labels; ++i)
        marked[i] = redraw_[i].exchange(false);
    count = std::clamp(count, 0, int(small_tiles));
    for (int k = 0; k < count; ++k) {
        const int s = tile_sources_[k];
        const int L = source_channel(s);
        // A label beyond the table has no mark of its own and is drawn only when forced. Several
        // tiles showing one source are all drawn, as the marks were taken before the loop.
        if (!force && !(L < labels && marked[L]))
            continue;
        render_label(label_text(s, S), k);
    }
}

void vxproc_multiviewer_driver::render_status_line(const multi_image& S)
{
    // The four positions go to label slots 12, 13, 16 and 17.
    for (int pos = 0; pos < 4; ++pos) {
        const int32_t value = S.label_source[pos];
        if (value == large_shadows_[pos])
            continue;
        // Stored before the search, so a value missing from the table is looked up once and then
        // left alone; the slot keeps its old label.
        large_shadows_[pos] = value;
        for (int a = 0; a < int(sizeof large_label_values / sizeof large_label_values[0]); ++a) {
            if (large_label_values[a] != value)
                continue;
            const int entry = 16 + a;
            std::u16string name;
            {
                std::lock_guard<std::mutex> lock(names_mutex_);
                const int n = std::min<int>(name_lengths_[entry], name_units);
                name.assign(names_[entry], names_[entry] + n);
            }
            render_label(name, pos < 2 ? 12 + pos : 14 + pos);
            break;
        }
    }
    if (!status_redraw_)
        return;
    status_redraw_ = false;
    if (status_kind_ <= status_none) {
        // When a status ends, its text still stands in slot 13. Clearing the shadows makes the
        // next field draw the normal labels of slots 12 and 13 over it.
        large_shadows_[0] = large_shadows_[1] = -1;
        return;
    }
    // Goes to the slot of position 1 and is drawn after the loop above, so it covers a label sent
    // there on the same field.
    render_label(status_text(status_kind_, status_counter_, status_total_), 13);
}

std::u16string vxproc_multiviewer_driver::status_text(int kind, int counter_in, int total_in)
{
    std::u16string text;
    // Widened so that adding or subtracting 1 cannot overflow, whatever number a message carries.
    const long long counter = counter_in;
    const long long total = total_in;
    switch (kind) {
    case status_clip_load:
    case status_logo_load:
        append_ascii(text, kind == status_clip_load ? "Loading Clip " : "Loading Logo ");
        append_number(text, counter + 1);
        // A total of 100 or more is left out. Counter 4 and total 20 give "Loading Clip 5/20"; the
        // load counters start at 0 and the import counters are shown as they come.
        if (total < 100) {
            text.push_back(u'/');
            append_number(text, total);
        }
        break;
    case status_still_load:
        // Counters 0 and 1 are "St1" and "St2"; from 2 on the count starts again, so 2 is "Ip1".
        if (counter < 2) {
            append_ascii(text, "Loading Still St");
            append_number(text, counter + 1);
        } else {
            append_ascii(text, "Loading Still Ip");
            append_number(text, counter - 1);
        }
        break;
    case status_clip_import:
    case status_logo_import:
        append_ascii(text, kind == status_clip_import ? "Imprt Clip " : "Imprt Logo ");
        append_number(text, counter);
        if (total < 100) {
            text.push_back(u':');
            append_number(text, total);
        }
        break;
    case status_import_failed: {
        // counter: the item, total: its file type.
        static const char* const kinds[6] = {"Mem ", "Still ", "Clip ", "Logo ", "Ani ", "Layout "};
        append_ascii(text, "Imprt Err ");
        // An unknown file type leaves just the item number; type 3 with item 2 reads "Imprt Err
        // Logo 2".
        if (total >= 0 && total < 6)
            append_ascii(text, kinds[total]);
        append_number(text, counter);
        break;
    }
    default:
        append_ascii(text, "Import Still ");
        append_number(text, counter);
        break;
    }
    return text;
}

void vxproc_multiviewer_driver::process_messages(const multi_image& S)
{
    mailbox_message m{};
    // The second multiviewer takes a single kind of message. The first one handles the rest and
    // passes a name reset on.
    if (instance_ == 1) {
        if (take_message_if(msg_mv2_reset_names, &m)) {
            std::puts("vxproc_multiviewer_driver::process_messages: MV2 reset names");
            reset_names();
            render_labels(tile_count_, true, S);
        }
        return;
    }
    static const int32_t taken[] = {msg_mv1_reset_names,        msg_clip_load_progress,   msg_status_clear,
                                    msg_still_import_progress,  msg_clip_import_progress, msg_logo_import_progress,
                                    msg_ani_logo_load_progress, msg_status_clear_9,       msg_still_loading,
                                    msg_still_load_done,        msg_import_failed};
    int32_t id = msg_none;
    // At most one message is taken per field. The array order is the priority, so a name reset
    // goes ahead of waiting progress messages.
    for (int32_t t : taken)
        if (take_message_if(t, &m)) {
            id = t;
            break;
        }
    switch (id) {
    case msg_mv1_reset_names:
        std::puts("vxproc_multiviewer_driver::process_messages: MV1 reset names");
        reset_names();
        render_labels(tile_count_, true, S);
        // Posted after the first multiviewer has reset its own names; the second one takes it in
        // its branch above.
        post_message(msg_mv2_reset_names);
        return;
    case msg_clip_load_progress: status_kind_ = status_clip_load; break;
    case msg_ani_logo_load_progress: status_kind_ = status_logo_load; break;
    case msg_still_loading: status_kind_ = status_still_load; break;
    case msg_clip_import_progress: status_kind_ = status_clip_import; break;
    case msg_logo_import_progress: status_kind_ = status_logo_import; break;
    case msg_still_import_progress: status_kind_ = status_still_import; break;
    case msg_import_failed: status_kind_ = status_import_failed; break;
    case msg_status_clear:
    case msg_status_clear_9:
    case msg_still_load_done: status_kind_ = status_none; break;
    default: return;
    }
    status_counter_ = m.w1;
    status_total_ = id == msg_still_loading ? 0 : m.w2;
    // Set last, for the status messages alone; a name reset and an empty mailbox have returned by
    // now and leave the status line as it was.
    status_redraw_ = true;
}

void vxproc_multiviewer_driver::label_address(int instance, int slot, int word, int& page, int& reg)
{
    page = instance == 1 ? direct_page::mv2_labels : direct_page::mv1_labels;
    // With 1,024 words a slot, slot 15 starts at 15360 on the first page, and slot 16 starts at
    // 0x4000, which becomes register 0 of the next page.
    reg = slot * label_slot_words + word;
    // Register 0x4000 of a page would be the page-select address itself.
    if (reg >= 0x4000) {
        page += 1;
        reg -= 0x4000;
    }
}

void vxproc_multiviewer_driver::select_label_page(int page)
{
    // Saves a register write for each label on the same page; this works only while page_selected_
    // is set to -1 whenever another page may have been selected.
    if (page == page_selected_)
        return;
    vxproc_direct_enable_set(fpga_switcher, page);
    page_selected_ = page;
}

void vxproc_multiviewer_driver::render_label(const std::u16string& text, int slot)
{
    // Also covers send_label, which uses the renderer without checking it.
    if (renderer_ == nullptr)
        return;
    // One bitmap serves all labels, so it has to be cleared, drawn and sent before the next label
    // is started. Callers hold the FPGA guard, which send_label needs for its register writes.
    renderer_->clear_label_bitmap();
    const gadget_rect r{0, 0, 256, 32};
    std::vector<uint16_t> units(text.begin(), text.end());
    renderer_->draw_text(true, units.data(), int(units.size()), r, 1, 0);
    send_label(slot);
}

void vxproc_multiviewer_driver::send_label(int slot)
{
    // The bitmap is read in place, a cell clamped to 255 and 0 outside it.
    const uint32_t* const cells = renderer_->label_cells();
    const int width = renderer_->label_width(), height = renderer_->label_height();
    auto cell = [&](int x, int y) -> uint32_t {
        // As unsigned numbers negative coordinates become very large, so one comparison covers
        // both ends.
        if (cells == nullptr || unsigned(x) >= unsigned(width) || unsigned(y) >= unsigned(height))
            return 0;
        return std::min<uint32_t>(cells[x + size_t(y) * size_t(width)], 255u);
    };
    // A slot's 1,024 words never straddle a page: one page select at most.
    static_assert(0x4000 % label_slot_words == 0);
    int page, base;
    label_address(instance_, slot, 0, page, base);
    select_label_page(page);
    // The label's address and data pairs, sent in one go in the order made.
    int n = 0;
    auto write = [&](int word, uint32_t value) {
        label_pairs_[2 * n] = uint32_t(direct_reg_base + base + word);
        label_pairs_[2 * n + 1] = value;
        ++n;
    };
    if (!label_720p_) {
        // Cells (8c + l, y) lie side by side in row y. Outside the ink every
        // cell is 0, and so is every word there: only the text's few words
        // are packed.
        const bool whole = cells != nullptr && width >= 256 && height >= 32;
        const vxproc_menu_gadget_driver::label_box ink = renderer_->label_ink();
        for (int c = 0; c < 32; ++c) {
            if (!whole) {
                for (int y = 0; y < 32; ++y) {
                    uint32_t word = 0;
                    for (int l = 0; l < 8; ++l)
                        word |= (cell(8 * c + l, y) >> 6) << (2 * l);
                    write(32 * c + (31 - y), word);
                }
                continue;
            }
            // Rows [y0, y1) of this group may hold ink.
            const bool inked = 8 * c + 8 > ink.x0 && 8 * c < ink.x1;
            // A group without ink gets the empty range 32 to 32, so the first loop writes all its
            // rows as 0. Blank words must still be sent, because the slot holds the previous text.
            const int y0 = inked ? std::clamp(ink.y0, 0, 32) : 32;
            const int y1 = inked ? std::clamp(ink.y1, y0, 32) : 32;
            for (int y = 0; y < y0; ++y)
                write(32 * c + (31 - y), 0);
            for (int y = y0; y < y1; ++y) {
                // min(cell, 255) >> 6 is min(cell >> 6, 3).
                const uint32_t* row = cells + size_t(y) * size_t(width) + 8 * c;
                uint32_t word = 0;
#pragma GCC unroll 8
                for (int l = 0; l < 8; ++l)
                    word |= std::min(row[l] >> 6, 3u) << (2 * l);
                // Rows are stored bottom up: y = 0, the top row, goes to the group's word 31.
                write(32 * c + (31 - y), word);
            }
            for (int y = y1; y < 32; ++y)
                write(32 * c + (31 - y), 0);
        }
        vxproc_write_pairs(fpga_switcher, label_pairs_, n, false);
        return;
    }
    for (int y = 0; y < label_height_720p; ++y)
        for (int c = 0; c < 22; ++c) {
            uint32_t word = 0;
            for (int l = 0; l < 8; ++l) {
                // Positions are in quarter cells and advance by 6, so the bitmap is shrunk to two
                // thirds, starting a quarter cell in. Output pixel 1 gives qx = 7, cell 1 with
                // fraction 3.
                const int qx = 1 + 6 * (8 * c + l);
                const int qy = 1 + 6 * y;
                const int cx = qx >> 2, cy = qy >> 2;
                const uint32_t fx = uint32_t(qx & 3), fy = uint32_t(qy & 3);
                const uint32_t tl = cell(cx, cy), tr = cell(cx + 1, cy);
                const uint32_t bl = cell(cx, cy + 1), br = cell(cx + 1, cy + 1);
                // The four weights add up to 16, so dividing by 1024 averages the cells and drops
                // to two bits in one step: four cells of 255 give 4080, which becomes 3.
                // Neighbours beyond the bitmap's edge count as 0.
                const uint32_t v = ((tl * (4 - fx) + tr * fx) * (4 - fy) + (bl * (4 - fx) + br * fx) * fy) >> 10;
                word |= (v & 3u) << (2 * l);
            }
            write(32 * c + (20 - y), word);
        }
    vxproc_write_pairs(fpga_switcher, label_pairs_, n, false);
}
