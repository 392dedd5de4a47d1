// The fallback clock's countdown, the network-reset button's hold count and
// the start-up tile defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vxproc_driver.h"
#include "state/switcher_state.h"

namespace {

using action = field_watchdog::action;

// Runs ticks and describes each: "-" nothing, "N" countdown line N, "run".
std::vector<std::string> ticks(field_watchdog& w, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        // No countdown line carries -99, so a countdown tick that left `remaining` unwritten would
        // show up in the list as "-99".
        int remaining = -99;
        switch (w.tick(&remaining)) {
        case action::none: out.push_back("-"); break;
        case action::countdown: out.push_back(std::to_string(remaining)); break;
        case action::run_job: out.push_back("run"); break;
        }
    }
    return out;
}

TEST(FieldWatchdog, NoInterruptYetRunsTheJobOnTheFirstTick)
{
    field_watchdog w;
    // A fresh watchdog that has never seen an interrupt has no countdown to finish, so it asks for
    // the job on the first tick and goes on asking.
    EXPECT_EQ(ticks(w, 3), (std::vector<std::string>{"run", "run", "run"}));
}

TEST(FieldWatchdog, CountsTwentyDownAfterInterruptsStop)
{
    field_watchdog w;
    w.interrupt_seen();
    // The first tick after an interrupt only notes that it came. The next twenty print 20 down to
    // 1, and ticks 22 and 23 run the job, which makes the 23 ticks asked for below.
    std::vector<std::string> want = {"-"};
    for (int n = 20; n >= 1; --n)
        want.push_back(std::to_string(n));
    want.push_back("run");
    want.push_back("run");
    EXPECT_EQ(ticks(w, 23), want);
}

TEST(FieldWatchdog, EachInterruptReArmsTheCountdown)
{
    field_watchdog w;
    for (int i = 0; i < 5; ++i) {
        w.interrupt_seen();
        // Stops at 18 on purpose: if the next interrupt did not restart the count, the following
        // round would begin with "17" instead of "-" and "20".
        EXPECT_EQ(ticks(w, 4), (std::vector<std::string>{"-", "20", "19", "18"}));
    }
    // Several interrupts between two ticks count as one.
    w.interrupt_seen();
    w.interrupt_seen();
    EXPECT_EQ(ticks(w, 2), (std::vector<std::string>{"-", "20"}));
    // A field during the timer runs brings the countdown back.
    EXPECT_EQ(ticks(w, 20).back(), "run");
    w.interrupt_seen();
    EXPECT_EQ(ticks(w, 2), (std::vector<std::string>{"-", "20"}));
}

// Feeds button levels (0 held, 1 released); returns the jobs (1-based) on
// which the watch acted.
std::vector<int> acting_jobs(const std::vector<std::pair<int, int>>& runs)
{
    // A new watch for each call, so no hold count carries over from one case to the next.
    reset_button_watch watch;
    std::vector<int> acted;
    int job = 0;
    for (const auto& [level, count] : runs)
        for (int i = 0; i < count; ++i) {
            // Counted before the update, which makes job numbers 1-based: the 151st level fed in
            // is job 151.
            ++job;
            if (watch.update(level))
                acted.push_back(job);
        }
    return acted;
}

TEST(ResetButton, ActsOnThe151stHeldFieldOncePerPress)
{
    struct press_case {
        const char* what;
        std::vector<std::pair<int, int>> runs;
        std::vector<int> acted;
    };
    // Job numbers run on through the whole case. In "two presses" the first press acts on job 151
    // and stays quiet to job 200, job 201 is the release, and the second press acts on 201 + 151 =
    // 352. In "short presses" 300 fields are held in total, but no run is longer than 100.
    const press_case cases[] = {
        {"released", {{1, 500}}, {}},
        {"held 150", {{0, 150}, {1, 10}}, {}},
        {"held 151", {{0, 151}}, {151}},
        {"held long", {{0, 1000}}, {151}},
        {"two presses", {{0, 200}, {1, 1}, {0, 151}}, {151, 352}},
        {"short presses never add up", {{0, 100}, {1, 1}, {0, 100}, {1, 1}, {0, 100}}, {}},
        {"released then held", {{1, 5}, {0, 151}}, {156}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acting_jobs(c.runs), c.acted) << c.what;
}

TEST(ResetButton, AnyLevelButOneCountsAsHeld)
{
    reset_button_watch watch;
    // Alternates 0 and 7 for 150 fields; if 7 counted as a release, the count would start over and
    // the -1 below would not be the 151st held field.
    for (int i = 0; i < 150; ++i)
        EXPECT_FALSE(watch.update(i % 2 == 0 ? 0 : 7));
    EXPECT_TRUE(watch.update(-1));
}

TEST(SwitcherBitstream, BuildAbove2TakesTheBVariant)
{
    EXPECT_STREQ(switcher_bitstream(0), "tarvos2x_switcher_ic.bit");
    // Build 2 is the last to take the plain file and build 3 the first to take the other, so both
    // sides of the limit are checked.
    EXPECT_STREQ(switcher_bitstream(2), "tarvos2x_switcher_ic.bit");
    EXPECT_STREQ(switcher_bitstream(3), "tarvos2x_switcher_b_ic.bit");
    EXPECT_STREQ(switcher_bitstream(5), "tarvos2x_switcher_b_ic.bit");
}

TEST(PinpTileDefaults, SetsTileOneAndCopiesItWhole)
{
    static switcher_state state;
    // Something different in every word, NaN in tile 0 included.
    for (size_t i = 0; i < switcher_state_words; ++i)
        set_state_int(state, i, static_cast<int32_t>(0x1000 + i));
    // The NaN is there for the copy check below, which has to work for values that do not equal
    // themselves.
    set_state_float(state, 1394 + 1, NAN);

    set_pinp_tile_defaults(state);

    struct word_value {
        int word;
        float value;
    };
    // Word numbers are offsets into tile 0, whose first word is state word 1394.
    const word_value floats[] = {
        {14, 0.0f},   {15, 0.0f},   {16, 0.0f},   {17, 0.0f}, {18, 0.0f},  {19, 4.0f},   {20, 5.0f},
        {21, 0.0f},   {22, 0.0f},   {23, 0.0f},   {24, 0.0f}, {25, 4.0f},  {27, 100.0f}, {28, 60.0f},
        {29, 120.0f}, {30, 100.0f}, {31, 0.0f},   {35, 0.0f}, {36, 50.0f}, {37, 0.0f},   {38, 50.0f},
        {39, 20.0f},  {41, 0.0f},   {42, 100.0f}, {43, 0.0f},
    };
    for (const auto& f : floats)
        EXPECT_EQ(state_float(state, 1394 + f.word), f.value) << "tile word " << f.word;
    // Word 26 holds an integer, so it is read as one and kept out of the float table.
    EXPECT_EQ(state_int(state, 1394 + 26), 3);

    // Switch, placement, size and corner radius keep tile 0's values.
    EXPECT_EQ(state_int(state, 1394), 0x1000 + 1394);
    EXPECT_EQ(state_int(state, 1394 + 12), 0x1000 + 1394 + 12);
    EXPECT_EQ(state_int(state, 1394 + 40), 0x1000 + 1394 + 40);

    // Compared byte by byte, because a float comparison would call a correctly copied NaN
    // different.
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(std::memcmp(&state.switcher.pinp.tile[k], &state.switcher.pinp.tile[0], sizeof(pinp_tile)), 0)
            << "tile " << k;

    // Nothing around the four tiles changes.
    EXPECT_EQ(state_int(state, 1393), 0x1000 + 1393);
    // A tile is 44 words, so the four end at 1394 + 4 * 44 = 1570, the first word behind them.
    EXPECT_EQ(state_int(state, 1570), 0x1000 + 1570);
}

}  // namespace
