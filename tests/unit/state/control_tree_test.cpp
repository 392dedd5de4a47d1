// The control tree over the state record: structure, defaults, restores.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "state/control_tree.h"
#include "unit/state/default_table.h"

namespace {

// Words filled with this are compared as raw bits, since a NaN is unequal even to itself and a
// float comparison would fail on words that nobody touched.
constexpr std::uint32_t kSentinel = 0x7FA5A5A5u;  // a NaN as a float, odd as an int

// Gives the 32 bits a word must hold at its default, so that int and float words go through one
// integer comparison. A float default of 1 gives 0x3F800000, an int default of -1 gives
// 0xFFFFFFFF.
std::uint32_t expected_bits(const expected::word_control& c)
{
    if (c.is_float)
        return std::bit_cast<std::uint32_t>(static_cast<float>(c.def));
    // The step through int64 matters for negative defaults: converting a negative floating value
    // straight to an unsigned type is undefined, while int64 to uint32 wraps modulo 2^32.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(c.def));
}

void fill(switcher_state& s, std::uint32_t v)
{
    for (std::size_t i = 0; i < switcher_state_words; ++i)
        set_state_word(s, i, v);
}

// Counts own controls per group instance, and where every control points.
class walker : public control_visitor {
public:
    // ints and floats are the counts of the instance left last, not a sum, so they speak for the
    // whole class only while uniform is true.
    struct group_count {
        int instances = 0;
        int ints = 0;
        int floats = 0;
        bool uniform = true;  // every instance has the same own counts
    };
    std::map<std::string, group_count> groups;
    std::vector<CControl_Object*> controls;
    int group_instances = 0;

    void enter(const char* name) override
    {
        stack_.push_back({name, 0, 0});
        ++group_instances;
    }
    // Charges the control to the innermost open group. One must be open, because back() on an
    // empty vector is undefined.
    void control(CControl_Object& c) override
    {
        controls.push_back(&c);
        (c.is_int() ? stack_.back().ints : stack_.back().floats)++;
    }
    // Closes the innermost group and folds its counts into the entry for its name. The parent's
    // counts are not affected, as they sit in a frame of their own.
    void leave() override
    {
        const frame f = stack_.back();
        stack_.pop_back();
        group_count& g = groups[f.name];
        // A fresh entry holds zeros, so the first instance must not be compared with it. Later
        // ones are compared with the one before, and the flag does not recover: counts of 4, 5, 4
        // leave it false.
        if (g.instances > 0 && (g.ints != f.ints || g.floats != f.floats))
            g.uniform = false;
        g.instances++;
        g.ints = f.ints;
        g.floats = f.floats;
    }

private:
    struct frame {
        std::string name;
        int ints, floats;
    };
    std::vector<frame> stack_;
};

// Gives each test a zeroed record and the table of expected controls. The tree starts out empty,
// so that a test can choose between start_up, the bare constructor and build_control_tree.
class ControlTree : public ::testing::Test {
protected:
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    // Declared after the state so that it is destroyed first: its controls hold pointers into the
    // record.
    std::unique_ptr<CTarvos_Control> tree;
    expected::table table;

    void SetUp() override
    {
        std::memset(state.get(), 0, sizeof(switcher_state));
        // This selection lives outside the record and outlasts the fixture, so a value left by one
        // test would otherwise reach the next.
        panel_keyer_selection = 0;
    }
    // What start-up does, without the leak of build_control_tree.
    void start_up()
    {
        tree = std::make_unique<CTarvos_Control>(state.get());
        // Must come before the restore, because set_default changes the stored default and not the
        // word. The constructor leaves 8 in this buffer, and the restore then writes 0.
        tree->file.still.block.buffer.set_default(0);
        tree->restore_defaults();
    }
    // Byte offset divided by the word size: offset 284 is word 71. Call it only for a control that
    // in_record accepts, since subtracting pointers into unrelated objects has no meaning.
    std::size_t word_of(const CControl_Object& c) const
    {
        auto p = static_cast<const unsigned char*>(c.bound_word());
        auto base = reinterpret_cast<const unsigned char*>(state.get());
        return static_cast<std::size_t>(p - base) / 4;
    }
    // Works on integers because ordering pointers into different objects gives no dependable
    // answer, and the keyer selection lies outside the record. The remainder test also rejects an
    // address between two words.
    bool in_record(const CControl_Object& c) const
    {
        auto p = reinterpret_cast<std::uintptr_t>(c.bound_word());
        auto base = reinterpret_cast<std::uintptr_t>(state.get());
        return p >= base && p < base + sizeof(switcher_state) && (p - base) % 4 == 0;
    }
};

TEST_F(ControlTree, GroupsAndControlCountsPerClass)
{
    start_up();
    walker w;
    tree->visit(w);

    struct row {
        const char* name;
        int instances, ints, floats;
    };
    // Each row gives the instances, then the ints and floats of one instance. CVX_Tenro_Edge_Ctrl,
    // for example, adds 24 groups and 24 x 6 = 144 controls to the totals below, so a changed row
    // means changed totals.
    const row rows[] = {
        {"CTarvos_Control", 1, 10, 0},
        {"CVX_Status_Info", 1, 0, 0},
        {"CVX_Version_Info", 1, 10, 0},
        {"CVX_Health_Status", 1, 2, 2},
        {"CVX_System_Ctrl", 1, 13, 0},
        {"CVX_Genlock_Ctrl", 1, 4, 0},
        {"CVX_Network_Ctrl", 1, 3, 0},
        {"CVX_Switcher_Ctrl", 1, 1, 0},
        {"CVX_Mix_Eff_Ctrl", 2, 4, 0},
        {"CVX_Wipe_Ctrl", 2, 3, 5},
        {"CVX_Keyer_Ctrl", 10, 5, 0},
        {"CVX_Linear_Key_Ctrl", 10, 4, 3},
        {"CVX_Chroma_Key_Ctrl", 10, 3, 9},
        {"CVX_Mask_Ctrl", 10, 1, 4},
        {"CVX_Me_Trans_Ctrl", 2, 7, 0},
        {"CVX_Dsk_Trans_Ctrl", 1, 2, 0},
        {"CVX_Ftb_Ctrl", 1, 2, 1},
        {"CVX_Flex_Src_Ctrl", 2, 8, 0},
        {"CVX_PinP_Ctrl", 3, 0, 0},
        {"CVX_PinP_Tile", 12, 1, 0},
        {"CVX_Tarvos_PinP_Space", 12, 0, 3},
        {"CVX_Tenro_Edge_Ctrl", 24, 0, 6},
        {"CVX_PinP_Border", 12, 1, 8},
        {"CVX_Logo_Keyer_Ctrl", 2, 1, 0},
        {"CVX_Matte", 61, 0, 3},
        {"CVX_Pos2d", 16, 0, 2},
        {"CVX_Input_Ctrl", 1, 1, 0},
        {"CVX_Input", 12, 4, 0},
        {"CVX_Input_Setup", 12, 0, 0},
        {"CVX_Proc_Amp_Ctrl", 12, 0, 3},
        {"CVX_Input_Audio", 12, 2, 1},
        {"CVX_Input_Status", 12, 2, 0},
        {"CVX_HDMI_Input_Ctrl", 12, 2, 1},
        {"CVX_Output_Ctrl", 1, 1, 0},
        {"CVX_Aux_Ctrl", 1, 4, 0},
        {"CVX_Multi_Image_Ctrl", 2, 9, 0},
        {"CVX_SDI_Out_Ctrl", 1, 2, 0},
        {"CVX_HDMI_Out_Ctrl", 1, 1, 0},
        {"CVX_HDMI_Out", 3, 2, 0},
        {"CVX_GPI_Out_Ctrl", 1, 5, 0},
        {"CVX_Audio_Ctrl", 1, 31, 14},
        {"CVX_Transition_Ctrl", 1, 0, 0},
        {"CVX_Transition_Engine", 3, 6, 0},
        {"CVX_File_Ctrl", 1, 0, 0},
        {"CVX_Mem_Ctrl", 1, 7, 0},
        {"CVX_Mem_Flags", 1, 10, 0},
        {"CVX_Still_Ctrl", 1, 6, 0},
        {"CVX_Clip_Ctrl", 1, 10, 0},
        {"CVX_Logo_Ctrl", 1, 7, 0},
        {"CVX_Ani_Logo_Ctrl", 1, 10, 0},
    };
    EXPECT_EQ(std::size(rows), 49u + 1u);  // the root and its 49 group classes
    // With equal sizes, finding every row's name in the walk also proves that the walk met no
    // class the table lacks.
    EXPECT_EQ(w.groups.size(), std::size(rows));
    for (const auto& r : rows) {
        auto it = w.groups.find(r.name);
        ASSERT_NE(it, w.groups.end()) << r.name;
        EXPECT_EQ(it->second.instances, r.instances) << r.name;
        EXPECT_EQ(it->second.ints, r.ints) << r.name;
        EXPECT_EQ(it->second.floats, r.floats) << r.name;
        EXPECT_TRUE(it->second.uniform) << r.name;
    }
    EXPECT_EQ(w.group_instances, 295);
    // Instances times own controls, summed over the rows: 1241 words in the record and the one
    // keyer selection outside it.
    EXPECT_EQ(w.controls.size(), 1242u);
}

// Checks controls against the table in both directions: each bound word must be unique and match
// its entry, and at the end each entry must have been bound.
TEST_F(ControlTree, EveryControlBindsOneWordWithTheRecordsControlData)
{
    start_up();
    walker w;
    tree->visit(w);

    std::set<std::size_t> bound;
    int outside = 0;
    for (CControl_Object* c : w.controls) {
        if (!in_record(*c)) {
            // Only the keyer selection lives outside the record.
            EXPECT_EQ(c->bound_word(), static_cast<const void*>(&panel_keyer_selection));
            ++outside;
            continue;
        }
        const std::size_t word = word_of(*c);
        EXPECT_TRUE(bound.insert(word).second) << "word " << word << " bound twice";
        auto it = table.words.find(word);
        if (it == table.words.end()) {
            ADD_FAILURE() << "word " << word << " is bound but has no control in the record's tables";
            continue;
        }
        const expected::word_control& e = it->second;
        EXPECT_EQ(c->is_int(), e.is_float ? 0 : 1) << "word " << word;
        EXPECT_EQ(c->display_format(), e.fmt) << "word " << word;
        EXPECT_EQ(c->wraps(), e.wrap) << "word " << word;
        if (e.is_float) {
            EXPECT_EQ(c->get_min_float(), static_cast<float>(e.lo)) << "word " << word;
            EXPECT_EQ(c->get_max_float(), static_cast<float>(e.hi)) << "word " << word;
            EXPECT_EQ(c->step_float(), 1.0f) << "word " << word;
        } else {
            EXPECT_EQ(c->get_min_int(), static_cast<std::int32_t>(e.lo)) << "word " << word;
            EXPECT_EQ(c->get_max_int(), static_cast<std::int32_t>(e.hi)) << "word " << word;
            // Word 71 belongs to menu selector 6, whose step of 0 keeps keys from moving it.
            EXPECT_EQ(c->step_int(), word == 71 ? 0 : 1) << "word " << word;
        }
    }
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(bound.size(), 1241u);
    for (const auto& [word, e] : table.words)
        EXPECT_TRUE(bound.count(word)) << "word " << word << " has no control";
}

// Every control of the tree, on one key from a raw word at either end of the
// int or float range (and a float's non-numbers): one that does not wrap
// holds the near end of its range, one that wraps a value inside it.
TEST_F(ControlTree, OneKeyBringsEveryControlInFromEveryFarWord)
{
    start_up();
    walker w;
    tree->visit(w);
    constexpr std::int32_t int_lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t int_hi = std::numeric_limits<std::int32_t>::max();
    constexpr float float_hi = std::numeric_limits<float>::max();
    int checked = 0;
    for (CControl_Object* c : w.controls) {
        const std::string where = in_record(*c) ? "word " + std::to_string(word_of(*c)) : "keyer selection";
        for (const bool up : {true, false}) {
            if (c->is_int()) {
                const std::int32_t lo = c->get_min_int(), hi = c->get_max_int();
                // A maximum below the minimum leaves no value that satisfies both limits, so the
                // expectations below cannot apply.
                if (hi < lo)
                    continue;  // the network words: every int is in range
                for (const std::int32_t raw : {int_lo, int_hi}) {
                    c->set_int(raw);
                    up ? c->step_up_int(c->step_int()) : c->step_down_int(c->step_int());
                    const std::int32_t v = c->get_int();
                    if (c->wraps()) {
                        EXPECT_TRUE(v >= lo && v <= hi) << where << " from " << raw << " holds " << v;
                    } else {
                        // Either key gives the same end: from the lowest int a step up is still
                        // below lo and is held there, and a step down must not overflow to the
                        // top.
                        EXPECT_EQ(v, raw < lo ? lo : hi) << where << " from " << raw << (up ? " up" : " down");
                    }
                    ++checked;
                }
                continue;
            }
            const float lo = c->get_min_float(), hi = c->get_max_float();
            for (const float raw : {-float_hi, float_hi, -INFINITY, INFINITY, NAN}) {
                c->set_float(raw);
                up ? c->step_up_float(c->step_float()) : c->step_down_float(c->step_float());
                const float v = c->get_float();
                // A NaN has no nearer end, so it is checked only for landing inside the range.
                if (c->wraps() || std::isnan(raw)) {
                    EXPECT_TRUE(v >= lo && v <= hi) << where << " from " << raw << " holds " << v;
                } else {
                    EXPECT_EQ(v, raw < lo ? lo : hi) << where << " from " << raw << (up ? " up" : " down");
                }
                ++checked;
            }
        }
    }
    // Guards against a pass in which the loops skipped nearly everything. An int control gives
    // four checks and a float control ten: two keys times two or five raw values.
    EXPECT_GT(checked, 2400);
}

// After start-up every word holds what the record's tables give it; words
// without a control are untouched.
TEST_F(ControlTree, StartUpLeavesEveryWordAtItsDefault)
{
    // A word missing from the table is expected to be 0 below, so a table that came up short would
    // weaken the test.
    EXPECT_EQ(table.words.size(), 1241u);
    CTarvos_Control* built = build_control_tree(*state);
    ASSERT_NE(built, nullptr);
    for (std::size_t i = 0; i < switcher_state_words; ++i) {
        auto it = table.words.find(i);
        const std::uint32_t want = it == table.words.end() ? 0u : expected_bits(it->second);
        EXPECT_EQ(state_word(*state, i), want) << "word " << i;
    }
    EXPECT_EQ(panel_keyer_selection.load(), 0);
    delete built;  // the unit keeps it; a test need not
}

// Filling the record with the sentinel first makes skipped sections visible: words with the
// restored flag must hold their default, and the rest must still hold the sentinel.
TEST_F(ControlTree, RootRestoreWritesRestoredSectionsOnly)
{
    start_up();
    fill(*state, kSentinel);
    panel_keyer_selection = 5;
    tree->restore_defaults();
    for (std::size_t i = 0; i < switcher_state_words; ++i) {
        auto it = table.words.find(i);
        const bool written = it != table.words.end() && it->second.restored;
        const std::uint32_t want = written ? expected_bits(it->second) : kSentinel;
        EXPECT_EQ(state_word(*state, i), want) << "word " << i;
    }
    EXPECT_EQ(panel_keyer_selection.load(), 0);
}

// Separates two layers of defaults: those the controls are constructed with, and those put in
// place by a restore. The chroma hue goes from 0 to 110 and its value from 100 to 80.
TEST_F(ControlTree, OverridesShowOnlyAfterARestore)
{
    // start_up would not do here, because it restores at once and hides the constructor's values.
    tree = std::make_unique<CTarvos_Control>(state.get());
    // Constructor defaults first.
    EXPECT_EQ(state->switcher.me[0].keyers[0].chroma.colour.hue, 0.0f);
    EXPECT_EQ(state->switcher.me[0].keyers[0].chroma.colour.value, 100.0f);
    EXPECT_EQ(state->switcher.me[0].keyers[2].fill_source, 0);
    EXPECT_EQ(state->files.still.buffer, 8);
    EXPECT_EQ(state->switcher.pinp.tile[3].border_width.all, 0.0f);
    tree->restore_defaults();
    EXPECT_EQ(state->switcher.me[0].keyers[0].chroma.colour.hue, 110.0f);
    EXPECT_EQ(state->switcher.me[0].keyers[0].chroma.colour.value, 80.0f);
    EXPECT_EQ(state->switcher.me[0].keyers[2].fill_source, 3);
    EXPECT_EQ(state->files.still.buffer, 8);  // start-up, not the tree, moves it to 0
    EXPECT_EQ(state->switcher.pinp.tile[3].border_width.all, 2.0f);
    EXPECT_EQ(state->switcher.pinp.tile[3].space.x, -0.2f);
    EXPECT_EQ(state->switcher.pinp.tile[3].space.y, -0.1f);
}

// The root restore inside start_up leaves address and mask at 0. Only the network group's own
// restore gives them other values, and it writes three words in all.
TEST_F(ControlTree, NetworkRestoreWritesOnlyTheNetworkWords)
{
    start_up();
    EXPECT_EQ(state->system.network.address, 0);
    EXPECT_EQ(state->system.network.mask, 0);
    fill(*state, kSentinel);
    tree->system.network.restore_defaults();
    for (std::size_t i = 0; i < switcher_state_words; ++i) {
        std::uint32_t want = kSentinel;
        if (i == 88)
            want = 1;
        // The values for words 89 and 90 have the top bit set and are negative as ints, so they
        // are compared as unsigned words.
        if (i == 89)
            want = 0xC0A86465u;
        if (i == 90)
            want = 0xFFFFFF00u;
        EXPECT_EQ(state_word(*state, i), want) << "word " << i;
    }
}

// Two rounds show that a later set_default replaces an earlier one, and that the words follow at
// the restore.
TEST_F(ControlTree, RateDefaultsSetAtRunTimeTakeEffectAtTheNextRestore)
{
    start_up();
    struct rates {
        // quarter is a fourth of the frame rate cut to a whole number: 50 / 4 is 12.5 and gives
        // 12, 60 / 4 gives 15.
        std::int32_t frame_rate, quarter;
    };
    for (rates r : {rates{50, 12}, rates{60, 15}}) {
        tree->transition.engine[0].rate.set_default(r.quarter);
        tree->transition.engine[1].rate.set_default(r.quarter);
        tree->transition.engine[2].rate.set_default(r.frame_rate);
        tree->restore_defaults();
        EXPECT_EQ(state->transitions.engine[0].rate, r.quarter);
        EXPECT_EQ(state->transitions.engine[1].rate, r.quarter);
        EXPECT_EQ(state->transitions.engine[2].rate, r.frame_rate);
    }
}

TEST_F(ControlTree, MenuSelectors)
{
    start_up();
    // [6] never moves by stepping, but a stray value is still pulled in.
    CInt_Control& sel6 = tree->menu_selector[6];
    state->status.menu_selector_6 = 3;
    sel6.step_up_int(sel6.step_int());
    EXPECT_EQ(state->status.menu_selector_6, 3);
    state->status.menu_selector_6 = 9;
    // A step of 0 does not move the 9, but the limit still runs and holds it at the maximum of 4.
    sel6.step_down_int(sel6.step_int());
    EXPECT_EQ(state->status.menu_selector_6, 4);

    // [0] is the panel's keyer selection.
    CInt_Control& sel0 = tree->menu_selector[0];
    sel0.set_int(5);
    EXPECT_EQ(panel_keyer_selection.load(), 5);
    EXPECT_EQ(sel0.get_max_int(), 7);

    // Selectors 4..9 survive a root restore.
    state->status.menu_selector_4 = 1;
    state->status.menu_selector_7 = 1;
    state->status.menu_selector_9 = 1;
    tree->restore_defaults();
    EXPECT_EQ(state->status.menu_selector_4, 1);
    EXPECT_EQ(state->status.menu_selector_7, 1);
    EXPECT_EQ(state->status.menu_selector_9, 1);
}

// A keyer selection owned elsewhere can be bound instead of the shared one.
TEST_F(ControlTree, KeyerSelectionCanBeBoundToAnotherWord)
{
    std::atomic<std::int32_t> selection{6};
    CTarvos_Control t(state.get(), &selection);
    // Construction writes the default, so the 6 is gone before the first set.
    EXPECT_EQ(selection.load(), 0);
    t.menu_selector[0].set_int(3);
    EXPECT_EQ(selection.load(), 3);
    EXPECT_EQ(panel_keyer_selection.load(), 0);
}

}  // namespace
