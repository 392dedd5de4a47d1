// vxpicture: PNG to and from the unit's picture, clip and logo files.
//
//   vxpicture still IN.png OUT.pic [--layout 1080p|1080i|720p] [--compress] [--key]
//   vxpicture clip DIR CLIPS_DIR NUMBER [--compress]   every DIR/*.png in name order
//   vxpicture logo IN.png OUT.pic                         alpha becomes the logo's key
//   vxpicture png IN.pic OUT.png                          a picture file back to PNG
//   vxpicture logo-png IN.pic OUT.png                     a logo file back to PNG
//
// Pictures are scaled (nearest pixel) to the layout's raster. Logo pixels
// carry Y in bits 0-9, chroma (Cb on even, Cr on odd pixels) in 10-19 and
// the key in 20-29; the unit keeps the top bits of each.
#include <png.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/command_line.h"

#include "board/unit_paths.h"
#include "store/frame_store.h"
#include "store/picture_file.h"

namespace {

// A clip's files in the folder the tool writes to.
constexpr auto clip_frame_file = unit_paths::clip_stem + unit_paths::frame_suffix + ".pic";
// Both names are used as snprintf formats in main: this one takes the clip number, the one above
// takes the clip number and then the frame number, each an int. The arguments there have to match
// the conversions in unit_paths.
constexpr auto clip_info_file = unit_paths::clip_stem + ".info";

// Rows lie top to bottom with no padding, so rgba holds width * height * 4 bytes.
struct image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel
    // No bounds check: x and y must lie inside the image. The row offset is computed as size_t, so
    // a large picture does not overflow int.
    const uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

bool read_png(const std::string& path, image& out)
{
    // The zeroed struct matters: libpng's simplified API needs its opaque pointer null before the
    // first call, and version set.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        std::fprintf(stderr, "vxpicture: %s: %s\n", path.c_str(), img.message);
        return false;
    }
    // Set between the two read calls, this makes libpng convert any PNG (grey, palette, 16 bits a
    // channel) to 8-bit RGBA. A PNG without alpha comes out with alpha 255, which is a full key.
    // PNG_IMAGE_SIZE below depends on the format, so it has to be chosen first.
    img.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.resize(PNG_IMAGE_SIZE(img));
    // The stride of 0 means rows packed without gaps, as image::at expects. libpng frees its own
    // state in this call, whether it succeeds or fails.
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "vxpicture: %s: %s\n", path.c_str(), img.message);
        return false;
    }
    return true;
}

// The folder a file goes into is made when it is missing.
bool make_parent(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent and goes into the current folder, so there is nothing
    // to make. The error_code overloads keep a bad path from throwing.
    if (parent.empty() || std::filesystem::is_directory(parent, ec))
        return true;
    // The return value only tells whether a folder was newly made, so the outcome is judged by ec.
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        std::fprintf(stderr, "vxpicture: cannot make %s: %s\n", parent.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const image& in)
{
    if (!make_parent(path))
        return false;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(in.width);
    img.height = static_cast<png_uint_32>(in.height);
    img.format = PNG_FORMAT_RGBA;
    // The first 0 says the samples are 8-bit already, the second that rows are packed without
    // gaps.
    if (!png_image_write_to_file(&img, path.c_str(), 0, in.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "vxpicture: %s: %s\n", path.c_str(), img.message);
        return false;
    }
    return true;
}

// Each axis is stretched on its own, so the proportions change when the source has another aspect
// ratio than w by h.
image scaled(const image& in, int w, int h)
{
    image out;
    out.width = w, out.height = h;
    out.rgba.resize(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Multiplying before dividing, in 64 bits, keeps the fraction and rounds down. From
            // 1280 to 1920 columns, x = 2 reads column 1 (2560 / 1920) and x = 1919 reads column
            // 1279, so the result stays below in.width.
            const int sx = static_cast<int>(int64_t(x) * in.width / w),
                      sy = static_cast<int>(int64_t(y) * in.height / h);
            std::memcpy(&out.rgba[(std::size_t(y) * w + x) * 4], in.at(sx, sy), 4);
        }
    return out;
}

// Rounds to the nearest integer first, then limits to what ten bits hold, so a stray value cannot
// spill into the neighbouring field of a packed word.
uint32_t clamp10(float v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 1023)); }

// BT.709 at 10-bit video levels (Y 64 to 940, chroma 64 to 960), both ways
// exact inverses so that a picture survives a trip through PNG.
void to_ycbcr(const uint8_t* p, uint32_t& y, uint32_t& cb, uint32_t& cr)
{
    // White gives Y 940 with both chroma values at 512. Pure blue has Y' 0.0722, so (1 - 0.0722) /
    // 1.8556 is 0.5 and Cb reaches 512 + 448 = 960.
    const float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
    const float yy = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    y = clamp10(yy * 876.0f + 64.0f);
    cb = clamp10((b - yy) / 1.8556f * 896.0f + 512.0f);
    cr = clamp10((r - yy) / 1.5748f * 896.0f + 512.0f);
}

void to_rgb(uint32_t y, uint32_t cb, uint32_t cr, uint8_t* p)
{
    const float yy = (static_cast<float>(y) - 64.0f) / 876.0f;
    const float b = (static_cast<float>(cb) - 512.0f) / 896.0f, r = (static_cast<float>(cr) - 512.0f) / 896.0f;
    // The green factors follow from the luma weights: 0.1873 is 0.0722 * 1.8556 / 0.7152 and
    // 0.4681 is 0.2126 * 1.5748 / 0.7152. Y and chroma combinations outside the RGB cube give
    // values below 0 or above 1, which the clamp below catches.
    const float v[3] = {yy + 1.5748f * r, yy - 0.1873f * b - 0.4681f * r, yy + 1.8556f * b};
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(v[i] * 255.0f + 0.5f), 0, 255));
    // Opaque by default; a caller that has a key must write its alpha after this call.
    p[3] = 255;
}

// Expanded pixels (chroma, Y, key) of a picture line from RGBA.
void line_pixels(const image& img, int y, bool key, uint32_t* px)
{
    // Works on pairs, since two pixels share one Cb and one Cr. The width must be even because x +
    // 1 is read and written; the rasters used here are 1280 and 1920 wide.
    for (int x = 0; x < img.width; x += 2) {
        uint32_t y0, cb0, cr0, y1, cb1, cr1;
        to_ycbcr(img.at(x, y), y0, cb0, cr0);
        to_ycbcr(img.at(x + 1, y), y1, cb1, cr1);
        // Alpha 0 to 255 is spread over the 11-bit key range, rounding down: 255 gives 2047 and
        // 128 gives 1027. picture_to_png divides the other way.
        const uint32_t k0 = key ? img.at(x, y)[3] * 2047u / 255u : 0;
        const uint32_t k1 = key ? img.at(x + 1, y)[3] * 2047u / 255u : 0;
        // The even pixel carries the pair's mean Cb and the odd one its mean Cr, while each keeps
        // its own Y and key.
        px[x] = make_pixel((cb0 + cb1) / 2, y0, k0);
        px[x + 1] = make_pixel((cr0 + cr1) / 2, y1, k1);
    }
}

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Store-word lines of a 1,920 x 1,080 picture.
std::vector<uint32_t> store_lines(const image& img, bool key)
{
    // The image must already be scaled to picture_width by picture_lines. The words start at zero,
    // so bits that the packing below does not set stay 0.
    std::vector<uint32_t> words(std::size_t(line_store_words) * picture_lines);
    std::vector<uint32_t> px(picture_width);
    for (int l = 0; l < picture_lines; ++l) {
        line_pixels(img, l, key, px.data());
        if (key) {
            encode_and_pack(px.data(), &words[std::size_t(l) * line_store_words], picture_width);
        } else {
            uint32_t* w = &words[std::size_t(l) * line_store_words];
            for (int p = 0; p < picture_width; ++p) {
                // Without a key the samples alternate chroma, Y: pixel 0 puts Cb in sample 0 and
                // its Y in sample 1, pixel 1 puts Cr in sample 2 and its Y in sample 3.
                set_store_sample(w, 2 * p, pixel_c(px[p]));
                set_store_sample(w, 2 * p + 1, pixel_y(px[p]));
            }
        }
    }
    return words;
}

std::vector<uint8_t> make_still(const image& src, const std::string& layout, bool compress, bool key)
{
    std::vector<uint8_t> out;
    // Anything other than the two names tested means 1080p; the command line has already limited
    // the choice to three names.
    const uint32_t code = layout == "1080i"  ? picture_code_1080i
                          : layout == "720p" ? picture_code_720p
                                             : picture_code_1080p;
    // The shift binds before the OR, so this word is 2 for a plain picture and 0x102 for a
    // compressed one. Five words make up the header, and the payload follows directly.
    put_u32(out, 2u | (compress ? 1u : 0u) << 8);
    put_u32(out, code);
    put_u32(out, key ? 1u : 0u);
    put_u32(out, 0);
    put_u32(out, 0);
    // Only the uncompressed 720p picture is stored at its own raster, one word a pixel with chroma
    // in the low half and Y from bit 16. A compressed 720p picture takes the path below and is
    // scaled to 1,920 x 1,080, and picture_to_png makes the same distinction.
    if (code == picture_code_720p && !compress) {
        const image img = scaled(src, 1280, 720);
        std::vector<uint32_t> px(1280);
        for (int l = 0; l < 720; ++l) {
            line_pixels(img, l, false, px.data());
            for (uint32_t p : px)
                put_u32(out, pixel_c(p) | pixel_y(p) << 16);
        }
        return out;
    }
    const image img = scaled(src, picture_width, picture_lines);
    const std::vector<uint32_t> words = store_lines(img, key);
    if (compress) {
        // Runs of equal four-word groups within a line, up to 128 each.
        for (int l = 0; l < picture_lines; ++l) {
            const uint32_t* w = &words[std::size_t(l) * line_store_words];
            // Each pass emits one 16-byte cluster and moves on by the groups it covers, at least
            // one. The walk in fours relies on line_store_words being a multiple of four.
            for (int k = 0; k < line_store_words;) {
                int r = 1;
                // r counts the groups in the run including the first, and each later group is
                // compared with that first one. A stretch of 300 equal groups becomes clusters of
                // 128, 128 and 44. Runs stop at the line's end because the reader decodes line by
                // line.
                while (r < 128 && k + 4 * r < line_store_words && std::equal(w + k, w + k + 4, w + k + 4 * r))
                    ++r;
                uint8_t c[16];
                encode_cluster(w + k, r, c);
                out.insert(out.end(), c, c + 16);
                k += 4 * r;
            }
        }
    } else if (code == picture_code_1080i) {
        for (int f = 0; f < 2; ++f)
            for (int i = 0; i < picture_lines / 2; ++i)
                for (int k = 0; k < line_store_words; ++k)
                    put_u32(out, words[std::size_t(2 * i + f) * line_store_words + k]);
    } else {
        for (uint32_t w : words)
            put_u32(out, w);
    }
    return out;
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (!make_parent(path))
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    // A short write counts as a failure too. The partial file is left in place.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "vxpicture: cannot write %s\n", path.c_str());
        if (f)
            std::fclose(f);
        return false;
    }
    // Buffered bytes may reach the disk only at the close, so a full disk can show up first here.
    return std::fclose(f) == 0;
}

bool load(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "vxpicture: cannot read %s\n", path.c_str());
        return false;
    }
    uint8_t buf[65536];
    std::size_t n;
    // Appends to bytes, so the caller passes an empty vector. A read error ends the loop just as
    // the end of the file does; the callers compare the size with what the header and payload
    // need.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Keeps the PNG's own size, with no scaling. The header has five words like a picture's, but its
// second one holds the size.
std::vector<uint8_t> make_logo(const image& img)
{
    std::vector<uint8_t> out;
    put_u32(out, 0);
    // Width in the low 16 bits, height in the high 16; main refuses larger images before calling.
    put_u32(out, uint32_t(img.width) | uint32_t(img.height) << 16);
    put_u32(out, 1);
    put_u32(out, 0);
    put_u32(out, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t yy, cb, cr;
            to_ycbcr(img.at(x, y), yy, cb, cr);
            const uint32_t key = img.at(x, y)[3] * 1023u / 255u;
            // Alpha goes to a 10-bit key here, not 11 as in pictures: 255 gives 1023 and 128 gives
            // 513. Chroma is taken from each pixel alone, without the averaging that line_pixels
            // does.
            put_u32(out, yy | (x % 2 ? cr : cb) << 10 | key << 20);
        }
    return out;
}

// Returns the exit status for main. Each form of payload is unpacked to store words or pixels
// after its length has been checked, so a truncated file ends with a message and no PNG.
int picture_to_png(const std::string& in, const std::string& out_path)
{
    std::vector<uint8_t> bytes;
    if (!load(in, bytes))
        return 1;
    // Must come before the copy of the header and the size subtraction below, which would wrap for
    // a shorter file.
    if (bytes.size() < picture_header_bytes) {
        std::fprintf(stderr, "vxpicture: %s: short header\n", in.c_str());
        return 1;
    }
    picture_header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    const picture_info info = parse_picture_header(h);
    const uint8_t* payload = bytes.data() + picture_header_bytes;
    const std::size_t size = bytes.size() - picture_header_bytes;
    image img;
    if (info.code == picture_code_720p && info.compression == 0) {
        if (size < raw_720_bytes) {
            std::fprintf(stderr, "vxpicture: %s: short payload\n", in.c_str());
            return 1;
        }
        img.width = 1280, img.height = 720;
        img.rgba.resize(std::size_t(1280) * 720 * 4);
        for (int l = 0; l < 720; ++l)
            for (int x = 0; x < 1280; x += 2) {
                uint32_t a, b;
                std::memcpy(&a, payload + (std::size_t(l) * 1280 + x) * 4, 4);
                std::memcpy(&b, payload + (std::size_t(l) * 1280 + x + 1) * 4, 4);
                // Both pixels of a pair are built from the even word's Cb and the odd word's Cr,
                // each with its own Y.
                to_rgb(a >> 16 & 0x3FF, a & 0x3FF, b & 0x3FF, &img.rgba[(std::size_t(l) * 1280 + x) * 4]);
                to_rgb(b >> 16 & 0x3FF, a & 0x3FF, b & 0x3FF, &img.rgba[(std::size_t(l) * 1280 + x + 1) * 4]);
            }
        return write_png(out_path, img) ? 0 : 1;
    }
    if (info.code < 0) {
        std::fprintf(stderr, "vxpicture: %s: no reader for this picture code\n", in.c_str());
        return 1;
    }
    std::vector<uint32_t> words(std::size_t(line_store_words) * picture_lines);
    if (info.compression != 0) {
        // The division drops an incomplete cluster at the end of the file, and max_clusters bounds
        // the count however long the file is.
        cluster_cursor cur{payload, std::min(size / cluster_bytes, max_clusters), 0};
        std::vector<uint32_t> line(decoded_line_words);
        for (int l = 0; l < picture_lines; ++l) {
            // Each line is decoded into a buffer of its own, decoded_line_words long, and only the
            // first line_store_words are kept. Clusters that run out before the last line make the
            // whole file fail.
            if (!decode_cluster_line(cur, line.data())) {
                std::fprintf(stderr, "vxpicture: %s: clusters end at line %d\n", in.c_str(), l);
                return 1;
            }
            std::copy(line.begin(), line.begin() + line_store_words,
                      words.begin() + std::ptrdiff_t(l) * line_store_words);
        }
    } else {
        if (size < raw_1080_bytes) {
            std::fprintf(stderr, "vxpicture: %s: short payload\n", in.c_str());
            return 1;
        }
        for (int l = 0; l < picture_lines; ++l) {
            const int dst = info.code == picture_code_1080i ? (l < 540 ? 2 * l : 2 * (l - 540) + 1) : l;
            std::memcpy(&words[std::size_t(dst) * line_store_words], payload + std::size_t(l) * line_store_words * 4,
                        line_store_words * 4);
        }
    }
    img.width = picture_width, img.height = picture_lines;
    img.rgba.resize(std::size_t(picture_width) * picture_lines * 4);
    std::vector<uint32_t> px(picture_width);
    // One state serves the whole picture, with its lines expanded in order from the top.
    key_expand_state ks;
    for (int l = 0; l < picture_lines; ++l) {
        expand_pixels(&words[std::size_t(l) * line_store_words], px.data(), picture_width, info.yck_mode != 0, ks);
        for (int x = 0; x < picture_width; x += 2) {
            const uint32_t cb = pixel_c(px[x]), cr = pixel_c(px[x + 1]);
            for (int k = 0; k < 2; ++k) {
                uint8_t* p = &img.rgba[(std::size_t(l) * picture_width + x + k) * 4];
                to_rgb(pixel_y(px[x + k]), cb, cr, p);
                // Has to follow to_rgb, which sets alpha to 255. Key 2047 becomes alpha 255 again;
                // a picture without a key stays opaque.
                if (info.yck_mode)
                    p[3] = static_cast<uint8_t>(pixel_key(px[x + k]) * 255u / 2047u);
            }
        }
    }
    return write_png(out_path, img) ? 0 : 1;
}

int logo_to_png(const std::string& in, const std::string& out_path)
{
    std::vector<uint8_t> bytes;
    if (!load(in, bytes) || bytes.size() < picture_header_bytes)
        return 1;
    picture_header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    image img;
    img.width = static_cast<int>(h.h[0] & 0xFFFF), img.height = static_cast<int>(h.h[0] >> 16);
    // Computed in 64 bits, as two 16-bit sizes can multiply to more than an int holds. The check
    // below divides the payload by four, so it cannot overflow either; bytes past the last pixel
    // are ignored.
    const uint64_t n = uint64_t(img.width) * img.height;
    if (n == 0 || (bytes.size() - picture_header_bytes) / 4 < n) {
        std::fprintf(stderr, "vxpicture: %s: short logo\n", in.c_str());
        return 1;
    }
    img.rgba.resize(n * 4);
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, bytes.data() + picture_header_bytes + i * 4, 4);
        const uint32_t x = static_cast<uint32_t>(i % img.width);
        uint32_t other = 512;
        // A pixel holds only one of the two chroma values and borrows the other from its partner
        // in the pair: the next pixel for an even x, the previous one for an odd x. The width test
        // keeps the last pixel of a row from taking its partner from the next row.
        if (x + 1 < uint32_t(img.width) && x % 2 == 0)
            std::memcpy(&other, bytes.data() + picture_header_bytes + (i + 1) * 4, 4);
        else if (x % 2 == 1)
            std::memcpy(&other, bytes.data() + picture_header_bytes + (i - 1) * 4, 4);
        const uint32_t c = w >> 10 & 0x3FF, o = other >> 10 & 0x3FF;
        // An even pixel's own chroma is Cb and its partner's is Cr; for an odd pixel the two swap.
        to_rgb(w & 0x3FF, x % 2 ? o : c, x % 2 ? c : o, &img.rgba[i * 4]);
        img.rgba[i * 4 + 3] = static_cast<uint8_t>((w >> 20 & 0x3FF) * 255u / 1023u);
    }
    return write_png(out_path, img) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"PNG to and from the unit's picture, clip and logo files"};
    // Exactly one subcommand is required. That is why the subcommands can share in, out and
    // compress, and why the end of main can take logo-png for granted.
    app.require_subcommand(1);
    std::string in, out, layout = "1080p";
    bool compress = false, key = false;
    int number = 0;

    const char* const compress_text = "runs of equal pixel groups in a line stored once (the unit's compressed form)";
    auto* still = app.add_subcommand("still", "PNG to a picture file");
    still->add_option("in", in, "the PNG (scaled to the layout's raster)")->required();
    still->add_option("out", out, "the picture file to write (stillNNN.pic)")->required();
    still->add_option("--layout", layout, "the raster: 1080p (default), 1080i or 720p")
        ->check(CLI::IsMember({"1080p", "1080i", "720p"}));
    still->add_flag("--compress", compress, compress_text);
    still->add_flag("--key", key, "alpha becomes the picture's key");

    auto* clip = app.add_subcommand("clip", "a folder of PNGs to clip frames and their .info");
    clip->add_option("dir", in, "the folder of PNGs, one a frame in name order (1 to 120)")->required();
    clip->add_option("clips_dir", out, "the folder to write clipNNN_FFF.pic and clipNNN.info into")->required();
    clip->add_option("number", number, "the clip's number, 0 to 999")->required()->check(CLI::Range(0, 999));
    clip->add_flag("--compress", compress, compress_text);

    auto* logo = app.add_subcommand("logo", "PNG with alpha to a logo file");
    logo->add_option("in", in, "the PNG; its alpha becomes the logo's key")->required();
    logo->add_option("out", out, "the logo file to write (logoNNN.pic)")->required();

    auto* png = app.add_subcommand("png", "picture file to PNG");
    png->add_option("in", in, "a still or clip frame file")->required();
    png->add_option("out", out, "the PNG to write")->required();

    auto* logo_png = app.add_subcommand("logo-png", "logo file to PNG");
    logo_png->add_option("in", in, "a logo file")->required();
    logo_png->add_option("out", out, "the PNG to write")->required();

    // A result of 0 or more is the exit status to end with; a negative one means carry on.
    if (const int end = tools::parse_command_line(app, "vxpicture", argc, argv); end >= 0)
        return end;

    if (*still) {
        image img;
        if (!read_png(in, img))
            return 1;
        return save(out, make_still(img, layout, compress, key)) ? 0 : 1;
    }
    if (*clip) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(in))
            if (e.path().extension() == ".png")
                files.push_back(e.path());
        // A directory is listed in no fixed order, so sorting decides the frame order. It compares
        // text: f10.png comes before f2.png, so frame numbers need leading zeros.
        std::sort(files.begin(), files.end());
        if (files.empty() || files.size() > 120) {
            std::fprintf(stderr, "vxpicture: %s: 1 to 120 PNG files needed\n", in.c_str());
            return 1;
        }
        for (std::size_t j = 0; j < files.size(); ++j) {
            image img;
            if (!read_png(files[j].string(), img))
                return 1;
            char name[64];
            // Frames are numbered from 0 in sorted order, whatever the PNG files are called.
            std::snprintf(name, sizeof name, clip_frame_file, number, static_cast<int>(j));
            if (!save((std::filesystem::path(out) / name).string(), make_still(img, "1080p", compress, false)))
                return 1;
        }
        // The .info is written only after every frame has been saved, so a failed run writes none,
        // though the frames done so far remain.
        std::vector<uint8_t> info(28, 0);
        // The value 2 goes to offset 0; 0, the last frame's index and half of that index go to
        // offsets 16, 20 and 24, and the rest stays zero. For 120 frames the last two are 119 and
        // 59, for a single frame both are 0.
        const int32_t v[4] = {2, 0, static_cast<int32_t>(files.size()) - 1,
                              (static_cast<int32_t>(files.size()) - 1) / 2};
        std::memcpy(info.data(), &v[0], 4);
        std::memcpy(info.data() + 16, &v[1], 12);
        char name[32];
        std::snprintf(name, sizeof name, clip_info_file, number);
        return save((std::filesystem::path(out) / name).string(), info) ? 0 : 1;
    }
    if (*logo) {
        image img;
        if (!read_png(in, img))
            return 1;
        // The header has 16 bits for each dimension, so a larger image cannot be described.
        if (img.width > 0xFFFF || img.height > 0xFFFF)
            return 1;
        return save(out, make_logo(img)) ? 0 : 1;
    }
    if (*png)
        return picture_to_png(in, out);
    return logo_to_png(in, out);
}
