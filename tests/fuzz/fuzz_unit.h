// The pieces of a unit that the command processor serves, for the fuzz
// targets that drive it: a record, the name tables, the recorder and the
// streamer, with the unit's folders under VXSIM_ROOT (the build folder).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "board/vxproc_message_handler.h"
#include "remote/command_proc.h"
#include "remote/vxproc_recorder_driver.h"
#include "state/switcher_state.h"
#include "store/vxproc_streamer_driver.h"
#include "multiviewer/vxproc_multiviewer_driver.h"

namespace fuzz {

struct unit {
    switcher_state state{};
    vxproc_multiviewer_driver mv1, mv2;
    vxproc_recorder_driver recorder;
    vxproc_streamer_driver streamer;
    command_proc proc;
    uint8_t reply[command_proc::link_buffer_size];
};

// Built once, from LLVMFuzzerInitialize: before anything builds the virtual
// board, which reads VXSIM_ROOT once.
inline unit* make_unit()
{
    if (std::getenv("VXSIM_ROOT") == nullptr)
        setenv("VXSIM_ROOT", "fuzz-root", 1);
    const std::filesystem::path root = std::filesystem::absolute(std::getenv("VXSIM_ROOT"));
    std::error_code ec;
    for (const char* d : {"mems", "stills", "clips", "logos", "ani_logos", "multiv"})
        std::filesystem::create_directories(root / "home/tarvos2/user_data" / d, ec);
    std::filesystem::create_directories(root / "home/tarvos2/software", ec);
    vxproc_message_handler::initialise();
    unit* u = new unit;
    u->proc.initialise(u->mv1, u->mv2, u->recorder, u->state.files.memory);
    u->proc.set_streamer(&u->streamer);
    // No setup answers the chroma keyer auto here: fail at once.
    command_proc::set_relay_limits(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    return u;
}

// The mailbox would fill with change reports nobody takes here.
inline void drop_file_reports()
{
    while (drop_message_if(msg_user_files_changed)) {
    }
}

}  // namespace fuzz
