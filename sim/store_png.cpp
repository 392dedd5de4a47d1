// Store frames as pictures, so a loaded still, clip frame or logo can be
// looked at. Layouts (how the firmware lays a picture into a frame):
//   1080p  1,080 lines of 1,280 store words (three 10-bit samples, C Y C Y)
//   1080i  blocks of 256 words alternating field 0 and field 1
//   720p   240 store lines of 2,560 words, three picture lines each
//   logo W H  20-bit pixel values, 384 to a block (6-bit Y, 7-bit C, 7-bit key)
#include "sim/store_png.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "sim/virtual_board.h"

#ifdef VXSIM_HAVE_PNG
#include <png.h>
#endif

namespace vxsim::detail {

namespace {

// Sample s sits in word s / 3, the first of the three in the lowest ten bits: sample 4 is bits 10
// to 19 of word 1.
uint32_t sample(const std::vector<uint32_t>& w, std::size_t s) { return (w[s / 3] >> (10 * (s % 3))) & 0x3FFu; }

// Adding 0.5 before the cast rounds to the nearest level, so 0.5 gives 128. The clamp is needed
// because strong colours and out-of-range video levels land below 0 or above 1.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255.0f + 0.5f), 0, 255)); }

// 10-bit video levels to RGB (BT.709).
void rgb(uint32_t y, uint32_t cb, uint32_t cr, uint8_t* p)
{
    // Luma 64 becomes 0.0 and 940 becomes 1.0; chroma 512 means no colour, and 64 to 960 spans
    // -0.5 to 0.5.
    const float yy = (static_cast<float>(y) - 64.0f) / 876.0f;
    const float b = (static_cast<float>(cb) - 512.0f) / 896.0f, r = (static_cast<float>(cr) - 512.0f) / 896.0f;
    p[0] = channel(yy + 1.5748f * r);
    p[1] = channel(yy - 0.1873f * b - 0.4681f * r);
    p[2] = channel(yy + 1.8556f * b);
    p[3] = 255;
}

// One line of 4:2:2 samples (C Y C Y ...) into RGBA.
void line_rgb(const std::vector<uint32_t>& w, std::size_t first_sample, int pixels, uint8_t* out)
{
    // Two neighbouring pixels share one Cb and one Cr, so the loop works in pairs and needs an
    // even pixel count to fill the whole line.
    for (int x = 0; x + 1 < pixels; x += 2) {
        const std::size_t s = first_sample + std::size_t(x) * 2;
        const uint32_t cb = sample(w, s), y0 = sample(w, s + 1), cr = sample(w, s + 2), y1 = sample(w, s + 3);
        rgb(y0, cb, cr, out + x * 4);
        rgb(y1, cb, cr, out + (x + 1) * 4);
    }
}

}  // namespace

std::string store_png_command(const std::vector<std::string>& t, const std::string& root)
{
    if (t.size() < 5)
        return "error: usage: png store F N FILE [1080p|1080i|720p|logo W H]";
    char* end = nullptr;
    const unsigned long fpga = std::strtoul(t[2].c_str(), &end, 10);
    if (*end || fpga > 1)
        return "error: no FPGA " + t[2];
    const unsigned long frame = std::strtoul(t[3].c_str(), &end, 10);
    if (*end || frame > 1000)
        return "error: no frame " + t[3];
    const std::string layout = t.size() > 5 ? t[5] : "1080p";
    // Frame 2 of FPGA 1 starts at word 2 * 5,404 * 256 = 2,766,848. A 1080-line picture takes
    // 1,382,400 words, which fits the frame spacing of either FPGA.
    const uint64_t base = uint64_t(frame) * (fpga == 0 ? 8192u : 5404u) * 256u;
    int width = 1920, height = 1080;
    if (layout == "720p")
        width = 1280, height = 720;
    if (layout == "logo") {
        if (t.size() != 8)
            return "error: usage: png store F N FILE logo W H";
        width = std::atoi(t[6].c_str());
        height = std::atoi(t[7].c_str());
        if (width <= 0 || height <= 0 || width > 1920 || height > 1080)
            return "error: bad logo size";
    } else if (layout != "1080p" && layout != "1080i" && layout != "720p") {
        // Unknown names have to stop here, because the last decoding branch takes whatever is left
        // as a logo.
        return "error: no layout " + layout;
    }
    std::vector<uint8_t> img(std::size_t(width) * height * 4);
    if (layout == "1080p") {
        const auto w = store_words(unsigned(fpga), base, 1280u * 1080u);
        for (int l = 0; l < 1080; ++l)
            line_rgb(w, std::size_t(l) * 3840, 1920, &img[std::size_t(l) * 1920 * 4]);
    } else if (layout == "1080i") {
        const auto w = store_words(unsigned(fpga), base, 1280u * 1080u);
        std::vector<uint32_t> line(1280);
        for (int i = 0; i < 540; ++i)
            for (int f = 0; f < 2; ++f) {
                for (int k = 0; k < 5; ++k)
                    std::copy_n(w.begin() + std::ptrdiff_t(((k + 5 * i) * 2 + f) * 256), 256, line.begin() + k * 256);
                line_rgb(line, 0, 1920, &img[std::size_t(2 * i + f) * 1920 * 4]);
            }
    } else if (layout == "720p") {
        const auto w = store_words(unsigned(fpga), base, 2560u * 240u);
        for (int l = 0; l < 720; ++l)
            line_rgb(w, std::size_t(l) * 2560, 1280, &img[std::size_t(l) * 1280 * 4]);
    } else {
        const std::size_t n = std::size_t(width) * height;
        // The read is rounded up to whole blocks: 1,000 pixels take 3 blocks, 768 words.
        const auto w = store_words(unsigned(fpga), base, (n + 383) / 384 * 256);
        for (std::size_t i = 0; i < n; ++i) {
            // Three values share the low 30 bits of two words; the middle one is split, its low
            // half in w0 and its high half in w1.
            const std::size_t t3 = i / 3, k = i % 3;
            const uint32_t w0 = w[2 * t3], w1 = w[2 * t3 + 1];
            const uint32_t v = k == 0   ? (w0 & 0xFFFFFu)
                               : k == 1 ? ((w0 >> 20) | (w1 & 0x3FFu) << 10)
                                        : (w1 >> 10 & 0xFFFFFu);
            const uint32_t y = (v & 0x3F) << 4, c = (v >> 6 & 0x7F) << 3, key = (v >> 13 & 0x7F) << 3;
            rgb(y, c, c, &img[i * 4]);
            // This has to follow rgb, which sets alpha to 255. A full key of 127 scales to 1,016
            // and gives 255.
            img[i * 4 + 3] = static_cast<uint8_t>(key * 255 / 1016);
        }
    }
#ifdef VXSIM_HAVE_PNG
    const std::string path = t[4][0] == '/' ? t[4] : root + "/" + t[4];
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = static_cast<png_uint_32>(width);
    p.height = static_cast<png_uint_32>(height);
    p.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&p, path.c_str(), 0, img.data(), 0, nullptr))
        return "error: cannot write " + t[4];
    return "ok";
#else
    (void)root;
    return "error: built without libpng";
#endif
}

}  // namespace vxsim::detail
