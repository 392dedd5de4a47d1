/*
 * Binds the network dialog's address and mask octets to integer controls and keeps what the dialog
 * controller is given at start-up. The other dialogs build nothing, and the controller's open, key
 * and answer methods have empty bodies.
 */
#include "vxproc_menu_system/menu_dialogs.h"

#include <cstdio>

#include "state/control_tree.h"
#include "vxproc_menu_system/vxproc_menu_gadget_driver.h"

namespace {
// Each octet is limited to 0 to 255, one byte of an IPv4 address or mask, and def is its default.
CInt_Control octet_control(int32_t* word, int32_t def) {
    return CInt_Control(word, fmt_whole, def, 0, 255, true);
}
}  // namespace

void CDialog_Confirm::build(CTarvos_Control*) {}

// Each control is given the address of its own octet word in this object. The mask defaults 255,
// 255, 255, 0 make a 24-bit network prefix.
CDialog_Network::CDialog_Network()
    : address_control{octet_control(&address_octet[0], 192), octet_control(&address_octet[1], 168),
                      octet_control(&address_octet[2], 100), octet_control(&address_octet[3], 101)},
      mask_control{octet_control(&mask_octet[0], 255), octet_control(&mask_octet[1], 255),
                   octet_control(&mask_octet[2], 255), octet_control(&mask_octet[3], 0)} {}

void CDialog_Network::build(CTarvos_Control* t) { tree = t; }
void CDialog_Network::finish_up() {}

void CDialog_Clip_Settings::build(CTarvos_Control*) {}
void CDialog_Set_Standard::build(CTarvos_Control*) {}

dialog_controller::dialog_controller() = default;
dialog_controller::~dialog_controller() = default;

// Only stores its arguments; the pointers are not checked for null.
void dialog_controller::initialise(CTarvos_Control* tree, int product_line, int variant,
                                   vxproc_menu_gadget_driver* renderer)
{
    tree_ = tree;
    product_line_ = product_line;
    variant_ = variant;
    renderer_ = renderer;
}

// Dialogs are not opened yet: the opener's press is answered by nothing.
void dialog_controller::open(int, Cmenu_action_button*) {}
void dialog_controller::yes() {}
void dialog_controller::no() {}
void dialog_controller::draw() {}
void dialog_controller::close() {}
void dialog_controller::key_menu() {}
void dialog_controller::key_up() {}
void dialog_controller::key_down() {}
void dialog_controller::key_left() {}
void dialog_controller::key_right() {}
void dialog_controller::key_select() {}
void dialog_controller::reset_to_default() {}
