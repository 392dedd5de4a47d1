/*
 * Turns a press on a menu button into a posted menu command and, later, runs the action behind it.
 * A press posts a dialog answer or the button's own reference; set_value alone changes its control
 * at once. request copies what the action needs, and run_action_request passes that copy to
 * menu_actions::run_action. A load or save that fails or times out is kept in three file-wide
 * atomics, which draw reads back through failed to choose the button's colours.
 */
#include "menu/menu_action_button.h"

#include <atomic>
#include <cstdio>

#include "board/vxproc_message_handler.h"
#include "state/control_tree.h"
#include "render/language_table.h"
#include "menu/menu_actions.h"
#include "menu/menu_dialog_rows.h"
#include "menu/menu_manager.h"
#include "menu/menu_system.h"
#include "usb/usb_upgrade.h"

namespace {

constexpr int tint_dark = 64;
constexpr int tint_light = 960;
constexpr int tint_neutral = 512;

std::atomic<int> failed_kind{0};
std::atomic<int32_t> failed_number{0};
std::atomic<int32_t> failed_item{0};

// The number the block of a load or save button shows now; false when it
// has none.
bool shown_item(int kind, int32_t bound_number, int32_t& item)
{
    CTarvos_Control* tree = the_menu_manager().tree();
    if (tree == nullptr)
        return false;
    // The memory kinds use the memory block whatever bound_number holds. The others take
    // bound_number as the file kind, and a value outside 1 to 4 gives an empty block, which the
    // null check on number catches.
    const bool memory = kind == action_kind::memory_load || kind == action_kind::memory_save;
    const menu_actions::command_block b =
        memory ? menu_actions::memory_block(*tree) : menu_actions::media_block(*tree, bound_number);
    if (b.number == nullptr)
        return false;
    item = b.number->get_int();
    return true;
}

}  // namespace

action_failure last_action_failure() { return {failed_kind.load(), failed_number.load(), failed_item.load()}; }

void run_action_request(const action_request& r, CTarvos_Control* tree)
{
    // Cleared before the tree check, so even a request that cannot run drops the earlier mark.
    failed_kind = 0;
    if (tree == nullptr) {
        std::puts("Cmenu_action_button::run_action: no control tree");
        return;
    }
    // bound_number becomes the binding's arg, whose meaning depends on the kind: a file kind, a
    // keyer or a preset.
    const menu_actions::outcome o =
        menu_actions::run_action(r.kind, {r.bound_target, r.bound_number}, *tree, r.client, r.heap_client);
    // unanswered is not counted as a failure: that command has started and may still end well.
    if (menu_actions::shows_failure(r.kind) &&
        (o == menu_actions::outcome::failed || o == menu_actions::outcome::timed_out)) {
        // The kind is stored last here and loaded first in last_action_failure, so a reader that
        // sees it nonzero finds number and item already written.
        failed_number = r.bound_number;
        failed_item = menu_actions::last_command_number();
        failed_kind = r.kind;
    }
}

Cmenu_action_button::Cmenu_action_button() = default;

void Cmenu_action_button::increase(bool) {}
void Cmenu_action_button::decrease(bool) {}

// With confirm false nothing is posted and enter_editing keeps the caller's value.
void Cmenu_action_button::press(bool& enter_editing)
{
    if (confirm)
        press_action(enter_editing);
}

void Cmenu_action_button::commit(bool accept)
{
    if (!accept)
        return;
    // running has to be set before draw, and the canvas handed over before the press, so the
    // feedback does not wait for the command.
    running = true;
    draw();
    if (renderer != nullptr)
        renderer->transfer_canvas();
    bool flag = true;
    press_action(flag);
    running = false;
}

bool Cmenu_action_button::failed() const
{
    // One failure is shared by all buttons, so both words must match: a failed save with
    // bound_number 2 leaves the save button with bound_number 3 unmarked.
    const action_failure f = last_action_failure();
    if (f.kind == 0 || f.kind != kind || f.number != bound_number)
        return false;
    // The mark is the item's it was for: gone once another number shows.
    int32_t item = 0;
    // If a load of item 12 failed and the block now shows 13, the mark is dropped for good; going
    // back to 12 does not restore it. When no number can be read, the mark stays.
    if (shown_item(kind, bound_number, item) && item != f.item) {
        // Clears the kind only if it is still the one read above, so a failure of another kind
        // recorded meanwhile survives.
        int expected = f.kind;
        failed_kind.compare_exchange_strong(expected, 0);
        return false;
    }
    return true;
}

void Cmenu_action_button::draw()
{
    if (renderer == nullptr)
        return;
    auto* control = static_cast<CControl_Object*>(bound_object);
    // Worked out afresh on each draw so that it follows the control. A selected button is not lit
    // here, which lets the selected colours show.
    if (kind == action_kind::set_value && control != nullptr)
        lit = control->get_int() == value && !selected;
    if (kind == action_kind::set_standard_dialog && control != nullptr)
        caption = menu_dialogs::standard_caption(control->get_int());

    // The upgrade button carries what the last upgrade came to.
    const usb_upgrade_result upgrade =
        kind == action_kind::software_upgrade ? last_usb_upgrade_result() : usb_upgrade_result{};
    const bool upgraded = upgrade.outcome != usb_upgrade_result::not_run;
    // A failure outranks lit and selected in the choice of body below.
    const bool bad = failed() || (upgraded && upgrade.outcome != usb_upgrade_result::installed);
    if ((lit && running) || bad)
        renderer->fill_gradient(rect, running_body, tint_light, tint_neutral, tint_neutral, 128);
    else if (lit)
        renderer->fill_gradient(rect, lit_body, tint_dark, tint_neutral, tint_neutral, 96);
    else if (selected)
        renderer->fill_gradient(rect, selected_body, tint_dark, tint_neutral, tint_neutral, 64);
    else
        renderer->fill_gradient(rect, normal_body, tint_light, tint_neutral, tint_neutral, 128);
    if (!show_caption)
        return;
    // Leaves 3 free on the left and 4 on the right: a rect at x 10 with width 100 gives text from
    // 13 to 106.
    const gadget_rect tr{rect.x + 3, rect.y, rect.width - 7, rect.height};
    const int text = (lit || bad) ? lit_text : (selected ? selected_text : normal_text);
    if (upgraded)
        renderer->draw_text(CStdStr(usb_upgrade_result_text(upgrade)), tr, 1, text);
    else
        renderer->draw_text(get_language_string(caption), tr, 1, text);
}

void Cmenu_action_button::press_action(bool& enter_editing)
{
    enter_editing = false;
    // Index 4 travels as 5. A button of the dialogs' pool has index -1 and posts 0, which names no
    // button.
    const int32_t ref = menu_button_ref::of_index(pool_index);
    switch (kind) {
    case action_kind::dialog_yes: post_message(msg_menu_command, menu_command_code::dialog_yes, 0); break;
    case action_kind::dialog_no: post_message(msg_menu_command, menu_command_code::dialog_no, 0); break;
    case action_kind::set_value: set_value(); break;
    case action_kind::network_dialog: post_message(msg_menu_command, menu_command_code::open_network, ref); break;
    case action_kind::clip_settings_dialog:
        post_message(msg_menu_command, menu_command_code::open_clip_settings, ref);
        break;
    case action_kind::set_standard_dialog:
        post_message(msg_menu_command, menu_command_code::open_set_standard, ref);
        break;
    // Any other kind asks for confirmation first, and its action waits for the dialog's Yes.
    default: post_message(msg_menu_command, menu_command_code::open_confirm, ref); break;
    }
}

// The pointers are copied, not what they point to, so those objects must outlive the wait for the
// dialog's answer.
action_request Cmenu_action_button::request() const
{
    action_request r;
    r.kind = kind;
    r.value = value;
    r.bound_object = bound_object;
    r.bound_number = bound_number;
    r.bound_target = bound_target;
    r.client = client;
    r.heap_client = heap_client;
    return r;
}

void Cmenu_action_button::run_action() { run_action_request(request(), the_menu_manager().tree()); }

// This and the similar forwarders below bypass run_action_request, so they neither clear nor
// record a failure, and any outcome is dropped.
void Cmenu_action_button::do_chroma_keyer_auto(int keyer) { menu_actions::do_chroma_keyer_auto(keyer); }
void Cmenu_action_button::save_system_settings() { menu_actions::save_system_settings(); }
void Cmenu_action_button::save_clip_settings() { menu_actions::save_clip_settings(); }
void Cmenu_action_button::delete_input_names() { menu_actions::delete_input_names(); }

void Cmenu_action_button::reset_network_settings()
{
    if (CTarvos_Control* tree = the_menu_manager().tree())
        menu_actions::reset_network_settings(*tree);
}

void Cmenu_action_button::software_upgrade() { menu_actions::software_upgrade(client); }
void Cmenu_action_button::file_import(int kind_number) { menu_actions::file_import(kind_number, heap_client); }
void Cmenu_action_button::flex_quick_setup(int preset) { menu_actions::flex_quick_setup(preset); }

void Cmenu_action_button::set_value()
{
    if (auto* control = static_cast<CControl_Object*>(bound_object))
        control->set_int(value);
    // For a button of kind set_value with a control, the next draw works lit out again from the
    // control's value.
    lit = false;
}
