#include "board/console_lines.h"
#include "board/item_changes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "board/unit_paths.h"
#include "platform/os.h"

namespace items {

using file_io::base_of;
using file_io::describe;
using file_io::dir_of;
using file_io::durable_file;
using file_io::is_temporary_name;
using file_io::links;
using file_io::next_line;
using file_io::read_result;
using file_io::sync_dir;
using file_io::temp_path;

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

bool own_temporary(const std::string& n)
{
    file_io::temporary_name t;
    return file_io::parse_temporary(n, t);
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
            if (!own_temporary(s.temp))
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
        if (!s.aside.empty() && !own_temporary(s.aside))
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

commit_failure failed_step(const char* what, const std::string& path)
{
    return {std::string(what) + " " + path + ": " + std::strerror(errno), path};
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
    return file_io::read_file(path.c_str(), max_record_bytes, text, links::refuse);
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
        console_line::refused_commit_record.print(record.c_str(), why.c_str());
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
        console_line::item_locks_kept_beside.print(unit_paths::item_locks_dir.c_str(), why.c_str());
    fd = open_lock_file(beside, true, beside_why);
    if (fd >= 0)
        return fd;
    if (!said_locks_folder.exchange(true))
        console_line::item_locks_folder_locked.print(dir.c_str(), beside_why.c_str());
    is_file = false;
    return os::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

using lock_clock = std::chrono::steady_clock;

lock_clock::time_point deadline_of(const lock_wait& w) { return lock_clock::now() + w.bound; }

// Takes flock on fd by w; false when another holder kept it past the bound
// (or w's stop said so).
bool flock_by(int fd, const lock_wait& w, lock_clock::time_point until)
{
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
bool close_staged(const staged_files& staged, const std::string& key, const std::string& dir, commit_failure& failed)
{
    for (const auto& f : staged) {
        if (dir_of(f->path()) != dir) {
            failed = {"the files of " + key + " are not in one folder", {}};
            return false;
        }
        if (!f->closed() && !f->close_temporary()) {
            failed = failed_step("cannot write", f->path());
            return false;
        }
    }
    return true;
}

// The change as steps: each staged file in, the old one it replaces kept
// aside; each dropped file that is there (and not staged anew) out.
bool plan_change(const staged_files& staged, const std::vector<std::string>& dropped, const std::string& owner,
                 const std::string& dir, commit_plan& plan, commit_failure& failed)
{
    std::set<std::string> fresh;
    for (const auto& f : staged) {
        commit_step s;
        s.temp = base_of(f->temporary());
        s.final_name = base_of(f->path());
        const int there = file_there(f->path());
        if (there < 0) {
            errno = EISDIR;
            failed = failed_step("cannot replace", f->path());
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
bool record_change(const std::string& dir, const std::string& record, const commit_plan& plan, commit_failure& failed)
{
    sync_dir(dir);
    if (!write_record(record, record_text(plan))) {
        failed = failed_step("cannot write the commit record", record);
        return false;
    }
    sync_dir(dir);
    return true;
}

// The old files aside, in storage before any new one comes in. A replaced
// file gets a second name, so readers still find it in place.
bool keep_aside(const std::string& dir, const commit_plan& plan, commit_failure& failed)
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
                failed = failed_step("cannot keep aside", from);
                return false;
            }
        }
        if (os::rename(from.c_str(), to.c_str()) != 0) {
            failed = failed_step(s.put ? "cannot move aside" : "cannot remove", from);
            return false;
        }
    }
    sync_dir(dir);
    return true;
}

bool rename_in(const std::string& dir, const commit_plan& plan, commit_failure& failed)
{
    for (const commit_step& s : plan.steps) {
        if (s.put && os::rename(in(dir, s.temp).c_str(), in(dir, s.final_name).c_str()) != 0) {
            failed = failed_step("cannot rename into place", in(dir, s.final_name));
            return false;
        }
    }
    return true;
}

// The change ends: done, the old files kept aside go; failed, the old item
// comes back. The record goes with it, unless the old item could not be put
// back: then the next reader or writer of the item settles it.
bool end_change(const std::string& dir, const std::string& record, const commit_plan& plan, bool done,
                commit_failure& failed)
{
    if (done) {
        // Every new file in storage before the record goes.
        sync_dir(dir);
        finish(dir, plan);
    } else if (!roll_back(dir, plan)) {
        failed.why += "; the old item is put back before it is read or changed again";
        return false;
    }
    os::unlink(record.c_str());
    sync_dir(dir);
    return done;
}

// A temporary of another process that runs now: ".vxtmp-<pid>.<serial>.<who>-"
// where <who> is that very process (its boot and start time), not just one
// that has the pid now. A temporary without <who> is of earlier software.
bool maker_runs(const std::string& name)
{
    file_io::temporary_name t;
    if (!file_io::parse_temporary(name, t) || t.who.empty() || t.pid <= 0 || t.pid == static_cast<long>(::getpid()))
        return false;
    return os::process_identity(t.pid) == t.who;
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
            console_line::removed_unfinished_write.print(path.c_str());
            removed = true;
        }
    }
    if (removed)
        sync_dir(dir);
}

item_lock::item_lock(std::string key, const lock_wait& w) : item_lock(key, user_item_dir(key), w) {}

item_lock::item_lock(std::string key, std::string dir, const lock_wait& w) : key_(std::move(key))
{
    const lock_clock::time_point until = deadline_of(w);
    {
        std::unique_lock<std::mutex> hold(items_mu);
        const auto free = [this] { return items_held.count(key_) == 0; };
        while (!free()) {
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

read_turn settle_before_reading(const std::string& key, const std::string& dir, const lock_wait& w)
{
    if (!entry_exists(record_path(dir, key)))
        return read_turn::readable;
    const item_lock hold(key, dir, w);
    if (!hold.held())
        return read_turn::held;
    if (hold.settled())
        return read_turn::readable;
    console_line::item_unsettled.print(key.c_str());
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

bool item_change::commit(std::string& why, const lock_wait& w)
{
    commit_failure failed;
    const bool done = commit_steps(failed, w);
    why = std::move(failed.why);
    failed_path_ = std::move(failed.path);
    return done;
}

bool item_change::commit_steps(commit_failure& failed, const lock_wait& w)
{
    held_off_ = false;
    if (empty())
        return true;
    const auto give_up = [this] {
        abandon();
        return false;
    };
    const std::string dir = dir_of(staged_.empty() ? dropped_.front() : staged_.front()->path());
    if (!close_staged(staged_, key_, dir, failed))
        return give_up();

    item_lock hold(key_, dir, w);
    if (!hold.held()) {
        // The staged files stay for the next try.
        held_off_ = true;
        failed.why = "another writer holds " + key_;
        return false;
    }
    if (!hold.settled()) {
        failed.why = "an earlier change of " + key_ + " is not undone";
        return give_up();
    }
    commit_plan plan;
    plan.key = key_;
    if (!plan_change(staged_, dropped_, owner_, dir, plan, failed))
        return give_up();
    if (plan.steps.empty()) {
        dropped_.clear();  // nothing of the item was there to drop
        return true;
    }
    const std::string record = record_path(dir, key_);
    if (!record_change(dir, record, plan, failed))
        return give_up();

    hold.changed();
    const bool done = keep_aside(dir, plan, failed) && rename_in(dir, plan, failed);
    // From here the record, not the staged files, answers for the temporaries.
    for (const auto& f : staged_)
        f->renamed();
    staged_.clear();
    dropped_.clear();
    return end_change(dir, record, plan, done, failed);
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
            console_line::item_changed_elsewhere.print(in(dir, name).c_str());
            continue;
        }
        if (settle_record(dir, in(dir, name)) == settled::done)
            hold.changed();
    }
}

}  // namespace items
