// The serial line "/dev/ttymxc1": keyboard panel and edit controllers at
// 19,200 baud, a recorder at 38,400 while one is connected.
//
// There is one line, so its state is file-scope: the object is the handle
// the top-level driver holds, and the recorder control reaches the line
// through the static functions below. The serial thread runs the panel
// protocol's receiver under the port mutex while the link is enabled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

class command_proc;
class menu_keys;
class system_driver;
struct mix_effect;
struct switcher_state;

// The edit controller's fader, moved a step per field towards the last
// position it reported. Counter, step and target change together under one
// lock: the serial thread starts ramps, the field job steps them.
class serial_fader_ramp {
public:
    struct snapshot {
        int counter;
        float step;
        float target;
    };

    // The longest ramp in fields: after a long pause the first report moves
    // the fader as one after a short pause would, not over the whole pause.
    static constexpr int longest_ramp = 25;

    void reset();
    // A ramp from position to target over (fields since the last start + 2),
    // at most longest_ramp fields.
    void start(float target, float position);
    // One field: moves position, never past the target or out of 0 to 100.
    void field_step(float& position);
    snapshot get() const;

private:
    mutable std::mutex lock_;
    int counter_ = 1;
    float step_ = 0.0f;
    float target_ = 0.0f;
};

// The override file holds one line.
inline constexpr std::size_t keyboard_override_max_bytes = 4096;

// The firmware file's version (its first two bytes, little-endian), 0 when
// the file does not open, is shorter, or is no regular file of at most
// gvg::firmware_max_bytes (remote/serial_panel_protocol.h).
int read_keyboard_firmware_version(const char* path);
// The override file's first line "word major.minor" as major << 8 | minor;
// false (version untouched) when it does not open or parse, or is no
// regular file of at most keyboard_override_max_bytes.
[[nodiscard]] bool read_keyboard_version_override(const char* path, int* version);

class vxproc_serial_driver {
public:
    static constexpr int port_id = 602;
    static constexpr int speed_19200 = 14;
    static constexpr int speed_38400 = 15;
    // A recorder gets up to 500 x factor read attempts for its first byte.
    static constexpr int default_first_byte_wait = 30;

    vxproc_serial_driver();
    ~vxproc_serial_driver() = default;
    vxproc_serial_driver(const vxproc_serial_driver&) = delete;
    vxproc_serial_driver& operator=(const vxproc_serial_driver&) = delete;

    // Opens the port, reads the keyboard firmware versions, drives GPIO 19
    // to 0 and starts the serial thread (once per process).
    void initialise(system_driver& board, int product_line, int variant, switcher_state& state);
    void set_menu(menu_keys* menu);
    void set_command_proc(command_proc* proc);

    // The field job enables the receiver 40 fields after start-up. While a
    // recorder is connected the receiver stays off whatever is asked.
    void set_link_enabled(bool enabled);
    bool link_enabled() const;
    bool remote_flag() const { return false; }

    // Per field: GPIO 19 on a change of its setting, one fader ramp step on
    // the first mix/effect bank, and the release of a waiting status request.
    void field_update(int gpio19_setting, mix_effect* me);
    // Releases a status request that waits for the next field.
    void release_status_wait();

    // The speed switch for the recorder; true when the port opened again.
    // The disconnect brings back the link state the connect found.
    [[nodiscard]] static bool connect_38k4();
    [[nodiscard]] static bool disconnect_38k4();
    static bool recorder_connected();

    // For the recorder: one byte out; n bytes in with the recorder's timing
    // (true when every byte arrived); its first-byte wait factor; the port
    // mutex, held for a whole exchange.
    [[nodiscard]] static bool write_byte(uint8_t byte);
    [[nodiscard]] static bool read_bytes(uint8_t* buffer, int n);
    // Reads and drops what comes on the port until a read finds the line
    // empty `quiet` after the last byte (or after `since`, when none came);
    // gives up when the line has not gone quiet by `limit` from the call.
    struct drop_result {
        long dropped;
        bool quiet;
        std::chrono::steady_clock::time_point last_heard;
    };
    static drop_result drop_until_quiet(std::chrono::steady_clock::time_point since, std::chrono::milliseconds quiet,
                                        std::chrono::milliseconds limit);
    static void set_first_byte_wait(int factor);
    static int first_byte_wait();
    static std::mutex& port_mutex();

    // Panel identity as the version check and the panel left it.
    static int firmware_file_version();
    static int panel_software_version();
};
