/*
 * Turns FPGA numbers, pages and registers into requests to the board driver. A register access
 * takes two requests, the address to one port and then the data through another, so both, with any
 * page select before them, belong under one hold of the fpga lock. The primitives leave that lock
 * to their caller, while the control, reset and temperature sequences take it themselves and must
 * not be entered with it held. The control words are also mirrored in memory, and that mirror is
 * what a read returns.
 */
#include "board/vxproc_fpga_driver.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

#include "board/sleep_ms.h"
#include "board/system_driver.h"

namespace {

// Register requests use this pointer without a null test, so vxproc_set_system_driver must come
// before the first of them.
system_driver* s_driver = nullptr;

// Constant-initialised, so they work during static initialisation and while
// the bitstreams load, before the initialise step runs.
std::mutex s_fpga_mutex;
std::mutex s_still_mutex;
// Written only by the fpga lock's holder; read without the lock by the
// unsafe-access warnings.
std::atomic<bool> s_fpga_held{false};
std::atomic<bool> s_trace{false};

// The last control word sent to each FPGA, indexed by FPGA number; a control write that bypasses
// vxproc_write_control leaves it stale.
std::atomic<int> s_control[2] = {0, 0};

// Both averages start from 0, so early readings climb: at a steady 50 degrees they go 5.0, 9.5,
// 13.55.
float s_input_average = 0.0f;
float s_switcher_average = 0.0f;
int s_publish_countdown = 0;

// The FPGA number sits from bit 20 up and the port is the offset below it: FPGA 1 with port 4
// gives 0x100004.
uint32_t bus_address(int fpga, uint32_t port) { return (static_cast<uint32_t>(fpga) << 20) + port; }

// True while any thread holds the lock, which need not be the caller.
bool lock_held() { return s_fpga_held.load(std::memory_order_relaxed); }
// A flag for the console only: relaxed, so no register request pays a
// barrier for it on the ARM board.
bool tracing() { return s_trace.load(std::memory_order_relaxed); }

// Null for any other FPGA number, which keeps the index inside s_control.
std::atomic<int>* control_copy(int fpga)
{
    return (fpga == fpga_input || fpga == fpga_switcher) ? &s_control[fpga] : nullptr;
}

// The temperature is the low 16 bits of its status word.
double die_temperature(uint32_t status) { return ((status & 0xFFFFu) >> 4) * 503.975 / 4096.0 - 273.15; }

}  // namespace

void vxproc_set_system_driver(system_driver* driver) { s_driver = driver; }

// Called before a driver is registered, this changes only this layer's flag.
void vxproc_set_trace(bool on)
{
    s_trace.store(on, std::memory_order_relaxed);
    if (s_driver != nullptr)
        s_driver->set_trace(on);
}

// --- primitives ------------------------------------------------------------------

void vxproc_write_addr(int fpga, int address)
{
    // The warning only reports; the request still goes out.
    if (!lock_held())
        std::printf("vxproc_write_addr: Unsafe fpga access, fpga: %d, addr: 0x%08x\n", fpga,
                    static_cast<unsigned>(address));
    if (tracing())
        std::printf("vxproc_write_addr: fpga: %d, addr: 0x%04x\n", fpga, static_cast<unsigned>(address));
    // The address never goes out as a 32-bit access, whatever width the following data uses.
    s_driver->write_fpga(bus_address(fpga, fpga_address_port), static_cast<uint32_t>(address), false);
}

void vxproc_write_data(int fpga, uint32_t data, bool access32)
{
    if (!lock_held())
        std::printf("vxproc_write_data: Unsafe fpga access, fpga: %d, data: 0x%08x\n", fpga,
                    static_cast<unsigned>(data));
    if (tracing())
        std::printf("vxproc_write_data: fpga: %d, data: 0x%04x, access32: %d\n", fpga, static_cast<unsigned>(data),
                    access32 ? 1 : 0);
    s_driver->write_fpga(bus_address(fpga, fpga_data_port), data, access32);
}

void vxproc_write_reg(int fpga, int address, uint32_t data, bool access32)
{
    vxproc_write_addr(fpga, address);
    vxproc_write_data(fpga, data, access32);
}

void vxproc_write_pairs(int fpga, const uint32_t* pairs, int count, bool access32)
{
    // The batch call is taken only when there is nothing to print. Otherwise each pair goes
    // through the single writes, so every request gets its own warning or trace line.
    if (!lock_held() || tracing()) {
        for (int k = 0; k < count; ++k)
            vxproc_write_reg(fpga, static_cast<int>(pairs[2 * k]), pairs[2 * k + 1], access32);
        return;
    }
    s_driver->write_fpga_pairs(fpga, pairs, count, access32);
}

// Sends the whole word to the address port in one 32-bit request, with no address request before
// it.
void vxproc_fpga_write32(int fpga, uint32_t data)
{
    if (!lock_held())
        std::printf("vxproc_fpga_write32: Unsafe fpga access, fpga: %d, data: 0x%08x\n", fpga,
                    static_cast<unsigned>(data));
    s_driver->write_fpga(bus_address(fpga, fpga_address_port), data, true);
}

// The selected page stays in force for later direct accesses to this FPGA until the next select.
void vxproc_direct_enable_set(int fpga, int page)
{
    if (tracing())
        std::printf("vxproc_direct_enable_set: fpga: %d, enable: 0x%04x\n", fpga, static_cast<unsigned>(page));
    vxproc_write_addr(fpga, direct_page_select);
    vxproc_write_data(fpga, static_cast<uint32_t>(page), false);
}

void vxproc_direct_write_addr(int fpga, int reg) { vxproc_write_addr(fpga, direct_reg_base + reg); }

void vxproc_direct_write_data(int fpga, uint32_t data) { vxproc_write_data(fpga, data, false); }

void vxproc_direct_write(int fpga, int reg, uint32_t data)
{
    vxproc_direct_write_addr(fpga, reg);
    vxproc_direct_write_data(fpga, data);
}

void vxproc_direct_page_write(int fpga, int page, int reg, uint32_t data)
{
    vxproc_direct_enable_set(fpga, page);
    vxproc_direct_write(fpga, reg, data);
}

uint32_t vxproc_read_port(int fpga, uint32_t port)
{
    uint32_t value = 0xFFFFFFFFu;
    s_driver->read_fpga(bus_address(fpga, port), &value, true);
    return value;
}

// The address write chooses which register the data port then returns, so the two must not be
// separated.
uint32_t vxproc_direct_read(int fpga, int reg)
{
    vxproc_direct_write_addr(fpga, reg);
    return vxproc_read_port(fpga, fpga_data_port);
}

uint32_t vxproc_switcher_direct_read(int reg) { return vxproc_direct_read(fpga_switcher, reg); }

// Only the start address is sent; the FPGA advances it through the block, so another address write
// before the end would misplace the remaining words.
void vxproc_write_block(int fpga, int address, const uint32_t* words, int count)
{
    vxproc_write_addr(fpga, address);
    s_driver->write_fpga_block(fpga, words, count);
}

void vxproc_read_block(int fpga, int address, uint32_t* words, int count)
{
    vxproc_write_addr(fpga, address);
    s_driver->read_fpga_block(fpga, words, count);
}

uint32_t vxproc_read_status(int fpga, int index)
{
    vxproc_direct_enable_set(fpga, direct_page::status);
    return vxproc_status_item(fpga, index);
}

// Expects the status page to be selected already, so a caller can read several items after one
// select. Register 0 takes the item's index and then gives its value.
uint32_t vxproc_status_item(int fpga, int index)
{
    vxproc_direct_write(fpga, 0, static_cast<uint32_t>(index));
    return vxproc_direct_read(fpga, 0);
}

void vxproc_direct_write_block(int fpga, const uint32_t* words, int count)
{
    if (!lock_held())
        // The address of the words goes out as its low 32 bits.
        std::printf("vxproc_direct_write_block: Unsafe fpga access, fpga: %d, data: 0x%08x, length:  0x%08x\n", fpga,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(words)), static_cast<unsigned>(count));
    // No address is sent here: the words land where the FPGA's address register already points.
    s_driver->write_fpga_block(fpga, words, count);
}

// --- locks -------------------------------------------------------------------------

void vxproc_fpga_lock()
{
    s_fpga_mutex.lock();
    s_fpga_held.store(true, std::memory_order_relaxed);
}

void vxproc_fpga_unlock()
{
    // Cleared before the unlock; afterwards it could wipe out the flag just set by the next
    // holder.
    s_fpga_held.store(false, std::memory_order_relaxed);
    s_fpga_mutex.unlock();
}

void vxproc_still_lock() { s_still_mutex.lock(); }
void vxproc_still_unlock() { s_still_mutex.unlock(); }
// Does not wait; only a true result may be paired with vxproc_still_unlock.
bool vxproc_still_try_lock() { return s_still_mutex.try_lock(); }

bool vxproc_fpga_lock_held() { return lock_held(); }

// --- sequences ---------------------------------------------------------------------

void vxproc_write_control(int fpga, int value)
{
    // One hold covers the copy and the register, so with two writers both end with the same value.
    vxproc_fpga_guard guard;
    if (auto* copy = control_copy(fpga))
        copy->store(value);
    vxproc_direct_page_write(fpga, direct_page::control, 0, static_cast<uint32_t>(value));
}

// Answers from memory without a request or the lock; 0 before the first write and for an unknown
// FPGA number.
int vxproc_read_control(int fpga)
{
    auto* copy = control_copy(fpga);
    return copy != nullptr ? copy->load() : 0;
}

void gtx_reset_sequence(int wait_ms)
{
    static constexpr uint32_t steps[] = {2, 3, 2, 0};
    // One hold across the waits: another thread's page select between the
    // steps would land the next step's writes on its page.
    vxproc_fpga_guard guard;
    // Four steps have three waits between them: a wait_ms of 10 keeps the lock for at least 30 ms,
    // and other users of it block meanwhile.
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (i > 0)
            sleep_ms(wait_ms);
        vxproc_direct_page_write(fpga_switcher, direct_page::gtx_reset, 0, steps[i]);
        vxproc_direct_page_write(fpga_input, direct_page::gtx_reset, 0, steps[i]);
    }
}

void gtx_reset() { gtx_reset_sequence(10); }

void vxproc_soft_resets()
{
    using namespace fpga_control;
    std::printf("vxproc_soft_resets\n");
    sleep_ms(40);
    // Both soft resets go on together, then the first is released one stage before the second. The
    // lock is free during the waits.
    vxproc_write_control(fpga_switcher, switcher_hold | soft_reset_second | soft_reset_first);
    vxproc_write_control(fpga_input, soft_reset_second | soft_reset_first);
    sleep_ms(40);
    vxproc_write_control(fpga_switcher, switcher_hold | soft_reset_second);
    vxproc_write_control(fpga_input, soft_reset_second);
    sleep_ms(40);
    // The switcher comes out of the resets with switcher_hold still set, while the input FPGA ends
    // at 0.
    vxproc_write_control(fpga_switcher, switcher_hold);
    vxproc_write_control(fpga_input, 0);
}

void gtx_pll_restart()
{
    using namespace fpga_control;
    std::printf("gtx pll restart\n");
    // Read before the writes below, since each of them replaces the copy.
    const int saved = vxproc_read_control(fpga_switcher);
    vxproc_write_control(fpga_switcher, switcher_hold | transceiver_hold | pll_hold);
    vxproc_write_control(fpga_input, transceiver_hold | pll_hold);
    sleep_ms(25);
    // The input FPGA is released completely, in two stages, before the switcher gives up its first
    // hold.
    vxproc_write_control(fpga_input, pll_hold);
    sleep_ms(25);
    vxproc_write_control(fpga_input, 0);
    sleep_ms(25);
    vxproc_write_control(fpga_switcher, switcher_hold | pll_hold);
    sleep_ms(25);
    vxproc_write_control(fpga_switcher, standard_hold | pll_hold);
    sleep_ms(25);
    // Only the standard_hold part of the saved word returns; whatever else was set before ends up
    // clear.
    vxproc_write_control(fpga_switcher, saved & standard_hold);
    sleep_ms(25);
    gtx_reset();
}

// The order runs from the widest reset to the narrowest: the shared reset line, the soft resets,
// then the transceivers. With the waits this blocks for about 360 ms.
void vxproc_fpga_bringup()
{
    s_driver->reset_fpgas(100);
    vxproc_soft_resets();
    gtx_reset();
    sleep_ms(10);
}

void vxproc_fpga_driver_initialise()
{
    // The locks exist from program load and may already have been used by
    // the bitstream loader; re-creating them here would be undefined, and a
    // std::mutex cannot fail to exist, so there is nothing to report.
    vxproc_fpga_bringup();
}

void vxproc_fpga_temperatures(float* input_temperature, float* switcher_temperature)
{
    {
        vxproc_fpga_guard guard;
        // Worked example: a status of 0x9800 shifts down to 2432, and 2432 * 503.975 / 4096 -
        // 273.15 is about 26.1 degrees.
        const double t_in = die_temperature(vxproc_read_status(fpga_input, fpga_status_index::input_temperature));
        // A new reading counts for a tenth: an average of 40 and a reading of 50 give 41.
        s_input_average = static_cast<float>(0.9 * s_input_average + 0.1 * t_in);
        const double t_sw = die_temperature(vxproc_read_status(fpga_switcher, fpga_status_index::switcher_temperature));
        s_switcher_average = static_cast<float>(0.9 * s_switcher_average + 0.1 * t_sw);
    }
    // Starting from 0, the first call publishes and then every 21st one, so calls 1, 22 and 43. In
    // between, the caller's variables keep their earlier values.
    if (--s_publish_countdown < 0) {
        s_publish_countdown = 20;
        // Cut to one decimal, not rounded.
        if (input_temperature != nullptr)
            *input_temperature = static_cast<float>(std::floor(s_input_average * 10.0) * 0.1);
        // The floor moves negative values down: -0.25 becomes -0.3.
        if (switcher_temperature != nullptr)
            *switcher_temperature = static_cast<float>(std::floor(s_switcher_average * 10.0) * 0.1);
    }
}

// --- frame-store arithmetic ----------------------------------------------------------
// Unsigned arithmetic: a frame number from the settings record can be any
// value, and the product must not overflow a signed int.

uint32_t switcher_store_address(int frame) { return static_cast<uint32_t>(frame) * switcher_store_frame_words; }

uint32_t switcher_store_frame_size() { return switcher_store_frame_words; }

uint32_t input_store_address(int frame) { return static_cast<uint32_t>(frame) * input_store_frame_words; }

// Clears memory only and sends nothing, so the control copies may differ from the FPGAs until the
// next control write. The driver pointer, trace flag and locks stay as they are.
void vxproc_fpga_driver_reset_state()
{
    s_control[0] = 0;
    s_control[1] = 0;
    s_input_average = 0.0f;
    s_switcher_average = 0.0f;
    s_publish_countdown = 0;
}
