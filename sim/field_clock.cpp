// The field clock behind the kernel driver's field request: paced at the rate
// of the standard in the switcher FPGA's register word 0, stepped from the
// control socket, or none. A field that comes while nobody waits is gone: a
// request always waits for the next field, so fields missed while a job
// overruns are not queued.
#include <chrono>

#include "sim/board.h"

namespace vxsim::detail {

FieldClock::FieldClock(Board& board) : board_(board) {}

void FieldClock::start(FieldMode mode)
{
    mode_ = mode;
    std::lock_guard<std::mutex> l(mu_);
    if (started_)
        return;
    started_ = true;
    std::thread([this] { pace(); }).detach();  // never joined: the board outlives every thread
}

void FieldClock::set_mode(FieldMode m)
{
    mode_ = m;
    std::lock_guard<std::mutex> l(mu_);
    cv_.notify_all();
}

int FieldClock::wait()
{
    std::unique_lock<std::mutex> l(mu_);
    uint64_t start = gen_;
    ++waiting_;
    ++ready_;
    cv_.notify_all();
    cv_.wait(l, [&] { return gen_ != start; });
    --waiting_;
    return 0;
}

void FieldClock::deliver()
{
    std::lock_guard<std::mutex> l(mu_);
    ++gen_;
    ++fields_;
    ready_ = 0;
    cv_.notify_all();
}

bool FieldClock::step(unsigned n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> l(mu_);
    for (unsigned i = 0; i <= n; ++i) {
        // A field request must be waiting: before the first field, and after
        // each one (the job has run and the thread is back).
        if (!cv_.wait_for(l, timeout, [&] { return ready_ > 0; }))
            return false;
        if (i == n)
            break;
        ++gen_;
        ++fields_;
        ready_ = 0;
        cv_.notify_all();
    }
    return true;
}

unsigned FieldClock::waiters()
{
    std::lock_guard<std::mutex> l(mu_);
    return waiting_;
}

void FieldClock::reset_count() { fields_ = 0; }

void FieldClock::pace()
{
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    for (;;) {
        if (mode_.load() != FieldMode::paced) {
            std::unique_lock<std::mutex> l(mu_);
            cv_.wait_for(l, std::chrono::milliseconds(200), [&] { return mode_.load() == FieldMode::paced; });
            next = clock::now();
            continue;
        }
        double rate;
        {
            std::lock_guard<vxsim::detail::BoardMutex> l(board_.mu);
            rate = board_.field_rate_locked();
        }
        auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
        next += period;
        auto now = clock::now();
        if (now > next + period)
            next = now + period;  // the host fell behind: skip, never burst
        {
            std::unique_lock<std::mutex> l(mu_);
            if (cv_.wait_until(l, next, [&] { return mode_.load() != FieldMode::paced; }))
                continue;
        }
        deliver();
    }
}

}  // namespace vxsim::detail
