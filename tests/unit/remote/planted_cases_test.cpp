// Panel protocol cases at their edges: the edit controller's M/E rate frame
// sets each next-transition flag from its own bit, and a read by id takes
// as many ids as one frame can carry.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "state/parameter_map.h"
#include "tests/unit/remote/panel_line.h"

namespace {

constexpr std::size_t next_bg = STATE_WORD_OF(switcher.me[0].next_transition.background);
constexpr std::size_t next_key_1 = next_bg + 1;
constexpr std::size_t next_key_2 = next_bg + 2;

// Bits 6, 5 and 4 of the first data byte: background, keyer 1, keyer 2,
// each alone and in pairs, with the flags set the other way before.
TEST(PanelRateFlags, EachNextTransitionFlagComesFromItsOwnBit)
{
    const struct {
        uint8_t b3;
        int32_t background, key_1, key_2;
    } cases[] = {
        {0x40, 1, 0, 0}, {0x20, 0, 1, 0}, {0x10, 0, 0, 1}, {0x60, 1, 1, 0}, {0x50, 1, 0, 1}, {0x30, 0, 1, 1},
    };
    for (const auto& c : cases) {
        panel_bench b;
        b.set(next_bg, !c.background);
        b.set(next_key_1, !c.key_1);
        b.set(next_key_2, !c.key_2);
        EXPECT_EQ(b.exchange({0x05, 0x00, 0xCC, c.b3, 0x00, 0x05}), ACK) << int(c.b3);
        EXPECT_EQ(b.word(next_bg), c.background) << "byte " << std::hex << int(c.b3);
        EXPECT_EQ(b.word(next_key_1), c.key_1) << "byte " << std::hex << int(c.b3);
        EXPECT_EQ(b.word(next_key_2), c.key_2) << "byte " << std::hex << int(c.b3);
        // The rate read gives the flags back in the same bits.
        const bytes read = b.exchange({0x02, 0x00, 0x4C});
        ASSERT_EQ(read.size(), 6u);
        EXPECT_EQ(read[3] & 0x70, c.b3) << "read of " << std::hex << int(c.b3);
    }
}

// A frame's count byte goes to 254: a read of 63 ids, the most one frame
// holds, answers all 63 values in order.
TEST(PanelParameterRead, AFullFrameOf63IdsAnswers63Values)
{
    panel_bench b;
    // Ids of 63 different words, each given a value of its own.
    std::vector<parameter_id> ids;
    std::set<int32_t> words;
    for (const parameter_entry& e : parameter_map::instance().entries())
        if (e.present() && ids.size() < 63 && words.insert(e.word).second)
            ids.push_back(e.id);
    ASSERT_EQ(ids.size(), 63u);
    bytes read = {0xFE, 0x00, 0x70};
    bytes want = {0xFE, 0x00, 0xF0};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const uint32_t v = 0x01020300u + static_cast<uint32_t>(i);
        ASSERT_TRUE(parameter_map::instance().set(*b.state, parameter_value{ids[i], v}));
        for (int k = 0; k < 4; ++k) {
            read.push_back(static_cast<uint8_t>(ids[i] >> (8 * k)));
            want.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
    }
    ASSERT_EQ(read.size(), 255u);
    EXPECT_EQ(b.exchange(read), want);
}

}  // namespace
