// Helpers for the virtual board's own tests: the firmware's requests, made
// through os:: as the firmware makes them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/tarvos_ioctl.h"
#include "sim/virtual_board.h"

namespace simtest {

// Reaches the FPGAs' registers through one device file and the pins through sysfs files. A
// register access takes two requests: the address port sets the board's address register, then the
// data port reads or writes at that place. That register outlives the call, so an address and its
// data must follow each other with no other access to the same FPGA between them. The caller opens
// the descriptor, passes it to each register helper and closes it.
inline int open_tarvos() { return os::open("/dev/tarvos", O_RDONLY); }

// The FPGA number sits above the port bits in one bus address. The result is that of the ioctl,
// which the register helpers below do not pass on.
inline int fpga_write(int fd, unsigned fpga, uint32_t port, uint32_t data, bool a32)
{
    fpga_access_request r{fpga << fpga_bus_shift | port, data, a32 ? 1u : 0u};
    return os::ioctl(fd, ioctl_fpga_write, &r);
}

// A failed request gives 0xDEADBEEF, so a comparison with a small expected value fails visibly.
inline uint32_t fpga_read(int fd, unsigned fpga, uint32_t port = fpga_data_port)
{
    fpga_access_request r{fpga << fpga_bus_shift | port, 0, 1};
    if (os::ioctl(fd, ioctl_fpga_read, &r) != 0)
        return 0xDEADBEEF;
    return r.data;
}

inline void write_addr(int fd, unsigned fpga, uint32_t a) { fpga_write(fd, fpga, fpga_address_port, a, false); }
inline void write_data(int fd, unsigned fpga, uint32_t d, bool a32 = true)
{
    fpga_write(fd, fpga, fpga_data_port, d, a32);
}
inline void write_reg(int fd, unsigned fpga, uint32_t a, uint32_t d)
{
    write_addr(fd, fpga, a);
    write_data(fd, fpga, d);
}
inline uint32_t read_reg(int fd, unsigned fpga, uint32_t a)
{
    write_addr(fd, fpga, a);
    return fpga_read(fd, fpga);
}
inline void page_select(int fd, unsigned fpga, uint32_t page)
{
    write_addr(fd, fpga, 0xc000);
    write_data(fd, fpga, page, false);
}
inline void direct_write(int fd, unsigned fpga, uint32_t reg, uint32_t d)
{
    write_addr(fd, fpga, 0x8000 + reg);
    write_data(fd, fpga, d, false);
}
inline uint32_t direct_read(int fd, unsigned fpga, uint32_t reg)
{
    write_addr(fd, fpga, 0x8000 + reg);
    return fpga_read(fd, fpga);
}
// Direct register 0 serves both ways: the index is written to it and the item is read back from
// it. The page must be selected first, and 0x2000 stays selected afterwards.
inline uint32_t status_read(int fd, unsigned fpga, uint32_t index)
{
    page_select(fd, fpga, 0x2000);
    direct_write(fd, fpga, 0, index);
    return direct_read(fd, fpga, 0);
}

// Block write in chunks of at most 2,048 words, from the current address register.
inline int write_block(int fd, unsigned fpga, const uint32_t* w, std::size_t n)
{
    // The request is static, which keeps its large data array off the stack; calls must not
    // overlap.
    static fpga_block_request req;
    // Only the FPGA is named here, so the caller sets the address register before the first chunk.
    req.address = fpga << fpga_bus_shift;
    while (n > 0) {
        // 3,000 words go out as 2,048 and then 952.
        uint32_t c = n > fpga_block_max_words ? fpga_block_max_words : uint32_t(n);
        req.count = c;
        for (uint32_t i = 0; i < c; ++i)
            req.data[i] = w[i];
        // Chunks sent before a failure stay written.
        if (os::ioctl(fd, ioctl_fpga_write_block, &req) != 0)
            return -1;
        w += c;
        n -= c;
    }
    return 0;
}

// sysfs GPIO as the board access object does it: one open, one write or read, one close.
inline int sysfs_write(const std::string& path, const std::string& text)
{
    int fd = os::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return -1;
    // A short write counts as a failure, and the file is closed in either case.
    ssize_t n = os::write(fd, text.data(), text.size());
    os::close(fd);
    return n == ssize_t(text.size()) ? 0 : -1;
}
inline int gpio_export(int n) { return sysfs_write("/sys/class/gpio/export", std::to_string(n)); }
inline int gpio_direction(int n, bool out)
{
    return sysfs_write("/sys/class/gpio/gpio" + std::to_string(n) + "/direction", out ? "out" : "in");
}
inline int gpio_set(int n, int level)
{
    return sysfs_write("/sys/class/gpio/gpio" + std::to_string(n) + "/value", level ? "1" : "0");
}
// Gives 1 or 0 for the level and -1 when the pin cannot be opened or read.
inline int gpio_get(int n)
{
    int fd = os::open(("/sys/class/gpio/gpio" + std::to_string(n) + "/value").c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    char c = 0;
    ssize_t r = os::read(fd, &c, 1);
    os::close(fd);
    return r == 1 ? (c == '1' ? 1 : 0) : -1;
}
// The order matters: the direction and value files exist only once the pin is exported, and the
// level can be driven only on an output. Results are ignored, so a pin that is already exported
// does no harm.
inline void gpio_output(int n, int level)
{
    gpio_export(n);
    gpio_direction(n, true);
    gpio_set(n, level);
}

// A name no other test process of this folder uses at the same time.
inline std::string unique(const std::string& stem) { return stem + "." + std::to_string(::getpid()); }

}  // namespace simtest
