// libFuzzer target: the TCP receive loop of a real-time link. The bytes
// arrive on a socket as a panel would send them; every whole packet is
// applied to the record, the rest must drop the link cleanly.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "remote/network_driver.h"
#include "remote/panel_packet.h"
#include "state/switcher_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static switcher_state* state = new switcher_state{};
    static std::vector<uint32_t> copy(switcher_state_words);
    static std::vector<uint8_t> rx(network_driver::realtime_buffer_size);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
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
    std::size_t length = 0;
    while (recv_packet_from_host(sv[0], rx.data(), rx.size(), length, 50, 50)) {
        if (length < 8 || length > rx.size())
            std::abort();
        apply_realtime_packet(*state, copy.data(), rx.data(), length);
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
