#include "remote/command_proc.h"

void command_proc::initialise(vxproc_multiviewer_driver& names_1, vxproc_multiviewer_driver& names_2,
                              vxproc_recorder_driver& recorder, memory_command_block& catalogue)
{
    names_1_ = &names_1;
    names_2_ = &names_2;
    recorder_ = &recorder;
    catalogue_ = &catalogue;
}
