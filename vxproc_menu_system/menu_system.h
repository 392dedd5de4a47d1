// Entry object of the on-screen menu: the menu thread, its command ring and
// the per-field pump.
//
// Only the interface the start-up and the field job call exists so far:
// initialise reads the language table and clears the canvas, but starts no
// thread yet; the per-field hooks do nothing.
#pragma once

class CTarvos_Control;
class vxproc_menu_gadget_driver;

class menu_system {
public:
    menu_system() = default;
    ~menu_system() = default;
    menu_system(const menu_system&) = delete;
    menu_system& operator=(const menu_system&) = delete;

    // Once from start-up: the control tree, the model and the overlay renderer.
    void menu_system_initialise(CTarvos_Control* tree, int product_line, int variant,
                                vxproc_menu_gadget_driver& renderer);
    // Shows the first page; once, at the end of start-up.
    void select_start_page(bool redraw);

    // Per field: the hardware standard in force.
    void set_standard(int hardware_standard);
    // Per field: moves pending commands to the menu thread.
    void process_menu_queue();

    // The network-reset button: network settings back to their defaults,
    // then the system memory is saved (and the unit rebooted when asked).
    void normalise_network_settings(bool reboot);

    // Stand-ins until the menu thread exists: the serial panel's keys and
    // page jumps (add_menu_command) and whether the menu is shown.
    void add_command(int /*command*/, int /*param*/) {}
    bool is_menu_on() const { return false; }

private:
    CTarvos_Control* tree_ = nullptr;
    vxproc_menu_gadget_driver* renderer_ = nullptr;
    int product_line_ = 0;
    int variant_ = 0;
    int hardware_standard_ = -1;
};
