// The board's three i2c-dev buses and single register transfers on them.
//
// Every transfer is one I2C_RDWR request: a write message, or a write message
// followed by a one-message read. Failures are printed and reported to the
// caller; nothing is retried. No lock: the buses are used only by start-up
// and by the per-field job, which never run at the same time.
#pragma once

#include <cstdint>

class i2c_driver {
public:
    static constexpr int bus_count = 3;
    // Longest data run of the 16-bit block forms.
    static constexpr int max_block = 32;

    // The descriptors stay open until the process ends; close() is for
    // owners that want them back earlier.
    i2c_driver() = default;
    i2c_driver(const i2c_driver&) = delete;
    i2c_driver& operator=(const i2c_driver&) = delete;

    // Opens "/dev/i2c-0" to "/dev/i2c-2" read-write; a bus that fails to
    // open stays -1 and every transfer on it fails. Reopening closes first.
    void open();
    void close();

    // 8-bit register maps. True when the transfer went through; get_reg
    // leaves *value unchanged when it fails.
    [[nodiscard]] bool set_reg(int bus, int address, int reg, int value);
    [[nodiscard]] bool get_reg(int bus, int address, int reg, int* value);

    // 16-bit register maps, register high byte first.
    [[nodiscard]] bool set_reg_long(int bus, int address, int reg, int value);
    [[nodiscard]] bool get_reg_long(int bus, int address, int reg, int* value);
    // Up to max_block data bytes after the two address bytes; longer runs
    // are cut to max_block.
    [[nodiscard]] bool set_reg_long_block(int bus, int address, int reg, const uint8_t* data, int length);
    [[nodiscard]] bool get_reg_long_block(int bus, int address, int reg, uint8_t* data, int length);

    // Descriptor of a bus, -1 when closed or out of range.
    int handle(int bus) const;

private:
    [[nodiscard]] bool transfer(int bus, int address, const uint8_t* out, int out_len, uint8_t* in, int in_len);

    int fd_[bus_count] = {-1, -1, -1};
};
