// The serial line of a running unit as slow writers and faulty lines drive
// it: frames whose bytes come with pauses below and above the line's gap,
// lost and stray bytes, and memory stores that the flash holds up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::serial_peer;
using vxtest::slurp;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

const bytes ACK = {0x01, 0x80};
const bytes NAK = {0x01, 0x40};

bool boot(vxsim_unit& unit)
{
    return unit.start() && unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout) &&
           unit.wait_for(console_line::delayed_serial_start.text(), 60s);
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

// Cuts after every byte.
std::vector<std::size_t> every_boundary(const bytes& frame)
{
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < frame.size(); ++i)
        cuts.push_back(i);
    return cuts;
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
// once, with pauses below the line's gap: each frame answers as it does
// whole. Then frames written a byte at a time, 30 ms apart, as a USB
// adapter may deliver them.
TEST(SerialFrames, APauseBelowTheGapInsideAFrameLosesNothing)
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
    for (const auto pause : {10ms, 30ms}) {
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
    // 30 ms at every byte boundary: a write, then the program and preset
    // sources read by id (2.0.148, 2.0.149).
    const bytes write = {0x03, 0x00, 0xC2, 9};
    const bytes read_by_id = {0x0A, 0x00, 0x70, 0x94, 0x00, 0x02, 0x00, 0x95, 0x00, 0x02, 0x00};
    ASSERT_TRUE(send_in_pieces(line, write, every_boundary(write), 30ms));
    EXPECT_EQ(hex(line.receive(2, 10s)), hex(ACK)) << unit.console_tail();
    ASSERT_TRUE(send_in_pieces(line, read_by_id, every_boundary(read_by_id), 30ms));
    EXPECT_EQ(hex(line.receive(11, 10s)), hex({0x0A, 0x00, 0xF0, source, 0, 0, 0, 9, 0, 0, 0})) << unit.console_tail();

    // A zero count and a frame no one answers keep their ways.
    EXPECT_EQ(hex(line.ask({0x00}, 2)), hex({0x01, 0x88}));
    EXPECT_TRUE(line.ask({0x02, 0x00, 0x31}, 2).empty()) << "a silent group stays silent";
    EXPECT_EQ(hex(line.ask({0x02, 0x00, 0x41}, 4)), hex({0x03, 0x00, 0xC1, source}));
    for (const std::string& l : unit.lines_from(mark)) {
        EXPECT_EQ(l.find("timed out"), std::string::npos) << l;
        EXPECT_NE(l.rfind(console_line::partial_frame_dropped.starts(), 0), 0u) << l;
    }
}

// A writer that stops for longer than the gap inside a frame: the head is
// dropped with a console line, the tail that follows is no frame either,
// and nothing of it runs.
TEST(SerialFrames, AFramePausedLongerThanTheGapIsDroppedAndRunsNothing)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    serial_peer line((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(hex(line.ask({0x03, 0x00, 0xC1, 4}, 2)), hex(ACK));

    const std::size_t mark = unit.line_count();
    ASSERT_TRUE(line.send({0x03, 0x00, 0xC1}));
    EXPECT_TRUE(unit.wait_for(console_line::partial_frame_dropped.text(3), 10s, mark)) << unit.console_tail();
    ASSERT_TRUE(line.send({0x07}));
    EXPECT_TRUE(unit.wait_for(console_line::partial_frame_dropped.text(1), 10s, mark)) << unit.console_tail();
    EXPECT_EQ(hex(line.ask({0x02, 0x00, 0x41}, 4)), hex({0x03, 0x00, 0xC1, 4})) << "no answer came, nothing ran";
}

// A lost, stray, doubled or extra byte, then a peer that hears nothing for
// 150 ms and sends again: its next frame is answered, and program, preset
// and memory 3 are as its frames left them.
TEST(SerialFrames, AfterALostOrStrayByteTheNextFrameIsAnsweredAndNothingElseRuns)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    serial_peer line((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(line.ok());
    const std::filesystem::path memory_3 = unit.root() / "home/tarvos2/user_data/mems/vx003.mem";

    // Memory 3 holds program 11 and preset 12; 7 and 6 are on air.
    for (const bytes& f : {bytes{0x03, 0x00, 0xC1, 11}, bytes{0x03, 0x00, 0xC2, 12}, bytes{0x03, 0x00, 0xDA, 3},
                           bytes{0x03, 0x00, 0xC1, 7}, bytes{0x03, 0x00, 0xC2, 6}})
        ASSERT_EQ(hex(line.ask(f, 2)), hex(ACK)) << hex(f) << unit.console_tail();
    const std::string stored = slurp(memory_3);
    ASSERT_FALSE(stored.empty());

    const bytes poll = {0x02, 0x00, 0x41};
    const bytes status = {0x03, 0x00, 0x6E, 0x00};
    const bytes read_by_id = {0x0A, 0x00, 0x70, 0x94, 0x00, 0x02, 0x00, 0x95, 0x00, 0x02, 0x00};
    struct fault_case {
        const char* what;
        bytes before;  // what the line carried, answered by nothing
        bytes frame;   // the peer's next frame
        std::size_t answer_bytes;
        bytes answer_head;
    };
    const fault_case cases[] = {
        {"C1 lost its source", {0x03, 0x00, 0xC1}, poll, 4, {0x03, 0x00, 0xC1, 7}},
        {"DA lost its number", {0x03, 0x00, 0xDA}, status, 10, {0x09, 0x00, 0xEE}},
        {"DB lost its number", {0x03, 0x00, 0xDB}, status, 10, {0x09, 0x00, 0xEE}},
        {"stray 80", {0x80}, poll, 4, {0x03, 0x00, 0xC1, 7}},
        {"stray 05", {0x05}, poll, 4, {0x03, 0x00, 0xC1, 7}},
        {"stray FF", {0xFF}, poll, 4, {0x03, 0x00, 0xC1, 7}},
        {"stray 80 just before a poll", {0x80, 0x02, 0x00, 0x41}, poll, 4, {0x03, 0x00, 0xC1, 7}},
        {"stray 05 just before a status poll", {0x05, 0x03, 0x00, 0x6E, 0x00}, status, 10, {0x09, 0x00, 0xEE}},
        {"doubled count byte", {0x03, 0x03, 0x00, 0xC1, 0x05}, poll, 4, {0x03, 0x00, 0xC1, 7}},
        {"70 read cut by a restart",
         {0x0A, 0x00, 0x70, 0x94, 0x00},
         read_by_id,
         11,
         {0x0A, 0x00, 0xF0, 7, 0, 0, 0, 6, 0, 0, 0}},
    };
    for (const fault_case& c : cases) {
        ASSERT_TRUE(line.send(c.before));
        // The peer's reply time-out: 150 ms in which no answer comes.
        EXPECT_EQ(hex(line.receive(16, 150ms)), "") << c.what;
        const bytes got = line.ask(c.frame, c.answer_bytes);
        EXPECT_EQ(hex(bytes(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), c.answer_head.size())))),
                  hex(c.answer_head))
            << c.what << "\n"
            << unit.console_tail();
        EXPECT_EQ(got.size(), c.answer_bytes) << c.what;
        EXPECT_EQ(hex(line.ask(poll, 4)), hex({0x03, 0x00, 0xC1, 7})) << c.what;
        EXPECT_EQ(hex(line.ask({0x02, 0x00, 0x42}, 4)), hex({0x03, 0x00, 0xC2, 6})) << c.what;
        EXPECT_TRUE(slurp(memory_3) == stored) << c.what << ": memory 3 was written";
    }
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
