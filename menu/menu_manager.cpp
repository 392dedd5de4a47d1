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

const int menu_manager::main_captions[menu_manager::pages] = {7, 202, 104, 513, 710, 208, 209, 649, 838, 151};

menu_manager& the_menu_manager() { return program_menu_manager; }

menu_manager::menu_manager() = default;
menu_manager::~menu_manager() = default;

CTarvos_Menu* menu_manager::page(int index) const { return index >= 0 && index < pages ? page_table[index] : nullptr; }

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
    const menu_pools p = pools_.set_up(renderer, &client_, &heap_client_, true);
    page_index_ = 0;
    last_page_index_ = -1;
    cursor_state_ = menu_cursor::page_column;

    for (CTarvos_Menu* pg : page_table)
        pg->configure(menu_layout::kind_page, product_line, variant, p, renderer);

    select_page(0);
    dialogs_.initialise(tree, product_line, variant, renderer);
}

void menu_manager::set_menu_state(bool shown)
{
    shown_ = shown ? 1 : 0;
    std::printf("Menu State: %d\n", shown_);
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

void menu_manager::select_page(int index)
{
    CTarvos_Menu* pg = page(index);
    if (pg == nullptr)
        return;
    page_built_ = false;
    current_.store(pg, std::memory_order_release);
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

void menu_manager::show_page(bool rebuild)
{
    for (int i = 0; i < pages; ++i)
        main_buttons_[i].selected = i == page_index_;
    CTarvos_Menu* pg = current_page();
    if (rebuild && pg != nullptr) {
        pg->reset_counts();
        fill_canvas();
        pg->build(tree_);
        // The builders start entries unmarked: put the marks of the cursor
        // state back on the rebuilt page.
        if (cursor_state_ == menu_cursor::in_page) {
            pg->mark_by_cursor();
        } else if (cursor_state_ == menu_cursor::editing) {
            pg->mark_by_cursor();
            pg->focus_at_cursor();
        } else {
            pg->clear_highlight();
        }
    }
    draw_main_buttons();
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
    std::puts(console_line::update_menus);
    draw_and_transfer();
}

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
    if (!dialogs_.is_open())
        return false;
    (dialogs_.*key)();
    update_menus();
    return true;
}

void menu_manager::key_menu()
{
    if (to_open_dialog(&dialog_controller::key_menu))
        return;
    CTarvos_Menu* pg = current_page();
    switch (cursor_state_) {
    case menu_cursor::page_column: {
        const bool on = !menu_system::is_menu_shown();
        menu_system::set_menu_shown(on);
        set_menu_state(on);
        return;
    }
    case menu_cursor::in_page:
        cursor_state_ = menu_cursor::page_column;
        if (pg != nullptr)
            pg->clear_highlight();
        break;
    default:
        cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->commit(false);
        break;
    }
    update_menus();
}

void menu_manager::key_up()
{
    if (to_open_dialog(&dialog_controller::key_up))
        return;
    CTarvos_Menu* pg = current_page();
    switch (cursor_state_) {
    case menu_cursor::page_column:
        page_index_ = page_index_ == 0 ? pages - 1 : page_index_ - 1;
        show_page(false);
        return;
    case menu_cursor::in_page:
        if (pg != nullptr)
            pg->row_up();
        update_menus();
        return;
    default:
        if (pg != nullptr)
            pg->increase(precision() != 0);
        return;
    }
}

void menu_manager::key_down()
{
    if (to_open_dialog(&dialog_controller::key_down))
        return;
    CTarvos_Menu* pg = current_page();
    switch (cursor_state_) {
    case menu_cursor::page_column:
        page_index_ = page_index_ == pages - 1 ? 0 : page_index_ + 1;
        show_page(false);
        return;
    case menu_cursor::in_page:
        if (pg != nullptr)
            pg->row_down();
        update_menus();
        return;
    default:
        if (pg != nullptr)
            pg->decrease(precision() != 0);
        return;
    }
}

void menu_manager::key_left()
{
    if (to_open_dialog(&dialog_controller::key_left))
        return;
    CTarvos_Menu* pg = current_page();
    switch (cursor_state_) {
    case menu_cursor::page_column:
        page_index_ = page_index_ == 0 ? pages - 1 : page_index_ - 1;
        show_page(false);
        return;
    case menu_cursor::in_page:
        if (pg != nullptr)
            pg->column_left();
        break;
    default:
        if (pg != nullptr)
            pg->edit_left();
        break;
    }
    update_menus();
}

void menu_manager::key_right()
{
    if (to_open_dialog(&dialog_controller::key_right))
        return;
    CTarvos_Menu* pg = current_page();
    switch (cursor_state_) {
    case menu_cursor::page_column:
        cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->enter();
        break;
    case menu_cursor::in_page:
        if (pg != nullptr)
            pg->column_right();
        break;
    default:
        if (pg != nullptr)
            pg->edit_right();
        break;
    }
    update_menus();
}

void menu_manager::key_select()
{
    if (to_open_dialog(&dialog_controller::key_select))
        return;
    CTarvos_Menu* pg = current_page();
    switch (cursor_state_) {
    case menu_cursor::page_column:
        cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->enter();
        break;
    case menu_cursor::in_page:
        if (pg != nullptr && pg->press())
            cursor_state_ = menu_cursor::editing;
        break;
    default:
        cursor_state_ = menu_cursor::in_page;
        if (pg != nullptr)
            pg->commit(true);
        break;
    }
    update_menus();
}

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
    const int index = param & 15;
    const int sub = (param >> 4) & 15;
    if (index >= pages) {
        std::printf("go to page: no page %d\n", index);
        return;
    }
    CControl_Object* selector = nullptr;
    int limit = 0;
    const bool has_selector = page_selector(index, selector, limit);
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
    last_page_index_ = -1;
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
    pg->reset_controls(cursor_state_ == menu_cursor::page_column ? -1 : pg->cursor_row);
}

void menu_manager::refresh()
{
    if (shown_ != 0)
        show_page(true);
}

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
        std::printf("%s%d%s%d\n", console_line::open_dialog_prefix, type, console_line::no_button_infix,
                    static_cast<int>(ref));
        return;
    }
    dialogs_.open(type, opener);
    update_menus();
}

void menu_manager::dialog_yes() { to_open_dialog(&dialog_controller::yes); }

void menu_manager::dialog_no() { to_open_dialog(&dialog_controller::no); }
