// Reading the unit's own files without trusting them, and rewriting files
// so that a power cut or a full disk never loses the old contents.
//
// Reads: only a regular file is read (a device or a pipe would never end),
// no open waits on what the name stands for, and never more than the
// caller's bound is taken, so a damaged or hostile file fails at once with a
// reason instead of holding up start-up.
//
// Writes: the new contents go to a temporary in the same folder, are
// flushed to storage, renamed over the old file, and the folder is flushed.
// A cut leaves the old file or the new one, never a part of either.
//
// Items: a user item of several files (a still's picture and thumbnail, a
// clip's frames and settings, a memory with its input names) changes as one
// (item_change), a delete too: its new files are staged under temporaries,
// a commit record naming every step is flushed, the old files are kept
// aside, the new ones renamed in, and only then are the old ones and the
// record removed. Start-up (recover_items) finishes a change whose steps
// were all done and puts the old item back for any other, so an item is
// always wholly old or wholly new. A change that failed and could not be
// undone at once keeps its record: the next writer or reader of the item
// (item_lock, settle_before_reading) settles it first, and refuses while
// it cannot. Writers of one item take turns (item_lock), in one process and
// across processes (flock on the item's own lock file in
// unit_paths::item_locks_dir, named after the item and its folder's device
// and inode, so writers of other items, and of another unit root, never
// wait; where that folder cannot keep it, ".vxlock-<item>" beside the item,
// said once): the item ends as the later one's. The lock is held only
// for a commit or a settling (a few renames and flushes) or a reader's look
// at the item's change count. A taker that keeps time (the field job,
// start-up) only tries it and comes back later; every other one waits at
// most item_wait_bound and then fails.
//
// Names that only the unit makes, beside the files they belong to:
//   ".vxtmp-<pid>.<serial>.<who>-<owner>-<file name>"  a file being written,
//                                          or an old file kept aside during a commit
//   ".vxcommit-<item>"                      an item change's commit record
//   ".vxlock-<item>"                        the item's lock file, where the
//                                          lock folder cannot keep it (kept)
// <pid> and <serial> make every temporary the writing process's own; <who>
// is that process (os::process_identity: its boot and its start), so a pid
// that a later boot or another process has now is not taken for it; <owner>
// names the writer (letters and digits: "still", "import", "memory", ...).
// Start-up removes exactly these (remove_temporaries, after recover_items),
// those of earlier software (".vxtmp-<pid>.<serial>-...", ".vxtmp-<serial>-...",
// ".vxcommit-<serial>-...") and "<name>.tmp", but never a temporary of a
// process that runs now. The command links' uploads keep theirs
// (".upload<link>.<n>", ".write<n>", remote/command_proc.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace file_io {

enum class read_result { ok, missing, not_regular, too_large, failed };

// The bound of a reader that itself takes only what it needs of a file.
inline constexpr std::size_t any_size = static_cast<std::size_t>(-1);

enum class links { follow, refuse };

// A descriptor of path for reading (close with os::close) when it names a
// regular file of at most max_bytes; -1 with the reason otherwise (errno as
// the open left it when the file could not be opened). The open never waits
// on what the name stands for (a pipe without a writer, a device), and the
// check is made on what was opened, so a name changed meanwhile cannot slip
// anything else in; the descriptor then blocks as a file's does. With
// links::refuse a link counts as not regular.
[[nodiscard]] int open_regular(const char* path, std::size_t max_bytes, read_result& why, links l = links::follow);
// The whole of path into out when it is a regular file of at most max_bytes.
[[nodiscard]] read_result read_file(const char* path, std::size_t max_bytes, std::string& out);
// The same as open_regular, as a stdio stream (close with std::fclose).
[[nodiscard]] FILE* open_for_reading(const char* path, std::size_t max_bytes, read_result& why,
                                     links l = links::follow);
// The console text of a refusal: "<path>: not a regular file" and so on.
std::string describe(const char* path, read_result r, std::size_t max_bytes);
// Prints why path was not opened, as the unit's readers say it: "Can't open
// file <path>, error = <errno>" when it could not be opened (a missing one
// only when report_missing), else the refusal as describe gives it. Call it
// straight after the open, which left errno.
void report_unopened(const char* path, read_result why, std::size_t max_bytes, bool report_missing = true);
// open_for_reading and open_regular, any size, with a failure printed by
// report_unopened.
[[nodiscard]] FILE* open_reported(const char* path, bool report_missing = true);
[[nodiscard]] int open_reported_fd(const char* path, bool report_missing = true);

// The next line of text from pos (without its '\n'); false at the end.
// A line of more than max_line bytes sets too_long and ends the walk.
bool next_line(const std::string& text, std::size_t& pos, std::size_t max_line, std::string& line, bool& too_long);

// Suffix of the temporaries of older software (see above).
inline constexpr const char* temp_suffix = ".tmp";
inline constexpr const char* temp_prefix = ".vxtmp-";
inline constexpr const char* commit_prefix = ".vxcommit-";

// A temporary of owner for path, in path's folder, never handed out before
// in this process.
std::string temp_path(const std::string& path, const std::string& owner);
// A name (no folder) of the unit's temporaries, its own or older software's.
bool is_temporary_name(const std::string& name);

// A file rewritten whole under its temporary name.
class durable_file {
public:
    durable_file() = default;
    durable_file(const durable_file&) = delete;
    durable_file& operator=(const durable_file&) = delete;
    ~durable_file() { abandon(); }

    // False (errno as the open left it) when the temporary cannot be made.
    // owner goes into the temporary's name (see above).
    [[nodiscard]] bool open(const std::string& path, const std::string& owner = "file");
    FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    const std::string& temporary() const { return temp_; }
    // Written and closed, waiting for its rename.
    bool closed() const { return closed_; }
    // Flush, fsync and close the temporary; false when any step failed (a
    // full disk), the temporary then removed and the old file untouched.
    [[nodiscard]] bool close_temporary();
    // Renames a closed temporary over the file and flushes the folder.
    [[nodiscard]] bool install();
    // close_temporary and install.
    [[nodiscard]] bool commit();
    // Closes and removes the temporary; the old file stays.
    void abandon();
    // The temporary was renamed by its item's commit: nothing to remove.
    void renamed()
    {
        file_ = nullptr;
        closed_ = false;
    }

private:
    FILE* file_ = nullptr;
    bool closed_ = false;  // written and closed, not yet renamed
    std::string path_;
    std::string temp_;
};

// Writes data as the whole new contents of path. False on failure, with the
// console message printed; the old file then stays as it was.
[[nodiscard]] bool write_file_durably(const std::string& path, const void* data, std::size_t size);

// The steps every rewrite ends with, for a temporary the caller made and
// wrote through the descriptor fd (its own name, kept for the transfer):
// fsync, close, rename over path, flush the folder. fd is closed either way;
// false when a step failed, temp then removed, path untouched and errno as
// the failed step left it.
[[nodiscard]] bool commit_temporary(int fd, const std::string& temp, const std::string& path);
// The last two of those steps, for a temporary already on storage (or a link,
// which has no contents to flush).
[[nodiscard]] bool install_temporary(const std::string& temp, const std::string& path);

// Flushes a folder's entries (after a rename or unlink).
void sync_dir(const std::string& dir);
// The folder that holds path: "." for a bare name, "/" for one in the root.
std::string dir_of(const std::string& path);
// path before its last '/': "" for one in the root, the whole of a bare name.
// Joined with "/" and a name, a file beside path (the command link's own
// temporaries are named so).
std::string path_head(const std::string& path);

// Removes the temporaries that a cut left in a folder; prints each one.
// After recover_items for a folder that holds items.
void remove_temporaries(const std::string& dir);

// How long a writer of an item waits while another holds it. A holder that
// follows the design holds it for one commit or settling: a few renames and
// folder flushes (a clip of 240 frames: about 500 renames and links and four
// flushes), well under a second on a healthy card and a few seconds on a
// slow one; 30 s is far beyond that, yet bounds what a stopped or hung
// process can hold up.
inline constexpr std::chrono::milliseconds item_wait_bound{30000};
inline constexpr int lock_poll_ms = 10;

struct lock_wait {
    std::chrono::milliseconds bound = item_wait_bound;
    // Gives up early when it says so (a cancelled load).
    std::function<bool()> stop;
    // Tries once: for a taker that keeps time and comes back later.
    static lock_wait once() { return {std::chrono::milliseconds(0), {}}; }
    // Waits while another holds it (a holder of the unit's own design).
    static lock_wait forever() { return {std::chrono::milliseconds::max(), {}}; }
};

// Holds an item against every other writer of it, in this process and in
// others. It first settles a change of the item that was left half done.
class item_lock {
public:
    // A user item by its key (store/user_items.h): its folder is the one of
    // that name in the unit's user data. Waits while another holds it, at
    // most item_wait_bound (held() says whether it got the item).
    explicit item_lock(std::string key);
    // An item whose files lie in dir.
    item_lock(std::string key, std::string dir);
    // Waits as w says; held() tells whether it got the item.
    item_lock(std::string key, std::string dir, const lock_wait& w);
    ~item_lock();
    item_lock(const item_lock&) = delete;
    item_lock& operator=(const item_lock&) = delete;
    bool held() const { return held_; }
    // False when not held, or when a change of the item could neither finish
    // nor be undone: the item must be neither read nor written now.
    bool settled() const { return held_ && settled_; }
    // The item's change count: equal at two looks, no change came between.
    uint64_t generation() const;
    // False when the item has no lock file of its own (its folder is locked
    // instead) and so no change count: two looks cannot tell a change.
    bool counts_changes() const { return held_ && is_file_; }
    // The item changes (or may have) while held: its count moves on.
    void changed() { changed_ = true; }

private:
    void release_in_process();
    std::string key_;
    int fd_ = -1;
    bool is_file_ = false;  // fd_ is the lock file (else the folder)
    bool in_process_ = false;
    bool held_ = false;
    bool settled_ = true;
    bool changed_ = false;
};

// Before an item's files are read: settles a change of it that a failure,
// or a cut of another process, left half done. False (said on the console)
// while that cannot be done: the item would read half old, half new.
[[nodiscard]] bool settle_before_reading(const std::string& key, const std::string& dir);
enum class read_turn { readable, refused, held };
// The same, waiting as w says: held while another writer holds a change of
// the item past it (the caller says so).
[[nodiscard]] read_turn settle_before_reading(const std::string& key, const std::string& dir, const lock_wait& w);

// One change of an item whose files lie in one folder.
class item_change {
public:
    // key: the item, for the lock and the console ("stills/still012");
    // owner: the writer, for the temporaries' names.
    item_change(std::string key, std::string owner);
    ~item_change() { abandon(); }
    item_change(const item_change&) = delete;
    item_change& operator=(const item_change&) = delete;

    const std::string& key() const { return key_; }
    // A new file of the item, open for writing under a temporary; nullptr
    // (errno as the open left it) when the temporary cannot be made. The
    // file may be closed (close_temporary) before the commit.
    durable_file* stage(const std::string& path);
    // A file the old item may have and the new one has not (a delete drops
    // every file of the item).
    void drop(const std::string& path);
    bool empty() const { return staged_.empty() && dropped_.empty(); }
    // Puts the new item in place. True once every staged file is in place
    // and every dropped one gone; false with the step that failed in why,
    // the old item then back in place (or put back by the next start-up).
    [[nodiscard]] bool commit(std::string& why);
    // The same, waiting for the item as w says; false with held_off() when
    // another writer held it: then everything staged stays for another try.
    [[nodiscard]] bool commit(std::string& why, const lock_wait& w);
    bool held_off() const { return held_off_; }
    // The file whose step failed in the last commit ("" when none did).
    const std::string& failed_path() const { return failed_path_; }
    // Drops everything staged; the old item stays.
    void abandon();

private:
    std::string key_;
    std::string owner_;
    std::vector<std::unique_ptr<durable_file>> staged_;
    std::vector<std::string> dropped_;
    bool held_off_ = false;
    std::string failed_path_;
};

// Start-up: finishes or undoes every item change a cut or a failure left in
// dir (its commit records), printing each. A record is acted on only when
// it is a regular file whose every name is a plain name in dir, neither a
// link nor anything but a regular file there; any other is refused, named
// on the console and removed, and nothing it names is touched. A record of
// an item that another process is changing now is left to it (said): that
// writer ends it, or the next reader or writer of the item settles it.
void recover_items(const std::string& dir);

}  // namespace file_io
