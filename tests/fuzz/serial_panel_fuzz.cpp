// The serial panel protocol fed arbitrary line bytes: the receiver frames
// them and the interpreter runs every frame, on a fresh record each time;
// then the same bytes as a receiver finds them that was held off the line.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "board/vxproc_message_handler.h"
#include "remote/serial_panel_protocol.h"
#include "state/switcher_state.h"

namespace {

struct fuzz_line final : serial_panel_io {
    std::deque<uint8_t> in;
    std::size_t written = 0;
    bool read_byte(uint8_t* b) override
    {
        if (in.empty())
            return false;
        *b = in.front();
        in.pop_front();
        return true;
    }
    bool write_byte(uint8_t) override
    {
        ++written;
        return true;
    }
    void discard_input() override { in.clear(); }
    void start_fader_ramp(float) override {}
    void menu_command(int, int) override {}
    bool menu_shown() override { return false; }
    void wait_next_field() override {}
    // Stands still unless the harness moves it.
    std::chrono::steady_clock::time_point clock{};
    std::chrono::steady_clock::time_point now() override { return clock; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vxproc_message_handler::initialise();
    auto state = std::make_unique<switcher_state>();
    fuzz_line line;
    // The waits on other threads end at once: nobody answers here.
    serial_panel_limits limits;
    limits.memory_wait = std::chrono::milliseconds(0);
    limits.chroma_wait = std::chrono::milliseconds(0);
    serial_panel_protocol protocol(line, *state, serial_panel_model{size % 2 == 1, size % 3 == 0}, limits);

    line.in.assign(data, data + size);
    protocol.gvg_build_command();
    // The same bytes again, found by a receiver that was away from the line
    // for longer than the gap, after whatever the first pass left partial.
    line.in.assign(data, data + size);
    line.clock += 2 * gvg::frame_gap;
    protocol.gvg_build_command();
    // Then the line settles and the held bytes are judged.
    line.clock += gvg::held_settle;
    protocol.gvg_build_command();
    // The interpreter on its own, with a length that may disagree with
    // the count byte.
    if (size > 0)
        protocol.gvg_interpret_command(data, size);
    uint8_t status[gvg::status_byte_count];
    protocol.build_status_bytes(status);
    return 0;
}
