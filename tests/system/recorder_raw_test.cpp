// Recorder commands from a command link, against a recorder played at the
// serial line's peer end: a reply of the whole 32 bytes the unit keeps for
// one comes back whole, and one more is refused; stray bytes in any number,
// a reply cut by a time-out and a reply that comes too late are never read
// as a later command's answer; a command whose requester was answered
// failed never reaches the recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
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
    if (!unit.wait_for(console_line::recorder_38k4.text(), 30s))
        return "no switch to 38,400 baud\n" + unit.console_tail();
    return "";
}

// A unit whose recorder is connected through a command link, with the
// recorder played at the line's peer end.
class connected_recorder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(connect_recorder(unit, link), "");
        recorder.emplace((unit.root() / "dev/ttymxc1.peer").string());
        ASSERT_TRUE(recorder->ok());
    }
    void TearDown() override
    {
        std::vector<uint8_t> r;
        EXPECT_TRUE(link.call(VX_COMMAND_RECORDER, {1}, r));  // disconnect
    }
    // About 1 s for a first byte.
    void shorten_first_byte_wait()
    {
        std::vector<uint8_t> r;
        ASSERT_TRUE(link.call(VX_COMMAND_RECORDER, {12, 1}, r));
    }

    vxsim_unit unit{{}};
    panel::command_link link;
    std::optional<serial_peer> recorder;
};
class RecorderRaw : public connected_recorder {};
class RecorderLine : public connected_recorder {};

TEST_F(RecorderRaw, AReplyOfTheWhole32BytesComesBackWhole)
{

    for (const uint32_t n : {1u, 31u, 32u}) {
        bytes answer;
        for (uint32_t i = 0; i < n; ++i)
            answer.push_back(static_cast<uint8_t>(0xA0 + i));
        // The recorder takes the one byte sent, then answers n bytes.
        auto played = std::async(std::launch::async, [&] {
            const bytes got = recorder->receive(1, 30s);
            recorder->send(answer);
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
}

// A recorder that answers one read after the unit gave up on it: the late
// bytes are dropped before the next command goes out, so the next read
// returns its own reply, not the one before.
TEST_F(RecorderRaw, ALateReplyIsNeverTakenForTheNextCommands)
{
    std::vector<uint8_t> r;
    shorten_first_byte_wait();

    const std::size_t mark = unit.line_count();
    EXPECT_FALSE(link.call(VX_COMMAND_RECORDER, {11, 2, 4, 0x61, 0x20}, r)) << "no answer within its time-out";
    EXPECT_EQ(recorder->receive(2, 10s), (bytes{0x61, 0x20}));
    ASSERT_TRUE(recorder->send({0xA0, 0xA1, 0xA2, 0xA3}));  // the answer, late

    auto played = std::async(std::launch::async, [&] {
        const bytes got = recorder->receive(2, 30s);
        recorder->send({0xB0, 0xB1, 0xB2, 0xB3});
        return got;
    });
    const bool ok = link.call(VX_COMMAND_RECORDER, {11, 2, 4, 0x61, 0x21}, r);
    EXPECT_EQ(played.get(), (bytes{0x61, 0x21}));
    ASSERT_TRUE(ok) << unit.console_tail();
    ASSERT_EQ(r.size(), 4u * 6);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(panel::word_at(r, 2 + i), 0xB0 + i) << "byte " << i;
    EXPECT_TRUE(unit.wait_line(
        [](const std::string& l) { return l.rfind(console_line::recorder_discarded.text(4), 0) == 0; }, mark, 10s))
        << unit.console_tail();
}

// A command as a table row: raw 61 2x asking 4 bytes, or framed play (20 01)
// and stop (20 00), which want the acknowledgement.
struct recorder_command {
    std::vector<uint32_t> words;
    bytes sent;
};
const recorder_command raw_61_20{{11, 2, 4, 0x61, 0x20}, {0x61, 0x20}};
const recorder_command raw_61_21{{11, 2, 4, 0x61, 0x21}, {0x61, 0x21}};
const recorder_command play{{4}, {0x20, 0x01, 0x21}};
const recorder_command stop{{5}, {0x20, 0x00, 0x20}};
const bytes ack = {0x10, 0x01, 0x11};
const bytes nak = {0x11, 0x12, 0x01, 0x24};
const bytes own_reply = {0xB0, 0xB1, 0xB2, 0xB3};

// The reply bytes of a raw command's answer.
bytes reply_bytes(const std::vector<uint8_t>& r)
{
    bytes out;
    for (std::size_t i = 2; i < r.size() / 4; ++i)
        out.push_back(static_cast<uint8_t>(panel::word_at(r, i)));
    return out;
}

bool discarded(vxsim_unit& unit, std::size_t mark, std::size_t n)
{
    return unit.wait_for(console_line::recorder_discarded.text(static_cast<long>(n)), 10s, mark).has_value();
}

// Stray bytes waiting on the line before a command, in any number: all are
// dropped, the command goes out, and its own answer is what it reports.
// Bytes of the acknowledgement's pattern make a silent recorder no success.
TEST_F(RecorderLine, StrayBytesInAnyNumberAreDroppedBeforeACommand)
{
    std::vector<uint8_t> r;
    shorten_first_byte_wait();

    struct burst_case {
        std::size_t burst;
        uint8_t pattern;  // 0x10: the acknowledgement's 10 01 11 over and over
        const recorder_command* command;
        bytes answer;  // empty: the recorder stays silent
    };
    const burst_case cases[] = {
        {0, 0xA5, &raw_61_20, own_reply},
        {4095, 0xA5, &raw_61_20, own_reply},
        {4097, 0xA5, &raw_61_20, own_reply},
        {20000, 0xA5, &raw_61_20, own_reply},
        {0, 0xA5, &play, ack},
        {4095, 0xA5, &play, ack},
        {4097, 0xA5, &play, ack},
        {20000, 0xA5, &play, ack},
        {4097, 0x10, &play, {}},
        {20000, 0x10, &play, {}},
    };
    for (const burst_case& c : cases) {
        const std::string what = std::to_string(c.burst) + " stray bytes before " +
                                 (c.command == &play ? "play" : "raw 61 20") + (c.answer.empty() ? ", silent" : "");
        bytes stray(c.burst, c.pattern);
        if (c.pattern == 0x10)
            for (std::size_t i = 0; i < stray.size(); ++i)
                stray[i] = ack[i % 3];
        const std::size_t mark = unit.line_count();
        // The burst is on the line before the command is asked for (the
        // part that does not fit goes on while the unit reads).
        auto burst = std::async(std::launch::async, [&] { return recorder->send_all(stray, 60s); });
        (void)burst.wait_for(2s);
        auto played = std::async(std::launch::async, [&] {
            const bytes got = recorder->receive(c.command->sent.size(), 60s);
            if (!c.answer.empty())
                recorder->send(c.answer);
            return got;
        });
        const bool ok = link.call(VX_COMMAND_RECORDER, c.command->words, r);
        EXPECT_TRUE(burst.get()) << what;
        EXPECT_EQ(played.get(), c.command->sent) << what;
        EXPECT_EQ(ok, !c.answer.empty()) << what << "\n" << unit.console_tail();
        if (ok && c.command == &raw_61_20) {
            EXPECT_EQ(reply_bytes(r), own_reply) << what;
        }
        if (c.burst > 0) {
            EXPECT_TRUE(discarded(unit, mark, c.burst)) << what << "\n" << unit.console_tail();
        }
    }
}

// A reply whose bytes pause past the time-out for a next byte: the command
// fails, and the rest of it, coming after the failure, is dropped before the
// next command goes out.
TEST_F(RecorderLine, AReplySplitAcrossATimeOutIsNoLaterCommandsAnswer)
{
    std::vector<uint8_t> r;

    struct split_case {
        const recorder_command* first;
        bytes head, rest;
        const recorder_command* next;
        bytes next_answer;
    };
    const split_case cases[] = {
        {&raw_61_20, {0xA0, 0xA1}, {0xA2, 0xA3}, &raw_61_21, own_reply},
        {&play, {0x10}, {0x01, 0x11}, &stop, ack},
    };
    for (const split_case& c : cases) {
        const std::size_t mark = unit.line_count();
        auto played = std::async(std::launch::async, [&] {
            bytes got = recorder->receive(c.first->sent.size(), 60s);
            recorder->send(c.head);
            std::this_thread::sleep_for(100ms);  // ten times a next byte's wait
            recorder->send(c.rest);
            const bytes next = recorder->receive(c.next->sent.size(), 60s);
            got.insert(got.end(), next.begin(), next.end());
            recorder->send(c.next_answer);
            return got;
        });
        EXPECT_FALSE(link.call(VX_COMMAND_RECORDER, c.first->words, r)) << "the reply was cut";
        const bool ok = link.call(VX_COMMAND_RECORDER, c.next->words, r);
        bytes sent = c.first->sent;
        sent.insert(sent.end(), c.next->sent.begin(), c.next->sent.end());
        EXPECT_EQ(played.get(), sent);
        EXPECT_TRUE(ok) << unit.console_tail();
        if (ok && c.next == &raw_61_21) {
            EXPECT_EQ(reply_bytes(r), own_reply);
        }
        EXPECT_TRUE(discarded(unit, mark, c.rest.size())) << unit.console_tail();
    }
}

// A recorder that answers a command after the unit gave up on it. When the
// late reply comes before the next command goes out, it is dropped and the
// next command reports its own answer; when it comes while the next command
// waits, ahead of that one's own, the next command fails rather than report
// another's answer, and the one after it is answered truthfully again.
TEST_F(RecorderLine, ALateReplyIsTakenForNoOtherCommandsAnswer)
{
    std::vector<uint8_t> r;
    shorten_first_byte_wait();

    struct late_case {
        const recorder_command* first;
        bytes late;
        const recorder_command* next;
        bytes next_answer;
        bool next_ok;
        bool while_next_waits;
    };
    const late_case cases[] = {
        {&raw_61_20, {0xA0, 0xA1, 0xA2, 0xA3}, &raw_61_21, own_reply, true, false},
        {&play, ack, &stop, nak, false, false},
        {&raw_61_20, {0xA0, 0xA1, 0xA2, 0xA3}, &raw_61_21, own_reply, false, true},
        {&play, ack, &stop, nak, false, true},
    };
    for (const late_case& c : cases) {
        const std::string what = std::string(c.first == &play ? "play" : "raw") +
                                 (c.while_next_waits ? ", late while the next waits" : ", late before the next");
        std::promise<void> first_done;
        auto played = std::async(std::launch::async, [&] {
            bytes got = recorder->receive(c.first->sent.size(), 60s);
            if (!c.while_next_waits) {
                first_done.get_future().wait();
                std::this_thread::sleep_for(100ms);
                recorder->send(c.late);
            }
            const bytes next = recorder->receive(c.next->sent.size(), 60s);
            got.insert(got.end(), next.begin(), next.end());
            bytes answer = c.while_next_waits ? c.late : bytes{};
            answer.insert(answer.end(), c.next_answer.begin(), c.next_answer.end());
            recorder->send(answer);
            return got;
        });
        EXPECT_FALSE(link.call(VX_COMMAND_RECORDER, c.first->words, r)) << what << ": no answer in time";
        first_done.set_value();
        const bool ok = link.call(VX_COMMAND_RECORDER, c.next->words, r);
        bytes sent = c.first->sent;
        sent.insert(sent.end(), c.next->sent.begin(), c.next->sent.end());
        EXPECT_EQ(played.get(), sent) << what;
        EXPECT_EQ(ok, c.next_ok) << what << "\n" << unit.console_tail();
        if (ok && c.next == &raw_61_21) {
            EXPECT_EQ(reply_bytes(r), own_reply) << what;
        }

        // The line is in step again: the next command has its own answer.
        auto again = std::async(std::launch::async, [&] {
            const bytes got = recorder->receive(raw_61_21.sent.size(), 60s);
            recorder->send({0xC0, 0xC1, 0xC2, 0xC3});
            return got;
        });
        EXPECT_TRUE(link.call(VX_COMMAND_RECORDER, raw_61_21.words, r)) << what << "\n" << unit.console_tail();
        EXPECT_EQ(again.get(), raw_61_21.sent) << what;
        EXPECT_EQ(reply_bytes(r), (bytes{0xC0, 0xC1, 0xC2, 0xC3})) << what;
    }
}

// Two links' commands on a line that does not go quiet: A's waits for the
// line, B's waits behind it on the one recorder and is answered failed at
// its bound. Once the line goes quiet, the first bytes that reach the
// recorder are the next command's own, never B's. (On a host so busy that
// the talk pauses, A's or B's command goes out before its answer: that is
// allowed, and drained before the talk stops.)
TEST_F(RecorderLine, ACommandAnsweredFailedNeverReachesTheRecorderAfterwards)
{
    shorten_first_byte_wait();
    panel::command_link other;
    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(other.connect(unit.address(), port + 1));
    other.set_reply_timeout(120000);
    link.set_reply_timeout(120000);

    std::atomic<bool> talking{true};
    std::thread talk([&] {
        const bytes b{0xA5};
        while (talking.load()) {
            (void)recorder->send(b);
            std::this_thread::sleep_for(2ms);
        }
    });
    const std::size_t mark = unit.line_count();
    auto a = std::async(std::launch::async, [&] {
        std::vector<uint8_t> r;
        return link.call(VX_COMMAND_RECORDER, play.words, r);
    });
    // B asks once A's command is on the recorder.
    EXPECT_TRUE(unit.wait_for(console_line::recorder_command.text(4), 30s, mark).has_value()) << unit.console_tail();
    std::vector<uint8_t> r;
    EXPECT_FALSE(other.call(VX_COMMAND_RECORDER, stop.words, r)) << "B waited past its bound";
    EXPECT_FALSE(a.get()) << "A's line never went quiet";
    // What the unit sent before B's answer (on a busy host only).
    (void)recorder->receive(1 << 16, 200ms);
    talking = false;
    talk.join();

    // The recorder acknowledges every command it is sent; the next one is
    // play again, from B.
    auto played = std::async(std::launch::async, [&] {
        bytes got = recorder->receive(3, 90s);
        recorder->send(ack);
        if (got != play.sent) {
            const bytes next = recorder->receive(3, 90s);
            got.insert(got.end(), next.begin(), next.end());
            recorder->send(ack);
        }
        return got;
    });
    EXPECT_TRUE(other.call(VX_COMMAND_RECORDER, play.words, r)) << unit.console_tail();
    EXPECT_EQ(played.get(), play.sent) << "the first bytes after B's answer are the next command's\n"
                                       << unit.console_tail();
}

}  // namespace
