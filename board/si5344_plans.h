// The si5344 clock generator's stored lists: {16-bit register, value} pairs,
// each list ended by the pair {0, 0}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct si5344_reg {
    uint32_t reg;
    uint32_t value;
};
static_assert(sizeof(si5344_reg) == 8, "si5344_reg is two 32-bit words");

// Fourteen clock plans, types 0 to 13, each writing the same registers in
// the same order.
constexpr int si5344_config_count = 14;
constexpr int si5344_config_pairs = 318;
// The chip's map: pages 0x00 to 0x0B; register 0x01 of every page is the
// page register.
constexpr unsigned si5344_last_register = 0x0BFF;
constexpr unsigned si5344_page_register_low = 0x01;

// Written before a plan (then the chip is given 300 ms) and after it.
extern const si5344_reg si5344_preamble[4];
extern const si5344_reg si5344_postamble[6];

// The plans are board data that only the board's maker has: plan n is the
// register list the clock chip's configuration tool exports, one
// "address,data" pair a line ("0x000B,0x68"; lines starting with '#' and
// an "Address,Data" header are skipped), in the file si5344_plan_path(n).
struct si5344_plan {
    si5344_reg pairs[si5344_config_pairs + 1];  // ended by {0, 0}
};

std::string si5344_plan_path(int type);  // "/home/tarvos2/config/si5344_plan_NN.csv"
// Reads and checks plan `type` (exactly si5344_config_pairs pairs, every
// address a register of the chip's map); false with the reason otherwise.
// A plan is some 4 KB of text; no file of a plan is larger than this.
constexpr std::size_t si5344_plan_max_bytes = 64u << 10;
[[nodiscard]] bool si5344_read_plan(int type, si5344_plan* plan, std::string* why);
// The same from the file's text; why without the path.
[[nodiscard]] bool si5344_parse_plan(const std::string& text, si5344_plan* plan, std::string* why);
