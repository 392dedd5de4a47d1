// The TCP panel servers on ports 5001 to 5009: one control port that hands
// out panel slots, and per slot a real-time link paced by the field event
// and a command link served by command_proc.
//
// Only the start-up interface exists so far; the servers themselves are
// not built yet, so initialise starts nothing.
#pragma once

class command_proc;
class vxproc_event;
struct switcher_state;

class network_driver {
public:
    network_driver() = default;
    ~network_driver() = default;
    network_driver(const network_driver&) = delete;
    network_driver& operator=(const network_driver&) = delete;

    // The processor that serves the command links; set before initialise.
    void set_command_proc(command_proc* proc);
    // Keeps the record and the field event; returns at once.
    void initialise(switcher_state& state, vxproc_event& field_event);

private:
    command_proc* command_proc_ = nullptr;
    switcher_state* state_ = nullptr;
    vxproc_event* field_event_ = nullptr;
};
