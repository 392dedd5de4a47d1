// The page model: every menu page and every dialog is a CTarvos_Menu that
// lays itself out from shared pools of buttons (build), and carries the row
// bookkeeping, the cursor inside the page and the focused button.
//
// Everything here runs on the menu thread, except values_changed and the
// watch checks, which the field thread's change watch calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "menu/menu_action_button.h"
#include "menu/menu_buttons.h"

class CTarvos_Control;
class command_proc_client;
class command_proc_heap_client;
class vxproc_menu_gadget_driver;
struct info_panel_page;

// The pools a page or dialog takes its buttons from (the manager's for
// pages, the dialog controller's for dialogs).
struct menu_pools {
    Cmenu_button* titles = nullptr;
    int title_count = 0;
    Cmenu_value_button* values = nullptr;
    int value_count = 0;
    Cmenu_list_button* lists = nullptr;
    int list_count = 0;
    Cmenu_action_button* actions = nullptr;
    int action_count = 0;
    watch_item* watches = nullptr;
    int watch_count = 0;
};

// The pool colours and renderer of a caption, value or list button.
void set_pool_colours(Cmenu_button& b, vxproc_menu_gadget_driver* renderer);
void set_pool_colours(Cmenu_value_button& b, vxproc_menu_gadget_driver* renderer);
void set_pool_colours(Cmenu_list_button& b, vxproc_menu_gadget_driver* renderer);
void set_pool_colours(Cmenu_action_button& b, vxproc_menu_gadget_driver* renderer);

// The pools themselves, owned by the manager (pages) and the dialog
// controller (dialogs).
template <int Titles, int Buttons, int Watches>
struct menu_pool_set {
    static constexpr int title_count = Titles;
    static constexpr int button_count = Buttons;
    static constexpr int watch_count = Watches;

    Cmenu_button titles[Titles];
    Cmenu_value_button values[Buttons];
    Cmenu_list_button lists[Buttons];
    Cmenu_action_button actions[Buttons];
    watch_item watches[Watches];

    // Every entry in the pool colours; the action buttons get the clients
    // and, with indexed, their pool index as the reference a press posts
    // (else -1). The watches are cleared. Returns the view pages take.
    menu_pools set_up(vxproc_menu_gadget_driver* renderer, command_proc_client* client,
                      command_proc_heap_client* heap_client, bool indexed)
    {
        for (Cmenu_button& b : titles)
            set_pool_colours(b, renderer);
        for (Cmenu_value_button& b : values)
            set_pool_colours(b, renderer);
        for (Cmenu_list_button& b : lists)
            set_pool_colours(b, renderer);
        for (int i = 0; i < Buttons; ++i) {
            Cmenu_action_button& b = actions[i];
            set_pool_colours(b, renderer);
            b.set_clients(client, heap_client);
            b.pool_index = indexed ? i : -1;
        }
        for (watch_item& w : watches)
            w.clear();
        menu_pools p;
        p.titles = titles;
        p.title_count = Titles;
        p.values = values;
        p.value_count = Buttons;
        p.lists = lists;
        p.list_count = Buttons;
        p.actions = actions;
        p.action_count = Buttons;
        p.watches = watches;
        p.watch_count = Watches;
        return p;
    }

    // Moves every button by the offset (a dialog's box).
    void set_offset(int x, int y)
    {
        for (Cmenu_button& b : titles)
            b.set_offset(x, y);
        for (Cmenu_value_button& b : values)
            b.set_offset(x, y);
        for (Cmenu_list_button& b : lists)
            b.set_offset(x, y);
        for (Cmenu_action_button& b : actions)
            b.set_offset(x, y);
    }
};

namespace menu_layout {
constexpr int kind_page = 1;
constexpr int kind_dialog = 2;
constexpr int rows = 10;
constexpr int button_width = 205;
constexpr int button_height = 42;
constexpr int row_pitch = 50;
constexpr int column_pitch = 215;
constexpr int no_column_high = -1;  // highest column of a row without buttons
constexpr int no_column_low = 999;  // lowest column of a row without buttons
constexpr int pooled_lists = 16;
constexpr int info_picture_bytes = 82944;
constexpr int info_small_picture_bytes = 41472;
}  // namespace menu_layout

class CTarvos_Menu;

// Draws the information panel of the page's kind after the page (kind 0:
// nothing); in menu_info_panel.cpp.
void draw_menu_info_panel(CTarvos_Menu& page);

class CTarvos_Menu {
public:
    CTarvos_Menu();
    CTarvos_Menu(const CTarvos_Menu&) = delete;
    CTarvos_Menu& operator=(const CTarvos_Menu&) = delete;

    // Virtual operations, in slot order (after the destructor's two).
    virtual ~CTarvos_Menu();
    virtual void build(CTarvos_Control* tree);
    virtual void finish_up();

    // Set-up by the owner (manager or dialog controller).
    void configure(int layout_kind, int product_line, int variant, const menu_pools& pools,
                   vxproc_menu_gadget_driver* renderer);

    // --- row builders (used by build) -------------------------------------
    // A title: not focusable. Hidden titles are drawn only while selected.
    Cmenu_button* add_title(int row, int caption, bool hidden = false, int width_columns = 3, int height_rows = 1,
                            int row_offset = 0);
    Cmenu_value_button* add_value_button(int caption, bool show_caption, int row, int column, CControl_Object& control);
    Cmenu_value_button* add_value_button(int caption, int row, int column, CControl_Object& control)
    {
        return add_value_button(caption, true, row, column, control);
    }
    Cmenu_list_button* add_list_button(int caption, bool show_caption, int row, int column, CControl_Object& control,
                                       const selection_list* list);
    // kind_and_value: kind in the low 16 bits, value in the high 16 bits.
    // object: what the action works on (may be null); number: a plain
    // number it works on (keyer, preset, file kind). Confirm starts set.
    Cmenu_action_button* add_action_button(int32_t kind_and_value, int caption, int second_caption, bool show_caption,
                                           int row, int column, void* object, int32_t number = 0);
    watch_item* add_watch(CControl_Object& control, int id = 1);
    // A static table ({caption, spare, value}, ended by caption 0 or 32
    // entries) into one of 16 pooled lists; null (and a message) past 16.
    const selection_list* build_selection_list(const selection_entry* table);
    // The same into a list the page owns.
    static void copy_selection_list(selection_list& out, const selection_entry* table);
    void set_info_panel(int kind, const void* data)
    {
        info_kind = kind;
        info_data = data;
    }

    // --- model -------------------------------------------------------------
    // Counts, row ranges, cursor and the marks of the pools cleared.
    void reset();
    // Counts and row ranges only; the cursor stays (a rebuild).
    void reset_counts();
    void draw(int precision);

    // Cursor (each ends by re-marking from the cursor).
    void enter();
    void row_up();
    void row_down();
    void column_left();
    void column_right();
    // Selects the cursor's title, highlights the button at the cursor,
    // nothing editing.
    void mark_by_cursor();
    // Focuses the button at the cursor and presses it; the result is the
    // enter-editing flag.
    bool press();
    // Focuses the button at the cursor (editing or lit) without pressing.
    void focus_at_cursor();
    void increase(bool fine);
    void decrease(bool fine);
    void edit_left();
    void edit_right();
    void commit(bool accept);
    void clear_highlight();
    // Reset to default of every value and list control of the page, or of
    // one row (row >= 0).
    void reset_controls(int row);
    // Puts the cursor on a cell (dialogs that start on a given cell).
    void set_cursor(int row, int column)
    {
        cursor_row = row;
        cursor_column = column;
    }

    // --- field thread --------------------------------------------------------
    bool values_changed();
    // An action button whose caption names its control's value (the
    // standard on Setup) shows a value too, though no value button: true
    // once when that value has changed since the build, or since the last
    // call that said so.
    bool shown_caption_changed();
    int watch_count() const { return watches_used.load(std::memory_order_acquire); }
    bool watch_changed(int index, int& out_id);

    // --- read by the owners and tests -----------------------------------------
    int layout_kind = menu_layout::kind_page;
    int product_line = 0;
    int variant = 0;
    bool line_3 = false;
    bool small_model = false;
    bool line_4 = false;
    vxproc_menu_gadget_driver* renderer = nullptr;
    menu_pools pools;

    int lists_taken = 0;
    int titles_used = 0;
    std::atomic<int> values_used{0};
    std::atomic<int> list_buttons_used{0};
    int actions_used = 0;
    std::atomic<int> watches_used{0};

    int highest_row = 0;
    int lowest_row = 999;
    int row_high_column[menu_layout::rows];
    int row_low_column[menu_layout::rows];

    int cursor_row = 0;
    int cursor_column = 0;
    Cmenu_button* focused = nullptr;
    int focused_index = -1;

    int info_kind = 0;
    const void* info_data = nullptr;
    uint8_t* info_picture = nullptr;
    uint8_t* info_small_picture = nullptr;
    // What the panel draws from (its icon buffer included); taken by the
    // first panel draw, owned by the page.
    info_panel_page* info_panel = nullptr;

    // True while the cursor's row has at least one focusable button.
    bool row_has_buttons(int row) const;

private:
    // The control whose value the caption of an action button names, and
    // the value it was built with; null when the page has no such button.
    std::atomic<CControl_Object*> caption_control_{nullptr};
    std::atomic<int32_t> caption_value_{0};

    template <typename Button>
    Button* take_bound(Button* pool, int pool_count, std::atomic<int>& used, int caption, bool show_caption, int row,
                       int column, CControl_Object& control);
    template <typename F>
    void for_each_bound(F f);
    void note_cell(int row, int column);
    void place(Cmenu_button& b, int row, int column);
    void place_title(Cmenu_button& b, int row, int row_offset);

    selection_list pooled_[menu_layout::pooled_lists];
};
