// Recorder (VTR) control on the serial line: Sony 9-pin commands at
// 38,400 baud, 8O1. A command link connects (the line leaves the panel
// protocol), sends commands and disconnects; each command runs in the
// thread of the link that sent it, holding the port mutex throughout.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "remote/command_relay.h"

// The line as a recorder command uses it: the unit's serial line, or a
// test's stand-in with a clock of its own. Connect, disconnect and the
// first-byte wait factor are always the serial line's.
class recorder_line {
public:
    using clock = std::chrono::steady_clock;
    struct look {
        long dropped;
        bool quiet;
        clock::time_point last_heard;
    };
    virtual ~recorder_line() = default;
    virtual clock::time_point now() = 0;
    // Reads and drops what waits on the line; quiet when nothing has come
    // for `quiet` since the last byte (or since `since`, when none came).
    virtual look drop_waiting(clock::time_point since, std::chrono::milliseconds quiet) = 0;
    // Between two looks at a line that is not quiet yet.
    virtual void pause() = 0;
    [[nodiscard]] virtual bool write_byte(uint8_t byte) = 0;
    // n bytes with the recorder's timing; true when every byte arrived.
    [[nodiscard]] virtual bool read_bytes(uint8_t* buffer, int n) = 0;
    // Held for a whole exchange.
    virtual std::mutex& port_mutex() = 0;
    virtual bool recorder_connected() = 0;

    // The unit's serial line.
    static recorder_line& serial();
};

class vxproc_recorder_driver {
public:
    static constexpr int receive_size = 32;
    // The line is taken as quiet after this long without a byte: twice the
    // 10 ms a reply's next byte may take, some 70 byte times at 38,400 baud.
    // A command goes out only on a quiet line, and an answer counts as its
    // command's only when the line stays quiet after it.
    static constexpr std::chrono::milliseconds quiet{20};
    // After a time-out the recorder may still be sending: the next command
    // waits for the line to be quiet this long.
    static constexpr std::chrono::milliseconds settle_after_time_out{1000};
    // A line that never goes quiet holds a command no longer than its
    // recorder's longest first-byte wait; the command is then not sent.
    static constexpr std::chrono::milliseconds quiet_limit{30000};
    // The recorder's acknowledgement.
    static constexpr uint8_t ack[3] = {0x10, 0x01, 0x11};

    // On the unit's serial line unless given another.
    explicit vxproc_recorder_driver(recorder_line& line = recorder_line::serial());
    ~vxproc_recorder_driver();
    vxproc_recorder_driver(const vxproc_recorder_driver&) = delete;
    vxproc_recorder_driver& operator=(const vxproc_recorder_driver&) = delete;

    // Runs recorder command `code` with the request's argument words (word
    // 3 on: a0, a1, a2, ...); arg_count says how many there are. With a
    // requester, nothing goes onto the line once it has given up.
    [[nodiscard]] bool command(int32_t code, const int32_t* args, int arg_count,
                               command_relay::request* requester = nullptr);
    // The reply bytes of the last raw command, one byte value per word;
    // returns how many (at most max_words).
    int reply(int32_t* words, int max_words) const;
    int reply_length() const { return reply_length_; }
    // Reads n bytes (at most receive_size) with the recorder's timing into
    // buffer; n when every byte arrived, else 0.
    [[nodiscard]] int read_bytes(uint8_t* buffer, int n);

    // A command link closed: when it was the one that connected the
    // recorder, the line goes back to the panel.
    void link_closed();

    // Waits until the line has been quiet `quiet` from `since` or its last
    // byte, dropping what comes; not quiet when `limit` passes first or the
    // requester gives up.
    static recorder_line::look wait_for_quiet(recorder_line& line, recorder_line::clock::time_point since,
                                              std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                              const command_relay::request* requester);

private:
    [[nodiscard]] bool framed(const uint8_t* bytes, int n, command_relay::request* requester);
    [[nodiscard]] bool raw(const int32_t* args, int arg_count, command_relay::request* requester);
    // Under the port mutex: waits for a quiet line, sends, reads `expect`
    // bytes and sees the line quiet after them; expect, or 0.
    [[nodiscard]] int exchange(const uint8_t* out, int n_out, int expect, command_relay::request* requester);

    recorder_line& line_;
    uint8_t* receive_;
    int reply_length_ = 0;
    // When the line was last heard (a byte, or the end of a read), and how
    // long it must be quiet from then before the next command goes out.
    std::chrono::steady_clock::time_point line_heard_{};
    std::chrono::milliseconds settle_ = quiet;
    std::atomic<std::thread::id> owner_{};
};
