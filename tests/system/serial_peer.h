// The far end of a virtual unit's serial line (<root>/dev/ttymxc1.peer):
// a test plays the keyboard panel, an edit controller or a recorder on it.
// Every read is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vxtest {

class serial_peer {
public:
    using bytes = std::vector<uint8_t>;

    explicit serial_peer(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            if (tcgetattr(fd_, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(fd_, TCSANOW, &t);
            }
        }
    }
    ~serial_peer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    serial_peer(const serial_peer&) = delete;
    serial_peer& operator=(const serial_peer&) = delete;

    bool ok() const { return fd_ >= 0; }

    // One write, so that a frame arrives whole.
    bool send(const bytes& b) { return ::write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

    // All of b, as fast as the line takes it: a burst longer than the line
    // holds goes on while the unit reads. False when it is not all out by limit.
    bool send_all(const bytes& b, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        size_t done = 0;
        while (done < b.size() && std::chrono::steady_clock::now() < end) {
            const ssize_t r = ::write(fd_, b.data() + done, b.size() - done);
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            pollfd p{fd_, POLLOUT, 0};
            (void)::poll(&p, 1, 10);
        }
        return done == b.size();
    }

    // Up to n bytes; returns early once n arrived.
    bytes receive(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        bytes out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            uint8_t buf[256];
            const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
            const ssize_t r = ::read(fd_, buf, want);
            if (r > 0)
                out.insert(out.end(), buf, buf + r);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }

    // Sends a frame and collects an answer of n bytes.
    bytes ask(const bytes& frame, size_t n) { return send(frame) ? receive(n) : bytes{}; }

private:
    int fd_ = -1;
};

}  // namespace vxtest
