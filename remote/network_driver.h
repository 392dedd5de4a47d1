// The TCP panel servers on ports 5001 to 5009: one control port that hands
// out panel slots, and per slot a real-time link paced by the field event
// and a command link served by command_proc.
//
// All state lives in this component's own file: the object is the handle
// the top-level driver starts and stops it through.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "state/command_words.h"
#include "state/switcher_state.h"

class command_link;
class command_proc;
class vxproc_event;

class network_driver {
public:
    static constexpr int server_count = 9;
    static constexpr int slot_count = 4;
    static constexpr int first_port = 5001;
    static constexpr std::size_t realtime_buffer_size = 9896;
    static constexpr std::size_t command_buffer_size = 22008;
    static constexpr int max_realtime_pairs = 499;
    // A command link may stay idle for good: a panel asks only when its
    // operator does. A peer that vanished without closing (power off, cable
    // pulled) is found by TCP keep-alive on every link: after this long
    // without a segment from it a probe goes out, then one every interval,
    // and the link fails when that many go unanswered; data the peer does
    // not acknowledge gets the same bound. So a dead panel frees its slot
    // within dead_peer_bound_s of its last sign of life.
    static constexpr int keepalive_idle_s = 10;
    static constexpr int keepalive_interval_s = 5;
    static constexpr int keepalive_probes = 3;
    static constexpr int dead_peer_bound_s = keepalive_idle_s + keepalive_interval_s * keepalive_probes;
    // A packet begun but stalled this long between two of its bytes is
    // dropped with its link: a panel writes each packet whole.
    static constexpr int stall_limit_ms = 5000;
    // A real-time panel answers every field's packet at once; one silent
    // this long is dead.
    static constexpr int realtime_answer_limit_ms = 30000;
    // For this long after an answer names a slot, or until a link of it
    // connects, the slot is kept for that asker: panels asking at once are
    // sent apart, and those beyond the free slots are answered no_slot. A
    // slot named and never connected to is free again after it.
    static constexpr int slot_hold_ms = 1000;
    // The control port serves this many clients at once; each must send its
    // whole request within the limit from its accept.
    static constexpr int control_clients = 32;
    static constexpr int control_request_limit_ms = 2000;

    // A real-time link's view of its panel: the words last exchanged with it
    // and where its refresh and change scan stand.
    struct realtime_peer {
        uint32_t copy[switcher_state_words] = {};
        bool full_refresh = true;
        int refresh_index = 0;
        int scan_index = 0;  // where the change scan goes on outside a refresh
        bool last_receive_ok = false;
        // Whose answers it reads and whose commands it writes.
        int32_t requester = command_words::requester::unit;
    };

    network_driver();
    ~network_driver();
    network_driver(const network_driver&) = delete;
    network_driver& operator=(const network_driver&) = delete;

    // The processor that serves the command links; set before initialise.
    void set_command_proc(command_proc* proc);
    // Keeps the record and the field event and starts the set-up thread;
    // returns at once.
    void initialise(switcher_state& state, vxproc_event& field_event);
    // What the set-up thread still waits for before the panel ports are
    // open ("" once every server thread is started, or the set-up ended).
    static std::string setup_waiting_for();

    // The control port's answer to {8, code} (or to a request of another
    // length): the lowest free slot. A slot is taken while a link of it is
    // connected or waits in accept, and for slot_hold_ms after an answer
    // named it until a link of it connects.
    static uint32_t assign_panel_slot(uint32_t length, uint32_t code);

    // One exchange of a real-time link: the unit's packet out, then the
    // panel's in and applied to the record. tx and rx hold
    // realtime_buffer_size bytes. False: the link is to be dropped.
    [[nodiscard]] static bool realtime_exchange(int fd, switcher_state& state, realtime_peer& peer, uint8_t* tx,
                                                uint8_t* rx, const std::atomic<bool>* stop);
    // Serves the requests of command link k (for the console) until it
    // drops. rx and tx hold command_buffer_size bytes.
    static void serve_command_link(int fd, int k, command_proc& proc, command_link& link, uint8_t* rx, uint8_t* tx,
                                   const std::atomic<bool>* stop);
};

// Control exchange codes on port 5009.
namespace panel_control_code {
constexpr uint32_t query = 0x55AA0000u;
constexpr uint32_t slot_request = 0x55AA0001u;
constexpr uint32_t unknown = 0x55AA0001u;
constexpr uint32_t slot_answer = 0xAA550000u;  // + real-time port
constexpr uint32_t no_slot = 0xAA55FFFFu;
}  // namespace panel_control_code
