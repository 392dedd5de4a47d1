/*
 * Builds the dialog pages and runs the one that is open, from its opener's request to its closing.
 * All pages share one set of button pools, so open() refills them each time, and initialise() must
 * have handed them out before. cursor_state_ steers the keys of the larger dialogs: 0 is no
 * highlight, 1 moving between buttons, 2 editing a value. yes() lets the page store its values,
 * then runs the opener's request and closes; no() just closes.
 */
#include "menu/menu_dialogs.h"
#include "board/console_lines.h"

#include <cstdio>

#include "board/vxproc_message_handler.h"
#include "state/control_tree.h"
#include "menu/menu_dialog_rows.h"
#include "menu/menu_system.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

// The control works on an int32_t owned by the dialog, with 0 and 255 as its limits, so an octet
// being edited does not touch the tree.
CInt_Control octet_control(int32_t* word, int32_t def) { return CInt_Control(word, fmt_whole, def, 0, 255, true); }

}  // namespace

// ---- the dialog pages -------------------------------------------------------------------

void CDialog_Confirm::build(CTarvos_Control* tree)
{
    if (tree == nullptr)
        return;
    menu_pages::page_binder rows(*this, *tree, lists_);
    menu_dialogs::build_confirm(rows);
}

CDialog_Network::CDialog_Network()
    : address_control{octet_control(&address_octet[0], 192), octet_control(&address_octet[1], 168),
                      octet_control(&address_octet[2], 100), octet_control(&address_octet[3], 101)},
      mask_control{octet_control(&mask_octet[0], 255), octet_control(&mask_octet[1], 255),
                   octet_control(&mask_octet[2], 255), octet_control(&mask_octet[3], 0)},
      address_mode_control(&address_mode, fmt_whole, 1, 0, 1, false)
{}

// Handed to the page binder together with the dialog's address, which comes back as self. A word
// that is not the dialog's own gives nullptr.
CControl_Object* CDialog_Network::octet(void* self, int32_t word)
{
    auto* d = static_cast<CDialog_Network*>(self);
    if (word == menu_dialogs::address_mode_word)
        return &d->address_mode_control;
    if (!menu_dialogs::is_octet_word(word))
        return nullptr;
    // Indices 0 to 3 are the address and 4 to 7 the mask: word -106 gives index 6, the third mask
    // octet.
    const int i = menu_dialogs::octet_index(word);
    return i < 4 ? static_cast<CControl_Object*>(&d->address_control[i]) : &d->mask_control[i - 4];
}

void CDialog_Network::build(CTarvos_Control* t)
{
    // Stored before the null check, so that finish_up() also sees a missing tree and writes
    // nothing.
    tree = t;
    if (t == nullptr)
        return;
    const CInt_Control& mode = t->system.network.address_mode;
    // The default is copied along with the value, so the dialog's copy resets to what the tree's
    // own control would.
    address_mode_control.set_default(mode.default_value());
    address_mode_control.set_int(mode.get_int());
    int32_t o[4];
    menu_dialogs::split_octets(t->system.network.address.get_int(), o);
    for (int i = 0; i < 4; ++i)
        address_control[i].set_int(o[i]);
    // The mask word holds 0 until a network reset or a system memory load:
    // offer the mask's default then, so that Yes never saves a mask of
    // 0.0.0.0 the operator did not enter. The word itself stays as it is.
    const CInt_Control& mask = t->system.network.mask;
    menu_dialogs::split_octets(mask.get_int() != 0 ? mask.get_int() : mask.default_value(), o);
    for (int i = 0; i < 4; ++i)
        mask_control[i].set_int(o[i]);
    // Comes after the copies are loaded, so the rows are bound to controls that already hold the
    // values to show.
    menu_pages::page_binder rows(*this, *t, lists_, &CDialog_Network::octet, this);
    menu_dialogs::build_network(rows);
}

void CDialog_Network::finish_up()
{
    if (tree == nullptr)
        return;
    // Until here the edits live in the dialog's copies only. yes() calls this before it runs the
    // opener's request, so the request finds the new settings in the tree. A mask that was merely
    // offered as the default is stored too.
    tree->system.network.address_mode.set_int(address_mode_control.get_int());
    int32_t o[4];
    for (int i = 0; i < 4; ++i)
        o[i] = address_control[i].get_int();
    tree->system.network.address.set_int(menu_dialogs::join_octets(o));
    for (int i = 0; i < 4; ++i)
        o[i] = mask_control[i].get_int();
    tree->system.network.mask.set_int(menu_dialogs::join_octets(o));
}

void CDialog_Clip_Settings::build(CTarvos_Control* tree)
{
    if (tree == nullptr)
        return;
    menu_pages::page_binder rows(*this, *tree, lists_);
    menu_dialogs::build_clip_settings(rows);
}

void CDialog_Set_Standard::build(CTarvos_Control* tree)
{
    if (tree == nullptr)
        return;
    menu_pages::page_binder rows(*this, *tree, lists_);
    menu_dialogs::build_set_standard(rows);
    // On the cell of the standard in force; a standard without a cell puts
    // the cursor below them, where nothing is lit.
    const menu_dialogs::cell c = menu_dialogs::standard_cell(tree->system.video_standard.get_int());
    // The cells fill rows 2 to 5, which makes 6 the first row below them.
    if (c.row < 0)
        set_cursor(6, 0);
    else
        set_cursor(c.row, c.column);
}

// ---- the controller ---------------------------------------------------------------------

dialog_controller::dialog_controller() = default;
dialog_controller::~dialog_controller() = default;

void dialog_controller::initialise(CTarvos_Control* tree, int product_line, int variant,
                                   vxproc_menu_gadget_driver* renderer)
{
    tree_ = tree;
    product_line_ = product_line;
    variant_ = variant;
    renderer_ = renderer;
    // One set of pools serves all the dialogs, so a page's buttons are valid only until another
    // page is built.
    const menu_pools p = pools_.set_up(renderer, client_, heap_client_, false);
    for (CTarvos_Menu* d : {static_cast<CTarvos_Menu*>(&confirm_), static_cast<CTarvos_Menu*>(&network_),
                            static_cast<CTarvos_Menu*>(&clip_settings_), static_cast<CTarvos_Menu*>(&set_standard_)})
        d->configure(menu_layout::kind_dialog, product_line, variant, p, renderer);
}

CTarvos_Menu* dialog_controller::page_of(int type)
{
    switch (type) {
    case dialog_type::confirm: return &confirm_;
    case dialog_type::network: return &network_;
    case dialog_type::clip_settings: return &clip_settings_;
    case dialog_type::set_standard: return &set_standard_;
    default: return nullptr;
    }
}

void dialog_controller::open(int type, Cmenu_action_button* opener)
{
    CTarvos_Menu* page = page_of(type);
    // Checked before any member changes, so a refused call leaves an already open dialog as it
    // was.
    if (page == nullptr || opener == nullptr)
        return;
    type_ = type;
    open_ = true;
    // The request is kept by value, together with the second caption, so yes() does not depend on
    // the opener's button still being there.
    opener_ = opener->request();
    opener_second_caption_ = opener->second_caption;

    // Without a renderer the box is still worked out, from the standard canvas size.
    const gadget_size canvas = renderer_ != nullptr ? renderer_->get_canvas_size()
                                                    : gadget_size{vxproc_menu_gadget_driver::canvas_width,
                                                                  vxproc_menu_gadget_driver::canvas_height};
    const menu_dialogs::box b = menu_dialogs::dialog_box(type, canvas.width, canvas.height);
    box_ = gadget_rect{b.x, b.y, b.width, b.height};
    // Must come before the build: a button adds its offset when its rectangle is set, and one
    // placed earlier would lie outside the box.
    pools_.set_offset(b.x, b.y);

    current_ = page;
    page->reset();
    page->build(tree_);
    // The build has already put this dialog's cursor on a cell, so the page is marked from there.
    if (type == dialog_type::set_standard)
        page->mark_by_cursor();
    else
        page->enter();
    // The confirm dialog has its button pressed from the start, which is why the select key
    // commits at once.
    if (type == dialog_type::confirm)
        page->press();

    // Has to follow the build, which writes its own caption into the first title. The opener's
    // second caption replaces it, so the dialog is headed by what it was opened for.
    if (page->titles_used > 0) {
        Cmenu_button& title = pools_.titles[0];
        const menu_dialogs::title_style style = menu_dialogs::dialog_title_style(type);
        title.caption = opener_second_caption_;
        title.set_alignment(style.alignment);
        title.set_width(style.width);
        title.set_normal_colours(0, 15);
    }
    // The confirm dialog leaves the state untouched; its key handling returns before the state is
    // read.
    if (type != dialog_type::confirm)
        cursor_state_ = 1;
}

void dialog_controller::draw()
{
    if (!open_ || current_ == nullptr || renderer_ == nullptr)
        return;
    // Clears the whole box first, then draws the frame 2 units inside it: a box of 680 x 256 gets
    // a frame of 676 x 252.
    renderer_->fill_rect(box_, 0);
    const gadget_rect inset{box_.x + 2, box_.y + 2, box_.width - 4, box_.height - 4};
    renderer_->draw_frame(inset, 2, 2);
    current_->draw(0);
}

void dialog_controller::close()
{
    if (renderer_ != nullptr)
        renderer_->fill_rect(box_, 0);
    // current_ keeps pointing at the page; open_ is what stops the keys and draw() from using it.
    open_ = false;
    opener_ = action_request{};
    opener_second_caption_ = 0;
    // The title colours belong to the pool: back to the pool's own.
    pools_.titles[0].set_normal_colours(menu_colour::normal_body, menu_colour::normal_text);
    // The box was just blanked, so the menu is asked to refresh by message.
    post_message(msg_menu_command, menu_command_code::refresh, 0);
}

Cmenu_action_button* dialog_controller::confirming_button()
{
    if (current_ == nullptr)
        return nullptr;
    // Bounded by the pool size as well as the page's count. The set standard dialog has no button
    // of this kind and yields nullptr.
    for (int i = 0; i < current_->actions_used && i < button_pool; ++i)
        if (pools_.actions[i].is_active() && pools_.actions[i].kind == action_kind::dialog_yes)
            return &pools_.actions[i];
    return nullptr;
}

void dialog_controller::yes()
{
    if (!open_ || current_ == nullptr)
        return;
    console_line::dialog_yes.print();
    Cmenu_action_button* b = confirming_button();
    if (b != nullptr) {
        // Shows the button lit and running, and sends that picture out before the work starts, so
        // it is on screen while the request runs. Without the transfer here the change would sit
        // in the canvas.
        b->running = true;
        b->lit = true;
    }
    current_->draw(0);
    if (renderer_ != nullptr)
        renderer_->transfer_canvas();
    if (b != nullptr)
        b->running = false;
    current_->finish_up();
    // A local copy, so the request stays whole even if opener_ changes while it runs; close()
    // clears that member.
    const action_request action = opener_;
    run_action_request(action, tree_);
    close();
}

void dialog_controller::no()
{
    if (!open_)
        return;
    // finish_up() is not called, so the network dialog's edits stay in its copies, and the next
    // build loads over them.
    close();
}

void dialog_controller::key_menu()
{
    if (!open_ || current_ == nullptr)
        return;
    if (type_ == dialog_type::confirm || type_ == dialog_type::set_standard) {
        close();
        return;
    }
    // Each press goes back one level: from editing to the cursor with the edit refused, then to no
    // highlight, then out. Three presses close a dialog in which a value is being edited.
    switch (cursor_state_) {
    case 0: close(); break;
    case 1:
        cursor_state_ = 0;
        current_->clear_highlight();
        draw();
        break;
    default:
        cursor_state_ = 1;
        current_->commit(false);
        draw();
        break;
    }
}

void dialog_controller::key_up()
{
    if (!open_ || current_ == nullptr || type_ == dialog_type::confirm)
        return;
    // The same key moves the cursor up in state 1 and raises the value in state 2; without a
    // highlight it does nothing, not even redraw.
    if (cursor_state_ == 1)
        current_->row_up();
    else if (cursor_state_ == 2)
        current_->increase(false);
    else
        return;
    draw();
}

void dialog_controller::key_down()
{
    if (!open_ || current_ == nullptr || type_ == dialog_type::confirm)
        return;
    if (cursor_state_ == 1)
        current_->row_down();
    else if (cursor_state_ == 2)
        current_->decrease(false);
    else
        return;
    draw();
}

void dialog_controller::key_left()
{
    if (!open_ || current_ == nullptr)
        return;
    // Here the focus follows the cursor at once, and the shared redraw below is skipped.
    if (type_ == dialog_type::confirm) {
        current_->column_left();
        current_->focus_at_cursor();
        return;
    }
    if (cursor_state_ == 1)
        current_->column_left();
    else if (cursor_state_ == 2)
        current_->edit_left();
    else
        return;
    draw();
}

void dialog_controller::key_right()
{
    if (!open_ || current_ == nullptr)
        return;
    if (type_ == dialog_type::confirm) {
        current_->column_right();
        current_->focus_at_cursor();
        return;
    }
    if (cursor_state_ == 1)
        current_->column_right();
    else if (cursor_state_ == 2)
        current_->edit_right();
    else
        return;
    draw();
}

void dialog_controller::key_select()
{
    if (!open_ || current_ == nullptr)
        return;
    if (type_ == dialog_type::confirm) {
        current_->commit(true);
        return;
    }
    // A press takes effect directly and its result is not used, so this dialog never enters the
    // editing state.
    if (type_ == dialog_type::set_standard) {
        if (cursor_state_ == 1) {
            current_->press();
            draw();
        }
        return;
    }
    switch (cursor_state_) {
    case 0:
        cursor_state_ = 1;
        current_->enter();
        break;
    // press() returns true when the button wants editing, as a value does; otherwise the cursor
    // stays free to move.
    case 1: cursor_state_ = current_->press() ? 2 : 1; break;
    default:
        cursor_state_ = 1;
        current_->commit(true);
        break;
    }
    draw();
}

void dialog_controller::reset_to_default()
{
    if (!open_ || current_ == nullptr)
        return;
    if (type_ == dialog_type::confirm) {
        close();
        return;
    }
    // Without a highlight there is no chosen row, and -1 is passed in its place; with the cursor
    // on row 3, 3 is passed.
    current_->reset_controls(cursor_state_ == 0 ? -1 : current_->cursor_row);
}
