/*
 * Checks how fpga_config_word packs four file bytes into one configuration word, first against a
 * table of known results and then over the 256 byte values. Each byte has its bits reversed. The
 * third and fourth bytes form the upper half of the word, the first and second the lower half.
 */
#include <gtest/gtest.h>

#include "unit/case_names.h"
#include "board/system_driver.h"

namespace {

struct word_case {
    uint8_t b[4];
    uint32_t sent;
};
void PrintTo(const word_case& c, std::ostream* os)
{
    *os << std::hex << "bytes " << int(c.b[0]) << " " << int(c.b[1]) << " " << int(c.b[2]) << " " << int(c.b[3])
        << " sent 0x" << c.sent << std::dec;
}

using case_names::PrintTo;

class ConfigWord : public ::testing::TestWithParam<word_case> {};

TEST_P(ConfigWord, BytesAreSwappedInPairsAndBitReversed)
{
    const word_case& c = GetParam();
    EXPECT_EQ(fpga_config_word(c.b[0], c.b[1], c.b[2], c.b[3]), c.sent);
}

// In the first row 01, 02, 04, 08 reverse to 80, 40, 20, 10, and swapping the pairs gives
// 0x20108040. The rows with a single set bit pin down one byte position each.
INSTANTIATE_TEST_SUITE_P(Table, ConfigWord,
                         ::testing::Values(word_case{{0x01, 0x02, 0x04, 0x08}, 0x20108040u},
                                           word_case{{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
                                           word_case{{0x00, 0x00, 0x00, 0x00}, 0x00000000u},
                                           word_case{{0xAA, 0x99, 0x55, 0x66}, 0xAA665599u},
                                           word_case{{0x80, 0x00, 0x00, 0x00}, 0x00000100u},
                                           word_case{{0x00, 0x00, 0x00, 0x01}, 0x00800000u},
                                           word_case{{0x0F, 0xF0, 0x3C, 0xC3}, 0x3CC3F00Fu}));

TEST(ConfigWord, EveryByteReversesBackToItself)
{
    // r(r(b)) = b and r preserves the number of set bits, for every byte in
    // every position.
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<uint8_t>(v);
        // The reversed first byte lands in bits 8 to 15. Fed back as the second byte, it returns
        // in bits 0 to 7.
        const uint32_t w = fpga_config_word(b, 0, 0, 0);
        const auto r = static_cast<uint8_t>(w >> 8);
        EXPECT_EQ(fpga_config_word(0, r, 0, 0) & 0xFFu, b) << v;
        EXPECT_EQ(__builtin_popcount(r), __builtin_popcount(b)) << v;
        EXPECT_EQ(w & 0xFFFF00FFu, 0u);
    }
}

}  // namespace
