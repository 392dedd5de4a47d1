// The serial line of a running unit as slow writers drive it: frames whose
// bytes come with pauses, and memory stores that the flash holds up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

const bytes ACK = {0x01, 0x80};
const bytes NAK = {0x01, 0x40};

bool boot(vxsim_unit& unit)
{
    return unit.start() && unit.wait_for(console_line::initialisation_done, vxtest::boot_timeout) &&
           unit.wait_for(console_line::delayed_serial_start, 60s);
}

// The frame written in pieces, with `pause` after each piece but the last.
bool send_in_pieces(serial_peer& line, const bytes& frame, const std::vector<std::size_t>& cuts,
                    std::chrono::milliseconds pause)
{
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (!line.send(bytes(frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(cut))))
            return false;
        std::this_thread::sleep_for(pause);  // the writer's pause is what is tried here
        from = cut;
    }
    return line.send(bytes(frame.begin() + static_cast<long>(from), frame.end()));
}

std::string hex(const bytes& b)
{
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X ", x);
        s += t;
    }
    return s;
}

// Every cut of a write and of a read frame, and all cuts of the write at
// once, with short and long pauses: each frame answers as it does whole.
TEST(SerialFrames, APauseInsideAFrameLosesNothing)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    serial_peer line((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(line.ok());
    const std::size_t mark = unit.line_count();

    struct cut_case {
        bool write;  // 03 00 C1 v, else 02 00 41
        std::vector<std::size_t> cuts;
    };
    const cut_case cases[] = {{true, {1}},  {true, {2}},  {true, {3}},    {true, {1, 2, 3}},
                              {false, {1}}, {false, {2}}, {false, {1, 2}}};
    uint8_t source = 1;
    for (const auto pause : {10ms, 1000ms}) {
        for (const cut_case& c : cases) {
            const std::string what = std::string(c.write ? "write" : "read") + " cut " +
                                     std::to_string(c.cuts.front()) + (c.cuts.size() > 1 ? "..." : "") + ", pause " +
                                     std::to_string(pause.count()) + " ms";
            if (c.write) {
                source = static_cast<uint8_t>(source % 12 + 1);
                ASSERT_TRUE(send_in_pieces(line, {0x03, 0x00, 0xC1, source}, c.cuts, pause));
                EXPECT_EQ(hex(line.receive(2, 10s)), hex(ACK)) << what << "\n" << unit.console_tail();
                EXPECT_EQ(hex(line.ask({0x02, 0x00, 0x41}, 4)), hex({0x03, 0x00, 0xC1, source})) << what;
            } else {
                ASSERT_TRUE(send_in_pieces(line, {0x02, 0x00, 0x41}, c.cuts, pause));
                EXPECT_EQ(hex(line.receive(4, 10s)), hex({0x03, 0x00, 0xC1, source})) << what << "\n"
                                                                                      << unit.console_tail();
            }
        }
    }
    // A zero count and a frame no one answers keep their ways.
    EXPECT_EQ(hex(line.ask({0x00}, 2)), hex({0x01, 0x88}));
    EXPECT_TRUE(line.ask({0x02, 0x00, 0x31}, 2).empty()) << "a silent group stays silent";
    EXPECT_EQ(hex(line.ask({0x02, 0x00, 0x41}, 4)), hex({0x03, 0x00, 0xC1, source}));
    for (const std::string& l : unit.lines_from(mark))
        EXPECT_EQ(l.find("timed out"), std::string::npos) << l;
}

// DA answers from the store's real result: ACK for a memory the flash held
// up well past three seconds, NAK for one whose flush failed; DB recalls.
TEST(SerialFrames, MemoryStoreAnswersFromTheStoreHoweverLongItTakes)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    serial_peer line((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(line.ok());
    const std::filesystem::path mems = unit.root() / "home/tarvos2/user_data/mems";
    const uint32_t bitmap_word_1 = (9u << 16) | 1;  // 9.0.1: memories 32 to 63
    const uint32_t result_word = (8u << 16) | 3;    // 8.0.3

    ASSERT_EQ(unit.command("fault fsync 1 wait4000 vx042"), "ok");
    ASSERT_TRUE(line.send({0x03, 0x00, 0xDA, 42}));
    EXPECT_EQ(hex(line.receive(2, 60s)), hex(ACK)) << unit.console_tail();
    EXPECT_EQ(unit.command("fault"), "none") << "the flush was held up";
    EXPECT_GT(std::filesystem::file_size(mems / "vx042.mem"), 0u);

    ASSERT_EQ(unit.command("fault fsync 1 EIO vx043"), "ok");
    EXPECT_EQ(hex(line.ask({0x03, 0x00, 0xDA, 43}, 2)), hex(NAK)) << unit.console_tail();
    EXPECT_FALSE(std::filesystem::exists(mems / "vx043.mem"));

    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    panel::command_link cmd;
    ASSERT_TRUE(cmd.connect(unit.address(), port + 1));
    std::vector<panel::pair> got;
    ASSERT_TRUE(cmd.get_values({bitmap_word_1}, got));
    EXPECT_TRUE(got.at(0).value & (1u << 10)) << "memory 42 is listed";
    EXPECT_FALSE(got.at(0).value & (1u << 11)) << "memory 43 is not";

    EXPECT_EQ(hex(line.ask({0x03, 0x00, 0xDB, 42}, 2)), hex(ACK)) << unit.console_tail();
    ASSERT_TRUE(cmd.get_values({result_word}, got));
    EXPECT_EQ(got.at(0).value, 0u);
}

}  // namespace
