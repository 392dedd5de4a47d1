/*
 * Turns wipe settings into register words for a pattern's coordinate system and edge levels, and
 * builds the FPGA's square-root table. The pattern number selects fixed shape data or a
 * user-adjustable case, and transform maps the raster corners into the pattern's rotated axes.
 * generate then places the edge between two end levels and remembers position and level, so its
 * result depends on the previous call. set_aspect must run first and a raster must be bound, or
 * the coordinate steps come out as zero. generate only fills the caller's buffer; the table is
 * written to the board.
 */
#include "mix_effect/wipe_generator.h"

#include <cmath>
#include <cstdint>

#include "board/saturate.h"
#include "board/vxproc_fpga_driver.h"
#include "state/video_format.h"

namespace {

using kind = vxproc_wipe_generator::shape_kind;

// Angles are held in turns, so 0.125 is 45 degrees and 0.25 is a quarter turn.
constexpr float two_pi = 6.2831907f;
// Lower limit for the divisors of the softness gains: at 1/255 the gain is 2 x 255 x 256 = 130560,
// and a softness of 0 never reaches the division.
constexpr float min_softness = 0.003921569f;  // 1/255

// Negative values keep their two's complement bit pattern in the unsigned word.
void put(uint32_t* w, int k, int32_t v) { w[k] = static_cast<uint32_t>(v); }

// -fix(a, k) - fix(b, k) without overflow.
int32_t neg_sum(float a, float b, float k)
{
    // Both the negation and the sum are done in 64 bits, because -INT32_MIN and the sum of two
    // large terms do not fit in 32.
    return saturate_int32(-int64_t{scale_to_int(a, k)} - int64_t{scale_to_int(b, k)});
}

}  // namespace

// Neither index is checked when used: a table entry's number must be a row of shapes (0..30), an
// adjustable one a variant (0..2). Several patterns may share a row; 34 to 42 draw the same shape
// as pattern 1, and 43 the same as pattern 12.
const vxproc_wipe_generator::pattern_entry vxproc_wipe_generator::patterns[wipe_pattern_count] = {
    {kind::table, 0},      {kind::table, 1},      {kind::table, 2},      {kind::table, 3},   // 1-4
    {kind::table, 4},      {kind::table, 5},      {kind::table, 6},      {kind::table, 7},   // 5-8
    {kind::table, 11},     {kind::table, 8},      {kind::table, 10},     {kind::table, 9},   // 9-12
    {kind::table, 14},     {kind::table, 15},     {kind::table, 16},     {kind::table, 17},  // 13-16
    {kind::table, 18},                                                                       // 17
    {kind::table, 27},     {kind::table, 29},     {kind::table, 28},                         // 18-20
    {kind::table, 23},     {kind::table, 26},     {kind::table, 24},     {kind::table, 25},  // 21-24
    {kind::table, 19},     {kind::table, 20},     {kind::table, 21},     {kind::table, 22},  // 25-28
    {kind::adjustable, 0}, {kind::adjustable, 1}, {kind::adjustable, 2},                     // 29-31
    {kind::deg45, 0},                                                                        // 32
    {kind::table, 30},                                                                       // 33
    {kind::table, 0},      {kind::table, 0},      {kind::table, 0},      {kind::table, 0},   // 34-37
    {kind::table, 0},      {kind::table, 0},      {kind::table, 0},      {kind::table, 0},   // 38-41
    {kind::table, 0},                                                                        // 42
    {kind::table, 9},                                                                        // 43
};

// x, y, end level, stretch, level offset, rotation flag, angle (turns),
// W[18..21], W[4] bits 0 and 1, W[17].
const vxproc_wipe_generator::shape_row vxproc_wipe_generator::shapes[wipe_shape_count] = {
    {-0.5f, 0.0f, 1.0f, 0.0f, 0.0f, false, 0.0f, 1, 0, 0, 0},          // 0
    {0.0f, 0.375f, 0.75f, 0.0f, 0.0f, false, 0.25f, 1, 0, 0, 0},       // 1
    {-0.5f, 0.499f, 1.413f, -0.34f, 0.0f, false, 0.125f, 1, 0, 0, 0},  // 2
    {0.5f, 0.499f, 1.413f, -0.34f, 0.0f, false, 0.375f, 1, 0, 0, 0},   // 3
    {0.0f, 0.0f, 0.503f, 0.0f, 0.0f, false, 0.0f, 1, 0, 0, 0},         // 4
    {0.0f, 0.0f, 0.38f, 0.0f, 0.0f, false, 0.25f, 1, 0, 0, 0},         // 5
    {0.0f, 0.0f, 0.71f, -0.34f, 0.0f, false, 0.125f, 1, 0, 0, 0},      // 6
    {0.0f, 0.0f, 0.71f, -0.34f, 0.0f, false, 0.375f, 1, 0, 0, 0},      // 7
    {0.0f, 0.375f, 1.4f, 0.5f, 0.0f, false, 0.375f, 0, 1, 0, 0},       // 8
    {0.0f, -0.375f, 1.4f, 0.5f, 0.0f, false, -0.375f, 0, 1, 0, 0},     // 9
    {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, false, 0.625f, 0, 0, 1, 0},         // 10
    {-0.5f, 0.0f, 1.0f, 0.0f, 0.0f, false, -0.125f, 0, 0, 1, 0},       // 11
    {0.0f, 1.0f, 0.71f, 0.5f, 0.351f, false, 0.375f, 1, 1, 0, 0},      // 12
    {1.0f, 0.0f, 0.725f, -0.34f, 0.343f, false, 0.375f, 1, 1, 1, 0},   // 13
    {0.125f, 0.0f, 0.71f, -0.34f, 0.0f, false, 0.375f, 1, 0, 1, 0},    // 14
    {0.0f, -0.125f, 0.71f, -0.34f, 0.0f, false, 0.375f, 1, 1, 0, 0},   // 15
    {-0.125f, 0.0f, 0.71f, -0.34f, 0.0f, false, 0.1254f, 1, 0, 1, 0},  // 16
    {0.0f, 0.125f, 0.71f, -0.34f, 0.0f, false, 0.1254f, 1, 1, 0, 0},   // 17
    {0.0f, 0.0f, 0.52f, -0.34f, 0.0f, false, 0.0f, 1, 0, 0, 2},        // 18
    {-0.5f, 0.375f, 1.0f, -0.34f, 0.0f, false, 0.0f, 1, 0, 0, 2},      // 19
    {0.5f, 0.375f, 1.0f, -0.34f, 0.0f, false, 0.0f, 1, 0, 0, 2},       // 20
    {0.5f, -0.375f, 1.0f, -0.34f, 0.0f, false, 0.0f, 1, 0, 0, 2},      // 21
    {-0.5f, -0.375f, 1.0f, -0.34f, 0.0f, false, 0.0f, 1, 0, 0, 2},     // 22
    {0.0f, 0.5f, 1.0f, 0.75f, 0.0f, false, 0.0f, 1, 0, 0, 2},          // 23
    {0.0f, -0.5f, 1.0f, 0.75f, 0.0f, false, 0.0f, 1, 0, 0, 2},         // 24
    {-0.5f, 0.0f, 1.0f, -1.65f, 0.0f, false, 0.0f, 1, 0, 0, 2},        // 25
    {0.5f, 0.0f, 1.0f, -1.65f, 0.0f, false, 0.0f, 1, 0, 0, 2},         // 26
    {0.0f, 0.0f, 0.375f, 0.0f, 0.0f, false, 0.0f, 1, 0, 0, 1},         // 27
    {0.0f, 0.0f, 0.5f, -0.34f, 0.0f, false, 0.375f, 1, 1, 1, 1},       // 28
    {0.0f, 0.0f, 0.6f, 0.0f, 0.0f, false, 0.625f, 0, 1, 1, 0},         // 29
    {0.0f, 0.0f, 1.414f, 0.0f, -0.707f, true, 0.0f, 0, 0, 0, 0},       // 30
};

void vxproc_wipe_generator::initialise(switcher_section* /*section*/, register_image* /*image*/,
                                       const video_format* format)
{
    // Without a raster the unit format stands in, so format_ is non-null after this call.
    format_ = format != nullptr ? format : &unit_video_format();
    uint32_t table[wipe_sqrt_entries];
    compute_sqrt_table(table);
    write_sqrt_table(table);
}

void vxproc_wipe_generator::set_aspect(float aspect)
{
    // Coordinates are fractions of the raster width with the origin at the centre and y upwards.
    // An aspect of 0.5625 puts top and bottom at +0.28125 and -0.28125.
    left_ = -0.5f;
    top_ = aspect / 2.0f;
    right_ = 0.5f;
    bottom_ = -aspect / 2.0f;
}

void vxproc_wipe_generator::compute_sqrt_table(uint32_t* table)
{
    // Entry i is sqrt(i / 512) in 1/65536, rounded to nearest: entry 128 is 0.5, stored as 32768,
    // and entry 511 is 65472.
    for (int i = 0; i < wipe_sqrt_entries; ++i) {
        float v = std::sqrt(static_cast<float>(i) / 512.0f) * 65536.0f;
        if (v > 65536.0f)
            v = 65536.0f;
        table[i] = static_cast<uint32_t>(static_cast<int32_t>(v + 0.5f));
    }
}

void vxproc_wipe_generator::write_sqrt_table(const uint32_t* table)
{
    vxproc_set_trace(false);
    // Held until the function returns, so the page selection and the 512 writes that rely on it
    // stay together.
    vxproc_fpga_guard lock;
    vxproc_direct_enable_set(fpga_switcher, wipe_sqrt_page);
    for (int i = 0; i < wipe_sqrt_entries; ++i)
        vxproc_direct_write(fpga_switcher, i, table[i]);
}

void vxproc_wipe_generator::transform(float x, float y, float angle, float e, uint32_t* w) const
{
    const float a = angle * two_pi;
    const float C = std::cos(a);
    const float S = std::sin(a);
    // The sign of the stretch chooses the axis: +0.5 multiplies u by 1.5, -0.34 multiplies v by
    // 1.34. Neither factor falls below 1.
    const float fx = e > 0.0f ? e + 1.0f : 1.0f;
    const float fy = e < 0.0f ? 1.0f - e : 1.0f;
    const float m = format_ != nullptr ? format_->inv_width : 0.0f;
    const float o = format_ != nullptr ? format_->inv_height : 0.0f;
    constexpr float k15 = 32768.0f;
    constexpr float k26 = 67108864.0f;

    const float dl = left_ - x;
    const float dr = right_ - x;
    const float dt = top_ - y;
    const float db = bottom_ - y;
    // U and V are the pattern coordinates of the raster's top left corner, the start values from
    // which the steps run.
    const float U = (dl * C - dt * S) * fx;
    const float V = (dl * S + dt * C) * fy;
    put(w, wipe_reg::u_start, scale_to_int(U, k15));
    put(w, wipe_reg::v_start, scale_to_int(V, k15));
    // Each step is the difference between two corners divided by the pixels or lines between them.
    // Shape row 0 has u = 0 at the left edge and 1 at the right, so 1920 pixels give 2^26 / 1920,
    // about 34952. Steps carry 11 more fraction bits than the start values, which keeps the
    // rounding error small when they are added up across a line.
    put(w, wipe_reg::u_pixel_step, scale_to_int(((dr * C - dt * S) * fx - U) * m, k26));
    put(w, wipe_reg::v_pixel_step, scale_to_int(((dr * S + dt * C) * fy - V) * m, k26));
    put(w, wipe_reg::u_line_step, scale_to_int(((dl * C - db * S) * fx - U) * o, k26));
    put(w, wipe_reg::v_line_step, scale_to_int(((dl * S + db * C) * fy - V) * o, k26));
}

void vxproc_wipe_generator::generate(wipe_settings& wipe, bool reverse, int /*index*/, float scale, uint32_t* w)
{
    // The record is changed only in the adjustable case; the other cases just read it.
    const int32_t pattern = wipe.pattern;
    const bool in_table = pattern >= wipe_pattern_first && pattern < wipe_pattern_first + wipe_pattern_count;
    const pattern_entry& entry = patterns[in_table ? pattern - wipe_pattern_first : 0];

    float offset = 0.0f;
    switch (entry.kind) {
    case shape_kind::table: {
        const shape_row& row = shapes[entry.param];
        // The shift binds before the OR, so bit1 lands in bit 1: row 29, with both set, gives mode
        // 3.
        put(w, wipe_reg::mode, row.bit0 | row.bit1 << 1);
        put(w, wipe_reg::shape, row.w17);
        for (int k = 0; k < wipe_reg::shape_word_count; ++k)
            put(w, wipe_reg::shape_words + k, row.w18_21);
        // Only a row with the rotation flag follows the user's angle; the others keep their own.
        transform(row.x, row.y, row.use_rotation ? wipe.rotation : row.angle, row.stretch, w);
        end_level_ = row.end;
        // Moves the level range without changing its length. Row 30 runs from 0 to 1.414 with
        // offset -0.707, so its edge crosses the centre from -0.707 to +0.707.
        offset = row.offset;
        break;
    }
    case shape_kind::adjustable: {
        static const float stretch_add[adjustable_variants] = {0.0f, -1.0f, 1.0f};
        static const float end[adjustable_variants] = {0.9f, 0.95f, 1.1f};
        const int v = entry.param;
        // Variants 1 and 2 have a fixed stretch of -1 and +1, which doubles v or u; variant 0 uses
        // the stretch from the settings.
        if (v == 1 || v == 2)
            wipe.stretch = 0.0f;
        // The limited position goes back into the record, keeping the pattern centre within half a
        // raster width of the middle on both axes.
        wipe.position.x = clamp_float_nan_lo(wipe.position.x, -0.5f, 0.5f);
        wipe.position.y = clamp_float_nan_lo(wipe.position.y, -0.5f, 0.5f);
        put(w, wipe_reg::mode, 0);
        put(w, wipe_reg::shape, wipe_reg::shape_adjustable);
        transform(wipe.position.x, wipe.position.y, wipe.rotation, wipe.stretch + stretch_add[v], w);
        end_level_ = end[v];
        break;
    }
    case shape_kind::deg45:
        put(w, wipe_reg::mode, 1);
        put(w, wipe_reg::shape, wipe_reg::shape_adjustable);
        transform(0.0f, 0.0f, 0.125f, wipe.stretch - 1.0f, w);
        end_level_ = 1.1f;
        break;
    }

    // Softness.
    const float s = wipe.softness * 0.01f;
    const float b = wipe.softness_balance * 0.01f;
    // The balance widens one side of the edge and leaves the other at the basic softness. With
    // softness 20 and balance 10, s1 is 0.3 and s2 is 0.2; with balance -10 they change places.
    const float s1 = clamp_float_nan_lo(b >= 0.0f ? s + b : s, min_softness, 1.0f);
    const float s2 = clamp_float_nan_lo(b < 0.0f ? s - b : s, min_softness, 1.0f);
    const float s3 = clamp_float_nan_lo(wipe.second_softness * 0.01f, min_softness, 1.0f);
    // A softer edge gets a smaller gain: full softness gives -512, the minimum softness about
    // -130560.
    put(w, wipe_reg::gain_1, saturate_int32(-int64_t{scale_to_int(2.0f / s1, 256.0f)}));
    put(w, wipe_reg::gain_2, saturate_int32(-int64_t{scale_to_int(2.0f / s2, 256.0f)}));
    put(w, wipe_reg::gain_3, saturate_int32(-int64_t{scale_to_int(2.0f / s3, 256.0f)}));
    w[wipe_reg::gain_3_copy] = w[wipe_reg::gain_3];

    // Edge levels.
    const float bw = wipe.border_width * 0.01f;
    // A border narrower than 0.1 percent counts as off, which also selects the single-edge levels
    // below.
    const bool border = bw >= 0.001f && wipe.border_on != 0;
    float l0 = 0.0f;
    float l1 = end_level_;
    if (border) {
        l0 -= bw / 2.0f;
        l1 += bw / 2.0f;
    }
    // The travel is extended by half the border and half the softness, so the whole edge band lies
    // beyond the pattern at both ends. Softness 0.2 and end level 1 give -0.1 to 1.1; a border of
    // 0.1 with equal softness on both sides widens that to -0.15 to 1.15.
    l0 -= s1 / 2.0f;
    l1 += (border ? s2 : s1) / 2.0f;
    // Exchanging the ends makes the same position range run the pattern backwards.
    if (reverse) {
        const float t = l0;
        l0 = l1;
        l1 = t;
    }

    // The level follows the position so that the edge stays continuous when
    // the pattern or the softness changes during a transition. A position
    // outside 0..100 percent is taken at its limit, so neither division
    // below can be by zero.
    const float x = clamp_float_nan_lo(scale * wipe.transition_position, 0.0f, 1.0f);
    const float px = previous_position_;
    const float pl = previous_level_;
    float level;
    // Position 0 restarts from l0 and drops the remembered level. Otherwise the level moves in a
    // straight line from its last value towards the end being approached: from 0.6 at position 0.5
    // with l1 = 1.1, position 0.75 gives 0.85. An unchanged position keeps its level even if the
    // ends have moved.
    if (x == 0.0f)
        level = l0;
    else if (x > px)
        level = pl + (x - px) * (l1 - pl) / (1.0f - px);
    else
        level = l0 + x * (pl - l0) / px;
    // The stored level is the centre of the edge, before the border splits it, so switching the
    // border on or off does not make it jump.
    previous_position_ = x;
    previous_level_ = level;

    float lo = level;
    float hi = 0.0f;
    float mid = 0.0f;
    if (border) {
        lo = level - bw / 2.0f;
        hi = level + bw / 2.0f;
        // Mix 0 puts the middle level halfway across the border, mix 100 puts it on the low edge:
        // for 0.45 to 0.55 it moves from 0.5 to 0.45.
        const float f = wipe.border_mix * 0.01f * 0.5f + 0.5f;
        mid = hi + (lo - hi) * f;
    }
    constexpr float k15 = 32768.0f;
    // The words hold negated levels with the shape's offset included. Without a border, the high
    // and middle words carry only the negated offset.
    put(w, wipe_reg::level_low, neg_sum(lo, offset, k15));
    put(w, wipe_reg::level_high, neg_sum(hi, offset, k15));
    put(w, wipe_reg::level_mid, neg_sum(mid, offset, k15));
    w[wipe_reg::level_mid_copy] = w[wipe_reg::level_mid];

    // The copies are taken from the buffer, so they must follow the transform call of the chosen
    // case.
    w[wipe_reg::u_start_copy] = w[wipe_reg::u_start];
    w[wipe_reg::v_start_copy] = w[wipe_reg::v_start];
    w[wipe_reg::u_pixel_step_copy] = w[wipe_reg::u_pixel_step];
    w[wipe_reg::v_pixel_step_copy] = w[wipe_reg::v_pixel_step];
    w[wipe_reg::u_line_step_copy] = w[wipe_reg::u_line_step];
    w[wipe_reg::v_line_step_copy] = w[wipe_reg::v_line_step];
}
