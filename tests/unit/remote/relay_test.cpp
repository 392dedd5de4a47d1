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

// On a busy host the worker may take a job up only once its requester's
// limit has passed, and then drops it unstarted. A case is tried with a limit
// doubling from 50 ms until its job started; each try checks what it left,
// started or not, and says whether it started.
template <class Try>
bool until_started(Try&& attempt)
{
    for (auto limit = 50ms; limit <= 6400ms; limit *= 2)
        if (attempt(limit))
            return true;
    return false;
}

// Once the worker has ended or dropped every job before it.
void settle()
{
    ASSERT_TRUE(relay().run([] { return true; }, 10s)) << "the worker is free again";
}

TEST(CommandRelay, ASlowJobFailsItsRequesterAndTheNextOneWithinTheirBounds)
{
    EXPECT_TRUE(relay().run([] { return true; }, 2s));
    EXPECT_FALSE(relay().run([] { return false; }, 2s));

    EXPECT_TRUE(until_started([](std::chrono::milliseconds limit) {
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        EXPECT_FALSE(relay().run(
            [started, release, finished] {
                started->store(true);
                while (!release->load())
                    std::this_thread::sleep_for(1ms);
                finished->store(true);
                return true;
            },
            limit));
        // The slow job is released only after the next requester: while it
        // runs, the next one gives up at its own bound and its job never runs.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        const bool next = relay().run(
            [ran] {
                ran->store(true);
                return true;
            },
            50ms);
        release->store(true);
        settle();
        EXPECT_EQ(finished->load(), started->load()) << "a started job runs to its end";
        if (!started->load()) {
            EXPECT_TRUE(!next || ran->load());
            return false;
        }
        EXPECT_FALSE(next);
        EXPECT_FALSE(ran->load());
        return true;
    })) << "the worker took no job up in time";
}

// A job hears whether its requester still waits: a step it would take after
// its requester was answered is not taken, one in hand when the limit passes
// ends before the requester is answered, and a requester answered in time
// gets its job's result with every step taken. A job dropped unstarted takes
// no step at all.
TEST(CommandRelay, AJobTakesNoStepOnceItsRequesterWasAnswered)
{
    struct job_view {
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        std::atomic<bool> given_up{false};
        std::atomic<bool> went{false};
        std::atomic<bool> step_ended{false};
    };

    // The step comes after the requester's limit.
    EXPECT_TRUE(until_started([](std::chrono::milliseconds limit) {
        auto late = std::make_shared<job_view>();
        EXPECT_FALSE(relay().run(
            [late](command_relay::request& requester) {
                late->started = true;
                while (!late->release.load())
                    std::this_thread::sleep_for(1ms);
                late->given_up = requester.given_up();
                late->went = requester.go_ahead([late] { late->step_ended = true; });
                return true;
            },
            limit));
        late->release = true;
        settle();
        EXPECT_EQ(late->given_up.load(), late->started.load());
        EXPECT_FALSE(late->went.load());
        EXPECT_FALSE(late->step_ended.load()) << "no step after the requester heard of its failure";
        return late->started.load();
    })) << "the worker took no job up in time";

    // The step is in hand when the limit passes: the answer waits for it.
    EXPECT_TRUE(until_started([](std::chrono::milliseconds limit) {
        auto in_hand = std::make_shared<job_view>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const auto held_until = std::chrono::steady_clock::now() + limit + 200ms;
        std::thread holder([in_hand, stop, held_until] {
            while (!in_hand->went.load() && !stop->load())
                std::this_thread::sleep_for(1ms);
            // Holds the step well past the limit.
            while (!stop->load() && std::chrono::steady_clock::now() < held_until)
                std::this_thread::sleep_for(1ms);
            in_hand->release = true;
        });
        const bool answer = relay().run(
            [in_hand](command_relay::request& requester) {
                in_hand->started = true;
                return requester.go_ahead([in_hand] {
                    in_hand->went = true;
                    while (!in_hand->release.load())
                        std::this_thread::sleep_for(1ms);
                    in_hand->step_ended = true;
                });
            },
            limit);
        const bool step_ended = in_hand->step_ended.load();
        stop->store(true);
        holder.join();
        settle();
        if (!in_hand->went.load()) {
            EXPECT_FALSE(answer);
            EXPECT_FALSE(in_hand->step_ended.load()) << "a step refused is not taken";
            return false;
        }
        EXPECT_TRUE(step_ended) << "answered only once the step had ended";
        // A requester that wakes only after the step and the job have ended
        // rightly reads the job's own result.
        return !answer;
    })) << "the worker took no job up in time";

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
