// A worker thread that runs one slow job at a time for requesters that wait
// a bounded time. A requester whose limit passes gets a failure; the job
// still runs to its end on the worker (so a late reply it takes from the
// mailbox does not stay there), and the next requester waits for it only
// up to its own limit. A job can ask whether its requester still waits: one
// that has not started when its requester gives up never starts, and a
// step that cannot be taken back (bytes onto a line) is taken only while
// the requester waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class command_relay {
public:
    // A job's view of its requester.
    class request {
    public:
        // The requester has stopped waiting: the job may end early.
        bool given_up() const
        {
            std::lock_guard<std::mutex> l(lock_);
            return given_up_;
        }
        // Runs step only while the requester still waits, and true when it
        // ran. A requester that gives up meanwhile is answered only once the
        // step has ended, so no step is taken after its requester heard of
        // its failure.
        template <class Step>
        [[nodiscard]] bool go_ahead(Step&& step)
        {
            std::lock_guard<std::mutex> l(lock_);
            if (given_up_)
                return false;
            step();
            return true;
        }

    private:
        friend class command_relay;
        void give_up()
        {
            std::lock_guard<std::mutex> l(lock_);
            given_up_ = true;
        }
        mutable std::mutex lock_;
        bool given_up_ = false;
    };

    explicit command_relay(const char* name);
    // The worker runs for the life of the program: never destroyed.
    ~command_relay() = delete;
    command_relay(const command_relay&) = delete;
    command_relay& operator=(const command_relay&) = delete;

    // Runs job on the worker. False when the worker stayed busy, or the job
    // did not end, within the limit; else the job's own result. The job must
    // own everything it touches: it may outlive the call.
    [[nodiscard]] bool run(std::function<bool(request&)> job, std::chrono::milliseconds limit);
    // A job that does not ask after its requester.
    [[nodiscard]] bool run(std::function<bool()> job, std::chrono::milliseconds limit);

private:
    static void* worker_main(void* self);
    void worker();

    const char* name_;
    std::mutex lock_;
    std::condition_variable cond_;
    std::function<bool(request&)> pending_;
    std::shared_ptr<request> pending_request_;
    bool busy_ = false;      // a job is queued or running
    uint64_t queued_ = 0;    // ticket of the last queued job
    uint64_t finished_ = 0;  // ticket of the last finished job
    bool result_ = false;    // result of job `finished_`
    bool started_ = false;
};
