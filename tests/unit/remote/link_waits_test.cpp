// The waits of the link framing without a time limit: they end on the
// peer's packet however late, on its close, or on the stop flag, never on
// silence.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "remote/panel_packet.h"

namespace {

using namespace std::chrono_literals;

struct socket_pair {
    int fd[2] = {-1, -1};
    socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~socket_pair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
};

TEST(LinkWaits, AnUnlimitedReceiveTakesAPacketHoweverLateAndEndsOnCloseOrStop)
{
    uint8_t buf[16];
    std::size_t length = 0;
    {
        // Later than the per-byte limit given: the first byte has none.
        socket_pair p;
        std::thread late([&] {
            std::this_thread::sleep_for(300ms);
            const uint32_t packet[2] = {8, 7};
            EXPECT_EQ(write(p.fd[1], packet, sizeof packet), 8);
        });
        EXPECT_TRUE(recv_packet_from_host(p.fd[0], buf, sizeof buf, length, no_time_limit, 50));
        EXPECT_EQ(length, 8u);
        late.join();
    }
    {
        socket_pair p;
        std::thread closer([&] {
            std::this_thread::sleep_for(100ms);
            close(p.fd[1]);
            p.fd[1] = -1;
        });
        EXPECT_FALSE(recv_packet_from_host(p.fd[0], buf, sizeof buf, length, no_time_limit, 50));
        closer.join();
    }
    {
        socket_pair p;
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            stop.store(true);
        });
        EXPECT_FALSE(recv_packet_from_host(p.fd[0], buf, sizeof buf, length, no_time_limit, 50, &stop));
        stopper.join();
    }
}

TEST(LinkWaits, AnUnlimitedSendWaitsForASlowReaderAndEndsOnStop)
{
    socket_pair p;
    // More than the pair holds: the send waits until the reader drains it.
    std::vector<uint8_t> big(4u << 20, 0x5a);
    std::atomic<std::size_t> drained{0};
    std::thread reader([&] {
        std::this_thread::sleep_for(300ms);
        uint8_t chunk[65536];
        while (drained.load() < big.size()) {
            const ssize_t r = read(p.fd[1], chunk, sizeof chunk);
            if (r <= 0)
                break;
            drained += static_cast<std::size_t>(r);
        }
    });
    EXPECT_TRUE(send_packet_to_host(p.fd[0], big.data(), big.size(), no_time_limit));
    reader.join();
    EXPECT_EQ(drained.load(), big.size());

    socket_pair q;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.store(true);
    });
    EXPECT_FALSE(send_packet_to_host(q.fd[0], big.data(), big.size(), no_time_limit, &stop)) << "no reader";
    stopper.join();
}

}  // namespace
