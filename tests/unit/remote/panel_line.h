// A fake serial line for the panel protocol: bytes in from a queue, replies
// collected, the driver's services recorded.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "remote/serial_panel_protocol.h"
#include "state/switcher_state.h"

struct fake_panel_line : serial_panel_io {
    std::deque<uint8_t> in;
    std::vector<uint8_t> out;
    std::vector<float> ramps;
    std::vector<std::pair<int, int>> menu;
    bool shown = false;
    int field_waits = 0;
    int discards = 0;
    // The line's clock: bytes given in one exchange arrive together; a
    // test moves it on to make a pause.
    std::chrono::steady_clock::time_point clock{};

    bool read_byte(uint8_t* b) override
    {
        if (in.empty())
            return false;
        *b = in.front();
        in.pop_front();
        return true;
    }
    bool write_byte(uint8_t b) override
    {
        out.push_back(b);
        return true;
    }
    void discard_input() override
    {
        ++discards;
        in.clear();
    }
    void start_fader_ramp(float target) override { ramps.push_back(target); }
    void menu_command(int command, int param) override { menu.emplace_back(command, param); }
    bool menu_shown() override { return shown; }
    void wait_next_field() override { ++field_waits; }
    std::chrono::steady_clock::time_point now() override { return clock; }
};

using bytes = std::vector<uint8_t>;

// A protocol on a zeroed record over the fake line.
struct panel_bench {
    explicit panel_bench(serial_panel_model model = {}, serial_panel_limits limits = {})
        : state(std::make_unique<switcher_state>()), protocol(line, *state, model, limits)
    {}
    // Sends the bytes, runs one receiver pass, returns what came back.
    bytes exchange(const bytes& frame)
    {
        line.in.insert(line.in.end(), frame.begin(), frame.end());
        protocol.gvg_build_command();
        bytes r = std::move(line.out);
        line.out.clear();
        return r;
    }
    // The line stays quiet for d, and the receiver looks at it meanwhile.
    void pause(std::chrono::milliseconds d)
    {
        line.clock += d;
        protocol.gvg_build_command();
    }
    // The line stays quiet for the time held bytes wait for; returns what
    // came back meanwhile.
    bytes settle()
    {
        line.clock += gvg::held_settle;
        return exchange({});
    }
    int32_t word(std::size_t w) const { return state_int(*state, w); }
    float fword(std::size_t w) const { return state_float(*state, w); }
    void set(std::size_t w, int32_t v) { set_state_int(*state, w, v); }
    void setf(std::size_t w, float v) { set_state_float(*state, w, v); }

    fake_panel_line line;
    std::unique_ptr<switcher_state> state;
    serial_panel_protocol protocol;
};

inline const bytes ACK = {0x01, 0x80};
inline const bytes NAK = {0x01, 0x40};
