// Entry object of the on-screen menu: the menu thread, the 16-slot ring of
// menu commands that feeds it, and the per-field pump that hands one
// command at a time to the thread and watches the shown page for changes.
//
// Every menu operation runs on the menu thread; other threads only queue
// commands (add_menu_command, or mailbox message 1, which only the pump
// takes).
#pragma once

#include <cstdint>

#include "remote/menu_keys.h"

class CTarvos_Control;
class vxproc_menu_gadget_driver;

struct menu_command {
    int32_t command;
    int32_t param;
};
static_assert(sizeof(menu_command) == 8, "menu_command layout");

// Any thread: queues a command; with 15 pending the command is dropped.
void add_menu_command(int command, int param);

// The ring and the hand-over, for the pump and for tests.
namespace menu_queue {
constexpr int slots = 16;
// Commands queued and not yet handed over.
int level();
// The command the menu thread runs or is about to run; 0 when idle.
int current_command();
// The queued command n places behind the ring's head (0 the next), or a
// zero record past the level.
menu_command peek(int n);
// Empties the ring and the hand-over words (initialisation).
void clear();
}  // namespace menu_queue

// Frame rate of a hardware standard: 50 for every 50 Hz standard, 60 for the
// others.
int frame_rate_of_standard(int hardware_standard);

class menu_system final : public menu_keys {
public:
    // Not a hardware standard: the first set_standard always counts as a
    // change.
    static constexpr int no_standard = 11;

    menu_system() = default;
    ~menu_system() = default;
    menu_system(const menu_system&) = delete;
    menu_system& operator=(const menu_system&) = delete;

    // Once from start-up: the control tree, the model and the overlay
    // renderer. Starts the menu thread.
    void menu_system_initialise(CTarvos_Control* tree, int product_line, int variant,
                                vxproc_menu_gadget_driver& renderer);
    // Builds the first page (the menu stays hidden); once, at the end of
    // start-up, on the initialising thread.
    void select_start_page(bool redraw);

    // Per field: the hardware standard in force; sets the transition
    // duration defaults and tells the renderer of a change.
    void set_standard(int hardware_standard);
    // Per field: relays mailbox menu commands, watches the shown page and
    // hands at most one command to the menu thread.
    void process_menu_queue();

    // The network-reset button: network settings back to their defaults,
    // then the system memory is saved (and the unit rebooted when asked).
    void normalise_network_settings(bool reboot);

    // The serial panel's keys and page jumps.
    void add_command(int command, int param) override { add_menu_command(command, param); }
    bool is_menu_on() const override { return is_menu_shown(); }

    // The menu_on byte: 1 while the menu is shown.
    static bool is_menu_shown();
    static void set_menu_shown(bool on);

    int current_standard() const { return current_standard_; }

private:
    CTarvos_Control* tree_ = nullptr;
    int current_standard_ = no_standard;
    int last_standard_ = no_standard;
};

class CTarvos_Menu;
// The pump's change watch over a page: a changed watch item queues a
// refresh each; a changed value alone queues one update. A caption that
// names a changed setting (the standard on Setup) rebuilds the page: the
// setting may shape it too. True when it queued a refresh.
bool watch_menu_changes(CTarvos_Menu& page);

// The settings that decide how the whole menu looks (style, key mode,
// language, extended menus), watched while it is shown: a change from
// anywhere queues one refresh, which redraws the page column, the page and
// an open dialog in the new look, unless the page's own watch just did or
// a refresh still waits in the ring. While the menu is hidden it only
// notes the settings: showing it draws everything anyway.
void watch_menu_look(CTarvos_Control& tree, bool shown, bool refresh_queued);

// Runs one command as the menu thread does (tests drive it directly).
void run_menu_command(int command, int param);
