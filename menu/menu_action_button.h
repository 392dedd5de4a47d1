// The menu's way of doing something rather than editing a value. A press on
// a page posts a menu command that opens a dialog; the action runs on the
// menu thread once the dialog is answered Yes.
//
// A button travels in menu command params and mailbox words as its
// reference (menu_button_ref below), never as a pointer; the menu thread
// resolves it through the manager's pool and ignores one that names none.
#pragma once

#include <cstdint>

#include "menu/menu_buttons.h"

class CTarvos_Control;
class command_proc_client;
class command_proc_heap_client;

// What an action button does (its kind, placed by the pages and dialogs).
namespace action_kind {
constexpr int dialog_yes = 0;
constexpr int dialog_no = 1;
constexpr int set_value = 2;  // the bound control := the button's value
constexpr int media_load = 3;
constexpr int media_save = 4;
constexpr int media_delete = 5;
constexpr int grab_still = 6;  // the program output into the still buffer
constexpr int memory_load = 7;
constexpr int memory_save = 8;
constexpr int save_system = 10;
constexpr int clip_load = 11;  // no wait
constexpr int clip_clear = 12;
constexpr int clip_delete = 13;
constexpr int logo_load = 14;  // no wait
constexpr int logo_clear = 15;
constexpr int logo_delete = 16;
constexpr int chroma_auto = 20;
constexpr int restore_defaults = 21;
constexpr int delete_input_names = 22;
constexpr int reset_network = 23;
constexpr int network_dialog = 24;        // opens the Network dialog; Yes saves the system settings
constexpr int clip_settings_dialog = 25;  // opens the Clip settings dialog; Yes saves them
constexpr int set_standard_dialog = 27;
constexpr int flex_quick_setup = 30;
constexpr int software_upgrade = 31;
constexpr int usb_import = 32;
}  // namespace action_kind

// A pool index as a param word: index + 1 for a button of the manager's
// pool, 0 for none (so a param of 0, as a remote menu command carries,
// names no button).
namespace menu_button_ref {
constexpr int32_t none = 0;
constexpr int32_t of_index(int index) { return index < 0 ? none : index + 1; }
// -1 for none or a word out of range of a pool of pool_size.
constexpr int index_of(int32_t ref, int pool_size) { return ref >= 1 && ref <= pool_size ? ref - 1 : -1; }
}  // namespace menu_button_ref

// What an action needs of its button, copied when a dialog opens: the
// page's pool may be rebuilt (a refresh) while the dialog waits for Yes.
struct action_request {
    int kind = 0;
    int value = 0;
    void* bound_object = nullptr;
    int32_t bound_number = 0;
    int32_t bound_target = 0;
    command_proc_client* client = nullptr;
    command_proc_heap_client* heap_client = nullptr;
};

// Runs the action of a request (menu thread, from the dialog's Yes). A load
// or save that fails or goes unanswered is remembered for its page to show.
void run_action_request(const action_request& r, CTarvos_Control* tree);
// The load or save that failed last (kind 0: none), and the number of the
// item it was for; cleared by the next action and once the block shows
// another number.
struct action_failure {
    int kind = 0;
    int32_t number = 0;
    int32_t item = 0;
};
action_failure last_action_failure();

class Cmenu_action_button final : public Cmenu_button {
public:
    Cmenu_action_button();

    // Slots 0 and 1 do nothing; 2 runs the press when the confirm flag is
    // set; 3 runs it with visual feedback when accept is true.
    void increase(bool fine) override;
    void decrease(bool fine) override;
    void press(bool& enter_editing) override;
    void commit(bool accept) override;

    void draw();
    // The press: clears enter_editing, then posts the command of the kind.
    void press_action(bool& enter_editing);
    // The action, from the dialog's Yes only.
    void run_action();
    action_request request() const;
    // Drawn in the running colours: the last load or save of this button
    // failed, for the item its block shows.
    bool failed() const;

    void set_lit_colours(int lit_body_entry, int running_body_entry, int lit_text_entry)
    {
        lit_body = lit_body_entry;
        running_body = running_body_entry;
        lit_text = lit_text_entry;
    }
    void set_clients(command_proc_client* c, command_proc_heap_client* h)
    {
        client = c;
        heap_client = h;
    }

    // The actions' operations.
    void do_chroma_keyer_auto(int keyer);
    void save_system_settings();
    void save_clip_settings();
    void delete_input_names();
    void reset_network_settings();
    void software_upgrade();
    void file_import(int kind);
    void flex_quick_setup(int preset);
    void set_value();

    // What the action works on: a control, a group, the control tree, a
    // command block, or a plain number (bound_number).
    void* bound_object = nullptr;
    int32_t bound_number = 0;
    // The kind of object (menu_pages::action_target) the page bound.
    int32_t bound_target = 0;
    int column = 0;
    int second_caption = 0;
    bool show_caption = true;
    bool lit = false;
    bool running = false;
    int kind = 0;
    int value = 0;
    bool confirm = true;
    // Index in the owning pool; the reference a press posts
    // (menu_button_ref::of_index). -1 for the dialogs' pool.
    int pool_index = -1;
    command_proc_client* client = nullptr;
    command_proc_heap_client* heap_client = nullptr;
    int lit_body = menu_colour::lit_body;
    int running_body = menu_colour::running_body;
    int lit_text = menu_colour::lit_text;
};
