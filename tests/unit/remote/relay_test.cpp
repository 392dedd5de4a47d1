// The bounded relay that the chroma keyer auto and the recorder go through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "remote/command_relay.h"

namespace {

using namespace std::chrono_literals;

command_relay& relay()
{
    static command_relay* r = new command_relay("test relay");
    return *r;
}

TEST(CommandRelay, ASlowJobFailsItsRequesterAndTheNextOneWithinTheirBounds)
{
    EXPECT_TRUE(relay().run([] { return true; }, 2s));
    EXPECT_FALSE(relay().run([] { return false; }, 2s));

    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(relay().run(
        [release, finished] {
            while (!release->load())
                std::this_thread::sleep_for(1ms);
            finished->store(true);
            return true;
        },
        50ms));
    // Still busy with it: the next requester gives up at its own bound and
    // its job never runs.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(relay().run(
        [ran] {
            ran->store(true);
            return true;
        },
        50ms));
    release->store(true);
    EXPECT_TRUE(relay().run([] { return true; }, 5s));
    EXPECT_TRUE(finished->load());
    EXPECT_FALSE(ran->load());
}

// A job hears whether its requester still waits: a step it would take after
// its requester was answered is not taken, one in hand when the limit passes
// ends before the requester is answered, and a requester answered in time
// gets its job's result with every step taken.
TEST(CommandRelay, AJobTakesNoStepOnceItsRequesterWasAnswered)
{
    struct job_view {
        std::atomic<bool> release{false};
        std::atomic<bool> given_up{false};
        std::atomic<bool> went{false};
        std::atomic<bool> step_ended{false};
    };

    // The step comes after the requester's limit.
    auto late = std::make_shared<job_view>();
    EXPECT_FALSE(relay().run(
        [late](command_relay::request& requester) {
            while (!late->release.load())
                std::this_thread::sleep_for(1ms);
            late->given_up = requester.given_up();
            late->went = requester.go_ahead([late] { late->step_ended = true; });
            return true;
        },
        50ms));
    late->release = true;
    EXPECT_TRUE(relay().run([] { return true; }, 5s)) << "the late job has ended";
    EXPECT_TRUE(late->given_up.load());
    EXPECT_FALSE(late->went.load());
    EXPECT_FALSE(late->step_ended.load()) << "no step after the requester heard of its failure";

    // The step is in hand when the limit passes: the answer waits for it.
    auto in_hand = std::make_shared<job_view>();
    std::thread holder([in_hand] {
        while (!in_hand->went.load())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200ms);  // holds the step well past the limit
        in_hand->release = true;
    });
    EXPECT_FALSE(relay().run(
        [in_hand](command_relay::request& requester) {
            return requester.go_ahead([in_hand] {
                in_hand->went = true;
                while (!in_hand->release.load())
                    std::this_thread::sleep_for(1ms);
                in_hand->step_ended = true;
            });
        },
        20ms));
    EXPECT_TRUE(in_hand->step_ended.load()) << "answered only once the step had ended";
    holder.join();

    // In time: the job's own result, its step taken.
    auto in_time = std::make_shared<job_view>();
    EXPECT_TRUE(relay().run(
        [in_time](command_relay::request& requester) {
            in_time->given_up = requester.given_up();
            return requester.go_ahead([in_time] { in_time->step_ended = true; });
        },
        5s));
    EXPECT_FALSE(in_time->given_up.load());
    EXPECT_TRUE(in_time->step_ended.load());
}

}  // namespace
