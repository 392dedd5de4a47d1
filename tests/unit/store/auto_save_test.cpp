// The auto-save: armed by a change, due ten processor calls later, re-armed
// by further changes, cooled down after it ran, suspended and resumed by
// messages, and block commands that wait while it is pending.
#include <map>

#include "tests/unit/store/store_fixture.h"

using namespace store_test;
using vfcd = vxproc_file_command_driver;

namespace {

enum class act { change, suspend, resume, switch_off };

struct auto_save_case {
    const char* name;
    std::multimap<int, act> script;  // processor call (1 on) -> what happens just before it
    int saved_at;                    // call that starts the save of memory 0; 0: none
};
void PrintTo(const auto_save_case& c, std::ostream* os) { *os << c.name; }

class AutoSave : public Store, public ::testing::WithParamInterface<auto_save_case> {};

TEST_P(AutoSave, StartsOnTheExpectedCall)
{
    const auto_save_case& c = GetParam();
    state->system.auto_save = 1;
    int started = 0;
    for (int call = 1; call <= 60 && started == 0; ++call) {
        auto [from, to] = c.script.equal_range(call);
        for (auto it = from; it != to; ++it) {
            switch (it->second) {
            case act::change: post_message(msg_settings_changed); break;
            case act::suspend: post_message(msg_auto_save_suspend); break;
            case act::resume: post_message(msg_auto_save_resume); break;
            case act::switch_off: state->system.auto_save = 0; break;
            }
        }
        field();
        if (driver->write_pending())
            started = call;
    }
    EXPECT_EQ(started, c.saved_at);
    ASSERT_TRUE(settle());
    EXPECT_EQ(exists(mems + "/vx000.mem"), c.saved_at != 0);
    EXPECT_EQ(block().auto_save_pending, 0);
    EXPECT_FALSE(bit(block(), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoSave,
    ::testing::Values(auto_save_case{"one_change", {{1, act::change}}, 10},
                      auto_save_case{"change_on_a_later_call", {{4, act::change}}, 13},
                      auto_save_case{"second_change_restarts_the_count", {{1, act::change}, {6, act::change}}, 15},
                      auto_save_case{"switch_off_when_due_writes_nothing", {{1, act::change}, {5, act::switch_off}}, 0},
                      auto_save_case{"suspended_change_arms_nothing", {{1, act::suspend}, {2, act::change}}, 0},
                      auto_save_case{"suspended_change_cancels_a_pending_one",
                                     {{1, act::change}, {3, act::suspend}, {4, act::change}},
                                     0},
                      auto_save_case{"resumed", {{1, act::suspend}, {2, act::resume}, {3, act::change}}, 12},
                      auto_save_case{"suspend_resume_change_in_one_call",
                                     {{2, act::suspend}, {2, act::resume}, {2, act::change}},
                                     11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, AutoSaveIsDueAtOnceWhenPendingArrivesWithoutADelay)
{
    // A panel may write the pending flag itself.
    state->system.auto_save = 1;
    block().auto_save_pending = 1;
    field();
    EXPECT_TRUE(driver->write_pending());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(exists(mems + "/vx000.mem"));
}

TEST_F(Store, ChangesInTheHundredCallsAfterAnAutoSaveAreDropped)
{
    state->system.auto_save = 1;
    post_message(msg_settings_changed);
    int calls = 0;
    while (!driver->write_pending() && calls < 20) {
        field();
        ++calls;
    }
    ASSERT_EQ(calls, 10);
    // A change before every call after the save's: the first to arm again.
    int armed_at = 0;
    for (int j = 1; j <= 130 && armed_at == 0; ++j) {
        post_message(msg_settings_changed);
        field();
        if (block().auto_save_pending != 0)
            armed_at = j;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(armed_at, 101);
}

TEST_F(Store, BlockCommandWrittenWhileAutoSavePendingIsCarriedOutAfterIt)
{
    state->system.auto_save = 1;
    post_message(msg_settings_changed);
    field();
    block().number = 5;
    block().command = vfcd::command_save;
    for (int call = 2; call < 10; ++call) {
        field();
        ASSERT_EQ(block().command, vfcd::command_save) << "call " << call;
        ASSERT_EQ(block().busy, 0) << "untouched while the auto-save is pending";
    }
    field();  // the tenth: the auto-save starts
    ASSERT_TRUE(driver->write_pending());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(exists(mems + "/vx000.mem"));
    EXPECT_TRUE(exists(mems + "/vx005.mem")) << "the waiting command ran, not cleared";
    EXPECT_EQ(block().result, vfcd::result_done);
    EXPECT_TRUE(bit(block(), 5));
}

// The thread writes a save as soon as it is queued, and the call that sees
// it written ends it and carries out the command that waited: a recall
// written during the auto-save's delay runs in the call after the
// auto-save's own, not some fields later.
TEST_F(Store, RecallWaitingForTheAutoSaveRunsInTheCallThatEndsIt)
{
    state->system.auto_save = 1;
    state->switcher.me[0].program_source = 7;
    ASSERT_EQ(request(5, vfcd::command_save), vfcd::result_done);  // arms the auto-save
    state->switcher.me[0].program_source = 2;
    block().number = 5;
    block().command = vfcd::command_load;
    int calls = 0;
    while (!driver->write_pending() && calls < 20) {
        field();
        ++calls;
    }
    ASSERT_TRUE(driver->write_pending()) << "the auto-save never started";
    ASSERT_EQ(block().command, vfcd::command_load);
    for (int i = 0; i < 5000 && !driver->write_done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(driver->write_done()) << "the thread wrote nothing before the next call";
    field();
    EXPECT_FALSE(driver->write_pending());
    EXPECT_TRUE(exists(mems + "/vx000.mem"));
    EXPECT_EQ(block().command, 0) << "the recall waits for another call";
    EXPECT_EQ(block().result, vfcd::result_done);
    EXPECT_EQ(state->switcher.me[0].program_source, 7);
}

}  // namespace
