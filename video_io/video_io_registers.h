// The video I/O's register words and its delayed GTX PLL start: what the
// controller and the devices it owns (the capture, the genlock, the HDMI
// receivers and transmitters) share, below all of them, so that a device
// needs no part of its owner.
#pragma once

#include <cstdint>

#include "board/register_image.h"

// The delayed GTX PLL start: each PLL restart arms it, and the field job
// counts it down and runs it (see main_driver).
constexpr int gtx_pll_start_fields = 20;
void arm_gtx_pll_start();
int& gtx_pll_start_countdown();

// Register words of the video I/O (index into Reg0 or Reg1). Its words of
// the still store block are in board/register_image.h (still_store_reg).
namespace video_io_reg {
// Reg0
constexpr int reference_h_phase = 13;
constexpr int reference_v_phase = 14;
constexpr int sdi_mode = 17;                              // and 18..25 per input pair
constexpr int genlock_status = 27;                        // 27..32
constexpr int hdmi_format = 33;                           // + 6 k
constexpr int hdmi_width = 38;                            // + 6 k
constexpr int sdi_timing = reg0_block::input_timing + 1;  // + 15 i, 15 words
constexpr int live_inputs = 324;
constexpr int frame_based_inputs = 325;
constexpr int input_store_base = 326;                // + i
constexpr int input_format = 347;                    // + 5 i; store pointers follow
constexpr int converter_formats = input_format - 1;  // the input converter's view of them
// The level correction records from reg0_block::level_correction: input
// pair i / 2 at + level_words (i / 2).
constexpr int level_words = 34;
constexpr int level_records = 8;
// Reg1
constexpr int sdi_out_1 = 53;
constexpr int sdi_out_2 = 54;
constexpr int hdmi_out_source = 57;  // 57..59
constexpr int capture_source = 60;
constexpr int aux_source = 97;  // 97..100
// 141..145: output words, the same for every raster.
constexpr int fixed_output = 141;
constexpr int fixed_output_words = 5;
constexpr uint32_t fixed_output_values[fixed_output_words] = {384, 120, 640, 30, 688};
constexpr int sdi_out_mode = 7809;  // 7809 = 13, 7810..7817
constexpr int countdown = 7819;
constexpr int main_output_timing = 7863;  // 7863..7871
// reg1_block::secondary_output: window words, 40 flags, 41..52 timing, 53..61.
// Bits of still_store_reg::output_control_a and _b.
constexpr uint32_t output_raster_bits = 0xFu;  // set in _a; in _b for a progressive raster
constexpr uint32_t output_progressive_bits = output_raster_bits | (1u << 8) | (1u << 14);  // _b
constexpr uint32_t capture_enable_bit = 1u << 8;                                           // _a
constexpr uint32_t secondary_on_bit = 1u << 9;                                             // both
// Set in the second copy of a frame-store base (Reg0 and Reg1).
constexpr uint32_t store_bit = 1u << 21;
}  // namespace video_io_reg
