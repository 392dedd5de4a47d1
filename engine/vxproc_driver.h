// The top-level driver: the one object that holds the running system, its
// start-up, the FPGA load and the per-field job; and the field timing that
// keeps the job running (a thread per field interrupt, and a 50 ms fallback
// tick in the main thread for when interrupts stop).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/register_image.h"
#include "board/system_driver.h"
#include "board/vxproc_event.h"
#include "board/vxproc_message_handler.h"
#include "engine/main_driver.h"
#include "remote/command_proc.h"
#include "remote/network_driver.h"
#include "remote/vxproc_recorder_driver.h"
#include "remote/vxproc_serial_driver.h"
#include "menu/menu_system.h"

class CTarvos_Control;
struct switcher_state;

// The network-reset button must be held for more than this many field jobs
// before it acts; it then acts once per press.
class reset_button_watch {
public:
    static constexpr int hold_fields = 150;

    // One field's reading of the active-low button; true on the job that
    // should reset the network settings.
    bool update(int level);
    int counter() const { return counter_; }

private:
    int counter_ = 0;  // -1: acted, waiting for a release
};

// The main thread's fallback clock. Each field the thread sees re-arms a
// countdown of ticks; once it has run out the tick runs the job itself.
class field_watchdog {
public:
    static constexpr int timeout_ticks = 20;

    enum class action { none, countdown, run_job };

    // From the field thread, every field.
    void interrupt_seen() { seen_.store(true, std::memory_order_relaxed); }
    // One tick; for a countdown, *remaining is the count before this tick.
    action tick(int* remaining);

private:
    std::atomic<bool> seen_{false};
    int timeout_ = 0;  // main thread only
};

class Cvxproc_driver {
public:
    static constexpr int fpga_load_tries = 100;
    static constexpr int serial_start_fields = 40;

    Cvxproc_driver();
    ~Cvxproc_driver() = default;
    Cvxproc_driver(const Cvxproc_driver&) = delete;
    Cvxproc_driver& operator=(const Cvxproc_driver&) = delete;

    // Brings the whole system up; false only when the FPGAs did not load,
    // and then nothing after the load has been started.
    [[nodiscard]] bool initialise(switcher_state& state, int product_line, int variant, int build_number);
    // Input FPGA, then switcher FPGA (the switcher one also when the input
    // one failed); true when both loaded.
    [[nodiscard]] bool load_fpgas(int build_number);
    // The per-field job; the field thread and the fallback tick both call it.
    void field_job(switcher_state& state);

    system_driver& board() { return system_; }
    vxproc_serial_driver& serial() { return serial_; }
    main_driver& engine() { return main_; }
    CTarvos_Control* controls() const { return controls_; }
    register_image& image() { return image_; }
    vxproc_event& field_event() { return field_event_; }
    const reset_button_watch& reset_button() const { return reset_button_; }

private:
    void watch_reset_button();

    CTarvos_Control* controls_ = nullptr;
    system_driver system_;
    vxproc_message_handler mailbox_;
    // Before network_, so it outlives the command links at exit.
    command_proc command_proc_;
    network_driver network_;
    vxproc_recorder_driver recorder_;
    vxproc_serial_driver serial_;
    menu_system menu_;
    main_driver main_;
    vxproc_event field_event_;
    register_image image_{};

    // Serialises the field thread's jobs and the tick's.
    std::mutex field_driver_lock_;
    bool first_field_ = true;
    bool first_field_gtx_ = true;
    int serial_start_countdown_ = serial_start_fields;
    reset_button_watch reset_button_;
};

// The start-up code calls the top-level driver by this name.
using vxproc_driver = Cvxproc_driver;

// The switcher bitstream for a hardware build.
const char* switcher_bitstream(int build_number);

// Both FPGAs' transceiver reset with 1 ms steps, after the first upload.
void gtx_reset_fast();

// Edge and border settings of the first picture-in-picture tile, then the
// whole first tile copied over the other three.
void set_pinp_tile_defaults(switcher_state& state);

// --- field timing ------------------------------------------------------------
// Starts the field thread at SCHED_FIFO 6; it runs the job on the driver and
// the record once per field interrupt, for good.
void start_field_interrupt_thread(Cvxproc_driver& driver, switcher_state& state);
// One pass of the main thread's 50 ms fallback clock.
void field_timer_tick(Cvxproc_driver& driver, switcher_state& state);
