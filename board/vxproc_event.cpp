/*
 * Guards one integer flag with a mutex, so a set between a waiter's test and its sleep cannot be
 * lost.
 */
#include "board/vxproc_event.h"

void vxproc_event::initialise()
{
    std::lock_guard<std::mutex> g(lock_);
    flag_ = 0;
}

void vxproc_event::set()
{
    std::lock_guard<std::mutex> g(lock_);
    flag_ = 1;
    cond_.notify_one();
}

void vxproc_event::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    flag_ = 0;
}

void vxproc_event::wait()
{
    std::unique_lock<std::mutex> g(lock_);
    // The predicate returns at once for an earlier set and sleeps again after a spurious wake-up.
    cond_.wait(g, [this] { return flag_ == 1; });
}

bool vxproc_event::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(lock_);
    return cond_.wait_for(g, timeout, [this] { return flag_ == 1; });
}

bool vxproc_event::is_set()
{
    std::lock_guard<std::mutex> g(lock_);
    return flag_ == 1;
}
