/*
 * Turns register reads and writes into I2C_RDWR requests on three buses, and loads register plans
 * into the clock chip. The system_driver methods pick a chip's bus and address, the i2c_driver
 * forms lay out the register and data bytes, and transfer hands them to the kernel. open() has to
 * run first: until then each descriptor is -1 and transfers fail. Besides the descriptors, the
 * state kept between calls is si5344_page_, which lets accesses within one clock chip page skip
 * the page write.
 */
#include "board/i2c_driver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "board/console_lines.h"
#include "board/si5344_plans.h"
#include "board/system_driver.h"
#include "platform/os.h"

namespace {

const char* const bus_paths[i2c_driver::bus_count] = {"/dev/i2c-0", "/dev/i2c-1", "/dev/i2c-2"};

}  // namespace

// A bus that cannot be opened does not stop the loop, so the chips on the other buses stay
// reachable.
void i2c_driver::open()
{
    // Without this, a second open() would overwrite live descriptors and leak them.
    close();
    for (int bus = 0; bus < bus_count; ++bus) {
        fd_[bus] = os::open(bus_paths[bus], O_RDWR);
        if (fd_[bus] < 0) {
            fd_[bus] = -1;
            std::printf("Unable to open i2c-%d control file\n", bus);
        } else {
            std::printf("Opened i2c-%d control file - handle: %d\n", bus, fd_[bus]);
        }
    }
}

void i2c_driver::close()
{
    for (int& fd : fd_) {
        if (fd >= 0)
            os::close(fd);
        // Marking the slot closed makes a second close() harmless and makes later transfers fail
        // instead of using a descriptor number the system may have given to something else.
        fd = -1;
    }
}

int i2c_driver::handle(int bus) const
{
    // The range check comes before the array is indexed, so a bad bus number ends as a failed
    // transfer, not a read outside fd_.
    if (bus < 0 || bus >= bus_count)
        return -1;
    return fd_[bus];
}

// One I2C_RDWR request: the write message, then the read message when in_len
// is above 0. False when the request failed; errno tells why.
bool i2c_driver::transfer(int bus, int address, const uint8_t* out, int out_len, uint8_t* in, int in_len)
{
    const int fd = handle(bus);
    if (fd < 0) {
        // No system call has failed here, so errno is set by hand; the callers' perror would
        // otherwise print a stale reason.
        errno = EBADF;
        return false;
    }
    i2c_msg msgs[2] = {};
    msgs[0].addr = static_cast<uint16_t>(address);
    msgs[0].flags = 0;
    msgs[0].len = static_cast<uint16_t>(out_len);
    // i2c_msg has one non-const buffer pointer for both directions; a write message is only read
    // from, so dropping const changes nothing in the caller's data.
    msgs[0].buf = const_cast<uint8_t*>(out);
    int count = 1;
    // Both messages go in one request, so the chip sees a repeated start between the register
    // number and the read, with no stop that would let another transfer move its register pointer.
    if (in_len > 0) {
        msgs[1].addr = static_cast<uint16_t>(address);
        msgs[1].flags = I2C_M_RD;
        msgs[1].len = static_cast<uint16_t>(in_len);
        msgs[1].buf = in;
        count = 2;
    }
    i2c_rdwr_ioctl_data request = {msgs, static_cast<uint32_t>(count)};
    return os::ioctl(fd, I2C_RDWR, &request) >= 0;
}

bool i2c_driver::set_reg(int bus, int address, int reg, int value)
{
    // Only the low eight bits of each are sent: a value of 0x1FF goes out as 0xFF, and the failure
    // text masks the same way.
    const uint8_t out[2] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
    if (transfer(bus, address, out, 2, nullptr, 0))
        return true;
    // perror goes first because the printf calls after it may change errno.
    std::perror("Unable to send data");
    std::printf("i2c Set Reg: Unable to set register!\n");
    std::printf("Chan: %d, addr: 0x%02x, reg: 0x%02x, value: 0x%02x\n", bus, address, reg & 0xff, value & 0xff);
    return false;
}

bool i2c_driver::get_reg(int bus, int address, int reg, int* value)
{
    const uint8_t out[1] = {static_cast<uint8_t>(reg)};
    uint8_t in[1] = {0};
    if (transfer(bus, address, out, 1, in, 1)) {
        // A null value is allowed: the read still takes place and its byte is discarded.
        if (value)
            *value = in[0];
        return true;
    }
    std::printf("i2c Get Register: Unable to get register!\n");
    std::printf("Chan: %d, addr: 0x%02x, reg: 0x%02x\n", bus, address, reg & 0xff);
    return false;
}

bool i2c_driver::set_reg_long(int bus, int address, int reg, int value)
{
    // Register 0x1234 goes out as 0x12, 0x34, then the data byte.
    const uint8_t out[3] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
    if (transfer(bus, address, out, 3, nullptr, 0))
        return true;
    std::perror("Unable to send data");
    std::printf("i2c Set Reg Long: Unable to set register!\n");
    return false;
}

bool i2c_driver::get_reg_long(int bus, int address, int reg, int* value)
{
    const uint8_t out[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    uint8_t in[1] = {0};
    if (transfer(bus, address, out, 2, in, 1)) {
        if (value)
            *value = in[0];
        return true;
    }
    std::perror("Unable to send data");
    std::printf("\ni2c Get Reg Long: Unable to get register!\n");
    return false;
}

namespace {

// Clamps a run to 0..max_block, so the fixed buffers of both block forms cannot overflow: -5 gives
// 0, 40 gives 32.
int block_length(int length)
{
    return length < 0 ? 0 : (length > i2c_driver::max_block ? i2c_driver::max_block : length);
}

}  // namespace

bool i2c_driver::set_reg_long_block(int bus, int address, int reg, const uint8_t* data, int length)
{
    // Null data counts as an empty run: only the two register bytes are then sent, and the result
    // tells whether the chip took those.
    length = data ? block_length(length) : 0;
    uint8_t out[2 + max_block] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    for (int i = 0; i < length; ++i)
        out[2 + i] = data[i];
    std::printf("i2c Set Reg Long Block: Chan: %d, addr: 0x%02x, reg: 0x%04x, length: %d, value[0]: 0x%02x\n", bus,
                address, reg & 0xffff, length, length > 0 ? data[0] : 0);
    if (transfer(bus, address, out, 2 + length, nullptr, 0))
        return true;
    std::perror("Unable to send data");
    std::printf("i2c Set Reg Long Block: Unable to set register!\n");
    return false;
}

bool i2c_driver::get_reg_long_block(int bus, int address, int reg, uint8_t* data, int length)
{
    length = data ? block_length(length) : 0;
    const uint8_t out[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    std::printf("i2c Get Reg Long Block: Chan: %d, addr: 0x%02x, reg: 0x%04x, length: %d\n", bus, address, reg & 0xffff,
                length);
    // The bytes land here first and are copied out only after success, so a failed read leaves the
    // caller's buffer as it was. With length 0 transfer sends just the register bytes.
    uint8_t in[max_block] = {};
    if (!transfer(bus, address, out, 2, in, length)) {
        std::perror("Unable to send data");
        std::printf("i2c Get Reg Long Block: Unable to get register!\n");
        return false;
    }
    for (int i = 0; i < length; ++i) {
        data[i] = in[i];
        std::printf("i2c Get Reg Long: Value[0x%02x]: 0x%02x\n", i, in[i]);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The board's chips: which bus and 7-bit address each one answers on.

namespace {

constexpr int hdmi_rx_address = 0x4C;  // 0x4D for odd receivers
constexpr int hdmi_tx_address = 0x39;  // 0x3D for odd transmitters
constexpr int audio_codec_bus = 0;
constexpr int audio_codec_address = 0x4C;
constexpr int audio_dsp_bus = 0;
constexpr int audio_dsp_address = 0x4A;
constexpr int si5344_bus = 2;
constexpr int si5344_address = 0x68;
constexpr int si5344_page_register = 0x01;

bool is_odd(int n) { return (n & 1) != 0; }
// Two receivers share each bus and differ by the low address bit: 0 and 1 are on bus 2 at 0x4C and
// 0x4D, 2 and 3 on bus 1 at the same addresses.
int hdmi_rx_bus(int n) { return (n == 0 || n == 1) ? 2 : 1; }
int hdmi_rx_addr(int n) { return hdmi_rx_address + (is_odd(n) ? 1 : 0); }
// Sub-maps are named by their 8-bit address.
int hdmi_rx_map_addr(int n, int map) { return (map & 0xff) / 2 + (is_odd(n) ? 1 : 0); }
// The reverse of the receivers' split: transmitters 0 and 1 are on bus 1, the others on bus 2.
int hdmi_tx_bus(int n) { return (n == 0 || n == 1) ? 1 : 2; }
int hdmi_tx_addr(int n) { return is_odd(n) ? 0x3D : hdmi_tx_address; }

}  // namespace

bool system_driver::hdmi_rx_write(int n, int reg, int value)
{
    return i2c.set_reg(hdmi_rx_bus(n), hdmi_rx_addr(n), reg, value);
}

int system_driver::hdmi_rx_read(int n, int reg)
{
    // Stays 0 when the read fails, so a caller cannot tell a failure from a register that holds 0.
    int value = 0;
    (void)i2c.get_reg(hdmi_rx_bus(n), hdmi_rx_addr(n), reg, &value);
    return value;
}

bool system_driver::hdmi_rx_map_write(int n, int map, int reg, int value)
{
    return i2c.set_reg(hdmi_rx_bus(n), hdmi_rx_map_addr(n, map), reg, value);
}

int system_driver::hdmi_rx_map_read(int n, int map, int reg)
{
    int value = 0;
    (void)i2c.get_reg(hdmi_rx_bus(n), hdmi_rx_map_addr(n, map), reg, &value);
    return value;
}

bool system_driver::hdmi_tx_write(int n, int reg, int value)
{
    return i2c.set_reg(hdmi_tx_bus(n), hdmi_tx_addr(n), reg, value);
}

int system_driver::hdmi_tx_read(int n, int reg)
{
    int value = 0;
    (void)i2c.get_reg(hdmi_tx_bus(n), hdmi_tx_addr(n), reg, &value);
    return value;
}

bool system_driver::audio_codec_write(int reg, int value)
{
    return i2c.set_reg(audio_codec_bus, audio_codec_address, reg, value);
}

bool system_driver::audio_dsp_write(int reg, int value)
{
    return i2c.set_reg(audio_dsp_bus, audio_dsp_address, reg, value);
}

// A failed read gives 0.
int system_driver::audio_dsp_read(int reg)
{
    int value = 0;
    (void)i2c.get_reg(audio_dsp_bus, audio_dsp_address, reg, &value);
    return value;
}

// The page register selects the high byte of the 16-bit register. The cache
// takes the page only once the chip has taken it, so a failed page write is
// tried again on the next access.
bool system_driver::si5344_write_reg(int reg, int value)
{
    // Register 0x0B24 becomes page 0x0B and offset 0x24. The mask keeps a page within 0..255, so a
    // cached -1 matches none and forces a page write.
    const int page = (reg >> 8) & 0xff;
    if (page != si5344_page_) {
        const bool paged = i2c.set_reg(si5344_bus, si5344_address, si5344_page_register, page);
        si5344_page_ = paged ? page : -1;
        // The data byte would land in whatever page the chip last held.
        if (!paged)
            return false;
    }
    return i2c.set_reg(si5344_bus, si5344_address, reg & 0xff, value);
}

int system_driver::si5344_read_reg(int reg)
{
    const int page = (reg >> 8) & 0xff;
    if (page != si5344_page_) {
        const bool paged = i2c.set_reg(si5344_bus, si5344_address, si5344_page_register, page);
        si5344_page_ = paged ? page : -1;
    }
    int value = 0;
    (void)i2c.get_reg(si5344_bus, si5344_address, reg & 0xff, &value);
    return value;
}

namespace {

// Pair by pair up to the {0, 0} end; a failed entry does not stop the list
// (the bus printed it).
void write_list(system_driver& board, const si5344_reg* list)
{
    // Only a pair with both halves zero ends the list, so an entry that writes 0 to a nonzero
    // register is still sent.
    for (; list->reg != 0 || list->value != 0; ++list)
        (void)board.si5344_write_reg(static_cast<int>(list->reg), static_cast<int>(list->value));
}

}  // namespace

// Sends the preamble, waits, sends the plan's pairs and then the postamble. A type outside
// 0..si5344_config_count-1 has no plan, yet the preamble and postamble are still sent; a plan that
// cannot be read returns before any write.
void system_driver::si5344_set_config(int type)
{
    // The plan is read before the chip is touched: a half-written or wrong
    // plan could leave the board's clocks worse off than the old one.
    si5344_plan plan;
    const bool has_plan = type >= 0 && type < si5344_config_count;
    if (has_plan) {
        std::string why;
        if (!si5344_read_plan(type, &plan, &why)) {
            console_line::clock_plan_not_loaded.print(type, why.c_str());
            return;
        }
    }
    // Forgets the cached page, so the first preamble write selects its page again whatever the
    // chip holds now.
    si5344_page_ = -1;
    write_list(*this, si5344_preamble);
    // The pause has to stay between the preamble and the first plan register; it blocks the
    // calling thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (has_plan) {
        if (type == 3)
            std::printf("si5344_set_config: type: %d\n", type);
        write_list(*this, plan.pairs);
    }
    write_list(*this, si5344_postamble);
}
