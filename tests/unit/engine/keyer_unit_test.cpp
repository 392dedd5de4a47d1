// Keyers and flex sources in the running engine on the virtual board: the
// mask words of M/E 1 reach the switcher FPGA one field (progressive) or two
// fields (interlaced) late through the delayed ranges of the upload, while
// the other keyer words arrive at once; and raw settings of every keyer and
// flex word neither crash nor hang the field job.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "board/register_upload.h"
#include "mix_effect/vxproc_flex_src_driver.h"
#include "mix_effect/vxproc_keyer.h"
#include "unit/wired_unit.h"

namespace {

constexpr int flex_1_block = 5618;

class Unit : public unit_test::engine_unit_test {
protected:
    void SetUp() override
    {
        engine_unit_test::SetUp();
        start();
    }

    void standard(int s)
    {
        state->system.video_standard = s;
        check_standard(s);
    }

    // One field job's engine and upload steps; frame_start picks the field
    // of an interlaced frame (progressive fields are all frame starts).
    void field(bool frame_start = true)
    {
        frame_status(frame_start);
        check_standard(state->system.video_standard);
        process_field();
        ring->upload(*image, !first_upload);
        ring->upload_delayed(main_driver::format().interlaced);
        first_upload = false;
    }

    static uint32_t fpga(int word) { return vxsim::fpga_word(vxsim::switcher_fpga, word); }
    keyer& me1(int k) { return state->switcher.me[0].keyers[k]; }

    std::unique_ptr<register_upload_ring> ring = std::make_unique<register_upload_ring>();
};

// Reg1 words of the mask left edge of M/E 1 keyers 1 and 3 and downstream keyer 1.
constexpr int me1_1_mask_left = 156;
constexpr int me1_3_mask_left = 358;
constexpr int dsk_1_mask_left = 560;
constexpr int me1_1_clip = 150;

void set_mask(keyer& k) { k.mask = key_mask{10.0f, 20.0f, 5.0f, 15.0f, 1}; }

TEST_F(Unit, MaskWordsReachTheFpgaOneFieldLateWhenProgressive)
{
    standard(2);  // 1080p50
    field();
    field();
    ASSERT_EQ(fpga(me1_1_mask_left), 0u);

    set_mask(me1(0));
    set_mask(me1(2));
    set_mask(state->switcher.dsk[0]);
    me1(0).linear.clip = 50.0f;
    field();
    EXPECT_EQ(image->Reg1[me1_1_mask_left], 192u);
    EXPECT_EQ(image->Reg1[me1_3_mask_left], 192u);
    // Still the last field's values in the delayed ranges ...
    EXPECT_EQ(fpga(me1_1_mask_left), 0u);
    EXPECT_EQ(fpga(me1_3_mask_left), 0u);
    EXPECT_EQ(fpga(me1_1_mask_left + 12), 0u);  // mask on
    // ... while the words outside them are current.
    EXPECT_EQ(fpga(me1_1_clip), 438u);
    EXPECT_EQ(fpga(dsk_1_mask_left), 192u);

    field();
    EXPECT_EQ(fpga(me1_1_mask_left), 192u);
    EXPECT_EQ(fpga(me1_1_mask_left + 2), 1536u);
    EXPECT_EQ(fpga(me1_1_mask_left + 4), 54u);
    EXPECT_EQ(fpga(me1_1_mask_left + 6), 918u);
    EXPECT_EQ(fpga(me1_1_mask_left + 12), 1u);
    EXPECT_EQ(fpga(me1_3_mask_left), 192u);
}

TEST_F(Unit, MaskWordsReachTheFpgaTwoFieldsLateWhenInterlaced)
{
    standard(5);  // 1080i50
    ASSERT_TRUE(main_driver::format().interlaced);
    for (int i = 0; i < 4; ++i)
        field(i % 2 == 0);

    set_mask(me1(1));
    me1(1).linear.clip = 50.0f;
    field(true);
    // Keyer 2 of the pair: its words sit one above keyer 1's.
    const int left = me1_1_mask_left + 1;
    EXPECT_EQ(image->Reg1[left], 192u);
    EXPECT_EQ(image->Reg1[left + 4], 27u);  // 5 % of 540 field lines
    EXPECT_EQ(fpga(left), 0u);
    EXPECT_EQ(fpga(me1_1_clip + 1), 438u);
    field(false);
    EXPECT_EQ(fpga(left), 0u);
    EXPECT_EQ(fpga(left + 4), 0u);
    field(true);
    EXPECT_EQ(fpga(left), 192u);
    EXPECT_EQ(fpga(left + 4), 27u);
    EXPECT_EQ(fpga(left + 12), 1u);
}

TEST_F(Unit, KeyerWordsChangeOnlyAtFrameStartsWhenInterlaced)
{
    standard(5);
    field(true);
    field(false);
    me1(0).linear.clip = 50.0f;
    field(false);
    EXPECT_EQ(fpga(me1_1_clip), 0u);
    field(true);
    EXPECT_EQ(fpga(me1_1_clip), 438u);
}

// --- raw settings ---------------------------------------------------------------

struct word_range {
    std::size_t first;
    std::size_t count;
};

// Every keyer record, the downstream transition and colour, the flex
// sources and the program picture-in-picture.
const word_range swept[] = {
    {STATE_WORD_OF(switcher.me[0].wipe.colour_1), 3},
    {STATE_WORD_OF(switcher.me[0].wipe.colour_2), 3},
    {STATE_WORD_OF(switcher.me[0].keyers), 4 * 35},
    {STATE_WORD_OF(switcher.me[1].keyers), 4 * 35},
    {STATE_WORD_OF(switcher.dsk), 2 * 35},
    {STATE_WORD_OF(switcher.dsk_transition), 6},
    {STATE_WORD_OF(switcher.flex_source), 2 * 186},
    {STATE_WORD_OF(switcher.pinp), 186},
};

std::vector<uint32_t> raw_values()
{
    const float f[] = {std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::denorm_min(),
                       1e9f,
                       -1e9f,
                       99.75f,
                       -100.0f};
    std::vector<uint32_t> v = {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u, 2u, 3u, 7u, 32u, 1000u};
    for (float x : f)
        v.push_back(std::bit_cast<uint32_t>(x));
    return v;
}

// The words the keyers keep within their ranges, whatever the settings.
void expect_bounded_words(const register_image& img, const char* what)
{
    for (int id = 0; id < keyer_count; ++id) {
        const int32_t clip = static_cast<int32_t>(img.Reg1[keyer_word(id, keyer_reg::clip)]);
        const int32_t gain = static_cast<int32_t>(img.Reg1[keyer_word(id, keyer_reg::gain)]);
        EXPECT_GE(clip, -940) << what << " keyer " << id;
        EXPECT_LE(clip, 876) << what << " keyer " << id;
        EXPECT_GE(gain, 0) << what << " keyer " << id;
        EXPECT_LE(gain, 16383) << what << " keyer " << id;
    }
    for (int w = 41; w <= 52; ++w)
        EXPECT_LE(img.Reg1[w], 31u) << what << " crosspoint " << w;
    // Nothing spills over the block markers.
    EXPECT_EQ(img.Reg1[flex_1_block], 0xA5A5A5E6u) << what;
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(img.Reg1[flex_1_block + 106 + 111 * k], 0xA5A5A5E8u + k) << what;
    EXPECT_EQ(img.Reg1[reg1_end_marker_word], register_end_marker) << what;
}

TEST_F(Unit, RawKeyerAndFlexSettingsNeitherCrashNorHang)
{
    const std::vector<uint32_t> values = raw_values();
    for (int s : {2, 5}) {
        standard(s);
        // Every word the same raw value.
        for (uint32_t v : values) {
            for (const word_range& r : swept)
                for (std::size_t i = 0; i < r.count; ++i)
                    set_state_word(*state, r.first + i, v);
            post_message(msg_flex_quick_setup, static_cast<int32_t>(v));
            field(true);
            field(false);
            expect_bounded_words(*image, "uniform");
        }
        // Words mixed from all of them.
        for (std::size_t seed = 0; seed < values.size(); ++seed) {
            std::size_t n = seed;
            for (const word_range& r : swept)
                for (std::size_t i = 0; i < r.count; ++i)
                    set_state_word(*state, r.first + i, values[(n += 7) % values.size()]);
            field(true);
            field(false);
            expect_bounded_words(*image, "mixed");
        }
    }
}

}  // namespace
