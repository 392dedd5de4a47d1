/*
 * Carries register traffic to the FPGAs as ioctl requests on the kernel driver's node, and drives
 * the board's GPIO lines through their sysfs files. The constructor sets up the GPIO lines, opens
 * i2c and opens the node last; if the node can't be opened the process ends, so the register
 * methods can use the descriptor unchecked. A failed register request also ends the process, while
 * a GPIO file that can't be opened is only reported and start-up goes on. Single and paired
 * accesses build their request on the stack, but both block methods share one static request, so
 * their callers must hold the fpga lock.
 */
#include "board/system_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/os.h"
#include "platform/tarvos_ioctl.h"

namespace {

const char* const kernel_node = "/dev/tarvos";

// The block loops cut their chunks at block_words; tying it to the kernel interface's limit makes
// a change to only one of them stop the build.
static_assert(system_driver::block_words == static_cast<int>(fpga_block_max_words));

// The one block request of the process; the fpga lock keeps it to one user.
fpga_block_request s_block;

// A kernel-driver failure leaves the board in an unknown state while other
// threads are still using it: end at once, without static destructors.
[[noreturn]] void kernel_failure(const char* what, int result)
{
    // _exit flushes no stdio buffer and runs no exit handlers, so the message has to be flushed by
    // hand first.
    std::printf("%s failed:%d\n", what, result);
    std::fflush(stdout);
    console::finish();
    ::_exit(-1);
}

// Reads errno, so it must come straight after the failed call, before another call can change it.
void report_errno(const char* label) { std::fprintf(stderr, "%s: %s\n", label, std::strerror(errno)); }

// GPIO numbers are formatted into fixed buffers; snprintf keeps any number
// inside them.
void value_path(char (&path)[60], int gpio) { std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", gpio); }

}  // namespace

const system_driver::gpio_line system_driver::gpio_info[gpio_line_count] = {
    {111, false}, {5, false},   {7, false},   {8, false},   {9, true},   {203, true}, {4, true},   {204, true},
    {205, true},  {101, true},  {174, false}, {175, true},  {176, true}, {0, true},   {110, true}, {18, true},
    {168, false}, {167, false}, {169, false}, {170, false}, {32, false}, {33, false}, {34, false}, {35, false},
    {36, true},   {37, true},   {38, true},   {39, true},   {4, true},   {19, true},  {87, false}, {90, false},
    {91, false},  {20, false},  {21, false},  {93, false},
};

system_driver::system_driver()
{
    trace_.store(false, std::memory_order_relaxed);
    // No page has this number, so the first clock chip access can't take its page for already
    // selected.
    si5344_page_ = -1;

    export_gpio(gpio_fpga_reset);
    set_gpio_direction(gpio_fpga_reset, true);

    // Results are ignored here: a line whose files can't be opened leaves its message on stderr
    // and the loop goes on with the next.
    for (int i = 0; i < gpio_line_count; ++i) {
        const gpio_line& line = gpio_info[i];
        std::printf("gpio_info[%d]: gpio_num: %d\n", i, line.number);
        export_gpio(line.number);
        set_gpio_direction(line.number, line.output);
        set_gpio(line.number, 0);
    }

    std::printf("GPIO Read: GPIO_PSU_ADC_MOD: %d\n", get_gpio(87));
    std::printf("GPIO Read: GPIO_EIM_D26_MOD: %d\n", get_gpio(90));
    std::printf("GPIO Read: GPIO_EIM_D27_MOD: %d\n", get_gpio(91));

    i2c.open();

    // Said once the open is over, in one piece, so no other thread's line
    // lands inside it.
    fd_ = os::open(kernel_node, O_RDONLY);
    if (fd_ < 0) {
        std::printf("Opening Tarvos Kernel Driver ... \nCan't open tarvos device file: %s\n", kernel_node);
        std::fflush(stdout);
        console::finish();
        ::_exit(-1);
    }
    std::printf("Opening Tarvos Kernel Driver ... ok!\n");
}

system_driver::~system_driver()
{
    if (fd_ >= 0)
        os::close(fd_);
    fd_ = -1;
}

// --- kernel-driver register requests -----------------------------------------

void system_driver::write_fpga(uint32_t address, uint32_t data, bool access32)
{
    if (trace_.load(std::memory_order_relaxed))
        std::printf("system_driver::write_fpga: addr: 0x%08x, data: 0x%08x, access32: %d\n",
                    static_cast<unsigned>(address), static_cast<unsigned>(data), access32 ? 1 : 0);
    fpga_access_request request{address, data, access32 ? 1u : 0u};
    const int result = os::ioctl(fd_, ioctl_fpga_write, &request);
    if (result < 0)
        kernel_failure("ioctl_fpga_write", result);
}

// Each pair is a register address and its word, so pairs holds 2 * count words. The address port
// must be written before the data port, since it picks the register the data lands in, and no
// other user may come between the two: the caller's lock has to cover the whole call. The address
// goes out with the 32-bit flag clear; access32 applies to the data alone.
void system_driver::write_fpga_pairs(int fpga_index, const uint32_t* pairs, int count, bool access32)
{
    const uint32_t address_port = (static_cast<uint32_t>(fpga_index) << fpga_bus_shift) + fpga_address_port;
    const uint32_t data_port = (static_cast<uint32_t>(fpga_index) << fpga_bus_shift) + fpga_data_port;
    // The flag is looked at once per call, so the normal path has no test of it per pair; the
    // traced path goes through write_fpga, which prints each access.
    if (trace_.load(std::memory_order_relaxed)) {
        for (int k = 0; k < count; ++k) {
            write_fpga(address_port, pairs[2 * k], false);
            write_fpga(data_port, pairs[2 * k + 1], access32);
        }
        return;
    }
    const uint32_t wide = access32 ? 1u : 0u;
    for (int k = 0; k < count; ++k) {
        fpga_access_request request{address_port, pairs[2 * k], 0u};
        int result = os::ioctl(fd_, ioctl_fpga_write, &request);
        // After a failed address write the data is not sent, as it could land in whatever register
        // was selected before.
        if (result >= 0) [[likely]] {
            request = fpga_access_request{data_port, pairs[2 * k + 1], wide};
            result = os::ioctl(fd_, ioctl_fpga_write, &request);
        }
        if (result < 0) [[unlikely]]
            kernel_failure("ioctl_fpga_write", result);
    }
}

// The request is made even when value is null, which suits a read done only for its effect.
void system_driver::read_fpga(uint32_t address, uint32_t* value, bool access32)
{
    fpga_access_request request{address, 0, access32 ? 1u : 0u};
    const int result = os::ioctl(fd_, ioctl_fpga_read, &request);
    if (result < 0)
        kernel_failure("ioctl_fpga_read", result);
    if (value != nullptr)
        *value = request.data;
}

// Splits the words into requests of at most block_words: a count of block_words + 1 gives one full
// request and one of a single word. A count of zero or less sends nothing.
void system_driver::write_fpga_block(int fpga_index, const uint32_t* words, int count)
{
    s_block.address = static_cast<uint32_t>(fpga_index) << 20;
    int done = 0;
    while (done < count) {
        const int chunk = count - done < block_words ? count - done : block_words;
        s_block.count = static_cast<uint32_t>(chunk);
        std::memcpy(s_block.data, words + done, static_cast<size_t>(chunk) * sizeof(uint32_t));
        const int result = os::ioctl(fd_, ioctl_fpga_write_block, &s_block);
        if (result < 0)
            kernel_failure("ioctl_fpga_write_block", result);
        done += chunk;
    }
}

void system_driver::read_fpga_block(int fpga_index, uint32_t* words, int count)
{
    s_block.address = static_cast<uint32_t>(fpga_index) << 20;
    int done = 0;
    while (done < count) {
        const int chunk = count - done < block_words ? count - done : block_words;
        s_block.count = static_cast<uint32_t>(chunk);
        const int result = os::ioctl(fd_, ioctl_fpga_read_block, &s_block);
        if (result < 0)
            kernel_failure("ioctl_fpga_read_block", result);
        std::memcpy(words + done, s_block.data, static_cast<size_t>(chunk) * sizeof(uint32_t));
        done += chunk;
    }
}

// Hands the ioctl result back as it is: a negative one does not end the process, unlike a failed
// register request.
int system_driver::wait_field_interrupt() { return os::ioctl(fd_, field_interrupt_request, nullptr); }

void system_driver::set_trace(bool on) { trace_.store(on, std::memory_order_relaxed); }

// --- sysfs GPIO ------------------------------------------------------------------

int system_driver::export_gpio(int gpio)
{
    const int fd = os::open("/sys/class/gpio/export", O_WRONLY);
    if (fd < 0) {
        report_errno("gpio/export");
        return fd;
    }
    char text[11];
    const int n = std::snprintf(text, sizeof text, "%d", gpio);
    // snprintf returns the length it wanted, which may exceed the 10 characters that fit, so the
    // write length is capped. The write's own result is ignored: a line that is already exported
    // makes it fail, yet is ready for use.
    os::write(fd, text, static_cast<size_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
    os::close(fd);
    return 0;
}

int system_driver::set_gpio_direction(int gpio, bool output)
{
    char path[60];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/direction", gpio);
    const int fd = os::open(path, O_WRONLY);
    if (fd < 0) {
        report_errno("gpio/direction");
        return fd;
    }
    if (output)
        os::write(fd, "out", 3);
    else
        os::write(fd, "in", 2);
    os::close(fd);
    return 0;
}

int system_driver::set_gpio(int gpio, int level)
{
    char path[60];
    value_path(path, gpio);
    const int fd = os::open(path, O_WRONLY);
    if (fd < 0) {
        report_errno("gpio/value");
        return fd;
    }
    os::write(fd, level != 0 ? "1" : "0", 1);
    os::close(fd);
    return 0;
}

// A missing file reads as the released level of the active-low inputs, so
// it never looks like a held button.
int system_driver::get_gpio(int gpio) { return read_gpio_level(gpio, 1); }

// if_missing covers only a file that can't be opened. One that opens but yields no byte reads as
// 0.
int system_driver::read_gpio_level(int gpio, int if_missing)
{
    char path[60];
    value_path(path, gpio);
    const int fd = os::open(path, O_RDONLY);
    if (fd < 0) {
        report_errno("gpio/value (get)");
        return if_missing;
    }
    char c = 0;
    const ssize_t n = os::read(fd, &c, 1);
    os::close(fd);
    return (n == 1 && c == '1') ? 1 : 0;
}

// Packs three levels into 0 to 7, GPIO 20 lowest: levels 1, 0, 1 on 20, 21, 93 give 1 | 0 | 4 = 5.
// With all three files missing each reads 1, giving 7.
int system_driver::get_product_switch() { return get_gpio(20) | get_gpio(21) << 1 | get_gpio(93) << 2; }

// Packed the same way, with GPIO 175 as bit 0, 205 as bit 1 and 101 as bit 2.
int system_driver::get_board_id() { return get_gpio(175) | get_gpio(205) << 1 | get_gpio(101) << 2; }

// Drops set_gpio's result, so a caller can't tell that the line's file was missing; stderr alone
// shows it.
void system_driver::set_gpi_out(int level) { set_gpio(gpio_contact_out, level); }

void system_driver::set_gpio_19(int level) { set_gpio(gpio_setting_out, level); }

int system_driver::get_version() { return 0; }
