// Overlay pictures from the switcher FPGA model's registers and frame store.
#include "sim/picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#if VX_HAVE_PNG
#include <png.h>
#endif

#include "board/register_image.h"
#include "sim/virtual_board.h"

namespace vxsim {

namespace {

// Rows hold three 20-bit pixels in two words, so 1152 x 512 pixels take 393,216 words. The
// interlaced layout fills the same count as 256 line pairs of 1,536 words.
constexpr int canvas_width = 1152;
constexpr int canvas_height = 512;
constexpr int scaled_width = 768;
constexpr int scaled_height = 341;
constexpr std::size_t overlay_word = reg1_block::overlay;
constexpr std::size_t plane_address_word = still_store_word(still_store_reg::menu_plane_address);

struct Raster {
    int width, height;
    bool interlaced;
    OverlayView::Layout layout;
};

// Only the low four bits choose, so 0x13 picks code 3. A code without a case falls to progressive
// 1080 lines; there is no failure result.
Raster raster_of(uint32_t word0)
{
    switch (word0 & 0xFu) {
    case 2:
    case 3: return {1920, 1080, true, OverlayView::interlaced_pairs};
    case 4:
    case 5: return {1280, 720, false, OverlayView::scaled};
    case 8: return {720, 576, true, OverlayView::interlaced_pairs};
    case 9: return {720, 486, true, OverlayView::interlaced_pairs};
    default: return {1920, 1080, false, OverlayView::progressive};
    }
}

// Rounds first and then saturates, so -18.6 becomes 0 instead of wrapping. The limits are long
// because std::clamp needs the type lround returns.
uint8_t clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// The stored plane, read once per picture.
struct Plane {
    OverlayView view;
    std::vector<uint32_t> words;

    // Gives 0 for a position outside the layout, which a stored pixel can also hold, so a caller
    // that must tell them apart checks its own range.
    uint32_t pixel(int cx, int cy) const
    {
        if (cx < 0 || cy < 0)
            return 0;
        std::size_t word;
        int slot;
        if (view.layout == OverlayView::interlaced_pairs) {
            if (cx >= canvas_width || cy >= canvas_height)
                return 0;
            const int pair = cy >> 1, field = cy & 1, chunk = cx / 384, m = cx % 384;
            // A line pair is three chunks of 512 words, each with 256 words of field 0 and then
            // 256 of field 1. For cx 400, cy 3: pair 1, chunk 1, field 1, m 16, so word 1536 + 512
            // + 256 + 10 = 2314, slot 1.
            word = std::size_t(1536) * pair + 512 * chunk + 256 * field + std::size_t(m / 3) * 2;
            slot = m % 3;
        } else {
            const int w = view.layout == OverlayView::scaled ? scaled_width : canvas_width;
            const int h = view.layout == OverlayView::scaled ? scaled_height : canvas_height;
            if (cx >= w || cy >= h)
                return 0;
            // Rows follow one another without padding. Scaled, cx 2 on cy 1 gives k = 770, so word
            // 512 and slot 2.
            const std::size_t k = std::size_t(cy) * std::size_t(w) + std::size_t(cx);
            word = k / 3 * 2;
            slot = int(k % 3);
        }
        if (word + 1 >= words.size())
            return 0;
        const uint32_t w0 = words[word], w1 = words[word + 1];
        switch (slot) {
        case 0: return w0 & 0xFFFFFu;
        // The middle pixel straddles the words: its low ten bits are bits 20-29 of the first, its
        // high ten are bits 0-9 of the second.
        case 1: return (w0 >> 20 & 0x3FFu) | (w1 & 0x3FFu) << 10;
        default: return w1 >> 10 & 0xFFFFFu;
        }
    }
};

Plane read_plane()
{
    Plane p;
    p.view = overlay_view();
    const std::size_t count = std::size_t(canvas_width) * canvas_height / 3 * 2;
    // Widened to 64 bits before the multiplication, since a 32-bit product would wrap from address
    // 0x1000000 on.
    p.words = store_words(switcher_fpga, uint64_t(p.view.plane_address) * 256u, count);
    return p;
}

}  // namespace

uint32_t Picture::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

OverlayView overlay_view()
{
    OverlayView v;
    const Raster r = raster_of(fpga_word(switcher_fpga, 0));
    v.raster_width = r.width;
    v.raster_height = r.height;
    v.interlaced = r.interlaced;
    v.layout = r.layout;
    const uint32_t flags = fpga_word(switcher_fpga, overlay_word + 1);
    v.visible = (flags & 1u) != 0;
    v.field_window = (flags & 4u) != 0;
    // The corners are signed. With x0 = -16 the window starts left of the raster, and screen
    // column 0 shows canvas column 16.
    v.x0 = int32_t(fpga_word(switcher_fpga, overlay_word + 2));
    v.x1 = int32_t(fpga_word(switcher_fpga, overlay_word + 3));
    v.y0 = int32_t(fpga_word(switcher_fpga, overlay_word + 4));
    v.y1 = int32_t(fpga_word(switcher_fpga, overlay_word + 5));
    v.plane_address = fpga_word(switcher_fpga, plane_address_word);
    return v;
}

uint32_t overlay_plane_pixel(int cx, int cy) { return read_plane().pixel(cx, cy); }

// Six bits become eight by repeating the top two at the bottom, so 63 gives 255 and 32 gives 130.
// The key in bits 18-19 plays no part here.
uint32_t overlay_pixel_rgb(uint32_t pixel)
{
    auto expand = [](uint32_t v6) { return double((v6 << 2) | (v6 >> 4)); };
    return ycbcr_rgb(expand(pixel & 63u), expand(pixel >> 6 & 63u), expand(pixel >> 12 & 63u));
}

uint32_t ycbcr_rgb(double y8, double cb8, double cr8)
{
    const double y = y8 - 16.0;
    const double cb = cb8 - 128.0;
    const double cr = cr8 - 128.0;
    // BT.709, video levels
    const uint8_t r = clamp8(1.164 * y + 1.793 * cr);
    const uint8_t g = clamp8(1.164 * y - 0.213 * cb - 0.533 * cr);
    const uint8_t b = clamp8(1.164 * y + 2.112 * cb);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

Picture overlay_picture()
{
    const Plane plane = read_plane();
    const OverlayView& v = plane.view;
    Picture pic;
    pic.width = v.raster_width;
    pic.height = v.raster_height;
    pic.rgb.resize(std::size_t(pic.width) * std::size_t(pic.height) * 3);
    for (int y = 0; y < pic.height; ++y) {
        // Window lines are lines of each field on an interlaced raster.
        const int line = v.interlaced ? y >> 1 : y;
        const int field = v.interlaced ? y & 1 : 0;
        for (int x = 0; x < pic.width; ++x) {
            // Squares of 64 pixels alternate between the two greys.
            uint32_t c = ((x >> 6) + (y >> 6)) & 1 ? picture_background_b : picture_background_a;
            if (v.visible && x >= v.x0 && x <= v.x1 && line >= v.y0 && line <= v.y1) {
                const int cx = x - v.x0;
                const int r = line - v.y0;
                const uint32_t p = v.interlaced ? plane.pixel(cx, 2 * r + field) : plane.pixel(cx, r);
                // A field has 256 canvas lines. Past them pixel() answers 0, whose key of 0 would
                // otherwise mix a colour into the background.
                const bool inside = v.interlaced ? r < canvas_height / 2 : true;
                if (inside) {
                    const uint32_t o = overlay_pixel_rgb(p);
                    if ((p >> 18 & 3u) == 0) {
                        // Each channel is averaged by itself, so no carry reaches its neighbour:
                        // 0xFF over 0x50 gives 0xA7.
                        auto mix = [&](int s) { return ((o >> s & 0xFFu) + (c >> s & 0xFFu)) / 2 << s; };
                        c = mix(16) | mix(8) | mix(0);
                    } else {
                        c = o;
                    }
                }
            }
            const std::size_t i = (std::size_t(y) * std::size_t(pic.width) + std::size_t(x)) * 3;
            pic.rgb[i] = uint8_t(c >> 16);
            pic.rgb[i + 1] = uint8_t(c >> 8);
            pic.rgb[i + 2] = uint8_t(c);
        }
    }
    return pic;
}

bool write_png(const Picture& picture, const std::string& path, std::string* error)
{
#if VX_HAVE_PNG
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 means tightly packed rows, which is how Picture::rgb holds them.
    if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) == 0) {
        if (error)
            *error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
#else
    (void)picture;
    (void)path;
    if (error)
        *error = "this virtual board was built without libpng";
    return false;
#endif
}

std::string png_overlay_command(const std::vector<std::string>& args, const std::string& root)
{
    if (args.size() != 3 || args[1] != "overlay" || args[2].empty())
        return "error: usage: png overlay FILE";
    // A relative name lands under root; error texts name the file as the caller gave it.
    const std::string path = args[2][0] == '/' ? args[2] : root + "/" + args[2];
    std::string why;
    if (!write_png(overlay_picture(), path, &why))
        return "error: cannot write " + args[2] + ": " + why;
    return "ok";
}

}  // namespace vxsim
