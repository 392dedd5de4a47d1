// The serial port "/dev/ttymxc1": one end of a pseudo-terminal pair, the
// settings the firmware applies recorded.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "board_io.h"

using namespace simtest;

namespace {

// the serial port layer's open: raw, CS8 | PARENB | PARODD | CREAD | CLOCAL, speed code.
int open_port(speed_t speed)
{
    termios t{};
    t.c_cflag = CS8 | PARENB | PARODD | CREAD | CLOCAL;
    os::cfsetispeed(&t, speed);
    os::cfsetospeed(&t, speed);
    int fd = os::open("/dev/ttymxc1", O_RDWR | O_NOCTTY | O_SYNC);
    os::tcsetattr(fd, TCSANOW, &t);
    if (fd >= 0)
        os::tcflush(fd, TCIOFLUSH);
    return fd;
}

bool wait_readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

TEST(Serial, ByteEachWayThroughThePair)
{
    int fd = open_port(B19200);
    ASSERT_GE(fd, 0);
    std::string peer_path = vxsim::serial_peer_path(1);
    ASSERT_FALSE(peer_path.empty());
    int peer = ::open(peer_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    ::tcflush(peer, TCIOFLUSH);  // what an earlier test in this process left

    // Nothing waiting: a read returns at once without a byte.
    unsigned char c = 0;
    EXPECT_LE(os::read(fd, &c, 1), 0);

    // Firmware to peer.
    unsigned char out = 0xA5;
    EXPECT_EQ(os::write(fd, &out, 1), 1);
    ASSERT_TRUE(wait_readable(peer, 2000));
    unsigned char got = 0;
    EXPECT_EQ(::read(peer, &got, 1), 1);
    EXPECT_EQ(got, 0xA5);

    // Peer to firmware, no echo back to the peer.
    unsigned char in = 0x0D;
    EXPECT_EQ(::write(peer, &in, 1), 1);
    ASSERT_TRUE(wait_readable(fd, 2000));
    EXPECT_EQ(os::read(fd, &c, 1), 1);
    EXPECT_EQ(c, 0x0D);
    EXPECT_FALSE(wait_readable(peer, 50));

    ::close(peer);
    os::close(fd);
}

TEST(Serial, SettingsAreRecorded)
{
    int fd = open_port(B19200);
    ASSERT_GE(fd, 0);
    vxsim::SerialSettings s = vxsim::serial_settings(1);
    EXPECT_TRUE(s.applied);
    EXPECT_EQ(s.speed, 19200u);
    EXPECT_EQ(s.speed_code, 14u);
    EXPECT_EQ(vxsim::control_command("serial"), "speed=19200 cs8=1 parenb=1 parodd=1 cstopb=0 raw=1");
    os::close(fd);
    fd = open_port(B38400);
    EXPECT_EQ(vxsim::serial_settings(1).speed, 38400u);
    os::close(fd);
}

TEST(Serial, PeerIsLinkedInTheRoot)
{
    vxsim::ensure_started();
    char buf[PATH_MAX] = {};
    ssize_t n = ::readlink((vxsim::root() + "/dev/ttymxc1.peer").c_str(), buf, sizeof buf - 1);
    ASSERT_GT(n, 0);  // the process's own root: nobody else links it
    EXPECT_EQ(std::string(buf).rfind("/dev/pts/", 0), 0u);
    struct stat st {};
    EXPECT_EQ(::stat(buf, &st), 0) << buf << ": the peer end is there";
}

TEST(Serial, WritesWithNobodyListeningNeverBlock)
{
    int fd = open_port(B19200);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> lots(64 * 1024, 0x55);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(os::write(fd, lots.data(), lots.size()), ssize_t(lots.size()));
    EXPECT_GT(vxsim::serial_dropped(1), 0u);
    os::close(fd);
}

}  // namespace
