#include "board/console_lines.h"
#include "board/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "board/unit_paths.h"
#include "platform/os.h"

namespace file_io {

namespace {

// What was opened: only a regular file within the bound is read.
read_result check_open(int fd, std::size_t max_bytes)
{
    struct stat st {};
    if (os::fstat(fd, &st) != 0)
        return read_result::failed;
    if (!S_ISREG(st.st_mode))
        return read_result::not_regular;
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return read_result::too_large;
    return read_result::ok;
}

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
        const int fl = os::fcntl(fd, F_GETFL);
        if (fl < 0 || os::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
            why = read_result::failed;
    }
    if (why != read_result::ok) {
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
    read_result r = read_result::ok;
    char buf[4096];
    for (;;) {
        const ssize_t n = os::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            r = read_result::failed;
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

read_result read_file(const char* path, std::size_t max_bytes, std::string& out)
{
    out.clear();
    read_result r = read_result::ok;
    const int fd = open_regular(path, max_bytes, r);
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
    const int error = errno;
    if (why == read_result::ok || (why == read_result::missing && !report_missing))
        return;
    if (why == read_result::missing || why == read_result::failed)
        std::printf("Can't open file %s, error = %u\n", path != nullptr ? path : "", static_cast<unsigned>(error));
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
    case read_result::not_regular: return p + ": not a regular file";
    case read_result::too_large: return p + ": larger than " + std::to_string(max_bytes) + " bytes";
    case read_result::failed: break;
    }
    return p + ": cannot be read";
}

bool next_line(const std::string& text, std::size_t& pos, std::size_t max_line, std::string& line, bool& too_long)
{
    too_long = false;
    if (pos >= text.size())
        return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    if (end - pos > max_line) {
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
    os::fsync(fd);
    os::close(fd);
}

std::string path_head(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string dir_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path_head(path);
}

namespace {

std::atomic<unsigned long> next_serial{1};

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string owner_word(const std::string& owner)
{
    std::string o;
    for (char c : owner)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            o += c;
    return o.empty() ? std::string("file") : o;
}

// ".vxtmp-<digits>[.<digits>[.<letters and digits>]]-<letters and digits>-<name>" (the name
// without a '/'), or with the record's prefix "<digits>-<letters and
// digits>" and nothing after (the records of earlier software).
bool own_name(const std::string& name, const char* prefix, bool with_file)
{
    const std::size_t p = std::strlen(prefix);
    if (name.compare(0, p, prefix) != 0)
        return false;
    std::size_t i = p;
    const std::size_t digits = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0)
        ++i;
    if (i == digits)
        return false;
    if (with_file && i < name.size() && name[i] == '.') {
        const std::size_t serial = ++i;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0)
            ++i;
        if (i == serial)
            return false;
        if (i < name.size() && name[i] == '.') {
            const std::size_t who = ++i;
            while (i < name.size() && std::isalnum(static_cast<unsigned char>(name[i])) != 0)
                ++i;
            if (i == who)
                return false;
        }
    }
    if (i >= name.size() || name[i] != '-')
        return false;
    const std::size_t owner = ++i;
    while (i < name.size() && std::isalnum(static_cast<unsigned char>(name[i])) != 0)
        ++i;
    if (i == owner)
        return false;
    if (!with_file)
        return i == name.size();
    return i + 1 < name.size() && name[i] == '-' && name.find('/', i) == std::string::npos;
}

// Who this process is, in its temporaries' names ("" when the system does
// not say: then no later start-up takes them for a running writer's).
std::string own_identity()
{
    // Kept per pid: a forked child is a process of its own. The /proc reads
    // are made outside the lock, so no writer waits on another's reads.
    static std::mutex mu;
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

// A temporary of another process that runs now: ".vxtmp-<pid>.<serial>.<who>-"
// where <who> is that very process (its boot and start time), not just one
// that has the pid now. A temporary without <who> is of earlier software.
bool maker_runs(const std::string& name)
{
    const std::size_t p = std::strlen(temp_prefix);
    const std::size_t dash = name.find('-', p);
    const std::size_t dot = name.find('.', p);
    const std::size_t who = dot == std::string::npos ? std::string::npos : name.find('.', dot + 1);
    if (name.compare(0, p, temp_prefix) != 0 || dash == std::string::npos || who == std::string::npos || who > dash)
        return false;
    const long pid = std::strtol(name.c_str() + p, nullptr, 10);
    if (pid <= 0 || pid == static_cast<long>(::getpid()))
        return false;
    const std::string tag = name.substr(who + 1, dash - who - 1);
    return !tag.empty() && os::process_identity(pid) == tag;
}

}  // namespace

std::string temp_path(const std::string& path, const std::string& owner)
{
    const std::string me = own_identity();
    return dir_of(path) + "/" + temp_prefix + std::to_string(::getpid()) + "." + std::to_string(next_serial++) +
           (me.empty() ? std::string() : "." + me) + "-" + owner_word(owner) + "-" + base_of(path);
}

bool is_temporary_name(const std::string& name)
{
    if (own_name(name, temp_prefix, true))
        return true;
    const std::size_t n = std::strlen(temp_suffix);
    return name.size() > n && name.compare(name.size() - n, n, temp_suffix) == 0;
}

bool durable_file::open(const std::string& path, const std::string& owner)
{
    abandon();
    path_ = path;
    temp_ = temp_path(path, owner);
    closed_ = false;
    file_ = os::fopen(temp_.c_str(), "wb");
    return file_ != nullptr;
}

bool durable_file::close_temporary()
{
    if (file_ == nullptr)
        return closed_;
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
    closed_ = false;
    return install_temporary(temp_, path_);
}

bool durable_file::commit() { return close_temporary() && install(); }

void durable_file::abandon()
{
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
    if (os::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = errno;
        os::unlink(temp.c_str());
        errno = why;
        return false;
    }
    sync_dir(dir_of(path));
    return true;
}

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

// ---- item changes ---------------------------------------------------------------------

namespace {

std::mutex items_mu;
std::condition_variable items_cv;
std::set<std::string> items_held;

// One step of a commit, in the record: names in the item's folder.
struct commit_step {
    bool put = true;         // a new file in; else an old file out
    std::string temp;        // put: the new file's temporary
    std::string final_name;  // the item's file
    std::string aside;       // the old file kept aside; "" when there was none
};

struct commit_plan {
    std::string key;
    std::vector<commit_step> steps;
};

constexpr std::size_t max_record_bytes = 1 << 20;

uint32_t fnv1a(const std::string& s)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// "vxcommit 1 KEY", then "put TEMP FILE ASIDE|-" and "drop FILE ASIDE"
// lines, then "end HASH" over everything before it: a record cut short
// does not end so and is no record.
std::string record_text(const commit_plan& plan)
{
    std::string t = "vxcommit 1 " + plan.key + "\n";
    for (const commit_step& s : plan.steps)
        t += s.put ? "put " + s.temp + " " + s.final_name + " " + (s.aside.empty() ? "-" : s.aside) + "\n"
                   : "drop " + s.final_name + " " + s.aside + "\n";
    char end[32];
    std::snprintf(end, sizeof end, "end %08x\n", static_cast<unsigned>(fnv1a(t)));
    return t + end;
}

bool plain_name(const std::string& n) { return !n.empty() && n[0] != '.' && n.find('/') == std::string::npos; }

enum class parsed { ok, torn, unsafe };

// torn: cut while it was written; unsafe: whole, but naming something the
// unit never names (why says what).
parsed parse_record(const std::string& text, commit_plan& plan, std::string& why)
{
    const std::size_t end = text.rfind("end ");
    if (end == std::string::npos || text.size() < end + 13 || text.back() != '\n')
        return parsed::torn;
    char want[32];
    std::snprintf(want, sizeof want, "end %08x\n", static_cast<unsigned>(fnv1a(text.substr(0, end))));
    if (text.compare(end, std::string::npos, want) != 0)
        return parsed::torn;
    std::size_t pos = 0;
    std::string line;
    bool too_long = false;
    bool first = true;
    auto unsafe = [&](const std::string& name) {
        why = "\"" + name + "\" is not a name of the unit's in its folder";
        return parsed::unsafe;
    };
    while (pos < end && next_line(text, pos, 4096, line, too_long)) {
        std::vector<std::string> w;
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t sp = line.find(' ', i);
            w.push_back(line.substr(i, sp == std::string::npos ? std::string::npos : sp - i));
            i = sp == std::string::npos ? line.size() : sp + 1;
        }
        if (first) {
            if (w.size() != 3 || w[0] != "vxcommit" || w[1] != "1") {
                why = "not a commit record";
                return parsed::unsafe;
            }
            plan.key = w[2];
            first = false;
            continue;
        }
        commit_step s;
        if (w.size() == 4 && w[0] == "put") {
            s.temp = w[1];
            s.final_name = w[2];
            s.aside = w[3] == "-" ? "" : w[3];
            if (!own_name(s.temp, temp_prefix, true))
                return unsafe(s.temp);
        } else if (w.size() == 3 && w[0] == "drop") {
            s.put = false;
            s.final_name = w[1];
            s.aside = w[2];
            if (s.aside.empty())
                return unsafe(s.aside);
        } else {
            why = "a line that is no step";
            return parsed::unsafe;
        }
        if (!plain_name(s.final_name))
            return unsafe(s.final_name);
        if (!s.aside.empty() && !own_name(s.aside, temp_prefix, true))
            return unsafe(s.aside);
        plan.steps.push_back(s);
    }
    if (first || too_long) {
        why = "not a commit record";
        return parsed::unsafe;
    }
    return parsed::ok;
}

bool is_link(const std::string& path)
{
    char buf[8];
    return os::readlink(path.c_str(), buf, sizeof buf) >= 0;
}

// Something under the name, a dangling link too.
bool entry_exists(const std::string& path)
{
    struct stat st {};
    return os::stat(path.c_str(), &st) == 0 || is_link(path);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return os::stat(path.c_str(), &st) == 0;
}

// 1 a regular file, 0 nothing, -1 something else (a folder in the way).
int file_there(const std::string& path)
{
    struct stat st {};
    if (os::stat(path.c_str(), &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) ? 1 : -1;
}

std::string in(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// What the names of a record stand for in dir may be acted on: each is
// nothing or a regular file of its own, no link, and no second name of a
// file other than the one its step keeps aside. why: the name refused.
bool entries_safe(const std::string& dir, const commit_plan& plan, std::string& why)
{
    auto one = [&](const std::string& name, const std::string& partner) {
        if (name.empty())
            return true;
        const std::string path = in(dir, name);
        if (is_link(path)) {
            why = name + " is a link";
            return false;
        }
        struct stat st {};
        if (os::stat(path.c_str(), &st) != 0)
            return true;
        if (!S_ISREG(st.st_mode)) {
            why = name + " is not a regular file";
            return false;
        }
        if (st.st_nlink > 1) {
            struct stat other {};
            const bool shared = !partner.empty() && os::stat(in(dir, partner).c_str(), &other) == 0 &&
                                other.st_ino == st.st_ino && other.st_dev == st.st_dev && st.st_nlink == 2;
            if (!shared) {
                why = name + " is a second name of another file";
                return false;
            }
        }
        return true;
    };
    for (const commit_step& s : plan.steps)
        if (!one(s.temp, "") || !one(s.final_name, s.aside) || !one(s.aside, s.final_name))
            return false;
    return true;
}

// Every step done: each new file renamed in, each dropped one gone (a
// record without steps is undone).
bool all_in(const std::string& dir, const commit_plan& plan)
{
    for (const commit_step& s : plan.steps)
        if (entry_exists(in(dir, s.put ? s.temp : s.final_name)))
            return false;
    return !plan.steps.empty();
}

// The new item is whole: the old files kept aside go.
void finish(const std::string& dir, const commit_plan& plan)
{
    for (const commit_step& s : plan.steps)
        if (!s.aside.empty() && exists(in(dir, s.aside)))
            os::unlink(in(dir, s.aside).c_str());
    sync_dir(dir);
}

// The old item back, whatever part of the change was done. False when a
// step failed (the record must stay for the next try). The new files'
// temporaries go last: while one is left, a cut in the middle of this is
// still undone (not finished) at the next start.
bool roll_back(const std::string& dir, const commit_plan& plan)
{
    bool ok = true;
    for (auto it = plan.steps.rbegin(); it != plan.steps.rend(); ++it) {
        const std::string final_path = in(dir, it->final_name);
        const std::string aside = it->aside.empty() ? std::string() : in(dir, it->aside);
        if (!aside.empty() && exists(aside)) {
            // Over the new file, or onto the old one itself (a second name
            // of it), which leaves the aside name to remove.
            if (os::rename(aside.c_str(), final_path.c_str()) != 0)
                ok = false;
            else if (exists(aside) && os::unlink(aside.c_str()) != 0)
                ok = false;
        } else if (it->put && it->aside.empty() && !exists(in(dir, it->temp)) && exists(final_path)) {
            // A file the old item did not have, already renamed in.
            if (os::unlink(final_path.c_str()) != 0)
                ok = false;
        }
    }
    sync_dir(dir);
    if (!ok)
        return false;
    for (const commit_step& s : plan.steps)
        if (s.put && exists(in(dir, s.temp)) && os::unlink(in(dir, s.temp).c_str()) != 0)
            ok = false;
    sync_dir(dir);
    return ok;
}

bool write_record(const std::string& path, const std::string& text)
{
    const int fd = os::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    const char* p = text.data();
    std::size_t n = text.size();
    bool ok = true;
    while (ok && n > 0) {
        const ssize_t w = os::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok) {
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    ok = ok && os::fsync(fd) == 0;
    const int why = errno;
    ok = os::close(fd) == 0 && ok;
    if (!ok) {
        os::unlink(path.c_str());
        errno = why;
    }
    return ok;
}

// The file whose step failed last on this thread, for the console.
thread_local std::string last_failed_path;

std::string failed_step(const char* what, const std::string& path)
{
    last_failed_path = path;
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool is_record_name(const std::string& name)
{
    const std::size_t n = std::strlen(commit_prefix);
    return name.size() > n && name.compare(0, n, commit_prefix) == 0;
}

// The record of an item's change: one name per item, so a reader finds a
// change left half done by looking at one name.
std::string record_path(const std::string& dir, const std::string& key)
{
    std::string word;
    for (char c : key.substr(key.rfind('/') + 1))
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_')
            word += c;
    return in(dir, std::string(commit_prefix) + (word.empty() ? std::string("item") : word));
}

// The record read whole from a regular file (never through a link).
read_result read_record(const std::string& path, std::string& text)
{
    text.clear();
    read_result r = read_result::ok;
    const int fd = open_regular(path.c_str(), max_record_bytes, r, links::refuse);
    if (fd < 0)
        return r;
    return read_to_end(fd, max_record_bytes, text);
}

// A record of the unit's own, whole, naming only what may be acted on.
bool usable_record(const std::string& dir, const std::string& path, commit_plan& plan)
{
    std::string text, why;
    return read_record(path, text) == read_result::ok && parse_record(text, plan, why) == parsed::ok &&
           entries_safe(dir, plan, why);
}

// The names that the records left in dir still need.
std::set<std::string> names_in_records(const std::string& dir, const std::vector<std::string>& names)
{
    std::set<std::string> keep;
    for (const std::string& name : names) {
        if (!is_record_name(name))
            continue;
        commit_plan plan;
        if (!usable_record(dir, in(dir, name), plan))
            continue;
        for (const commit_step& s : plan.steps) {
            keep.insert(s.temp);
            keep.insert(s.aside);
        }
    }
    return keep;
}

enum class settled { done, stuck };

// Finishes or undoes the change a record describes and removes the record;
// stuck (printed) when that failed and the record stays. A record that is
// not the unit's own (a link, a folder, names outside dir) is refused and
// removed without anything it names being touched.
settled settle_record(const std::string& dir, const std::string& record)
{
    std::string text, why;
    commit_plan plan;
    const read_result r = read_record(record, text);
    if (r == read_result::missing)
        return settled::done;
    if (r == read_result::failed) {
        std::printf("Cannot read commit record %s: %s\n", record.c_str(), std::strerror(errno));
        return settled::stuck;
    }
    const parsed p = r == read_result::ok ? parse_record(text, plan, why) : parsed::unsafe;
    if (r != read_result::ok)
        why = describe(record.c_str(), r, max_record_bytes).substr(record.size() + 2);
    if (p == parsed::unsafe || (p == parsed::ok && !entries_safe(dir, plan, why))) {
        std::printf("Refused commit record %s: %s\n", record.c_str(), why.c_str());
    } else if (p == parsed::torn) {
        // Cut while it was written: nothing of the item had changed.
        std::printf("Removed unfinished commit record %s\n", record.c_str());
    } else if (all_in(dir, plan)) {
        finish(dir, plan);
        std::printf("Finished the change of %s\n", plan.key.c_str());
    } else if (roll_back(dir, plan)) {
        std::printf("Put back the old %s: its change did not finish\n", plan.key.c_str());
    } else {
        std::printf("Cannot put back the old %s: %s stays for the next try\n", plan.key.c_str(), record.c_str());
        return settled::stuck;
    }
    // Only the record's own name goes (a link's target, a folder stay).
    os::unlink(record.c_str());
    sync_dir(dir);
    return settled::done;
}

// The item's lock for writers in other processes: flock on the item's own
// lock file, so writers of other items in its folder never wait. The lock
// files live apart from the items ("/tmp", in memory on the board: taking a
// lock never writes the card, and the item folders hold only their items),
// one per item folder and item, kept for good (removing one could let two
// writers lock two files of one name). A lock file also keeps the item's
// change count. Its name carries the item folder's identity (device and
// inode), so units on two roots that share the folder never lock each
// other's items.
std::string lock_name(const std::string& dir, const std::string& key)
{
    std::string name;
    for (char c : dir.substr(dir.find_first_not_of('/') == std::string::npos ? dir.size() : dir.find_first_not_of('/')))
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    struct stat st {};
    if (os::stat(dir.c_str(), &st) == 0)
        name += "." + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "." +
                std::to_string(static_cast<unsigned long long>(st.st_ino));
    name += '=';
    for (char c : key.substr(key.rfind('/') + 1))
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_')
            name += c;
    return name;
}

// Where the lock folder cannot keep a lock file (a file in its place, a
// full "/tmp", something not a regular file under the lock's name), the
// item's lock file lies beside the item instead, under this prefix; once
// there, every writer takes that one.
constexpr const char* beside_lock_prefix = ".vxlock-";

std::string beside_lock_path(const std::string& dir, const std::string& key)
{
    std::string stem;
    for (char c : key.substr(key.rfind('/') + 1))
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_')
            stem += c;
    return in(dir, beside_lock_prefix + stem);
}

// A lock file at path, made when missing: a regular file holding room for
// the change count. -1 with why when it cannot be one.
int open_lock_file(const std::string& path, bool create, std::string& why)
{
    // Never waits on what the name stands for (a pipe, a device).
    int fd = os::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && create)
        fd = os::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (os::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
        os::close(fd);
        return -1;
    }
    if (st.st_size < static_cast<off_t>(sizeof(uint64_t))) {
        const uint64_t zero = 0;
        if (os::lseek(fd, 0, SEEK_SET) != 0 || os::write(fd, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) {
            why = std::string("cannot keep the change count: ") + std::strerror(errno);
            os::close(fd);
            return -1;
        }
    }
    return fd;
}

std::atomic<bool> said_locks_beside{false};
std::atomic<bool> said_locks_folder{false};

// The item's lock: its lock file (is_file), else, where none can be kept
// at all, the item's folder itself (said once).
int open_lock(const std::string& dir, const std::string& key, bool& is_file)
{
    is_file = true;
    std::string why, beside_why;
    const std::string beside = beside_lock_path(dir, key);
    if (entry_exists(beside)) {
        const int fd = open_lock_file(beside, false, beside_why);
        if (fd >= 0)
            return fd;
    }
    const std::string path = std::string(unit_paths::item_locks_dir) + "/" + lock_name(dir, key);
    int fd = open_lock_file(path, false, why);
    if (fd < 0 && why == std::strerror(ENOENT)) {
        // Made at the first lock of a boot ("/tmp" is there on the board).
        os::mkdir(file_io::dir_of(unit_paths::item_locks_dir.c_str()).c_str(), 01777);
        os::mkdir(unit_paths::item_locks_dir, 0755);
        fd = open_lock_file(path, true, why);
    }
    if (fd >= 0)
        return fd;
    if (!said_locks_beside.exchange(true))
        std::printf("%s%s (%s): each item's lock is kept beside the item\n", console_line::item_locks_unusable_prefix,
                    unit_paths::item_locks_dir.c_str(), why.c_str());
    fd = open_lock_file(beside, true, beside_why);
    if (fd >= 0)
        return fd;
    if (!said_locks_folder.exchange(true))
        std::printf("%s%s (%s): the whole folder is locked for its items\n", console_line::item_locks_unusable_prefix,
                    dir.c_str(), beside_why.c_str());
    is_file = false;
    return os::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

using lock_clock = std::chrono::steady_clock;

lock_clock::time_point deadline_of(const lock_wait& w)
{
    return w.bound == lock_wait::forever().bound ? lock_clock::time_point::max() : lock_clock::now() + w.bound;
}

// Takes flock on fd by w; false when another holder kept it past the bound
// (or w's stop said so).
bool flock_by(int fd, const lock_wait& w, lock_clock::time_point until)
{
    if (until == lock_clock::time_point::max() && !w.stop) {
        while (os::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    for (;;) {
        if (os::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (lock_clock::now() >= until || (w.stop && w.stop()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(lock_poll_ms));
    }
}

// The item's change count in its lock file (not kept across power cuts: it
// only tells a reader that a change came between two looks).
uint64_t read_generation(int fd)
{
    uint64_t g = 0;
    if (os::lseek(fd, 0, SEEK_SET) != 0 || os::read(fd, &g, sizeof g) != static_cast<ssize_t>(sizeof g))
        return 0;
    return g;
}

void write_generation(int fd, uint64_t g)
{
    if (os::lseek(fd, 0, SEEK_SET) == 0)
        (void)!os::write(fd, &g, sizeof g);
}

// The folder of a user item's key "<folder>/<stem>".
std::string user_item_dir(const std::string& key)
{
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string(unit_paths::user_data_dir)
                                      : std::string(unit_paths::user_data_dir) + "/" + key.substr(0, slash);
}

// ---- the steps of an item's commit ----------------------------------------------------

using staged_files = std::vector<std::unique_ptr<durable_file>>;

// Every staged file written and closed under its temporary, all in dir.
bool close_staged(const staged_files& staged, const std::string& key, const std::string& dir, std::string& why)
{
    for (const auto& f : staged) {
        if (dir_of(f->path()) != dir) {
            why = "the files of " + key + " are not in one folder";
            return false;
        }
        if (!f->closed() && !f->close_temporary()) {
            why = failed_step("cannot write", f->path());
            return false;
        }
    }
    return true;
}

// The change as steps: each staged file in, the old one it replaces kept
// aside; each dropped file that is there (and not staged anew) out.
bool plan_change(const staged_files& staged, const std::vector<std::string>& dropped, const std::string& owner,
                 const std::string& dir, commit_plan& plan, std::string& why)
{
    std::set<std::string> fresh;
    for (const auto& f : staged) {
        commit_step s;
        s.temp = base_of(f->temporary());
        s.final_name = base_of(f->path());
        const int there = file_there(f->path());
        if (there < 0) {
            errno = EISDIR;
            why = failed_step("cannot replace", f->path());
            return false;
        }
        if (there > 0)
            s.aside = base_of(temp_path(f->path(), owner));
        fresh.insert(f->path());
        plan.steps.push_back(s);
    }
    for (const std::string& p : dropped) {
        if (fresh.count(p) != 0 || dir_of(p) != dir || file_there(p) <= 0)
            continue;
        fresh.insert(p);
        commit_step s;
        s.put = false;
        s.final_name = base_of(p);
        s.aside = base_of(temp_path(p, owner));
        plan.steps.push_back(s);
    }
    return true;
}

// The record in storage, after the temporaries' names it names.
bool record_change(const std::string& dir, const std::string& record, const commit_plan& plan, std::string& why)
{
    sync_dir(dir);
    if (!write_record(record, record_text(plan))) {
        why = failed_step("cannot write the commit record", record);
        return false;
    }
    sync_dir(dir);
    return true;
}

// The old files aside, in storage before any new one comes in. A replaced
// file gets a second name, so readers still find it in place.
bool keep_aside(const std::string& dir, const commit_plan& plan, std::string& why)
{
    for (const commit_step& s : plan.steps) {
        if (s.aside.empty())
            continue;
        const std::string from = in(dir, s.final_name), to = in(dir, s.aside);
        if (s.put) {
            if (os::link(from.c_str(), to.c_str()) == 0)
                continue;
            // A file system without hard links: moved aside instead.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
                why = failed_step("cannot keep aside", from);
                return false;
            }
        }
        if (os::rename(from.c_str(), to.c_str()) != 0) {
            why = failed_step(s.put ? "cannot move aside" : "cannot remove", from);
            return false;
        }
    }
    sync_dir(dir);
    return true;
}

bool rename_in(const std::string& dir, const commit_plan& plan, std::string& why)
{
    for (const commit_step& s : plan.steps) {
        if (s.put && os::rename(in(dir, s.temp).c_str(), in(dir, s.final_name).c_str()) != 0) {
            why = failed_step("cannot rename into place", in(dir, s.final_name));
            return false;
        }
    }
    return true;
}

// The change ends: done, the old files kept aside go; failed, the old item
// comes back. The record goes with it, unless the old item could not be put
// back: then the next reader or writer of the item settles it.
bool end_change(const std::string& dir, const std::string& record, const commit_plan& plan, bool done, std::string& why)
{
    if (done) {
        // Every new file in storage before the record goes.
        sync_dir(dir);
        finish(dir, plan);
    } else if (!roll_back(dir, plan)) {
        why += "; the old item is put back before it is read or changed again";
        return false;
    }
    os::unlink(record.c_str());
    sync_dir(dir);
    return done;
}

}  // namespace

void remove_temporaries(const std::string& dir)
{
    std::vector<std::string> names;
    if (!os::list_dir(dir.c_str(), names))
        return;
    // No lock: a temporary of a writer that runs now is spared by its name,
    // and the names a record still needs are kept.
    const std::set<std::string> keep = names_in_records(dir, names);
    bool removed = false;
    for (const std::string& name : names) {
        if (!is_temporary_name(name) || keep.count(name) != 0 || maker_runs(name))
            continue;
        const std::string path = in(dir, name);
        struct stat st {};
        if (os::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && os::unlink(path.c_str()) == 0) {
            std::printf("%s%s\n", console_line::removed_unfinished_write_prefix, path.c_str());
            removed = true;
        }
    }
    if (removed)
        sync_dir(dir);
}

// A link's receiver must not wait on a stopped writer for ever.
item_lock::item_lock(std::string key) : item_lock(key, user_item_dir(key), lock_wait{}) {}

item_lock::item_lock(std::string key, std::string dir) : item_lock(std::move(key), std::move(dir), lock_wait::forever())
{}

item_lock::item_lock(std::string key, std::string dir, const lock_wait& w) : key_(std::move(key))
{
    const lock_clock::time_point until = deadline_of(w);
    {
        std::unique_lock<std::mutex> hold(items_mu);
        const auto free = [this] { return items_held.count(key_) == 0; };
        while (!free()) {
            if (until == lock_clock::time_point::max() && !w.stop) {
                items_cv.wait(hold, free);
                break;
            }
            if (lock_clock::now() >= until || (w.stop && w.stop())) {
                settled_ = false;
                return;
            }
            items_cv.wait_for(hold, std::chrono::milliseconds(lock_poll_ms));
        }
        items_held.insert(key_);
    }
    in_process_ = true;
    fd_ = open_lock(dir, key_, is_file_);
    if (fd_ >= 0 && !flock_by(fd_, w, until)) {
        os::close(fd_);
        fd_ = -1;
        release_in_process();
        settled_ = false;
        return;
    }
    held_ = true;
    const std::string record = record_path(dir, key_);
    if (entry_exists(record)) {
        settled_ = settle_record(dir, record) == settled::done;
        changed();
    }
}

void item_lock::release_in_process()
{
    if (!in_process_)
        return;
    in_process_ = false;
    {
        std::lock_guard<std::mutex> hold(items_mu);
        items_held.erase(key_);
    }
    items_cv.notify_all();
}

uint64_t item_lock::generation() const { return fd_ >= 0 && is_file_ ? read_generation(fd_) : 0; }

item_lock::~item_lock()
{
    if (fd_ >= 0) {
        if (changed_ && is_file_)
            write_generation(fd_, read_generation(fd_) + 1);
        os::close(fd_);  // the flock with it
    }
    release_in_process();
}

bool settle_before_reading(const std::string& key, const std::string& dir)
{
    return settle_before_reading(key, dir, lock_wait::forever()) == read_turn::readable;
}

read_turn settle_before_reading(const std::string& key, const std::string& dir, const lock_wait& w)
{
    if (!entry_exists(record_path(dir, key)))
        return read_turn::readable;
    const item_lock hold(key, dir, w);
    if (!hold.held())
        return read_turn::held;
    if (hold.settled())
        return read_turn::readable;
    std::printf("%s is not read: its last change could neither finish nor be undone\n", key.c_str());
    return read_turn::refused;
}

item_change::item_change(std::string key, std::string owner) : key_(std::move(key)), owner_(std::move(owner))
{
    // The key is one word of the record.
    for (char& c : key_)
        if (std::isspace(static_cast<unsigned char>(c)) != 0)
            c = '_';
    if (key_.empty())
        key_ = "item";
}

durable_file* item_change::stage(const std::string& path)
{
    auto f = std::make_unique<durable_file>();
    if (!f->open(path, owner_))
        return nullptr;
    staged_.push_back(std::move(f));
    return staged_.back().get();
}

void item_change::drop(const std::string& path) { dropped_.push_back(path); }

void item_change::abandon()
{
    staged_.clear();  // each removes its temporary
    dropped_.clear();
}

bool item_change::commit(std::string& why) { return commit(why, lock_wait{}); }

bool item_change::commit(std::string& why, const lock_wait& w)
{
    why.clear();
    held_off_ = false;
    failed_path_.clear();
    last_failed_path.clear();
    struct keep_failed {
        std::string& to;
        ~keep_failed() { to = last_failed_path; }
    } keep{failed_path_};
    if (empty())
        return true;
    const auto give_up = [this] {
        abandon();
        return false;
    };
    const std::string dir = dir_of(staged_.empty() ? dropped_.front() : staged_.front()->path());
    if (!close_staged(staged_, key_, dir, why))
        return give_up();

    item_lock hold(key_, dir, w);
    if (!hold.held()) {
        // The staged files stay for the next try.
        held_off_ = true;
        why = "another writer holds " + key_;
        return false;
    }
    if (!hold.settled()) {
        why = "an earlier change of " + key_ + " is not undone";
        return give_up();
    }
    commit_plan plan;
    plan.key = key_;
    if (!plan_change(staged_, dropped_, owner_, dir, plan, why))
        return give_up();
    if (plan.steps.empty()) {
        dropped_.clear();  // nothing of the item was there to drop
        return true;
    }
    const std::string record = record_path(dir, key_);
    if (!record_change(dir, record, plan, why))
        return give_up();

    hold.changed();
    const bool done = keep_aside(dir, plan, why) && rename_in(dir, plan, why);
    // From here the record, not the staged files, answers for the temporaries.
    for (const auto& f : staged_)
        f->renamed();
    staged_.clear();
    dropped_.clear();
    return end_change(dir, record, plan, done, why);
}

void recover_items(const std::string& dir)
{
    std::vector<std::string> names;
    if (!os::list_dir(dir.c_str(), names))
        return;
    for (const std::string& name : names) {
        if (!is_record_name(name))
            continue;
        const std::string key = base_of(dir) + "/" + name.substr(std::strlen(commit_prefix));
        // Never in the middle of another process's commit, and never waiting
        // for one: its writer ends it, or the next reader or writer settles it.
        item_lock hold(key, dir, lock_wait::once());
        if (!hold.held()) {
            std::printf("%s%s\n", in(dir, name).c_str(), console_line::item_changed_elsewhere_suffix);
            continue;
        }
        if (settle_record(dir, in(dir, name)) == settled::done)
            hold.changed();
    }
}

}  // namespace file_io
