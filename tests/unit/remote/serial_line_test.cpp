// The serial driver and the recorder on the virtual board's serial line:
// the test plays the keyboard panel or the recorder at the peer end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "board/console_lines.h"
#include "board/system_driver.h"
#include "platform/os.h"
#include "remote/command_relay.h"
#include "remote/vxproc_recorder_driver.h"
#include "remote/vxproc_serial_driver.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"

namespace {

using namespace std::chrono_literals;
using bytes = std::vector<uint8_t>;

// A failed open ends only this helper, since an ASSERT returns from the function it stands in; the
// caller then goes on without the file. Opening for writing replaces what an earlier case left
// under the same name.
void write_root_file(const char* name, const std::string& data)
{
    FILE* f = os::fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Filled once by line_unit() and shared by every SerialLine test. The three objects are never
// deleted, because the driver's thread goes on using them until the process ends.
struct unit {
    system_driver* board = nullptr;
    switcher_state* state = nullptr;
    vxproc_serial_driver* serial = nullptr;
    std::string console;
};

// One line per process: the driver's thread runs for good.
unit& line_unit()
{
    // The lambda runs on the first call only. gtest allows one stdout capture at a time, so that
    // first call must not fall inside a test's own capture; SetUp makes it before a test body
    // starts.
    static unit u = [] {
        unit x;
        // Both files have to exist before initialise() runs, as the versions it prints come from
        // them. The bytes 08 01 are read low byte first as 0x108, and the third byte does not show
        // in the version. "Panel 1.7" gives 0x107, with the major number in the high byte.
        write_root_file("firmware_qx7400.bin", std::string("\x08\x01\x55", 3));
        write_root_file("keyboard_sw_version.dat", "Panel 1.7\nsecond line\n");
        testing::internal::CaptureStdout();
        x.board = new system_driver;
        x.state = new switcher_state{};
        x.serial = new vxproc_serial_driver;
        x.serial->initialise(*x.board, 3, 0, *x.state);
        x.console = testing::internal::GetCapturedStdout();
        return x;
    }();
    return u;
}

// Opens the peer end afresh for each test, while the driver behind it stays the same. A test must
// therefore leave the line as the next one expects it: at the panel's speed, with the link off.
class SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        line_unit();
        // Without O_NONBLOCK a read on a silent line would hang and receive() could not keep its
        // time limit. O_NOCTTY keeps the line from becoming the test's controlling terminal.
        peer_ = ::open(vxsim::serial_peer_path(1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer_, 0);
        // The line outlives each test, so bytes sent late in the last one could otherwise be taken
        // for this one's answer.
        drain();
    }
    void TearDown() override
    {
        if (vxproc_serial_driver::recorder_connected())
            (void)vxproc_serial_driver::disconnect_38k4();
        // Has to follow the disconnect, which can turn the panel link back on. In the other order
        // the next test could start with the link enabled.
        line_unit().serial->set_link_enabled(false);
        ::close(peer_);
    }
    void send(const bytes& b) { ASSERT_EQ(::write(peer_, b.data(), b.size()), ssize_t(b.size())); }
    // Up to n bytes, waiting at most limit for them.
    bytes receive(size_t n, std::chrono::milliseconds limit = 3000ms)
    {
        bytes out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            uint8_t buf[64];
            // Asks for no more than is still missing, so bytes beyond n stay on the line for the
            // next call. With nothing waiting the read fails at once, which counts here as "try
            // again in 1 ms".
            const ssize_t r = ::read(peer_, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0)
                out.insert(out.end(), buf, buf + r);
            else
                std::this_thread::sleep_for(1ms);
        }
        return out;
    }
    // Wants far more bytes than a test normally leaves, so it usually runs its full 20 ms and also
    // catches bytes still on their way.
    void drain() { receive(1000, 20ms); }
    int peer_ = -1;
};

TEST_F(SerialLine, StartUpReadsTheFirmwareVersionsAndOpensAt19200)
{
    const std::string& c = line_unit().console;
    EXPECT_NE(c.find("Serial Driver Init: rs232_ok: 1\n"), std::string::npos) << c;
    EXPECT_NE(c.find("kbd file verion: 0x108\n"), std::string::npos) << c;
    EXPECT_NE(c.find("fake keyboard_sw_version: 0x107\n"), std::string::npos) << c;
    EXPECT_EQ(vxproc_serial_driver::firmware_file_version(), 0x108);
    EXPECT_EQ(vxproc_serial_driver::panel_software_version(), 0x107);
    EXPECT_EQ(vxsim::serial_settings(1).speed, 19200u);
    EXPECT_FALSE(line_unit().serial->link_enabled());
}

TEST_F(SerialLine, Gpio19IsWrittenAtStartAndThenOnlyOnAChange)
{
    unit& u = line_unit();
    EXPECT_EQ(vxsim::gpio_output_level(19), 0);
    // Earlier tests in the same process may have written the pin too, so the counts below are
    // compared with this one and not with a fixed number.
    const unsigned at_start = vxsim::gpio_write_count(19);
    EXPECT_GE(at_start, 1u);
    for (int i = 0; i < 5; ++i)
        u.serial->field_update(0, nullptr);
    EXPECT_EQ(vxsim::gpio_write_count(19), at_start);
    // Two fields at the new level make one write, and going back to 0 makes the second. That last
    // step also leaves the level at 0, which the first check of this test relies on when tests are
    // repeated.
    u.serial->field_update(1, nullptr);
    u.serial->field_update(1, nullptr);
    EXPECT_EQ(vxsim::gpio_output_level(19), 1);
    EXPECT_EQ(vxsim::gpio_write_count(19), at_start + 1);
    u.serial->field_update(0, nullptr);
    EXPECT_EQ(vxsim::gpio_write_count(19), at_start + 2);
}

TEST_F(SerialLine, ThePanelIsAnsweredOnlyWhileTheLinkIsEnabled)
{
    unit& u = line_unit();
    u.state->switcher.me[0].program_source = 30;
    // The first byte counts the bytes after it: 2 here, 3 in the answer, 1 in the acknowledgement
    // below. These bytes are not lost while the link is off; they wait on the line and are
    // answered once it is enabled.
    send({0x02, 0x00, 0x41});
    EXPECT_TRUE(receive(4, 300ms).empty()) << "no byte is read before the link starts";
    u.serial->set_link_enabled(true);
    EXPECT_EQ(receive(4), (bytes{0x03, 0x00, 0xC1, 18})) << "the waiting frame is read once enabled";
    // Source numbers differ between the line and the state. Source 30 was read back as 18 above,
    // and 0x14 sent here is stored as 0.
    send({0x03, 0x00, 0xC1, 0x14});
    EXPECT_EQ(receive(2), (bytes{0x01, 0x80}));
    EXPECT_EQ(u.state->switcher.me[0].program_source, 0);
}

TEST_F(SerialLine, StatusWaitIsReleasedByTheFieldHook)
{
    unit& u = line_unit();
    u.serial->set_link_enabled(true);
    send({0x03, 0x00, 0x6E, 0x01});
    EXPECT_TRUE(receive(10, 150ms).empty()) << "waits for the next field";
    // The test calls the hook itself, so the answer can only come after this line. The silence
    // checked before it shows that the driver was waiting and not merely slow.
    u.serial->field_update(0, nullptr);
    EXPECT_EQ(receive(10).size(), 10u);
}

TEST_F(SerialLine, RecorderConnectSilencesThePanelAndDisconnectRestoresTheLinkItFound)
{
    unit& u = line_unit();
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    EXPECT_EQ(vxsim::serial_settings(1).speed, 38400u);
    EXPECT_FALSE(u.serial->link_enabled());
    u.serial->set_link_enabled(true);  // the 40th field comes meanwhile
    EXPECT_FALSE(u.serial->link_enabled()) << "the panel stays off while the recorder is connected";
    send({0x02, 0x00, 0x41});
    EXPECT_TRUE(receive(4, 200ms).empty());
    drain();
    ASSERT_TRUE(rec.command(1, nullptr, 0));
    EXPECT_EQ(vxsim::serial_settings(1).speed, 19200u);
    // The link was off when the recorder connected, so it is on now because of the request made in
    // between: a request during the connection is remembered and takes effect at the disconnect.
    EXPECT_TRUE(u.serial->link_enabled());

    u.serial->set_link_enabled(false);
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    ASSERT_TRUE(rec.command(1, nullptr, 0));
    EXPECT_FALSE(u.serial->link_enabled()) << "a link that was off stays off";
}

// The recorder's end: reads what the unit sends, then answers.
std::future<bytes> play_recorder(int peer, size_t expect, bytes answer)
{
    // The policy makes the peer run at once on its own thread, which it must, as the command
    // blocks until it is answered. Callers have to keep the future: its destructor waits for the
    // thread, so a discarded one would stall before the command was even sent.
    return std::async(std::launch::async, [peer, expect, answer] {
        bytes got;
        // If the unit sends too little, the peer stops here, still writes its answer and returns
        // the short list, so the caller's comparison fails instead of hanging.
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (got.size() < expect && std::chrono::steady_clock::now() < end) {
            uint8_t b;
            if (::read(peer, &b, 1) == 1)
                got.push_back(b);
            else
                std::this_thread::sleep_for(1ms);
        }
        // The negation uses the result of write(), as some compilers warn about an ignored result
        // even behind a cast to void.
        if (!answer.empty())
            (void)!::write(peer, answer.data(), answer.size());
        return got;
    });
}

TEST_F(SerialLine, FramedRecorderCommandsCarryTheirChecksumAndWantTheAcknowledgement)
{
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    // The last byte is the low byte of the sum of those before it. For code 6, 0x44 + 0x14 + 0xFF
    // + 1 + 2 + 3 = 0x15D, sent as 0x5D. Only the low byte of an argument goes out, so 0x101 in
    // code 7 becomes 0x01.
    const struct {
        int32_t code;
        std::vector<int32_t> args;
        bytes sent;
    } cases[] = {
        {2, {}, {0x00, 0x0C, 0x0C}},
        {3, {}, {0x00, 0x1D, 0x1D}},
        {4, {}, {0x20, 0x01, 0x21}},
        {5, {}, {0x20, 0x00, 0x20}},
        {6, {1, 2, 3}, {0x44, 0x14, 0xFF, 0x01, 0x02, 0x03, 0x5D}},
        {7, {0x101, 0x22, 0x33}, {0x44, 0x31, 0xFF, 0x01, 0x22, 0x33, 0xCA}},
        {8, {}, {0x20, 0x30, 0x50}},
        {9, {0x40}, {0x21, 0x13, 0x40, 0x74}},
        {10, {0x05}, {0x21, 0x23, 0x05, 0x49}},
    };
    for (const auto& c : cases) {
        auto peer = play_recorder(peer_, c.sent.size(), {0x10, 0x01, 0x11});
        EXPECT_TRUE(rec.command(c.code, c.args.data(), int(c.args.size()))) << c.code;
        EXPECT_EQ(peer.get(), c.sent) << c.code;
        // The acknowledgement is used up by the command itself and is not offered as a reply.
        EXPECT_EQ(rec.reply_length(), 0);
    }
    // 0x10 + 0x01 is 0x11, so the last byte is one too high.
    auto wrong = play_recorder(peer_, 3, {0x10, 0x01, 0x12});
    EXPECT_FALSE(rec.command(4, nullptr, 0)) << "a wrong acknowledgement fails";
    // Waits for the peer thread, which must be done with the descriptor before TearDown closes it.
    wrong.get();
}

TEST_F(SerialLine, RawRecorderCommandCollectsItsReply)
{
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    // The words are the number of bytes to send, the number to read back, then the bytes
    // themselves. Unlike the framed commands they go out with no checksum added.
    const int32_t args[] = {2, 4, 0x61, 0x20};
    auto peer = play_recorder(peer_, 2, {0x61, 0x20, 0x05, 0x99});
    EXPECT_TRUE(rec.command(11, args, 4));
    EXPECT_EQ(peer.get(), (bytes{0x61, 0x20}));
    int32_t words[8] = {};
    ASSERT_EQ(rec.reply(words, 8), 4);
    EXPECT_EQ((std::vector<int32_t>{words, words + 4}), (std::vector<int32_t>{0x61, 0x20, 0x05, 0x99}));

    // More bytes to send than words given, or more to read than the buffer.
    const int32_t too_many[] = {3, 1, 0x61, 0x20};
    EXPECT_FALSE(rec.command(11, too_many, 4));
    const int32_t too_long[] = {1, 33, 0x61};
    EXPECT_FALSE(rec.command(11, too_long, 3));
    const int32_t none[] = {1, 0, 0x61};
    EXPECT_FALSE(rec.command(11, none, 3));
    // The refused commands have also cleared the four bytes of the earlier reply, so a caller
    // cannot read an old answer after a failure.
    EXPECT_EQ(rec.reply_length(), 0);
}

// A reply that comes after its command gave up is dropped before the next
// command goes out: every answer belongs to the command that asked.
TEST_F(SerialLine, ALateRecorderReplyIsNeverTakenForTheNextCommands)
{
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    // Command 12 sets how long a command waits for its first answer byte. With 0 the next command
    // is sent but gives up without looking for an answer, which makes the reply below late for
    // certain.
    const int32_t no_wait[] = {0};
    ASSERT_TRUE(rec.command(12, no_wait, 1));
    EXPECT_FALSE(rec.command(4, nullptr, 0)) << "no attempt for the first byte";
    EXPECT_EQ(receive(3), (bytes{0x20, 0x01, 0x21}));
    send({0x10, 0x01, 0x11});  // the acknowledgement, late
    // Gives the next command time to wait again; with 0 still set it would fail whatever the peer
    // answered.
    const int32_t one[] = {1};
    ASSERT_TRUE(rec.command(12, one, 1));
    testing::internal::CaptureStdout();
    const int32_t args[] = {2, 4, 0x61, 0x21};
    // None of these bytes occurs in the late acknowledgement, so a leftover byte taken as part of
    // the answer would show in the comparison.
    auto peer = play_recorder(peer_, 2, {0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_TRUE(rec.command(11, args, 4));
    EXPECT_EQ(peer.get(), (bytes{0x61, 0x21}));
    const std::string console = testing::internal::GetCapturedStdout();
    int32_t words[4] = {};
    ASSERT_EQ(rec.reply(words, 4), 4);
    EXPECT_EQ((std::vector<int32_t>{words, words + 4}), (std::vector<int32_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_NE(console.find("Recorder: discarded 3 bytes left from an earlier reply"), std::string::npos) << console;
}

// A stand-in line with a clock of its own: until told to stop talking each
// look finds a byte, and every pause between looks is 2 ms. Bytes sent are
// kept; reads take the answer set.
class talking_line final : public recorder_line {
public:
    clock::time_point now() override
    {
        std::lock_guard<std::mutex> l(lock_);
        return t_;
    }
    // A look never moves the clock; only pause() does. While talking it reports one byte heard
    // just now, and afterwards none, with quiet reached once the time since the last byte is long
    // enough.
    look drop_waiting(clock::time_point since, std::chrono::milliseconds quiet) override
    {
        std::lock_guard<std::mutex> l(lock_);
        ++looks_;
        if (talking_)
            return {1, false, t_};
        return {0, t_ - since >= quiet, since};
    }
    void pause() override
    {
        {
            std::lock_guard<std::mutex> l(lock_);
            t_ += 2ms;
        }
        // Sleeps with the lock released, so that the test thread can stop the talking or read the
        // counts meanwhile. The flag is atomic because it is read here outside the lock.
        if (real_pause_)
            std::this_thread::sleep_for(1ms);
    }
    bool write_byte(uint8_t byte) override
    {
        std::lock_guard<std::mutex> l(lock_);
        sent_.push_back(byte);
        return true;
    }
    // All or nothing, and without waiting: if fewer than n bytes are set, it fails and leaves them
    // in place. A test must therefore set the answer before it gives the command.
    bool read_bytes(uint8_t* buffer, int n) override
    {
        std::lock_guard<std::mutex> l(lock_);
        if (answer_.size() < size_t(n))
            return false;
        std::copy(answer_.begin(), answer_.begin() + n, buffer);
        answer_.erase(answer_.begin(), answer_.begin() + n);
        return true;
    }
    // Kept apart from lock_, which the methods take themselves. If one mutex served both, a caller
    // holding the port while using the line would lock it twice and hang.
    std::mutex& port_mutex() override { return port_; }
    bool recorder_connected() override { return true; }

    void stop_talking()
    {
        std::lock_guard<std::mutex> l(lock_);
        talking_ = false;
    }
    void answer(const bytes& b)
    {
        std::lock_guard<std::mutex> l(lock_);
        answer_ = b;
    }
    // Pauses take 1 ms of real time as well, for a requester's real limit.
    void pause_for_real() { real_pause_ = true; }
    long looks() const
    {
        std::lock_guard<std::mutex> l(lock_);
        return looks_;
    }
    bytes sent() const
    {
        std::lock_guard<std::mutex> l(lock_);
        return sent_;
    }

private:
    mutable std::mutex lock_;
    std::mutex port_;
    // Starts at the clock's zero point, so only differences between two times mean anything.
    clock::time_point t_{};
    bool talking_ = true;
    std::atomic<bool> real_pause_{false};
    long looks_ = 0;
    bytes sent_;
    bytes answer_;
};

// A line that never goes quiet holds a command no longer than the limit,
// however many bytes it brings; once it stops, quiet is found 20 ms after
// its last byte. Judged on the stand-in's own clock and count of looks.
TEST(RecorderQuietWait, ALineThatNeverGoesQuietHoldsNoOneLongerThanTheLimit)
{
    talking_line line;
    const auto t0 = line.now();
    const auto busy = vxproc_recorder_driver::wait_for_quiet(line, t0, vxproc_recorder_driver::quiet, 300ms, nullptr);
    EXPECT_FALSE(busy.quiet);
    EXPECT_EQ(line.now() - t0, 300ms) << "the limit holds";
    // 300 ms in pauses of 2 ms is 150 pauses, with a look before the first and after each one:
    // 151. Each look drops one byte, and the last falls exactly on the limit.
    EXPECT_EQ(line.looks(), 151) << "a look every 2 ms, and one at the start";
    EXPECT_EQ(busy.dropped, 151);
    EXPECT_EQ(busy.last_heard, t0 + 300ms);

    line.stop_talking();
    const auto last = line.now();
    const auto later = vxproc_recorder_driver::wait_for_quiet(line, last, vxproc_recorder_driver::quiet, 10s, nullptr);
    EXPECT_TRUE(later.quiet);
    EXPECT_EQ(later.dropped, 0);
    EXPECT_EQ(line.now() - last, vxproc_recorder_driver::quiet);

    // The whole command on that line: not sent, at the limit.
    talking_line chatter;
    vxproc_recorder_driver rec(chatter);
    const auto c0 = chatter.now();
    EXPECT_FALSE(rec.command(4, nullptr, 0));
    EXPECT_TRUE(chatter.sent().empty());
    // The command uses the driver's own limit here, and the time shows that it gave up exactly
    // there without writing a byte.
    EXPECT_EQ(chatter.now() - c0, vxproc_recorder_driver::quiet_limit);
}

// The unit's line: bytes waiting in any number are all read and dropped, and
// the line is then found quiet.
TEST_F(SerialLine, BytesWaitingOnTheLineAreAllDroppedBeforeQuietIsFound)
{
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    // The larger number shows that dropping does not end after a first small batch. send() wants
    // the whole block taken by one write, so the number must also fit what the line can buffer.
    for (const size_t n : {size_t(1), size_t(3000)}) {
        send(bytes(n, 0xA5));
        const auto r = vxproc_serial_driver::drop_until_quiet(std::chrono::steady_clock::now(),
                                                              vxproc_recorder_driver::quiet, 10s);
        EXPECT_TRUE(r.quiet) << n;
        EXPECT_EQ(r.dropped, long(n));
    }
}

command_relay& recorder_test_relay()
{
    // Never deleted, so no destructor has to deal with the worker when the process exits.
    static command_relay* r = new command_relay("recorder test relay");
    return *r;
}

// A requester answered while its command waits for the line to go quiet:
// the command never goes onto the line, even once the line is quiet, and
// the wait ends. A requester answered in time sees its command go out and
// its answer taken, as without a relay.
TEST(RecorderRequester, ACommandWhoseRequesterWasAnsweredIsNeverSent)
{
    // Shared because the job outlives its requester: run() returns after 50 ms while the command
    // is still waiting. The job holds the line as well as the driver, since the driver was given
    // only a reference to it.
    auto line = std::make_shared<talking_line>();
    line->pause_for_real();
    auto rec = std::make_shared<vxproc_recorder_driver>(*line);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(recorder_test_relay().run(
        [line, rec](command_relay::request& requester) { return rec->command(5, nullptr, 0, &requester); }, 50ms));
    // Comes only after the requester was answered. From here on the line would let the command
    // out, so an empty list of sent bytes shows that the requester's giving up held it back.
    line->stop_talking();
    EXPECT_TRUE(recorder_test_relay().run([] { return true; }, 60s)) << "the given-up command has ended";
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(line->sent().empty()) << "nothing went onto the line";
    // The busy text would mean that the wait had run to its own limit; its absence shows that the
    // wait ended because the requester had gone.
    EXPECT_EQ(console.find(console_line::recorder_line_busy.text()), std::string::npos) << console;

    line->answer({0x10, 0x01, 0x11});
    EXPECT_TRUE(recorder_test_relay().run(
        [line, rec](command_relay::request& requester) { return rec->command(4, nullptr, 0, &requester); }, 60s));
    EXPECT_EQ(line->sent(), (bytes{0x20, 0x01, 0x21}));
}

TEST_F(SerialLine, RecorderRefusesCommandsWhileNotConnectedAndUnknownCodes)
{
    vxproc_recorder_driver rec;
    ASSERT_FALSE(vxproc_serial_driver::recorder_connected());
    // Codes 0 and 1 connect and disconnect and 12 sets the wait, so the loop covers only the codes
    // that would talk to a recorder.
    for (int32_t code = 2; code <= 11; ++code) {
        const int32_t args[] = {1, 1, 0x61};
        EXPECT_FALSE(rec.command(code, args, 3)) << code;
    }
    EXPECT_TRUE(receive(16, 100ms).empty()) << "nothing reached the panel line";
    EXPECT_FALSE(rec.command(13, nullptr, 0));
    EXPECT_FALSE(rec.command(-1, nullptr, 0));
}

TEST_F(SerialLine, SilentRecorderCostsTheFirstByteWait)
{
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    EXPECT_EQ(vxproc_serial_driver::first_byte_wait(), 30);
    const int32_t none[] = {0};
    EXPECT_TRUE(rec.command(12, none, 1));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(rec.command(2, nullptr, 0)) << "no attempt for the first byte";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);

    const int32_t one[] = {1};
    EXPECT_TRUE(rec.command(12, one, 1));
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(rec.command(2, nullptr, 0));
    // 500 times 2 ms is about a second; the bound of 900 ms leaves room for rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms) << "500 attempts 2 ms apart";
    drain();
    // The wait is shared by all driver objects, so a value set in one test would carry over to
    // others if connecting did not reset it.
    ASSERT_TRUE(rec.command(1, nullptr, 0));
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    EXPECT_EQ(vxproc_serial_driver::first_byte_wait(), 30) << "every connect sets 30 again";
}

TEST_F(SerialLine, ClosingTheConnectingLinkSwitchesBackToThePanel)
{
    vxproc_recorder_driver rec;
    ASSERT_TRUE(rec.command(0, nullptr, 0));
    // The link is told by the thread that calls: only the one that gave the connect command can
    // close it. The join makes sure the call is over before its effect is checked.
    std::thread other([&] { rec.link_closed(); });
    other.join();
    EXPECT_TRUE(vxproc_serial_driver::recorder_connected()) << "another link's close changes nothing";
    rec.link_closed();
    EXPECT_FALSE(vxproc_serial_driver::recorder_connected());
    EXPECT_EQ(vxsim::serial_settings(1).speed, 19200u);
}

// --- pieces without the line --------------------------------------------------------------

TEST(FaderRamp, HalfScaleTenFieldsLaterArrivesInTwelveSteps)
{
    serial_fader_ramp ramp;
    float position = 0.0f;
    // A first report at the resting place starts the field count without moving the fader. The ten
    // fields after it make the next report's ramp 12 steps long.
    ramp.start(0.0f, position);
    for (int i = 0; i < 10; ++i)
        ramp.field_step(position);
    // 32760 of 65520 is half scale, so the target is 50 and each step 50 / 12, about 4.17.
    ramp.start(32760 * 100.0f / 65520, position);
    EXPECT_NEAR(ramp.get().step, 50.0f / 12, 1e-5f);
    for (int i = 0; i < 12; ++i)
        ramp.field_step(position);
    EXPECT_NEAR(position, 50.0f, 1e-3f);
    for (int i = 0; i < 5; ++i)
        ramp.field_step(position);
    EXPECT_NEAR(position, 50.0f, 50.0f / 12 + 1e-3f) << "never more than one step past";
    const float stopped = position;
    ramp.field_step(position);
    EXPECT_EQ(position, stopped);
}

// 14 minutes idle at 50 fields a second: the first report after it moves the
// fader as one after a short pause does, and it arrives within half a second.
TEST(FaderRamp, TheFirstReportAfterALongPauseMovesAsAfterAShortOne)
{
    // A ramp has two steps more than the fields since the last report, so this pause is the
    // longest whose ramp still fits without being cut.
    constexpr int short_pause = serial_fader_ramp::longest_ramp - 2;
    // The pauses are the short one, 42000 fields and about two million. After all three the step
    // must be the same, so the count may neither stretch the ramp nor overflow.
    for (const int pause : {short_pause, 14 * 60 * 50, 0x7fffffff / 1024}) {
        serial_fader_ramp ramp;
        float position = 0.0f;
        ramp.start(0.0f, position);
        for (int i = 0; i < pause; ++i)
            ramp.field_step(position);
        ramp.start(100.0f, position);
        EXPECT_NEAR(ramp.get().step, 100.0f / serial_fader_ramp::longest_ramp, 1e-4f) << pause;
        for (int i = 0; i < serial_fader_ramp::longest_ramp; ++i)
            ramp.field_step(position);
        EXPECT_EQ(position, 100.0f) << pause;
    }
}

TEST(FaderRamp, ClampsAtExactlyHundredAndZero)
{
    serial_fader_ramp ramp;
    float position = 90.0f;
    ramp.start(100.0f, position);  // counter 1: one step of 10
    ramp.field_step(position);
    EXPECT_EQ(position, 100.0f);
    EXPECT_EQ(ramp.get().step, 0.0f);
    position = 3.0f;
    // The target lies below the range, so the ramp has to end at 0 and not follow the report to
    // -20.
    ramp.start(-20.0f, position);
    for (int i = 0; i < 3; ++i)
        ramp.field_step(position);
    EXPECT_EQ(position, 0.0f);
    position = 130.0f;  // raw from elsewhere
    // Field steps also bring back a position that was set from outside and not by a ramp.
    ramp.field_step(position);
    EXPECT_EQ(position, 100.0f);
}

// Every ordered comparison with NaN is false, so a NaN step would slip past limit checks and spoil
// each later position. The step has to stay 0.
TEST(FaderRamp, ANaNPositionStartsNoRamp)
{
    serial_fader_ramp ramp;
    float position = std::nanf("");
    ramp.start(50.0f, position);
    EXPECT_EQ(ramp.get().step, 0.0f);
}

TEST(KeyboardFiles, OverrideFirstLineParsesAsWordAndMajorMinor)
{
    // The minor number is read as a whole number, so 2.10 gives 0x20A. Nine digits are accepted
    // and ten refused, even where the value would fit an int. The minor is not cut to a byte:
    // 999999999 is simply combined with the major's bits.
    const std::pair<std::string, int> cases[] = {{"Panel 1.7\n", 0x107},
                                                 {"x 2.10", 0x20A},
                                                 {"Panel 1\n", -1},
                                                 {"", -1},
                                                 {"1.7 Panel", -1},
                                                 {std::string(60, 'a') + " 1.2", -1},
                                                 // Beyond int: refused, not read as whatever the C library makes of it.
                                                 {"Panel 4294967299.1", -1},
                                                 {"Panel 1.4294967297", -1},
                                                 {"Panel 1.1000000000", -1},
                                                 {"Panel 1.999999999", static_cast<int>((1u << 8) | 999999999u)}};
    for (const auto& [text, want] : cases) {
        write_root_file("override.txt", text);
        // Starts at the value that stands for a refusal, so the comparison below also shows that a
        // refused file leaves the caller's variable alone.
        int v = -1;
        const bool ok = read_keyboard_version_override("override.txt", &v);
        EXPECT_EQ(ok, want >= 0) << text;
        EXPECT_EQ(v, want) << text;
    }
    int v = 5;
    EXPECT_FALSE(read_keyboard_version_override("no_such_file", &v));
    EXPECT_EQ(v, 5);
    write_root_file("fw.bin", "\x01");
    // A version needs two bytes. A short file and a missing one both give 0, so a caller cannot
    // tell them apart.
    EXPECT_EQ(read_keyboard_firmware_version("fw.bin"), 0) << "one byte is too short";
    EXPECT_EQ(read_keyboard_firmware_version("no_such_file"), 0);
}

}  // namespace
