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

}  // namespace
