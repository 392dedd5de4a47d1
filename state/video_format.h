// The raster and picture geometry of the video standard in force, as every
// per-field driver reads them, and the small helpers that go with them.
//
// `video_format` and `aspect_geometry` are single records owned by
// main_driver and rewritten at each standard change; drivers keep a
// `driver_context` pointing at them and read the words live (the stills
// thread and the menu renderer read them without a lock, word by word).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// User video standards (the value of the standard setting, state word 80).
// 14 and 15 select a small placeholder raster; 16 and above select none.
enum video_standard_id : int32_t {
    std_1080p60 = 0,
    std_1080p59_94 = 1,
    std_1080p50 = 2,
    std_1080i60 = 3,
    std_1080i59_94 = 4,
    std_1080i50 = 5,
    std_720p60 = 6,
    std_720p59_94 = 7,
    std_720p50 = 8,
    std_1080p30 = 9,
    std_1080p29_97 = 10,
    std_1080p25 = 11,
    std_525i59_94 = 12,
    std_625i50 = 13,
    std_placeholder_14 = 14,
    std_placeholder_15 = 15,
    std_none = 16,
};

// Number of user standards with a row of their own (0 to 16; every value
// from 16 up behaves as 16).
constexpr int video_standard_count = 17;

// The column of the per-standard register tables: one per distinct FPGA
// timing. 1/1.001 rates share the column of their integer rate.
enum hardware_standard : int32_t {
    hw_1080p60 = 0,  // 1080p60 and 1080p59.94
    hw_1080p50 = 1,
    hw_1080i60 = 2,  // 1080i60 and 1080i59.94
    hw_1080i50 = 3,
    hw_1080p30 = 4,  // 1080p30 and 1080p29.97
    hw_1080p25 = 5,
    hw_720p60 = 6,  // 720p60 and 720p59.94
    hw_720p50 = 7,
    hw_625i = 8,
    hw_525i = 9,
    hw_other = 10,
};

constexpr int hardware_standard_count = 11;

// Raster of the standard in force.
struct video_format {
    float width;          // pixels
    float height;         // lines
    float inv_width;      // 1 / width
    float inv_height;     // 1 / height
    float aspect;         // height / width of the nominal picture: 0.5625 or 0.75
    int32_t rate_family;  // 60, 59 (1/1.001 rates), 50, or 0 for no real standard
    bool interlaced;
    bool sd;  // SD flag (also set for the placeholder rasters)
};
static_assert(sizeof(video_format) == 28, "video_format layout");

// Picture geometry derived from the aspect a; read by the wipe generator and
// the window geometry. The order is fixed: their tables index it.
struct aspect_geometry {
    float half_aspect;        // 0.5 a
    float minus_half;         // -0.5
    float minus_half_aspect;  // -0.5 a
    float half;               // 0.5
    float aspect;             // a
    float inv_aspect;         // 1 / a
    float half_b;             // 0.5 (again)
    float half_aspect_b;      // 0.5 a (again)
    float square_width;       // height / a: the picture width in square pixels
    float inv_diagonal;       // 1 / sqrt(1 + a^2)
};
static_assert(sizeof(aspect_geometry) == 40, "aspect_geometry layout");

// The unit's one record of each. main_driver rewrites them at each standard
// change; a driver given no context reads these.
video_format& unit_video_format();
aspect_geometry& unit_aspect_geometry();

// Which model the unit runs as: product line 3 or 4, variant 0 to 2.
struct product_id {
    int32_t product_line;
    int32_t variant;
};
static_assert(sizeof(product_id) == 8, "product_id layout");

// The smaller board, variants 1 and 2 of either line (QX-6800, QX-6800RT,
// PL-6800): inputs 9 to 16 and two internal sources are not fitted, so the
// drivers map sources, stores and chips for fewer inputs.
constexpr bool small_model(int variant) { return variant == 1 || variant == 2; }
constexpr bool small_model(const product_id& p) { return small_model(p.variant); }

// The smaller models of line 3, QX-6800 and QX-6800RT: the state clean-up,
// the menu and the serial panel treat them apart. A line 4 unit on the
// smaller board keeps line 4's settings and panel.
constexpr bool small_line_3_model(int product_line, int variant) { return product_line == 3 && small_model(variant); }

// What main_driver hands to the drivers that follow the standard. The
// records behind the pointers live as long as the process.
struct driver_context {
    const video_format* format;
    const aspect_geometry* geometry;
    const product_id* product;
};

// Integer part of a * b + 0.5. Saturates instead of overflowing (NaN gives
// 0), since a or b may come straight from a stored setting.
inline int32_t scale_to_int(float a, float b)
{
    const double v = static_cast<double>(a * b) + 0.5;
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
