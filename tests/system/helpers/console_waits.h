// The console lines the system tests wait on with the arguments they expect:
// instances of the lines declared in board/console_lines.h, which no
// firmware file prints by these names.
#pragma once

#include <string>

#include "board/console_lines.h"

namespace console_wait {

// The control port's first server runs, and waits for its client.
inline const std::string control_port_starting = console_line::comms_starting.text(console_line::control_comms, 8);
inline const std::string control_port_waiting = console_line::comms_waiting.text(console_line::control_comms, 8);
// A command link's lines, followed by its slot.
inline const std::string command_comms_prefix = console_line::comms_waiting.starts(console_line::command_comms);
// The serial line opened.
inline const std::string serial_line_ok = console_line::rs232_ok.text(1);
// 1080p50 set.
inline const std::string set_standard_1080p50 = console_line::set_standard.text(2);
// HDMI output 1 set up, and a display plugged into it.
inline const std::string hdmi_out_1_done = console_line::hdmi_out_done.text(1);
inline const std::string hdmi_out_1_hot_plug = console_line::hdmi_out_hot_plug.text(1);
// Menu command 7 (a page jump) queued, followed by its page.
inline const std::string menu_command_7_prefix = console_line::menu_command.starts(7);
// The chroma setup's mask over the whole 1080 picture.
inline const std::string chroma_mask_full_picture = console_line::chroma_mask.text(108, 1080, 0, 1920);
// Clip 3's second frame loads; the stills thread takes a clip delete.
inline const std::string clip_3_load_frame_1 = console_line::clip_load_frame.text(3, 1);
inline const std::string clip_delete_command = console_line::got_media_command.text("clip", 3);

}  // namespace console_wait
