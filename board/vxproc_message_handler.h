// The single mailbox between the system's threads.
//
// A first-in-first-out ring of 64 messages. A taker looks only at the head
// and takes it only when it carries an id it handles, so messages leave in
// posting order and a message whose taker does not run holds back everything
// behind it. The storage and its lock are process-wide; posting and taking
// go through the plain functions below.
#pragma once

#include <cstdint>
#include <cstdio>

enum mailbox_message_id : int32_t {
    msg_none = 0,
    msg_menu_command = 1,  // w1 menu command, w2 its parameter
    msg_mv1_reset_names = 2,
    msg_clip_load_progress = 3,  // w1 frame, w2 total
    msg_status_clear = 4,
    msg_still_import_progress = 5,   // w1 still number
    msg_clip_import_progress = 6,    // w1 clip number, w2 frame
    msg_logo_import_progress = 7,    // w1 logo number, w2 frame
    msg_ani_logo_load_progress = 8,  // w1 frame, w2 total
    msg_status_clear_9 = 9,          // never posted
    msg_still_loading = 10,          // w1 still buffer
    msg_still_load_done = 11,        // clears the status line
    msg_mv2_reset_names = 12,
    msg_save_system_memory = 13,  // w1 reboot afterwards (0 or 1)
    msg_settings_changed = 14,
    msg_auto_save_suspend = 15,
    msg_auto_save_resume = 16,
    msg_file_close = 17,              // w1 handle of the open file; never posted
    msg_memory_file_write = 18,       // w1 file handle, w2 image handle, w3 first descriptor, w4 count
    msg_memory_file_write_sync = 19,  // as 18, flushed to storage before the close
    msg_reboot = 20,
    msg_unused_21 = 21,
    msg_chroma_auto_start = 22,  // w1 keyer
    msg_analysis_captured = 23,
    msg_chroma_auto_done = 24,
    msg_flex_quick_setup = 25,  // w1 preset 0 to 5
    msg_chroma_analysis_done = 26,
    msg_still_auto_load = 27,
    msg_capture_select = 28,  // w1 parameter; never posted
    msg_capture_off = 29,     // never posted
    msg_grab_save_next = 30,
    msg_clip_settings_save = 31,
    msg_capture_picture = 32,  // w1 store buffer, w2 source, w3 reply id (0 none)
    msg_grab_program = 33,     // w1 store buffer
    msg_capture_done = 34,
    msg_user_files_changed = 35,
    msg_import_failed = 36,  // w1 file type, w2 item number: a file of the USB import failed
};

// Copied whole into and out of the mailbox; unused words are zero.
struct mailbox_message {
    int32_t id;
    int32_t w1;
    int32_t w2;
    int32_t w3;
    int32_t w4;
};
static_assert(sizeof(mailbox_message) == 20, "mailbox_message is five 32-bit words");

class vxproc_message_handler {
public:
    static constexpr int capacity = 64;

    // Empties the mailbox (both indices and the count back to 0).
    static void initialise();
    // Messages waiting, 0 to capacity.
    static int pending();
};

// True when stored; a full mailbox stores nothing, prints the dropped id and
// returns false.
bool post_message(const mailbox_message& msg);
// Builds {id, w1..w4} with the words not given as zero, and posts it.
bool post_message(int32_t id, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0, int32_t w4 = 0);
mailbox_message make_message(int32_t id, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0, int32_t w4 = 0);

// True when the head carried this id and was moved into *out.
bool take_message_if(int32_t id, mailbox_message* out);
// take_message_if into a scratch record.
bool drop_message_if(int32_t id);

// Messages 17, 18 and 19 name an open file and a memory image. A pointer does
// not fit a 32-bit data word on a 64-bit host, so these travel as handles into
// a process-wide table: a handle is 1 or more, 0 names nothing. A handle
// carries its slot's generation, so a stale copy resolves to nothing.
namespace mailbox_handles {
// capacity of the table: every message of a full mailbox can hold two.
constexpr int capacity = 2 * vxproc_message_handler::capacity;
// Stores p and returns its handle; 0 when p is null or the table is full.
int32_t attach(const void* p);
// Returns the pointer of a handle and frees the handle; nullptr for 0 or a
// handle that is not in use.
const void* detach(int32_t handle);
// Handles in use.
int in_use();
// Frees every handle (with vxproc_message_handler::initialise).
void clear();
}  // namespace mailbox_handles

// Message 17 {file}. The caller keeps the file when it returns false.
[[nodiscard]] bool post_file_close(FILE* file);
// Message 18 or 19 {file, image, first descriptor, count}. The image must stay
// unchanged until the taker has written it. False when the mailbox or the
// handle table is full; the caller then still owns the file.
[[nodiscard]] bool post_memory_file_write(bool flush_to_storage, FILE* file, const void* image, int32_t first,
                                          int32_t count);

// What a taker of 17, 18 or 19 gets back; file or image are null for a
// handle that does not name one.
struct memory_file_write {
    FILE* file;
    const void* image;
    int32_t first;
    int32_t count;
};
// Resolves (and frees) the handles of a taken message 17, 18 or 19.
memory_file_write resolve_file_message(const mailbox_message& msg);
