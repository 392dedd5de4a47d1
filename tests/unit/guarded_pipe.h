// A named pipe that no reader waits on for good: should a reader still be
// held in its open (or a read) after the patience has run out, a writer
// opens and closes it, which lets the reader go on to the end of the pipe,
// and released() says that it had to. So a test of a reader that blocks
// fails with a reason instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace unit_test {

class guarded_pipe {
public:
    explicit guarded_pipe(const std::filesystem::path& host,
                          std::chrono::milliseconds patience = std::chrono::seconds(10))
        : path_(host.string())
    {
        made_ = ::mkfifo(path_.c_str(), 0644) == 0;
        guard_ = std::thread([this, patience] {
            std::unique_lock<std::mutex> hold(lock_);
            if (stop_cv_.wait_for(hold, patience, [this] { return stop_; }))
                return;
            // Only a waiting (or a present) reader lets the writer open.
            while (!stop_) {
                hold.unlock();
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released_ = true;
                    ::close(fd);
                }
                hold.lock();
                stop_cv_.wait_for(hold, std::chrono::milliseconds(20), [this] { return stop_; });
            }
        });
    }
    guarded_pipe(const guarded_pipe&) = delete;
    guarded_pipe& operator=(const guarded_pipe&) = delete;
    ~guarded_pipe()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        stop_cv_.notify_all();
        guard_.join();
    }

    bool made() const { return made_; }
    bool released() const { return released_; }

private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> released_{false};
    std::mutex lock_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::thread guard_;
};

}  // namespace unit_test
