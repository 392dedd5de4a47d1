#include "vxproc_menu_system/menu_system.h"

void menu_system::menu_system_initialise(CTarvos_Control* tree, int product_line, int variant,
                                         vxproc_menu_gadget_driver& renderer)
{
    tree_ = tree;
    product_line_ = product_line;
    variant_ = variant;
    renderer_ = &renderer;
}

void menu_system::select_start_page(bool) {}

void menu_system::set_standard(int hardware_standard)
{
    hardware_standard_ = hardware_standard;
}

void menu_system::process_menu_queue() {}

void menu_system::normalise_network_settings(bool) {}
