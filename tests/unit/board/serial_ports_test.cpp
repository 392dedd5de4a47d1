/*
 * Drives the serial port calls of one shared system_driver against the far end of a
 * pseudo-terminal supplied by the virtual board. The fixture opens that far end for each test and
 * closes both ends afterwards, so a test starts with the port closed and opens it itself. Bytes
 * sent from the peer are read back through the driver, and bytes written by the driver are read at
 * the peer. Since a byte needs time to cross, the tests poll up to a deadline or sleep before they
 * expect it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

#include "board/system_driver.h"
#include "sim/virtual_board.h"

namespace {

using namespace std::chrono_literals;

// The driver's id for the line that the virtual board numbers 1.
constexpr int port = 602;
// The driver takes speed codes, not baud rates: 14 selects 19200 and 15 selects 38400.
constexpr int speed_19200 = 14;
constexpr int speed_38400 = 15;

system_driver& board()
{
    // Built once, on the first call, with its start-up messages kept out of the test output. It is
    // never deleted, so no destructor runs at exit.
    static system_driver* b = [] {
        testing::internal::CaptureStdout();
        auto* d = new system_driver;
        testing::internal::GetCapturedStdout();
        return d;
    }();
    return *b;
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so only the
// difference between two counts means anything. It is 0 if the directory cannot be opened.
int open_fd_count()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// The keyboard panel's end of the line.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        // Non-blocking, so that a read at the peer with nothing waiting returns at once and the
        // deadline loops can end. O_NOCTTY keeps the terminal from becoming the test's controlling
        // terminal.
        peer_ = ::open(vxsim::serial_peer_path(1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer_, 0) << vxsim::serial_peer_path(1);
    }
    // Runs even when SetUp failed to open the peer, hence the check on peer_. The driver outlives
    // the test, so a port left open would carry over into the next one.
    void TearDown() override
    {
        board().close_serial_port(port);
        if (peer_ >= 0)
            ::close(peer_);
    }
    void peer_send(uint8_t b) { ASSERT_EQ(::write(peer_, &b, 1), 1); }
    // Reads with a bound: a read that blocked would end the test here.
    bool read_bounded(uint8_t* b)
    {
        auto f = std::async(std::launch::async, [b] { return board().read_serial_byte(port, b); });
        if (f.wait_for(2s) != std::future_status::ready) {
            ADD_FAILURE() << "read_serial_byte blocked";
            // Returning is no way out: the future from std::async waits for its thread when
            // destroyed, so a blocked read would hang the test here.
            std::abort();
        }
        return f.get();
    }
    // A byte the peer sent takes a moment to cross the pseudo-terminal.
    bool read_within(uint8_t* b, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (read_bounded(b))
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    int peer_ = -1;
};

TEST_F(SerialPort, OpenAppliesRawEightOddOne)
{
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    const vxsim::SerialSettings s = vxsim::serial_settings(1);
    EXPECT_TRUE(s.applied);
    EXPECT_EQ(s.speed, 19200u);
    EXPECT_EQ(s.speed_code, 14u);
    EXPECT_TRUE(s.cs8);
    EXPECT_TRUE(s.parenb);
    EXPECT_TRUE(s.parodd);
    EXPECT_FALSE(s.cstopb);
    EXPECT_TRUE(s.raw);

    // Opening an open port again is allowed and applies the new speed.
    ASSERT_TRUE(board().open_serial_port(port, speed_38400));
    EXPECT_EQ(vxsim::serial_settings(1).speed, 38400u);
}

// A non-blocking descriptor would lose bytes written into a full transmit
// buffer on the board; writes must be synchronous and blocking.
TEST_F(SerialPort, OpenAsksForSynchronousBlockingWrites)
{
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    const int flags = vxsim::serial_open_flags(1);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_EQ(flags & O_SYNC, O_SYNC);
    EXPECT_NE(flags & O_NOCTTY, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
}

TEST_F(SerialPort, ReadReturnsAtOnceWithoutInputAndGetsAWaitingByte)
{
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    uint8_t b = 0x77;
    EXPECT_FALSE(read_bounded(&b));
    EXPECT_EQ(b, 0x77) << "nothing is stored when nothing was read";
    peer_send(0xA5);
    ASSERT_TRUE(read_within(&b, 2000ms));
    EXPECT_EQ(b, 0xA5);
    // The byte was handed over once and is gone from the queue.
    EXPECT_FALSE(read_bounded(&b));
}

TEST_F(SerialPort, WrittenBytesReachThePeer)
{
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    // The carriage return and line feed are the bytes a terminal would alter. If a line feed were
    // expanded to 0x0D 0x0A, the third byte received would be 0x0D.
    for (uint8_t b : {0x00, 0x0D, 0x0A, 0xFF})
        EXPECT_TRUE(board().write_serial_byte(port, b));
    uint8_t got[4] = {};
    size_t n = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    // A read may return fewer bytes than asked for, so they are gathered until all four are in or
    // two seconds have passed.
    while (n < 4 && std::chrono::steady_clock::now() < end) {
        const ssize_t r = ::read(peer_, got + n, 4 - n);
        if (r > 0)
            n += static_cast<size_t>(r);
        else
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(got[0], 0x00);
    EXPECT_EQ(got[1], 0x0D) << "raw: no output translation";
    EXPECT_EQ(got[2], 0x0A);
    EXPECT_EQ(got[3], 0xFF);
}

TEST_F(SerialPort, OpenAndFlushDiscardWhatWasQueued)
{
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    peer_send(0x11);
    // Lets the byte reach the port's queue first. If it arrived after the open, it would survive
    // the discard and the test would fail.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    uint8_t b = 0;
    EXPECT_FALSE(read_bounded(&b)) << "an open discards both queues";

    peer_send(0x22);
    std::this_thread::sleep_for(50ms);
    board().flush_serial_input(port);
    EXPECT_FALSE(read_bounded(&b));
    // The port still receives after a flush, and 0x33 comes first, so 0x22 is not waiting ahead of
    // it.
    peer_send(0x33);
    ASSERT_TRUE(read_within(&b, 2000ms));
    EXPECT_EQ(b, 0x33);
}

TEST_F(SerialPort, ReopeningDoesNotLeakDescriptors)
{
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    // Counted with the port already open, so the one descriptor it needs is included. A leak on
    // each reopen would raise the count by 20.
    const int before = open_fd_count();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(board().open_serial_port(port, i % 2 ? speed_19200 : speed_38400));
    EXPECT_EQ(open_fd_count(), before);
}

TEST_F(SerialPort, ClosedAndUnknownPortsFailQuietly)
{
    uint8_t b = 0;
    board().close_serial_port(port);
    EXPECT_FALSE(board().write_serial_byte(port, 1));
    EXPECT_FALSE(read_bounded(&b));
    // For these ids, flushing and closing have no result to check; they only have to return.
    for (int id : {0, 600, 604, -602}) {
        EXPECT_FALSE(board().open_serial_port(id, speed_19200)) << id;
        EXPECT_FALSE(board().write_serial_byte(id, 1)) << id;
        EXPECT_FALSE(board().read_serial_byte(id, &b)) << id;
        board().flush_serial_input(id);
        board().close_serial_port(id);
    }
}

TEST_F(SerialPort, BreakIsNeverReported)
{
    EXPECT_FALSE(board().serial_break_detected(port));
    ASSERT_TRUE(board().open_serial_port(port, speed_19200));
    // A zero byte is ordinary data and must not be taken for a break.
    peer_send(0x00);
    EXPECT_FALSE(board().serial_break_detected(port));
    EXPECT_FALSE(board().serial_break_detected(999));
}

}  // namespace
