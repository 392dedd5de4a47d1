// A recorder's raw command from a command link, against a recorder played
// at the serial line's peer end: a reply of the whole 32 bytes the unit
// keeps for one comes back whole, and one more is refused; a reply that
// comes too late is never read as a later command's.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "remote/command_proc.h"
#include "system/helpers/menu_driver.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

// Boots the unit, opens a command link and connects the recorder through
// it; "" when the line runs at the recorder's speed.
std::string connect_recorder(vxsim_unit& unit, panel::command_link& link)
{
    const std::string booted = vxtest::boot_with_command_link(unit, link);
    if (!booted.empty())
        return booted;
    link.set_reply_timeout(60000);
    std::vector<uint8_t> reply;
    if (!link.call(VX_COMMAND_RECORDER, {0}, reply))
        return "recorder connect refused\n" + unit.console_tail();
    if (!unit.wait_for(console_line::recorder_38k4, 30s))
        return "no switch to 38,400 baud\n" + unit.console_tail();
    return "";
}

TEST(RecorderRaw, AReplyOfTheWhole32BytesComesBackWhole)
{
    vxsim_unit unit({});
    panel::command_link link;
    ASSERT_EQ(connect_recorder(unit, link), "");
    serial_peer recorder((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(recorder.ok());

    for (const uint32_t n : {1u, 31u, 32u}) {
        bytes answer;
        for (uint32_t i = 0; i < n; ++i)
            answer.push_back(static_cast<uint8_t>(0xA0 + i));
        // The recorder takes the one byte sent, then answers n bytes.
        auto played = std::async(std::launch::async, [&] {
            const bytes got = recorder.receive(1, 30s);
            recorder.send(answer);
            return got;
        });
        std::vector<uint8_t> r;
        const bool ok = link.call(VX_COMMAND_RECORDER, {11, 1, n, 0x61}, r);
        EXPECT_EQ(played.get(), (bytes{0x61})) << n;
        ASSERT_TRUE(ok) << n << " bytes: " << unit.console_tail();
        ASSERT_EQ(r.size(), 4 * (n + 2)) << n;
        EXPECT_EQ(panel::word_at(r, 1), static_cast<uint32_t>(reply_recorder)) << n;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(panel::word_at(r, 2 + i), answer[i]) << n << " bytes, byte " << i;
    }
    std::vector<uint8_t> r;
    EXPECT_FALSE(link.call(VX_COMMAND_RECORDER, {11, 1, 33, 0x61}, r)) << "more than the unit keeps";
    EXPECT_TRUE(link.call(VX_COMMAND_RECORDER, {1}, r));  // disconnect
}

// A recorder that answers one read after the unit gave up on it: the late
// bytes are dropped before the next command goes out, so the next read
// returns its own reply, not the one before.
TEST(RecorderRaw, ALateReplyIsNeverTakenForTheNextCommands)
{
    vxsim_unit unit({});
    panel::command_link link;
    ASSERT_EQ(connect_recorder(unit, link), "");
    serial_peer recorder((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(recorder.ok());
    std::vector<uint8_t> r;
    ASSERT_TRUE(link.call(VX_COMMAND_RECORDER, {12, 1}, r));  // about 1 s for the first byte

    const std::size_t mark = unit.line_count();
    EXPECT_FALSE(link.call(VX_COMMAND_RECORDER, {11, 2, 4, 0x61, 0x20}, r)) << "no answer within its time-out";
    EXPECT_EQ(recorder.receive(2, 10s), (bytes{0x61, 0x20}));
    ASSERT_TRUE(recorder.send({0xA0, 0xA1, 0xA2, 0xA3}));  // the answer, late

    auto played = std::async(std::launch::async, [&] {
        const bytes got = recorder.receive(2, 30s);
        recorder.send({0xB0, 0xB1, 0xB2, 0xB3});
        return got;
    });
    const bool ok = link.call(VX_COMMAND_RECORDER, {11, 2, 4, 0x61, 0x21}, r);
    EXPECT_EQ(played.get(), (bytes{0x61, 0x21}));
    ASSERT_TRUE(ok) << unit.console_tail();
    ASSERT_EQ(r.size(), 4u * 6);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(panel::word_at(r, 2 + i), 0xB0 + i) << "byte " << i;
    EXPECT_TRUE(unit.wait_line(
        [](const std::string& l) {
            return l.rfind(std::string(console_line::recorder_discarded_prefix) + "4 bytes", 0) == 0;
        },
        mark, 10s))
        << unit.console_tail();
    EXPECT_TRUE(link.call(VX_COMMAND_RECORDER, {1}, r));  // disconnect
}

}  // namespace
