/*
 * Checks how a register image reaches the two FPGAs field by field. Each test changes the shared
 * image, runs upload and then upload_delayed as a field job does, and compares the virtual board's
 * request log and FPGA words with what the ring should have sent. The first upload moves
 * everything in blocks, and later ones send just the changed words. Some ranges of Reg1 must show
 * the value of one field before (progressive) or two (interlaced), so these tests depend on the
 * number and order of earlier fields.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "unit/case_names.h"
#include "board/register_upload.h"
#include "board_fixture.h"

using board_test::BoardTest;

namespace {

class Upload : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ring = std::make_unique<register_upload_ring>();
        image = std::make_unique<register_image>();
        // Every word gets its own non-zero value, so a word that lands in the wrong place shows
        // up. Reg1 word 100 holds 0x10064, and the Reg0 values start above the whole Reg1 range.
        for (int i = 0; i < reg1_words; ++i)
            image->Reg1[i] = 0x10000u + static_cast<uint32_t>(i);
        for (int i = 0; i < reg0_words; ++i)
            image->Reg0[i] = 0x20000u + static_cast<uint32_t>(i);
    }

    // One field job's upload steps.
    void field(bool first, bool interlaced)
    {
        // The flag is inverted: the first field passes false and sends the whole image, later
        // fields pass true and send differences. A changed word of a delayed range goes out here
        // with its new value, so upload_delayed has to come second to put the older value back
        // over it.
        ring->upload(*image, !first);
        ring->upload_delayed(interlaced);
    }

    std::unique_ptr<register_upload_ring> ring;
    std::unique_ptr<register_image> image;
};

TEST_F(Upload, FirstFieldGoesWholeByBlocks)
{
    ring->upload(*image, false);
    std::vector<uint32_t> counts;
    std::vector<uint32_t> fpgas;
    for (const auto& r : vxsim::request_log())
        if (r.kind == vxsim::Request::write_block) {
            counts.push_back(r.count);
            fpgas.push_back(r.address >> 20);
        }
    // Reg1 goes first: 3 * 2048 + 1921 = 8065 words to FPGA 1. The 957 words of Reg0 follow in one
    // block to FPGA 0. The FPGA number sits in the address from bit 20 up.
    EXPECT_EQ(counts, (std::vector<uint32_t>{2048, 2048, 2048, 1921, 957}));
    EXPECT_EQ(fpgas, (std::vector<uint32_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(vxsim::request_counts().write, 2u);  // the two start addresses
    // This holds because upload_delayed has not run yet; it would replace the delayed ranges with
    // an older bank's values.
    EXPECT_EQ(vxsim::fpga_words(1), std::vector<uint32_t>(image->Reg1, image->Reg1 + reg1_words));
    EXPECT_EQ(vxsim::fpga_words(0), std::vector<uint32_t>(image->Reg0, image->Reg0 + reg0_words));
    EXPECT_EQ(ring->bank_index(), 1);
    EXPECT_FALSE(vxproc_fpga_lock_held());
}

TEST_F(Upload, IdleFieldWritesOnlyTheDelayedRanges)
{
    field(true, false);
    // Clears the log as well as the counts, so the block upload of the first field does not show
    // below.
    vxsim::reset_request_counts();
    ring->upload(*image, true);
    EXPECT_EQ(vxsim::request_log().size(), 0u);
    ring->upload_delayed(false);
    const auto counts = vxsim::request_counts();
    EXPECT_EQ(counts.write, 2u * delayed_range_words);
    EXPECT_EQ(counts.write_block, 0u);
    // Every delayed word once, in table order, rising within each row.
    std::vector<uint32_t> addresses;
    // A register write is a pair: the address goes to the FPGA's base and the value to base +
    // 0x10000. Filtering on the base keeps the addresses, which are twice the word index, so word
    // 7311 appears as 14622.
    for (const auto& r : vxsim::request_log())
        if (r.kind == vxsim::Request::write && r.address == (1u << 20))
            addresses.push_back(r.data);
    std::vector<uint32_t> expected;
    for (int row = 0; row < delayed_range_rows; ++row) {
        const auto& d = delayed_register_ranges[row];
        for (int w = d.first_word; w < d.first_word + d.words; ++w)
            expected.push_back(2u * static_cast<uint32_t>(w));
    }
    EXPECT_EQ(addresses, expected);
}

TEST_F(Upload, ChangedWordsGoOutInRisingOrderWith32BitWrites)
{
    field(true, false);
    image->Reg1[8000] ^= 1;
    image->Reg1[15] ^= 1;
    image->Reg0[956] = 0x00C0FFEEu;
    vxsim::reset_request_counts();
    ring->upload(*image, true);
    const auto log = vxsim::request_log();
    // Three changed words at two requests each. Reg1 was changed at 8000 before 15, yet 15 goes
    // out first, and Reg0 follows after all of Reg1.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].address, 1u << 20);
    EXPECT_EQ(log[0].data, 30u);
    EXPECT_EQ(log[1].address, (1u << 20) + 0x10000u);
    EXPECT_EQ(log[1].access32, 1u);
    EXPECT_EQ(log[2].data, 16000u);
    EXPECT_EQ(log[4].address, 0u);
    EXPECT_EQ(log[4].data, 1912u);
    EXPECT_EQ(log[5].data, 0x00C0FFEEu);
    EXPECT_EQ(vxsim::fpga_word(1, 8000), image->Reg1[8000]);
    EXPECT_EQ(vxsim::fpga_word(0, 956), 0x00C0FFEEu);
}

// One word of Reg1, the scan mode, and how many fields late its value should reach the FPGA.
struct delay_case {
    const char* name;
    int word;
    bool interlaced;
    int delay;
};

using case_names::PrintTo;

class UploadDelay : public Upload, public ::testing::WithParamInterface<delay_case> {};

// A word that takes a new value every field; after each job the FPGA must
// hold the value of `delay` fields before (zero before the ring has one).
TEST_P(UploadDelay, FpgaHoldsTheValueOfDelayFieldsBefore)
{
    const delay_case& c = GetParam();
    auto value = [](int field) { return 0xABC00000u + static_cast<uint32_t>(field); };
    for (int f = 0; f < 12; ++f) {
        image->Reg1[c.word] = value(f);
        vxsim::reset_request_counts();
        field(f == 0, c.interlaced);
        // With a delay of 2, fields 0 and 1 expect zero and field 2 expects value(0).
        const uint32_t expected = f - c.delay < 0 ? 0u : value(f - c.delay);
        EXPECT_EQ(vxsim::fpga_word(1, static_cast<size_t>(c.word)), expected) << "field " << f;
        // Field 0 is left out because it goes by blocks and its count of single writes differs.
        if (f > 0) {
            // One changed word plus the delayed ranges.
            EXPECT_EQ(vxsim::request_counts().write, 2u + 2u * delayed_range_words) << "field " << f;
        }
    }
}

// Only one word changes between two fields; the rest are steady.
TEST_P(UploadDelay, SingleChangeArrivesAfterTheDelay)
{
    const delay_case& c = GetParam();
    const uint32_t old_value = image->Reg1[c.word];
    // Three steady fields are needed before the change: with a delay of 2, the third is the first
    // whose delayed value comes from a real image and not from an empty bank.
    field(true, c.interlaced);
    field(false, c.interlaced);
    field(false, c.interlaced);
    EXPECT_EQ(vxsim::fpga_word(1, static_cast<size_t>(c.word)), old_value);
    image->Reg1[c.word] = 0x0BADF00Du;
    // n = 0 is the field that carries the change. A delay of 2 keeps the old value for n = 0 and 1
    // and shows the new one from n = 2.
    for (int n = 0; n <= 3; ++n) {
        field(false, c.interlaced);
        const uint32_t expected = n >= c.delay ? 0x0BADF00Du : old_value;
        EXPECT_EQ(vxsim::fpga_word(1, static_cast<size_t>(c.word)), expected) << "field n+" << n;
    }
}

// The words sit on the edges of the ranges: 371 ends one row, 5764 starts another, and 7310 lies
// just before the row that starts at 7311, so it must not be delayed.
INSTANTIATE_TEST_SUITE_P(Words, UploadDelay,
                         ::testing::Values(delay_case{"window_progressive", 7320, false, 1},
                                           delay_case{"window_interlaced", 7320, true, 2},
                                           delay_case{"mask_last_word_interlaced", 371, true, 2},
                                           delay_case{"flex_first_word_progressive", 5764, false, 1},
                                           delay_case{"undelayed_progressive", 7310, false, 0},
                                           delay_case{"undelayed_interlaced", 100, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fields 0 to 4 carry 100 to 104, so one field's delay leaves 103. The interlaced field 5 looks
// two back and finds 103 again; the progressive field 6 looks one back and finds 105. The value
// 104 is never shown.
TEST_F(Upload, SwitchingToInterlacedTakesTheOlderBankAtOnce)
{
    const int w = 7320;
    for (int f = 0; f < 5; ++f) {
        image->Reg1[w] = 100u + static_cast<uint32_t>(f);
        field(f == 0, false);
    }
    EXPECT_EQ(vxsim::fpga_word(1, w), 103u);
    image->Reg1[w] = 105;
    field(false, true);
    EXPECT_EQ(vxsim::fpga_word(1, w), 103u);  // field 5 with two fields' delay
    image->Reg1[w] = 106;
    field(false, false);
    EXPECT_EQ(vxsim::fpga_word(1, w), 105u);
}

TEST(DelayedRanges, TableMatchesTheWindowAndMaskWords)
{
    const int first_word[delayed_range_rows] = {7311, 7422, 7533, 7644, 5764, 5875, 5986, 6097, 156, 358};
    const int last_word[delayed_range_rows] = {7381, 7492, 7603, 7714, 5834, 5945, 6056, 6167, 169, 371};
    int total = 0;
    for (int i = 0; i < delayed_range_rows; ++i) {
        const auto& r = delayed_register_ranges[i];
        EXPECT_EQ(r.first_word, first_word[i]) << i;
        EXPECT_EQ(r.first_word + r.words - 1, last_word[i]) << i;
        EXPECT_EQ(r.delay_progressive, 1) << i;
        EXPECT_EQ(r.delay_interlaced, 2) << i;
        total += r.words;
    }
    // Eight rows of 71 words and two of 14: 568 + 28 = 596.
    EXPECT_EQ(total, 596);
}

}  // namespace
