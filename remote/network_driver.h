// The TCP panel servers on ports 5001 to 5009: one control port that hands
// out panel slots, and per slot a real-time link paced by the field event
// and a command link served by command_proc.
//
// All state lives in this component's own file: the object is the handle
// the top-level driver starts and stops it through.
#pragma once

#include <cstddef>
#include <cstdint>

class command_proc;
class vxproc_event;
struct switcher_state;

class network_driver {
public:
    static constexpr int server_count = 9;
    static constexpr int slot_count = 4;
    static constexpr int first_port = 5001;
    static constexpr std::size_t realtime_buffer_size = 9896;
    static constexpr std::size_t command_buffer_size = 22008;
    static constexpr int max_realtime_pairs = 499;
    // A link that sends nothing for this long is closed, so silent clients
    // cannot hold the slots; a packet that stalls half-way is dropped sooner.
    static constexpr int idle_limit_ms = 30000;
    static constexpr int stall_limit_ms = 5000;
    // A slot handed out on the control port is kept for its panel this long.
    static constexpr int slot_lease_ms = 5000;

    network_driver();
    ~network_driver();
    network_driver(const network_driver&) = delete;
    network_driver& operator=(const network_driver&) = delete;

    // The processor that serves the command links; set before initialise.
    void set_command_proc(command_proc* proc);
    // Keeps the record and the field event and starts the set-up thread;
    // returns at once.
    void initialise(switcher_state& state, vxproc_event& field_event);

    // The control port's answer to {8, code} (or to a request of another
    // length); reserves the slot it hands out for a short lease.
    static uint32_t assign_panel_slot(uint32_t length, uint32_t code);
};

// Control exchange codes on port 5009.
namespace panel_control_code {
constexpr uint32_t query = 0x55AA0000u;
constexpr uint32_t slot_request = 0x55AA0001u;
constexpr uint32_t unknown = 0x55AA0001u;
constexpr uint32_t slot_answer = 0xAA550000u;  // + real-time port
constexpr uint32_t no_slot = 0xAA55FFFFu;
}  // namespace panel_control_code
