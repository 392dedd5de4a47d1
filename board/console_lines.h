// The console lines that the system tests wait on, each named once: the
// firmware prints them through these names and the tests wait on the same
// names, so a line changed here changes on both sides. A "_prefix" name is
// the start of a line whose end the printer (and a test) adds; the lines
// built from one below are the ones tests wait on whole.
#pragma once

#include <string>

namespace console_line {

// Start-up.
inline constexpr char initialisation_done[] = "Initialisation done ...";
inline constexpr char background_wait[] = "Waiting before starting background process";
inline constexpr char background_start[] = "Starting background process";
inline constexpr char fpga_load_try_prefix[] = "FPGA load, try ";
inline constexpr char fpga_loaded_ok[] = "vxproc_driver::initialise: FPGA Loaded ok";
inline constexpr char fpga_programming_failed_prefix[] = "FPGA Programming failed";
inline constexpr char product_version_problem[] = "Product Version problem - forcing to Product 3.0";
// The field interrupt thread and the field thread's policy; each line is
// printed in two parts, its end once the step is done.
inline constexpr char field_thread_start[] = "Start field interrupt thread ...";
inline constexpr char thread_priority[] = "Set thread priority ...";
inline constexpr char step_done[] = "done";
inline const std::string field_thread_started = std::string(field_thread_start) + step_done;
inline const std::string thread_priority_done = std::string(thread_priority) + step_done;
// The field job waits for its first interrupts, followed by the fields left.
inline constexpr char field_interrupt_wait_prefix[] = "waiting for field interrupt";
// No field interrupts: the fallback timer runs the job.
inline constexpr char field_job_from_timer[] = "Running field job from timer";
inline constexpr char loaded_startup_memories[] = "Loaded Startup memories";
inline constexpr char delayed_serial_start[] = "Doing delayed serial start";
inline constexpr char delayed_audio_init[] = "Doing delayed audio init";

// The TCP panel servers: a port's name, then its number.
inline constexpr char control_comms[] = "PanelControlComms";
inline constexpr char command_comms[] = "PanelCommandComms";
// "NAME (N) starting": a server thread runs.
inline constexpr char comms_starting_suffix[] = ") starting";
// "NAME[N]: ..." as a port waits for and takes its client.
inline constexpr char comms_waiting_suffix[] = "]: Waiting for client to connect...";
inline constexpr char comms_connected_suffix[] = "]: Client connected.";
inline const std::string control_port_starting = std::string(control_comms) + " (8" + comms_starting_suffix;
inline const std::string control_port_waiting = std::string(control_comms) + "[8" + comms_waiting_suffix;
// A command link's lines, followed by its slot.
inline const std::string command_comms_prefix = std::string(command_comms) + "[";

// The serial line.
inline constexpr char rs232_ok_prefix[] = "Serial Driver Init: rs232_ok: ";
inline const std::string rs232_ok = std::string(rs232_ok_prefix) + "1";
// The serial line switched to the recorder's speed.
inline constexpr char recorder_38k4[] = "Connect 38k4";

// The standard.
inline constexpr char set_standard_prefix[] = "main_driver::set_standard: ";
inline const std::string set_standard_1080p50 = std::string(set_standard_prefix) + "2";
inline constexpr char hard_standard_prefix[] = "hard_standard: ";
inline constexpr char menu_gadget_set_std_prefix[] = "vxproc_menu_gadget_driver::set_std: ";

// HDMI output N set up ("Init HDMI Out N Done"), and a display plugged in
// ("HPD detected - initialising hdmi out[N]").
inline constexpr char hdmi_out_prefix[] = "Init HDMI Out ";
inline constexpr char hdmi_out_done_suffix[] = " Done";
inline constexpr char hdmi_out_hot_plug_prefix[] = "HPD detected - initialising hdmi out[";
inline const std::string hdmi_out_1_done = std::string(hdmi_out_prefix) + "1" + hdmi_out_done_suffix;
inline const std::string hdmi_out_1_hot_plug = std::string(hdmi_out_hot_plug_prefix) + "1]";

// The overlay and its texts.
inline constexpr char initialise_menu_gadget[] = "Initialise menu_gadget";
inline constexpr char font_load_ok[] = "Font load ok";
inline constexpr char font_load_failed[] = "Font load failed";
inline constexpr char loading_strings[] = "Loading Strings";

// The menu.
inline constexpr char update_menus[] = "update menus";
// A menu command queued ("add_menu_command: command: C, param: P").
inline constexpr char menu_command_prefix[] = "add_menu_command: command: ";
inline constexpr char menu_param_infix[] = ", param: ";
inline const std::string menu_command_7_prefix = std::string(menu_command_prefix) + "7" + menu_param_infix;
// A dialog asked for with no page button ("open dialog T: no button B").
inline constexpr char open_dialog_prefix[] = "open dialog ";
inline constexpr char no_button_infix[] = ": no button ";
inline const std::string open_dialog_without_button = std::string(open_dialog_prefix) + "0" + no_button_infix + "0";
inline constexpr char dialog_yes[] = "command dialog yes";
inline constexpr char save_system_settings[] = "Do save_system_settings";
inline constexpr char save_clip_settings[] = "Do save_clip_settings";
inline constexpr char software_upgrade[] = "Do software upgrade";
inline constexpr char file_import_prefix[] = "Do file_import: type: ";
inline constexpr char adding_import_button[] = "Adding Import Button";
// A menu action's lines start with its class.
inline constexpr char action_button_prefix[] = "Cmenu_action_button";
inline constexpr char chroma_auto_result_prefix[] = "Cmenu_action_button::do_chroma_keyer_auto - ";

// The keyers and flex sources.
inline constexpr char chroma_auto_start[] = "vxproc_switcher_driver::chroma_keyer_auto_setup: Chroma Auto Start";
// A chroma setup refused, followed by the keyer.
inline constexpr char chroma_invalid_keyer_prefix[] = "do_chroma_keyer_auto_setup: invalid keyer: ";
// The chroma setup's mask, and that mask over the whole 1080 picture.
inline constexpr char chroma_mask_prefix[] = "ck setup: mask.top: ";
inline const std::string chroma_mask_full_picture =
    std::string(chroma_mask_prefix) + "108, mask.bot: 1080, mask.left: 0, mask.right: 1920";
// The chroma setup has read its pixels.
inline constexpr char chroma_pixels_done[] = "ck setup: done pixel setup";
// A still grab with its key, followed by its sources.
inline constexpr char grab_key_buffer[] = "Grab Key Buffer";
inline constexpr char flex_quick_setup_prefix[] = "vxproc_flex_src_driver::process_messages: quick setup: ";

// Stills, memories, layouts.
inline constexpr char got_still_command[] = "Got still command";
inline constexpr char finished_still_command[] = "finished still command";
inline constexpr char memory_read_fail[] = "Read Fail";
// A user multiviewer layout is read.
inline constexpr char load_user_multi[] = "Load User Multi";

// Software.
// Start-up removed a cut switch's link, followed by its path.
inline constexpr char removed_unfinished_link_prefix[] = "Removed unfinished link ";

// Start-up and the end of the unit.
// Panel ports still closed 10 s after start-up, followed by what the
// network set-up waits for.
inline constexpr char panel_ports_late_prefix[] = "Panel ports not open 10 s after start-up: waiting for ";
// The console could not take lines and dropped them, whole: where they
// were left out it reads "Console: dropped N lines it could not take".
inline constexpr char console_dropped_prefix[] = "Console: dropped ";
inline constexpr char console_dropped_suffix[] = " lines it could not take";
// The unit's last line: how it ended (an exit status, or a signal).
inline constexpr char ended_with_status_prefix[] = "vxsim: ended with exit status ";
inline constexpr char ended_by_signal_prefix[] = "vxsim: ended by signal ";

// The serial line.
// The serial receiver dropped a partial frame, followed by "N bytes".
inline constexpr char partial_frame_dropped_prefix[] = "gvg_build_command: dropped a partial frame of ";
// Bytes left from an earlier recorder reply were dropped, followed by "N bytes ...".
inline constexpr char recorder_discarded_prefix[] = "Recorder: discarded ";
// More bytes came right after a recorder's answer, followed by "N more bytes ...":
// the command fails.
inline constexpr char recorder_answer_followed_prefix[] = "Recorder: the answer was followed by ";
// The recorder line did not go quiet before a command: it was not sent.
inline constexpr char recorder_line_busy[] = "Recorder: the line did not go quiet in 30 s; the command was not sent";

// Items and their writers.
// Start-up found an item that another process is changing now (after the
// record's path).
inline constexpr char item_changed_elsewhere_suffix[] =
    ": another writer is changing it; it settles when that one is done";
// A memory command waits for another writer of its memory (after "Memory N").
inline constexpr char memory_held_suffix[] = " is held by another writer: ";
// A media load waits for another writer of its item (after "Clip N" and the
// like), and is tried again on later passes.
inline constexpr char held_load_waits_suffix[] = " is held by another writer: loaded once it is free";
// ... and gave up (between "Clip N" and "30 s: not loaded ...").
inline constexpr char held_load_given_up_infix[] = " stayed held by another writer for ";
// The unit's own load waiting for its held item gave way to a requester's
// command (after "Clip N" and the like).
inline constexpr char own_load_gave_way_suffix[] = ": the unit's own load waits for a requester's command";
// The item locks' folder cannot keep an item's lock or change count
// (followed by the folder and what was done instead).
inline constexpr char item_locks_unusable_prefix[] = "Item locks: cannot keep them in ";
// A panel's write of an item's file gave up on the item's other writer
// (after the file's path).
inline constexpr char item_held_not_written_suffix[] = ": its item stays held by another writer; not written";
// The stills' auto-load starts (75 fields after start-up).
inline constexpr char delayed_still_auto_load[] = "Doing delayed still_auto_load";
// A clip load runs: clip 3's second frame.
inline constexpr char clip_3_load_frame_1[] = "Clip Load - clip: 3, frame: 1";
// The stills thread takes a clip delete.
inline constexpr char clip_delete_command[] = "Got clip command: 3";
// The unit loads its remembered clip by itself (after start-up and a
// standard change).
inline constexpr char auto_load_clip[] = "Auto load clip";
// ... or finds that clip loaded already.
inline constexpr char auto_load_clip_skip[] = "Clip Auto load - Skip";
// A standard change found a clip load that would not stop.
inline constexpr char cancelled_load_did_not_stop[] = "still driver: cancelled load did not stop";
// Start-up removed a leftover temporary, followed by its path.
inline constexpr char removed_unfinished_write_prefix[] = "Removed unfinished write ";

}  // namespace console_line
