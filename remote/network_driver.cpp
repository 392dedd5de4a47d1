#include "remote/network_driver.h"

#include <arpa/inet.h>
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

// After a dropped link the server accepts again soon: a long pause would let
// clients that connect and vanish keep a port from its panel.
constexpr int dropped_link_pause_ms = 200;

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
    bool last_receive_ok = false;
    uint32_t copy[switcher_state_words] = {};
    int listen_socket = -1;
    bool full_refresh = true;
    int refresh_index = 0;
    int scan_index = 0;  // where the change scan goes on outside a refresh
};

panel_connection records[network_driver::server_count];
pthread_t threads[network_driver::server_count];
bool thread_started[network_driver::server_count] = {};
pthread_t setup_thread;
bool setup_started = false;

std::atomic<bool> realtime_connected[network_driver::slot_count];
std::atomic<bool> command_connected[network_driver::slot_count];
// Until when a slot handed out on the control port stays kept.
std::mutex lease_lock;
clock_type::time_point lease_until[network_driver::slot_count];

std::atomic<bool> stopping{false};
switcher_state* state_ref = nullptr;
vxproc_event* field_event_ref = nullptr;
// The four command links share it; each keeps its own transfer, so their
// requests need not wait for one another.
command_proc* command_proc_ref = nullptr;

const char* thread_name(int k)
{
    static const char* const names[network_driver::server_count] = {
        "RealTimePanelComms0", "PanelCommandComms0", "RealTimePanelComms1", "PanelCommandComms1",
        "RealTimePanelComms2", "PanelCommandComms2", "RealTimePanelComms3", "PanelCommandComms3",
        "PanelControlComms"};
    return names[k];
}

void sleep_ms(int ms)
{
    for (int left = ms; left > 0 && !stopping.load(); left -= 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 100 ? left : 100));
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
        std::printf("%s  address family: %d%s\n", a->ifa_name, family,
                    family == AF_PACKET ? " (AF_PACKET)" : family == AF_INET ? " (AF_INET)"
                                                         : family == AF_INET6 ? " (AF_INET6)" : "");
        if (family != AF_INET || std::strcmp(a->ifa_name, "eth0") != 0)
            continue;
        const int err = getnameinfo(a->ifa_addr, sizeof(sockaddr_in), text, static_cast<socklen_t>(size),
                                    nullptr, 0, NI_NUMERICHOST);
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
    sleep_ms(1000);
    if (os::sethostname(unit_host_name, std::strlen(unit_host_name)) != 0)
        std::fprintf(stderr, "sethostname: %s\n", std::strerror(errno));

    in_addr address{};
    for (;;) {
        if (stopping.load())
            return nullptr;
        char text[1025] = {};
        if (wait_eth0_address(text, sizeof text)) {
            unsigned a, b, c, d;
            if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) == 4 && a < 256 && b < 256 && c < 256 &&
                d < 256 && !(a == 0 && b == 0) && a != 127 && inet_pton(AF_INET, text, &address) == 1) {
                read_mac_address();
                state_ref->system.network.address = static_cast<int32_t>(a << 24 | b << 16 | c << 8 | d);
                break;
            }
        }
        sleep_ms(1000);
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
            std::printf("socket[%d] try\n", k);
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
            if (s < 0) {
                std::printf("socket[%d] failed: error(%d): %s\n", k, errno, std::strerror(errno));
                sleep_ms(1000);
                continue;
            }
            const int on = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            std::printf("socket[%d] bind try\n", k);
            if (os::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                std::printf("socket[%d] bind failed: error(%d): %s\n", k, errno, std::strerror(errno));
                close(s);
                sleep_ms(1000);
                std::printf("socket[%d] bind try again\n", k);
                continue;
            }
            if (listen(s, 7) != 0) {
                std::printf("socket[%d] listen failed: %s\n", k, std::strerror(errno));
                close(s);
                sleep_ms(1000);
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
        std::printf("pthread_create socket: %d, socket_count: %d\n", k, network_driver::server_count);
        const int err = pthread_create(&threads[k], nullptr, server_thread,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(k)));
        if (err != 0) {
            std::printf("pthread_create error (%d) for thread %d\n", err, k);
            std::printf("CreateThread failed: %s\n", std::strerror(err));
            break;
        }
        thread_started[k] = true;
        std::printf("pthread_create ok for thread %d\n", k);
        const int policy_err = os::set_thread_policy(threads[k], thread_name(k), SCHED_FIFO,
                                                     kind_of(k) == link_kind::command ? 7 : 8);
        if (policy_err != 0)
            std::printf("pthread_setschedparam: %s error (%d)\n", thread_name(k), policy_err);
    }
    return nullptr;
}

// --- accepting ------------------------------------------------------------------------------

// A connection, or -1 once the server stops.
int accept_client(int k, const char* who)
{
    for (;;) {
        if (stopping.load())
            return -1;
        std::printf("%s[%d]: Waiting for client to connect...\n", who, k);
        const int fd = accept4(records[k].listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::printf("%s[%d]: Client connected.\n", who, k);
            return fd;
        }
        if (stopping.load())
            return -1;
        std::printf("%s[%d]: accept failed: %s\n", who, k, std::strerror(errno));
        std::printf("%s[%d]: Trying again\n", who, k);
        sleep_ms(2000);
    }
}

// --- the three kinds of link -------------------------------------------------------------------

void control_link(int k)
{
    std::printf("PanelControlComms (%d) starting\n", k);
    std::unique_ptr<uint8_t[]> rx(new uint8_t[network_driver::command_buffer_size]);
    while (!stopping.load()) {
        const int fd = accept_client(k, "PanelControlComms");
        if (fd < 0)
            break;
        std::size_t length = 0;
        bool ok = recv_packet_from_host(fd, rx.get(), network_driver::command_buffer_size, length,
                                        network_driver::stall_limit_ms, network_driver::stall_limit_ms, &stopping);
        if (!ok) {
            std::printf("PanelControlComms[%d]: Command recv error\n", k);
        } else {
            uint32_t code = 0;
            std::memcpy(&code, rx.get() + 4, 4);
            const uint32_t answer[2] = {8, network_driver::assign_panel_slot(static_cast<uint32_t>(length), code)};
            ok = send_packet_to_host(fd, reinterpret_cast<const uint8_t*>(answer), sizeof answer,
                                     network_driver::stall_limit_ms);
            if (!ok)
                std::printf("PanelControlComms[%d]: Command send error\n", k);
        }
        if (ok) {
            std::printf("PanelControlComms[%d]: Command sent, closing connection\n", k);
            close_connection(fd, true);
        } else {
            std::printf("PanelControlComms[%d]: closing connection\n", k);
            close_connection(fd, false);
        }
    }
}

void take_lease(int slot)
{
    std::lock_guard<std::mutex> l(lease_lock);
    lease_until[slot] = clock_type::time_point{};
}

void command_link_thread(int k)
{
    const int slot = k / 2;
    std::printf("PanelCommandComms (%d) starting\n", k);
    std::unique_ptr<uint8_t[]> rx(new uint8_t[network_driver::command_buffer_size]);
    std::unique_ptr<uint8_t[]> tx(new uint8_t[network_driver::command_buffer_size]);
    while (!stopping.load()) {
        command_connected[slot] = false;
        const int fd = accept_client(k, "PanelCommandComms");
        if (fd < 0)
            break;
        command_connected[slot] = true;
        take_lease(slot);
        {
            // The link's own transfer, aborted when the link drops.
            command_link link(true);
            for (;;) {
                std::size_t length = 0;
                if (!recv_packet_from_host(fd, rx.get(), network_driver::command_buffer_size, length,
                                           network_driver::idle_limit_ms, network_driver::stall_limit_ms,
                                           &stopping)) {
                    std::printf("PanelCommandComms[%d]: Command recv error\n", k);
                    break;
                }
                command_proc_ref->process_command(link, rx.get(), length, tx.get(),
                                                  network_driver::command_buffer_size);
                uint32_t reply_length = 0;
                std::memcpy(&reply_length, tx.get(), 4);
                if (reply_length < 8 || reply_length > network_driver::command_buffer_size ||
                    !send_packet_to_host(fd, tx.get(), reply_length, network_driver::stall_limit_ms)) {
                    std::printf("PanelCommandComms[%d]: Command send error\n", k);
                    break;
                }
            }
        }
        close_connection(fd, false);
        command_connected[slot] = false;
        sleep_ms(dropped_link_pause_ms);
    }
}

void realtime_link(int k)
{
    const int slot = k / 2;
    panel_connection& rec = records[k];
    std::printf("RealTimePanelComms (%d) starting\n", k);
    std::unique_ptr<uint8_t[]> rx(new uint8_t[network_driver::realtime_buffer_size]);
    std::unique_ptr<uint8_t[]> tx(new uint8_t[network_driver::realtime_buffer_size]);
    while (!stopping.load()) {
        realtime_connected[slot] = false;
        const int fd = accept_client(k, "RealTimePanelComms");
        if (fd < 0)
            break;
        realtime_connected[slot] = true;
        take_lease(slot);
        rec.full_refresh = true;
        rec.refresh_index = 0;
        rec.scan_index = 0;
        state_ref->status.panel_link_status = 1;
        for (;;) {
            // Fields are shared out among the links that wait.
            while (!stopping.load() && !field_event_ref->wait_for(std::chrono::milliseconds(200))) {
            }
            if (stopping.load())
                break;
            field_event_ref->reset();
            state_ref->status.panel_link_status = rec.full_refresh ? 1 : 2;
            const std::size_t n = build_realtime_packet(*state_ref, rec.copy, rec.full_refresh, rec.refresh_index,
                                                        rec.scan_index, tx.get());
            if (!send_packet_to_host(fd, tx.get(), n, network_driver::stall_limit_ms))
                break;
            std::size_t length = 0;
            rec.last_receive_ok = recv_packet_from_host(fd, rx.get(), network_driver::realtime_buffer_size, length,
                                                        network_driver::idle_limit_ms,
                                                        network_driver::stall_limit_ms, &stopping);
            if (!rec.last_receive_ok)
                break;
            apply_realtime_packet(*state_ref, rec.copy, rx.get(), length);
        }
        close_connection(fd, false);
        realtime_connected[slot] = false;
        sleep_ms(dropped_link_pause_ms);
    }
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
    std::lock_guard<std::mutex> l(lease_lock);
    const auto now = clock_type::now();
    for (int i = 0; i < slot_count; ++i) {
        if (realtime_connected[i].load() || command_connected[i].load() || lease_until[i] > now)
            continue;
        lease_until[i] = now + std::chrono::milliseconds(slot_lease_ms);
        return panel_control_code::slot_answer + static_cast<uint32_t>(first_port + 2 * i);
    }
    return panel_control_code::no_slot;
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

void network_driver::initialise(switcher_state& state, vxproc_event& field_event)
{
    std::puts("network_driver: initialise");
    for (panel_connection& r : records) {
        std::memset(r.copy, 0, sizeof r.copy);
        r.last_receive_ok = false;
        r.full_refresh = true;
        r.refresh_index = 0;
        r.scan_index = 0;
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
