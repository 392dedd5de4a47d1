// Pictures on the video inputs: `input N picture FILE` puts a PNG, scaled to
// the raster in force, into input N's live frames of the input FPGA's store
// (frame 4 (N - 1), both alternating pictures), and the switcher FPGA's
// capture copies the picture of its capture source into the store frame it
// is pointed at.
//
// The capture: when bit 8 of switcher register word 7959 turns on, the
// source of crosspoint code word 60 (codes 0 to 11: inputs 1 to 12; 12 and
// 13: the still buffers) is written at the store address of word 7969 in
// the still layout of the raster in word 0 (1080p lines of 1,280 words,
// 1080i 256-word blocks alternating field 0 and 1, 720p one stream of
// samples). An input without a picture and every other source capture as
// black; SD rasters capture nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

#ifdef VXSIM_HAVE_PNG
#include <png.h>
#endif

namespace vxsim::detail {

namespace {

constexpr int inputs = 12;
constexpr std::size_t capture_control_word = switcher_capture_control_word;
constexpr uint32_t capture_enable_bit = 1u << 8;
constexpr std::size_t capture_source_word = 60;
constexpr std::size_t capture_address_word = 7969;
constexpr uint64_t input_frame_units = 8192;
constexpr uint64_t switcher_frame_units = 5404;
constexpr int still_frame_0 = 40;
// Black in store words: (C, Y, C) then (Y, C, Y).
constexpr uint32_t black_words[2] = {512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

struct Raster {
    int width = 0, height = 0;
    bool interlaced = false;
    bool sd = false;
    bool p720 = false;
};

Raster raster_of(uint32_t word0)
{
    switch (word0 & 0xFu) {
    case 2:
    case 3: return {1920, 1080, true, false, false};
    case 4:
    case 5: return {1280, 720, false, false, true};
    case 8: return {720, 576, true, true, false};
    case 9: return {720, 486, true, true, false};
    default: return {1920, 1080, false, false, false};
    }
}

// Under Board::mu.
std::array<Picture, inputs> pictures;

uint32_t clamp10(double v) { return uint32_t(std::clamp(std::lround(v), 64L, 960L)); }
uint32_t clamp_c(double v) { return uint32_t(std::clamp(std::lround(v), 64L, 960L)); }

// The picture scaled to the raster, as store words of whole frame lines
// (C Y C Y ..., three samples a word, one sample stream).
std::vector<uint32_t> frame_words(const Picture& p, const Raster& r)
{
    const std::size_t samples = std::size_t(r.width) * 2 * std::size_t(r.height);
    std::vector<uint32_t> words((samples + 2) / 3, 0);
    auto put = [&](std::size_t s, uint32_t v) { words[s / 3] |= (v & 0x3FFu) << (10 * (s % 3)); };
    std::vector<double> y(std::size_t(r.width)), cb(std::size_t(r.width)), cr(std::size_t(r.width));
    for (int line = 0; line < r.height; ++line) {
        for (int x = 0; x < r.width; ++x) {
            // Bilinear from the pixel centres.
            const double sx = std::clamp((x + 0.5) * p.width / r.width - 0.5, 0.0, double(p.width - 1));
            const double sy = std::clamp((line + 0.5) * p.height / r.height - 0.5, 0.0, double(p.height - 1));
            const int x0 = int(sx), y0 = int(sy);
            const int x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            double c[3];
            for (int k = 0; k < 3; ++k) {
                auto at = [&](int px, int py) {
                    return double(
                               p.rgb[(std::size_t(py) * std::size_t(p.width) + std::size_t(px)) * 3 + std::size_t(k)]) /
                           255.0;
                };
                c[k] = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                       (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
            }
            const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            y[std::size_t(x)] = luma;
            cb[std::size_t(x)] = (c[2] - luma) / 1.8556;
            cr[std::size_t(x)] = (c[0] - luma) / 1.5748;
        }
        const std::size_t first = std::size_t(line) * std::size_t(r.width) * 2;
        for (int x = 0; x + 1 < r.width; x += 2) {
            const std::size_t s = first + std::size_t(x) * 2;
            const std::size_t i = std::size_t(x);
            put(s, clamp_c(512 + 896 * (cb[i] + cb[i + 1]) / 2));
            put(s + 1, clamp10(64 + 876 * y[i]));
            put(s + 2, clamp_c(512 + 896 * (cr[i] + cr[i + 1]) / 2));
            put(s + 3, clamp10(64 + 876 * y[i + 1]));
        }
    }
    return words;
}

std::vector<uint32_t> black_frame(const Raster& r)
{
    const std::size_t samples = std::size_t(r.width) * 2 * std::size_t(r.height);
    std::vector<uint32_t> words((samples + 2) / 3);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = black_words[i % 2];
    return words;
}

// Store word w of the picture's frame lines, laid out for the raster.
// still: the still layout; live: the input's live frames (two pictures in
// alternating blocks, both written).
void write_layout(FpgaModel& f, uint64_t base, const std::vector<uint32_t>& words, const Raster& r, bool live)
{
    if (r.sd)
        return;
    const std::size_t line_words = std::size_t(r.width) * 2 / 3;
    if (r.p720) {
        const std::size_t blocks = words.size() / 256;
        for (std::size_t n = 0; n < blocks; ++n)
            for (int copy = 0; copy < (live ? 2 : 1); ++copy) {
                const uint64_t block = live ? 2 * n + uint64_t(copy) : n;
                for (std::size_t k = 0; k < 256; ++k)
                    f.store_put(base + block * 256 + k, words[n * 256 + k]);
            }
        return;
    }
    const std::size_t bpl = line_words / 256;
    if (r.interlaced) {
        for (int line = 0; line < r.height / 2; ++line)
            for (int field = 0; field < 2; ++field) {
                const std::size_t src = std::size_t(2 * line + field) * line_words;
                for (std::size_t k = 0; k < bpl; ++k)
                    for (int copy = 0; copy < (live ? 2 : 1); ++copy) {
                        const uint64_t block = live ? (std::size_t(line) * bpl + k) * 4 + std::size_t(field) + 2 * copy
                                                    : (std::size_t(line) * bpl + k) * 2 + std::size_t(field);
                        for (std::size_t j = 0; j < 256; ++j)
                            f.store_put(base + block * 256 + j, words[src + k * 256 + j]);
                    }
            }
        return;
    }
    for (int line = 0; line < r.height; ++line) {
        const std::size_t src = std::size_t(line) * line_words;
        if (!live) {
            for (std::size_t j = 0; j < line_words; ++j)
                f.store_put(base + src + j, words[src + j]);
            continue;
        }
        for (std::size_t k = 0; k < bpl; ++k)
            for (int copy = 0; copy < 2; ++copy) {
                const uint64_t block = (std::size_t(line) * bpl + k) * 2 + std::size_t(copy);
                for (std::size_t j = 0; j < 256; ++j)
                    f.store_put(base + block * 256 + j, words[src + k * 256 + j]);
            }
    }
}

void write_live_locked(Board& b, int input)
{
    const Picture& p = pictures[std::size_t(input)];
    if (p.width <= 0)
        return;
    const Raster r = raster_of(b.fpga[switcher_fpga]->word(0));
    write_layout(*b.fpga[input_fpga], uint64_t(4 * input) * input_frame_units * 256, frame_words(p, r), r, true);
}

bool read_png(const std::string& path, Picture& out, std::string& why)
{
#ifdef VXSIM_HAVE_PNG
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        why = img.message;
        return false;
    }
    img.format = PNG_FORMAT_RGB;
    if (img.width == 0 || img.height == 0 || img.width > 8192 || img.height > 8192) {
        png_image_free(&img);
        why = "picture size out of range";
        return false;
    }
    out.width = int(img.width);
    out.height = int(img.height);
    out.rgb.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) {
        why = img.message;
        png_image_free(&img);
        return false;
    }
    return true;
#else
    (void)path;
    (void)out;
    why = "built without libpng";
    return false;
#endif
}

}  // namespace

// `input N picture FILE|none`; N 1 to 12.
std::string input_picture_command(Board& b, int input, const std::string& file)
{
    if (file == "none") {
        std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
        pictures[std::size_t(input)] = Picture{};
        return "ok";
    }
    Picture p;
    std::string why;
    const std::string path = file[0] == '/' ? file : b.root_ + "/" + file;
    if (!read_png(path, p, why))
        return "error: cannot read " + file + ": " + why;
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    pictures[std::size_t(input)] = std::move(p);
    write_live_locked(b, input);
    return "ok";
}

// With Board::mu held, from the switcher FPGA's register writes.
void switcher_word_written(Board& b, std::size_t word, uint32_t old_value, uint32_t value)
{
    if (word == 0 && old_value != value) {
        for (int i = 0; i < inputs; ++i)
            write_live_locked(b, i);
        return;
    }
    if (word != capture_control_word || (value & capture_enable_bit) == 0 || (old_value & capture_enable_bit) != 0)
        return;
    FpgaModel& sw = *b.fpga[switcher_fpga];
    const Raster r = raster_of(sw.word(0));
    if (r.sd)
        return;
    const uint32_t code = sw.word(capture_source_word) & 31u;
    const uint64_t base = uint64_t(sw.word(capture_address_word)) * 256;
    if (code < uint32_t(inputs) && pictures[code].width > 0) {
        write_layout(sw, base, frame_words(pictures[code], r), r, false);
    } else if (code == 12 || code == 13) {
        // The still buffers hold the still layout already.
        const uint64_t from = uint64_t(still_frame_0 + int(code) - 12) * switcher_frame_units * 256;
        const uint64_t count = uint64_t(r.width) * 2 / 3 * uint64_t(r.height);
        for (uint64_t k = 0; k < count; ++k)
            sw.store_put(base + k, sw.store_get(from + k));
    } else {
        write_layout(sw, base, black_frame(r), r, false);
    }
}

}  // namespace vxsim::detail
