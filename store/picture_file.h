// The unit's picture files (".pic"): header, raw and run-length payloads,
// the key coding carried in chroma samples, and the thumbnail file (".mini").
// Pure functions on memory; the still driver moves the results to the stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Word 0 and the four header words of a picture file.
struct picture_header {
    uint32_t word0;
    uint32_t h[4];
};
static_assert(sizeof(picture_header) == 20, "picture header is five u32");
constexpr std::size_t picture_header_bytes = sizeof(picture_header);

// Payload layout codes.
constexpr int picture_code_1080p = 0;
constexpr int picture_code_1080i = 2;
constexpr int picture_code_720p = 4;
constexpr int picture_code_sd = 6;

struct picture_info {
    int version;
    int compression;  // 0 raw, anything else run-length clusters
    int yck_mode;     // the picture carries a key
    int code;         // payload layout; -1: a code no reader handles
};
picture_info parse_picture_header(const picture_header& h);

// Raw payload sizes.
constexpr std::size_t raw_1080_bytes = 5529600;  // 1,080 x 1,280 store words
constexpr std::size_t raw_720_bytes = 3686400;   // 720 x 1,280 pair words
constexpr std::size_t sd_line_bytes = 2880;

// Clusters: 16 bytes, four 30-bit store words and a repeat count.
constexpr std::size_t cluster_bytes = 16;
constexpr std::size_t max_clusters = 345600;
// Room a decoded line needs: one line plus the overshoot of its last cluster.
constexpr int decoded_line_words = 1280 + 512;

struct cluster_cursor {
    const uint8_t* data;
    std::size_t count;  // clusters available
    std::size_t next;   // next cluster to expand
};
// Decodes one 1,920-pixel line (1,280 store words) into out, which has room
// for decoded_line_words. False when the clusters run out first.
[[nodiscard]] bool decode_cluster_line(cluster_cursor& c, uint32_t* out);
// One cluster from four store words repeated `repeats` (1 to 128) times.
void encode_cluster(const uint32_t words[4], int repeats, uint8_t out[16]);

// Raw payload into the frame layout of the work buffer (1,080 lines of 1,280
// store words, picture order). code 0, 2 or 4. False on a short file.
[[nodiscard]] bool read_raw_payload(FILE* f, int code, uint32_t* work);
// Reads up to max_clusters clusters into dst; returns how many. Clusters
// that cannot cover 1,080 lines are reported as 0.
std::size_t read_cluster_payload(FILE* f, uint8_t* dst);

// Expanded pixel words: chroma bits 0-9, Y bits 10-19, key bits 20-30.
struct key_expand_state {
    uint32_t last_chroma[2] = {512, 512};  // Cb, Cr
    uint32_t last_key = 0;
};
inline uint32_t pixel_c(uint32_t p) { return p & 0x3FF; }
inline uint32_t pixel_y(uint32_t p) { return p >> 10 & 0x3FF; }
inline uint32_t pixel_key(uint32_t p) { return p >> 20 & 0x7FF; }
inline uint32_t make_pixel(uint32_t c, uint32_t y, uint32_t k)
{
    return (c & 0x3FF) | (y & 0x3FF) << 10 | (k & 0x7FF) << 20;
}

// pixel_count pixels from store words (pixel_count even).
void expand_pixels(const uint32_t* words, uint32_t* pixels, int pixel_count, bool keyed, key_expand_state& s);
// Key coding into the chroma and packing into store words (pixel_count even;
// out gets pixel_count * 2 / 3 words).
void encode_and_pack(const uint32_t* pixels, uint32_t* words, int pixel_count);
// Keyed-still fix-up for freeze buffers: key-coded chroma with bits 2-9
// clear becomes 5.
void key_fixup(uint32_t* words, int word_count);
// 1,920 x 1,080 expanded pixels to 1,280 x 720 in place (rows of 1,280).
void scale_3_2(uint32_t* pixels);

// Thumbnail: 192 x 108 pixels 0x00RRGGBB.
constexpr int mini_width = 192;
constexpr int mini_height = 108;
constexpr std::size_t mini_pic_bytes = 4 + mini_width * mini_height * 4;  // 82,948
// layout_pairs: the work buffer holds 16-bit pair words (720p), else store words.
void compute_mini_pic(const uint32_t* work, int loop_x, int loop_y, int words_per_line, bool layout_pairs,
                      uint32_t* thumb);
[[nodiscard]] bool write_mini_pic(FILE* f, const uint32_t* thumb);
