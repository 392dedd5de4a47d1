/*
 * Turns menu keys and commands into page changes, cursor moves, value edits and redraws on one
 * canvas. A key goes through run_key, which hands it to an open dialog or else picks a step by the
 * cursor's state; a step that returns true ends in update_menus, which draws the page, puts an
 * open dialog over it and transfers the canvas. The pages share one set of button pools, so
 * select_page resets and builds a page when it becomes current. menu_manager_initialise has to run
 * first, because it sets up those pools and configures the pages with them.
 */
#include "menu/menu_manager.h"
#include "board/console_lines.h"

#include <cstdio>

#include "board/vxproc_message_handler.h"
#include "state/control_tree.h"
#include "menu/menu_page_start.h"
#include "menu/menu_pages.h"
#include "menu/menu_system.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

// The position in this table is the page index: main_captions follows the same order, and
// page_selector and the go to page command name pages by it. Moving an entry means changing those
// as well.
CTarvos_Menu* const page_table[menu_manager::pages] = {
    &menu_page_start,  &menu_page_keyer,   &menu_page_chroma, &menu_page_pinp,  &menu_page_flex_src,
    &menu_page_inputs, &menu_page_outputs, &menu_page_audio,  &menu_page_files, &menu_page_setup,
};

constexpr int main_x = 20;
constexpr int top = 8;
// The page area a page change clears: from where the title frames start
// (x 249, y 4), not only from the buttons (x 253, y 8), or the old page's
// frames stay on screen as a 4-pixel strip.
constexpr int page_area_x = 249;
constexpr int page_area_y = 4;

// Selector ranges of go to page: keyer selection and picture-in-picture
// window 0..7, input 0..11.
constexpr int keyer_selections = 8;
constexpr int pinp_selections = 8;
constexpr int input_selections = 12;

menu_manager program_menu_manager;

}  // namespace

// Index 3, for example, puts caption 513 on the button of menu_page_pinp, entry 3 of page_table.
const int menu_manager::main_captions[menu_manager::pages] = {7, 202, 104, 513, 710, 208, 209, 649, 838, 151};

menu_manager& the_menu_manager() { return program_menu_manager; }

menu_manager::menu_manager() = default;
menu_manager::~menu_manager() = default;

// An index outside the table, such as -1 or 10, gives null, and select_page relies on that to keep
// the current page.
CTarvos_Menu* menu_manager::page(int index) const { return index >= 0 && index < pages ? page_table[index] : nullptr; }

// Gives 0 until a tree is set. Drawing gets the number itself, while the value steps only ask
// whether it is non-zero.
int menu_manager::precision() const { return tree_ != nullptr ? tree_->menu_selector[7].get_int() : 0; }

void menu_manager::menu_manager_initialise(CTarvos_Control* tree, int product_line, int variant,
                                           vxproc_menu_gadget_driver* renderer)
{
    std::puts("Menu manager initialise");
    tree_ = tree;
    product_line_ = product_line;
    variant_ = variant;
    renderer_ = renderer;
    shown_ = 0;

    for (int i = 0; i < pages; ++i) {
        // The main buttons are members of the manager, not pool entries, so building a page does
        // not use them up. Row 0 sits at y 8 and each later row is row_pitch lower.
        Cmenu_button& b = main_buttons_[i];
        set_pool_colours(b, renderer);
        b.id = i;
        b.caption = main_captions[i];
        b.selected = i == 0;
        b.set_alignment(1);
        b.set_offset(0, 0);
        b.set_rect(main_x, top + menu_layout::row_pitch * i, menu_layout::button_width, menu_layout::button_height);
        b.set_active(true);
    }
    // The pools must be set up before configure hands them to the pages, and the pages must be
    // configured before select_page builds the first one.
    const menu_pools p = pools_.set_up(renderer, &client_, &heap_client_, true);
    page_index_ = 0;
    // -1 matches no page, so the first show_page clears the page area and builds the page even
    // though page_index_ is already 0.
    last_page_index_ = -1;
    cursor_state_ = menu_cursor::page_column;

    for (CTarvos_Menu* pg : page_table)
        pg->configure(menu_layout::kind_page, product_line, variant, p, renderer);

    select_page(0);
    dialogs_.initialise(tree, product_line, variant, renderer);
}

// Without a renderer the state is still recorded and printed, but nothing is drawn and no message
// is posted. Hiding the menu with auto save on posts msg_settings_changed. The shown flag of
// menu_system is separate and is set by the caller, as toggle_menu does.
void menu_manager::set_menu_state(bool shown)
{
    shown_ = shown ? 1 : 0;
    console_line::menu_state.print(shown_);
    if (renderer_ == nullptr)
        return;
    renderer_->set_menu_on(shown);
    if (shown) {
        draw_main_buttons();
        renderer_->transfer_canvas();
        return;
    }
    renderer_->hide_menu();
    if (tree_ != nullptr && tree_->system.auto_save.get_int() != 0)
        post_message(msg_settings_changed);
}

// Leaves page_index_ and the canvas to the caller, show_page in normal use; an index outside the
// table keeps the current page.
void menu_manager::select_page(int index)
{
    CTarvos_Menu* pg = page(index);
    if (pg == nullptr)
        return;
    page_built_ = false;
    // The release store pairs with the acquire load in current_page(), so another thread that gets
    // this pointer also sees what was written before it, such as the page's configuration.
    current_.store(pg, std::memory_order_release);
    // The reset goes before the build because the shared pools may still hold the entries of the
    // page shown before.
    pg->reset();
    pg->build(tree_);
    page_built_ = true;
}

void menu_manager::fill_canvas()
{
    if (renderer_ != nullptr)
        renderer_->fill_rect(
            gadget_rect{0, 0, vxproc_menu_gadget_driver::canvas_width, vxproc_menu_gadget_driver::canvas_height}, 0);
}

void menu_manager::draw_main_buttons()
{
    for (Cmenu_button& b : main_buttons_)
        b.draw();
}

// Redraws the column and the page. With rebuild set, the current page is built again in place and
// keeps its cursor; without it, a page is built only when page_index_ differs from the last one
// shown.
void menu_manager::show_page(bool rebuild)
{
    for (int i = 0; i < pages; ++i)
        main_buttons_[i].selected = i == page_index_;
    CTarvos_Menu* pg = current_page();
    if (rebuild && pg != nullptr) {
        // The cursor's position has to outlast this rebuild, since the marks below are put back
        // from it; hence reset_counts here and not the reset that select_page uses.
        pg->reset_counts();
        fill_canvas();
        pg->build(tree_);
        // The builders start entries unmarked: put the marks of the cursor
        // state back on the rebuilt page.
        if (cursor_state_ == menu_cursor::in_page) {
            pg->mark_by_cursor();
        } else if (cursor_state_ == menu_cursor::editing) {
            // An edit in progress needs the focus as well as the mark, because the cursor state
            // stays at editing and the next up or down key goes to the value.
            pg->mark_by_cursor();
            pg->focus_at_cursor();
        } else {
            pg->clear_highlight();
        }
    }
    draw_main_buttons();
    // Holds on a page change, and also when last_page_index_ was set to -1 to force a build. Only
    // the area right of the main column is cleared, so the buttons just drawn stay.
    if (page_index_ != last_page_index_) {
        last_page_index_ = page_index_;
        if (renderer_ != nullptr)
            renderer_->fill_rect(gadget_rect{page_area_x, page_area_y,
                                             vxproc_menu_gadget_driver::canvas_width - page_area_x,
                                             vxproc_menu_gadget_driver::canvas_height - page_area_y},
                                 0);
        select_page(page_index_);
    }
    draw_and_transfer();
}

void menu_manager::update_menus()
{
    console_line::update_menus.print();
    draw_and_transfer();
}

// The order matters: the page would cover the dialog if it were drawn second, and the transfer
// comes last so that it carries both.
void menu_manager::draw_and_transfer()
{
    if (CTarvos_Menu* pg = current_page())
        pg->draw(precision());
    // An open dialog stays on top of whatever is drawn or rebuilt under it:
    // it still takes every key.
    if (dialogs_.is_open())
        dialogs_.draw();
    if (renderer_ != nullptr)
        renderer_->transfer_canvas();
}

// ---- keys ------------------------------------------------------------------------------

bool menu_manager::to_open_dialog(void (dialog_controller::*key)())
{
    // Once a dialog is open the key counts as taken, even if it closes the dialog; otherwise the
    // same key would go on to act in the page. The update that follows then draws the page without
    // the dialog.
    if (!dialogs_.is_open())
        return false;
    (dialogs_.*key)();
    update_menus();
    return true;
}

namespace {

// The rows of the key table, in the order of commands 1 to 6.
enum key_row_index { menu_key, up_key, down_key, left_key, right_key, select_key };

// A move or edit inside the page; the menus are updated after it.
template <void (CTarvos_Menu::*move)()>
bool page_step(menu_manager&, CTarvos_Menu* pg)
{
    if (pg != nullptr)
        (pg->*move)();
    return true;
}

// A step of the value being edited, which draws itself.
template <void (CTarvos_Menu::*change)(bool fine)>
bool value_step(menu_manager& m, CTarvos_Menu* pg)
{
    if (pg != nullptr)
        (pg->*change)(m.precision() != 0);
    return false;
}

}  // namespace

// The key is used directly as the index into keys, so it must be 0 to 5, and the rows there must
// stay in the order of key_row_index.
void menu_manager::run_key(int key)
{
    // A key's step in one cursor state. It returns true when the menus are
    // to be updated after it; a step that shows a page or the menu draws
    // that itself.
    using step = bool (*)(menu_manager&, CTarvos_Menu*);
    // The new state is the opposite of the one menu_system holds, not of shown_; both are then set
    // to the same value.
    static constexpr step toggle_menu = [](menu_manager& m, CTarvos_Menu*) {
        const bool on = !menu_system::is_menu_shown();
        menu_system::set_menu_shown(on);
        m.set_menu_state(on);
        return false;
    };
    static constexpr step previous_page = [](menu_manager& m, CTarvos_Menu*) {
        // The pages form a ring: up from page 0 goes to page 9, and down from page 9 goes to page
        // 0.
        m.page_index_ = m.page_index_ == 0 ? pages - 1 : m.page_index_ - 1;
        m.show_page(false);
        return false;
    };
    static constexpr step next_page = [](menu_manager& m, CTarvos_Menu*) {
        m.page_index_ = m.page_index_ == pages - 1 ? 0 : m.page_index_ + 1;
        m.show_page(false);
        return false;
    };
    static constexpr step enter_page = [](menu_manager& m, CTarvos_Menu* pg) {
        m.cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->enter();
        return true;
    };
    static constexpr step leave_page = [](menu_manager& m, CTarvos_Menu* pg) {
        m.cursor_state_ = menu_cursor::page_column;
        if (pg != nullptr)
            pg->clear_highlight();
        return true;
    };
    static constexpr step press = [](menu_manager& m, CTarvos_Menu* pg) {
        // A true result from press() means a value is now being edited, so later keys use the
        // editing column of the table. With false the cursor state stays in_page.
        if (pg != nullptr && pg->press())
            m.cursor_state_ = menu_cursor::editing;
        return true;
    };
    // Menu and Select both end an edit and return to in_page; they differ only in the argument of
    // commit, false here to drop the edit and true in keep_edit.
    static constexpr step cancel_edit = [](menu_manager& m, CTarvos_Menu* pg) {
        m.cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->commit(false);
        return true;
    };
    static constexpr step keep_edit = [](menu_manager& m, CTarvos_Menu* pg) {
        m.cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->commit(true);
        return true;
    };

    static constexpr step row_up = page_step<&CTarvos_Menu::row_up>;
    static constexpr step row_down = page_step<&CTarvos_Menu::row_down>;
    static constexpr step column_left = page_step<&CTarvos_Menu::column_left>;
    static constexpr step column_right = page_step<&CTarvos_Menu::column_right>;
    static constexpr step edit_left = page_step<&CTarvos_Menu::edit_left>;
    static constexpr step edit_right = page_step<&CTarvos_Menu::edit_right>;
    static constexpr step increase = value_step<&CTarvos_Menu::increase>;
    static constexpr step decrease = value_step<&CTarvos_Menu::decrease>;

    // One row holds what a key does in each situation: a member of the dialog controller, then one
    // step per cursor state. A new cursor state would need a column here and a case in the choice
    // below.
    struct key_row {
        void (dialog_controller::*dialog)();  // the key in an open dialog
        step page_column, in_page, editing;
    };
    // clang-format off
    static constexpr key_row keys[] = {
        // in a dialog                   page column    in a page     editing a value
        {&dialog_controller::key_menu,   toggle_menu,   leave_page,   cancel_edit},
        {&dialog_controller::key_up,     previous_page, row_up,       increase},
        {&dialog_controller::key_down,   next_page,     row_down,     decrease},
        {&dialog_controller::key_left,   previous_page, column_left,  edit_left},
        {&dialog_controller::key_right,  enter_page,    column_right, edit_right},
        {&dialog_controller::key_select, enter_page,    press,        keep_edit},
    };
    // clang-format on
    const key_row& row = keys[key];
    // The dialog is asked first, whatever the cursor state, so the page's cursor does not move
    // under an open dialog.
    if (to_open_dialog(row.dialog))
        return;
    const step s = cursor_state_ == menu_cursor::page_column ? row.page_column
                   : cursor_state_ == menu_cursor::in_page   ? row.in_page
                                                             : row.editing;
    if (s(*this, current_page()))
        update_menus();
}

void menu_manager::key_menu() { run_key(menu_key); }

void menu_manager::key_up() { run_key(up_key); }

void menu_manager::key_down() { run_key(down_key); }

void menu_manager::key_left() { run_key(left_key); }

void menu_manager::key_right() { run_key(right_key); }

void menu_manager::key_select() { run_key(select_key); }

// Pages 1 and 2 share selector 0, so a keyer chosen for one is also the choice for the other. The
// outputs are cleared first, so a false result leaves a null selector and a limit of 0.
bool menu_manager::page_selector(int index, CControl_Object*& selector, int& limit) const
{
    selector = nullptr;
    limit = 0;
    if (tree_ == nullptr)
        return false;
    switch (index) {
    case 1:
    case 2:
        selector = &tree_->menu_selector[0];
        limit = keyer_selections;
        return true;
    case 3:
        selector = &tree_->menu_selector[3];
        limit = pinp_selections;
        return true;
    case 5:
        selector = &tree_->menu_selector[1];
        limit = input_selections;
        return true;
    default: return false;
    }
}

void menu_manager::go_to_page(int param)
{
    // For example, param 53 (0x35) gives index 5 and sub 3: the inputs page with menu selector 1
    // set to 3. Bits above the low eight are ignored.
    const int index = param & 15;
    const int sub = (param >> 4) & 15;
    if (index >= pages) {
        std::printf("go to page: no page %d\n", index);
        return;
    }
    CControl_Object* selector = nullptr;
    int limit = 0;
    const bool has_selector = page_selector(index, selector, limit);
    // Page 5 takes sub 0 to 11, so 12 is refused. For a page without a selector the sub-index is
    // ignored. Both checks come before any state is changed, so a refused command leaves the menu
    // as it was.
    if (has_selector && sub >= limit) {
        std::printf("go to page: page %d has no selection %d\n", index, sub);
        return;
    }
    cursor_state_ = menu_cursor::page_column;
    menu_system::set_menu_shown(true);
    shown_ = 1;
    if (renderer_ != nullptr)
        renderer_->set_menu_on(true);
    page_index_ = index;
    // Forces show_page to build the page even if it is the one already shown, since the selection
    // may have changed.
    last_page_index_ = -1;
    // Set before show_page, so that the build finds the new selection in place.
    if (has_selector && selector != nullptr)
        selector->set_int(sub);
    // The whole canvas anew, as a refresh draws it: what it held was drawn
    // in the look of its day (the key mode, the style), which may have
    // changed while the menu was hidden.
    fill_canvas();
    show_page(false);
    // Enter the page, as Select in the page column does.
    cursor_state_ = menu_cursor::in_page;
    if (CTarvos_Menu* pg = current_page())
        pg->enter();
    update_menus();
}

void menu_manager::reset_to_default()
{
    if (dialogs_.is_open()) {
        dialogs_.reset_to_default();
        return;
    }
    CTarvos_Menu* pg = current_page();
    if (pg == nullptr)
        return;
    // In the page column the cursor is on no row of the page, so -1 is passed in place of a row.
    pg->reset_controls(cursor_state_ == menu_cursor::page_column ? -1 : pg->cursor_row);
}

void menu_manager::refresh()
{
    // A hidden menu needs no redraw here, as go_to_page paints the canvas anew.
    if (shown_ != 0)
        show_page(true);
}

// The result points into the pool that page builds fill again, so it is good for immediate use and
// should not be kept across a page change or refresh.
Cmenu_action_button* menu_manager::resolve_button(int32_t ref)
{
    const int i = menu_button_ref::index_of(ref, button_pool);
    if (i < 0)
        return nullptr;
    Cmenu_action_button& b = pools_.actions[i];
    return b.is_active() ? &b : nullptr;
}

void menu_manager::open_dialog(int type, int32_t ref)
{
    Cmenu_action_button* opener = resolve_button(ref);
    if (opener == nullptr) {
        console_line::open_dialog_without_button.print(type, static_cast<int>(ref));
        return;
    }
    dialogs_.open(type, opener);
    update_menus();
}

// With no dialog open this does nothing, and the false result is ignored; the same holds for
// dialog_no.
void menu_manager::dialog_yes() { to_open_dialog(&dialog_controller::yes); }

void menu_manager::dialog_no() { to_open_dialog(&dialog_controller::no); }
