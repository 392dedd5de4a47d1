/*
 * Lays out four picture boxes and writes their windows, keys and borders into a register block.
 * initialise comes first: it keeps the context that set_standard reads and fills the record with
 * defaults. process_field does the per-field work: it may take a quick setup message that rewrites
 * the stored record, and from there on works on copies, so its corrections do not reach that
 * record. The boxes are handled in order and share one area budget, which favours the
 * lower-numbered ones.
 */
#include "mix_effect/vxproc_flex_src_driver.h"
#include "board/console_lines.h"

#include <cstdio>

#include "board/register_image.h"
#include "board/register_upload.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_standards.h"

// The upload rewrites the first flex source's window words late from word
// 40 on (board/register_upload.h).
static_assert(delayed_layout::flex_1_windows == reg1_block::flex_1 + flex_reg::windows);
static_assert(delayed_layout::window_first == window_reg::key_rect);

namespace {

// Frame stores the flex source composes from.
constexpr int flex_frames[4] = {44, 46, 48, 50};

// Boxes of a full picture size keep a sliver of crop at the sides, so the
// scaler never reads past the source line.
constexpr float full_size = 0.9995f;
constexpr float full_size_side_crop = 0.2f;

// Picture height in widths of the preset layouts.
constexpr float preset_aspect = 9.0f / 16.0f;

// Leaves colour_1 and the side widths of the border alone; quick_setup sets those after its
// switch, for boxes that are off as well.
void set_box(pinp_tile& t, float size, float x, float y, float crop_sides, float crop_top_bottom)
{
    t.on = 1;
    t.space.x = x;
    t.space.y = y;
    t.space.stretch_x = 1.0f;
    t.space.stretch_y = 1.0f;
    t.space.size = size;
    t.crop.all = 0.0f;
    t.crop.left = crop_sides;
    t.crop.right = crop_sides;
    t.crop.top = crop_top_bottom;
    t.crop.bottom = crop_top_bottom;
    t.crop.softness = 0.0f;
    t.border_width.all = 2.0f;
    t.border.style = border_style_lit_b_only;
    t.border.opacity = 100.0f;
    t.border.light_angle = 35.0f;
    t.border.inner_softness = 0.0f;
    t.border.inner_width = 50.0f;
    t.border.outline_softness = 0.0f;
}

void box_off(pinp_tile& t) { t.on = 0; }

// Quadrant layout of presets 0 and 1's neighbours: x left for even boxes,
// y up for the first two.
float quadrant_x(int k) { return k % 2 == 0 ? -0.25f : 0.25f; }
// y counts in picture widths, so a quarter of the height is 0.25 * 9 / 16 = 0.140625. Boxes 0 to 3
// run top left, top right, bottom left, bottom right.
float quadrant_y(int k) { return k < 2 ? 0.25f * preset_aspect : -0.25f * preset_aspect; }

uint32_t word_of(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

void vxproc_flex_src_driver::initialise(picture_in_picture* record, const driver_context* context, uint32_t* block)
{
    // The pointer is kept, not a copy, so the context must stay alive as long as the driver uses
    // it.
    context_ = context;
    product_line_ = context != nullptr && context->product != nullptr ? context->product->product_line : 0;
    vxproc_window_geometry::initialise(context != nullptr ? context->format : nullptr);
    if (block != nullptr) {
        block[flex_reg::store_zero] = 0;
        block[flex_reg::store_mask] = 15;
        for (int k = 0; k < 4; ++k) {
            block[flex_reg::stores_a + k] = switcher_store_address(flex_frames[k]);
            block[flex_reg::stores_b + k] = switcher_store_address(flex_frames[k]);
        }
    }
    if (record == nullptr)
        return;
    for (int s = 0; s < 5; ++s)
        record->head.source[s] = s + 1;
    // Centres 0.5 apart and a size of 0.45 leave 0.05 between neighbours in a row. The on flags
    // stay as they were.
    for (int k = 0; k < 4; ++k) {
        pinp_tile& t = record->tile[k];
        t.space.stretch_x = 1.0f;
        t.space.stretch_y = 1.0f;
        t.space.size = 0.45f;
        t.space.x = quadrant_x(k);
        t.space.y = quadrant_y(k);
        t.crop = edge_effect{};
        t.border_width = edge_effect{};
        t.border_width.all = 3.0f;
    }
}

void vxproc_flex_src_driver::write_markers(uint32_t m, uint32_t* block)
{
    block[flex_reg::marker] = section_open_marker(m);
    block[flex_reg::store_marker] = section_open_marker(m + 1);
    // Box k takes marker number m + 2 + k, so box 3 uses m + 5 and the caller must keep the
    // numbers from m up to there free.
    for (uint32_t k = 0; k < flex_reg::box_count; ++k)
        block[flex_reg::windows + window_reg::words * k] = section_open_marker(m + 2 + k);
}

void vxproc_flex_src_driver::set_standard(const hardware_standard_row& timing, uint32_t* block)
{
    hardware_standard_ = timing.column;
    const bool interlaced = context_ != nullptr && context_->format != nullptr && context_->format->interlaced;
    block[flex_reg::raster] = interlaced ? 9 : 1;
    // Only the HD timings set the line: the others keep the last HD one's.
    if (timing.hd()) {
        // Counts are stored negative, in two's complement: 1920 active samples give -1920 here and
        // a line_start of -1976.
        block[flex_reg::line_total] = word_of(1 - timing.size.line_samples);
        block[flex_reg::line_active] = word_of(-timing.size.active_samples);
    }
    // Read back from the block, which must therefore still hold the line_active of the last HD
    // timing.
    block[flex_reg::line_start] = block[flex_reg::line_active] - 56u;
}

void vxproc_flex_src_driver::quick_setup(picture_in_picture& r, int32_t p)
{
    console_line::flex_quick_setup.print(p);
    std::fflush(stdout);
    for (int k = 0; k < 4; ++k) {
        pinp_tile& t = r.tile[k];
        const float fk = static_cast<float>(k);
        switch (p) {
        case 0: set_box(t, 0.44f, quadrant_x(k), quadrant_y(k), 0.0f, 0.0f); break;
        // The centres fall at -0.365, -0.115, 0.135 and 0.385. Cropping 37.5 percent off both
        // sides leaves a quarter of 0.9, so strips 0.225 wide sit 0.25 apart.
        case 1:
            // Four vertical strips side by side.
            set_box(t, 0.9f, fk * 0.25f - 0.375f + 0.01f, 0.0f, 37.5f, 10.0f);
            break;
        case 2:
            // Three small boxes in a column on the left, one large on the right.
            if (k < 3)
                set_box(t, 0.3f, -0.31333333f, static_cast<float>(1 - k) / 3.2f * preset_aspect, 0.0f, 0.0f);
            else
                set_box(t, 0.6f, 0.16666667f, 0.0f, 0.0f, 0.0f);
            break;
        // Cropping 26 percent off both sides leaves 48 percent of 0.95, so two boxes 0.456 wide
        // with centres 0.48 apart leave a gap of 0.024.
        case 3:
            if (k < 2)
                set_box(t, 0.95f, k == 0 ? -0.24f : 0.24f, 0.0f, 26.0f, 0.0f);
            else
                box_off(t);
            break;
        case 4:
            if (k < 3)
                set_box(t, 0.95f, (fk - 1.0f) * 0.33f, 0.0f, 34.0f, 0.0f);
            else
                box_off(t);
            break;
        case 5:
            if (k == 0)
                set_box(t, 0.95f, -0.24f, 0.0f, 26.0f, 0.0f);
            else if (k < 3)
                set_box(t, 0.47f, 0.24f, k == 1 ? 0.25f * preset_aspect : -0.25f * preset_aspect, 10.0f, 0.0f);
            else
                box_off(t);
            break;
        default: break;  // colour only
        }
        // Runs for unknown presets and switched-off boxes too. The four side widths go to 0, while
        // border_width.all keeps the 2 from set_box or whatever the record held.
        t.border.colour_1 = hsv_colour{40.0f, 90.0f, 50.0f};
        t.border_width.left = 0.0f;
        t.border_width.right = 0.0f;
        t.border_width.top = 0.0f;
        t.border_width.bottom = 0.0f;
        t.border_width.softness = 0.0f;
    }
}

void vxproc_flex_src_driver::process_messages(picture_in_picture* record)
{
    mailbox_message msg;
    // The null test stands first so that without a record the message is not taken.
    if (record == nullptr || !take_message_if(msg_flex_quick_setup, &msg))
        return;
    quick_setup(*record, msg.w1);
}

void vxproc_flex_src_driver::process_field(picture_in_picture* record, bool inset, bool unit_stretch,
                                           bool take_messages, bool merge_second, uint32_t* block)
{
    if (record == nullptr || block == nullptr)
        return;
    // Messages come before the copy below, so a new layout is already drawn in this field.
    if (take_messages)
        process_messages(record);

    picture_in_picture work = *record;
    // Needs a second record directly behind the first. Its on flags are merged in, but a box it
    // turns on is drawn with the first record's geometry.
    if (merge_second) {
        const picture_in_picture& second = record[1];
        for (int k = 0; k < 4; ++k)
            work.tile[k].on |= second.tile[k].on;
    }

    block[flex_reg::key_on] = work.head.key_on != 0 ? 1 : 0;

    int64_t accepted = 0;
    for (int k = 0; k < flex_reg::box_count; ++k) {
        pinp_tile t = work.tile[k];
        // At size 1 a side crop of 0 becomes 0.2 while one of 5 stays. The negated tests also
        // replace NaN.
        if (t.space.size >= full_size && t.crop.all < 1.0f) {
            if (!(t.crop.left >= full_size_side_crop))
                t.crop.left = full_size_side_crop;
            if (!(t.crop.right >= full_size_side_crop))
                t.crop.right = full_size_side_crop;
        }
        if (t.border.style == border_style_none)
            t.border_width.all = 0.0f;

        // Boxes beyond what the scalers can draw in a field stay off.
        bool enabled = t.on != 0;
        // A refused box adds nothing to the sum, so a later, smaller one can still fit: with a
        // budget of 100, areas 60, 50 and 30 draw the first and third.
        const int64_t area = window_area(t, enabled, unit_stretch);
        if (accepted + area > area_budget)
            enabled = false;
        else
            accepted += area;

        uint32_t* w = block + flex_reg::windows + window_reg::words * k;
        const bool valid = calc_window(t, enabled, false, unit_stretch, false, w);
        // Must follow calc_window, because the filters are chosen from the step words read back
        // out of this box's window.
        choose_filters(static_cast<int32_t>(w[window_reg::h_step]), static_cast<int32_t>(w[window_reg::v_step]),
                       w + window_reg::filters);

        float softness = t.crop.softness;
        float edges[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (!valid) {
            // An empty key.
            edges[1] = edges[2] = edges[3] = edges[4] = 60.0f;
            softness = 0.0f;
        }
        // A softness of 4 gives 2 here. For an invalid box softness is already 0, so this entry
        // stays 0.
        if (inset && t.border.style == border_style_none)
            edges[0] = softness * 0.5f;
        calc_soft_edge(edges, &softness, false, false, false, 0, w + window_reg::key_rect, w + window_reg::key_gain);
        calc_border(t, 0, false, false, w + window_reg::key_rect);
    }
}
