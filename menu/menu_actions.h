// What the menu's action buttons do once their dialog is answered Yes: write
// a command into a command block and wait for its processor, post mailbox
// messages, restore defaults, delete the input names, import from or upgrade
// off a USB stick.
//
// Every wait is bounded: a processor that never answers costs the menu
// thread one limit, prints why, and withdraws a command nobody has started;
// one started is waited for one limit more, for its own outcome.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class CControl_Object;
class CInt_Control;
class CTarvos_Control;
class command_proc_client;
class command_proc_heap_client;

namespace menu_actions {

// The limits of the waits, in milliseconds; tests shorten them.
struct wait_limits {
    std::atomic<long> command_block_ms{30000};
    std::atomic<long> chroma_auto_ms{15000};
};
wait_limits& limits();

enum class outcome {
    done,        // the processor answered with result 0 (or nothing was waited for)
    failed,      // it answered with another result (1: a file failed to open or read)
    timed_out,   // no answer within the limit
    nothing,     // the kind does nothing, or its consumer is not built
    unanswered,  // started but not ended within twice the limit: nothing to tell yet
};

// The words of a command block, as controls of the tree.
struct command_block {
    CInt_Control* command = nullptr;
    CInt_Control* busy = nullptr;
    CInt_Control* result = nullptr;
    CInt_Control* number = nullptr;
    bool valid() const { return command != nullptr; }
};
// The memory block, and the media block of file kind 1 to 4 (stills, clips,
// logos, animated logos); an empty block for any other kind.
command_block memory_block(CTarvos_Control& tree);
command_block media_block(CTarvos_Control& tree, int kind);

// Stores c into the block's command (no limit), as the menu's request with
// the number the block shows, and polls every millisecond until the menu's
// own command reads done, for at most the limit. On a timeout its command
// is withdrawn when the processor has not started it (failed: not done);
// one already started is waited for as long again and answers as it ended
// (unanswered when it still has not).
outcome write_and_wait(const command_block& b, std::int32_t c, const char* what);
outcome write_and_wait(const command_block& b, std::int32_t c, const char* what, std::chrono::milliseconds limit);
// The number taken with the menu's last command written into a block.
std::int32_t last_command_number();

// The USB stick functions the probes and actions call (usb_import.h,
// usb_upgrade.h); tests put their own. Without them the probes say no stick
// and the actions do nothing but say so.
struct usb_hooks {
    std::function<bool(int kind)> mount_import;
    std::function<bool(int kind, command_proc_heap_client* client)> import_files;
    std::function<bool()> mount_software;
    std::function<void(command_proc_client* client)> upgrade;
};
usb_hooks& usb();
bool probe_usb_import(int kind);
bool probe_usb_software();

// The operations the actions use.
void save_system_settings();
void save_clip_settings();
void delete_input_names();
void reset_network_settings(CTarvos_Control& tree);
void flex_quick_setup(std::int32_t preset);
outcome do_chroma_keyer_auto(std::int32_t keyer);
outcome software_upgrade(command_proc_client* client);
outcome file_import(int kind, command_proc_heap_client* client);

// The target of an action, as the page bound it (menu_page_rows.h
// action_target and its argument).
struct action_binding {
    std::int32_t target = 0;
    std::int32_t arg = 0;
};

// Runs the action of a button of this kind. Runs on the menu thread and
// blocks while it waits.
outcome run_action(int kind, const action_binding& bound, CTarvos_Control& tree, command_proc_client* client,
                   command_proc_heap_client* heap_client);

// Whether a failure of this kind shows on its page (loads and saves).
bool shows_failure(int kind);

}  // namespace menu_actions
