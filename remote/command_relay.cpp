/*
 * Passes one job at a time from a waiting caller to a detached worker thread and brings back its
 * bool. Both sides share one mutex and condition variable: the caller fills the pending slot and
 * takes a ticket, and the worker empties the slot, runs the job unlocked and publishes the ticket
 * as finished. busy_ stays set from queueing to that point, even when the caller has left.
 */
#include "remote/command_relay.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <utility>

#include "platform/os.h"

command_relay::command_relay(const char* name) : name_(name) {}

bool command_relay::run(std::function<bool()> job, std::chrono::milliseconds limit)
{
    return run([job = std::move(job)](request&) { return job ? job() : false; }, limit);
}

bool command_relay::run(std::function<bool(request&)> job, std::chrono::milliseconds limit)
{
    // One deadline covers both waits: with a limit of 500 ms, 200 ms spent behind an earlier job
    // leaves 300 ms for this one.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> l(lock_);
    if (!started_) {
        pthread_t t;
        if (pthread_create(&t, nullptr, worker_main, this) != 0) {
            std::printf("%s: worker thread not started\n", name_);
            return false;
        }
        pthread_detach(t);
        os::set_thread_policy(t, name_, SCHED_OTHER, 0);
        started_ = true;
    }
    if (!cond_.wait_until(l, deadline, [this] { return !busy_; })) {
        std::printf("%s: busy, request refused\n", name_);
        return false;
    }
    busy_ = true;
    pending_ = std::move(job);
    auto req = std::make_shared<request>();
    pending_request_ = req;
    const uint64_t ticket = ++queued_;
    cond_.notify_all();
    if (!cond_.wait_until(l, deadline, [this, ticket] { return finished_ >= ticket; })) {
        // Not under the relay's lock: a step in hand ends first.
        l.unlock();
        req->give_up();
        std::printf("%s: no answer in time\n", name_);
        return false;
    }
    return result_;
}

void* command_relay::worker_main(void* self)
{
    static_cast<command_relay*>(self)->worker();
    return nullptr;
}

void command_relay::worker()
{
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        cond_.wait(l, [this] { return finished_ < queued_; });
        std::function<bool(request&)> job = std::move(pending_);
        std::shared_ptr<request> req = std::move(pending_request_);
        pending_ = nullptr;
        pending_request_ = nullptr;
        l.unlock();
        // A job whose requester gave up before it began is dropped.
        const bool ok = job && req && !req->given_up() ? job(*req) : false;
        // Captured objects are released here, before lock_ is taken again, so their destructors
        // cannot hold up requesters.
        job = nullptr;
        req = nullptr;
        l.lock();
        result_ = ok;
        // queued_ is still this job's ticket, because busy_ kept others from queueing.
        finished_ = queued_;
        busy_ = false;
        cond_.notify_all();
    }
}
