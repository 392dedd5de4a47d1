/*
 * Runs the serial port that the panel protocol and a recorder take in turns, and ramps a fader
 * towards the positions reported on it. The state sits in one record reached through line(),
 * shared by the static functions and the detached serial thread. That thread takes the port mutex
 * each round, reopens a port that failed and runs the protocol while the link is wanted and no
 * recorder is connected. Connecting or disconnecting a recorder flips a flag and reopens the port
 * under the same mutex, while the byte functions take no lock and leave that to their caller.
 * initialise must come first, as it supplies the board, the state and the protocol.
 */
#include "remote/vxproc_serial_driver.h"
#include "board/console_lines.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "board/system_driver.h"
#include "board/text_scan.h"
#include "board/unit_paths.h"
#include "board/vxproc_event.h"
#include "board/file_io.h"
#include "platform/os.h"
#include "remote/serial_panel_protocol.h"
#include "state/switcher_state.h"
#include "state/video_format.h"
#include "remote/menu_keys.h"

// --- fader ramp ---------------------------------------------------------------------

void serial_fader_ramp::reset()
{
    std::lock_guard<std::mutex> hold(lock_);
    counter_ = 1;
    step_ = 0.0f;
    target_ = 0.0f;
}

void serial_fader_ramp::start(float target, float position)
{
    std::lock_guard<std::mutex> hold(lock_);
    // counter_ stays between 1 and longest_ramp, so this never divides by zero. Three fields after
    // the last start it is 2 + 3 = 5, and a move from 40 to 50 gets a step of 10 / 5 = 2 per
    // field.
    const float step = (target - position) / static_cast<float>(counter_);
    // A target or position that is not a finite number would spread into the fader through the
    // step; a step of 0 leaves the fader where it is.
    step_ = std::isfinite(step) ? step : 0.0f;
    target_ = target;
    counter_ = 2;
}

void serial_fader_ramp::field_step(float& position)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Counts on while the fader rests too, because the count measures the time between two starts
    // and becomes the next ramp's divisor.
    if (counter_ < longest_ramp)
        ++counter_;
    if ((step_ > 0.0f && position > target_) || (step_ < 0.0f && position < target_))
        step_ = 0.0f;
    float p = position + step_;
    // Reaching an end also ends the ramp: 99 with a step of 2 gives 101, which is stored as 100,
    // and the step becomes 0 so that later fields do not push against the end.
    if (p >= 100.0f) {
        p = 100.0f;
        step_ = 0.0f;
    } else if (p <= 0.0f) {
        p = 0.0f;
        step_ = 0.0f;
    }
    // Unchanged words are left alone: other writers share the fader.
    if (p != position)
        position = p;
}

serial_fader_ramp::snapshot serial_fader_ramp::get() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return {counter_, step_, target_};
}

// --- keyboard firmware files -----------------------------------------------------------

namespace {
// Opens a keyboard file that is a regular file of at most max_bytes; a
// refusal is printed (a missing file is the usual case and is not).
FILE* open_keyboard_file(const char* path, std::size_t max_bytes)
{
    file_io::read_result why = file_io::read_result::ok;
    FILE* f = file_io::open_for_reading(path, max_bytes, why);
    if (f == nullptr && why != file_io::read_result::missing)
        std::printf("Keyboard file %s\n", file_io::describe(path, why, max_bytes).c_str());
    // The caller owns the open file and closes it.
    return f;
}
}  // namespace

int read_keyboard_firmware_version(const char* path)
{
    FILE* f = open_keyboard_file(path, gvg::firmware_max_bytes);
    if (f == nullptr)
        return 0;
    uint8_t b[2] = {};
    const bool ok = std::fread(b, 1, 2, f) == 2;
    std::fclose(f);
    // The bytes 0x34 0x12 give 0x1234. A short file gives 0 just as a missing one does, so callers
    // cannot tell the two apart.
    return ok ? (b[0] | b[1] << 8) : 0;
}

bool read_keyboard_version_override(const char* path, int* version)
{
    FILE* f = open_keyboard_file(path, keyboard_override_max_bytes);
    if (f == nullptr)
        return false;
    // One byte more than is read, so the terminator fits even after a full 50 characters; text
    // beyond that is ignored.
    char text[51] = {};
    const std::size_t n = std::fread(text, 1, 50, f);
    std::fclose(f);
    text[n] = '\0';
    int major = 0;
    int minor = 0;
    // With major 2 and minor 5 the result is 2 << 8 | 5 = 0x205. The shift works on unsigned
    // values, since a large or negative major would be trouble in a signed one.
    if (text_scan::word_and_version(text, &major, &minor) != 3)
        return false;
    *version = static_cast<int>((static_cast<uint32_t>(major) << 8) | static_cast<uint32_t>(minor));
    return true;
}

// --- the line -------------------------------------------------------------------------------

namespace {

using namespace std::chrono_literals;

// How long a status request waits for the next field at most; the main
// thread's tick releases it within 50 ms when interrupts are missing.
constexpr auto status_wait_limit = 500ms;
// A port that failed to open is tried again this often.
constexpr auto reopen_interval = 1s;
// The recorder's attempts: 500 x factor for the first byte, 5 for each
// further one, 2 ms apart.
constexpr int first_byte_attempts = 500;
constexpr int next_byte_attempts = 5;
// With the pauses alone, factor 30 allows 500 x 30 x 2 ms = 30 s for the first byte, and each
// further byte gets 5 x 2 ms = 10 ms.
constexpr auto attempt_interval = 2ms;

// The protocol's way to the port, the fader and the menu. The serial thread runs the protocol with
// the port mutex held, and that mutex is not recursive, so nothing in here may lock it again.
class port_io final : public serial_panel_io {
public:
    bool read_byte(uint8_t* byte) override;
    bool write_byte(uint8_t byte) override;
    void discard_input() override;
    void start_fader_ramp(float target) override;
    void menu_command(int command, int param) override;
    bool menu_shown() override;
    void wait_next_field() override;
};

// Lives for the life of the process (the serial thread never ends), so it
// is never destroyed under that thread.
struct line_state {
    // Null until initialise; the static functions test it so that a call before then fails instead
    // of reaching for a port.
    system_driver* board = nullptr;
    switcher_state* state = nullptr;
    std::atomic<menu_keys*> menu{nullptr};
    command_proc* proc = nullptr;
    int product_line = 0;
    int variant = 0;

    std::mutex port_mutex;
    // What the field job asked for, kept apart from the recorder flag: a disconnect only clears
    // that flag and the earlier wish applies again.
    std::atomic<bool> link_wanted{false};
    std::atomic<bool> recorder{false};
    std::atomic<bool> port_open{false};
    std::atomic<int> speed{vxproc_serial_driver::speed_19200};
    std::chrono::steady_clock::time_point last_open{};

    int last_gpio19 = -1;
    serial_fader_ramp ramp;
    vxproc_event status_event;
    // Up while a status request waits; whoever takes it down sets the event.
    std::atomic<bool> status_wait{false};
    std::atomic<int> first_byte_wait{vxproc_serial_driver::default_first_byte_wait};

    port_io io;
    std::unique_ptr<serial_panel_protocol> protocol;
    // A copy of what the protocol was given, atomic so that it can be read without the port mutex.
    std::atomic<int> firmware_version{0};
    bool thread_started = false;
};

line_state& line()
{
    static line_state* s = new line_state;
    return *s;
}

// Under the port mutex.
bool reopen_port(int speed)
{
    line_state& l = line();
    l.board->close_serial_port(vxproc_serial_driver::port_id);
    const bool ok = l.board->open_serial_port(vxproc_serial_driver::port_id, speed);
    // Speed and time are noted even when the open failed: the serial thread's retry then uses the
    // speed last asked for and waits a full interval first.
    l.speed = speed;
    l.port_open = ok;
    l.last_open = std::chrono::steady_clock::now();
    // Still null on the first call from initialise, which opens the port before it makes the
    // protocol.
    if (l.protocol)
        l.protocol->reset_receiver();
    return ok;
}

// No test for a null board in these three: the protocol that calls them is made only after
// initialise has set it.
bool port_io::read_byte(uint8_t* byte) { return line().board->read_serial_byte(vxproc_serial_driver::port_id, byte); }

bool port_io::write_byte(uint8_t byte) { return line().board->write_serial_byte(vxproc_serial_driver::port_id, byte); }

void port_io::discard_input() { line().board->flush_serial_input(vxproc_serial_driver::port_id); }

void port_io::start_fader_ramp(float target)
{
    line_state& l = line();
    l.ramp.start(target, l.state->switcher.me[0].wipe.transition_position);
}

void port_io::menu_command(int command, int param)
{
    // The pointer is loaded once, so a set_menu(nullptr) between the test and the call cannot turn
    // it null. Without a menu the command is dropped.
    if (menu_keys* m = line().menu.load())
        m->add_command(command, param);
}

bool port_io::menu_shown()
{
    menu_keys* m = line().menu.load();
    return m != nullptr && m->is_menu_on();
}

void port_io::wait_next_field()
{
    line_state& l = line();
    // The event is cleared before the flag goes up. The other way round, a release falling between
    // the two would be wiped and the wait would run to its 500 ms limit. The release takes no port
    // mutex, because the thread waiting here holds it.
    l.status_event.reset();
    l.status_wait = true;
    l.status_event.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(status_wait_limit));
    // After a time-out the flag is still up, and a later release would set the event with nobody
    // waiting.
    l.status_wait = false;
}

void serial_thread()
{
    line_state& l = line();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(l.port_mutex);
            if (!l.port_open && std::chrono::steady_clock::now() - l.last_open >= reopen_interval) {
                if (reopen_port(l.speed))
                    std::printf("rs232_ok: 1\n");
            }
            // Tested under the port mutex, which connect_38k4 also holds while it raises the
            // recorder flag, so the protocol cannot take bytes meant for the recorder after that.
            if (l.link_wanted && !l.recorder)
                l.protocol->gvg_build_command();
        }
        // Sleeps outside the lock, which gives a waiting connect, exchange or initialise its
        // chance at the port.
        std::this_thread::sleep_for(100us);
    }
}

}  // namespace

// --- the driver -------------------------------------------------------------------------------

vxproc_serial_driver::vxproc_serial_driver() { line(); }

void vxproc_serial_driver::initialise(system_driver& board, int product_line, int variant, switcher_state& state)
{
    line_state& l = line();
    {
        // On a second call the serial thread is already running, so board, state and protocol are
        // exchanged under its mutex.
        std::lock_guard<std::mutex> hold(l.port_mutex);
        l.board = &board;
        l.state = &state;
        const bool ok = reopen_port(speed_19200);
        console_line::rs232_ok.print(ok ? 1 : 0);

        l.product_line = product_line;
        l.variant = variant;
        serial_panel_model model;
        model.small_model = small_line_3_model(product_line, variant);
        model.rt_model = product_line == 3 && variant == 2;
        l.link_wanted = false;
        l.recorder = false;
        // A fresh protocol on this record: keyer selection, versions and
        // status history start over (the thread reads it under the mutex).
        l.protocol = std::make_unique<serial_panel_protocol>(l.io, state, model);

        std::printf("check kbd file version\n");
        const int fw = read_keyboard_firmware_version(model.small_model ? unit_paths::small_panel_firmware_file.c_str()
                                                                        : unit_paths::panel_firmware_file.c_str());
        l.protocol->set_firmware_file_version(fw);
        l.firmware_version = fw;
        std::printf("kbd file verion: 0x%x\n", static_cast<unsigned>(fw));
        int version = 0;
        if (read_keyboard_version_override(unit_paths::panel_version_override_file, &version)) {
            l.protocol->set_panel_software_version(version);
            std::printf("fake keyboard_sw_version: 0x%x\n", static_cast<unsigned>(version));
        }
    }

    l.last_gpio19 = -1;
    if (l.last_gpio19 != 0) {
        board.set_gpio_19(0);
        l.last_gpio19 = 0;
    }
    l.ramp.reset();

    // A later initialise starts no second thread; the running one picks up the new protocol on its
    // next round.
    if (!l.thread_started) {
        l.thread_started = true;
        std::thread t(serial_thread);
        // Both results are only printed: when the system refuses the policy, the thread runs on
        // regardless.
        const int r1 = os::set_thread_policy(t.native_handle(), "serial_thread", SCHED_FIFO, 10);
        std::printf("Serial pthread_setschedparam result: %d\n", r1);
        const int r2 = os::set_thread_policy(t.native_handle(), "serial_thread", SCHED_FIFO, 8);
        std::printf("Serial pthread_setschedprio result: %d\n", r2);
        // A std::thread destroyed while joinable ends the process, and this one never finishes, so
        // it cannot be joined.
        t.detach();
    }

    // Forgets an earlier menu, so set_menu has to come after initialise.
    l.menu = nullptr;
    // The thread already runs, but link_wanted is false until set_link_enabled raises it, so the
    // protocol is not run and does not wait on the event yet.
    l.status_event.initialise();
    l.status_event.reset();
}

void vxproc_serial_driver::set_menu(menu_keys* menu) { line().menu = menu; }

void vxproc_serial_driver::set_command_proc(command_proc* proc) { line().proc = proc; }

// Only records the wish; while a recorder is connected it takes effect after the disconnect.
void vxproc_serial_driver::set_link_enabled(bool enabled) { line().link_wanted = enabled; }

bool vxproc_serial_driver::link_enabled() const
{
    const line_state& l = line();
    return l.link_wanted && !l.recorder;
}

void vxproc_serial_driver::field_update(int gpio19_setting, mix_effect* me)
{
    line_state& l = line();
    if (l.board != nullptr && gpio19_setting != l.last_gpio19) {
        l.board->set_gpio_19(gpio19_setting);
        l.last_gpio19 = gpio19_setting;
    }
    // Without a bank the ramp is not stepped, and the field is not counted towards the next ramp's
    // length either.
    if (me != nullptr)
        l.ramp.field_step(me->wipe.transition_position);
    release_status_wait();
}

void vxproc_serial_driver::release_status_wait()
{
    line_state& l = line();
    // Test and clear are one step, so when the field job and the main thread's tick arrive
    // together only one of them sets the event.
    if (l.status_wait.exchange(false))
        l.status_event.set();
}

bool vxproc_serial_driver::connect_38k4()
{
    line_state& l = line();
    console_line::recorder_38k4.print();
    // A factor set for an earlier recorder does not carry over; set_first_byte_wait therefore
    // belongs after the connect.
    l.first_byte_wait = default_first_byte_wait;
    std::lock_guard<std::mutex> hold(l.port_mutex);
    if (l.board == nullptr)
        return false;
    // Stays up even when the open below fails: the panel protocol keeps off the line and the
    // serial thread retries at 38,400 baud until the disconnect.
    l.recorder = true;
    return reopen_port(speed_38400);
}

bool vxproc_serial_driver::disconnect_38k4()
{
    line_state& l = line();
    std::printf("Disconnect 38k4\n");
    std::printf("local version: %d\n", l.product_line);
    bool ok = false;
    {
        std::lock_guard<std::mutex> hold(l.port_mutex);
        if (l.board == nullptr)
            return false;
        l.recorder = false;
        ok = reopen_port(speed_19200);
    }
    std::printf("rs232_ok: %d\n", ok ? 1 : 0);
    return ok;
}

bool vxproc_serial_driver::recorder_connected() { return line().recorder; }

bool vxproc_serial_driver::write_byte(uint8_t byte)
{
    line_state& l = line();
    return l.board != nullptr && l.board->write_serial_byte(port_id, byte);
}

bool vxproc_serial_driver::read_bytes(uint8_t* buffer, int n)
{
    line_state& l = line();
    if (l.board == nullptr || buffer == nullptr)
        return false;
    // The factor is the recorder's to shorten, never to stretch past 30 s.
    const int factor = std::clamp(l.first_byte_wait.load(), 0, default_first_byte_wait);
    bool all = true;
    for (int i = 0; i < n; ++i) {
        // Factor 4 gives 2,000 attempts, about 4 s of pauses. Factor 0 gives the first byte no
        // attempt at all, so a read of one byte or more fails.
        const int attempts = i == 0 ? first_byte_attempts * factor : next_byte_attempts;
        bool got = false;
        for (int a = 0; a < attempts && !got; ++a) {
            got = l.board->read_serial_byte(port_id, &buffer[i]);
            if (!got)
                std::this_thread::sleep_for(attempt_interval);
        }
        // A missed byte does not end the loop; the rest still get their attempts and may land
        // after a gap. The buffer therefore counts only when the result is true.
        all = all && got;
    }
    return all;
}

vxproc_serial_driver::drop_result vxproc_serial_driver::drop_until_quiet(std::chrono::steady_clock::time_point since,
                                                                         std::chrono::milliseconds quiet,
                                                                         std::chrono::milliseconds limit)
{
    line_state& l = line();
    drop_result r{0, false, since};
    if (l.board == nullptr)
        return r;
    // Quiet is measured from `since`, which may lie before this call, so a line that has been
    // silent long enough passes on the first empty read, even with a limit of 0.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // An empty read shows the line quiet up to the moment it began, a
        // byte read came no later than the read's end.
        const auto before = std::chrono::steady_clock::now();
        uint8_t b = 0;
        if (l.board->read_serial_byte(port_id, &b)) {
            ++r.dropped;
            r.last_heard = std::chrono::steady_clock::now();
            continue;
        }
        // With quiet at 20 ms and a last byte at 5 ms, an empty read begun at 24 ms is not enough
        // and one begun at 25 ms is. Tested before the limit, so a line that is quiet just as time
        // runs out still counts as quiet.
        if (before - r.last_heard >= quiet) {
            r.quiet = true;
            return r;
        }
        if (before >= end)
            return r;
        std::this_thread::sleep_for(attempt_interval);
    }
}

// Stored as given; read_bytes brings it into the range 0 to 30 when it uses it.
void vxproc_serial_driver::set_first_byte_wait(int factor) { line().first_byte_wait = factor; }

int vxproc_serial_driver::first_byte_wait() { return line().first_byte_wait; }

std::mutex& vxproc_serial_driver::port_mutex() { return line().port_mutex; }

int vxproc_serial_driver::firmware_file_version() { return line().firmware_version; }

int vxproc_serial_driver::panel_software_version()
{
    const line_state& l = line();
    // Gives 0 until initialise has made the protocol.
    return l.protocol ? l.protocol->panel_software_version() : 0;
}
