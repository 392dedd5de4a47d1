// Window geometry: turns a picture-in-picture tile (position, size, crop,
// stretch, border, soft edge, colours) into the 111 register words of one
// scaled window of the switcher FPGA (their layout: `window_reg` below).
//
// Pure computation over a tile record into a word buffer; nothing here
// touches the board. All geometry is in fractions of the raster width.
#pragma once

#include <cstdint>

#include "board/register_image.h"
#include "state/video_maths.h"
#include "state/video_format.h"
#include "state/switcher_state.h"

static_assert(sizeof(pinp_tile) == 44 * 4, "a tile is 44 words");
static_assert(sizeof(picture_in_picture) == 186 * 4, "a picture-in-picture record is 186 words");

// Word offsets inside one window's 111 register words.
namespace window_reg {
constexpr int words = window_record_words;
constexpr int zero_1 = 1;
constexpr int border_y = 2;
constexpr int border_cb = 3;
constexpr int border_cr = 4;
constexpr int flags = 5;  // bit 0 progressive raster, bit 1 border on
constexpr int src_first_pixel = 6;
constexpr int src_end_pixel = 7;
constexpr int src_first_line = 8;
constexpr int src_end_line = 9;
constexpr int h_step = 10;
constexpr int v_step = 11;
constexpr int zero_12 = 12;
constexpr int out_first_pixel = 13;
constexpr int shown = 14;  // 0 shown, -1 off
constexpr int out_first_line = 15;
constexpr int out_last_line = 16;
constexpr int inner_rect = 17;  // 17..20: first/end pixel, first/end line
constexpr int filters = 21;     // 21..37
constexpr int filter_words = 17;
constexpr int key_rect = 40;  // pairs 40,41 / 44,45 (second position 42,43 / 46,47)
constexpr int key_gain = 56;
constexpr int colour_block_a = 79;  // 79..94
constexpr int colour_block_b = 95;  // 95..110
}  // namespace window_reg

constexpr uint32_t window_flag_progressive = 1u << 0;
constexpr uint32_t window_flag_border = 1u << 1;

// A rectangle as the geometry keeps it.
struct window_rect {
    int32_t first_pixel;
    int32_t end_pixel;
    int32_t first_line;
    int32_t last_line;
};

class vxproc_window_geometry {
public:
    // Scaler filter kernels in 1/1024; row 0 strongest, 15 pass-through.
    // Only the first half of each symmetric kernel is kept.
    static const int32_t horizontal_filter[16][4];
    static const int32_t vertical_filter[16][3];

    vxproc_window_geometry();
    ~vxproc_window_geometry() = default;

    void initialise(const video_format* raster);
    void set_aspect(float aspect) { aspect_ = aspect; }
    void set_progressive(bool progressive) { progressive_ = progressive; }

    // Tile words 1..43 are the parameters; word 0 (on) is the caller's.
    // Writes tile words 3 (cleared), 10 and 11 (unit stretch), and the
    // clamped size and position back into the tile.
    bool calc_window(pinp_tile& p, bool enabled, bool no_border, bool unit_stretch, bool keep_colour, uint32_t* w);
    // The clipped window's area in pixels x lines, 0 when invalid. Writes no
    // register word.
    int32_t window_area(pinp_tile& p, bool enabled, bool unit_stretch);
    // filter: the 17 words from window word 21.
    void choose_filters(int32_t horizontal_step, int32_t vertical_step, uint32_t* filter);
    // edges: {all, left, right, top, bottom} in percent. pairs: the key
    // rectangle words (window word 40), index 0 or 1.
    void calc_soft_edge(const float edges[5], const float* softness, bool whole_frame, bool full_width,
                        bool full_height, int index, uint32_t* pairs, uint32_t* gain);
    // block: window word 40.
    void calc_border(pinp_tile& p, int index, bool dark_default, bool centred, uint32_t* block);
    // The tiles of a picture-in-picture record into count consecutive
    // windows (111 words apart) from first; inset: one flag per window.
    void process_windows(const picture_in_picture& pinp, const bool* inset, uint32_t* first, int count);

    // (a x (1024 - k) + b x k) >> 10 per component.
    static ycbcr10 blend_colour(const ycbcr10& a, const ycbcr10& b, int32_t k);
    // block: a colour block (window word 79 or 95); entry 0..3.
    static void set_edge_colour(uint32_t* block, int entry, const ycbcr10& c, int32_t opacity);

    // On-screen rectangle of window i (0..3) before clipping, as the last
    // process_windows left it; read by the keyer window masks.
    const window_rect& window_rectangle(int i) const;
    // The last enabled window's rectangle before clipping.
    const window_rect& unclipped_rect() const { return unclipped_; }
    // The last valid window's rectangle (last line as written to word 16).
    const window_rect& valid_rect() const { return valid_; }
    float aspect() const { return aspect_; }
    bool progressive() const { return progressive_; }
    const video_format* raster() const { return raster_; }

private:
    struct placement;
    bool place(pinp_tile& p, bool enabled, bool unit_stretch, placement& out) const;
    // The steps of calc_border; block: window word 40, idx 0 or 1.
    void no_border(int idx, bool dark_default, bool centred, uint32_t* block) const;
    void border_edges(pinp_tile& p, int idx, uint32_t* block);
    void border_shape(pinp_tile& p, int idx, uint32_t* block, int32_t& opacity) const;
    static void border_colours(const pinp_tile& p, const ycbcr10& c1, const ycbcr10& c2, int32_t opacity, float h,
                               float d, uint32_t* block);

    window_rect windows_[4] = {};
    window_rect unclipped_ = {};
    window_rect valid_ = {};
    float valid_size_ = 0.0f;
    bool progressive_ = true;
    float aspect_ = 0.5625f;
    const video_format* raster_ = nullptr;
};
