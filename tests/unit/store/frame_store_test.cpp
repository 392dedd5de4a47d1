/*
 * Checks where stills and clip frames lie in the frame stores of the two FPGAs, and how sample
 * words are written, read back and unpacked. The map test compares a table with computed
 * addresses. The driver tests write blocks and look at the virtual board's memory directly or
 * through the read protocol, while the sample test works on plain arrays.
 */
#include <gtest/gtest.h>

#include "still_fixture.h"

namespace still_test {
namespace {

struct map_case {
    bool clip;
    int buffer;
    bool wide;
    int fpga, number, frame;
};

TEST(FrameStoreMap, BuffersAndClipFramesMapToTheirFrames)
{
    const map_case cases[] = {
        {false, 0, false, fpga_switcher, 0, 40}, {false, 1, false, fpga_switcher, 1, 41},
        {false, 2, false, fpga_input, 0, 64},    {false, 7, false, fpga_input, 5, 69},
        {false, 7, true, fpga_input, 5, 73},     {false, 5, true, fpga_input, 3, 67},
        {false, 13, true, fpga_input, 11, 79},   {true, 3, false, fpga_switcher, 3, 73},
        {true, 0, true, fpga_switcher, 0, 70},
    };
    for (const auto& c : cases) {
        // The buffer is replaced in place by its number on the FPGA. Buffer 7 becomes number 5 in
        // both widths, but frame 69 when not wide and 73 when wide. The -1 matches no case, so an
        // output left unset fails.
        int b = c.buffer, fpga = -1, frame = -1;
        still_addr_setup(c.clip, &b, &fpga, &frame, c.wide);
        EXPECT_EQ(fpga, c.fpga) << c.buffer;
        EXPECT_EQ(b, c.number) << c.buffer;
        EXPECT_EQ(frame, c.frame) << c.buffer;
    }
}

TEST_F(StillDriverTest, BlockWriteLandsAtFrameBasePlusLineAndReadsBack)
{
    std::vector<uint32_t> words(256);
    // The largest product, 255 * 4099, stays below bit 30, so the top two bits are set in all
    // words.
    for (int i = 0; i < 256; ++i)
        words[i] = 0xC0000000u | static_cast<uint32_t>(i * 4099);
    store_write_block(fpga_switcher, words.data(), 41, 7, 256);
    const auto got = store(fpga_switcher, 41, 256, 7 * 256);
    EXPECT_EQ(got, words);

    // Read back through the store's pair protocol: bits 30 and 31 never come back.
    std::vector<uint32_t> back(256, 0);
    ASSERT_TRUE(read_store_buffer(fpga_switcher, back.data(), 41, 7, 256, 1));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(back[i], words[i] & 0x3FFFFFFFu) << i;
}

TEST_F(StillDriverTest, InputFpgaFramesUseTheirOwnFrameSize)
{
    std::vector<uint32_t> words(256, 0x155u);
    store_write_block(fpga_input, words.data(), 66, 0, 256);
    // Frame 66 starts at word 66 * 8192 * 256 = 138412032.
    EXPECT_EQ(vxsim::store_word(0, uint64_t(66) * 8192 * 256), 0x155u);
}

TEST_F(StillDriverTest, ReadGivesUpWhenTheStoreNeverSignalsReady)
{
    vxsim::set_fpga_status(1, 1, 0);
    uint32_t w[256];
    EXPECT_FALSE(read_store_buffer(fpga_switcher, w, 40, 0, 256, 1));
    vxsim::clear_fpga_status(1, 1);
    // The fpga lock is free again.
    vxproc_fpga_lock();
    vxproc_fpga_unlock();
}

TEST(StoreSamples, UnpackGivesSamplePairsAndFillWritesBlack)
{
    // Three 10-bit samples per word: two words hold six samples, which unpack to three pairs with
    // the earlier sample in the low half.
    const uint32_t src[2] = {1u | 2u << 10 | 3u << 20, 4u | 5u << 10 | 6u << 20};
    uint32_t dst[3];
    unpack_store_samples(src, dst, 2);
    EXPECT_EQ(dst[0], 2u << 16 | 1u);
    EXPECT_EQ(dst[1], 4u << 16 | 3u);
    EXPECT_EQ(dst[2], 6u << 16 | 5u);

    std::vector<uint32_t> line(1280 * 2, 0);
    fill_store_words(line.data(), black_pair, 1920, 1);
    for (int s = 0; s < 3840; s += 2) {
        ASSERT_EQ(store_sample(line.data(), s), 512u) << s;
        ASSERT_EQ(store_sample(line.data(), s + 1), 64u) << s;
    }
    EXPECT_EQ(line[1280], 0u);  // one line of 1,920 pixels is 1,280 words
}

}  // namespace
}  // namespace still_test
