// The frame stores behind the FPGAs' direct pages: the fixed allocation of
// store frames, the shared picture work buffer, and block transfers between
// processor memory and a store frame.
//
// Store words carry three 10-bit samples (bits 0-9, 10-19, 20-29), line order
// C, Y, C, Y. A 16-bit pair word carries two samples (bits 0-9 and 16-25).
#pragma once

#include <cstddef>
#include <cstdint>

// Store frames of the switcher FPGA (frame x 5404 units of 256 words).
constexpr int still_store_frame_0 = 40;  // still buffers 0 and 1: 40, 41
constexpr int grab_store_frame = 42;
constexpr int logo_store_frame_0 = 54;
constexpr int logo_store_frame_1 = 62;
constexpr int clip_store_frame_0 = 70;
constexpr int clip_max_frames = 120;
// Input FPGA (frame x 8192 units).
constexpr int freeze_store_frame_0 = 64;

// still_buffer numbering: 0, 1 still buffers; 2..13 freeze buffers of
// inputs 0..11.
constexpr int still_buffer_count = 14;

// Pictures: 1,920 pixels = 1,280 store words a line.
constexpr int picture_width = 1920;
constexpr int picture_lines = 1080;
constexpr int line_store_words = 1280;
constexpr int frame_store_words = line_store_words * picture_lines;  // 1,382,400
constexpr int store_block_words = 256;

// The picture work buffer: 1,081 lines of 1,920 words.
constexpr std::size_t work_buffer_words = 1081u * 1920u;
constexpr std::size_t work_buffer_bytes = work_buffer_words * 4u;  // 8,302,080
static_assert(work_buffer_bytes == 8302080u, "work buffer size");
// Line buffers: one line of 1,920 words each.
constexpr int line_buffer_words = 1920;

// Every use holds still_access (vxproc_still_lock) for as long as it uses it.
uint32_t* still_work_buffer();
uint32_t* still_line_buffer(int which);  // 0 or 1

constexpr uint32_t store_word_mask = 0x3FFFFFFFu;

inline uint32_t store_sample(const uint32_t* words, int s) { return (words[s / 3] >> (10 * (s % 3))) & 0x3FFu; }
inline void set_store_sample(uint32_t* words, int s, uint32_t v)
{
    const int sh = 10 * (s % 3);
    words[s / 3] = (words[s / 3] & ~(0x3FFu << sh)) | ((v & 0x3FFu) << sh);
}

// Store words to 16-bit pairs: two store words give three pair words.
void unpack_store_samples(const uint32_t* src, uint32_t* dst, int word_count);
// Lines of store words in one colour: pair C in bits 0-9, Y in bits 10-19.
void fill_store_words(uint32_t* dst, uint32_t pair, int samples_per_line, int line_count);
// Black as a sample pair: C 512, Y 64.
constexpr uint32_t black_pair = 512u | 64u << 10;

// Frame base address in units of 256 words.
uint32_t store_frame_base(int fpga, int frame);

// Maps a still buffer (or, in clip mode, clip frame n) to FPGA and frame.
// A freeze buffer's number becomes its input number. wide_inputs: models of
// variant 1 or 2 put the freeze buffers of inputs 4 and above at 68 + i.
void still_addr_setup(bool clip, int* buffer, int* fpga, int* frame, bool wide_inputs);

// One line (or block) of words at frame base + line x words_per_line / 256.
void store_write_block(int fpga, const uint32_t* words, int frame, int line, int words_per_line);
// count words at frame base + unit.
void store_write_at(int fpga, const uint32_t* words, int frame, uint32_t unit, int count);
// Lines read back from frame base + first_line x words_per_line / 256.
// False when the store never signalled ready (the destination is then
// untouched past what was read).
[[nodiscard]] bool read_store_buffer(int fpga, uint32_t* dst, int frame, int first_line, int words_per_line,
                                     int line_count);
