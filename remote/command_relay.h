// A worker thread that runs one slow job at a time for requesters that wait
// a bounded time. A requester whose limit passes gets a failure; the job
// still runs to its end on the worker (so a late reply it takes from the
// mailbox does not stay there), and the next requester waits for it only
// up to its own limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class command_relay {
public:
    explicit command_relay(const char* name);
    // The worker runs for the life of the program: never destroyed.
    ~command_relay() = delete;
    command_relay(const command_relay&) = delete;
    command_relay& operator=(const command_relay&) = delete;

    // Runs job on the worker. False when the worker stayed busy, or the job
    // did not end, within the limit; else the job's own result. The job must
    // own everything it touches: it may outlive the call.
    [[nodiscard]] bool run(std::function<bool()> job, std::chrono::milliseconds limit);

private:
    static void* worker_main(void* self);
    void worker();

    const char* name_;
    std::mutex lock_;
    std::condition_variable cond_;
    std::function<bool()> pending_;
    bool busy_ = false;      // a job is queued or running
    uint64_t queued_ = 0;    // ticket of the last queued job
    uint64_t finished_ = 0;  // ticket of the last finished job
    bool result_ = false;    // result of job `finished_`
    bool started_ = false;
};
