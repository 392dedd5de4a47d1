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
// A cut leaves the old file or the new one, never a part of either. A user
// item of several files changes as one through board/item_changes.h.
//
// The temporaries' names, beside the files they belong to:
//   ".vxtmp-<pid>.<serial>.<who>-<owner>-<file name>"  a file being written,
//                                          or an old file kept aside during a commit
// <pid> and <serial> make every temporary the writing process's own; <who>
// is that process (os::process_identity: its boot and its start), so a pid
// that a later boot or another process has now is not taken for it; <owner>
// names the writer (letters and digits: "still", "import", "memory", ...).
// Older software's are ".vxtmp-<pid>.<serial>-...", ".vxtmp-<serial>-..."
// and "<name>.tmp". The command links' uploads keep theirs
// (".upload<link>.<n>", ".write<n>", remote/command_proc.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
[[nodiscard]] read_result read_file(const char* path, std::size_t max_bytes, std::string& out, links l = links::follow);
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

// A temporary of owner for path, in path's folder, never handed out before
// in this process.
std::string temp_path(const std::string& path, const std::string& owner);
// A name (no folder) of the unit's temporaries, its own or older software's.
bool is_temporary_name(const std::string& name);
// What a name (no folder) of the unit's own temporaries says (see above);
// false for any other name.
struct temporary_name {
    long pid = 0;
    std::string who;  // "" for earlier software's
};
bool parse_temporary(const std::string& name, temporary_name& out);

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
// path after its last '/': the whole of a bare name.
std::string base_of(const std::string& path);

}  // namespace file_io
