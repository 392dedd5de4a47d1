// Memories and the system memory in files, input names, the network
// settings file and the file command thread. Filled in with the memory
// store; until then no command is carried out.
#pragma once

#include <cstdint>

class CTarvos_Control;
class command_proc;
class vxproc_multiviewer_driver;
struct memory_command_block;
struct switcher_state;

class vxproc_file_command_driver {
public:
    void set_command_proc(command_proc*) {}
    void initialise(int /*product_line*/, int32_t /*software_version*/, CTarvos_Control*,
                    vxproc_multiviewer_driver* /*mv1*/, vxproc_multiviewer_driver* /*mv2*/) {}
    // Creates the user-data directories and fills the existence bitmaps.
    void scan_user_data(memory_command_block*) {}
    // Returns 1 when the command was a load.
    int process_memory_command(memory_command_block*, switcher_state*) { return 0; }
};
