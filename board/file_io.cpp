/*
 * Reads regular files up to a size bound and replaces files by way of a synced temporary. On the
 * read side open_regular does the checking: read_file, open_for_reading and the reporting openers
 * go through it, and a failure travels as a read_result plus errno. On the write side durable_file
 * moves through open, writing to file(), close_temporary and install, while abandon drops what is
 * pending. temp_path puts the temporary beside its target under a name that parse_temporary can
 * take apart again. Writers in one process share a serial counter and a cached process identity.
 */
#include "board/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/console_lines.h"
#include "platform/os.h"

namespace file_io {

namespace {

// What was opened: only a regular file within the bound is read.
read_result check_open(int fd, std::size_t max_bytes)
{
    // The descriptor is examined, not the path, so the answer holds for the very file that will be
    // read even if the path is replaced meanwhile.
    struct stat st {};
    if (os::fstat(fd, &st) != 0)
        return read_result::failed;
    if (!S_ISREG(st.st_mode))
        return read_result::not_regular;
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return read_result::too_large;
    return read_result::ok;
}

// ELOOP is the one error whose meaning depends on l: with links::refuse the path itself may be a
// link, which counts as not_regular, otherwise the links could not be resolved.
read_result open_failure(int error, links l)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return read_result::missing;
    case ELOOP:  // O_NOFOLLOW met a link (or a loop of them)
        return l == links::refuse ? read_result::not_regular : read_result::failed;
    case ENXIO:  // a socket, or a device without its hardware
    case ENODEV:
    case EISDIR: return read_result::not_regular;
    default: return read_result::failed;
    }
}

}  // namespace

// On success the caller owns a blocking descriptor and why is ok. On failure the result is -1, why
// holds the reason and nothing stays open.
int open_regular(const char* path, std::size_t max_bytes, read_result& why, links l)
{
    if (path == nullptr) {
        errno = ENOENT;
        why = read_result::missing;
        return -1;
    }
    // O_NONBLOCK: the open of a pipe without a writer, or of a device
    // waiting for its line, returns at once; O_NOCTTY: a terminal opened
    // here never becomes the unit's own.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (l == links::refuse)
        flags |= O_NOFOLLOW;
    const int fd = os::open(path, flags);
    if (fd < 0) {
        why = open_failure(errno, l);
        return -1;
    }
    why = check_open(fd, max_bytes);
    if (why == read_result::ok) {
        // O_NONBLOCK served only the open itself. It is cleared here, with the other status flags
        // kept, so later readers get an ordinary descriptor.
        const int fl = os::fcntl(fd, F_GETFL);
        if (fl < 0 || os::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
            why = read_result::failed;
    }
    if (why != read_result::ok) {
        // close may overwrite errno, and report_unopened prints it later.
        const int error = errno;
        os::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// Reads an open descriptor to its end into out (appended) and closes it.
read_result read_to_end(int fd, std::size_t max_bytes, std::string& out)
{
    // The bound counts what out already holds. With max_bytes 5000 and an empty out, a first read
    // of 4096 bytes is kept, and a second of 1000 makes 5096 and ends in too_large without being
    // appended.
    read_result r = read_result::ok;
    char buf[4096];
    for (;;) {
        const ssize_t n = os::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            r = read_result::failed;
        // Both the end of the file (0) and an error (-1) leave here; r tells them apart.
        if (n <= 0)
            break;
        // A file that grows while it is read still stops at the bound.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            r = read_result::too_large;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    os::close(fd);
    return r;
}

}  // namespace

// out is filled only when the result is ok; a read that fails midway leaves it empty, not partial.
// An empty file gives ok with an empty out.
read_result read_file(const char* path, std::size_t max_bytes, std::string& out, links l)
{
    out.clear();
    read_result r = read_result::ok;
    const int fd = open_regular(path, max_bytes, r, l);
    if (fd < 0)
        return r;
    r = read_to_end(fd, max_bytes, out);
    if (r != read_result::ok)
        out.clear();
    return r;
}

FILE* open_for_reading(const char* path, std::size_t max_bytes, read_result& why, links l)
{
    const int fd = open_regular(path, max_bytes, why, l);
    if (fd < 0)
        return nullptr;
    // Once fdopen succeeds the stream owns fd and fclose closes it; when it fails, fd still has to
    // be closed here.
    FILE* f = os::fdopen(fd, "rb");
    if (f == nullptr) {
        const int error = errno;
        os::close(fd);
        errno = error;
        why = read_result::failed;
    }
    return f;
}

void report_unopened(const char* path, read_result why, std::size_t max_bytes, bool report_missing)
{
    // Taken before any output, since printing can change errno. For the same reason a caller must
    // report straight after the failed open.
    const int error = errno;
    if (why == read_result::ok || (why == read_result::missing && !report_missing))
        return;
    if (why == read_result::missing || why == read_result::failed)
        std::printf("Can't open file %s, error = %u\n", path != nullptr ? path : "", static_cast<unsigned>(error));
    else if (why == read_result::not_regular)
        console_line::not_a_regular_file.print(path != nullptr ? path : "");
    else
        std::printf("%s\n", describe(path, why, max_bytes).c_str());
}

int open_reported_fd(const char* path, bool report_missing)
{
    read_result why = read_result::ok;
    const int fd = open_regular(path, any_size, why);
    if (fd < 0)
        report_unopened(path, why, any_size, report_missing);
    return fd;
}

FILE* open_reported(const char* path, bool report_missing)
{
    read_result why = read_result::ok;
    FILE* f = open_for_reading(path, any_size, why);
    if (f == nullptr)
        report_unopened(path, why, any_size, report_missing);
    return f;
}

std::string describe(const char* path, read_result r, std::size_t max_bytes)
{
    const std::string p = path != nullptr ? path : "";
    switch (r) {
    case read_result::ok: return p + ": read";
    case read_result::missing: return p + ": not found";
    case read_result::not_regular: return console_line::not_a_regular_file.text(p.c_str());
    case read_result::too_large: return p + ": larger than " + std::to_string(max_bytes) + " bytes";
    // Leaves the switch for the general text below, which also serves a value that no case names.
    case read_result::failed: break;
    }
    return p + ": cannot be read";
}

// Walks text line by line, with pos as the cursor between calls. For "ab\ncd" it gives "ab" (pos
// 3), then "cd" (pos 6, past the end), then false. A final newline adds no empty line after it,
// but an empty line in the middle is returned as one.
bool next_line(const std::string& text, std::size_t& pos, std::size_t max_line, std::string& line, bool& too_long)
{
    too_long = false;
    if (pos >= text.size())
        return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    if (end - pos > max_line) {
        // Moving pos to the end stops the walk for good. The next call returns false with too_long
        // cleared, so the caller must look at the flag right after this one.
        too_long = true;
        pos = text.size();
        return false;
    }
    line.assign(text, pos, end - pos);
    pos = end + 1;
    return true;
}

// ---- durable rewrites -------------------------------------------------------------------

void sync_dir(const std::string& dir)
{
    const int fd = os::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // A rename survives a power cut only once its directory is synced too. The result is not
    // passed on.
    os::fsync(fd);
    os::close(fd);
}

// Meant for a path with a slash below the root: without a slash the whole path comes back, and
// "/a" gives "". dir_of handles both cases before calling it.
std::string path_head(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a" gives ".", "/a" gives "/" and "/d/a" gives "/d", so the result can always be opened as a
// directory name.
std::string dir_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path_head(path);
}

namespace {

// Atomic because writers on several threads draw from it; with the pid it keeps two temporaries of
// one process from sharing a name.
std::atomic<unsigned long> next_serial{1};

// Dropping everything but letters and digits keeps '-' free as the separator parse_temporary
// relies on: "a-b" becomes "ab", and "--" becomes "file".
std::string owner_word(const std::string& owner)
{
    std::string o;
    for (char c : owner)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            o += c;
    return o.empty() ? std::string("file") : o;
}

// Moves i past a run of digits; without one it returns false and leaves i alone.
bool digits_at(const std::string& name, std::size_t& i)
{
    const std::size_t from = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0)
        ++i;
    return i != from;
}

bool word_at(const std::string& name, std::size_t& i)
{
    const std::size_t from = i;
    while (i < name.size() && std::isalnum(static_cast<unsigned char>(name[i])) != 0)
        ++i;
    return i != from;
}

// Who this process is, in its temporaries' names ("" when the system does
// not say: then no later start-up takes them for a running writer's).
std::string own_identity()
{
    // Kept per pid: a forked child is a process of its own. The /proc reads
    // are made outside the lock, so no writer waits on another's reads.
    static std::mutex mu;
    // 0 is no process's own pid, so the first call always looks the identity up.
    static long pid = 0;
    static std::string me;
    const long now = static_cast<long>(::getpid());
    {
        const std::lock_guard<std::mutex> hold(mu);
        if (pid == now)
            return me;
    }
    std::string found = os::process_identity(now);
    const std::lock_guard<std::mutex> hold(mu);
    pid = now;
    me = found;
    return me;
}

}  // namespace

std::string temp_path(const std::string& path, const std::string& owner)
{
    const std::string me = own_identity();
    // The temporary shares the target's directory because rename cannot cross file systems. For
    // "/d/a.txt", owner "x", pid 12, serial 3 and identity "ab", the name after temp_prefix is
    // "12.3.ab-x-a.txt". parse_temporary expects this layout, so the two must change together.
    return dir_of(path) + "/" + temp_prefix + std::to_string(::getpid()) + "." + std::to_string(next_serial++) +
           (me.empty() ? std::string() : "." + me) + "-" + owner_word(owner) + "-" + base_of(path);
}

// After the prefix, "12.3.ab-x-a.txt" gives pid 12 and who "ab"; the serial is checked but not
// kept. "12-x-a.txt" and "12.3-x-a.txt" pass too, with who empty. When the result is false, out
// may be partly filled.
bool parse_temporary(const std::string& name, temporary_name& out)
{
    out = {};
    const std::size_t p = std::strlen(temp_prefix);
    if (name.compare(0, p, temp_prefix) != 0)
        return false;
    std::size_t i = p;
    if (!digits_at(name, i))
        return false;
    out.pid = std::strtol(name.c_str() + p, nullptr, 10);
    if (i < name.size() && name[i] == '.') {
        if (!digits_at(name, ++i))
            return false;
        if (i < name.size() && name[i] == '.') {
            const std::size_t who = ++i;
            if (!word_at(name, i))
                return false;
            out.who = name.substr(who, i - who);
        }
    }
    if (i >= name.size() || name[i] != '-' || !word_at(name, ++i))
        return false;
    // At least one character must follow the second '-'. The target's own name may contain further
    // dashes, but no slash.
    return i + 1 < name.size() && name[i] == '-' && name.find('/', i) == std::string::npos;
}

bool is_temporary_name(const std::string& name)
{
    temporary_name t;
    if (parse_temporary(name, t))
        return true;
    const std::size_t n = std::strlen(temp_suffix);
    // The strict comparison means a name made of the suffix alone does not count.
    return name.size() > n && name.compare(name.size() - n, n, temp_suffix) == 0;
}

bool durable_file::open(const std::string& path, const std::string& owner)
{
    // Reusing the object first discards a temporary that was never installed; its name would be
    // lost once temp_ is overwritten.
    abandon();
    path_ = path;
    temp_ = temp_path(path, owner);
    closed_ = false;
    file_ = os::fopen(temp_.c_str(), "wb");
    return file_ != nullptr;
}

bool durable_file::close_temporary()
{
    // A repeated call after success still answers true, and one without an open file or after a
    // failure answers false.
    if (file_ == nullptr)
        return closed_;
    // fflush must come first, because fsync covers only what has left the stdio buffer. In the
    // next two lines ok stands last so that the sync and above all the fclose run even after an
    // earlier failure.
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    ok = os::fsync(fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        os::unlink(temp_.c_str());
        return false;
    }
    closed_ = true;
    return true;
}

bool durable_file::install()
{
    if (!closed_)
        return false;
    // install_temporary uses up the temporary whether it succeeds or not, so abandon must no
    // longer regard it as pending.
    closed_ = false;
    return install_temporary(temp_, path_);
}

bool durable_file::commit() { return close_temporary() && install(); }

void durable_file::abandon()
{
    // Pending means still being written, or closed but not installed. After an install or a failed
    // close there is nothing to remove, so calling this again is harmless.
    const bool pending = file_ != nullptr || closed_;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (pending)
        os::unlink(temp_.c_str());
    closed_ = false;
}

bool write_file_durably(const std::string& path, const void* data, std::size_t size)
{
    durable_file out;
    if (!out.open(path)) {
        std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return false;
    }
    // fwrite returns 0 for a size of 0, which would look like a failure; skipping it lets an empty
    // file be written, and data is then not touched.
    const bool written = size == 0 || std::fwrite(data, size, 1, out.file()) == 1;
    if (!written || !out.commit()) {
        out.abandon();
        std::printf("Can't write file %s\n", path.c_str());
        return false;
    }
    return true;
}

bool install_temporary(const std::string& temp, const std::string& path)
{
    // rename replaces the target in one step, so a reader opening path finds the old file or the
    // new one, never a half-written mix. If it fails the target stays as it was and the temporary
    // is removed.
    if (os::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = errno;
        os::unlink(temp.c_str());
        errno = why;
        return false;
    }
    sync_dir(dir_of(path));
    return true;
}

// Takes over fd and closes it on every path. errno reports the first step that failed: a close
// error counts only when the sync succeeded.
bool commit_temporary(int fd, const std::string& temp, const std::string& path)
{
    bool ok = os::fsync(fd) == 0;
    int why = errno;
    if (os::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok)
        return install_temporary(temp, path);
    os::unlink(temp.c_str());
    errno = why;
    return false;
}

}  // namespace file_io
