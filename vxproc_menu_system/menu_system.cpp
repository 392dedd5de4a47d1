/*
 * Prepares the menu at start-up by loading the texts and clearing the canvas, and carries out the
 * network reset. The reset changes the control tree first and then posts a message asking for the
 * save.
 */
#include "vxproc_menu_system/menu_system.h"

#include <cstdio>

#include "board/vxproc_message_handler.h"
#include "state/control_tree.h"

#include "vxproc_menu_system/language_table.h"
#include "vxproc_menu_system/vxproc_menu_gadget_driver.h"

void menu_system::menu_system_initialise(CTarvos_Control* tree, int product_line, int variant,
                                         vxproc_menu_gadget_driver& renderer)
{
    tree_ = tree;
    product_line_ = product_line;
    variant_ = variant;
    renderer_ = &renderer;
    load_language_table();
    renderer.fill_rect(gadget_rect{0, 0, vxproc_menu_gadget_driver::canvas_width,
                                   vxproc_menu_gadget_driver::canvas_height},
                       0);
}

void menu_system::select_start_page(bool) {}

// Only records the value; nothing is redrawn.
void menu_system::set_standard(int hardware_standard)
{
    hardware_standard_ = hardware_standard;
}

void menu_system::process_menu_queue() {}

// The reset button: network defaults, then a system save (and a reboot when
// asked) by the memory store.
void menu_system::normalise_network_settings(bool reboot)
{
    std::puts("Normalising network settings");
    // The defaults go in before the save is posted, so that the save can pick them up. With no
    // tree yet, the save is still posted.
    if (tree_ != nullptr)
        tree_->system.network.restore_defaults();
    std::puts("Saving System settings");
    post_message(msg_save_system_memory, reboot ? 1 : 0);
}
