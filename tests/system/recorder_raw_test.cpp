// A recorder's raw command from a command link, against a recorder played
// at the serial line's peer end: a reply of the whole 32 bytes the unit
// keeps for one comes back whole, and one more is refused.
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

TEST(RecorderRaw, AReplyOfTheWhole32BytesComesBackWhole)
{
    vxsim_unit unit({});
    panel::command_link link;
    ASSERT_EQ(vxtest::boot_with_command_link(unit, link), "");
    link.set_reply_timeout(60000);
    serial_peer recorder((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(recorder.ok());

    std::vector<uint8_t> reply;
    ASSERT_TRUE(link.call(VX_COMMAND_RECORDER, {0}, reply)) << unit.console_tail();  // connect
    ASSERT_TRUE(unit.wait_for(console_line::recorder_38k4, 30s)) << unit.console_tail();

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

}  // namespace
