// The TCP links of a running unit over time: an idle command link stays,
// TCP keep-alive watches every link and frees the slot of a panel that
// vanished without closing, slot queries keep no panel out beyond the
// hold, and panels beyond the free slots are told none is free.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "remote/network_driver.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;

const uint32_t program_source = (2u << 16) | 148;  // 2.0.148
// The link limit an idle command link met before: it must outlive it.
constexpr auto old_idle_limit = 30s;

bool boot(vxsim_unit& unit)
{
    // The query names no slot.
    return unit.start() && unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout) &&
           vxtest::eventually([&] {
               return panel::control_exchange(unit.address(), panel_control_code::query) == panel_control_code::query;
           });
}

// "%08X:%04X" as /proc/net/tcp shows an address and port.
std::string proc_endpoint(const sockaddr_in& a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(a.sin_port)));
    return text;
}

struct tcp_timer {
    int kind = 0;    // 0 none, 1 retransmission, 2 keep-alive, 4 window probe
    long ticks = 0;  // until it fires, in 1/100 s
};

// The timer of the unit's end of our connection fd, read from the kernel's
// table: the keep-alive's own clock, seen from outside the unit.
std::optional<tcp_timer> unit_side_timer(int fd)
{
    sockaddr_in ours{}, theirs{};
    socklen_t n = sizeof ours;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &n) != 0)
        return std::nullopt;
    n = sizeof theirs;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &n) != 0)
        return std::nullopt;
    const std::string local = proc_endpoint(theirs), remote = proc_endpoint(ours);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        char l[32] = {}, r[32] = {};
        unsigned state = 0, kind = 0;
        unsigned long queues[2] = {}, ticks = 0;
        if (std::sscanf(line.c_str(), " %*u: %31s %31s %x %lx:%lx %x:%lx", l, r, &state, &queues[0], &queues[1], &kind,
                        &ticks) == 7 &&
            local == l && remote == r)
            return tcp_timer{static_cast<int>(kind), static_cast<long>(ticks)};
    }
    return std::nullopt;
}

// Boots the unit and connects a panel: a slot, its command link and one
// answered request on it. `port` is the slot's real-time port.
void connect_panel(vxsim_unit& unit, int& port, panel::command_link& cmd)
{
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(cmd.connect(unit.address(), port + 1));
    std::vector<panel::pair> got;
    ASSERT_TRUE(cmd.get_values({program_source}, got));
}

// Nothing arrives on fd, and it stays open, for the whole of `span`.
bool silent_and_open_for(int fd, std::chrono::milliseconds span)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(span.count())) == 0;
}

// Idle far longer than the old limit, a command link still answers; the
// unit's end of it carries the keep-alive timer of the README's times.
TEST(LinkLimits, AnIdleCommandLinkStaysConnectedUnderKeepalive)
{
    vxsim_unit unit({});
    int port = 0;
    panel::command_link cmd;
    ASSERT_NO_FATAL_FAILURE(connect_panel(unit, port, cmd));
    const std::size_t mark = unit.line_count();

    // The next probe is due within the keep-alive's idle time.
    std::optional<tcp_timer> timer;
    EXPECT_TRUE(vxtest::eventually(
        [&] {
            timer = unit_side_timer(cmd.fd());
            return timer && timer->kind == 2;
        },
        10s))
        << "the unit's end of the link has no keep-alive timer: "
        << (timer ? std::to_string(timer->kind) : std::string("not found"));
    if (timer && timer->kind == 2) {
        EXPECT_GT(timer->ticks, 0);
        EXPECT_LE(timer->ticks, 100L * network_driver::keepalive_idle_s);
    }

    EXPECT_TRUE(silent_and_open_for(cmd.fd(), old_idle_limit + 5s)) << unit.console_tail();
    std::vector<panel::pair> got;
    ASSERT_TRUE(cmd.get_values({program_source}, got)) << unit.console_tail();
    const std::string k = std::to_string(port - network_driver::first_port + 1);
    for (const std::string& l : unit.lines_from(mark))
        EXPECT_NE(l, console_line::comms_recv_error.text(console_line::command_comms, std::stoi(k))) << l;
    EXPECT_NE(panel::request_slot(unit.address()), port) << "the idle panel's slot is still its own";
}

// A panel gone without a word (its end of the connection dropped without
// FIN or RST, as at a power cut): keep-alive ends its link and frees the
// slot within the bound the README gives.
TEST(LinkLimits, AVanishedPanelFreesItsSlotWithinTheKeepaliveBound)
{
    vxsim_unit unit({});
    int port = 0;
    panel::command_link cmd;
    ASSERT_NO_FATAL_FAILURE(connect_panel(unit, port, cmd));
    const auto last_word = vxtest::clock::now();
    const std::size_t mark = unit.line_count();

    // In repair mode a socket closes silently.
    const int on = 1;
    if (setsockopt(cmd.fd(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
        GTEST_SKIP() << "a silent close needs CAP_NET_ADMIN: " << std::strerror(errno);
    cmd.close();

    const std::string k = std::to_string(port - network_driver::first_port + 1);
    const auto bound = std::chrono::seconds(network_driver::dead_peer_bound_s) + 2s;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_word + bound - vxtest::clock::now());
    EXPECT_TRUE(unit.wait_for(console_line::comms_waiting.text(console_line::command_comms, std::stoi(k)), left, mark))
        << "the vanished panel's link is still open after " << bound.count() << " s\n"
        << unit.console_tail();
    EXPECT_TRUE(vxtest::eventually([&] { return panel::request_slot(unit.address()) == port; }, 30s))
        << "its slot is handed out again";
    panel::command_link next;
    ASSERT_TRUE(next.connect(unit.address(), port + 1));
    std::vector<panel::pair> got;
    EXPECT_TRUE(next.get_values({program_source}, got));
}

// As a person checks a unit: four one-shot slot queries, then a request,
// then another query. A slot named and not connected to is kept for its
// asker for the hold; after it the request and the query are served.
TEST(LinkLimits, SlotQueriesKeepNoPanelOut)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    const std::string vxpanel = "VXSIM_ADDR=" + unit.address() + " '" + std::string(VX_TOOLS_DIR) + "/vxpanel' ";
    for (int i = 0; i < 4; ++i) {
        const vxtest::shell_result r = vxtest::shell(vxpanel + "slot 2>&1");
        EXPECT_EQ(r.status, 0) << "query " << i << ": " << r.out;
        EXPECT_NE(r.out.find("real-time port"), std::string::npos) << r.out;
    }
    // A slot kept for an asker is refused for at most the hold.
    const auto served = [&](const std::string& line) {
        vxtest::shell_result r;
        const auto limit = 10 * std::chrono::milliseconds(network_driver::slot_hold_ms);
        vxtest::eventually([&] { return (r = vxtest::shell(vxpanel + line + " 2>&1")).status == 0; }, limit);
        return r;
    };
    const vxtest::shell_result get = served("get 2.0.148");
    EXPECT_EQ(get.status, 0) << get.out;
    EXPECT_EQ(get.out.rfind("2.0.148 ", 0), 0u) << get.out;
    const vxtest::shell_result again = served("slot");
    EXPECT_EQ(again.status, 0) << again.out;
}

// Six panels ask the control port at once: four are sent to four different
// slots and the two beyond them are told that none is free, never pointed
// at a slot another was just given. Nobody connects, so after the hold all
// four are handed out again.
TEST(LinkLimits, SixPanelsAskingAtOnceGetFourSlotsAndTwoRefusals)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    constexpr int askers = 6;
    std::vector<int> fds;
    for (int i = 0; i < askers; ++i) {
        fds.push_back(panel::connect_to(unit.address(), network_driver::first_port + 8));
        ASSERT_GE(fds.back(), 0);
    }
    // Every connection is made before any asks, then all ask together.
    const uint32_t request[2] = {8, panel_control_code::slot_request};
    const auto start = std::chrono::steady_clock::now();
    for (int fd : fds)
        ASSERT_EQ(send(fd, request, sizeof request, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));
    std::multiset<uint32_t> answers;
    for (int fd : fds) {
        uint32_t answer[2] = {};
        EXPECT_EQ(recv(fd, answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
        answers.insert(answer[1]);
        close(fd);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const std::multiset<uint32_t> expected = {
        0xAA551389u, 0xAA55138Bu, 0xAA55138Du, 0xAA55138Fu, panel_control_code::no_slot, panel_control_code::no_slot};
    // A machine stalled past the hold may free a slot between two asks.
    if (took < std::chrono::milliseconds(network_driver::slot_hold_ms)) {
        EXPECT_EQ(answers, expected);
    }

    std::set<int> again;
    EXPECT_TRUE(vxtest::eventually(
        [&] {
            const int port = panel::request_slot(unit.address());
            if (port > 0)
                again.insert(port);
            return again.size() == 4;
        },
        10 * std::chrono::milliseconds(network_driver::slot_hold_ms)))
        << again.size() << " slots came back";
}

}  // namespace
