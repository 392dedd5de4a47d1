// The chroma-key auto setup, as every requester starts it and waits for it:
// the start message carries the keyer, the setup answers with the done
// message when it has finished, however long that takes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "board/vxproc_message_handler.h"

class command_relay;

namespace chroma_auto {

// The clock the wait reads and the pause between its polls (10 ms); tests
// put their own in to run a long setup without living through it.
struct poll_clock {
    std::chrono::steady_clock::time_point (*now)();
    void (*pause)();
};
inline std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }
inline void pause_10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
inline poll_clock real_clock() { return {steady_now, pause_10ms}; }
inline std::atomic<std::chrono::steady_clock::time_point (*)()> clock_now{steady_now};
inline std::atomic<void (*)()> clock_pause{pause_10ms};
inline void set_poll_clock(poll_clock c)
{
    clock_now.store(c.now);
    clock_pause.store(c.pause);
}

enum class result {
    done,         // the done message was taken
    not_started,  // the start message found the mailbox full
    given_up,     // the bound passed first; the done message may still come
};

// Posts the start for keyer and polls until the done message is taken.
// Without a bound it waits as long as the setup takes.
inline result start_and_wait(int32_t keyer, std::optional<std::chrono::milliseconds> bound = std::nullopt)
{
    if (!post_message(msg_chroma_auto_start, keyer))
        return result::not_started;
    const auto deadline = bound ? clock_now.load()() + *bound : std::chrono::steady_clock::time_point::max();
    while (!drop_message_if(msg_chroma_auto_done)) {
        if (bound && clock_now.load()() >= deadline)
            return result::given_up;
        clock_pause.load()();
    }
    return result::done;
}

// For a requester that must answer within limit: the setup runs on relay's
// worker, which takes the done message however late it comes, so it never
// stays at the mailbox head. say_done: the worker prints the setup's "done"
// line when it has answered. True when it answered within limit.
bool run_on(command_relay& relay, int32_t keyer, std::chrono::milliseconds limit, bool say_done = false);

}  // namespace chroma_auto
