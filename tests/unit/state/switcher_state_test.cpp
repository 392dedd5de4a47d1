// Word access to the state record: raw bits in and out, by index and by name.
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "state/switcher_state.h"

namespace {

std::unique_ptr<switcher_state> zeroed() { return std::make_unique<switcher_state>(); }

TEST(SwitcherStateWords, IndexedWordIsTheNamedField)
{
    auto s = zeroed();
    set_state_int(*s, 80, 7);
    EXPECT_EQ(s->system.video_standard, 7);

    set_state_float(*s, 1406, 0.25f);
    EXPECT_EQ(s->switcher.pinp.tile[0].space.size, 0.25f);

    s->inputs.input[15].input_number = -3;
    EXPECT_EQ(state_int(*s, 2072), -3);

    s->files.ani_logo_points.cue = 99;
    EXPECT_EQ(state_word(*s, 2468), 99u);

    s->tail.word[2] = 0x12345678;
    EXPECT_EQ(state_word(*s, 2471), 0x12345678u);
}

TEST(SwitcherStateWords, FloatBitsTravelUnchanged)
{
    auto s = zeroed();
    // A NaN with a payload and a negative zero must come back bit for bit.
    for (uint32_t bits : {0x7fc01234u, 0xffffffffu, 0x80000000u, 0x7f800000u}) {
        set_state_word(*s, 2190, bits);
        EXPECT_EQ(state_word(*s, 2190), bits);
        uint32_t direct;
        std::memcpy(&direct, &s->audio.programme_level, 4);
        EXPECT_EQ(direct, bits);
    }
    set_state_word(*s, 2190, 0x7fc01234u);
    EXPECT_TRUE(std::isnan(state_float(*s, 2190)));
}

TEST(SwitcherStateWords, IndexOutsideTheRecordIsHarmless)
{
    auto s = zeroed();
    auto before = zeroed();
    for (std::size_t i : {switcher_state_words, switcher_state_words + 1, std::size_t(-1)}) {
        set_state_word(*s, i, 0xdeadbeef);
        EXPECT_EQ(state_word(*s, i), 0u);
    }
    EXPECT_EQ(std::memcmp(s.get(), before.get(), sizeof(switcher_state)), 0);
}

TEST(SwitcherStateWords, LowByteFieldsKeepTheRestOfTheWord)
{
    int32_t w = static_cast<int32_t>(0xabcdef00u);
    set_state_low_byte(w, 0x5a);
    EXPECT_EQ(static_cast<uint32_t>(w), 0xabcdef5au);
    EXPECT_EQ(state_low_byte(w), 0x5a);
    EXPECT_EQ(state_low_byte(static_cast<int32_t>(0xffffff01u)), 1);

    // On the unit the byte is the one at the word's address.
    auto s = zeroed();
    set_state_low_byte(s->switcher.me[0].background_cut, 1);
    unsigned char first;
    std::memcpy(&first, reinterpret_cast<const unsigned char*>(s.get()) + 285 * 4, 1);
    EXPECT_EQ(first, 1);
}

}  // namespace
