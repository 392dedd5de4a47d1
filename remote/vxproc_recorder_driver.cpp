/*
 * Turns numbered commands into bytes on the recorder's serial line and judges the replies. Codes
 * 0, 1 and 12 deal with the connection, 2 to 10 send fixed frames that must be acknowledged, and
 * 11 sends the caller's own bytes. Both kinds of sending go through exchange, which waits for a
 * quiet line, writes, reads and then looks for surplus bytes. line_heard_ and settle_ carry over
 * between commands, so that a late reply is not taken for the next answer. A requester can give up
 * until its bytes are sent.
 */
#include "board/console_lines.h"
#include "remote/vxproc_recorder_driver.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "remote/vxproc_serial_driver.h"

namespace {

// Keeps the low eight bits: 256 becomes 0 and -1 becomes 0xff.
uint8_t low_byte(int32_t v) { return static_cast<uint8_t>(v & 0xff); }

// How often a wait for quiet looks at the line.
constexpr std::chrono::milliseconds look_interval{2};

class serial_recorder_line final : public recorder_line {
public:
    clock::time_point now() override { return clock::now(); }
    look drop_waiting(clock::time_point since, std::chrono::milliseconds quiet) override
    {
        // The zero leaves the repeated looking to wait_for_quiet, which calls pause between looks
        // and can then notice its limit or a requester that gave up.
        const auto r = vxproc_serial_driver::drop_until_quiet(since, quiet, std::chrono::milliseconds(0));
        return {r.dropped, r.quiet, r.last_heard};
    }
    void pause() override { std::this_thread::sleep_for(look_interval); }
    bool write_byte(uint8_t byte) override { return vxproc_serial_driver::write_byte(byte); }
    bool read_bytes(uint8_t* buffer, int n) override { return vxproc_serial_driver::read_bytes(buffer, n); }
    std::mutex& port_mutex() override { return vxproc_serial_driver::port_mutex(); }
    bool recorder_connected() override { return vxproc_serial_driver::recorder_connected(); }
};

// A step that changes the line or what the recorder does, taken only while
// its requester (when it has one) waits.
template <class Step>
bool taken(command_relay::request* requester, Step&& step)
{
    // Without a requester nobody can give up, so the step runs at once.
    if (requester == nullptr) {
        step();
        return true;
    }
    if (requester->go_ahead(step))
        return true;
    console_line::recorder_given_up.print();
    return false;
}

}  // namespace

recorder_line& recorder_line::serial()
{
    // Made on first use and never deleted, so it stays valid for threads still running at exit.
    static serial_recorder_line* line = new serial_recorder_line;
    return *line;
}

vxproc_recorder_driver::vxproc_recorder_driver(recorder_line& line) : line_(line), receive_(new uint8_t[receive_size]())
{}

vxproc_recorder_driver::~vxproc_recorder_driver() { delete[] receive_; }

bool vxproc_recorder_driver::command(int32_t code, const int32_t* args, int arg_count,
                                     command_relay::request* requester)
{
    console_line::recorder_command.print(static_cast<int>(code));
    // Cleared for each command and set again only by raw, so reply returns nothing after a framed
    // or failed command.
    reply_length_ = 0;
    const auto arg = [&](int i) -> int32_t { return args != nullptr && i < arg_count ? args[i] : 0; };

    switch (code) {
    case 0: {
        bool ok = false;
        const bool went = taken(requester, [&] {
            ok = vxproc_serial_driver::connect_38k4();
            // Remembers the connecting thread for link_closed. The quiet time counts from the
            // connect, and a wait lengthened by an earlier time-out no longer applies.
            owner_ = std::this_thread::get_id();
            line_heard_ = line_.now();
            settle_ = quiet;
        });
        return went && ok;
    }
    case 1: {
        bool ok = false;
        const bool went = taken(requester, [&] {
            owner_ = std::thread::id{};
            ok = vxproc_serial_driver::disconnect_38k4();
        });
        return went && ok;
    }
    case 12: return taken(requester, [&] { vxproc_serial_driver::set_first_byte_wait(arg(0)); });
    default: break;
    }
    // Unknown codes end here, before the line is asked about, so the default in the switch below
    // is not reached.
    if (code < 2 || code > 11)
        return false;
    // Sent on the panel line they would only confuse the panel.
    if (!line_.recorder_connected())
        return false;

    const uint8_t a0 = low_byte(arg(0));
    const uint8_t a1 = low_byte(arg(1));
    const uint8_t a2 = low_byte(arg(2));
    switch (code) {
    case 2: {
        const uint8_t b[] = {0x00, 0x0C};
        return framed(b, 2, requester);
    }
    case 3: {
        const uint8_t b[] = {0x00, 0x1D};
        return framed(b, 2, requester);
    }
    case 4: {
        const uint8_t b[] = {0x20, 0x01};
        return framed(b, 2, requester);
    }
    case 5: {
        const uint8_t b[] = {0x20, 0x00};
        return framed(b, 2, requester);
    }
    case 6: {
        const uint8_t b[] = {0x44, 0x14, 0xFF, a0, a1, a2};
        return framed(b, 6, requester);
    }
    case 7: {
        const uint8_t b[] = {0x44, 0x31, 0xFF, a0, a1, a2};
        return framed(b, 6, requester);
    }
    case 8: {
        const uint8_t b[] = {0x20, 0x30};
        return framed(b, 2, requester);
    }
    case 9: {
        const uint8_t b[] = {0x21, 0x13, a0};
        return framed(b, 3, requester);
    }
    case 10: {
        const uint8_t b[] = {0x21, 0x23, a0};
        return framed(b, 3, requester);
    }
    case 11: return raw(args, arg_count, requester);
    default: return false;
    }
}

bool vxproc_recorder_driver::framed(const uint8_t* bytes, int n, command_relay::request* requester)
{
    uint8_t out[8] = {};
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = bytes[i];
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    // The last byte is the sum of the others modulo 256. Code 4 sends 20 01 21; code 6 with
    // arguments 1, 2, 3 adds up to 0x15D and ends in 5D. out has room for seven bytes plus the
    // sum.
    out[n] = sum;
    return exchange(out, n + 1, 3, requester) == 3 && std::memcmp(receive_, ack, 3) == 0;
}

bool vxproc_recorder_driver::raw(const int32_t* args, int arg_count, command_relay::request* requester)
{
    // a0 bytes from word 5 on, then a1 reply bytes into the 32-byte buffer.
    const int32_t count = args != nullptr && arg_count > 0 ? args[0] : -1;
    const int32_t expect = args != nullptr && arg_count > 1 ? args[1] : -1;
    // args holds the count, the reply length and then the bytes. With {2, 3, 0x21, 0x13} and
    // arg_count 4, count may be at most 2, so 21 13 goes out, without a sum, and three bytes are
    // awaited. A count of 0 sends nothing and just reads.
    if (count < 0 || count > arg_count - 2 || expect < 1 || expect > receive_size)
        return false;
    std::vector<uint8_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = low_byte(args[2 + i]);
    reply_length_ = exchange(out.data(), count, expect, requester);
    return reply_length_ > 0;
}

recorder_line::look vxproc_recorder_driver::wait_for_quiet(recorder_line& line, recorder_line::clock::time_point since,
                                                           std::chrono::milliseconds quiet,
                                                           std::chrono::milliseconds limit,
                                                           const command_relay::request* requester)
{
    const auto end = line.now() + limit;
    recorder_line::look r{0, false, since};
    for (;;) {
        // At least one look is made, even with a limit of zero. Each look starts from the last
        // byte heard, so a new byte starts the quiet time again.
        const recorder_line::look l = line.drop_waiting(r.last_heard, quiet);
        r.dropped += l.dropped;
        r.last_heard = l.last_heard;
        if (l.quiet) {
            r.quiet = true;
            return r;
        }
        // However fast bytes come, the limit holds; a requester that gave up
        // frees the line for the next one.
        if (line.now() >= end || (requester != nullptr && requester->given_up()))
            return r;
        line.pause();
    }
}

int vxproc_recorder_driver::exchange(const uint8_t* out, int n_out, int expect, command_relay::request* requester)
{
    // Held from the first look to the last, so no other holder of this mutex can get between a
    // command and its reply.
    std::lock_guard<std::mutex> hold(line_.port_mutex());
    // Whatever comes before the command is no answer of it: a reply that
    // came after its command's time-out, or stray bytes, in any number.
    const auto before = wait_for_quiet(line_, line_heard_, settle_, quiet_limit, requester);
    line_heard_ = before.last_heard;
    if (before.dropped > 0)
        console_line::recorder_discarded.print(before.dropped);
    // Asked before the quiet check: a wait cut short by giving up also comes back not quiet and
    // would be printed as a busy line.
    if (requester != nullptr && requester->given_up()) {
        console_line::recorder_given_up.print();
        return 0;
    }
    if (!before.quiet) {
        console_line::recorder_line_busy.print();
        return 0;
    }
    // A byte that did not go out shows as a missing or wrong reply.
    if (!taken(requester, [&] {
            for (int i = 0; i < n_out; ++i)
                (void)line_.write_byte(out[i]);
        }))
        return 0;
    // From here the requester is no longer asked. The exchange runs to its end so that line_heard_
    // and settle_ are right for the next command.
    const int got = read_bytes(receive_, expect);
    line_heard_ = line_.now();
    if (got != expect) {
        // The reply may still be on its way, so the next command waits longer for quiet before it
        // sends.
        settle_ = settle_after_time_out;
        return 0;
    }
    // Bytes right behind the answer: it may be an earlier command's late
    // reply, this one's own still to come.
    const auto after = wait_for_quiet(line_, line_heard_, quiet, quiet, nullptr);
    line_heard_ = after.last_heard;
    if (after.dropped > 0) {
        console_line::recorder_answer_followed.print(after.dropped);
        settle_ = settle_after_time_out;
        return 0;
    }
    // Only a full answer with nothing behind it brings back the short wait. The returns before
    // sending leave settle_ as it was, so a late reply still outstanding is waited for next time.
    settle_ = quiet;
    return got;
}

int vxproc_recorder_driver::read_bytes(uint8_t* buffer, int n)
{
    if (n < 0 || n > receive_size)
        return 0;
    // Cleared first, so that a failed read prints zeros in place of bytes from an earlier reply.
    std::memset(buffer, 0, static_cast<size_t>(n));
    const bool all = line_.read_bytes(buffer, n);
    // Built first and printed in one piece: another thread's line cannot
    // land inside it.
    std::string line = "Recorder Read: Count: " + std::to_string(n);
    for (int i = 0; i < n; ++i) {
        char val[16];
        std::snprintf(val, sizeof val, ",  val: 0x%02x", buffer[i]);
        line += val;
    }
    std::puts(line.c_str());
    return all ? n : 0;
}

int vxproc_recorder_driver::reply(int32_t* words, int max_words) const
{
    // Gives one byte per word, at most max_words; a negative max_words copies nothing and returns
    // 0.
    const int n = reply_length_ < max_words ? reply_length_ : max_words;
    for (int i = 0; i < n; ++i)
        words[i] = receive_[i];
    return n < 0 ? 0 : n;
}

void vxproc_recorder_driver::link_closed()
{
    // An empty id means that no thread owns the connection. Any thread but the one that connected
    // returns here, so closing another link does not cut the recorder off.
    std::thread::id connected_by = owner_.load();
    if (connected_by == std::thread::id{} || connected_by != std::this_thread::get_id())
        return;
    if (vxproc_serial_driver::recorder_connected()) {
        std::printf("Recorder link closed: back to the panel line\n");
        owner_ = std::thread::id{};
        // Nobody is left to tell; it prints how the port reopened.
        (void)vxproc_serial_driver::disconnect_38k4();
    }
}
