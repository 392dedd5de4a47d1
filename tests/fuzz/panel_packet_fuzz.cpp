// libFuzzer target: the TCP receive loops of the panel links. The bytes
// arrive on a socket as a panel would send them, once on a real-time link
// (every exchange builds the unit's packet from the record, then takes the
// panel's and applies it) and once on a command link (every packet is a
// request to the command processor, whose reply goes back). Whatever does not
// form a whole packet must drop the link cleanly.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz_unit.h"
#include "remote/network_driver.h"

namespace {

fuzz::unit* the_unit = nullptr;

// A connected pair whose panel end has sent the input and closed its side.
bool panel_pair(int (&sv)[2], const uint8_t* data, std::size_t size)
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return false;
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t w = write(sv[1], data + sent, size - sent);
        if (w <= 0)
            break;
        sent += static_cast<std::size_t>(w);
    }
    shutdown(sv[1], SHUT_WR);
    return true;
}

void realtime_link(const uint8_t* data, std::size_t size)
{
    static network_driver::realtime_peer* peer = new network_driver::realtime_peer;
    static std::vector<uint8_t> tx(network_driver::realtime_buffer_size);
    static std::vector<uint8_t> rx(network_driver::realtime_buffer_size);
    static std::vector<uint8_t> seen(network_driver::realtime_buffer_size);
    int sv[2];
    if (!panel_pair(sv, data, size))
        return;
    // A new connection starts with a full refresh; the copy stays.
    peer->full_refresh = true;
    peer->refresh_index = 0;
    peer->scan_index = 0;
    constexpr int max_exchanges = 256;
    for (int n = 0; n < max_exchanges; ++n) {
        const bool alive =
            network_driver::realtime_exchange(sv[0], the_unit->state, *peer, tx.data(), rx.data(), nullptr);
        // The unit's packet of this exchange: whole, at most 499 pairs.
        const ssize_t got = recv(sv[1], seen.data(), seen.size(), MSG_DONTWAIT);
        uint32_t length = 0;
        if (got >= 4)
            std::memcpy(&length, seen.data(), 4);
        if (got < 8 || length != static_cast<uint32_t>(got) || (length - 8) % 8 != 0 ||
            length > 8 + 8 * network_driver::max_realtime_pairs)
            std::abort();
        if (!alive)
            break;
    }
    close(sv[0]);
    close(sv[1]);
}

// The panel's side of a command link takes every reply, so that no send of
// the unit waits. One thread for the whole run: a thread an input costs more
// than the input.
class reply_sink {
public:
    reply_sink() : thread_([this] { run(); }) { thread_.detach(); }
    // Reads fd on the sink's thread until the unit's end closes; finish()
    // waits for that.
    void start(int fd)
    {
        std::lock_guard<std::mutex> hold(lock_);
        fd_ = fd;
        changed_.notify_all();
    }
    void finish()
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return fd_ < 0; });
    }

private:
    void run()
    {
        uint8_t sink[4096];
        for (;;) {
            int fd;
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return fd_ >= 0; });
                fd = fd_;
            }
            while (read(fd, sink, sizeof sink) > 0) {
            }
            std::lock_guard<std::mutex> hold(lock_);
            fd_ = -1;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    int fd_ = -1;
    std::thread thread_;
};

void command_link_loop(const uint8_t* data, std::size_t size)
{
    static std::vector<uint8_t> tx(network_driver::command_buffer_size);
    static std::vector<uint8_t> rx(network_driver::command_buffer_size);
    int sv[2];
    if (!panel_pair(sv, data, size))
        return;
    static reply_sink* panel = new reply_sink;
    panel->start(sv[1]);
    {
        command_link link(true);
        network_driver::serve_command_link(sv[0], 1, the_unit->proc, link, rx.data(), tx.data(), nullptr);
    }
    shutdown(sv[0], SHUT_RDWR);
    panel->finish();
    close(sv[0]);
    close(sv[1]);
    fuzz::drop_file_reports();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    the_unit = fuzz::make_unit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    realtime_link(data, size);
    command_link_loop(data, size);
    return 0;
}
