// The board's kernel driver "/dev/tarvos": its request numbers and argument
// records (board access object). Shared by the firmware (board/) and the virtual board
// (sim/); the layouts are those of the 32-bit target (three and 2,050 u32).
#pragma once

#include <cstdint>

// Request numbers of the board's kernel driver.
constexpr unsigned long ioctl_fpga_write = 0x80046404UL;         // fpga_access_request
constexpr unsigned long ioctl_fpga_read = 0x40046405UL;          // fpga_access_request, data filled in
constexpr unsigned long ioctl_fpga_write_block = 0x80046406UL;   // fpga_block_request
constexpr unsigned long ioctl_fpga_read_block = 0x40046407UL;    // fpga_block_request, data filled in
constexpr unsigned long field_interrupt_request = 0x40046408UL;  // no argument; returns at the next field
constexpr unsigned long ioctl_fpga_proc_cleaup = 0x80046403UL;   // no argument (spelling as on the board)

// Bus address of an FPGA: index << 20; ports relative to it.
constexpr uint32_t fpga_bus_shift = 20;
constexpr uint32_t fpga_address_port = 0x00000;  // 16-bit register address; 32-bit: configuration data
constexpr uint32_t fpga_data_port = 0x10000;     // 16/32-bit writes, 32-bit reads
constexpr uint32_t fpga_block_max_words = 2048;  // most words one block request carries

// One register access: address = (FPGA index << 20) + port.
struct fpga_access_request {
    uint32_t address;
    uint32_t data;      // value to write; for a read 0 on entry, the value read on return
    uint32_t access32;  // 0: 16-bit access, 1: 32-bit access
};

// A block transfer: address = FPGA index << 20, count 1 to 2,048 words. The
// words go to (or come from) the FPGA's current address register, which
// advances by 2 per word; on an unconfigured FPGA a block write is
// configuration data.
struct fpga_block_request {
    uint32_t address;
    uint32_t count;
    uint32_t data[fpga_block_max_words];
};

static_assert(sizeof(fpga_access_request) == 12, "three u32");
static_assert(sizeof(fpga_block_request) == 8 + 4 * fpga_block_max_words, "two u32 and the words");
