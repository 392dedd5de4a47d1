/*
 * Moves whole packets over a socket and translates between a packet's id and value pairs and the
 * switcher's state words. Receiving and sending loop over partial transfers and share wait_ready
 * for their time limits and the stop flag; after a false the stream may stand in the middle of a
 * packet, so the link cannot be used further. Building compares the state with the link's copy to
 * choose what to send, and applying writes that same copy, so a later scan does not send a panel's
 * own value back to it.
 */
#include "remote/panel_packet.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "state/parameter_map.h"

namespace {

// 8 header bytes and 499 pairs of 8 bytes make 4,000, the least size tx must have; a higher limit
// needs larger buffers.
constexpr int max_pairs = 499;
// Longest single poll, so a stop flag is noticed about this soon even in a wait without a limit.
constexpr int slice_ms = 200;

// Waits until fd is ready for events (or its connection has failed, which
// the next call reports); false after limit_ms or on stop.
bool wait_ready(int fd, short events, int limit_ms, const std::atomic<bool>* stop)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        if (stop != nullptr && stop->load())
            return false;
        long long left = slice_ms;
        if (limit_ms != no_time_limit) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count();
            if (left <= 0)
                return false;
        }
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(left < slice_ms ? left : slice_ms));
        if (r > 0)
            return true;
        // An interrupted poll goes round again against the same deadline, so signals do not
        // lengthen a limited wait.
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Reads exactly n bytes; the first may take first_ms, the rest stall_ms.
bool read_exact(int fd, uint8_t* buf, std::size_t n, int first_ms, int stall_ms, const std::atomic<bool>* stop)
{
    std::size_t got = 0;
    while (got < n) {
        // Each wait gets a fresh limit, so a slow but steady sender is not cut off however long
        // the whole packet takes.
        if (!wait_ready(fd, POLLIN, got == 0 ? first_ms : stall_ms, stop)) {
            std::printf("recv_packet_from_host: timed out\n");
            return false;
        }
        const ssize_t r = recv(fd, buf + got, n - got, MSG_DONTWAIT);
        if (r == 0) {
            std::printf("recv_packet_from_host: Connection disconnected by the peer (%d)\n", errno);
            return false;
        }
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            std::printf("recv_packet_from_host: Recv Error - Sync lost (%d)\n", errno);
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool recv_packet_from_host(int fd, uint8_t* buf, std::size_t size, std::size_t& length, int idle_ms, int stall_ms,
                           const std::atomic<bool>* stop)
{
    length = 0;
    if (size < 8 || !read_exact(fd, buf, 4, idle_ms, stall_ms, stop))
        return false;
    uint32_t declared = 0;
    std::memcpy(&declared, buf, 4);
    // Checked before the body is read: declared - 4 must not wrap below zero, and the body must
    // fit in buf.
    if (declared < 8 || declared > size) {
        std::printf("recv_packet_from_host: bad length %u\n", static_cast<unsigned>(declared));
        return false;
    }
    if (!read_exact(fd, buf + 4, declared - 4, stall_ms, stall_ms, stop))
        return false;
    length = declared;
    return true;
}

bool send_packet_to_host(int fd, const uint8_t* buf, std::size_t n, int stall_ms, const std::atomic<bool>* stop)
{
    std::size_t sent = 0;
    while (sent < n) {
        // Tries first and waits only when the socket takes nothing. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE.
        const ssize_t w = send(fd, buf + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, stall_ms, stop)) {
                std::printf("send_packet_to_host error: stalled\n");
                return false;
            }
            continue;
        }
        std::printf("send_packet_to_host error: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

std::size_t build_realtime_packet(const switcher_state& state, uint32_t* copy, bool& full_refresh, int& refresh_index,
                                  int& scan_index, uint8_t* tx)
{
    const parameter_map& map = parameter_map::instance();
    constexpr int count = static_cast<int>(parameter_map::entry_count);
    int pairs = 0;
    auto append = [&](const parameter_entry& e) {
        const uint32_t v = state_word(state, static_cast<std::size_t>(e.word));
        copy[e.word] = v;
        const uint32_t pair[2] = {e.id, v};
        std::memcpy(tx + 8 + 8 * pairs, pair, 8);
        ++pairs;
    };
    if (full_refresh) {
        // count itself is let through: the loop then adds nothing and the refresh ends, so a new
        // refresh needs refresh_index put back to 0.
        if (refresh_index < 0 || refresh_index > count)
            refresh_index = 0;
        while (refresh_index < count && pairs < max_pairs) {
            parameter_entry e;
            if (map.get_entry(static_cast<std::size_t>(refresh_index), e))
                append(e);
            ++refresh_index;
        }
        if (refresh_index >= count) {
            full_refresh = false;
            scan_index = 0;
        }
    } else {
        if (scan_index < 0 || scan_index >= count)
            scan_index = 0;
        // One full turn at most. scan_index keeps its place between calls, so after a full packet
        // the next one goes on behind the last entry looked at.
        for (int scanned = 0; scanned < count && pairs < max_pairs; ++scanned) {
            parameter_entry e;
            if (map.get_entry(static_cast<std::size_t>(scan_index), e) &&
                state_word(state, static_cast<std::size_t>(e.word)) != copy[e.word])
                append(e);
            scan_index = scan_index + 1 == count ? 0 : scan_index + 1;
        }
    }
    const uint32_t header[2] = {static_cast<uint32_t>(8 + 8 * pairs), 0};
    std::memcpy(tx, header, 8);
    return 8 + 8 * static_cast<std::size_t>(pairs);
}

int apply_realtime_packet(switcher_state& state, uint32_t* copy, const uint8_t* rx, std::size_t length)
{
    const parameter_map& map = parameter_map::instance();
    // The header is no pair, hence the minus 1: 24 bytes hold 2 pairs. Bytes after the last whole
    // pair are ignored.
    const std::size_t pairs = length >= 8 ? length / 8 - 1 : 0;
    int applied = 0;
    for (std::size_t j = 0; j < pairs; ++j) {
        uint32_t pair[2];
        std::memcpy(pair, rx + 8 + 8 * j, 8);
        std::size_t word;
        if (!map.resolve(pair[0], word))
            continue;
        set_state_word(state, word, pair[1]);
        copy[word] = pair[1];
        ++applied;
    }
    return applied;
}
