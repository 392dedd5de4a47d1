// Real-time packets, packet framing on a socket pair and the slot table of
// the control port.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "remote/network_driver.h"
#include "remote/panel_packet.h"
#include "state/parameter_map.h"

namespace {

// The sending side's memory of one link: build() hands the same copy, refresh flag and indexes to
// each call, so a packet goes on from where the one before stopped.
struct Realtime : ::testing::Test {
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::vector<uint32_t> copy = std::vector<uint32_t>(switcher_state_words, 0);
    std::vector<uint8_t> tx = std::vector<uint8_t>(network_driver::realtime_buffer_size);
    bool refresh = true;
    int refresh_index = 0, scan_index = 0;

    std::vector<uint32_t> ids_of(std::size_t n) const
    {
        std::vector<uint32_t> ids;
        // Ids sit in every second word behind the 8-byte head, each followed by its value: a
        // packet of 4000 bytes holds (4000 - 8) / 8 = 499 of them, one of 8 bytes none.
        for (std::size_t j = 0; 8 + 8 * j < n; ++j) {
            uint32_t id;
            std::memcpy(&id, tx.data() + 8 + 8 * j, 4);
            ids.push_back(id);
        }
        return ids;
    }
    std::size_t build()
    {
        return build_realtime_packet(*state, copy.data(), refresh, refresh_index, scan_index, tx.data());
    }
};

TEST_F(Realtime, AFullRefreshSendsEveryPresentEntryInOrder499AtATime)
{
    std::memset(state.get(), 0, sizeof(switcher_state));
    std::vector<uint32_t> sent;
    std::vector<std::size_t> sizes;
    while (refresh) {
        const std::size_t n = build();
        sizes.push_back(n);
        for (uint32_t id : ids_of(n))
            sent.push_back(id);
    }
    // The expectation is taken from the table itself, in its order, so a lost, doubled or
    // misplaced entry makes the two lists differ.
    std::vector<uint32_t> want;
    for (const parameter_entry& e : parameter_map::instance().entries())
        if (e.present())
            want.push_back(e.id);
    EXPECT_EQ(sent, want);
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], 8u + 8u * 499u);
    // Afterwards only changes go out; nothing changed, an empty packet.
    EXPECT_EQ(build(), 8u);
}

TEST_F(Realtime, TheChangeScanResumesWhereItStopped)
{
    // The refresh has to be through first; until then build() sends the table and not the changes.
    while (refresh)
        build();
    // 600 changed entries early in the table and one at its very end.
    const auto entries = parameter_map::instance().entries();
    std::vector<std::size_t> words;
    for (const parameter_entry& e : entries)
        if (e.present() && words.size() < 600)
            words.push_back(static_cast<std::size_t>(e.word));
    // Used without asking present(), so the table's last entry must be one that has a word.
    const parameter_entry last = entries[entries.size() - 1];
    auto change_all = [&](uint32_t v) {
        for (std::size_t w : words)
            set_state_word(*state, w, v);
        set_state_word(*state, static_cast<std::size_t>(last.word), v);
    };
    // 601 changed words at 499 a packet: 102 are left over, and the table's last entry is among
    // them when the scan runs in order.
    change_all(7);
    std::size_t first = build();
    EXPECT_EQ(first, 8u + 8u * 499u);
    // The next field starts behind the first 499, so the last entry goes out
    // even though the early ones change again.
    change_all(8);
    const std::vector<uint32_t> second = ids_of(build());
    EXPECT_NE(std::find(second.begin(), second.end(), last.id), second.end());
}

TEST_F(Realtime, APanelPacketAppliesKnownIdsAndIsNotEchoed)
{
    while (refresh)
        build();
    const uint32_t rate = make_parameter_id(7, 0, 0);
    std::vector<uint8_t> rx;
    auto put = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            rx.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    // Two head words: the first gets the length once all is in, the second stays 0.
    put(0), put(0);
    for (uint32_t i = 0; i < 40; ++i) {
        // One id of these 40 is swapped for one that is not applied, so 39 count here and the rate
        // behind them makes 40.
        put(i == 3 ? make_parameter_id(19, 0, 0) : make_parameter_id(2, 0, i));
        put(100 + i);
    }
    put(rate), put(5);
    const uint32_t length = static_cast<uint32_t>(rx.size());
    std::memcpy(rx.data(), &length, 4);
    EXPECT_EQ(apply_realtime_packet(*state, copy.data(), rx.data(), rx.size()), 40);
    EXPECT_EQ(state_word(*state, 2234), 5u);
    EXPECT_EQ(state_word(*state, 106), 100u);
    // apply_realtime_packet() was given copy as well as the record, so the scan finds no
    // difference left to send.
    EXPECT_EQ(build(), 8u) << "what the panel wrote is not sent back to it";
}

TEST(PacketFraming, LengthsOutsideTheBufferCloseTheLink)
{
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
        std::size_t length;
    } cases[] = {
        {{8, 0, 0, 0, 1, 2, 3, 4}, true, 8},
        {{12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, true, 12},
        {{7, 0, 0, 0, 1, 2, 3}, false, 0},
        {{17, 0, 0, 0}, false, 0},        // more than the 16-byte buffer
        {{12, 0, 0, 0, 1, 2}, false, 0},  // stalls, then the peer goes
        {{12, 0}, false, 0},              // half a header
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(write(sv[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        // Ends the stream behind the bytes, so a short packet meets the close rather than the 1000
        // ms limits.
        shutdown(sv[1], SHUT_WR);
        uint8_t buf[16];
        // Starts at a value that no case expects, so the 0 of a refused packet must have been
        // written by the call.
        std::size_t length = 99;
        EXPECT_EQ(recv_packet_from_host(sv[0], buf, sizeof buf, length, 1000, 1000), c.ok);
        EXPECT_EQ(length, c.length);
        close(sv[0]);
        close(sv[1]);
    }
}

TEST(PacketFraming, APeerThatStopsMidPacketIsDroppedAfterTheStallLimit)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Announces 12 bytes and sends 6. The writing end stays open, so the 100 ms limit inside a
    // packet has to end the wait; the 5000 ms are for its first byte.
    const uint8_t part[6] = {12, 0, 0, 0, 1, 2};
    ASSERT_EQ(write(sv[1], part, sizeof part), 6);
    uint8_t buf[16];
    std::size_t length = 0;
    EXPECT_FALSE(recv_packet_from_host(sv[0], buf, sizeof buf, length, 5000, 100));
    close(sv[0]);
    close(sv[1]);
}

TEST(ControlPort, SlotsAreHandedOutByTheTableAndKeptForTheirAskerForTheHold)
{
    // A slot request counts with a length of 8: with 12 the same code is answered like a query,
    // and code 5 gets a fixed word. The table is reached by static calls, so no slot may be on
    // hold when this test starts.
    EXPECT_EQ(network_driver::assign_panel_slot(8, panel_control_code::query), panel_control_code::query);
    EXPECT_EQ(network_driver::assign_panel_slot(12, panel_control_code::slot_request), panel_control_code::query);
    EXPECT_EQ(network_driver::assign_panel_slot(8, 5), 0x55AA0001u);
    // Six ask at once and nothing connects: four different slots, and the
    // two beyond them are told none is free, never a slot just named.
    const uint32_t first[] = {0xAA551389u, 0xAA55138Bu, 0xAA55138Du, 0xAA55138Fu};
    std::vector<uint32_t> answers;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i)
        answers.push_back(network_driver::assign_panel_slot(8, panel_control_code::slot_request));
    const auto took = std::chrono::steady_clock::now() - start;
    // Checked only when the six calls fit into one hold: on a slow machine the first slot could be
    // free again before the fifth request.
    if (took < std::chrono::milliseconds(network_driver::slot_hold_ms)) {
        EXPECT_EQ(answers, (std::vector<uint32_t>{first[0], first[1], first[2], first[3], panel_control_code::no_slot,
                                                  panel_control_code::no_slot}));
    }
    // Named and never connected to: each is free again after the hold.
    std::set<uint32_t> again;
    // Ten holds bound the loop, so slots that do not come free fail the comparison below instead
    // of hanging the test.
    const auto deadline = start + 10 * std::chrono::milliseconds(network_driver::slot_hold_ms);
    while (again.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        const uint32_t a = network_driver::assign_panel_slot(8, panel_control_code::slot_request);
        if (a != panel_control_code::no_slot)
            again.insert(a);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(again, (std::set<uint32_t>(std::begin(first), std::end(first))));
}

}  // namespace
