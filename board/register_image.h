// The in-memory register images of both FPGAs. The per-field drivers write
// their words here; only the upload (board/register_upload.h) sends them.
//
// Word i of Reg1 (or Reg0) is the FPGA's register at register address 2i.
#pragma once

#include <cstdint>

constexpr int reg1_words = 8065;  // switcher FPGA
constexpr int reg0_words = 957;   // input FPGA

// Reg1 word 0: the output raster code (the standard tables set it), and bit 4
// for a 1/1.001 rate.
constexpr int reg1_standard_word = 0;
constexpr uint32_t reg1_rate_1001_bit = 1u << 4;

// Section markers: a block opens with 0xA5A5A5nn and may close with its
// complement in the upper three bytes, 0x5A5A5Ann. Each image ends with the
// end marker and the end word.
constexpr uint32_t section_open_marker(uint32_t n) { return 0xA5A5A500u | (n & 0xFFu); }
constexpr uint32_t section_close_marker(uint32_t n) { return section_open_marker(n) ^ 0xFFFFFF00u; }
constexpr uint32_t register_end_marker = 0xA5A5A5FAu;
constexpr uint32_t register_end_word = 0x00C0FFEEu;
constexpr int reg1_end_marker_word = 8061;
constexpr int reg1_end_word = 8062;
constexpr int reg0_end_marker_word = 955;
constexpr int reg0_end_word = 956;

// The first word of each block of the images, where its section marker
// opens it (a closing marker, where a block has one, is the last word before
// the next block). The words inside a block are named in the header of the
// driver that writes it; those of the still store block, which several
// drivers write, below.
namespace reg1_block {
constexpr int switcher = 15;         // the M/E bank (vxproc_switcher_driver), up to the overlay
constexpr int wipe = 1339;           // the wipe generator (wipe_reg)
constexpr int multiviewer_1 = 1370;  // vxproc_multiviewer_driver
constexpr int multiviewer_2 = 3494;
constexpr int flex_1 = 5618;  // the flex sources (flex_reg)
constexpr int flex_2 = 6169;
constexpr int flex_transition = 6720;
constexpr int pinp_windows = 7271;      // four window records (window_reg), window_record_words apart
constexpr int logo = 7715;              // two records (logo_reg)
constexpr int overlay = 7736;           // the menu overlay (overlay_reg)
constexpr int output_timing = 7807;     // output timing (video_io_reg)
constexpr int audio = 7820;             // the audio driver's block R, inside output_timing
constexpr int unused = 7939;            // marker 0x78 to 7957: no driver writes inside it
constexpr int still_store = 7958;       // still_store_reg
constexpr int secondary_output = 7998;  // the secondary output's window (video_io_reg)
constexpr int tally = 8063;             // the tally words, after the end word
}  // namespace reg1_block

namespace reg0_block {
constexpr int input_control = 15;      // marker 0x6E: SDI modes, genlock, HDMI input formats, audio block A
constexpr int audio_mixer = 85;        // marker 0x73: the audio driver's mixer block B follows
constexpr int input_timing = 143;      // the SDI inputs' timing records follow the marker
constexpr int converter = 406;         // the input converter's records follow the marker
constexpr int level_correction = 683;  // eight records, each closed at its last word
}  // namespace reg0_block

// One scaled window's record (window_reg in mix_effect): the picture-in-
// picture and every flex source hold four, one after another.
constexpr int window_record_words = 111;

// Words of the still store block, from reg1_block::still_store: the still
// driver, the video I/O controller, the overlay and the main driver each
// write some. Several overlap (an input's store base and the words after it).
namespace still_store_reg {
constexpr int output_control_a = 1;  // bits 0..3 set; bit 8 capture write, bit 9 secondary output
constexpr int output_control_b = 2;  // bits 0..3, 8, 14 progressive; bit 9 secondary output
constexpr int input_stores = 3;      // + input: its frames' store base; + 16 with bit 21 set
constexpr int capture_address = 11;
constexpr int hdmi_store = 12;    // and + 16 with bit 21 set
constexpr int still_stores = 25;  // still stores 1 and 2
constexpr int clip_frame = 29;
constexpr int menu_plane_address = 32;  // the overlay's bank last written
constexpr int logo_raster = 36;         // 7 interlaced, 4 progressive
constexpr int logo_stores = 37;         // logos 1 and 2
}  // namespace still_store_reg

// Reg1 word of still store block word w.
constexpr int still_store_word(int w) { return reg1_block::still_store + w; }

struct register_image {
    uint32_t Reg1[reg1_words];
    uint32_t Reg0[reg0_words];
};
static_assert(sizeof(register_image) == (reg1_words + reg0_words) * sizeof(uint32_t));
static_assert(sizeof(register_image) == 9022 * 4);
