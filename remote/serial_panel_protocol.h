// The keyboard panel and edit-controller protocol on the serial line.
//
// Frames are [count n, address, command, n - 2 data bytes]; the command's
// high nibble names its group. The receiver collects one frame at a time,
// the interpreter executes it and answers byte by byte: ACK 01 80, NAK
// 01 40, or a data reply [n, 00, command | 0x80, data].
//
// Everything here runs on the serial thread. Byte I/O, the fader ramp, the
// menu and the field wait are reached through serial_panel_io, which the
// serial driver implements over the port (and tests over a fake line).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "state/parameter_map.h"

struct switcher_state;

// What the protocol needs of the line and of its neighbours.
class serial_panel_io {
public:
    virtual ~serial_panel_io() = default;
    // True with one byte when one was waiting; false at once otherwise.
    [[nodiscard]] virtual bool read_byte(uint8_t* byte) = 0;
    [[nodiscard]] virtual bool write_byte(uint8_t byte) = 0;
    // Discards the bytes waiting on the port.
    virtual void discard_input() = 0;
    // Moves the M/E 1 fader to target (0 to 100) over the next fields.
    virtual void start_fader_ramp(float target) = 0;
    // Queues a menu command (a key is the command with parameter 0).
    virtual void menu_command(int command, int param) = 0;
    virtual bool menu_shown() = 0;
    // Sleeps until the next field hook, bounded.
    virtual void wait_next_field() = 0;
    // A monotonic clock: when each byte was read.
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// The protocol's fixed figures.
namespace gvg {
inline constexpr uint8_t ack[] = {0x01, 0x80};
inline constexpr uint8_t nak[] = {0x01, 0x40};
inline constexpr uint8_t zero_count_ack[] = {0x01, 0x88};
inline constexpr std::size_t frame_buffer_size = 257;
// A partial frame is dropped once the line has been quiet this long. USB
// serial adapters pause up to some 30 ms between their packets inside a
// frame; an edit controller or panel waits 100 ms or more for an answer
// before it sends again, so its next frame always starts afresh.
inline constexpr std::chrono::milliseconds frame_gap{80};
// Bytes held while the receiver judges what it found after being away
// from the line for the gap or longer: some half a second of line.
inline constexpr std::size_t held_bytes_max = 1024;
// Held bytes are judged once the line has been quiet this long, so a frame
// that was coming in byte by byte (0.6 ms a byte at 19,200 baud) when the
// receiver came back is all there: well under the gap and any peer's reply
// time-out, so the answer is only a little later.
inline constexpr std::chrono::milliseconds held_settle{5};
inline constexpr int status_byte_count = 7;
inline constexpr int firmware_block = 128;
// Keyboard panel firmware images are some hundred kilobytes.
inline constexpr std::size_t firmware_max_bytes = 16u << 20;
// The width of the panel's version report.
inline constexpr int version_mask = 0xfff;
}  // namespace gvg

// Panel button actions.
enum panel_button_action_kind : int { button_release = 0, button_press = 1, button_toggle = 2 };

// Protocol source numbers (0 to 18) to the record's and back.
int32_t gvg_source_to_internal(int protocol);
int32_t gvg_source_to_protocol(int32_t internal);

// The unit's model as the protocol sees it.
struct serial_panel_model {
    bool small_model = false;  // QX-6800 and QX-6800RT
    bool rt_model = false;     // QX-6800RT: no keyboard firmware to send
};

// How long the protocol's own waits may last.
struct serial_panel_limits {
    // DA and DB answer from the store's result however long it takes (the
    // store always ends a command); only a bench without a store bounds it.
    std::optional<std::chrono::milliseconds> memory_wait;
    // Button 0x4E waits for the chroma-key setup however long it takes (the
    // setup always answers); only a bench without the setup bounds it.
    std::optional<std::chrono::milliseconds> chroma_wait;
};

class serial_panel_protocol {
public:
    serial_panel_protocol(serial_panel_io& io, switcher_state& state, serial_panel_model model,
                          serial_panel_limits limits = {});
    ~serial_panel_protocol();
    serial_panel_protocol(const serial_panel_protocol&) = delete;
    serial_panel_protocol& operator=(const serial_panel_protocol&) = delete;

    // One receiver pass: reads while bytes arrive and returns when a read
    // finds none. A complete frame is executed at once; a partial one is
    // dropped once the line has been quiet for gvg::frame_gap. Bytes read
    // after the receiver was away from the line for the gap or longer may
    // hide a pause it never saw: they are held until a read finds the line
    // quiet for gvg::held_settle and then run only as far as every whole
    // reading of them agrees.
    void gvg_build_command();
    // Executes one complete frame (frame[0] + 1 bytes) and writes its reply.
    void gvg_interpret_command(const uint8_t* frame, std::size_t length);
    // Forgets a half-received frame (speed switch).
    void reset_receiver();

    void panel_button_action(int button, int action);
    bool panel_button_lamp(int button) const;
    // The seven status bytes as they stand (counts one status report).
    void build_status_bytes(uint8_t out[gvg::status_byte_count]);

    // Keyboard firmware and panel identity (shared with the serial driver).
    void set_firmware_file_version(int v) { firmware_file_version_ = v; }
    int firmware_file_version() const { return firmware_file_version_; }
    void set_panel_software_version(int v) { panel_software_version_ = v; }
    int panel_software_version() const { return panel_software_version_; }
    int panel_model_code() const { return panel_model_code_; }
    int keyer_selection() const { return keyer_selection_; }
    bool firmware_update_due() const;

    // Messages 30 and 33 go to the still driver; until it takes them
    // they are not posted (a message nobody takes jams the mailbox).
    static void set_grab_taker_running(bool running);
    // A chroma-key done message whose requester gave up is dropped when it
    // reaches the head of the mailbox; called once per receiver pass.
    void drop_stale_chroma_done();

    // The name of the firmware file this model sends, or nullptr.
    const char* firmware_file_for_panel() const;

private:
    void drop_partial_frame_after_quiet(std::chrono::steady_clock::time_point read_at);
    // The held bytes, judged when the line settled or they fill the buffer:
    // false while no reading of them is whole yet.
    bool judge_held_bytes();
    bool held_settled(std::chrono::steady_clock::time_point read_at) const;
    void stop_holding();
    void drop_buffered();
    void reply(const uint8_t* bytes, std::size_t n);
    void reply_ack() { reply(gvg::ack, sizeof gvg::ack); }
    void reply_nak() { reply(gvg::nak, sizeof gvg::nak); }
    void data_reply(uint8_t command, const uint8_t* data, std::size_t n);
    void rate_reply(uint8_t command, parameter_id rate, int flags);
    void set_rate(parameter_id rate, parameter_id go, const uint8_t* f);

    void group_4(const uint8_t* f, std::size_t n);
    void group_6(const uint8_t* f, std::size_t n);
    void group_7(const uint8_t* f, std::size_t n);
    void group_c(const uint8_t* f, std::size_t n);
    void group_d(const uint8_t* f, std::size_t n);
    void group_e(const uint8_t* f, std::size_t n);
    void group_f(const uint8_t* f, std::size_t n);

    void status_request(const uint8_t* f, std::size_t n);
    void firmware_transfer(int sub_command);
    bool memory_command(int number, int command);
    void chroma_keyer_auto();
    void analog_write(int address, int control, uint16_t v);
    uint16_t analog_read(int address, int control) const;

    int32_t get_int(parameter_id id) const;
    float get_float(parameter_id id) const;
    void set_int(parameter_id id, int32_t v);
    void set_float(parameter_id id, float v);

    // The steps of panel_button_action: each true when the button is its.
    bool row_button(int button, int action);
    bool transition_button(int button, int action);
    bool keyer_flag_button(int button, int action);
    bool selected_keyer_button(int button);
    void other_button(int button, int action);

    void set_field(parameter_id id, int action);
    void on_with_next(parameter_id on, parameter_id next, int action);
    void next_from_on(parameter_id next, parameter_id on, int action);
    bool after(parameter_id next, parameter_id on) const;
    void step_freeze(int32_t source);
    bool freeze_lit(int32_t source) const;
    int rate_preset(int k) const;
    int rate_preset_index(int32_t rate) const;

    serial_panel_io& io_;
    switcher_state& state_;
    serial_panel_model model_;
    serial_panel_limits limits_;

    uint8_t buffer_[gvg::held_bytes_max] = {};
    std::size_t buffered_ = 0;
    std::chrono::steady_clock::time_point last_byte_at_{};
    // When a read last found the line empty.
    std::chrono::steady_clock::time_point looked_at_{};
    // While bytes are held: the first one read after the receiver was away.
    std::optional<std::size_t> held_from_;
    // Where the bytes that waited for the receiver end: those after it were
    // read as they came.
    std::optional<std::size_t> held_waiting_end_;
    bool held_unjudged_ = false;

    int keyer_selection_ = 0;
    uint8_t status_counter_ = 0;
    uint8_t last_status_[gvg::status_byte_count] = {};
    FILE* firmware_ = nullptr;
    // Read by other threads (version reports).
    std::atomic<int> firmware_file_version_{0};
    std::atomic<int> panel_software_version_{0};
    std::atomic<int> panel_model_code_{0};
    int stale_chroma_done_ = 0;
};
