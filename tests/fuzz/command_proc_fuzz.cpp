// libFuzzer target: one command request of any bytes on a fresh command link
// of a unit whose root lies under the build folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "board/vxproc_message_handler.h"
#include "remote/command_proc.h"
#include "remote/vxproc_recorder_driver.h"
#include "state/switcher_state.h"
#include "store/vxproc_streamer_driver.h"
#include "vxproc_menu_system/vxproc_multiviewer_driver.h"

namespace {

struct unit {
    switcher_state state{};
    vxproc_multiviewer_driver mv1, mv2;
    vxproc_recorder_driver recorder;
    vxproc_streamer_driver streamer;
    command_proc proc;
    uint8_t reply[command_proc::link_buffer_size];
};

unit* the_unit = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Before anything builds the virtual board, which reads VXSIM_ROOT once.
    if (std::getenv("VXSIM_ROOT") == nullptr)
        setenv("VXSIM_ROOT", "fuzz-root", 1);
    const std::filesystem::path root = std::filesystem::absolute(std::getenv("VXSIM_ROOT"));
    std::error_code ec;
    for (const char* d : {"mems", "stills", "clips", "logos", "ani_logos", "multiv"})
        std::filesystem::create_directories(root / "home/tarvos2/user_data" / d, ec);
    std::filesystem::create_directories(root / "home/tarvos2/software", ec);
    vxproc_message_handler::initialise();
    the_unit = new unit;
    the_unit->proc.initialise(the_unit->mv1, the_unit->mv2, the_unit->recorder, the_unit->state.files.memory);
    the_unit->proc.set_streamer(&the_unit->streamer);
    // No setup answers the chroma keyer auto here: fail at once.
    command_proc::set_relay_limits(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A copy of exactly the bytes that arrived, so a read past them is seen.
    std::unique_ptr<uint8_t[]> request(new uint8_t[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(request.get(), data, size);
    command_link link(true);
    the_unit->proc.process_command(link, request.get(), size, the_unit->reply, sizeof the_unit->reply);
    uint32_t length = 0;
    std::memcpy(&length, the_unit->reply, 4);
    if (length < 8 || length > sizeof the_unit->reply)
        std::abort();  // every reply is a whole one inside the buffer
    // The mailbox would fill with change reports nobody takes here.
    while (drop_message_if(msg_user_files_changed)) {
    }
    return 0;
}
