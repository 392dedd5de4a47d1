// The serial line "/dev/ttymxc1": keyboard panel, edit controller and
// recorder.
//
// Only the interface the start-up and the field job call exists so far;
// initialise opens no port and starts no thread yet, and the per-field
// hooks do nothing.
#pragma once

#include <atomic>

class command_proc;
class menu_system;
class system_driver;
struct mix_effect;
struct switcher_state;

class vxproc_serial_driver {
public:
    vxproc_serial_driver() = default;
    ~vxproc_serial_driver() = default;
    vxproc_serial_driver(const vxproc_serial_driver&) = delete;
    vxproc_serial_driver& operator=(const vxproc_serial_driver&) = delete;

    void initialise(system_driver& board, int product_line, int variant, switcher_state& state);
    void set_menu(menu_system* menu);
    void set_command_proc(command_proc* proc);

    // The field job enables the receiver 40 fields after start-up.
    void set_link_enabled(bool enabled);
    bool link_enabled() const { return link_enabled_.load(); }

    // Per-field hook: the GPIO 19 setting and the first mix/effect bank.
    void field_update(int gpio19_setting, mix_effect* me);
    // Releases a serial status request that waits for the next field.
    void release_status_wait();

private:
    system_driver* board_ = nullptr;
    switcher_state* state_ = nullptr;
    menu_system* menu_ = nullptr;
    command_proc* command_proc_ = nullptr;
    int product_line_ = 0;
    int variant_ = 0;
    std::atomic<bool> link_enabled_{false};
};
