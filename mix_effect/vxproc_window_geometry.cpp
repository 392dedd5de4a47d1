/*
 * Turns picture-in-picture tile settings into the register words of up to four windows: source
 * crop, output rectangle, scaling steps, filters, soft edges and border. For each tile,
 * process_windows runs calc_window, then choose_filters on the steps just written, then
 * calc_soft_edge, then calc_border. That order matters: calc_window leaves the last valid
 * rectangle and size in valid_ and valid_size_, which calc_soft_edge measures from, and the curved
 * borders read and then replace the key rectangle that calc_soft_edge wrote. Window words count
 * pixels and lines, while soft edge and border rectangles count 1/32 pixels.
 */
#include "mix_effect/vxproc_window_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "board/saturate.h"

namespace {

// Shared by every instance; each initialise sets it to 16 iterations.
cordic_rotator light_rotator;

// Clears the lowest bit, so odd values go down, also below zero: 5 gives 4 and -3 gives -4.
int32_t even(int32_t v) { return v & ~int32_t{1}; }

// A NaN fails the comparison and so becomes lo.
float at_least(float v, float lo) { return v >= lo ? v : lo; }

void put(uint32_t* w, int k, int32_t v) { w[k] = static_cast<uint32_t>(v); }
int32_t get(const uint32_t* w, int k) { return static_cast<int32_t>(w[k]); }

void put_pair(uint32_t* w, int k, int32_t x, int32_t y)
{
    put(w, k, x);
    put(w, k + 1, y);
}

constexpr ycbcr10 black = {64, 512, 512};

// calc_border's block words, relative to window word 40.
constexpr int key = 0;
// Each of the three rectangles takes eight words: start x, y for index 0 and 1, then end x, y for
// index 0 and 1.
constexpr int outer = 8;
constexpr int inner = 20;
constexpr int shape = 30;
constexpr int block_a = 39;
constexpr int block_b = 55;

}  // namespace

// Rows run from the strongest reduction to pass-through. With the first three coefficients counted
// twice and the last once, a row sums to about 1024: row 0 gives 2 * (127 + 146 + 158) + 162 =
// 1024.
const int32_t vxproc_window_geometry::horizontal_filter[16][4] = {
    {127, 146, 158, 162}, {101, 142, 175, 188}, {66, 135, 198, 225}, {25, 122, 227, 277},
    {-18, 98, 260, 344},  {-54, 64, 291, 424},  {-72, 20, 310, 508}, {-66, -25, 311, 583},
    {-40, -62, 293, 642}, {-8, -83, 261, 686},  {18, -89, 221, 725}, {32, -83, 180, 768},
    {33, -68, 137, 821},  {24, -47, 93, 884},   {11, -23, 47, 954},  {0, 0, 0, 1024},
};

const int32_t vxproc_window_geometry::vertical_filter[16][3] = {
    {177, 218, 234}, {154, 227, 261}, {127, 237, 295}, {95, 247, 338},  {60, 257, 391},  {23, 263, 453},
    {-13, 264, 522}, {-44, 258, 597}, {-66, 242, 671}, {-76, 217, 741}, {-74, 184, 802}, {-62, 147, 854},
    {-45, 107, 898}, {-26, 69, 939},  {-11, 33, 979},  {0, 0, 1024},
};

// Steps 1 to 12 of a window calculation, without register words.
struct vxproc_window_geometry::placement {
    // With off, only the status is set. With invalid, the steps and the unclipped rectangle are
    // filled too. The other fields hold results only with valid.
    enum { off, invalid, valid } status = off;
    int32_t src[4] = {};  // words 6..9
    int32_t h_step = 0;   // word 10
    int32_t v_step = 0;   // word 11
    window_rect unclipped = {};
    window_rect before_clip = {};  // last line as word 16 before clipping
    window_rect clipped = {};      // end pixel limited to the raster
    float size = 0.0f;
};

vxproc_window_geometry::vxproc_window_geometry() = default;

void vxproc_window_geometry::initialise(const video_format* raster)
{
    raster_ = raster;
    light_rotator.initialise(16);
}

const window_rect& vxproc_window_geometry::window_rectangle(int i) const
{
    return windows_[i < 0 ? 0 : (i > 3 ? 3 : i)];
}

bool vxproc_window_geometry::place(pinp_tile& p, bool enabled, bool unit_stretch, placement& out) const
{
    p.space.word_2 = 0.0f;
    if (unit_stretch) {
        p.space.stretch_x = 1.0f;
        p.space.stretch_y = 1.0f;
    }
    out.status = placement::off;
    if (!enabled || raster_ == nullptr)
        return false;
    const video_format& r = *raster_;
    const bool interlaced = r.interlaced;
    const int32_t W = saturate_to_int(r.width);
    const int32_t L = interlaced ? saturate_to_int(r.height / 2.0f) : saturate_to_int(r.height);
    const float Wf = r.width;
    const float Wi = static_cast<float>(W);

    // Crops are percentages of the raster width on all four sides, top and bottom included, and
    // the common crop adds to each side.
    const float all = p.crop.all * 0.01f;
    const float left = p.crop.left * 0.01f + all;
    const float right = p.crop.right * 0.01f + all;
    const float top = p.crop.top * 0.01f + all;
    const float bottom = p.crop.bottom * 0.01f + all;

    const float s = clamp_float_nan_lo(p.space.size, 0.02f, 1.0f);
    p.space.size = s;
    const float px = clamp_float_nan_lo(p.space.x, -1.0f, 1.0f);
    p.space.x = px;
    const float py = clamp_float_nan_lo(p.space.y, -r.aspect, r.aspect);
    p.space.y = py;

    const float f = interlaced ? 0.5f : 1.0f;
    int64_t src6 = even(round_to_int(Wi * left));
    int64_t src7 = int64_t{W} - round_to_int(Wi * right);
    int64_t src8 = round_to_int(Wi * top * f);
    int64_t src9 = int64_t{L} - round_to_int(Wi * bottom * f) + 4;

    const float sx = p.space.stretch_x;
    const float sy = p.space.stretch_y;
    const float A = aspect_;
    // Edges are fractions of the raster width around a centre of 0.5, and a positive y moves the
    // window up. With width 1920, size 0.5, no crop and x at 0, the edges are 0.25 and 0.75, or
    // pixels 480 and 1440.
    const float x0 = px + 0.5f - (0.5f - left) * s * sx;
    const float x1 = px + 0.5f + (0.5f - right) * s * sx;
    const float y0 = A / 2.0f - py - (A / 2.0f - top) * s * sy;
    const float y1 = A / 2.0f - py + (A / 2.0f - bottom) * s * sy;

    // A zero, negative or non-finite stretch leaves no picture to scale:
    // such a window is invalid, and nothing divides by it.
    const float ssx = s * sx;
    const float ssy = s * sy;
    const bool scalable = std::isfinite(ssx) && ssx > 0.0f && std::isfinite(ssy) && ssy > 0.0f;
    const float kx = scalable ? 1.0f / ssx : 0.0f;
    const float ky = scalable ? 1.0f / ssy : 0.0f;
    // Steps grow as the picture shrinks: full size gives 8192 and 16384, half size gives 16384 and
    // 32768.
    out.h_step = scalable ? round_to_int(8192.0f / ssx) : 4096;
    out.v_step = scalable ? round_to_int(16384.0f / ssy) : 4096;

    const int32_t first_pixel = even(round_to_int(Wf * x0));
    const int32_t end_pixel = even(saturate_to_int(Wf * x1));
    const int32_t first_line = interlaced ? round_to_int(Wf * y0 / 2.0f) : round_to_int(Wf * y0);
    const int32_t last_2 =
        saturate_int32(int64_t{interlaced ? round_to_int(Wf * y1 / 2.0f) : round_to_int(Wf * y1)} - 2);
    out.unclipped = {first_pixel, end_pixel, first_line, last_2};
    const int32_t last_line = saturate_int32(int64_t{last_2} - 1);

    out.status = placement::invalid;
    // A window wholly outside the raster, or no more than one pixel or line across, is not shown.
    // The differences are taken in 64 bits because saturated edges could overflow 32.
    if (!scalable || end_pixel < 1 || first_pixel >= W || last_line < 1 || first_line >= L ||
        int64_t{end_pixel} - first_pixel <= 1 || int64_t{last_line} - first_line <= 1)
        return true;

    out.status = placement::valid;
    // Kept without clipping so that borders and soft edges stay attached to the true window edges
    // while the window slides off the raster.
    out.before_clip = {first_pixel, end_pixel, first_line, last_line};
    out.size = s;

    int32_t cf = first_pixel;
    int32_t ce = end_pixel;
    int32_t cfl = first_line;
    int32_t cl = last_line;
    if (cf < 0) {
        // Output pixels cut off on the left are skipped in the source too, scaled back by kx. At
        // half size kx is 2, so a first pixel of -100 moves the source start by 200.
        src6 += round_to_int(-static_cast<float>(cf) * kx);
        cf = 0;
    }
    if (ce > W) {
        src7 -= round_to_int(static_cast<float>(int64_t{ce} - W) * kx);
        ce = W;
    }
    if (cfl < 0) {
        src8 += round_to_int(-static_cast<float>(cfl) * ky);
        cfl = 0;
    }
    if (cl <= cfl)
        cl = cfl + 1;
    // A window that reaches line L - 1 or beyond is made to end at L, and the source end follows.
    // With L = 540, ky = 2 and cl = 550, the source end drops by 20.5 lines; at cl = L - 1 the
    // overshoot is negative and the source end moves down instead.
    if (int64_t{cl} >= int64_t{L} - 1) {
        src9 = saturate_to_int(static_cast<float>(src9) - (static_cast<float>(int64_t{cl} - L) * ky + 0.5f));
        cl = L;
    }
    out.src[0] = saturate_int32(src6);
    out.src[1] = saturate_int32(src7);
    out.src[2] = saturate_int32(src8);
    out.src[3] = saturate_int32(src9);
    out.clipped = {cf, ce, cfl, cl};
    return true;
}

// Writes one window's words and returns whether it is visible. The size and position limits
// applied by place remain in p for the steps that follow.
bool vxproc_window_geometry::calc_window(pinp_tile& p, bool enabled, bool no_border, bool unit_stretch,
                                         bool keep_colour, uint32_t* w)
{
    placement pl;
    place(p, enabled, unit_stretch, pl);
    // Off also covers a null raster_, so this test must come before raster_ is read. The flags
    // word is stored whole, which drops a border flag left from the previous call.
    if (pl.status != placement::off) {
        unclipped_ = pl.unclipped;
        put(w, window_reg::zero_1, 0);
        put(w, window_reg::flags, raster_->interlaced ? 0 : 1);
    }
    if (pl.status != placement::valid) {
        // A hidden window still gets a complete set of geometry words. Its steps of 4096 count as
        // magnification in choose_filters, which then picks the pass-through rows.
        put(w, window_reg::src_end_pixel, 20);
        put(w, window_reg::src_first_pixel, 1);
        put(w, window_reg::src_first_line, 1);
        put(w, window_reg::src_end_line, 20);
        put(w, window_reg::shown, -1);
        put(w, window_reg::out_first_pixel, -1);
        put(w, window_reg::out_first_line, 0);
        put(w, window_reg::out_last_line, 1);
        put(w, window_reg::h_step, 4096);
        put(w, window_reg::v_step, 4096);
        put(w, window_reg::zero_12, 0);
        return false;
    }

    // Only a valid window updates these, so after an invalid one calc_soft_edge still works from
    // the last valid rectangle.
    valid_ = pl.before_clip;
    valid_size_ = pl.size;
    for (int k = 0; k < 4; ++k)
        put(w, window_reg::src_first_pixel + k, pl.src[k]);
    put(w, window_reg::h_step, pl.h_step);
    put(w, window_reg::v_step, pl.v_step);
    put(w, window_reg::zero_12, 0);
    put(w, window_reg::out_first_pixel, pl.clipped.first_pixel);
    put(w, window_reg::shown, 0);
    put(w, window_reg::out_first_line, pl.clipped.first_line);
    put(w, window_reg::out_last_line, pl.clipped.last_line);

    if (!no_border) {
        const video_format& r = *raster_;
        const bool border_on = p.border_width.all > 0.1f;
        const float t = p.border_width.all * 0.01f * pl.size;
        // Border width is a percentage of the raster width scaled by the window size: 2 percent of
        // 1920 at size 0.5 is 19.2, stored as 18 after making it even. The floor is 4 pixels, and
        // 2 field lines or 4 frame lines.
        int32_t bx = even(saturate_to_int(r.width * t));
        if (bx < 4)
            bx = 4;
        int32_t by = r.interlaced ? saturate_to_int(r.width * t / 2.0f) : saturate_to_int(r.width * t);
        const int32_t by_min = r.interlaced ? 2 : 4;
        if (by < by_min)
            by = by_min;
        const window_rect& v = pl.before_clip;
        int64_t in0 = int64_t{v.first_pixel} + bx;
        int64_t in1 = int64_t{v.end_pixel} - bx;
        int64_t in2 = int64_t{v.first_line} + by;
        int64_t in3 = int64_t{v.last_line} - by;
        if (in0 < 0)
            in0 = 0;
        if (in2 < 0)
            in2 = 0;
        // A border that meets itself in the middle leaves no inner picture, which is marked by -1
        // in all four words.
        if (in0 >= in1 || in2 >= in3)
            in0 = in1 = in2 = in3 = -1;
        put(w, window_reg::inner_rect + 0, saturate_int32(in0));
        put(w, window_reg::inner_rect + 1, saturate_int32(in1));
        put(w, window_reg::inner_rect + 2, saturate_int32(in2));
        put(w, window_reg::inner_rect + 3, saturate_int32(in3));
        // The shift turns 10-bit components into 8-bit ones, for example 940 into 235 and 512 into
        // 128.
        if (!keep_colour) {
            const ycbcr10 c = hsv_to_ycbcr10(p.border.colour_1);
            put(w, window_reg::border_y, c.y >> 2);
            put(w, window_reg::border_cb, c.cb >> 2);
            put(w, window_reg::border_cr, c.cr >> 2);
        }
        if (border_on)
            w[window_reg::flags] |= window_flag_border;
    }
    return true;
}

// Pixels times lines of the part inside the raster, in field lines when interlaced, and 0 for a
// window that is off or invalid. It limits the values in p like calc_window, but leaves valid_ and
// valid_size_ alone.
int32_t vxproc_window_geometry::window_area(pinp_tile& p, bool enabled, bool unit_stretch)
{
    placement pl;
    place(p, enabled, unit_stretch, pl);
    if (pl.status != placement::valid)
        return 0;
    const window_rect& c = pl.clipped;
    return saturate_int32((int64_t{c.end_pixel} - c.first_pixel) * (int64_t{c.last_line} - c.first_line));
}

// Turns the steps back into scales, limits them to 1/7..1 and 1/5..1, and spreads each range over
// the 16 table rows. Without progressive_ only word 0 is cleared and the coefficient words stay as
// they were.
void vxproc_window_geometry::choose_filters(int32_t horizontal_step, int32_t vertical_step, uint32_t* f)
{
    if (!progressive_) {
        put(f, 0, 0);
        return;
    }
    const float seventh = 1.0f / 7.0f;
    // A zero step is unlimited magnification: pass-through.
    float rh = horizontal_step == 0 ? 1.0f : 8192.0f / static_cast<float>(horizontal_step);
    if (rh >= 1.0f)
        rh = 1.0f;
    else if (rh <= seventh)
        rh = seventh;
    float rv = vertical_step == 0 ? 1.0f : 16384.0f / static_cast<float>(vertical_step);
    if (rv >= 1.0f)
        rv = 1.0f;
    else if (rv <= 0.2f)
        rv = 0.2f;
    // Half size has a horizontal step of 16384, so rh is 0.5, the quotient is 8.75 + 0.5 = 9.25,
    // and row 15 - 9 = 6 is used.
    int32_t ih = 15 - saturate_to_int((1.0f - rh) / (1.0f - seventh) * 15.0f + 0.5f);
    int32_t iv = 15 - saturate_to_int((1.0f - rv) / 0.8f * 15.0f + 0.5f);
    ih = ih < 0 ? 0 : (ih > 15 ? 15 : ih);
    iv = iv < 0 ? 0 : (iv > 15 ? 15 : iv);

    put(f, 0, 1);
    // Each coefficient goes into two neighbouring words: the horizontal ones fill words 3 to 10,
    // the vertical ones 11 to 16.
    for (int k = 0; k < 4; ++k) {
        put(f, 3 + 2 * k, horizontal_filter[ih][k]);
        put(f, 4 + 2 * k, horizontal_filter[ih][k]);
    }
    for (int k = 0; k < 3; ++k) {
        put(f, 11 + 2 * k, vertical_filter[iv][k]);
        put(f, 12 + 2 * k, vertical_filter[iv][k]);
    }
}

// Insets the last valid window by edges, given as all, left, right, top, bottom, and writes the
// rectangle and the ramp gain. Positive edges move inward. Needs an earlier calc_window for the
// same window, since the rectangle and size come from the members.
void vxproc_window_geometry::calc_soft_edge(const float edges[5], const float* softness, bool whole_frame,
                                            bool full_width, bool full_height, int index, uint32_t* pairs,
                                            uint32_t* gain)
{
    if (raster_ == nullptr)
        return;
    const video_format& r = *raster_;
    index = index == 1 ? 1 : 0;
    const float all = edges[0];
    // One hundred percent of an edge value, in 1/32 pixels. At width 1920 and size 0.5 it is
    // 30720, so an edge of 10 moves by 3072, or 96 pixels. Vertical edges use it too, so equal
    // percentages give equal thickness.
    const float u = r.width * 32.0f * valid_size_;

    float x0 = static_cast<float>(valid_.first_pixel) * 32.0f;
    float y0 = static_cast<float>(valid_.first_line) * 32.0f;
    float x1 = static_cast<float>(valid_.end_pixel) * 32.0f;
    float y1 = static_cast<float>(valid_.last_line) * 32.0f;
    // The stored lines are field lines when interlaced; doubling brings them to frame lines, the
    // scale of r.height below.
    if (r.interlaced) {
        y0 *= 2.0f;
        y1 *= 2.0f;
    }
    x0 += (edges[1] + all) * u * 0.01f;
    y0 += (edges[3] + all) * u * 0.01f;
    x1 -= (edges[2] + all) * u * 0.01f;
    y1 -= (edges[4] + all) * u * 0.01f;

    // The floor of 4 pixels also replaces a NaN, so the division is never by zero and the gain is
    // at most 4096. Softness 1 at width 1920 and full size gives a ramp of 19.2 and a gain of 853.
    const float ramp = at_least(*softness * r.width * 0.01f * valid_size_, 4.0f);
    const int32_t g = round_to_int(16384.0f / ramp);

    const float right_edge = (r.width - 1.0f) * 32.0f;
    const float bottom_edge = r.height * 32.0f;
    // The overridden sides are placed 320 / 32 = 10 pixels outside the raster.
    if (whole_frame) {
        x0 = -320.0f;
        y0 = -320.0f;
        x1 = right_edge + 320.0f;
        y1 = bottom_edge + 320.0f;
    } else if (full_width) {
        x0 = -320.0f;
        x1 = right_edge + 320.0f;
    } else if (full_height) {
        y0 = -320.0f;
        y1 = bottom_edge + 320.0f;
    } else {
        // Ordinary edges may lie up to 500 pixels outside the raster. The negated comparisons
        // below also catch a NaN.
        x0 = at_least(x0, -16000.0f);
        y0 = at_least(y0, -16000.0f);
        if (!(x1 <= right_edge + 16000.0f))
            x1 = right_edge + 16000.0f;
        if (!(y1 <= bottom_edge + 16000.0f))
            y1 = bottom_edge + 16000.0f;
    }
    put_pair(pairs, 2 * index, round_to_int(x0), round_to_int(y0));
    put_pair(pairs, 2 * (index + 2), round_to_int(x1), round_to_int(y1));
    put(gain, 0, g);
}

// Mixes in steps of 1/1024: k = 0 gives a, 1024 gives b, and 512 between 940 and 64 gives 502. A k
// outside 0..1024 extrapolates, and the result is not limited to 10 bits.
ycbcr10 vxproc_window_geometry::blend_colour(const ycbcr10& a, const ycbcr10& b, int32_t k)
{
    // A raw highlight reaches the int32 limits, where the sum of the two
    // products overflows 64 bits against colours at opposite limits. With k
    // limited to 2^30 the sum stays below 2^63; any real k is far inside.
    constexpr int64_t limit = int64_t{1} << 30;
    const int64_t kb = std::clamp<int64_t>(k, -limit, limit);
    auto mix = [kb](int32_t x, int32_t y) {
        return saturate_int32((int64_t{x} * (1024 - kb) + int64_t{y} * kb) >> 10);
    };
    return {mix(a.y, b.y), mix(a.cb, b.cb), mix(a.cr, b.cr)};
}

// A colour block is four rows of four entries: y, cr, cb, opacity. Note that cr comes before cb,
// unlike the border words of calc_window.
void vxproc_window_geometry::set_edge_colour(uint32_t* block, int entry, const ycbcr10& c, int32_t opacity)
{
    entry &= 3;
    put(block, entry, c.y);
    put(block, 4 + entry, c.cr);
    put(block, 8 + entry, c.cb);
    put(block, 12 + entry, opacity);
}

// Expects the key rectangle at the start of b and valid_ to be set already. The edges come first
// because border_shape rewrites them for curved styles, and the colours come last because
// border_shape may set the opacity to 0.
void vxproc_window_geometry::calc_border(pinp_tile& p, int idx, bool dark_default, bool centred, uint32_t* b)
{
    if (raster_ == nullptr)
        return;
    idx = idx == 1 ? 1 : 0;
    const int style = p.border.style;
    const edge_effect& bw = p.border_width;
    const bool curved_style = style == border_style_circle || style == border_style_circle_two_colour ||
                              style == border_style_rounded || style == border_style_rounded_two_colour;

    const bool exists =
        (bw.all != 0.0f || bw.left != 0.0f || bw.right != 0.0f || bw.top != 0.0f || bw.bottom != 0.0f) &&
        style != border_style_none;
    if (!exists) {
        no_border(idx, dark_default, centred, b);
        // A curved style goes on even without a border width, because its centres and radii still
        // have to be written.
        if (!curved_style) {
            put(b, shape, 0);
            return;
        }
    }

    border_edges(p, idx, b);

    const ycbcr10 c1 = hsv_to_ycbcr10(p.border.colour_1);
    const ycbcr10 c2 = hsv_to_ycbcr10(p.border.colour_2);
    int32_t opacity = round_to_int(p.border.opacity * 0.01f * 1024.0f);
    const float h = p.border.highlight * 0.01f;
    // Shadow is a share of the highlight: highlight 80 and shadow 50 give h = 0.8 and d = 0.4.
    const float d = p.border.shadow * h * 0.01f;

    border_shape(p, idx, b, opacity);
    border_colours(p, c1, c2, opacity, h, d, b);
}

void vxproc_window_geometry::no_border(int idx, bool dark_default, bool centred, uint32_t* b) const
{
    const video_format& r = *raster_;
    const int outer_gain = 17 + 2 * idx;
    if (centred) {
        // The centred form is measured from the middle of the raster and reaches 10 pixels past
        // each side: at width 1920, hx is (960 + 10) * 32 = 31040.
        const float hx = (r.width / 2.0f + 10.0f) * 32.0f;
        const float hy = (r.height / 2.0f + 10.0f) * 32.0f;
        put_pair(b, outer + 2 * idx, saturate_to_int(-hx), saturate_to_int(-hy));
        put_pair(b, outer + 4 + 2 * idx, saturate_to_int(hx), saturate_to_int(hy));
    } else {
        put_pair(b, outer + 2 * idx, 0, 0);
        put_pair(b, outer + 4 + 2 * idx, saturate_to_int((r.width + 1.0f) * 32.0f),
                 saturate_to_int((r.height + 1.0f) * 32.0f));
    }
    put(b, outer_gain, 8192);
    for (int e = 0; e < 4; ++e)
        set_edge_colour(b + block_a, e, black, dark_default ? 64 : 940);
}

// Both rectangles are insets of the same valid window. The inner one uses inner_width as a
// percentage of each border width, so a width of 4 with inner_width 50 is inset by 2.
void vxproc_window_geometry::border_edges(pinp_tile& p, int idx, uint32_t* b)
{
    const video_format& r = *raster_;
    const edge_effect& bw = p.border_width;
    const int outer_gain = 17 + 2 * idx;

    // Outer and inner border edges.
    {
        const float edges[5] = {bw.all, bw.left, bw.right, bw.top, bw.bottom};
        calc_soft_edge(edges, &bw.softness, false, false, false, idx, b + outer, b + outer_gain);
        const float t = p.border.inner_width * 0.01f;
        const float inner_edges[5] = {bw.all * t, bw.left * t, bw.right * t, bw.top * t, bw.bottom * t};
        calc_soft_edge(inner_edges, &p.border.inner_softness, false, false, false, idx, b + inner, b + 28 + 2 * idx);
        put(b, 29 + 2 * idx, get(b, 28 + 2 * idx));
    }

    // Outline.
    {
        // Unlike the ramps of calc_soft_edge, this one does not shrink with the window size.
        const float ramp = at_least(p.border.outline_softness * r.width * 0.01f, 4.0f);
        const int32_t g = round_to_int(16384.0f / ramp);
        put(b, 18 + 2 * idx, g);
        put(b, 19 + 2 * idx, g);
    }
}

// Curved styles store centre points and turn the rectangles into extents relative to them. The key
// rectangle is overwritten, so calc_soft_edge must write it afresh before each new call.
void vxproc_window_geometry::border_shape(pinp_tile& p, int idx, uint32_t* b, int32_t& opacity) const
{
    const video_format& r = *raster_;
    const int style = p.border.style;
    const edge_effect& bw = p.border_width;
    auto x0 = [&](int rect) { return int64_t{get(b, rect + 2 * idx)}; };
    auto y0 = [&](int rect) { return int64_t{get(b, rect + 1 + 2 * idx)}; };
    auto x1 = [&](int rect) { return int64_t{get(b, rect + 4 + 2 * idx)}; };
    auto y1 = [&](int rect) { return int64_t{get(b, rect + 5 + 2 * idx)}; };
    auto set_rect = [&](int rect, int64_t fx, int64_t fy, int64_t ex, int64_t ey) {
        put_pair(b, rect + 2 * idx, saturate_int32(fx), saturate_int32(fy));
        put_pair(b, rect + 4 + 2 * idx, saturate_int32(ex), saturate_int32(ey));
    };
    if (style == border_style_circle || style == border_style_circle_two_colour) {
        put(b, shape, 1);
        // The centre has to be read before the loop below replaces the key rectangle.
        const int64_t cx = (x0(key) + x1(key)) / 2;
        const int64_t cy = (y0(key) + y1(key)) / 2;
        put(b, 31 + 2 * idx, saturate_int32(cx));
        put(b, 32 + 2 * idx, saturate_int32(cy));
        put(b, 35 + 2 * idx, saturate_int32(cx));
        put(b, 36 + 2 * idx, saturate_int32(cy));
        for (int rect : {key, outer, inner}) {
            const int64_t hw = (x1(rect) - x0(rect)) / 2;
            const int64_t hh = (y1(rect) - y0(rect)) / 2;
            // The shorter half side becomes the radius: half sides of 1600 and 800 give -800..800.
            // An inverted rectangle gives a negative m and so stays inverted.
            const int64_t m = hw < hh ? hw : hh;
            set_rect(rect, -m, -m, m, m);
        }
    } else if (style == border_style_rounded || style == border_style_rounded_two_colour) {
        put(b, shape, 1);
        const float pw = p.space.size * r.width * 0.01f;
        // The limited radius is written back into the tile; the negated test also replaces a NaN.
        if (!(p.border.corner_radius >= 0.5f))
            p.border.corner_radius = 0.5f;
        // The radius in 1/32 pixels: 5 percent at width 1920 and size 0.5 is 5 * 9.6 * 32 = 1536,
        // or 48 pixels. The centres below lie this far inside the end and start corners.
        const int64_t R = round_to_int(p.border.corner_radius * pw * 32.0f);
        put(b, 31 + 2 * idx, saturate_int32(x1(key) - R));
        put(b, 32 + 2 * idx, saturate_int32(y1(key) - R));
        put(b, 35 + 2 * idx, saturate_int32(x0(key) + R));
        put(b, 36 + 2 * idx, saturate_int32(y0(key) + R));
        set_rect(key, -R, -R, R, R);
        int64_t width_32;
        if (bw.all != 0.0f) {
            width_32 = round_to_int(bw.all * pw * 32.0f);
        } else {
            // With no common width a sliver of 0.01 percent keeps the outer extent inside the
            // radius, and zero opacity, passed back by reference, reaches border_colours.
            width_32 = round_to_int(pw * 0.01f * 32.0f);
            opacity = 0;
        }
        int64_t outer_end = R - width_32;
        // At the lowest softness of 4 this is 3 * 4 * 32 = 384, which keeps the outer extent from
        // shrinking to nothing or going negative.
        const int64_t least = 3 * int64_t{saturate_to_int(at_least(bw.softness, 4.0f) * 32.0f)};
        if (outer_end < least)
            outer_end = least;
        set_rect(outer, -R, -R, outer_end, outer_end);
        const int64_t inner_32 = round_to_int(bw.all * pw * p.border.inner_width * 0.01f * 32.0f);
        set_rect(inner, -R, -R, R - inner_32, R - inner_32);
    } else {
        put(b, shape, 0);
    }
}

// Fills two colour blocks, one entry per side. Plain styles use c1 in both, two-colour styles c1
// and c2, and lit styles work out a light strength for each side. Any other style leaves the
// colour words untouched.
void vxproc_window_geometry::border_colours(const pinp_tile& p, const ycbcr10& c1, const ycbcr10& c2, int32_t opacity,
                                            float h, float d, uint32_t* b)
{
    const int style = p.border.style;
    if (style == border_style_plain || style == border_style_circle || style == border_style_rounded) {
        for (int e = 0; e < 4; ++e) {
            set_edge_colour(b + block_a, e, c1, opacity);
            set_edge_colour(b + block_b, e, c1, opacity);
        }
    } else if (style == border_style_two_colour || style == border_style_circle_two_colour ||
               style == border_style_rounded_two_colour) {
        for (int e = 0; e < 4; ++e) {
            set_edge_colour(b + block_a, e, c1, opacity);
            set_edge_colour(b + block_b, e, c2, opacity);
        }
    } else if (style >= border_style_lit_first && style <= border_style_lit_last) {
        // The light-only styles are the blending ones shifted by a constant, so both share the
        // variant tests below.
        const bool blend = style <= border_style_blend_last;
        const int variant = blend ? style : style - border_style_light_only_shift;
        const ycbcr10 light = hsv_to_ycbcr10(p.border.light_colour);
        for (int j = 0; j < 4; ++j) {
            // The angle is in turns and the four sides are a quarter turn apart: a light angle of
            // 90 with no offset gives 0.25, 0.5, 0.75 and 1.
            const float angle = static_cast<float>(j) * 0.25f + p.border.light_angle / 360.0f - p.space.light_offset;
            float c = 0.0f;
            float s = 0.0f;
            light_rotator.sin_cos(angle, &c, &s);
            float kA;
            float kB;
            ycbcr10 lA;
            ycbcr10 lB;
            // The sign of c decides which block gets the light and which the black; negating c in
            // the other branch keeps its factor positive.
            if (c >= 0.0f) {
                kA = h * c;
                lA = light;
                kB = d * c;
                lB = black;
            } else {
                kA = d * -c;
                lA = black;
                kB = h * -c;
                lB = light;
            }
            if (variant == border_style_lit_alike) {
                kB = kA;
                lB = lA;
            }
            if (variant == border_style_lit_b_only)
                kA = 0.0f;
            if (variant == border_style_lit_a_only)
                kB = 0.0f;
            // Swaps the entries within each pair: j = 0, 1, 2, 3 goes to entries 1, 0, 3, 2.
            const int entry = 2 * (j / 2) + (j % 2 == 0 ? 1 : 0);
            // Blending mixes the light into the border colour and keeps the border's opacity.
            // Otherwise the light or black is stored pure and its strength becomes the opacity.
            if (blend) {
                set_edge_colour(b + block_a, entry, blend_colour(c1, lA, saturate_to_int(kA * 1024.0f)), opacity);
                set_edge_colour(
                    b + block_b, entry,
                    blend_colour(variant == border_style_lit_two_colour ? c2 : c1, lB, saturate_to_int(kB * 1024.0f)),
                    opacity);
            } else {
                set_edge_colour(b + block_a, entry, lA, round_to_int(kA * 1024.0f));
                set_edge_colour(b + block_b, entry, lB, round_to_int(kB * 1024.0f));
            }
        }
    }
}

void vxproc_window_geometry::process_windows(const picture_in_picture& pinp, const bool* inset, uint32_t* first,
                                             int count)
{
    if (count > 4)
        count = 4;
    for (int i = 0; i < count; ++i) {
        // Works on a copy, since the steps below write limited values back into the tile while the
        // settings are const.
        pinp_tile t = pinp.tile[i];
        uint32_t* w = first + window_reg::words * i;
        const bool valid = calc_window(t, t.on != 0, true, true, false, w);
        choose_filters(get(w, window_reg::h_step), get(w, window_reg::v_step), w + window_reg::filters);
        windows_[i] = unclipped_;

        float softness = t.crop.softness;
        float edges[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (!valid) {
            // Insets of 60 percent from opposite sides cross over and leave an empty key: a
            // full-size window 1920 wide would start at pixel 1152 and end at 768.
            edges[1] = edges[2] = edges[3] = edges[4] = 60.0f;
            softness = 0.0f;
        }
        // Without a border the key is drawn in by half the softness on every side, so softness 4
        // gives an inset of 2 percent.
        if (inset != nullptr && inset[i] && t.border.style == border_style_none)
            edges[0] = softness * 0.5f;
        // Must come before calc_border, which takes the same word address as its block and finds
        // the key rectangle at its start.
        calc_soft_edge(edges, &softness, false, false, false, 0, w + window_reg::key_rect, w + window_reg::key_gain);
        calc_border(t, 0, false, false, w + window_reg::key_rect);
    }
}
