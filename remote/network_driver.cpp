#include "remote/network_driver.h"
#include "board/console_lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "board/vxproc_event.h"
#include "platform/os.h"
#include "remote/command_proc.h"
#include "remote/panel_packet.h"
#include "state/parameter_map.h"
#include "state/switcher_state.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A failed accept or poll is tried again after this pause. A link that
// ends is followed by no pause: its slot counts free again only once its
// server waits in accept, so the next panel is taken at once, and clients
// that connect and vanish keep no port from a panel.
constexpr int retry_pause_ms = 200;

// The host name: the maker's name, a blank and the main model's name.
constexpr const char* unit_host_name = "Quellaron QX-7400";

enum class link_kind { realtime, command, control };

link_kind kind_of(int k)
{
    if (k == 8)
        return link_kind::control;
    return (k % 2) == 0 ? link_kind::realtime : link_kind::command;
}

// One record per socket.
struct panel_connection {
    network_driver::realtime_peer peer;
    int listen_socket = -1;
};

panel_connection records[network_driver::server_count];
pthread_t threads[network_driver::server_count];
bool thread_started[network_driver::server_count] = {};
pthread_t setup_thread;
bool setup_started = false;

std::atomic<bool> realtime_connected[network_driver::slot_count];
std::atomic<bool> command_connected[network_driver::slot_count];
// Until when a slot named by a control answer is kept for its asker.
std::mutex hold_lock;
clock_type::time_point held_until[network_driver::slot_count];

std::atomic<bool> stopping{false};

// Where the set-up thread is, for a start-up that is slow to open its ports:
// the step and the server it is on.
enum class setup_step : int { not_begun, pause, host_name, address, socket, bind, listen, threads, done };
std::atomic<setup_step> setup_at{setup_step::not_begun};
std::atomic<int> setup_server{0};

void setup_now(setup_step step, int k = 0)
{
    setup_server.store(k);
    setup_at.store(step);
}
switcher_state* state_ref = nullptr;
vxproc_event* field_event_ref = nullptr;
// The four command links share it; each keeps its own transfer, so their
// requests need not wait for one another.
command_proc* command_proc_ref = nullptr;

const char* thread_name(int k)
{
    static const char* const names[network_driver::server_count] = {
        "RealTimePanelComms0", "PanelCommandComms0",  "RealTimePanelComms1",
        "PanelCommandComms1",  "RealTimePanelComms2", "PanelCommandComms2",
        "RealTimePanelComms3", "PanelCommandComms3",  "PanelControlComms"};
    return names[k];
}

// Unlike sleep_ms, cut short (within 100 ms) when the servers stop.
void pause_unless_stopping(int ms)
{
    for (int left = ms; left > 0 && !stopping.load(); left -= 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 100 ? left : 100));
}

// Keep-alive probes find a peer that vanished without closing; a link's
// own waits never end it for its silence.
void watch_peer(int fd)
{
    const int on = 1;
    const int idle = network_driver::keepalive_idle_s;
    const int interval = network_driver::keepalive_interval_s;
    const int probes = network_driver::keepalive_probes;
    const unsigned bound_ms = 1000u * network_driver::dead_peer_bound_s;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &bound_ms, sizeof bound_ms) != 0)
        std::fprintf(stderr, "network_driver: keep-alive not set: %s\n", std::strerror(errno));
}

void close_connection(int fd, bool both)
{
    if (shutdown(fd, both ? SHUT_RDWR : SHUT_WR) != 0 && errno != ENOTCONN)
        std::fprintf(stderr, "shutdown failed: %s\n", std::strerror(errno));
    close(fd);
}

// --- set-up --------------------------------------------------------------------------

bool wait_eth0_address(char* text, std::size_t size)
{
    ifaddrs* list = nullptr;
    if (os::getifaddrs(&list) != 0) {
        std::perror("getifaddrs");
        return false;
    }
    bool found = false;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr)
            continue;
        const int family = a->ifa_addr->sa_family;
        console_line::address_family.print(a->ifa_name, family,
                                           family == AF_PACKET  ? " (AF_PACKET)"
                                           : family == AF_INET  ? " (AF_INET)"
                                           : family == AF_INET6 ? " (AF_INET6)"
                                                                : "");
        if (family != AF_INET || std::strcmp(a->ifa_name, "eth0") != 0)
            continue;
        const int err = getnameinfo(a->ifa_addr, sizeof(sockaddr_in), text, static_cast<socklen_t>(size), nullptr, 0,
                                    NI_NUMERICHOST);
        if (err != 0) {
            std::printf("getnameinfo() failed: %s\n", gai_strerror(err));
            found = false;
            break;
        }
        std::printf("\taddress: <%s>\n", text);
        found = true;
    }
    os::freeifaddrs(list);
    return found;
}

void read_mac_address()
{
    unsigned char m[6] = {};
    if (os::get_hw_addr("eth0", m) != 0) {
        std::fprintf(stderr, "SIOCGIFHWADDR: %s\n", std::strerror(errno));
        return;
    }
    std::printf("Mac Addr: %.2x:%.2x:%.2x:%.2x:%.2x:%.2x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
    state_ref->system.network.mac_low =
        static_cast<int32_t>(static_cast<uint32_t>(m[2]) << 24 | m[3] << 16 | m[4] << 8 | m[5]);
    state_ref->system.network.mac_high = static_cast<int32_t>(m[0] << 8 | m[1]);
}

void* server_thread(void* arg);

void* setup_servers(void*)
{
    // Start-up's own console lines (some printed in two pieces) come first.
    setup_now(setup_step::pause);
    pause_unless_stopping(1000);
    setup_now(setup_step::host_name);
    if (os::sethostname(unit_host_name, std::strlen(unit_host_name)) != 0)
        std::fprintf(stderr, "sethostname: %s\n", std::strerror(errno));

    in_addr address{};
    setup_now(setup_step::address);
    for (;;) {
        if (stopping.load())
            return nullptr;
        char text[1025] = {};
        if (wait_eth0_address(text, sizeof text)) {
            unsigned a, b, c, d;
            if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) == 4 && a < 256 && b < 256 && c < 256 && d < 256 &&
                !(a == 0 && b == 0) && a != 127 && inet_pton(AF_INET, text, &address) == 1) {
                read_mac_address();
                state_ref->system.network.address = static_cast<int32_t>(a << 24 | b << 16 | c << 8 | d);
                break;
            }
        }
        pause_unless_stopping(1000);
    }

    for (int k = 0; k < network_driver::server_count; ++k) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = address;
        sa.sin_port = htons(static_cast<uint16_t>(network_driver::first_port + k));
        // Every step is retried after a pause: a unit without servers is
        // unreachable for good.
        for (;;) {
            if (stopping.load())
                return nullptr;
            setup_now(setup_step::socket, k);
            console_line::socket_try.print(k);
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
            if (s < 0) {
                std::printf("socket[%d] failed: error(%d): %s\n", k, errno, std::strerror(errno));
                pause_unless_stopping(1000);
                continue;
            }
            const int on = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            setup_now(setup_step::bind, k);
            std::printf("socket[%d] bind try\n", k);
            if (os::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                std::printf("socket[%d] bind failed: error(%d): %s\n", k, errno, std::strerror(errno));
                close(s);
                pause_unless_stopping(1000);
                std::printf("socket[%d] bind try again\n", k);
                continue;
            }
            setup_now(setup_step::listen, k);
            if (listen(s, 7) != 0) {
                std::printf("socket[%d] listen failed: %s\n", k, std::strerror(errno));
                close(s);
                pause_unless_stopping(1000);
                continue;
            }
            sockaddr_in bound{};
            socklen_t len = sizeof bound;
            char host[64] = {}, port[16] = {};
            if (os::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0 &&
                getnameinfo(reinterpret_cast<sockaddr*>(&bound), len, host, sizeof host, port, sizeof port,
                            NI_NUMERICHOST | NI_NUMERICSERV) == 0)
                std::printf("socket 0x%x bound to address %s and port %s\n", static_cast<unsigned>(s), host, port);
            records[k].listen_socket = s;
            break;
        }
    }

    std::printf("Creating connection threads...socket_count: %d\n", network_driver::server_count);
    for (int k = 0; k < network_driver::server_count; ++k) {
        setup_now(setup_step::threads, k);
        std::printf("pthread_create socket: %d, socket_count: %d\n", k, network_driver::server_count);
        const int err =
            pthread_create(&threads[k], nullptr, server_thread, reinterpret_cast<void*>(static_cast<intptr_t>(k)));
        if (err != 0) {
            std::printf("pthread_create error (%d) for thread %d\n", err, k);
            std::printf("CreateThread failed: %s\n", std::strerror(err));
            break;
        }
        thread_started[k] = true;
        std::printf("pthread_create ok for thread %d\n", k);
        const int policy_err =
            os::set_thread_policy(threads[k], thread_name(k), SCHED_FIFO, kind_of(k) == link_kind::command ? 7 : 8);
        if (policy_err != 0)
            std::printf("pthread_setschedparam: %s error (%d)\n", thread_name(k), policy_err);
    }
    setup_now(setup_step::done);
    return nullptr;
}

// --- accepting ------------------------------------------------------------------------------

// A connection, or -1 once the server stops. The slot's flag of the link
// is cleared only once the console says the server waits: the control port
// never hands out a slot whose server is still closing a link.
int accept_client(int k, const char* who, std::atomic<bool>& connected)
{
    for (;;) {
        if (stopping.load())
            return -1;
        console_line::comms_waiting.print(who, k);
        connected = false;
        const int fd = accept4(records[k].listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // At once: the control port sees the slot taken from here on.
            connected = true;
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            watch_peer(fd);
            console_line::comms_connected.print(who, k);
            return fd;
        }
        if (stopping.load())
            return -1;
        std::printf("%s[%d]: accept failed: %s\n", who, k, std::strerror(errno));
        std::printf("%s[%d]: Trying again\n", who, k);
        pause_unless_stopping(2000);
    }
}

// --- the three kinds of link -------------------------------------------------------------------

// The control port serves many clients at once, each with one deadline for
// its whole request from its accept: a client that stays silent or sends a
// byte now and then cannot keep a panel from its slot.
struct control_client {
    int fd = -1;
    clock_type::time_point deadline{};
    uint8_t head[8] = {};
    uint32_t declared = 0;
    std::size_t got = 0;
};

void drop_control_client(int k, control_client& c, bool answered)
{
    if (answered) {
        console_line::comms_command_sent.print(console_line::control_comms, k);
    } else {
        std::printf("PanelControlComms[%d]: closing connection\n", k);
    }
    close_connection(c.fd, answered);
    c = control_client{};
}

// Takes what the client sent; answers once its request is whole.
void serve_control_client(int k, control_client& c, uint8_t* rx, std::size_t rx_size)
{
    std::size_t want = c.got < 8 ? 8 - c.got : c.declared - c.got;
    uint8_t* into = c.got < 8 ? c.head + c.got : rx;
    if (want > rx_size)
        want = rx_size;
    const ssize_t r = recv(c.fd, into, want, MSG_DONTWAIT);
    if (r < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (r <= 0) {
        console_line::comms_recv_error.print(console_line::control_comms, k);
        drop_control_client(k, c, false);
        return;
    }
    c.got += static_cast<std::size_t>(r);
    if (c.got >= 4 && c.declared == 0) {
        std::memcpy(&c.declared, c.head, 4);
        if (c.declared < 8 || c.declared > network_driver::command_buffer_size) {
            std::printf("recv_packet_from_host: bad length %u\n", static_cast<unsigned>(c.declared));
            console_line::comms_recv_error.print(console_line::control_comms, k);
            drop_control_client(k, c, false);
            return;
        }
    }
    if (c.declared == 0 || c.got < c.declared)
        return;
    uint32_t code = 0;
    std::memcpy(&code, c.head + 4, 4);
    const uint32_t answer[2] = {8, network_driver::assign_panel_slot(c.declared, code)};
    // Eight bytes always fit a fresh socket's buffer; the port never waits.
    const bool sent =
        send(c.fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof answer);
    if (!sent)
        std::printf("PanelControlComms[%d]: Command send error\n", k);
    drop_control_client(k, c, sent);
}

// A new client takes a free place, or that of the client nearest its deadline.
void accept_control_client(int k, control_client* clients)
{
    const int fd = accept4(records[k].listen_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || stopping.load())
            return;
        std::printf("PanelControlComms[%d]: accept failed: %s\n", k, std::strerror(errno));
        std::printf("PanelControlComms[%d]: Trying again\n", k);
        pause_unless_stopping(retry_pause_ms);
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    watch_peer(fd);
    console_line::comms_connected.print(console_line::control_comms, k);
    control_client* place = nullptr;
    for (int i = 0; i < network_driver::control_clients; ++i) {
        control_client& c = clients[i];
        if (c.fd < 0) {
            place = &c;
            break;
        }
        if (place == nullptr || c.deadline < place->deadline)
            place = &c;
    }
    if (place->fd >= 0) {
        std::printf("PanelControlComms[%d]: too many clients, the oldest is dropped\n", k);
        drop_control_client(k, *place, false);
    }
    place->fd = fd;
    place->deadline = clock_type::now() + std::chrono::milliseconds(network_driver::control_request_limit_ms);
}

void control_link(int k)
{
    console_line::comms_starting.print(console_line::control_comms, k);
    std::unique_ptr<uint8_t[]> rx(new uint8_t[network_driver::command_buffer_size]);
    std::unique_ptr<control_client[]> clients(new control_client[network_driver::control_clients]);
    const int listen_fd = records[k].listen_socket;
    const int flags = fcntl(listen_fd, F_GETFL);
    if (flags < 0 || fcntl(listen_fd, F_SETFL, flags | O_NONBLOCK) != 0)
        std::printf("PanelControlComms[%d]: listening socket blocks: %s\n", k, std::strerror(errno));
    console_line::comms_waiting.print(console_line::control_comms, k);
    constexpr int n_max = network_driver::control_clients + 1;
    pollfd fds[n_max];
    int owner[n_max];
    bool idle = true;
    while (!stopping.load()) {
        const auto now = clock_type::now();
        int n = 0;
        fds[n++] = {listen_fd, POLLIN, 0};
        long wait_ms = 200;  // the stop flag is looked at this often
        for (int i = 0; i < network_driver::control_clients; ++i) {
            control_client& c = clients[i];
            if (c.fd < 0)
                continue;
            if (now >= c.deadline) {
                std::printf("PanelControlComms[%d]: Command recv error (no whole request in time)\n", k);
                drop_control_client(k, c, false);
                continue;
            }
            const long left =
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count()) + 1;
            if (left < wait_ms)
                wait_ms = left;
            owner[n] = i;
            fds[n++] = {c.fd, POLLIN, 0};
        }
        // The console tells when the port is idle again, as a one-client server's would.
        if (n == 1 && !idle)
            console_line::comms_waiting.print(console_line::control_comms, k);
        idle = n == 1;
        const int r = poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait_ms));
        if (r < 0 && errno != EINTR) {
            std::printf("PanelControlComms[%d]: poll failed: %s\n", k, std::strerror(errno));
            pause_unless_stopping(retry_pause_ms);
            continue;
        }
        if (r <= 0)
            continue;
        for (int j = 1; j < n; ++j)
            if (fds[j].revents != 0)
                serve_control_client(k, clients[owner[j]], rx.get(), network_driver::command_buffer_size);
        if (fds[0].revents != 0)
            accept_control_client(k, clients.get());
    }
    for (int i = 0; i < network_driver::control_clients; ++i)
        if (clients[i].fd >= 0)
            close(clients[i].fd);
}

// A connection made to server k that it has not accepted yet.
bool connection_waiting(int k)
{
    pollfd p{records[k].listen_socket, POLLIN, 0};
    return p.fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// A panel on the slot: the hold has done its work.
void end_hold(int slot)
{
    std::lock_guard<std::mutex> l(hold_lock);
    held_until[slot] = clock_type::time_point{};
}

void command_link_thread(int k)
{
    const int slot = k / 2;
    console_line::comms_starting.print(console_line::command_comms, k);
    std::unique_ptr<uint8_t[]> rx(new uint8_t[network_driver::command_buffer_size]);
    std::unique_ptr<uint8_t[]> tx(new uint8_t[network_driver::command_buffer_size]);
    while (!stopping.load()) {
        const int fd = accept_client(k, console_line::command_comms, command_connected[slot]);
        if (fd < 0)
            break;
        command_connected[slot] = true;
        end_hold(slot);
        // A new panel on the slot: nothing of the one before answers it.
        if (!realtime_connected[slot].load())
            command_words::forget(command_words::requester::panel(slot));
        {
            // The link's own transfer, aborted when the link drops.
            command_link link(true);
            network_driver::serve_command_link(fd, k, *command_proc_ref, link, rx.get(), tx.get(), &stopping);
        }
        close_connection(fd, false);
    }
    command_connected[slot] = false;
}

void realtime_link(int k)
{
    const int slot = k / 2;
    panel_connection& rec = records[k];
    console_line::comms_starting.print(console_line::realtime_comms, k);
    std::unique_ptr<uint8_t[]> rx(new uint8_t[network_driver::realtime_buffer_size]);
    std::unique_ptr<uint8_t[]> tx(new uint8_t[network_driver::realtime_buffer_size]);
    while (!stopping.load()) {
        const int fd = accept_client(k, console_line::realtime_comms, realtime_connected[slot]);
        if (fd < 0)
            break;
        realtime_connected[slot] = true;
        end_hold(slot);
        if (!command_connected[slot].load())
            command_words::forget(command_words::requester::panel(slot));
        rec.peer.full_refresh = true;
        rec.peer.requester = command_words::requester::panel(slot);
        rec.peer.refresh_index = 0;
        rec.peer.scan_index = 0;
        state_ref->status.panel_link_status = 1;
        for (;;) {
            // Fields are shared out among the links that wait.
            while (!stopping.load() && !field_event_ref->wait_for(std::chrono::milliseconds(200))) {
            }
            if (stopping.load())
                break;
            field_event_ref->reset();
            if (!network_driver::realtime_exchange(fd, *state_ref, rec.peer, tx.get(), rx.get(), &stopping))
                break;
        }
        close_connection(fd, false);
    }
    realtime_connected[slot] = false;
}

void* server_thread(void* arg)
{
    const int k = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    switch (kind_of(k)) {
    case link_kind::control: control_link(k); break;
    case link_kind::command: command_link_thread(k); break;
    case link_kind::realtime: realtime_link(k); break;
    }
    return nullptr;
}

}  // namespace

uint32_t network_driver::assign_panel_slot(uint32_t length, uint32_t code)
{
    if (length != 8 || code == panel_control_code::query)
        return panel_control_code::query;
    if (code != panel_control_code::slot_request)
        return panel_control_code::unknown;
    std::lock_guard<std::mutex> l(hold_lock);
    const auto now = clock_type::now();
    // The lowest slot that is free and that no answer named within the
    // hold: a panel just sent to a slot may be connecting to it, so an
    // asker beyond the free slots is told none is free and asks again. A
    // panel whose connect waits to be accepted has its slot already
    // (looked at before the flags its accept sets).
    int pick = -1;
    for (int i = 0; i < slot_count && pick < 0; ++i) {
        if (connection_waiting(2 * i) || connection_waiting(2 * i + 1) || realtime_connected[i].load() ||
            command_connected[i].load() || held_until[i] > now)
            continue;
        pick = i;
    }
    if (pick < 0)
        return panel_control_code::no_slot;
    held_until[pick] = now + std::chrono::milliseconds(slot_hold_ms);
    return panel_control_code::slot_answer + static_cast<uint32_t>(first_port + 2 * pick);
}

bool network_driver::realtime_exchange(int fd, switcher_state& state, realtime_peer& peer, uint8_t* tx, uint8_t* rx,
                                       const std::atomic<bool>* stop)
{
    state.status.panel_link_status = peer.full_refresh ? 1 : 2;
    // What it sends is what its panel reads; what it applies is one request.
    const command_words::packet exchange(peer.requester);
    const std::size_t n =
        build_realtime_packet(state, peer.copy, peer.full_refresh, peer.refresh_index, peer.scan_index, tx);
    if (!send_packet_to_host(fd, tx, n, realtime_answer_limit_ms, stop))
        return false;
    std::size_t length = 0;
    peer.last_receive_ok =
        recv_packet_from_host(fd, rx, realtime_buffer_size, length, realtime_answer_limit_ms, stall_limit_ms, stop);
    if (!peer.last_receive_ok)
        return false;
    apply_realtime_packet(state, peer.copy, rx, length);
    return true;
}

void network_driver::serve_command_link(int fd, int k, command_proc& proc, command_link& link, uint8_t* rx, uint8_t* tx,
                                        const std::atomic<bool>* stop)
{
    for (;;) {
        std::size_t length = 0;
        // However long the panel is silent: only its close, a failed
        // connection (keep-alive) or a stalled packet ends the link.
        if (!recv_packet_from_host(fd, rx, command_buffer_size, length, no_time_limit, stall_limit_ms, stop)) {
            console_line::comms_recv_error.print(console_line::command_comms, k);
            return;
        }
        {
            // One packet is one request of the panel on this link's slot.
            const command_words::packet request(command_words::requester::panel(k / 2));
            proc.process_command(link, rx, length, tx, command_buffer_size);
        }
        uint32_t reply_length = 0;
        std::memcpy(&reply_length, tx, 4);
        if (reply_length < 8 || reply_length > command_buffer_size ||
            !send_packet_to_host(fd, tx, reply_length, no_time_limit, stop)) {
            std::printf("PanelCommandComms[%d]: Command send error\n", k);
            return;
        }
    }
}

network_driver::network_driver() = default;

network_driver::~network_driver()
{
    stopping.store(true);
    if (setup_started)
        pthread_join(setup_thread, nullptr);
    for (panel_connection& r : records)
        if (r.listen_socket >= 0)
            shutdown(r.listen_socket, SHUT_RDWR);  // wakes accept
    for (int k = 0; k < server_count; ++k)
        if (thread_started[k])
            pthread_join(threads[k], nullptr);
    for (panel_connection& r : records) {
        if (r.listen_socket >= 0)
            close(r.listen_socket);
        r.listen_socket = -1;
    }
}

void network_driver::set_command_proc(command_proc* proc) { command_proc_ref = proc; }

std::string network_driver::setup_waiting_for()
{
    const int k = setup_server.load();
    const std::string port = std::to_string(first_port + k);
    switch (setup_at.load()) {
    case setup_step::not_begun: return "the network set-up thread to begin";
    case setup_step::pause: return "the network set-up's first pause";
    case setup_step::host_name: return "the host name to be set";
    case setup_step::address: return "an address on eth0";
    case setup_step::socket: return "a socket for port " + port;
    case setup_step::bind: return "port " + port + " to be bound";
    case setup_step::listen: return "port " + port + " to listen";
    case setup_step::threads: return "server thread " + std::to_string(k) + " (" + thread_name(k) + ") to be started";
    case setup_step::done: break;
    }
    return {};
}

void network_driver::initialise(switcher_state& state, vxproc_event& field_event)
{
    std::puts("network_driver: initialise");
    for (panel_connection& r : records) {
        std::memset(r.peer.copy, 0, sizeof r.peer.copy);
        r.peer.last_receive_ok = false;
        r.peer.full_refresh = true;
        r.peer.refresh_index = 0;
        r.peer.scan_index = 0;
    }
    state_ref = &state;
    field_event_ref = &field_event;
    if (command_proc_ref == nullptr)
        return;
    const int err = pthread_create(&setup_thread, nullptr, setup_servers, nullptr);
    if (err != 0) {
        std::printf("network_driver: set-up thread not started (%d)\n", err);
        return;
    }
    setup_started = true;
    const int policy = os::set_thread_policy(setup_thread, "network_setup", SCHED_FIFO, 9);
    std::printf("network_driver: pthread_setschedparam result: %d\n", policy);
}
