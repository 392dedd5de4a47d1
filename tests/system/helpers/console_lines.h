// The console lines the system tests wait on, each named once: a line the
// unit changes is changed here, not in every test. A "_prefix" name is the
// start of a line whose end a test adds.
#pragma once

namespace console_line {

// Start-up is over.
inline constexpr char initialisation_done[] = "Initialisation done ...";
// Panel ports still closed 10 s after start-up, followed by what the
// network set-up waits for.
inline constexpr char panel_ports_late_prefix[] = "Panel ports not open 10 s after start-up: waiting for ";
// The unit's last line: how it ended (an exit status, or a signal).
inline constexpr char ended_with_status_prefix[] = "vxsim: ended with exit status ";
inline constexpr char ended_by_signal_prefix[] = "vxsim: ended by signal ";
// The control port's server thread runs.
inline constexpr char control_port_starting[] = "PanelControlComms (8) starting";
// The control port answers.
inline constexpr char control_port_waiting[] = "PanelControlComms[8]: Waiting for client to connect...";
// A command link's lines, followed by its slot.
inline constexpr char command_comms_prefix[] = "PanelCommandComms[";
// The field thread's policy is set.
inline constexpr char thread_priority_done[] = "Set thread priority ...done";
// No field interrupts: the fallback timer runs the job.
inline constexpr char field_job_from_timer[] = "Running field job from timer";
// The menu's data is read again.
inline constexpr char update_menus[] = "update menus";
// The serial line is open.
inline constexpr char rs232_ok[] = "Serial Driver Init: rs232_ok: 1";
// A user multiviewer layout is read.
inline constexpr char load_user_multi[] = "Load User Multi";
// The panel protocol starts on the serial line.
inline constexpr char delayed_serial_start[] = "Doing delayed serial start";
// The system memory is written.
inline constexpr char save_system_settings[] = "Do save_system_settings";
// A dialog asked for with no page button.
inline constexpr char open_dialog_without_button[] = "open dialog 0: no button 0";
// A standard change, followed by its number.
inline constexpr char set_standard_prefix[] = "main_driver::set_standard: ";
// The change to standard 2.
inline constexpr char set_standard_1080p50[] = "main_driver::set_standard: 2";
// A chroma setup refused, followed by the keyer.
inline constexpr char chroma_invalid_keyer_prefix[] = "do_chroma_keyer_auto_setup: invalid keyer: ";
// The chroma setup's mask over the whole 1080 picture.
inline constexpr char chroma_mask_full_picture[] =
    "ck setup: mask.top: 108, mask.bot: 1080, mask.left: 0, mask.right: 1920";
// The chroma setup has read its pixels.
inline constexpr char chroma_pixels_done[] = "ck setup: done pixel setup";
// A menu command queued, followed by its code.
inline constexpr char menu_command_prefix[] = "add_menu_command: command: ";
// A page jump queued, followed by the page.
inline constexpr char menu_command_7_prefix[] = "add_menu_command: command: 7, param: ";
// Start-up waits before its background work.
inline constexpr char background_wait[] = "Waiting before starting background process";
// Start-up removed a cut switch's link, followed by its path.
inline constexpr char removed_unfinished_link_prefix[] = "Removed unfinished link ";
// The start-up memories are recalled.
inline constexpr char loaded_startup_memories[] = "Loaded Startup memories";
// HDMI output 1 is set up.
inline constexpr char hdmi_out_1_done[] = "Init HDMI Out 1 Done";
// A display plugged into HDMI output 1.
inline constexpr char hdmi_out_1_hot_plug[] = "HPD detected - initialising hdmi out[1]";
// A still grab with its key.
inline constexpr char grab_key_buffer[] = "Grab Key Buffer";
// The audio chips are set up.
inline constexpr char delayed_audio_init[] = "Doing delayed audio init";
// The serial receiver dropped a partial frame, followed by "N bytes".
inline constexpr char partial_frame_dropped_prefix[] = "gvg_build_command: dropped a partial frame of ";
// Bytes left from an earlier recorder reply were dropped, followed by "N bytes ...".
inline constexpr char recorder_discarded_prefix[] = "Recorder: discarded ";
// The serial line switched to the recorder's speed.
inline constexpr char recorder_38k4[] = "Connect 38k4";

// Start-up found an item that another process is changing now (after the
// record's path).
inline constexpr char item_changed_elsewhere_suffix[] =
    ": another writer is changing it; it settles when that one is done";
// A memory command waits for another writer of its memory (after "Memory N").
inline constexpr char memory_held_suffix[] = " is held by another writer: ";
// A panel's write of an item's file gave up on the item's other writer
// (after the file's path).
inline constexpr char item_held_not_written_suffix[] = ": its item stays held by another writer; not written";
// The stills' auto-load starts (75 fields after start-up).
inline constexpr char delayed_still_auto_load[] = "Doing delayed still_auto_load";
// A clip load runs: clip 3's second frame.
inline constexpr char clip_3_load_frame_1[] = "Clip Load - clip: 3, frame: 1";
// The stills thread takes a clip delete.
inline constexpr char clip_delete_command[] = "Got clip command: 3";
// A standard change found a clip load that would not stop.
inline constexpr char cancelled_load_did_not_stop[] = "still driver: cancelled load did not stop";
// Start-up removed a leftover temporary, followed by its path.
inline constexpr char removed_unfinished_write_prefix[] = "Removed unfinished write ";

}  // namespace console_line
