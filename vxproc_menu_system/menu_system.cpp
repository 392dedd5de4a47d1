#include "vxproc_menu_system/menu_system.h"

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

void menu_system::set_standard(int hardware_standard)
{
    hardware_standard_ = hardware_standard;
}

void menu_system::process_menu_queue() {}

void menu_system::normalise_network_settings(bool) {}
