/*
 * Brings the system up in a fixed order, then runs one job per video field. Start-up builds the
 * control tree, loads both FPGAs and initialises the engine, network, menu and serial parts; a
 * failed load ends it early. After that the field thread waits for an interrupt, marks the
 * watchdog and calls field_job, while the main thread's tick calls the same job once interrupts
 * have stayed away long enough. A mutex in the driver keeps the two callers' jobs from
 * overlapping.
 */
#include "engine/vxproc_driver.h"
#include "board/console_lines.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "board/register_upload.h"
#include "board/unit_paths.h"
#include "board/vxproc_fpga_driver.h"
#include "platform/os.h"
#include "state/control_tree.h"
#include "state/switcher_state.h"

// --- reset button and fallback clock ---------------------------------------------

bool reset_button_watch::update(int level)
{
    // A released button reads 1. Release clears a partial count as well as the -1 left by an acted
    // press, so the next press counts from zero.
    if (level == 1) {
        counter_ = 0;
        return false;
    }
    if (counter_ >= 0)
        ++counter_;
    // The first 150 pressed readings return false; the 151st brings the counter to 151, returns
    // true and parks it at -1, where counting stops until release.
    if (counter_ > hold_fields) {
        counter_ = -1;
        return true;
    }
    return false;
}

field_watchdog::action field_watchdog::tick(int* remaining)
{
    // Reading and clearing in one atomic step keeps a field that arrives at the same moment from
    // being lost. Relaxed order is enough because the flag carries no other data with it.
    if (seen_.exchange(false, std::memory_order_relaxed)) {
        timeout_ = timeout_ticks;
        return action::none;
    }
    // After the tick that saw the last field, the next 20 ticks report 20 down to 1, and the one
    // after that asks for the job, as does each later tick until a field is seen. The count starts
    // at 0, so a tick before the first field asks for the job at once.
    if (timeout_ != 0) {
        *remaining = timeout_;
        --timeout_;
        return action::countdown;
    }
    return action::run_job;
}

// --- the top-level driver ---------------------------------------------------------

Cvxproc_driver::Cvxproc_driver()
{
    // Usable from construction on; start-up initialises it again.
    field_event_.initialise();
}

bool Cvxproc_driver::initialise(switcher_state& state, int product_line, int variant, int build_number)
{
    vxproc_set_system_driver(&system_);

    // Every control writes its default, the still buffer's default becomes
    // 0, then the root restore.
    controls_ = build_control_tree(state);

    vxproc_message_handler::initialise();

    state.status.product_line = product_line;
    state.status.product_variant = variant;
    state.status.build_number = build_number;
    state.status.board_version = system_.get_version();
    state.status.fpga_load_status = 0;
    state.status.status_word_2 = 0;

    bool loaded = false;
    for (int i = 0; i < fpga_load_tries; ++i) {
        console_line::fpga_load_try.print(i);
        // The status reads 1 while loading is tried, then 7 on success or 2 once it is given up.
        // Each new try loads both FPGAs again, even when just one of them failed.
        state.status.fpga_load_status = 1;
        if (load_fpgas(build_number)) {
            console_line::fpga_loaded_ok.print();
            state.status.fpga_load_status = 7;
            loaded = true;
            break;
        }
        // A file that is no bitstream stays one: trying again only delays
        // the failure.
        if (system_.stream_refused()) {
            std::printf("FPGA load stopped: a bitstream file was refused\n");
            break;
        }
    }
    if (!loaded) {
        state.status.fpga_load_status = 2;
        return false;
    }

    std::printf("doing vxproc_fpga_driver_initialise\n");
    vxproc_fpga_driver_initialise();
    std::printf("done initialise\n");

    std::printf("network_driver set command\n");
    network_.set_command_proc(&command_proc_);
    main_.file_command().set_command_proc(&command_proc_);

    std::printf("doing command_proc, initialise\n");
    command_proc_.initialise(main_.multiviewer(0), main_.multiviewer(1), recorder_, state.files.memory);
    command_proc_.set_streamer(&main_.streamer());

    set_pinp_tile_defaults(state);

    main_.initialise(&system_, product_line, variant, controls_, &state, &image_);
    main_.load_cosine_table();

    // The network driver is handed this event on the next line, so the event is set up first.
    field_event_.initialise();
    network_.initialise(state, field_event_);

    // The menu start must not disturb the status section.
    status_section saved_status;
    std::memcpy(&saved_status, &state.status, sizeof saved_status);
    menu_.menu_system_initialise(controls_, product_line, variant, main_.menu_gadget());
    std::memcpy(&state.status, &saved_status, sizeof saved_status);
    // The pump takes message 1 from the next field on.
    command_proc::enable_menu_command_relay(true);

    serial_.initialise(system_, product_line, variant, state);
    serial_.set_menu(&menu_);
    serial_.set_command_proc(&command_proc_);

    main_.load_startup_memories(&state);
    menu_.select_start_page(true);
    return true;
}

const char* switcher_bitstream(int build_number)
{
    // Build 2 still takes the plain switcher file; build 3 is the first to take the b file.
    return build_number > 2 ? unit_paths::switcher_b_bitstream_file.c_str()
                            : unit_paths::switcher_bitstream_file.c_str();
}

bool Cvxproc_driver::load_fpgas(int build_number)
{
    std::printf("\n\nLoading Input FPGA (build: %d)\n", build_number);
    const bool input_ok = system_.load_fpga(unit_paths::input_bitstream_file, fpga_input, 0);
    std::printf("%s\n", input_ok ? "Input FPGA Loaded OK" : "Input FPGA Load Failed");

    std::printf("\n\nLoading Switcher FPGA (build: %d)\n", build_number);
    const bool switcher_ok = system_.load_fpga(switcher_bitstream(build_number), fpga_switcher, 0);
    std::printf("%s\n", switcher_ok ? "Switcher FPGA Loaded OK" : "Switcher FPGA Load Failed");

    return input_ok && switcher_ok;
}

void Cvxproc_driver::field_job(switcher_state& state)
{
    // Held for the whole job, so the first-field flags, the serial countdown and the register
    // image are never worked on by the field thread and the fallback tick at once.
    std::lock_guard<std::mutex> hold(field_driver_lock_);

    // The standard is checked before the menu asks for it and before the engine computes the
    // field, so both work with the result of this check.
    main_.check_standard(state.system.video_standard, &image_);
    menu_.set_standard(main_.get_hardware_standard());
    main_.process_field(&system_, &state, &image_);

    upload_register_images(image_, !first_field_);
    upload_delayed_ranges(image_, main_driver::format().interlaced);
    // Cleared after the upload above has used it: that call gets false on the first job and true
    // on later ones.
    first_field_ = false;

    if (first_field_gtx_) {
        gtx_reset_fast();
        first_field_gtx_ = false;
    }

    // Set after the uploads, so whoever waits on the event wakes when this field's registers have
    // been sent.
    field_event_.set();

    // The countdown starts at 40. Job 40 brings it to 0 and enables the link; job 41 takes it to
    // -1, where this block is skipped, so the link is enabled here just once.
    if (serial_start_countdown_ >= 0) {
        --serial_start_countdown_;
        if (serial_start_countdown_ == 0) {
            console_line::delayed_serial_start.print();
            serial_.set_link_enabled(true);
        }
    }
    serial_.field_update(state.system.gpio19_setting, &state.switcher.me[0]);
    menu_.process_menu_queue();
    watch_reset_button();
}

void Cvxproc_driver::watch_reset_button()
{
    if (reset_button_.update(system_.get_gpio(system_driver::gpio_network_reset)))
        menu_.normalise_network_settings(true);
}

void gtx_reset_fast() { gtx_reset_sequence(1); }

void set_pinp_tile_defaults(switcher_state& state)
{
    pinp_tile& first = state.switcher.pinp.tile[0];

    first.crop = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f};
    first.border_width = {5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f};

    tile_border& border = first.border;
    border.style = 3;
    border.opacity = 100.0f;
    border.light_angle = 60.0f;
    border.colour_1 = {120.0f, 100.0f, 0.0f};  // hue, value, saturation
    border.inner_softness = 0.0f;
    border.inner_width = 50.0f;
    border.outline_softness = 0.0f;
    border.highlight = 50.0f;
    border.shadow = 20.0f;
    border.light_colour = {0.0f, 100.0f, 0.0f};

    // Copying comes last because it takes the tile as it stands, including fields that were not
    // set above.
    for (int k = 1; k < 4; ++k)
        state.switcher.pinp.tile[k] = first;
}

// --- field timing ------------------------------------------------------------

namespace {

struct field_target {
    Cvxproc_driver* driver;
    switcher_state* state;
};

// Static, because the new thread gets a pointer to it and may read it after the starting function
// has returned.
field_target field_thread_target{};
field_watchdog watchdog;
pthread_t field_thread_handle{};

void* field_interrupt_thread(void* arg)
{
    const field_target target = *static_cast<field_target*>(arg);
    for (;;) {
        target.driver->board().wait_field_interrupt();
        // Marked before the job, so a long job does not delay the news that interrupts are still
        // arriving.
        watchdog.interrupt_seen();
        target.driver->field_job(*target.state);
    }
    return nullptr;
}

}  // namespace

void start_field_interrupt_thread(Cvxproc_driver& driver, switcher_state& state)
{
    field_thread_target = {&driver, &state};

    // Each line goes out whole once its step is over: the new thread and the
    // network set-up print meanwhile, and a line left open takes theirs in.
    if (pthread_create(&field_thread_handle, nullptr, field_interrupt_thread, &field_thread_target) != 0) {
        // Without the thread no field is ever marked, so field_timer_tick ends up running the job
        // from the main thread.
        console_line::field_thread_failed.print();
        return;
    }
    console_line::field_thread_started.print();

    // The policy is applied to a thread that is already running, so its first fields may be
    // handled at the default priority.
    os::set_thread_policy(field_thread_handle, "field_interrupt_thread", SCHED_FIFO, 6);
    console_line::thread_priority_done.print();
}

void field_timer_tick(Cvxproc_driver& driver, switcher_state& state)
{
    int remaining = 0;
    switch (watchdog.tick(&remaining)) {
    case field_watchdog::action::none: break;
    case field_watchdog::action::countdown:
        console_line::field_interrupt_wait.print(remaining);
        driver.serial().release_status_wait();
        break;
    case field_watchdog::action::run_job:
        console_line::field_job_from_timer.print();
        // Runs on the calling thread and takes the same lock as the field thread. The transceiver
        // reset follows each fallback job, whereas field_job itself resets them on its first run
        // alone.
        driver.field_job(state);
        gtx_reset();
        break;
    }
}
