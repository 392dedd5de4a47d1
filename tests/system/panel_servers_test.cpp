// The TCP panel servers of a running unit, reached only through its ports
// with the project's panel client: slots, command and real-time links, four
// panels at once, clients that vanish and packets that lie.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "remote/network_driver.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;

constexpr uint32_t status_link = 0;        // 0.0.0
const uint32_t me1_word = (2u << 16) | 0;  // 2.0.0

class PanelServers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unit_ = new vxsim_unit({});
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            << unit_->console_tail();
    }
    static void TearDownTestSuite()
    {
        delete unit_;
        unit_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(unit_, nullptr); }

    static const std::string& host() { return unit_->address(); }

    // A slot with both its links connected.
    struct panel_links {
        int port = 0;
        panel::realtime_link rt;
        panel::command_link cmd;
    };
    static bool open_panel(panel_links& p)
    {
        p.port = panel::request_slot(host());
        return p.port > 0 && p.rt.connect(host(), p.port) && p.cmd.connect(host(), p.port + 1);
    }

    // Exchanges until the full refresh is over; every id seen, in order.
    static bool finish_refresh(panel::realtime_link& rt, std::vector<uint32_t>& ids)
    {
        for (int n = 0; n < 50; ++n) {
            std::vector<panel::pair> got;
            if (!rt.exchange(got))
                return false;
            bool refreshing = false;
            for (const panel::pair& p : got) {
                ids.push_back(p.id);
                if (p.id == status_link && p.value == 1)
                    refreshing = true;
            }
            if (got.size() < 499 && !refreshing)
                return true;
        }
        return false;
    }

    static bool wait_value(panel::realtime_link& rt, uint32_t id, uint32_t value)
    {
        for (int n = 0; n < 100; ++n) {
            std::vector<panel::pair> got;
            if (!rt.exchange(got))
                return false;
            for (const panel::pair& p : got)
                if (p.id == id && p.value == value)
                    return true;
        }
        return false;
    }

    // The unit closes fd (within a minute) without sending anything.
    static bool closed_without_answer(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1)
            return false;
        uint8_t byte = 0;
        const ssize_t r = recv(fd, &byte, 1, MSG_DONTWAIT);
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }

    static std::size_t open_descriptors()
    {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(unit_->pid()) + "/fd", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    // "NAME[N]" of a server's line.
    static std::string server_of(const std::string& l) { return l.substr(0, l.find("]: ") + 1); }
    // Every link thread is back at its accept: the last of its lines is its
    // "Waiting for client to connect...".
    static bool links_accepting()
    {
        std::map<std::string, bool> waiting;
        for (const std::string& l : unit_->lines()) {
            if (console_line::comms_waiting.matches(l))
                waiting[server_of(l)] = true;
            else if (console_line::comms_connected.matches(l))
                waiting[server_of(l)] = false;
        }
        for (const auto& [who, w] : waiting)
            if (!w)
                return false;
        return true;
    }
    // Every connection made since line `mark` taken, and then every link
    // thread back at its accept.
    static bool links_accepting_after(std::size_t mark, std::size_t connections)
    {
        return vxtest::eventually([&] {
            std::size_t taken = 0;
            for (const std::string& l : unit_->lines_from(mark))
                taken += console_line::comms_connected.matches(l);
            return taken >= connections && links_accepting();
        });
    }

    static vxsim_unit* unit_;
};

vxsim_unit* PanelServers::unit_ = nullptr;

TEST_F(PanelServers, TheControlPortAnswersByItsTable)
{
    EXPECT_EQ(panel::control_exchange(host(), panel_control_code::query), panel_control_code::query);
    EXPECT_EQ(panel::control_exchange(host(), 5), 0x55AA0001u);
    // A request whose length word is 12 counts as the query.
    const int fd = panel::connect_to(host(), 5009);
    ASSERT_GE(fd, 0);
    const uint32_t odd[3] = {12, panel_control_code::slot_request, 0};
    ASSERT_EQ(send(fd, odd, sizeof odd, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof odd));
    uint32_t answer[2] = {};
    ASSERT_EQ(recv(fd, answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
    EXPECT_EQ(answer[1], panel_control_code::query);
    close(fd);
}

// Sixteen clients on the control port, half of them silent and half sending
// their slot request a byte every half second: a real panel is answered by
// the table while the dripping ones are still sending, and those that take
// longer than the deadline for a whole request get no answer.
TEST_F(PanelServers, SilentAndDrippingClientsDoNotHoldTheControlPort)
{
    constexpr int each = 8;
    std::vector<int> silent, dripping;
    for (int i = 0; i < each; ++i) {
        silent.push_back(panel::connect_to(host(), 5009));
        dripping.push_back(panel::connect_to(host(), 5009));
        ASSERT_GE(silent.back(), 0);
        ASSERT_GE(dripping.back(), 0);
    }
    // The most bytes any dripping client has sent; 8 is a whole request.
    std::atomic<int> dripped{0};
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        const uint32_t words[2] = {8, panel_control_code::slot_request};
        const auto* bytes = reinterpret_cast<const uint8_t*>(words);
        for (int b = 0; b < 8 && !stop.load(); ++b) {
            for (int fd : dripping)
                send(fd, bytes + b, 1, MSG_NOSIGNAL);
            dripped.store(b + 1);
            for (int t = 0; t < 50 && !stop.load(); ++t)
                std::this_thread::sleep_for(10ms);
        }
    });

    EXPECT_EQ(panel::control_exchange(host(), panel_control_code::query), panel_control_code::query);
    EXPECT_LT(dripped.load(), 8) << "answered only after a dripping client's whole request";
    {
        // The slot's links are taken and let go again: a slot handed out and
        // never used stays reserved for a while, and the other tests of this
        // unit want all four.
        panel_links p;
        EXPECT_TRUE(open_panel(p));
        EXPECT_TRUE(p.port == 5001 || p.port == 5003 || p.port == 5005 || p.port == 5007) << p.port;
        EXPECT_LT(dripped.load(), 8) << "answered only after a dripping client's whole request";
    }

    // Four seconds a request outlast the deadline: closed without an answer.
    for (int fd : dripping)
        EXPECT_TRUE(closed_without_answer(fd)) << "a request that took too long was answered";
    stop.store(true);
    drip.join();
    for (int fd : silent) {
        EXPECT_TRUE(closed_without_answer(fd));
        close(fd);
    }
    for (int fd : dripping)
        close(fd);
    EXPECT_EQ(panel::control_exchange(host(), panel_control_code::query), panel_control_code::query);
    EXPECT_TRUE(links_accepting_after(0, 0)) << unit_->console_tail();
}

TEST_F(PanelServers, FourPanelsAtOnceAndAFifthRefused)
{
    panel_links panels[4];
    std::set<int> ports;
    for (auto& p : panels) {
        ASSERT_TRUE(open_panel(p));
        ports.insert(p.port);
    }
    EXPECT_EQ(ports, (std::set<int>{5001, 5003, 5005, 5007}));
    EXPECT_EQ(panel::request_slot(host()), 0) << "all four taken";

    // Every real-time link starts with a full refresh of the enumeration.
    for (auto& p : panels) {
        std::vector<uint32_t> ids;
        ASSERT_TRUE(finish_refresh(p.rt, ids));
        EXPECT_EQ(ids.size(), 1548u) << "every present entry once";
        EXPECT_EQ(ids.front(), status_link);
    }
    // A value set on one command link reaches every real-time link.
    ASSERT_TRUE(panels[0].cmd.set_values({{me1_word, 1234}}));
    for (auto& p : panels)
        EXPECT_TRUE(wait_value(p.rt, me1_word, 1234));
    // A value a panel sends is applied and read back on a command link.
    std::vector<panel::pair> none;
    ASSERT_TRUE(panels[1].rt.exchange(none, {{me1_word, 4321}}));
    EXPECT_TRUE(wait_value(panels[2].rt, me1_word, 4321));
    std::vector<panel::pair> got;
    ASSERT_TRUE(panels[3].cmd.get_values({me1_word}, got));
    EXPECT_EQ(got.at(0).value, 4321u);
}

TEST_F(PanelServers, VanishingClientsLeaveTheServersAccepting)
{
    // The links of the last test back to accepting.
    ASSERT_TRUE(links_accepting_after(0, 0)) << unit_->console_tail();
    const std::size_t before = open_descriptors();
    std::size_t mark = unit_->line_count();
    for (int i = 0; i < 200; ++i) {
        const int port = 5001 + (i % 9);
        const int fd = panel::connect_to(host(), port);
        ASSERT_GE(fd, 0) << "port " << port << " round " << i;
        if (i % 3 == 0) {
            const uint32_t half = 100;  // a header promising more than comes
            send(fd, &half, 2, MSG_NOSIGNAL);
        }
        close(fd);
    }
    ASSERT_TRUE(links_accepting_after(mark, 200)) << unit_->console_tail();
    mark = unit_->line_count();
    panel_links p;
    ASSERT_TRUE(open_panel(p));
    std::vector<panel::pair> got;
    ASSERT_TRUE(p.cmd.get_values({me1_word}, got));
    p.rt.close();
    p.cmd.close();
    ASSERT_TRUE(links_accepting_after(mark, 2)) << unit_->console_tail();
    EXPECT_TRUE(vxtest::eventually([&] { return open_descriptors() <= before + 2; }))
        << open_descriptors() << " descriptors, " << before << " before";
}

// One-shot panels in a row, as `vxpanel get` runs: a slot, its command link,
// one request, gone. The control port points each at a slot whose servers
// already wait in accept, never at one still closing the last panel's link
// (that panel would wait in the listen queue). Read from the console: the
// port's answer lies between its "Client connected." and its "Command
// sent"; by the "Command sent" each of the slot's servers has printed its
// "Waiting for client to connect..." since its last panel, or has already
// taken this call's panel.
TEST_F(PanelServers, BackToBackOneShotPanelsFindTheirSlotAccepting)
{
    ASSERT_TRUE(links_accepting_after(0, 0)) << unit_->console_tail();
    const std::size_t mark = unit_->line_count();
    constexpr int calls = 10;
    std::vector<int> slots;
    for (int i = 0; i < calls; ++i) {
        const int port = panel::request_slot(host());
        ASSERT_GT(port, 0) << "call " << i;
        panel::command_link cmd;
        ASSERT_TRUE(cmd.connect(host(), port + 1)) << "call " << i;
        std::vector<panel::pair> got;
        ASSERT_TRUE(cmd.get_values({me1_word}, got)) << "call " << i;
        ASSERT_EQ(got.size(), 1u);
        slots.push_back((port - network_driver::first_port) / 2);
    }
    const std::string control = std::string(console_line::control_comms) + "[8]: ";
    const std::string answered = console_line::comms_command_sent.text(console_line::control_comms, 8);
    ASSERT_TRUE(vxtest::eventually([&] {
        std::size_t n = 0;
        for (const std::string& l : unit_->lines_from(mark))
            n += l == answered;
        return n >= calls;
    })) << unit_->console_tail();

    const std::vector<std::string> lines = unit_->lines_from(mark);
    std::string console;
    for (const std::string& l : lines)
        console += l + "\n";
    // Per server: the line of its last "Client connected.", or none while it
    // waits (as every server did at the mark).
    std::map<std::string, std::optional<std::size_t>> connected_at;
    std::size_t control_accept = 0;
    std::size_t call = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& l = lines[n];
        if (l == console_line::comms_connected.text(console_line::control_comms, 8)) {
            control_accept = n;
            continue;
        }
        if (l == answered) {
            ASSERT_LT(call, slots.size());
            const int s = slots[call];
            for (const std::string& who :
                 {std::string(console_line::command_comms) + "[" + std::to_string(2 * s + 1) + "]",
                  std::string(console_line::realtime_comms) + "[" + std::to_string(2 * s) + "]"}) {
                const std::optional<std::size_t> since = connected_at[who];
                EXPECT_TRUE(!since || *since > control_accept)
                    << "call " << call << ": slot " << s << " handed out while " << who
                    << " was still closing its last link\n"
                    << console;
            }
            ++call;
            continue;
        }
        if (l.compare(0, control.size(), control) == 0)
            continue;
        if (console_line::comms_waiting.matches(l))
            connected_at[server_of(l)].reset();
        else if (console_line::comms_connected.matches(l))
            connected_at[server_of(l)] = n;
    }
    EXPECT_EQ(call, std::size_t(calls));
}

TEST_F(PanelServers, LyingPacketsDropTheirLinkAndNothingElse)
{
    panel_links p;
    ASSERT_TRUE(open_panel(p));
    const uint32_t lies[][2] = {
        {4, 0},            // shorter than a header
        {0xffffffffu, 0},  // longer than any buffer
        {22009, 0},
    };
    for (const auto& lie : lies) {
        const int fd = panel::connect_to(host(), 5009);
        ASSERT_GE(fd, 0);
        send(fd, lie, sizeof lie, MSG_NOSIGNAL);
        uint32_t answer[2];
        EXPECT_LE(recv(fd, answer, sizeof answer, MSG_WAITALL), 0) << "closed without an answer";
        close(fd);
    }
    // A real-time packet that lies about its length ends that link only.
    std::vector<panel::pair> got;
    ASSERT_TRUE(p.rt.exchange(got));  // the unit's packet
    const uint32_t bad[2] = {9897, 0};
    ASSERT_EQ(send(p.rt.fd(), bad, sizeof bad, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bad));
    // (The unit's next packet may already be on its way.)
    bool alive = true;
    for (int i = 0; i < 3 && alive; ++i)
        alive = p.rt.exchange(got, {}, 3000);
    EXPECT_FALSE(alive);
    // A command request cut short drops its link; the control port and the
    // other links still answer.
    const uint32_t cut[3] = {16, 0, 0};
    send(p.cmd.fd(), cut, sizeof cut, MSG_NOSIGNAL);
    p.cmd.close();
    EXPECT_EQ(panel::control_exchange(host(), panel_control_code::query), panel_control_code::query);
    ASSERT_TRUE(links_accepting_after(0, 0)) << unit_->console_tail();
    panel_links again;
    ASSERT_TRUE(open_panel(again));
    ASSERT_TRUE(again.cmd.get_values({me1_word}, got));
}

}  // namespace

namespace {

// Only a loopback address on eth0: no server listens, and the unit keeps
// looking for an address once a second.
TEST(PanelServersWithoutAddress, NoPortListensAndTheUnitKeepsPolling)
{
    vxsim_unit::options opt;
    opt.env["VXSIM_ETH0"] = "127.0.0.5";
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    // The unit looks again: two polls seen.
    EXPECT_TRUE(vxtest::eventually([&] {
        return unit.count(console_line::address_family.text("eth0", 2, " (AF_INET)")) >= 2;
    })) << unit.console_tail();
    for (int port = 5001; port <= 5009; ++port) {
        const int fd = panel::connect_to(unit.address(), port, 500);
        EXPECT_LT(fd, 0) << "port " << port;
        if (fd >= 0)
            close(fd);
    }
    EXPECT_EQ(unit.count(console_line::socket_try.text(0)), 0u);
}

}  // namespace
