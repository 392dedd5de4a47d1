// A flag with a condition variable on which a worker thread sleeps.
//
// A worker calls wait, then reset, then does its work; a set that comes while
// the worker is busy stays in the flag and ends its next wait at once. Each
// set wakes one waiter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class vxproc_event {
public:
    vxproc_event() = default;
    vxproc_event(const vxproc_event&) = delete;
    vxproc_event& operator=(const vxproc_event&) = delete;

    // Clears the flag. The mutex and condition need no creation step here.
    void initialise();
    void set();
    void reset();
    // Returns once the flag is 1, leaving it 1.
    void wait();
    // As wait, but gives up after the timeout; true when the flag is 1.
    bool wait_for(std::chrono::milliseconds timeout);
    bool is_set();

private:
    std::mutex lock_;
    std::condition_variable cond_;
    int flag_ = 0;
};
