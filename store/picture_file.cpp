/*
 * Turns picture file payloads into frames of store words and back, carries the key coded inside
 * the chroma samples, and makes thumbnails. The parsed header decides between read_raw_payload and
 * read_cluster_payload; clusters stay packed in memory until decode_cluster_line unrolls them line
 * by line. A keyed picture takes a detour through expand_pixels, one word a pixel, where scale_3_2
 * can shrink it, and returns through encode_and_pack. scale_3_2 and compute_mini_pic keep scratch
 * data in static arrays, so calls to either one must not overlap.
 */
#include "store/picture_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "state/video_maths.h"
#include "store/frame_store.h"

namespace {

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool read_exact(FILE* f, void* dst, std::size_t n) { return std::fread(dst, 1, n, f) == n; }

// Sample stream packer: three samples to a store word.
struct packer {
    uint32_t* out;
    int phase = 0;
    uint32_t acc = 0;
    void put(uint32_t s)
    {
        // The mask keeps a wide sample out of its neighbours. A word goes out when its third
        // sample arrives, so the sample count must be a multiple of three or the last ones stay in
        // acc: 1,920 pixels give 3,840 samples and exactly 1,280 words.
        acc |= (s & 0x3FF) << (10 * phase);
        if (++phase == 3) {
            *out++ = acc;
            acc = 0;
            phase = 0;
        }
    }
};

}  // namespace

picture_info parse_picture_header(const picture_header& h)
{
    picture_info info{};
    info.version = static_cast<int>(h.word0 & 0xFF);
    info.compression = static_cast<int>(h.word0 >> 8 & 0xFF);
    info.yck_mode = static_cast<int>(h.h[1] & 1);
    int code;
    switch (info.version) {
    case 2: code = static_cast<int>(h.h[0] & 0xFF); break;
    // Version 1 numbers its codes two lower: 0 becomes 1080i and 2 becomes 720p.
    case 1: code = static_cast<int>(h.h[0] & 0xFF) + 2; break;
    case 0: code = picture_code_1080i; break;
    default:
        // Ended, so the next line (any thread's) is a line of its own.
        std::printf("load_still: unknown still version - assuming 1080P\n");
        code = picture_code_1080p;
        break;
    }
    // SD payloads are written but never read: loading one would put whatever
    // the work buffer held into the store.
    info.code = (code == picture_code_1080p || code == picture_code_1080i || code == picture_code_720p) ? code : -1;
    return info;
}

bool decode_cluster_line(cluster_cursor& c, uint32_t* out)
{
    int produced = 0;
    // Whole clusters are unrolled, so a line may overshoot; the surplus is dropped and the next
    // line starts at a new cluster. At most 1,276 words are there before the last cluster and it
    // adds up to 512, which stays within decoded_line_words.
    while (produced < line_store_words) {
        if (c.next >= c.count)
            return false;
        const uint8_t* p = c.data + c.next * cluster_bytes;
        ++c.next;
        const uint32_t w0 = le32(p), w1 = le32(p + 4), w2 = le32(p + 8), w3 = le32(p + 12);
        // Four 30-bit words lie end to end: the second takes its low 2 bits from the top of w0 and
        // the other 28 from w1, and so on up to bit 119.
        const uint32_t words[4] = {w0 & store_word_mask, (w0 >> 30 | w1 << 2) & store_word_mask,
                                   (w1 >> 28 | w2 << 4) & store_word_mask, (w2 >> 26 | w3 << 6) & store_word_mask};
        // The count is stored less one in bits 24 to 30 of w3: 0 means once, 127 means 128 times.
        const int repeats = static_cast<int>(w3 >> 24 & 0x7F) + 1;
        for (int r = 0; r < repeats; ++r)
            for (int k = 0; k < 4; ++k)
                out[produced++] = words[k];
    }
    return true;
}

void encode_cluster(const uint32_t words[4], int repeats, uint8_t out[16])
{
    const uint32_t a = words[0] & store_word_mask, b = words[1] & store_word_mask, c = words[2] & store_word_mask,
                   d = words[3] & store_word_mask;
    const uint32_t w[4] = {a | b << 30, b >> 2 | c << 28, c >> 4 | d << 26,
                           d >> 6 | (static_cast<uint32_t>(std::clamp(repeats, 1, 128) - 1) << 24)};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
}

bool read_raw_payload(FILE* f, int code, uint32_t* work)
{
    switch (code) {
    case picture_code_1080p:
        std::puts("Still Read, 1080p Mode");
        if (!read_exact(f, work, raw_1080_bytes))
            return false;
        std::puts("Still Read: done");
        break;
    case picture_code_1080i:
        std::puts("Still Read, 1080i Mode");
        for (int field = 0; field < 2; ++field) {
            std::printf("Field: %d\n", field);
            for (int i = 0; i < picture_lines / 2; ++i)
                if (!read_exact(f, work + (2 * i + field) * line_store_words, line_store_words * 4u))
                    return false;
        }
        break;
    case picture_code_720p: {
        // Centred in a black 1080 frame of pair words, then repacked.
        const uint32_t black = 512u | 64u << 16;
        // Pair words take 1,920 a line here, not 1,280, so work must have room for 1,920 x 1,080
        // words until the repacking. The offsets centre the picture: (1,080 - 720) / 2 = 180 lines
        // and (1,920 - 1,280) / 2 = 320 pixels.
        for (int l = 0; l < 720; ++l)
            if (!read_exact(f, work + (180 + l) * picture_width + 320, 1280u * 4u))
                return false;
        // Black around it: the top and bottom bands and both sides.
        std::fill(work, work + std::size_t(picture_width) * 180, black);
        std::fill(work + std::size_t(picture_width) * 900, work + std::size_t(picture_width) * picture_lines, black);
        for (int l = 180; l < 900; ++l) {
            std::fill(work + std::size_t(l) * picture_width, work + std::size_t(l) * picture_width + 320, black);
            std::fill(work + std::size_t(l) * picture_width + 1600, work + std::size_t(l + 1) * picture_width, black);
        }
        // In place and top down: two words are written for every three read, so the output never
        // passes the input still to come.
        for (int l = 0; l < picture_lines; ++l) {
            const uint32_t* in = work + std::size_t(l) * picture_width;
            uint32_t* out = work + std::size_t(l) * line_store_words;
            for (int w = 0; w < picture_width; w += 3) {
                const uint32_t s0 = in[w] & 0x3FF, s1 = in[w] >> 16 & 0x3FF, s2 = in[w + 1] & 0x3FF,
                               s3 = in[w + 1] >> 16 & 0x3FF, s4 = in[w + 2] & 0x3FF, s5 = in[w + 2] >> 16 & 0x3FF;
                *out++ = s0 | s1 << 10 | s2 << 20;
                *out++ = s3 | s4 << 10 | s5 << 20;
            }
        }
        break;
    }
    default: return false;
    }
    // Bits 30 and 31 of a store word are not the picture's.
    if (code != picture_code_720p)
        for (int i = 0; i < frame_store_words; ++i)
            work[i] &= store_word_mask;
    return true;
}

std::size_t read_cluster_payload(FILE* f, uint8_t* dst)
{
    const std::size_t n = std::fread(dst, cluster_bytes, max_clusters, f);
    std::printf("Still Read: num_clusters: %d\n", static_cast<int>(n));
    // Walk the repeat counts once so that a short payload is refused before
    // anything reaches a store.
    std::size_t next = 0;
    // Counts line by line, not in total, because decode_cluster_line drops each line's overshoot;
    // the two loops must stay alike.
    for (int line = 0; line < picture_lines; ++line) {
        int produced = 0;
        while (produced < line_store_words) {
            if (next >= n)
                return 0;
            produced += 4 * (static_cast<int>(dst[next * cluster_bytes + 15] & 0x7F) + 1);
            ++next;
        }
    }
    return n;
}

void expand_pixels(const uint32_t* words, uint32_t* pixels, int pixel_count, bool keyed, key_expand_state& s)
{
    for (int p = 0; p < pixel_count; ++p) {
        uint32_t c = store_sample(words, 2 * p);
        const uint32_t y = store_sample(words, 2 * p + 1);
        uint32_t key = 0;
        if (keyed) {
            const int kind = p & 1;
            // An odd chroma sample carries key in place of colour: 513 gives 256 << 2, key 1024.
            // The missing colour is the last one of the same kind, even pixels Cb and odd ones Cr.
            // As s also carries over from call to call, lines have to be expanded in picture
            // order.
            if (c & 1) {
                key = (c >> 1 & 0x1FF) << 2;
                c = s.last_chroma[kind];
            } else {
                s.last_chroma[kind] = c;
                key = s.last_key;
            }
            s.last_key = key;
        }
        pixels[p] = make_pixel(c, y, key);
    }
}

void encode_and_pack(const uint32_t* pixels, uint32_t* words, int pixel_count)
{
    packer pk{words};
    bool prev_coded = false;
    uint32_t last_coded = 0;
    for (int m = 0; 2 * m + 1 < pixel_count; ++m) {
        const uint32_t a = pixels[2 * m], b = pixels[2 * m + 1];
        // The first pair always carries key, so the key in a call's output needs nothing from
        // before it. After that a pair carries key when its first pixel's key differs from the
        // last one sent and the pair before it kept its chroma, so two neighbours never both lose
        // colour: a change at pair 1 waits for pair 2.
        const bool coded = !prev_coded && (m == 0 || pixel_key(a) != last_coded);
        uint32_t c0, c1;
        if (coded) {
            // Key 1023 becomes 511 and expands to 1020: the two low bits are lost.
            c0 = (pixel_key(a) >> 1 & 0x3FE) | 1;
            c1 = (pixel_key(b) >> 1 & 0x3FE) | 1;
            last_coded = pixel_key(b);
        } else {
            // An odd sample would be read back as key, so chroma gives up its lowest bit.
            c0 = pixel_c(a) & ~1u;
            c1 = pixel_c(b) & ~1u;
        }
        prev_coded = coded;
        pk.put(c0);
        pk.put(pixel_y(a));
        pk.put(c1);
        pk.put(pixel_y(b));
    }
}

void key_fixup(uint32_t* words, int word_count)
{
    std::puts("Key Fixup");
    for (int w = 0; w < word_count; ++w) {
        const int first = 3 * w;
        for (int k = 0; k < 3; ++k) {
            if ((first + k) % 2 != 0)
                continue;  // chroma samples sit at even sample indices
            const uint32_t s = words[w] >> (10 * k) & 0x3FF;
            // Samples 1 and 3, which expand_pixels takes for keys 0 and 4, become 5, key 8; the
            // low bit stays set, so the sample is still key.
            if ((s & 1) && (s & 0x3FC) == 0)
                words[w] = (words[w] & ~(0x3FFu << (10 * k))) | 5u << (10 * k);
        }
    }
    std::puts("Key Fixup: done");
}

namespace {

uint32_t avg_pixel(uint32_t a, uint32_t b)
{
    return make_pixel((pixel_c(a) + pixel_c(b)) >> 1, (pixel_y(a) + pixel_y(b)) >> 1,
                      (pixel_key(a) + pixel_key(b)) >> 1);
}

}  // namespace

void scale_3_2(uint32_t* px)
{
    // Vertically: of every three lines the first is kept, the next two averaged.
    for (int t = 0; t < 360; ++t) {
        const uint32_t* l0 = px + std::size_t(3 * t) * picture_width;
        const uint32_t* l1 = l0 + picture_width;
        const uint32_t* l2 = l1 + picture_width;
        uint32_t* o0 = px + std::size_t(2 * t) * picture_width;
        uint32_t* o1 = o0 + picture_width;
        for (int x = 0; x < picture_width; ++x) {
            // Both inputs are read before the stores below, which may hit the same line: o1 is l1
            // for t = 0 and l0 for t = 1.
            const uint32_t a = l0[x], m = avg_pixel(l1[x], l2[x]);
            o0[x] = a;
            o1[x] = m;
        }
    }
    // Horizontally, per line, with chroma first made one value per position.
    static uint32_t cb[picture_width], cr[picture_width], out[1280];
    for (int l = 0; l < 720; ++l) {
        const uint32_t* in = px + std::size_t(l) * picture_width;
        for (int x = 0; x < picture_width; x += 2) {
            cb[x] = pixel_c(in[x]);
            cr[x] = pixel_c(in[x + 1]);
        }
        for (int x = 1; x < picture_width; x += 2) {
            const int r = x + 1 < picture_width ? x + 1 : x - 1;
            cb[x] = (cb[x - 1] + cb[r]) >> 1;
            cr[x] = (cr[x - 1] + cr[r]) >> 1;
        }
        uint32_t ocb[1], ocr[1];
        for (int g = 0; g < 640; ++g) {
            // Three pixels become two: the first is kept, the next two are averaged. For odd g, x
            // is odd, which is why chroma was filled in at odd positions above.
            const int x = 3 * g;
            const uint32_t y0 = pixel_y(in[x]), k0 = pixel_key(in[x]);
            const uint32_t y1 = (pixel_y(in[x + 1]) + pixel_y(in[x + 2])) >> 1;
            const uint32_t k1 = (pixel_key(in[x + 1]) + pixel_key(in[x + 2])) >> 1;
            ocb[0] = cb[x];
            ocr[0] = cr[x];
            // Output pixels 2g and 2g + 1 form a pair: it takes Cb and Cr of
            // its even position.
            out[2 * g] = make_pixel(ocb[0], y0, k0);
            out[2 * g + 1] = make_pixel(ocr[0], y1, k1);
        }
        std::memcpy(px + std::size_t(l) * 1280, out, sizeof out);
    }
}

void compute_mini_pic(const uint32_t* work, int loop_x, int loop_y, int words_per_line, bool layout_pairs,
                      uint32_t* thumb)
{
    static uint32_t sy[mini_width * mini_height], scb[mini_width * mini_height], scr[mini_width * mini_height];
    std::fill(std::begin(sy), std::end(sy), 0u);
    std::fill(std::begin(scb), std::end(scb), 0u);
    std::fill(std::begin(scr), std::end(scr), 0u);
    for (int r = 0; r < mini_height; ++r)
        for (int dy = 0; dy < loop_y; ++dy) {
            const uint32_t* line = work + std::size_t(r * loop_y + dy) * words_per_line;
            for (int c = 0; c < mini_width; ++c)
                for (int k = 0; k < loop_x; ++k) {
                    const int p = c * loop_x + k;
                    uint32_t cb, y0, cr, y1;
                    if (layout_pairs) {
                        cb = line[2 * p] & 0x3FF;
                        y0 = line[2 * p] >> 16 & 0x3FF;
                        cr = line[2 * p + 1] & 0x3FF;
                        y1 = line[2 * p + 1] >> 16 & 0x3FF;
                    } else {
                        cb = store_sample(line, 4 * p);
                        y0 = store_sample(line, 4 * p + 1);
                        cr = store_sample(line, 4 * p + 2);
                        y1 = store_sample(line, 4 * p + 3);
                    }
                    const int i = r * mini_width + c;
                    sy[i] += y0 + y1;
                    scb[i] += cb;
                    scr[i] += cr;
                }
        }
    std::puts("convert to rgb");
    const float n = static_cast<float>(loop_x * loop_y);
    auto channel = [](float v) {
        const float x = v * 255.0f;
        // Written as a negation so that a NaN also ends as 0 and never reaches the cast.
        if (!(x > 0.0f))
            return 0u;
        if (x >= 255.0f)
            return 255u;
        return static_cast<uint32_t>(x);
    };
    for (int i = 0; i < mini_width * mini_height; ++i) {
        // sy holds two luma values a pair, hence the extra 2. Luma 64 of 1,024 is 0.0625 and comes
        // out as 0; chroma 512 comes out as 0.
        const float y = static_cast<float>(sy[i]) / (n * 2 * 1024) - 0.0625f;
        const float cb = static_cast<float>(scb[i]) / (n * 1024) - 0.5f;
        const float cr = static_cast<float>(scr[i]) / (n * 1024) - 0.5f;
        const rgb_colour rgb = ycbcr_to_rgb(y, cb, cr);
        thumb[i] = channel(rgb.r) << 16 | channel(rgb.g) << 8 | channel(rgb.b);
    }
    std::puts("mini_pic done");
}

bool write_mini_pic(FILE* f, const uint32_t* thumb)
{
    std::puts("write_mini_pic");
    const uint32_t version = 1;
    const bool ok = std::fwrite(&version, 4, 1, f) == 1 && std::fwrite(thumb, 4, std::size_t(mini_width) * mini_height,
                                                                       f) == std::size_t(mini_width) * mini_height;
    std::puts("write_mini_pic: done");
    return ok;
}
