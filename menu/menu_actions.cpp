/*
 * Carries out the menu's actions; run_action picks the operation by the button's kind. Loads,
 * saves, clears and deletes are command words written into a block of the control tree, and
 * write_and_wait polls until the word reads 0 and then looks at the result. The other actions post
 * mailbox messages, delete files, restore defaults or call the USB hooks. A block is looked up
 * only when the bound target matches, so a wrongly bound button ends as outcome::nothing without
 * writing. Waits block the calling thread.
 */
#include "menu/menu_actions.h"
#include "board/console_lines.h"

#include "menu/menu_action_button.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "board/unit_paths.h"
#include "board/vxproc_message_handler.h"
#include "platform/os.h"
#include "remote/chroma_auto.h"
#include "remote/command_relay.h"
#include "state/command_words.h"
#include "state/control_tree.h"
#include "menu/menu_page_rows.h"
#include "usb/usb_import.h"
#include "usb/usb_upgrade.h"

namespace menu_actions {

namespace {

constexpr std::int32_t media_load = 1;
constexpr std::int32_t media_save = 2;
// Words 3 and 4 depend on the action that writes them. clip_delete and logo_delete write 3 to
// delete and use 4 to cancel a running load, while media_delete writes 4 as the delete itself.
constexpr std::int32_t media_grab_or_delete = 3;
constexpr std::int32_t media_delete_or_cancel = 4;
constexpr std::int32_t media_clear = 5;

constexpr std::int32_t memory_load = 1;
constexpr std::int32_t memory_save = 2;

// The block holds pointers into the tree, so it must not be used after the tree is gone.
command_block block_of(media_block_controls& m) { return {&m.command, &m.busy, &m.result, &m.number}; }

// Lets run_action_request learn afterwards which item a failed command was for. A block without a
// number leaves the previous value standing.
std::atomic<std::int32_t> command_number{0};

// The chroma-key setup answers when it is done, however long that takes: a
// worker waits for the answer, so a late one never stays at the mailbox head
// after the menu has given up.
command_relay& chroma_worker()
{
    // Created on first use and never deleted, so no destructor runs at program exit while an
    // answer may still be awaited.
    static command_relay* relay = new command_relay("menu chroma_keyer_auto");
    return *relay;
}

}  // namespace

wait_limits& limits()
{
    // One set for the whole program. A limit is read when a wait begins, so a change affects the
    // next wait and not the current one.
    static wait_limits l;
    return l;
}

command_block memory_block(CTarvos_Control& tree)
{
    return {&tree.file.mem.command, &tree.file.mem.busy, &tree.file.mem.result, &tree.file.mem.number};
}

command_block media_block(CTarvos_Control& tree, int kind)
{
    switch (kind) {
    case menu_pages::kind_stills: return block_of(tree.file.still.block);
    case menu_pages::kind_clips: return block_of(tree.file.clip.block);
    case menu_pages::kind_logos: return block_of(tree.file.logo.block);
    case menu_pages::kind_ani_logos: return block_of(tree.file.ani_logo.block);
    default: return {};
    }
}

outcome write_and_wait(const command_block& b, std::int32_t c, const char* what)
{
    return write_and_wait(b, c, what, std::chrono::milliseconds(limits().command_block_ms.load()));
}

std::int32_t last_command_number() { return command_number.load(); }

namespace {

// Polls until the menu's own command reads done; false at the deadline.
bool wait_done(const command_block& b, std::chrono::steady_clock::time_point deadline)
{
    // The command is tested before the clock, so one that already reads 0 counts as done even when
    // the deadline has passed. The steady clock keeps a change of the wall time from stretching or
    // cutting the wait.
    while (b.command->get_int() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    return true;
}

outcome answer(const command_block& b, std::int32_t c, const char* what)
{
    // Meaningful only once the command reads 0; until then the result may belong to an earlier
    // command. A block without a result word counts as done.
    if (b.result != nullptr && b.result->get_int() != 0) {
        console_line::action_command_failed.print(what, static_cast<int>(c), static_cast<int>(b.result->get_int()));
        return outcome::failed;
    }
    return outcome::done;
}

// Writes c as the menu's request, with the number the block shows, from
// within the caller's packet.
void write_command(const command_block& b, std::int32_t c)
{
    // The number is taken before the command is set, so last_command_number names the item this
    // command was for even if the shown number changes during the wait.
    if (b.number != nullptr) {
        command_number = b.number->get_int();
        if (b.number->field() != nullptr)
            command_words::note(b.number->field(), command_number.load());
    }
    b.command->set_int(c);
}

void write_only(const command_block& b, std::int32_t c)
{
    // The packet has to exist while the command is written. It ends with this function because
    // nobody waits for the answer here.
    const command_words::packet request(command_words::requester::menu);
    write_command(b, c);
}

}  // namespace

// Writes the command, waits one limit and, if it is still not done, tries to take it back. A block
// without a command word returns nothing before anything is written.
outcome write_and_wait(const command_block& b, std::int32_t c, const char* what, std::chrono::milliseconds limit)
{
    if (!b.valid())
        return outcome::nothing;
    // The menu's request: it reads its own command's answer.
    const command_words::packet request(command_words::requester::menu);
    // Read before the write; it chooses between the two ways of giving up below. For a watched
    // field the command is set to 0 and read back to see whether that took effect; otherwise the
    // busy word decides.
    const bool taken = b.command->field() != nullptr && command_words::watched(b.command->field());
    write_command(b, c);
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (wait_done(b, deadline))
        return answer(b, c, what);
    std::printf("Cmenu_action_button: %s command %d not answered in %ld ms, given up\n", what, static_cast<int>(c),
                static_cast<long>(limit.count()));
    if (!taken) {
        // Withdrawn while its processor has not started on it.
        if (b.busy == nullptr || b.busy->get_int() == 0)
            b.command->set_int(0);
        return outcome::timed_out;
    }
    // Withdrawn unless started; the block says which.
    b.command->set_int(0);
    // A 0 here means the command was withdrawn or has just ended, and the result word tells how it
    // came out. Any other value means it is still running.
    if (b.command->get_int() == 0)
        return answer(b, c, what);
    // Started: its end is what happened.
    deadline = std::chrono::steady_clock::now() + limit;
    if (wait_done(b, deadline))
        return answer(b, c, what);
    return outcome::unanswered;
}

namespace {

usb_hooks stick_functions()
{
    usb_hooks h;
    h.mount_import = [](int kind) { return mount_usb_import(kind); };
    // The client is part of the hook's signature, but the import does not use it.
    h.import_files = [](int kind, command_proc_heap_client*) { return import_user_files(kind); };
    h.mount_software = [] { return mount_usb_software(); };
    h.upgrade = [](command_proc_client* client) {
        // The page reads the outcome from last_usb_upgrade_result().
        if (client != nullptr)
            (void)upgrade_from_usb(*client);
    };
    return h;
}

}  // namespace

usb_hooks& usb()
{
    // Filled on the first call and returned by reference, so a hook assigned through it replaces
    // the function for all callers.
    static usb_hooks h = stick_functions();
    return h;
}

bool probe_usb_import(int kind)
{
    // Tested first because calling an empty std::function throws.
    const auto& f = usb().mount_import;
    return f ? f(kind) : false;
}

bool probe_usb_software()
{
    const auto& f = usb().mount_software;
    return f ? f() : false;
}

void save_system_settings()
{
    console_line::save_system_settings.print();
    post_message(msg_save_system_memory, 0);
}

void save_clip_settings()
{
    console_line::save_clip_settings.print();
    post_message(msg_clip_settings_save);
}

void delete_input_names()
{
    os::unlink(unit_paths::input_names_path);
    char path[64];
    // Runs through 0 to 12 inclusive, 13 names. A file that cannot be deleted is printed and the
    // loop goes on to the next.
    for (int n = 0; n <= 12; ++n) {
        std::snprintf(path, sizeof path, unit_paths::input_names_pattern, n);
        if (os::unlink(path) != 0)
            std::printf("Can't delete file %s\n", path);
    }
    // Posted after the deletions, so the files have been dealt with by the time the message is
    // handled.
    post_message(msg_mv1_reset_names);
    os::sync();
}

void reset_network_settings(CTarvos_Control& tree)
{
    std::puts("Do reset_network_settings");
    // The defaults go into the tree before the save is posted, so they are in place whenever the
    // save is handled.
    tree.system.network.restore_defaults();
    save_system_settings();
}

void flex_quick_setup(std::int32_t preset) { post_message(msg_flex_quick_setup, preset); }

outcome do_chroma_keyer_auto(std::int32_t keyer)
{
    const bool ok =
        chroma_auto::run_on(chroma_worker(), keyer, std::chrono::milliseconds(limits().chroma_auto_ms.load()));
    // A false is reported as a timeout. It leaves no mark on a page, since shows_failure covers
    // only loads and saves.
    if (!ok) {
        console_line::chroma_auto_result.print("no answer, given up");
        return outcome::timed_out;
    }
    console_line::chroma_auto_result.print("done");
    return outcome::done;
}

outcome software_upgrade(command_proc_client* client)
{
    console_line::software_upgrade.print();
    const auto& f = usb().upgrade;
    if (!f) {
        std::puts("software upgrade: no USB upgrade in this build");
        return outcome::nothing;
    }
    // The hook returns nothing, so done means only that it was called; the upgrade's own result
    // comes from last_usb_upgrade_result.
    f(client);
    return outcome::done;
}

outcome file_import(int kind, command_proc_heap_client* client)
{
    console_line::file_import.print(kind);
    const auto& f = usb().import_files;
    if (!f) {
        std::puts("file_import: no USB import in this build");
        return outcome::nothing;
    }
    if (f(kind, client))
        return outcome::done;
    console_line::file_import_failed.print(kind);
    return outcome::failed;
}

// clip_load and logo_load are left out because they are written without a wait, so their result is
// not known here.
bool shows_failure(int kind)
{
    return kind == action_kind::media_load || kind == action_kind::media_save || kind == action_kind::memory_load ||
           kind == action_kind::memory_save;
}

outcome run_action(int kind, const action_binding& bound, CTarvos_Control& tree, command_proc_client* client,
                   command_proc_heap_client* heap_client)
{
    using menu_pages::action_target;
    const auto target = static_cast<action_target>(bound.target);
    // At most one of the two blocks is filled. A memory_load bound to another target gets an empty
    // block, and write_and_wait then returns nothing.
    const command_block media = target == action_target::media_block ? media_block(tree, bound.arg) : command_block{};
    const command_block memory = target == action_target::memory_block ? memory_block(tree) : command_block{};

    // Cancels a load that is still running before the next command.
    auto cancel_then = [&](std::int32_t c, const char* what) {
        if (!media.valid())
            return outcome::nothing;
        // Clearing a clip while its command still reads 1 writes 4, waits for 0 and then writes 5;
        // with the command at 0, the 5 goes out at once. A cancel that times out ends the action,
        // but one answered with a nonzero result does not.
        if (media.command->get_int() != 0) {
            const outcome o = write_and_wait(media, media_delete_or_cancel, what);
            if (o == outcome::timed_out)
                return o;
        }
        const outcome o = write_and_wait(media, c, what);
        // Posted whatever the second command came to.
        post_message(msg_settings_changed);
        return o;
    };

    switch (kind) {
    case action_kind::media_load: {
        const outcome o = write_and_wait(media, media_load, "load");
        // A load that failed or timed out is announced too; only a button without a block stays
        // silent.
        if (o != outcome::nothing)
            post_message(msg_settings_changed);
        return o;
    }
    case action_kind::media_save: return write_and_wait(media, media_save, "save");
    case action_kind::media_delete: return write_and_wait(media, media_delete_or_cancel, "delete");
    case action_kind::grab_still: {
        // Only a button bound to the still buffer may grab. The message is posted without a wait,
        // so done means posted.
        if (target != action_target::control || bound.arg != menu_pages::word::still_buffer)
            return outcome::nothing;
        post_message(msg_grab_program, tree.menu_selector[9].get_int());
        return outcome::done;
    }
    case action_kind::memory_load: return write_and_wait(memory, memory_load, "memory load");
    case action_kind::memory_save: return write_and_wait(memory, memory_save, "memory save");
    case action_kind::save_system:
    case action_kind::network_dialog: save_system_settings(); return outcome::done;
    case action_kind::clip_load:
    case action_kind::logo_load:
        if (!media.valid())
            return outcome::nothing;
        // Done means only that the command was written. The load may still be running when a clear
        // or delete follows, which is why cancel_then checks the command first.
        write_only(media, media_load);
        return outcome::done;
    case action_kind::clip_clear:
    case action_kind::logo_clear: return cancel_then(media_clear, "clear");
    case action_kind::clip_delete:
    case action_kind::logo_delete: return cancel_then(media_grab_or_delete, "delete");
    case action_kind::chroma_auto:
        if (target != action_target::number)
            return outcome::nothing;
        return do_chroma_keyer_auto(bound.arg);
    case action_kind::restore_defaults:
        tree.restore_defaults();
        // Posted after the tree has its defaults back, so the handler does not meet the old
        // values.
        post_message(msg_mv1_reset_names);
        return outcome::done;
    case action_kind::delete_input_names: delete_input_names(); return outcome::done;
    case action_kind::reset_network: reset_network_settings(tree); return outcome::done;
    case action_kind::clip_settings_dialog: save_clip_settings(); return outcome::done;
    case action_kind::flex_quick_setup:
        // Presets 0 to 5 pass and 6 is refused. The check belongs here because flex_quick_setup
        // posts whatever it is given.
        if (bound.arg < 0 || bound.arg > 5)
            return outcome::nothing;
        flex_quick_setup(bound.arg);
        return outcome::done;
    case action_kind::software_upgrade: return software_upgrade(client);
    case action_kind::usb_import:
        // The range test relies on the file kinds being numbered without a break from memories to
        // multiviewer.
        if (bound.arg < menu_pages::kind_memories || bound.arg > menu_pages::kind_multiviewer)
            return outcome::nothing;
        return file_import(bound.arg, heap_client);
    // set_value, set_standard_dialog and the two dialog answers end here, as they have no action
    // to run.
    default: return outcome::nothing;
    }
}

}  // namespace menu_actions
