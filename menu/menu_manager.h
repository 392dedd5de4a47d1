// The menu manager: the one object the menu thread drives. It holds the
// main page column, the table of the ten pages, the pools the current page
// is built from, the cursor and its three states, and the key handlers.
#pragma once

#include <atomic>
#include <cstdint>

#include "remote/command_proc.h"
#include "menu/menu_action_button.h"
#include "menu/menu_buttons.h"
#include "menu/menu_dialogs.h"
#include "menu/tarvos_menu.h"

class CTarvos_Control;
class vxproc_menu_gadget_driver;

// Cursor states.
namespace menu_cursor {
constexpr int page_column = 0;
constexpr int in_page = 1;
constexpr int editing = 2;
}  // namespace menu_cursor

class menu_manager {
public:
    static constexpr int pages = 10;
    static constexpr int title_pool = 10;
    static constexpr int button_pool = 40;
    static constexpr int watch_pool = 10;
    // Entries of each pool whose marks a page reset clears.
    static constexpr int reset_marks = 32;

    menu_manager();
    ~menu_manager();
    menu_manager(const menu_manager&) = delete;
    menu_manager& operator=(const menu_manager&) = delete;

    void menu_manager_initialise(CTarvos_Control* tree, int product_line, int variant,
                                 vxproc_menu_gadget_driver* renderer);

    void set_menu_state(bool shown);
    void select_page(int index);
    void show_page(bool rebuild);
    void update_menus();

    // Keys (commands 1 to 6).
    void key_menu();
    void key_up();
    void key_down();
    void key_left();
    void key_right();
    void key_select();
    // Command 7: page index in bits 0-3, sub-index in bits 4-7. A page or
    // sub-index outside its table does nothing.
    void go_to_page(int param);
    // Command 8.
    void reset_to_default();
    // Command 10.
    void refresh();
    // Commands 11 and 14 to 16: ref names a button of the pool
    // (menu_button_ref); one that names no active button opens nothing.
    void open_dialog(int type, int32_t ref);
    void dialog_yes();
    void dialog_no();

    // The action button a reference names: in range and active, else null.
    Cmenu_action_button* resolve_button(int32_t ref);

    // --- read by the menu system, the field thread and tests -------------------
    CTarvos_Menu* current_page() const { return current_.load(std::memory_order_acquire); }
    CTarvos_Menu* page(int index) const;
    int page_index() const { return page_index_; }
    int cursor_state() const { return cursor_state_; }
    bool menu_shown() const { return shown_ != 0; }
    dialog_controller& dialogs() { return dialogs_; }
    CTarvos_Control* tree() const { return tree_; }
    Cmenu_button& main_button(int i) { return main_buttons_[i]; }
    Cmenu_action_button& action_button(int i) { return pools_.actions[i]; }
    Cmenu_value_button& value_button(int i) { return pools_.values[i]; }
    Cmenu_list_button& list_button(int i) { return pools_.lists[i]; }
    // The decimal-display setting (the precision flag and the fine step).
    int precision() const;

    // The main button caption ids, in page-table order.
    static const int main_captions[pages];

private:
    // An open dialog takes every key: runs it there and redraws; false
    // when no dialog is open.
    bool to_open_dialog(void (dialog_controller::*key)());
    // Key `key` (0 menu, 1 up, 2 down, 3 left, 4 right, 5 select) by the
    // key table: in an open dialog, else by the cursor's state.
    void run_key(int key);
    void draw_main_buttons();
    // The whole canvas to palette entry 0.
    void fill_canvas();
    // The current page, an open dialog over it, then the transfer.
    void draw_and_transfer();
    // The selector a go to page sets, and its range; false for none.
    bool page_selector(int page, CControl_Object*& selector, int& limit) const;

    command_proc_client client_;
    command_proc_heap_client heap_client_;
    dialog_controller dialogs_;

    std::atomic<CTarvos_Menu*> current_{nullptr};
    int product_line_ = 0;
    int variant_ = 0;
    CTarvos_Control* tree_ = nullptr;
    vxproc_menu_gadget_driver* renderer_ = nullptr;
    uint8_t shown_ = 0;
    bool page_built_ = false;

    Cmenu_button main_buttons_[pages];
    menu_pool_set<title_pool, button_pool, watch_pool> pools_;

    int page_index_ = 0;
    int last_page_index_ = -1;
    int cursor_state_ = menu_cursor::page_column;
};

// The program's one manager (constructed before main, destroyed at exit).
menu_manager& the_menu_manager();
