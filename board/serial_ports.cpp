// The board's UARTs in raw mode with the panel protocol's framing.
#include <cstring>
#include <fcntl.h>
#include <termios.h>

#include "board/system_driver.h"
#include "platform/os.h"

namespace {

constexpr int first_port = 601;
constexpr int port_count = 3;
const char* const port_paths[port_count] = {"/dev/ttymxc0", "/dev/ttymxc1", "/dev/ttymxc2"};

// The descriptor of the last open of each port, for the life of the process;
// -1 when closed or when that open failed. No lock: the serial driver's port
// mutex serialises every use.
int port_fd[port_count] = {-1, -1, -1};

// Index into the port table, -1 for an id that names no port.
int port_index(int port_id)
{
    const int i = port_id - first_port;
    return (i >= 0 && i < port_count) ? i : -1;
}

int port_descriptor(int port_id)
{
    const int i = port_index(port_id);
    return i < 0 ? -1 : port_fd[i];
}

}  // namespace

bool system_driver::open_serial_port(int port_id, int speed)
{
    const int i = port_index(port_id);
    if (i < 0)
        return false;

    termios t;
    std::memset(&t, 0, sizeof t);
    // Raw: no echo, no line editing, no translation, no output processing.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | PARENB | PARODD | CREAD | CLOCAL;
    // A read returns at once with what is there, nothing included.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    os::cfsetispeed(&t, static_cast<speed_t>(speed));
    os::cfsetospeed(&t, static_cast<speed_t>(speed));

    // A second open of an open port would leak the first descriptor.
    if (port_fd[i] >= 0) {
        os::close(port_fd[i]);
        port_fd[i] = -1;
    }
    // Writes stay blocking: a non-blocking write into a full transmit buffer
    // loses bytes. VMIN 0 and VTIME 0 alone keep reads from waiting.
    const int fd = os::open(port_paths[i], O_RDWR | O_NOCTTY | O_SYNC);
    port_fd[i] = fd < 0 ? -1 : fd;
    if (port_fd[i] < 0)
        return false;
    os::tcsetattr(port_fd[i], TCSANOW, &t);
    os::tcflush(port_fd[i], TCIOFLUSH);
    return true;
}

void system_driver::close_serial_port(int port_id)
{
    const int i = port_index(port_id);
    if (i < 0 || port_fd[i] < 0)
        return;
    os::close(port_fd[i]);
    port_fd[i] = -1;
}

bool system_driver::write_serial_byte(int port_id, uint8_t byte)
{
    const int fd = port_descriptor(port_id);
    return fd >= 0 && os::write(fd, &byte, 1) == 1;
}

bool system_driver::read_serial_byte(int port_id, uint8_t* byte)
{
    const int fd = port_descriptor(port_id);
    if (fd < 0 || !byte)
        return false;
    uint8_t b = 0;
    if (os::read(fd, &b, 1) != 1)
        return false;
    *byte = b;
    return true;
}

void system_driver::flush_serial_input(int port_id)
{
    const int fd = port_descriptor(port_id);
    if (fd >= 0)
        os::tcflush(fd, TCIFLUSH);
}

// The receiver asks; this board reports no break.
bool system_driver::serial_break_detected(int) { return false; }
