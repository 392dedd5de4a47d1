// Tally words, code words and tally outputs from the switcher settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mix_effect/vxproc_tally_driver.h"
#include "state/switcher_state.h"

namespace {

using T = vxproc_tally_driver;

// Each test gets a fresh fixture with source 3 on program, source 5 on preset and the background
// in the next transition. A test changes the state it needs, calls field(), then reads the
// results: one word per source, one code per state word and two lamp masks.
class Tally : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The identity mapping makes each input's number equal its source number, so lamp checks
        // can use source numbers directly until a test edits the table.
        for (int i = 0; i < 17; ++i)
            table[i] = i;
        tally.initialise(3);
        tally.set_source_table(table);
        mix_effect& me1 = s->switcher.me[0];
        me1.program_source = 3;
        me1.preset_source = 5;
        me1.next_transition.background = 1;
        for (keyer& k : me1.keyers)
            k.fill_source = 0;
        s->switcher.conversion_done = 2;  // the second bank in neither flex mode
    }

    void field() { tally.process_field(&s->switcher, &s->outputs, s->status.tally_flags, lamps); }
    int32_t word(int source) const { return s->status.tally_flags[source]; }
    // State words are numbered from 50, so code(55) reads tally_codes[5].
    int32_t code(int state_word) const { return s->status.tally_codes[state_word - 50]; }
    // Inputs count from 1 and bits from 0: input 3 is bit 2, which gives the mask 1u << 2.
    bool on_air_lamp(int input) const { return (lamps[0] >> (input - 1)) & 1u; }
    bool preview_lamp(int input) const { return (lamps[1] >> (input - 1)) & 1u; }

    int table[17];
    T tally;
    std::unique_ptr<switcher_state> s = std::make_unique<switcher_state>();
    // Starting with all bits set shows that process_field clears lamps as well as lighting them.
    uint32_t lamps[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
};

TEST_F(Tally, ProgramAndPresetAtRest)
{
    field();
    EXPECT_EQ(word(3), T::on_air);
    EXPECT_EQ(word(5), T::preview);
    EXPECT_EQ(code(50), 3);
    // Codes rank the state: 3 for on air, 2 for in a running transition, 1 for preview and 0 for
    // none.
    EXPECT_EQ(code(51), 1);
    EXPECT_EQ(lamps[0], 1u << 2);
    EXPECT_EQ(lamps[1], 1u << 4);
}

TEST_F(Tally, EveryFieldStartsFromZero)
{
    // Stale values in both arrays would survive into the checks below if a field only added to
    // what the last one left.
    for (int32_t& w : s->status.tally_flags)
        w = 0x7F;
    for (int32_t& w : s->status.tally_codes)
        w = 9;
    field();
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ(word(n), n == 3 ? T::on_air : n == 5 ? T::preview : 0) << "source " << n;
    // Words 50 and 51 are left out because program and preset legitimately hold 3 and 1 here.
    for (int w = 52; w < 70; ++w)
        EXPECT_EQ(code(w), 0) << "code word " << w;
}

// A running auto transition: the preset source is in transition; the
// output mode decides whether the lamps count it as on air or preview.
TEST_F(Tally, RunningTransitionByOutputMode)
{
    // Any position other than the resting 0.0 used elsewhere stands for a transition under way.
    s->switcher.me[0].wipe.transition_position = 40.0f;
    for (int32_t mode : {0, 1}) {
        s->outputs.tally_output_mode = mode;
        field();
        EXPECT_EQ(word(5), T::transition);
        EXPECT_EQ(code(51), 2);
        EXPECT_EQ(on_air_lamp(5), mode == 0) << "mode " << mode;
        EXPECT_EQ(preview_lamp(5), mode == 1) << "mode " << mode;
        EXPECT_TRUE(on_air_lamp(3));
    }
    // Without the background in the transition the preset stays preview.
    s->switcher.me[0].next_transition.background = 0;
    // The position is still 40 and the mode still 1 from the loop, so only the background flag has
    // changed.
    field();
    EXPECT_EQ(word(5), T::preview);
}

// One row of keyer settings with the code and source word they should give; name labels a failure.
struct keyer_case {
    const char* name;
    int32_t on;
    int32_t next;
    float position;
    int32_t code;
    int32_t word;
};

TEST_F(Tally, KeyerOnNextAndInTransition)
{
    const keyer_case cases[] = {
        {"on", 1, 0, 0.0f, 3, T::on_air},
        {"on and in the next transition", 1, 1, 30.0f, 3, T::on_air},
        {"off, in the next transition", 0, 1, 0.0f, 1, T::preview},
        {"off, in the running transition", 0, 1, 30.0f, 2, T::transition},
        {"off and out of it", 0, 0, 30.0f, 0, 0},
    };
    for (const keyer_case& c : cases) {
        // The same keyer is reused, so every row sets on_air, the next-transition flag and the
        // position, and nothing carries over from the row before.
        keyer& k = s->switcher.me[0].keyers[1];
        k.on_air = c.on;
        k.fill_source = 7;
        s->switcher.me[0].next_transition.key_2 = c.next;
        s->switcher.me[0].wipe.transition_position = c.position;
        field();
        EXPECT_EQ(code(55), c.code) << c.name;
        EXPECT_EQ(word(7), c.word) << c.name;
        EXPECT_EQ(code(54), 0) << c.name << ": self key, no second source";
    }
}

TEST_F(Tally, SeparateKeySourceAndDownstreamKeyers)
{
    keyer& k = s->switcher.me[0].keyers[0];
    k.on_air = 1;
    k.fill_source = 7;
    k.key_source = 8;
    // With this key type the key source is tallied on its own: word 52 follows source 8 and word
    // 53 the fill, source 7. The self key in the previous test leaves its key word at 0.
    k.linear.key_type = 1;
    keyer& d2 = s->switcher.dsk[1];
    d2.fill_source = 9;
    s->switcher.dsk_transition.dsk_2 = 1;
    s->switcher.dsk_transition.position = 10.0f;
    field();
    EXPECT_EQ(code(52), 3);
    EXPECT_EQ(code(53), 3);
    EXPECT_EQ(word(8), T::on_air);
    // The downstream keyer is off but included in its own transition, which is at 10, so it reads
    // 2 rather than 1.
    EXPECT_EQ(code(63), 2);
    EXPECT_EQ(word(9), T::transition);
    // Lamps without the bus-only mode show the keyers.
    EXPECT_TRUE(on_air_lamp(7));
    EXPECT_TRUE(on_air_lamp(8));
    EXPECT_TRUE(on_air_lamp(9));
    // With it, only the buses.
    s->outputs.tally_output_mode = 1;
    field();
    // The mode filters only the lamps; the source word keeps its on-air state.
    EXPECT_EQ(word(7), T::on_air);
    EXPECT_FALSE(on_air_lamp(7));
    EXPECT_EQ(lamps[0], 1u << 2);
}

TEST_F(Tally, SourcesOutsideTheTallyRangeChangeNothing)
{
    // Valid tallies run from 1 to 31, so 0 and 32 test the edges, and the negative and large
    // values would index outside the 32 words if used unchecked.
    for (int32_t n : {0, 32, 33, -1, 1000, INT32_MIN}) {
        s->switcher.me[0].program_source = n;
        s->switcher.me[0].preset_source = n;
        s->switcher.me[0].keyers[0].on_air = 1;
        s->switcher.me[0].keyers[0].fill_source = n;
        field();
        for (int w = 0; w < 32; ++w)
            EXPECT_EQ(word(w), 0) << "source " << n << ", word " << w;
        // The preset is in the next transition and the keyer is on, yet their codes stay 0 because
        // the source number is checked too.
        EXPECT_EQ(code(51), 0);
        EXPECT_EQ(code(53), 0);
        EXPECT_EQ(lamps[0] | lamps[1], 0u);
    }
}

TEST_F(Tally, RenumberedInputCarriesItsTally)
{
    // The table was handed over in SetUp and is edited here without another call, so the driver
    // has to read the caller's array at each field, and that array must outlive its use.
    table[3] = 5;
    table[5] = 3;
    field();
    EXPECT_EQ(word(5), T::on_air);
    EXPECT_EQ(word(3), T::preview);
    EXPECT_TRUE(on_air_lamp(5));
    EXPECT_TRUE(preview_lamp(3));
    // A stored number outside the range gives no tally at all.
    table[3] = 40;
    field();
    EXPECT_FALSE(on_air_lamp(5));
    // The preset still maps to 3, but nothing else is on program, so the on-air mask is empty.
    EXPECT_EQ(lamps[0], 0u);
}

TEST_F(Tally, FlexSourceOnAirPassesToItsSources)
{
    s->switcher.conversion_done = 0;
    // Source 21 is the first flex source; its tally is handed on to the sources that build its
    // picture.
    s->switcher.me[0].program_source = 21;
    picture_in_picture& flex = s->switcher.flex_source[0];
    // Entry 0 needs no tile switch, while entry n + 1 counts only when tile n is on.
    flex.head.source[0] = 4;
    flex.head.source[1] = 6;  // tile 0, on
    flex.head.source[2] = 7;  // tile 1, off
    flex.head.key_source = 10;
    flex.head.fill_source = 11;
    flex.tile[0].on = 1;
    flex.tile[1].on = 0;
    field();
    EXPECT_EQ(word(21), T::on_air);
    EXPECT_EQ(word(4), T::on_air);
    EXPECT_EQ(word(6), T::on_air);
    EXPECT_EQ(word(7), 0);
    EXPECT_EQ(word(10), 0);
    EXPECT_EQ(word(11), 0);
    // The head's key and fill sources join in only once its key is on.
    flex.head.key_on = 1;
    field();
    EXPECT_EQ(word(10), T::on_air);
    EXPECT_EQ(word(11), T::on_air);
}

TEST_F(Tally, SecondBankModeOnePassesThroughItsKeyersAndBothFlexBlocks)
{
    s->switcher.conversion_done = 1;
    s->switcher.me[0].program_source = 21;
    // With 21 on program and 22 on preset, on-air and preview results show which path each source
    // was reached by.
    s->switcher.me[0].preset_source = 22;
    mix_effect& me2 = s->switcher.me[1];
    me2.keyers[0].on_air = 1;
    me2.keyers[0].fill_source = 6;
    me2.keyers[1].fill_source = 8;  // off, but in the second bank's next transition
    me2.next_transition.key_2 = 1;
    s->switcher.flex_source[0].head.source[0] = 2;
    s->switcher.flex_source[1].head.source[0] = 9;
    s->switcher.flex_source[0].head.source[1] = 12;  // tile 0 of flex source 1
    s->switcher.flex_source[1].tile[0].on = 1;
    field();
    EXPECT_EQ(word(6), T::on_air);
    EXPECT_EQ(word(8), T::preview);
    // Source 2 sits in the first block and follows 21 on air; source 9 sits in the second and
    // follows 22 in preview.
    EXPECT_EQ(word(2), T::on_air);
    EXPECT_EQ(word(9), T::preview);
    // Flex block 2's tile switch passes the preview to flex source 1's tile source.
    EXPECT_EQ(word(12), T::preview);
}

}  // namespace
