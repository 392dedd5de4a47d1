/*
 * Funnels a button's press and its accepted commit into press_action, which clears the caller's
 * enter_editing flag. Value steps, drawing and the named actions have empty bodies here.
 */
#include "vxproc_menu_system/menu_action_button.h"

Cmenu_action_button::Cmenu_action_button() = default;

void Cmenu_action_button::increase(bool) {}
void Cmenu_action_button::decrease(bool) {}
// Without confirm the press is ignored and enter_editing keeps the caller's value.
void Cmenu_action_button::press(bool& enter_editing)
{
    if (confirm)
        press_action(enter_editing);
}
void Cmenu_action_button::commit(bool accept)
{
    if (!accept)
        return;
    // press_action needs a flag to write to; its answer is dropped here.
    bool flag = true;
    press_action(flag);
}

void Cmenu_action_button::draw() {}
void Cmenu_action_button::press_action(bool& enter_editing) { enter_editing = false; }
void Cmenu_action_button::run_action() {}
void Cmenu_action_button::do_chroma_keyer_auto(int) {}
void Cmenu_action_button::save_system_settings() {}
void Cmenu_action_button::save_clip_settings() {}
void Cmenu_action_button::delete_input_names() {}
void Cmenu_action_button::reset_network_settings() {}
void Cmenu_action_button::software_upgrade() {}
void Cmenu_action_button::file_import(int) {}
void Cmenu_action_button::flex_quick_setup(int) {}
void Cmenu_action_button::set_value() {}
