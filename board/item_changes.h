// A user item of several files (a still's picture and thumbnail, a clip's
// frames and settings, a memory with its input names) changes as one
// (item_change), a delete too: its new files are staged under temporaries
// (board/file_io.h), a commit record naming every step is flushed, the old
// files are kept aside, the new ones renamed in, and only then are the old
// ones and the record removed. Start-up (recover_items) finishes a change
// whose steps were all done and puts the old item back for any other, so an
// item is always wholly old or wholly new. A change that failed and could
// not be undone at once keeps its record: the next writer or reader of the
// item (item_lock, settle_before_reading) settles it first, and refuses
// while it cannot. Writers of one item take turns (item_lock), in one
// process and across processes (flock on the item's own lock file in
// unit_paths::item_locks_dir, named after the item and its folder's device
// and inode, so writers of other items, and of another unit root, never
// wait; where that folder cannot keep it, ".vxlock-<item>" beside the item,
// said once): the item ends as the later one's. The lock is held only for a
// commit or a settling (a few renames and flushes) or a reader's look at the
// item's change count. Every taker says how long it waits (lock_wait): one
// that keeps time (the field job, start-up) only tries and comes back later;
// every other one waits at most item_wait_bound and then fails.
//
// Names that only the unit makes, beside the item's files (besides the
// temporaries of board/file_io.h):
//   ".vxcommit-<item>"  an item change's commit record
//   ".vxlock-<item>"    the item's lock file, where the lock folder cannot
//                       keep it (kept)
// Start-up settles every commit record in a folder (recover_items; earlier
// software's ".vxcommit-<serial>-..." too), then removes the temporaries a
// cut left there (remove_temporaries), the unit's own and earlier
// software's, but never one a record still names or one of a process that
// runs now.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/file_io.h"

namespace items {

inline constexpr const char* commit_prefix = ".vxcommit-";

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

// How long a taker waits while another holds the item: every taker says.
struct lock_wait {
    explicit lock_wait(std::chrono::milliseconds b, std::function<bool()> s = {}) : bound(b), stop(std::move(s)) {}
    std::chrono::milliseconds bound;
    // Gives up early when it says so (a cancelled load).
    std::function<bool()> stop;
    // Tries once: for a taker that keeps time and comes back later.
    static lock_wait once() { return lock_wait(std::chrono::milliseconds(0)); }
    // At most item_wait_bound: for every other taker.
    static lock_wait bounded() { return lock_wait(item_wait_bound); }
};

// Holds an item against every other writer of it, in this process and in
// others. It first settles a change of the item that was left half done.
class item_lock {
public:
    // A user item by its key (store/user_items.h): its folder is the one of
    // that name in the unit's user data. Waits as w says; held() tells
    // whether it got the item.
    item_lock(std::string key, const lock_wait& w);
    // An item whose files lie in dir.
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
// or a cut of another process, left half done, waiting for the item as w
// says. refused (said on the console) while that cannot be done: the item
// would read half old, half new; held while another writer holds a change
// of the item past w (the caller says so).
enum class read_turn { readable, refused, held };
[[nodiscard]] read_turn settle_before_reading(const std::string& key, const std::string& dir, const lock_wait& w);

// The step of a commit that failed: what and why, and its file ("" when
// the failure was no one file's).
struct commit_failure {
    std::string why;
    std::string path;
};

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
    file_io::durable_file* stage(const std::string& path);
    // A file the old item may have and the new one has not (a delete drops
    // every file of the item).
    void drop(const std::string& path);
    bool empty() const { return staged_.empty() && dropped_.empty(); }
    // Puts the new item in place, waiting for the item as w says. True once
    // every staged file is in place and every dropped one gone; false with
    // the step that failed in why, the old item then back in place (or put
    // back by the next start-up); false with held_off() when another writer
    // held it: then everything staged stays for another try.
    [[nodiscard]] bool commit(std::string& why, const lock_wait& w);
    bool held_off() const { return held_off_; }
    // The file whose step failed in the last commit ("" when none did).
    const std::string& failed_path() const { return failed_path_; }
    // Drops everything staged; the old item stays.
    void abandon();

private:
    bool commit_steps(commit_failure& failed, const lock_wait& w);
    std::string key_;
    std::string owner_;
    std::vector<std::unique_ptr<file_io::durable_file>> staged_;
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

}  // namespace items
