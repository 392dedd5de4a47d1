// Register access to the two FPGAs: primitives, the two process-wide locks
// and the FPGA-wide sequences built on them.
//
// Every function takes the FPGA index first (0 input FPGA, 1 switcher FPGA).
// The primitives expect the caller to hold the fpga lock around the whole
// sequence (page select plus its writes and reads): the selected direct page
// and the FPGA's address register are shared state of the FPGA. Lock order:
// still_access first, then fpga. The locks are not recursive.
#pragma once

#include <cstdint>

#include "platform/tarvos_ioctl.h"  // fpga_address_port, fpga_data_port

class system_driver;

// FPGA indices.
constexpr int fpga_input = 0;
constexpr int fpga_switcher = 1;

// Register address that selects a direct page; direct register r of the
// page sits at direct_reg_base + r.
constexpr int direct_page_select = 0xc000;
constexpr int direct_reg_base = 0x8000;

// direct_page values.
namespace direct_page {
constexpr int status = 0x2000;       // write an fpga_status_index to reg 0, read reg 0
constexpr int control = 0x4000;      // control register (reg 0)
constexpr int gtx_reset = 0x8000;    // transceiver reset register (reg 0)
constexpr int store_address = 0x40;  // frame-store address
constexpr int store_control = 0x80;  // frame-store control
constexpr int store_data_a = 0x20;   // frame-store data pages
constexpr int store_data_b = 0;
constexpr int mv1_labels = 0x08;
constexpr int mv2_labels = 0x10;
constexpr int mv_meter_scale = 0x100;
}  // namespace direct_page

// Fields of the control register (direct_page::control, register 0), by
// the part each plays in the reset sequences below.
namespace fpga_control {
// The field of bits first to last.
constexpr int bits(int first, int last) { return ((2 << last) - 1) & ~((1 << first) - 1); }
constexpr int soft_reset_first = bits(0, 1);   // the soft resets release these first,
constexpr int soft_reset_second = bits(2, 5);  // then these
constexpr int pll_hold = bits(1, 1);           // a PLL restart releases it last of its step
constexpr int transceiver_hold = bits(4, 5);   // a PLL restart releases these first
constexpr int switcher_hold = bits(6, 7);      // switcher FPGA only; the soft resets leave them set
constexpr int standard_hold = bits(7, 7);      // around a standard change; a PLL restart keeps it
static_assert((soft_reset_first | soft_reset_second | switcher_hold) == 0xFF);
static_assert((soft_reset_first | soft_reset_second) == 0x3F);
static_assert((soft_reset_second | switcher_hold) == 0xFC && soft_reset_second == 0x3C);
static_assert(switcher_hold == 0xC0 && standard_hold == 0x80);
static_assert((switcher_hold | transceiver_hold | pll_hold) == 0xF2 && (transceiver_hold | pll_hold) == 0x32);
static_assert((switcher_hold | pll_hold) == 0xC2 && (standard_hold | pll_hold) == 0x82 && pll_hold == 2);
}  // namespace fpga_control

// fpga_status_index values of the status page.
namespace fpga_status_index {
constexpr int version = 4;
constexpr int frame_status = 6;  // switcher; bit 0 clear at frame start
constexpr int switcher_temperature = 9;
constexpr int input_temperature = 10;
}  // namespace fpga_status_index

// --- set-up ----------------------------------------------------------------
void vxproc_set_system_driver(system_driver* driver);
// Traces this layer's primitives and the board object's register writes.
void vxproc_set_trace(bool on);

// --- primitives (caller holds the fpga lock) ----------------------------------
void vxproc_write_addr(int fpga, int address);
void vxproc_write_data(int fpga, uint32_t data, bool access32);
void vxproc_write_reg(int fpga, int address, uint32_t data, bool access32);
// vxproc_write_reg for each of count pairs (register address, value) in
// turn: the same requests, the lock and trace checked once for all.
void vxproc_write_pairs(int fpga, const uint32_t* pairs, int count, bool access32);
// 32-bit write to the address port: configuration data while programming.
void vxproc_fpga_write32(int fpga, uint32_t data);
void vxproc_direct_enable_set(int fpga, int page);
void vxproc_direct_write_addr(int fpga, int reg);
void vxproc_direct_write_data(int fpga, uint32_t data);
void vxproc_direct_write(int fpga, int reg, uint32_t data);
void vxproc_direct_page_write(int fpga, int page, int reg, uint32_t data);
uint32_t vxproc_read_port(int fpga, uint32_t port);
uint32_t vxproc_direct_read(int fpga, int reg);
uint32_t vxproc_switcher_direct_read(int reg);  // of the interface the unit is built to; not called yet
// Address write, then block requests of at most 2048 words.
void vxproc_write_block(int fpga, int address, const uint32_t* words, int count);
void vxproc_read_block(int fpga, int address, uint32_t* words,
                       int count);  // of the interface the unit is built to; not called yet
// Block requests without an address write (the address register was set
// before, or the words go to the configuration port).
void vxproc_direct_write_block(int fpga, const uint32_t* words, int count);
// Status read-back: the status page selected, the fpga_status_index (or
// measurement index) written to register 0, register 0 read, all 32 bits.
uint32_t vxproc_read_status(int fpga, int index);
// The same with the status page already selected: for several reads in a row.
uint32_t vxproc_status_item(int fpga, int index);

// Collects register writes and sends them through vxproc_write_pairs, in the
// order given; flush() before any other request to the same FPGA. The
// caller holds the fpga lock until the last flush.
class vxproc_register_writer {
public:
    vxproc_register_writer(int fpga, bool access32) : fpga_(fpga), access32_(access32) {}
    ~vxproc_register_writer() { flush(); }
    vxproc_register_writer(const vxproc_register_writer&) = delete;
    vxproc_register_writer& operator=(const vxproc_register_writer&) = delete;

    void write(int address, uint32_t data)
    {
        if (n_ == batch)
            flush();
        pairs_[2 * n_] = static_cast<uint32_t>(address);
        pairs_[2 * n_ + 1] = data;
        ++n_;
    }
    void flush()
    {
        if (n_ > 0)
            vxproc_write_pairs(fpga_, pairs_, n_, access32_);
        n_ = 0;
    }

private:
    static constexpr int batch = 128;
    int fpga_;
    bool access32_;
    int n_ = 0;
    uint32_t pairs_[2 * batch];
};

// --- locks -------------------------------------------------------------------
// Usable from program load; vxproc_fpga_driver_initialise leaves them as
// they are.
void vxproc_fpga_lock();
void vxproc_fpga_unlock();
void vxproc_still_lock();
void vxproc_still_unlock();
// The field job must not wait for a picture transfer: true when taken.
[[nodiscard]] bool vxproc_still_try_lock();
// True while some thread holds the fpga lock.
bool vxproc_fpga_lock_held();

// Scope guard for the fpga lock.
class vxproc_fpga_guard {
public:
    vxproc_fpga_guard() { vxproc_fpga_lock(); }
    ~vxproc_fpga_guard() { vxproc_fpga_unlock(); }
    vxproc_fpga_guard(const vxproc_fpga_guard&) = delete;
    vxproc_fpga_guard& operator=(const vxproc_fpga_guard&) = delete;
};

// --- sequences that take the fpga lock themselves -------------------------------
// Stores value as the FPGA's control copy and writes it to the control page.
void vxproc_write_control(int fpga, int value);
// Both FPGAs' transceiver reset: 2, 3, 2, 0, 10 ms apart.
void gtx_reset();
// The transceiver reset steps 2, 3, 2, 0 on both FPGAs, wait_ms apart, all
// under one hold of the fpga lock (gtx_reset: 10 ms; the first field: 1 ms).
void gtx_reset_sequence(int wait_ms);
// Reads both die temperatures into the running averages; every 21st call
// (the first included) stores the averages, cut to one decimal, into the
// outputs, which are otherwise left alone.
void vxproc_fpga_temperatures(float* input_temperature, float* switcher_temperature);

// --- sequences built on those ------------------------------------------------
void vxproc_soft_resets();
void gtx_pll_restart();
void vxproc_fpga_bringup();
void vxproc_fpga_driver_initialise();

// --- others ------------------------------------------------------------------
// The last value written with vxproc_write_control (the register is not read).
int vxproc_read_control(int fpga);

// Frame-store word addresses.
constexpr uint32_t switcher_store_frame_words = 5404;
constexpr uint32_t input_store_frame_words = 8192;
uint32_t switcher_store_address(int frame);
uint32_t switcher_store_frame_size();
uint32_t input_store_address(int frame);

// Control copies, temperature averages and publication counter back to
// their load values; for tests that need a fresh layer.
void vxproc_fpga_driver_reset_state();
