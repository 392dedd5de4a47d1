#include "remote/vxproc_serial_driver.h"

void vxproc_serial_driver::initialise(system_driver& board, int product_line, int variant,
                                      switcher_state& state)
{
    board_ = &board;
    product_line_ = product_line;
    variant_ = variant;
    state_ = &state;
}

void vxproc_serial_driver::set_menu(menu_system* menu)
{
    menu_ = menu;
}

void vxproc_serial_driver::set_command_proc(command_proc* proc)
{
    command_proc_ = proc;
}

void vxproc_serial_driver::set_link_enabled(bool enabled)
{
    link_enabled_.store(enabled);
}

void vxproc_serial_driver::field_update(int, mix_effect*) {}

void vxproc_serial_driver::release_status_wait() {}
