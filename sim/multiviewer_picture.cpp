// Multiviewer pictures from the switcher FPGA model's registers, label
// memories and meter scale memory. No video passes through the virtual
// board, so each window is a flat tone of its channel; its frame has the
// colour of its window words (the tally), and a window whose meter bit is on
// shows its meter: the scale memory's plane of its group, two pixels a
// column, 128 rows from the bottom of the meter rectangle, each bar lit up
// to its level word (in lines of the meter rectangle).
#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/picture.h"
#include "sim/virtual_board.h"

namespace vxsim {

namespace {

constexpr std::size_t block_word[2] = {1370, 3494};
constexpr std::size_t channel_word = 971;
constexpr uint32_t label_page[2] = {0x08, 0x10};
constexpr uint32_t background = 0x181818;
constexpr uint32_t meter_page = 0x100;
constexpr int scale_plane = 4096;
constexpr int scale_rows = 128;

// 3 x 5 digits, rows top to bottom, bit 2 the left column.
constexpr uint8_t digits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Canvas {
    Picture& pic;
    void put(int x, int y, uint32_t c)
    {
        if (x < 0 || y < 0 || x >= pic.width || y >= pic.height)
            return;
        const std::size_t i = (std::size_t(y) * std::size_t(pic.width) + std::size_t(x)) * 3;
        pic.rgb[i] = uint8_t(c >> 16);
        pic.rgb[i + 1] = uint8_t(c >> 8);
        pic.rgb[i + 2] = uint8_t(c);
    }
    uint32_t get(int x, int y) const { return pic.at(x, y); }
};

uint32_t mix(uint32_t a, uint32_t b, int k, int of)
{
    auto c = [&](int s) {
        const int va = int(a >> s & 0xFFu), vb = int(b >> s & 0xFFu);
        return uint32_t((va * (of - k) + vb * k) / of) << s;
    };
    return c(16) | c(8) | c(0);
}

// A flat tone per channel, far enough apart to tell tiles apart.
uint32_t channel_tone(uint32_t channel)
{
    static const uint32_t tones[8] = {0x3c5a8c, 0x3c8c5a, 0x8c5a3c, 0x7a3c8c, 0x8c8c3c, 0x3c8c8c, 0x8c3c5a, 0x5a6e3c};
    return channel == 31 ? 0x303030 : tones[channel % 8];
}

void draw_number(Canvas& cv, int x, int y, uint32_t n, int scale, uint32_t colour)
{
    const std::string s = std::to_string(n);
    for (std::size_t k = 0; k < s.size(); ++k) {
        const uint8_t* d = digits[s[k] - '0'];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (d[r] >> (2 - c) & 1)
                    for (int i = 0; i < scale; ++i)
                        for (int j = 0; j < scale; ++j)
                            cv.put(x + int(k) * 4 * scale + c * scale + j, y + r * scale + i, colour);
    }
}

// The scale memory as the FPGA model holds it (4-bit colour indices).
std::vector<uint8_t> meter_scale()
{
    std::vector<uint8_t> m(4 * scale_plane);
    for (std::size_t a = 0; a < m.size(); ++a)
        m[a] = uint8_t(fpga_page_word(switcher_fpga, meter_page, uint32_t(a)) & 15u);
    return m;
}

// Bar b of a meter: the first of its two scale columns in the plane; its
// level is the window's level word b.
int bar_of_column(int plane, int column)
{
    static const int small_bars[2] = {3, 6};
    static const int large_bars[4] = {15, 18, 21, 24};
    const int* bars = plane < 3 ? small_bars : large_bars;
    const int n = plane < 3 ? 2 : 4;
    for (int b = 0; b < n; ++b)
        if (column == bars[b] || column == bars[b] + 1)
            return b;
    return -1;
}

uint32_t bar_colour(uint8_t index)
{
    switch (index) {
    case 9: return 0x30c040;
    case 10: return 0xe0c020;
    case 11: return 0xe03020;
    default: return 0;
    }
}

}  // namespace

int multiviewer_label_pixel(int mv, int slot, int x, int y, bool is_720p)
{
    const int rows = is_720p ? 21 : 32;
    if (mv < 0 || mv > 1 || slot < 0 || slot > 17 || x < 0 || x >= 256 || y < 0 || y >= rows)
        return 0;
    uint32_t page = label_page[mv];
    uint32_t reg = uint32_t(slot) * 1024u + uint32_t(x / 8) * 32u + uint32_t(rows - 1 - y);
    // The firmware moves slots from register 0x4000 on to the next page.
    if (reg >= 0x4000u) {
        page += 1;
        reg -= 0x4000u;
    }
    return int(fpga_page_word(switcher_fpga, page, reg) >> (2 * (x % 8)) & 3u);
}

Picture multiviewer_picture(int mv)
{
    mv = mv == 1 ? 1 : 0;
    const OverlayView raster = overlay_view();
    Picture pic;
    pic.width = raster.raster_width;
    pic.height = raster.raster_height;
    pic.rgb.assign(std::size_t(pic.width) * std::size_t(pic.height) * 3, uint8_t(background));
    Canvas cv{pic};
    const bool is_720p = pic.width == 1280;
    const std::vector<uint32_t> regs = fpga_words(switcher_fpga);
    auto word = [&](std::size_t i) { return i < regs.size() ? regs[i] : 0u; };
    const std::size_t block = block_word[mv];
    const std::vector<uint8_t> scale = meter_scale();

    // Large windows first: small tiles may lie over them.
    const int order[14] = {12, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int t : order) {
        const int g = t < 12 ? t / 4 : 3;
        const int w = t < 12 ? t % 4 : t - 12;
        const std::size_t G = block + 3 + 530 * std::size_t(g);
        if ((word(G + 2) >> w & 1u) == 0)
            continue;
        const std::size_t R = G + 86 + 111 * std::size_t(w);
        const int x0 = int32_t(word(R + 13));
        const int32_t step = int32_t(word(R + 10));
        const int src = int32_t(word(R + 7)) - int32_t(word(R + 6));
        if (step <= 0 || int32_t(word(R + 14)) != 0)
            continue;
        const int width = int(int64_t(src) * 8192 / step);
        const int l0 = int32_t(word(R + 15)), l1 = int32_t(word(R + 16));
        const bool border = (word(R + 5) & 2u) != 0;
        const int b0 = int32_t(word(R + 17)), b1 = int32_t(word(R + 18));
        const int b2 = int32_t(word(R + 19)), b3 = int32_t(word(R + 20));
        const uint32_t ycc[3] = {word(R + 2), word(R + 3), word(R + 4)};
        const uint32_t frame = ycc[0] == 0 && ycc[1] == 0 && ycc[2] == 0
                                   ? 0x808080u
                                   : ycbcr_rgb(double(ycc[0]), double(ycc[1]), double(ycc[2]));
        const uint32_t channel = t < 12 ? word(channel_word + 2 * std::size_t(t) + std::size_t(mv)) : 32u;
        const uint32_t tone = t < 12 ? channel_tone(channel) : (t == 12 ? 0x5a4632u : 0x32465au);
        const int rows_per_line = raster.interlaced ? 2 : 1;
        for (int line = l0; line <= l1; ++line)
            for (int f = 0; f < rows_per_line; ++f)
                for (int x = x0; x < x0 + width; ++x) {
                    const bool inner = border && b0 >= 0 && x >= b0 && x < b1 && line >= b2 && line < b3;
                    cv.put(x, line * rows_per_line + f, !border || inner ? tone : frame);
                }
        if (t < 12)
            draw_number(cv, x0 + 12, l0 * rows_per_line + 12, channel, 4, 0xe0e0e0);

        if ((word(G + 29) >> w & 1u) != 0) {
            const int mx0 = int32_t(word(G + 30 + std::size_t(w)));
            const int mx1 = int32_t(word(G + 34 + std::size_t(w)));
            const int my0 = int32_t(word(G + 38 + std::size_t(w)));
            const int my1 = int32_t(word(G + 42 + std::size_t(w)));
            // A field line is a row of the scale; a frame line half of one,
            // but for the small meters of 720p, which are drawn half size.
            const int lines_per_row = raster.interlaced || (g < 3 && is_720p) ? 1 : 2;
            // Raw words: only what lies on the picture and in the memory.
            const int64_t L0 = l0, L1 = l1, X0 = x0, MX0 = mx0, MX1 = mx1, MY0 = my0, MY1 = my1;
            const int64_t first_line = std::max({MY0, int64_t(0), MY1 - 2 * scale_rows, -L0});
            const int64_t last_line = std::min({MY1, L1 - L0, int64_t(pic.height / rows_per_line) - L0});
            const int64_t first_x = std::max({MX0, int64_t(0), -X0});
            const int64_t last_x = std::min({MX1, int64_t(width) - 1, int64_t(pic.width) - 1 - X0, MX0 + 63});
            for (int64_t line = first_line; line <= last_line; ++line) {
                const int64_t from_bottom = MY1 - line;
                const int row = int(from_bottom / lines_per_row);
                if (row >= scale_rows)
                    continue;
                for (int64_t x = first_x; x <= last_x; ++x) {
                    const int column = int((x - MX0) / 2);
                    const uint8_t index = scale[std::size_t(g * scale_plane + column * scale_rows + row)];
                    if (index == 0)
                        continue;
                    const int bar = bar_of_column(g, column);
                    for (int f = 0; f < rows_per_line; ++f) {
                        const int px = int(X0 + x), py = int((L0 + line) * rows_per_line + f);
                        uint32_t c;
                        if (index == 15)
                            c = 0xe0e0e0;
                        else if (bar >= 0 && index >= 9 && index <= 11) {
                            const int64_t level = int32_t(word(G + 46 + 4 * std::size_t(w) + std::size_t(bar)));
                            c = from_bottom < level ? bar_colour(index) : mix(bar_colour(index), 0, 3, 4);
                        } else {
                            c = mix(cv.get(px, py), 0, 1, 2);
                        }
                        cv.put(px, py, c);
                    }
                }
            }
        }

        // Label: rectangle relative to the window, coverage from the label memory.
        const int slot = t;  // large windows: slots 12 and 13
        const int lx0 = int32_t(word(G + 12 + 0 * 4 + std::size_t(w)));
        const int lx1 = int32_t(word(G + 12 + 1 * 4 + std::size_t(w)));
        const int ly0 = int32_t(word(G + 12 + 2 * 4 + std::size_t(w)));
        const int rows = is_720p ? 21 : 32;
        const int label_w = std::min(lx1 - lx0 + 1, 256);
        const int top = (l0 + ly0) * rows_per_line;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < label_w; ++x) {
                const int px = x0 + lx0 + x, py = top + y;
                const uint32_t under = mix(cv.get(px, py), 0, 1, 2);
                const int v = multiviewer_label_pixel(mv, slot, x, y, is_720p);
                cv.put(px, py, mix(under, 0xffffff, v, 3));
            }
    }
    return pic;
}

std::string png_multiviewer_command(const std::vector<std::string>& args, const std::string& root)
{
    if (args.size() != 3 || (args[1] != "mv1" && args[1] != "mv2") || args[2].empty())
        return "error: usage: png mv1|mv2 FILE";
    const std::string path = args[2][0] == '/' ? args[2] : root + "/" + args[2];
    std::string why;
    if (!write_png(multiviewer_picture(args[1] == "mv2" ? 1 : 0), path, &why))
        return "error: cannot write " + args[2] + ": " + why;
    return "ok";
}

}  // namespace vxsim
