// The console lines that the system tests and the tools wait on, each
// declared once with its format (board/console_line.h): the firmware prints
// a line through its name, in one call, and the tests build what they wait
// on from the same name (text(...) for the whole line, starts(...) for a
// line whose end varies), so a line changed here changes on both sides.
// The tests' own instances (a line with the arguments one test expects)
// live in tests/system/helpers/console_waits.h.
#pragma once

#include "board/console_line.h"

namespace console_line {

// Start-up.
inline constexpr line<> initialisation_done{"Initialisation done ..."};
inline constexpr line<> background_wait{"Waiting before starting background process"};
inline constexpr line<> background_start{"Starting background process"};
inline constexpr line<int> fpga_load_try{"FPGA load, try %d"};
inline constexpr line<> fpga_loaded_ok{"vxproc_driver::initialise: FPGA Loaded ok"};
inline constexpr line<int> fpga_programming_failed{"FPGA Programming failed, status: %d"};
inline constexpr line<> product_version_problem{"Product Version problem - forcing to Product 3.0"};
// The field interrupt thread and a thread's policy (the field thread's, the
// stills', the file commands', the chroma setup's), each line printed once
// its step is over.
inline constexpr line<> field_thread_started{"Start field interrupt thread ...done"};
inline constexpr line<> field_thread_failed{"Start field interrupt thread ...failed"};
inline constexpr line<> thread_priority_done{"Set thread priority ...done"};
// The field job waits for its first interrupts: the fields left.
inline constexpr line<int> field_interrupt_wait{"waiting for field interrupt: %d"};
// No field interrupts: the fallback timer runs the job.
inline constexpr line<> field_job_from_timer{"Running field job from timer"};
inline constexpr line<> loaded_startup_memories{"Loaded Startup memories"};
inline constexpr line<> delayed_serial_start{"Doing delayed serial start"};
inline constexpr line<> delayed_audio_init{"Doing delayed audio init"};
// The stills' auto-load starts (75 fields after start-up).
inline constexpr line<> delayed_still_auto_load{"Doing delayed still_auto_load"};
// The network set-up tries a port's socket.
inline constexpr line<int> socket_try{"socket[%d] try"};
// An interface address the network set-up found: the interface, its family
// and the family's name (" (AF_INET)", or "").
inline constexpr line<const char*, int, const char*> address_family{"%s  address family: %d%s"};
// Panel ports still closed 10 s after start-up: what the network set-up
// waits for.
inline constexpr line<const char*> panel_ports_late{"Panel ports not open 10 s after start-up: waiting for %s"};
// Start-up removed a cut switch's link: its path.
inline constexpr line<const char*> removed_unfinished_link{"Removed unfinished link %s"};
// Start-up refused a commit record it cannot follow safely: its path and
// why.
inline constexpr line<const char*, const char*> refused_commit_record{"Refused commit record %s: %s"};
// Start-up removed a leftover temporary: its path.
inline constexpr line<const char*> removed_unfinished_write{"Removed unfinished write %s"};
// A file refused because it is no regular file (a folder, a pipe, a
// device): its path. A refusal of another kind reads otherwise.
inline constexpr line<const char*> not_a_regular_file{"%s: not a regular file"};
// The clock chip's plan for a standard could not be read: the plan and why.
inline constexpr line<int, const char*> clock_plan_not_loaded{
    "si5344_set_config: plan %d not loaded: %s; clock chip left alone"};

// The unit's console and its end.
// The console could not take lines and dropped them, whole: where they were
// left out it reads "Console: dropped N lines it could not take", or
// "Console: dropped 1 line it could not take" (the console queue prints it
// from these parts).
inline constexpr char console_dropped_prefix[] = "Console: dropped ";
inline constexpr char console_dropped_suffix[] = " lines it could not take";
inline constexpr char console_dropped_one_suffix[] = " line it could not take";
// The unit's last line: how it ended (an exit status, or a signal and its
// name). Built from these parts without stdio, as a signal handler may.
inline constexpr char ended_with_status_prefix[] = "vxsim: ended with exit status ";
inline constexpr char ended_by_signal_prefix[] = "vxsim: ended by signal ";
// A power cut asked of the virtual board ends it with this line (followed
// by the call, its count and the path).
inline constexpr char power_cut_prefix[] = "vxsim: power cut at ";

// The TCP panel servers: a port's name, then its number.
inline constexpr char control_comms[] = "PanelControlComms";
inline constexpr char command_comms[] = "PanelCommandComms";
inline constexpr char realtime_comms[] = "RealTimePanelComms";
// A server thread runs; a port waits for and takes its client.
inline constexpr line<const char*, int> comms_starting{"%s (%d) starting"};
inline constexpr line<const char*, int> comms_waiting{"%s[%d]: Waiting for client to connect..."};
inline constexpr line<const char*, int> comms_connected{"%s[%d]: Client connected."};
// A port answered its request and closes the link, or took no whole request.
inline constexpr line<const char*, int> comms_command_sent{"%s[%d]: Command sent, closing connection"};
inline constexpr line<const char*, int> comms_recv_error{"%s[%d]: Command recv error"};

// The serial line.
inline constexpr line<int> rs232_ok{"Serial Driver Init: rs232_ok: %d"};
// The serial line switched to the recorder's speed.
inline constexpr line<> recorder_38k4{"Connect 38k4"};
// The serial receiver dropped a partial frame of N bytes.
inline constexpr line<std::size_t> partial_frame_dropped{"gvg_build_command: dropped a partial frame of %zu bytes"};
// A recorder command begins (on the recorder's one worker).
inline constexpr line<int> recorder_command{"Recorder Command: %d"};
// Bytes left from an earlier recorder reply were dropped.
inline constexpr line<long> recorder_discarded{"Recorder: discarded %ld bytes left from an earlier reply"};
// More bytes came right after a recorder's answer: the command fails.
inline constexpr line<long> recorder_answer_followed{
    "Recorder: the answer was followed by %ld more bytes: not taken as this command's"};
// The recorder line did not go quiet before a command: it was not sent.
inline constexpr line<> recorder_line_busy{"Recorder: the line did not go quiet in 30 s; the command was not sent"};
// A recorder command's requester was answered (its wait ended) before the
// command went out: it is not sent.
inline constexpr line<> recorder_given_up{"Recorder: the requester stopped waiting; the command was not sent"};

// The standard.
inline constexpr line<int> set_standard{"main_driver::set_standard: %d"};
inline constexpr line<int> hard_standard{"hard_standard: %d"};
inline constexpr line<int> menu_gadget_set_std{"vxproc_menu_gadget_driver::set_std: %d"};

// HDMI output N set up, and a display plugged in.
inline constexpr line<int> hdmi_out_init{"Init HDMI Out %d"};
inline constexpr line<int> hdmi_out_done{"Init HDMI Out %d Done"};
inline constexpr line<int> hdmi_out_hot_plug{"HPD detected - initialising hdmi out[%d]"};

// The overlay and its texts.
inline constexpr line<> initialise_menu_gadget{"Initialise menu_gadget"};
inline constexpr line<> font_load_ok{"Font load ok"};
inline constexpr line<> font_load_failed{"Font load failed"};
inline constexpr line<> loading_strings{"Loading Strings"};

// The menu.
inline constexpr line<> update_menus{"update menus"};
// The menu shown (1) or hidden (0).
inline constexpr line<int> menu_state{"Menu State: %d"};
// A menu command queued: its command and parameter.
inline constexpr line<int, int> menu_command{"add_menu_command: command: %d, param: %d"};
// A dialog asked for with no page button: its type and the button.
inline constexpr line<int, int> open_dialog_without_button{"open dialog %d: no button %d"};
inline constexpr line<> dialog_yes{"command dialog yes"};
inline constexpr line<> save_system_settings{"Do save_system_settings"};
inline constexpr line<> save_clip_settings{"Do save_clip_settings"};
inline constexpr line<> software_upgrade{"Do software upgrade"};
inline constexpr line<int> file_import{"Do file_import: type: %d"};
inline constexpr line<int> file_import_failed{"file_import: type: %d failed"};
inline constexpr line<> adding_import_button{"Adding Import Button"};
// A menu action's lines start with its class.
inline constexpr char action_button_prefix[] = "Cmenu_action_button";
// A menu action's command to a block failed: what it asked, the command and
// the block's result.
inline constexpr line<const char*, int, int> action_command_failed{
    "Cmenu_action_button: %s command %d failed: result %d"};
// A chroma auto setup asked for from the menu, a command link or the serial
// panel ended: "done", or how it failed.
inline constexpr line<const char*> chroma_auto_result{"Cmenu_action_button::do_chroma_keyer_auto - %s"};

// The keyers and flex sources.
inline constexpr line<> chroma_auto_start{"vxproc_switcher_driver::chroma_keyer_auto_setup: Chroma Auto Start"};
// A chroma setup refused: the keyer.
inline constexpr line<int> chroma_invalid_keyer{"do_chroma_keyer_auto_setup: invalid keyer: %d"};
// The chroma setup's mask: top, bottom, left, right.
inline constexpr line<int, int, int, int> chroma_mask{
    "ck setup: mask.top: %d, mask.bot: %d, mask.left: %d, mask.right: %d"};
// The chroma setup has read its pixels.
inline constexpr line<> chroma_pixels_done{"ck setup: done pixel setup"};
// A still grab with its key: its source, still and grab buffer.
inline constexpr line<int, int, int> grab_key_buffer{
    "Grab Key Buffer: Key Src: %d, still_num: %d, use_grab_buffer: %d"};
inline constexpr line<int> flex_quick_setup{"vxproc_flex_src_driver::process_messages: quick setup: %d"};

// Stills, clips, memories, layouts.
inline constexpr line<> got_still_command{"Got still command"};
// A still load starts: its buffer.
inline constexpr line<int> still_load{"Still Load - still_buf: %d"};
// The stills thread takes a command for a logo, a clip or an animated logo
// ("logo", "clip", "ani logo"): its command.
inline constexpr line<const char*, int> got_media_command{"Got %s command: %d"};
inline constexpr line<> finished_still_command{"finished still command"};
// The field job hands a stills request that waits to the stills thread:
// once for each.
inline constexpr line<> triggering_still_command{"Triggering still command"};
// A clip load runs: the clip and its frame.
inline constexpr line<int, int> clip_load_frame{"Clip Load - clip: %d, frame: %d"};
// A clip load starts: the clip and its buffer.
inline constexpr line<int, int> clip_load{"Clip Load - clip: %d, clip_buf: %d"};
// A clip delete goes through the clip's frames: the clip and each frame,
// then the first frame that is not there.
inline constexpr line<int, int> clip_delete_frame{"Clip Delete - clip: %d, frame: %d"};
inline constexpr line<int> clip_end_frame{"End of clip at frame: %d"};
// The unit loads its remembered clip by itself (after start-up and a
// standard change) ...
inline constexpr line<> auto_load_clip{"Auto load clip"};
// ... or finds that clip loaded already.
inline constexpr line<> auto_load_clip_skip{"Clip Auto load - Skip"};
// A standard change found a clip load that would not stop.
inline constexpr line<> cancelled_load_did_not_stop{"still driver: cancelled load did not stop"};
inline constexpr line<> memory_read_fail{"Read Fail"};
// A memory save writes its file: its size.
inline constexpr line<int> memory_writing{"Protocol Style: Writing mem, size: %d"};
// A memory save whose change did not go in: the memory's item and why.
inline constexpr line<const char*, const char*> memory_not_saved{"Memory %s not saved: %s"};
// The memory block's auto save runs.
inline constexpr line<> auto_save{"Auto Save"};
// A user multiviewer layout is read.
inline constexpr line<> load_user_multi{"Load User Multi"};

// Software and the USB stick.
// A software install refused: why.
inline constexpr line<const char*> software_install_refused{"Installing Software: refused, %s"};
// An upgrade from the stick ended: its result.
inline constexpr line<const char*> upgrade_result{"Upgrade: %s"};
// An item of the stick not imported: its kind, number and why.
inline constexpr line<const char*, int, const char*> import_not_imported{"Import: %s %d not imported: %s"};

// Items and their writers.
// An item whose last change could neither finish nor be undone is not
// read: the item.
inline constexpr line<const char*> item_unsettled{"%s is not read: its last change could neither finish nor be undone"};
// A memory command waits for another writer of its memory: the memory and
// what was not done ("recalled", "deleted") ...
inline constexpr line<int, const char*> memory_held_not_now{"Memory %d is held by another writer: not %s now"};
// ... or done once the memory is free.
inline constexpr line<int, const char*> memory_held_when_free{
    "Memory %d is held by another writer: %s when it is free"};
// A media load waits for another writer of its item ("Clip", "Still" and
// the like, and its number), and is tried again on later passes ...
inline constexpr line<const char*, int> held_load_waits{"%s %d is held by another writer: loaded once it is free"};
// ... and gave up after the bound in seconds.
inline constexpr line<const char*, int, int> held_load_given_up{
    "%s %d stayed held by another writer for %d s: not loaded, what was loaded stays"};
// A media save or delete waits for another writer of its item (the kind,
// its number, "saved" or "deleted"), and is tried again on later passes ...
inline constexpr line<const char*, int, const char*> held_change_waits{
    "%s %d is held by another writer: %s once it is free"};
// ... and gave up after the bound: the kind, the item's key, "saved" or
// "deleted", the key again.
inline constexpr line<const char*, const char*, const char*, const char*> held_change_given_up{
    "%s %s not %s: another writer holds %s"};
// The unit's own load waiting for its held item gave way to a requester's
// command.
inline constexpr line<const char*, int> own_load_gave_way{"%s %d: the unit's own load waits for a requester's command"};
// A panel's write of an item's file gave up on the item's other writer: the
// file's path.
inline constexpr line<const char*> item_held_not_written{"%s: its item stays held by another writer; not written"};
// Start-up found an item that another process is changing now: the
// record's path.
inline constexpr line<const char*> item_changed_elsewhere{
    "%s: another writer is changing it; it settles when that one is done"};
// The item locks' folder cannot keep an item's lock or change count: the
// folder, why, and what is done instead.
inline constexpr line<const char*, const char*> item_locks_kept_beside{
    "Item locks: cannot keep them in %s (%s): each item's lock is kept beside the item"};
inline constexpr line<const char*, const char*> item_locks_folder_locked{
    "Item locks: cannot keep them in %s (%s): the whole folder is locked for its items"};

}  // namespace console_line
