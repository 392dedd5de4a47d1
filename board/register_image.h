// The in-memory register images of both FPGAs. The per-field drivers write
// their words here; only the upload (board/register_upload.h) sends them.
//
// Word i of Reg1 (or Reg0) is the FPGA's register at register address 2i.
#pragma once

#include <cstdint>

constexpr int reg1_words = 8065;  // switcher FPGA
constexpr int reg0_words = 957;   // input FPGA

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

struct register_image {
    uint32_t Reg1[reg1_words];
    uint32_t Reg0[reg0_words];
};
static_assert(sizeof(register_image) == (reg1_words + reg0_words) * sizeof(uint32_t));
static_assert(sizeof(register_image) == 9022 * 4);
