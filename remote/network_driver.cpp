#include "remote/network_driver.h"

void network_driver::set_command_proc(command_proc* proc)
{
    command_proc_ = proc;
}

void network_driver::initialise(switcher_state& state, vxproc_event& field_event)
{
    state_ = &state;
    field_event_ = &field_event;
}
