// The platform seam on the virtual board: device paths go to the models,
// every other path lives under the unit root (VXSIM_ROOT), and system calls
// that would touch the host (mount, reboot, host name, scheduling) are
// recorded instead.
//
// Descriptors: a device or sysfs file gets a virtual descriptor that is a real
// descriptor of "/dev/null" held open by the board (so its number can never
// collide with a real file's); real files and the serial pseudo-terminal get
// real descriptors.
#include "platform/console.h"
#include "platform/os.h"
#include "platform/process_identity.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include "sim/board.h"
#include "sim/faults.h"

using vxsim::detail::Board;
using vxsim::detail::board;
using vxsim::detail::fault_check;
using vxsim::detail::FaultCall;

namespace {

// ---- device paths -------------------------------------------------------------

enum class Dev {
    // The values index device_kinds through ops_of, so a new kind needs its row at the same place.
    // kinds_in_order also takes gpio_value as the last enumerator, so one added after it must
    // replace it there.
    none,
    tarvos,
    i2c,
    serial,
    block,
    block_removable,  // /sys/block/sdX/removable
    proc_mounts,      // /proc/mounts
    dir,              // a directory of the device tree (/sys, /sys/class, /sys/class/gpio, gpioN)
    gpio_export,
    gpio_unexport,
    gpio_direction,
    gpio_value,
};

// What n means depends on dev: the I2C bus, the serial port or the GPIO line. For a directory, -1
// is one of the fixed ones, -2 a name that does not exist, and any other value the line of a gpioN
// folder. The name is filled for block devices and existing kinds of directory.
struct DevPath {
    Dev dev = Dev::none;
    int n = 0;
    std::string name;
};

// Takes digits alone, without sign or spaces. The limit of six digits keeps the value below
// 1,000,000, so the sum cannot overflow. On failure out is left as it was.
bool parse_uint(const std::string& s, int& out)
{
    if (s.empty() || s.size() > 6)
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Works on the text alone and expects a normalised path. It says which kind a path would be, not
// whether the device is there; dev_exists answers that. A result of Dev::none sends the path to
// the host's file system.
DevPath classify(const std::string& p)
{
    DevPath d;
    if (p == "/dev/tarvos") {
        d.dev = Dev::tarvos;
    } else if (p.size() == 10 && p.compare(0, 9, "/dev/i2c-") == 0 && p[9] >= '0' && p[9] <= '2') {
        d.dev = Dev::i2c;
        d.n = p[9] - '0';
    } else if (p.size() == 12 && p.compare(0, 11, "/dev/ttymxc") == 0 && p[11] >= '0' && p[11] <= '2') {
        d.dev = Dev::serial;
        d.n = p[11] - '0';
    } else if (p.compare(0, 7, "/dev/sd") == 0 && p.size() >= 8 && p.size() <= 9 && p[7] >= 'a' && p[7] <= 'z' &&
               (p.size() == 8 || (p[8] >= '1' && p[8] <= '9'))) {
        d.dev = Dev::block;
        // Drops "/dev/", so "/dev/sda1" leaves "sda1", the form block_exists and block_stat
        // compare and take apart.
        d.name = p.substr(5);
    } else if (p.size() == 24 && p.compare(0, 13, "/sys/block/sd") == 0 && p[13] >= 'a' && p[13] <= 'z' &&
               p.compare(14, 10, "/removable") == 0) {
        d.dev = Dev::block_removable;
        d.name = p.substr(11, 3);
    } else if (p == "/proc/mounts") {
        d.dev = Dev::proc_mounts;
    } else if (p == "/sys" || p == "/sys/class" || p == "/sys/class/gpio") {
        d.dev = Dev::dir;
        d.n = -1;
        d.name = p;
    } else if (p.compare(0, 16, "/sys/class/gpio/") == 0) {
        std::string rest = p.substr(16);
        if (rest == "export") {
            d.dev = Dev::gpio_export;
        } else if (rest == "unexport") {
            d.dev = Dev::gpio_unexport;
        } else if (rest.compare(0, 4, "gpio") == 0) {
            std::size_t slash = rest.find('/');
            int n;
            // The number ends at the slash if there is one: "gpio37/value" gives 37. A name such
            // as "gpiochip0" fails here and becomes a directory that does not exist.
            if (!parse_uint(rest.substr(4, slash == std::string::npos ? std::string::npos : slash - 4), n)) {
                d.dev = Dev::dir;  // a name that never exists
                d.n = -2;
                return d;
            }
            d.n = n;
            if (slash == std::string::npos) {
                d.dev = Dev::dir;
                d.name = rest;
            } else {
                std::string attr = rest.substr(slash + 1);
                if (attr == "direction") {
                    d.dev = Dev::gpio_direction;
                } else if (attr == "value") {
                    d.dev = Dev::gpio_value;
                } else {
                    d.dev = Dev::dir;  // other attributes are not modelled
                    d.n = -2;
                }
            }
        } else {
            // Any other name below the GPIO folder stays a device path, so it is answered with
            // ENOENT and is not looked for under the unit root.
            d.dev = Dev::dir;
            d.n = -2;
        }
    }
    return d;
}

bool gpio_valid(int n) { return n >= 0 && n < vxsim::detail::gpio_lines; }

// The range test comes before the array access, so a number read from a path may be passed in
// unchecked. The board's lock is released on return; a caller that needs the line's state takes it
// again.
bool gpio_exported(int n)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return gpio_valid(n) && b.gpio[n].exported;
}

// ---- virtual descriptors ----------------------------------------------------------

struct VFile {
    Dev dev = Dev::none;
    int n = 0;
    int accmode = 0;
    off_t off = 0;
    // Stays 0 until an I2C_SLAVE request sets it; plain reads and writes on the bus use it.
    uint16_t i2c_addr = 0;
};

// Virtual descriptors by number. A slot's device kind is set before its
// number is handed out and cleared before the number is closed, and is read
// without a lock: a kernel-driver request finds its device with one load and
// copies nothing. The rest of a descriptor (offset, I2C address) is under
// vf_mutex. Numbers beyond the table (a process with very many files open)
// are kept in a map.
constexpr int vf_table_size = 1024;

// dev is the flag that says whether the slot is in use; the contents of file count only while dev
// is not Dev::none.
struct VSlot {
    std::atomic<Dev> dev{Dev::none};
    VFile file;  // under vf_mutex
};

std::mutex& vf_mutex()
{
    static std::mutex m;
    return m;
}
// Constant-initialised: usable from any static initialiser, and no guard
// to test on every request.
constinit VSlot vslot_table[vf_table_size];
VSlot* vslots() { return vslot_table; }
std::unordered_map<int, VFile>& vfiles()
{  // descriptors at or above vf_table_size
    // The map is left allocated to the end of the process, so descriptors used or closed while
    // static destructors run still find it.
    static auto* m = new std::unordered_map<int, VFile>();
    return *m;
}

bool in_table(int fd) { return fd >= 0 && fd < vf_table_size; }

// The device behind a descriptor, Dev::none for a real file.
Dev vdev_of(int fd)
{
    // The acquire pairs with the release in vfile_open: whoever sees a device kind here also sees
    // what was written before it was published.
    if (in_table(fd))
        return vslots()[fd].dev.load(std::memory_order_acquire);
    if (fd < 0)
        return Dev::none;
    std::lock_guard<std::mutex> l(vf_mutex());
    auto it = vfiles().find(fd);
    return it == vfiles().end() ? Dev::none : it->second.dev;
}

// Hands out a copy. A caller that changes the offset or the address has to store it with
// vfile_put, or the change is lost. False means the descriptor is not virtual, and the callers
// then turn to the serial table or the host.
bool vfile_get(int fd, VFile& out)
{
    // Real files in the table's range leave here without touching the mutex. The kind is tested
    // again under the lock, since another thread may close the descriptor in between.
    if (in_table(fd) && vslots()[fd].dev.load(std::memory_order_acquire) == Dev::none)
        return false;
    std::lock_guard<std::mutex> l(vf_mutex());
    if (in_table(fd)) {
        const VSlot& s = vslots()[fd];
        if (s.dev.load(std::memory_order_relaxed) == Dev::none)
            return false;
        out = s.file;
        return true;
    }
    auto it = vfiles().find(fd);
    if (it == vfiles().end())
        return false;
    out = it->second;
    return true;
}

// Writes back only to a descriptor that is still open, so a call that overlaps a close cannot
// bring the entry back to life.
void vfile_put(int fd, const VFile& v)
{
    std::lock_guard<std::mutex> l(vf_mutex());
    if (in_table(fd)) {
        VSlot& s = vslots()[fd];
        if (s.dev.load(std::memory_order_relaxed) != Dev::none)
            s.file = v;
        return;
    }
    auto it = vfiles().find(fd);
    if (it != vfiles().end())
        it->second = v;
}

// Returns -1 with the host's errno when "/dev/null" cannot be opened. Otherwise the caller owns
// the number and gives it back through os::close, which clears the entry too.
int vfile_open(const VFile& v)
{
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> l(vf_mutex());
    if (in_table(fd)) {
        VSlot& s = vslots()[fd];
        // The contents go in before the kind is published; in the other order a reader without the
        // lock could see a slot in use before it was filled.
        s.file = v;
        s.dev.store(v.dev, std::memory_order_release);
    } else {
        vfiles()[fd] = v;
    }
    // Only tarvos descriptors are announced to the fast path, which os::ioctl asks before anything
    // else.
    if (v.dev == Dev::tarvos)
        vxsim::detail::fast_write_path.opened(fd);
    return fd;
}

// Must run before the number itself is closed: after that the host may hand the same number to
// another thread, whose new entry would be wiped. For a descriptor that is not virtual it changes
// nothing in the table or the map.
void vfile_close(int fd)
{
    std::lock_guard<std::mutex> l(vf_mutex());
    vxsim::detail::fast_write_path.closed(fd);
    if (in_table(fd)) {
        vslots()[fd].dev.store(Dev::none, std::memory_order_release);
    } else if (fd >= 0) {
        vfiles().erase(fd);
    }
}

// Serial descriptors are real ones and have no virtual entry, so this second table is what tells
// them from ordinary files. -1 means the descriptor is no serial port.
int serial_port_of(int fd)
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.serial_mu);
    auto it = b.serial_fds.find(fd);
    return it == b.serial_fds.end() ? -1 : it->second;
}

std::string path_of(const char* path) { return Board::normalise(path ? path : ""); }

// The host's own character devices that any Linux has; everything else under
// "/dev" is the board's.
bool host_device(const std::string& p)
{
    return p == "/dev/null" || p == "/dev/zero" || p == "/dev/random" || p == "/dev/urandom";
}

std::string host_of(const std::string& norm) { return host_device(norm) ? norm : board().map_path(norm); }

// A host path inside the unit root.
bool in_root(const std::string& host)
{
    // The slash after the root keeps a sibling out: with root "/srv/unit", "/srv/unit2/x" does not
    // match. The root folder itself does not match either.
    const std::string& root = board().root_;
    return host.compare(0, root.size() + 1, root + "/") == 0;
}

// A path on a stick that was mounted read-only.
bool on_read_only_stick(const std::string& norm)
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    if (b.usb_mount.empty() || !(b.usb_mount_flags & MS_RDONLY))
        return false;
    // Matches the mount point itself and whatever lies below it. The added slash keeps "/mnt/usb2"
    // from counting as part of "/mnt/usb".
    return norm == b.usb_mount || norm.compare(0, b.usb_mount.size() + 1, b.usb_mount + "/") == 0;
}

std::string text_of(const void* buf, size_t n)
{
    // Device writes arrive as a byte count without a terminator, often with the newline of an
    // echo. "37\n" becomes "37"; leading blanks stay and make a number fail to parse.
    std::string s(static_cast<const char*>(buf), n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Serves the text from the descriptor's offset and moves the offset on. Reading "1\n" one byte at
// a time gives "1", then the newline, then 0 for the end. To see a changed value, a reader seeks
// back to 0 first.
ssize_t serve_text(VFile& v, int fd, void* buf, size_t count, const std::string& text)
{
    if (v.off >= off_t(text.size()))
        return 0;
    size_t n = std::min(count, text.size() - size_t(v.off));
    std::memcpy(buf, text.data() + v.off, n);
    v.off += off_t(n);
    vfile_put(fd, v);
    return ssize_t(n);
}

int fail(int err)
{
    errno = err;
    return -1;
}

// The host path a descriptor has open, for the faults' match.
std::string path_of_fd(int fd)
{
    // readlink adds no terminator, hence the explicit length. A failure gives an empty string.
    // Other calls hand fault_check the board path, while this one hands it the host's.
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// ---- fopen on devices: a stdio stream over a virtual descriptor ----------------------

ssize_t cookie_read(void* c, char* buf, size_t n) { return os::read(int(reinterpret_cast<intptr_t>(c)), buf, n); }
ssize_t cookie_write(void* c, const char* buf, size_t n)
{
    // A stdio cookie reports a failed write as 0; a negative result is not allowed by fopencookie.
    ssize_t r = os::write(int(reinterpret_cast<intptr_t>(c)), buf, n);
    return r < 0 ? 0 : r;
}
// pos carries the wanted offset in and the resulting position out, which stdio needs to keep its
// own count right.
int cookie_seek(void* c, off64_t* pos, int whence)
{
    off_t r = os::lseek(int(reinterpret_cast<intptr_t>(c)), off_t(*pos), whence);
    if (r < 0)
        return -1;
    *pos = r;
    return 0;
}
int cookie_close(void* c) { return os::close(int(reinterpret_cast<intptr_t>(c))); }

// ---- device kinds -------------------------------------------------------------------

// What each kind of device answers, one row a kind: whether a path of it
// exists, its stat, and its open, read, write and ioctl. A null open is a
// plain virtual descriptor; a null read, write or ioctl refuses the call.
struct device_ops {
    // Has to equal the row's index in device_kinds, because ops_of looks the row up by number.
    Dev dev;
    bool (*exists)(const DevPath& d);
    void (*stat)(const DevPath& d, struct stat* st);  // the fields past the common ones
    int (*open)(const DevPath& d, int flags);
    // Reads and requests get the descriptor's copy to change, as they may move the offset or set
    // the I2C address. Writes take it const.
    ssize_t (*read)(VFile& v, int fd, void* buf, size_t count);
    ssize_t (*write)(const VFile& v, const void* buf, size_t count);
    int (*ioctl)(VFile& v, int fd, unsigned long request, void* arg);
};

bool always(const DevPath&) { return true; }
bool never(const DevPath&) { return false; }
bool tarvos_exists(const DevPath&) { return board().tarvos_present.load(); }
bool i2c_exists(const DevPath& d) { return board().i2c_present[d.n].load(); }
// One stick with one partition is modelled. A name such as "sdb1" is still classified as a block
// device, but does not exist.
bool block_exists(const DevPath& d) { return !board().usb().empty() && (d.name == "sda" || d.name == "sda1"); }
bool removable_exists(const DevPath& d) { return !board().usb().empty() && d.name == "sda"; }
bool dir_exists(const DevPath& d)
{
    if (d.n == -1)
        return true;
    if (d.n == -2)
        return false;
    return gpio_exported(d.n);
}
bool gpio_attribute_exists(const DevPath& d) { return gpio_exported(d.n); }

void char_device(struct stat* st, dev_t rdev)
{
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = rdev;
}
void tarvos_stat(const DevPath&, struct stat* st) { char_device(st, makedev(240, 0)); }
void i2c_stat(const DevPath& d, struct stat* st) { char_device(st, makedev(89, unsigned(d.n))); }
void serial_stat(const DevPath& d, struct stat* st) { char_device(st, makedev(207, 16u + unsigned(d.n))); }
void block_stat(const DevPath& d, struct stat* st)
{
    st->st_mode = S_IFBLK | 0660;
    // The minor number is the partition digit: "sda" gives 8:0 and "sda1" gives 8:1.
    st->st_rdev = makedev(8, d.name.size() > 3 ? unsigned(d.name[3] - '0') : 0u);
}
void dir_stat(const DevPath&, struct stat* st)
{
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
}
void write_only_stat(const DevPath&, struct stat* st)
{
    // As in sysfs, the size is one page whatever the text holds. lseek counts from the same 4096
    // for SEEK_END.
    st->st_mode = S_IFREG | 0200;
    st->st_size = 4096;
}
void file_stat(const DevPath&, struct stat* st)
{
    st->st_mode = S_IFREG | 0644;
    st->st_size = 4096;
}

int serial_open(const DevPath& d, int flags)
{
    Board& b = board();
    vxsim::detail::SerialPort* sp = b.serial_port(d.n);
    if (!sp)
        return fail(EIO);
    // Each open gets its own duplicate of the port's master end, so closing one leaves the port
    // and its other descriptors working.
    int fd = ::fcntl(sp->master, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The host descriptor never blocks: the seam itself waits as a UART
    // would (reads by VMIN and VTIME, and by the firmware's own flags).
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    std::lock_guard<std::mutex> l(b.serial_mu);
    // This entry makes read, write, fcntl and tcsetattr treat the number as a serial line. The
    // flags are kept per port, not per descriptor, so the latest open sets them for the others as
    // well.
    b.serial_fds[fd] = d.n;
    sp->open_flags = flags;
    return fd;
}
// A directory can be opened for reading alone, to be examined or closed; a read on it then answers
// EISDIR. Its entries come from list_dir, which goes by path.
int dir_open(const DevPath& d, int flags)
{
    const int acc = flags & O_ACCMODE;
    if (acc != O_RDONLY)
        return fail(EISDIR);
    return vfile_open(VFile{d.dev, d.n, acc, 0, 0});
}

ssize_t gpio_value_read(VFile& v, int fd, void* buf, size_t count)
{
    // Checked at each read, because the line may have been unexported after the file was opened.
    if (!gpio_exported(v.n))
        return fail(ENODEV);
    Board& b = board();
    int level;
    {
        // The lock covers just the sampling of the level. It is released before serve_text, which
        // takes vf_mutex for the offset.
        std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
        level = b.gpio_read_locked(v.n);
    }
    return serve_text(v, fd, buf, count, level ? "1\n" : "0\n");
}
ssize_t gpio_direction_read(VFile& v, int fd, void* buf, size_t count)
{
    if (!gpio_exported(v.n))
        return fail(ENODEV);
    Board& b = board();
    bool out;
    {
        std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
        out = b.gpio[v.n].output;
    }
    return serve_text(v, fd, buf, count, out ? "out\n" : "in\n");
}
ssize_t i2c_read(VFile& v, int, void* buf, size_t count)
{
    // A plain read is one message to the address set earlier. The length is cut to 8192, so a
    // request for 10,000 bytes transfers and returns 8192.
    i2c_msg m{v.i2c_addr, I2C_M_RD, static_cast<uint16_t>(std::min<size_t>(count, 8192)), static_cast<uint8_t*>(buf)};
    if (board().i2c.transfer(v.n, &m, 1) < 0)
        return -1;
    return m.len;
}
// Reads as an empty device: the stick's files are reached by mounting it, not through its blocks.
ssize_t block_read(VFile&, int, void*, size_t) { return 0; }
ssize_t removable_read(VFile& v, int fd, void* buf, size_t count)
{
    Board& b = board();
    bool removable;
    {
        std::lock_guard<std::mutex> l(b.sys_mu);
        removable = b.usb_removable;
    }
    return serve_text(v, fd, buf, count, removable ? "1\n" : "0\n");
}
// The text is built anew on each call. The root line is there in any case; a mounted stick adds
// one such as "/dev/sda1 /mnt/usb vfat ro,nosuid 0 0", with the options taken from the flags given
// to mount.
ssize_t mounts_read(VFile& v, int fd, void* buf, size_t count)
{
    Board& b = board();
    std::string text = "/dev/root / ext4 rw,relatime 0 0\n";
    {
        std::lock_guard<std::mutex> l(b.sys_mu);
        if (!b.usb_mount.empty()) {
            const unsigned long f = b.usb_mount_flags;
            text += b.usb_mount_source + " " + b.usb_mount + " vfat " + ((f & MS_RDONLY) ? "ro" : "rw") +
                    ((f & MS_NOSUID) ? ",nosuid" : "") + ((f & MS_NODEV) ? ",nodev" : "") +
                    ((f & MS_NOEXEC) ? ",noexec" : "") + " 0 0\n";
        }
    }
    return serve_text(v, fd, buf, count, text);
}
ssize_t dir_read(VFile&, int, void*, size_t) { return fail(EISDIR); }

ssize_t gpio_export_write(const VFile& v, const void* buf, size_t count)
{
    int n;
    if (!parse_uint(text_of(buf, count), n))
        return fail(EINVAL);
    // Export and unexport share this function, and the descriptor's kind tells which was opened.
    // The range of the number is left to the board.
    if (board().gpio_export(n, v.dev == Dev::gpio_unexport) < 0)
        return -1;
    return ssize_t(count);
}
ssize_t gpio_direction_write(const VFile& v, const void* buf, size_t count)
{
    if (!gpio_exported(v.n))
        return fail(ENODEV);
    if (board().gpio_set_direction(v.n, text_of(buf, count)) < 0)
        return -1;
    return ssize_t(count);
}
// Any number but 0 drives the line high. A negative one does too: "-3" fails the first parse, its
// "3" passes the second, and the level becomes 1. Text that is no number gives EINVAL and leaves
// the line alone.
ssize_t gpio_value_write(const VFile& v, const void* buf, size_t count)
{
    if (!gpio_exported(v.n))
        return fail(ENODEV);
    std::string t = text_of(buf, count);
    int level;
    if (!parse_uint(t, level)) {
        if (t.size() > 1 && t[0] == '-' && parse_uint(t.substr(1), level)) {
            level = 1;
        } else {
            return fail(EINVAL);
        }
    }
    if (board().gpio_write_value(v.n, level != 0) < 0)
        return -1;
    return ssize_t(count);
}
ssize_t i2c_write(const VFile& v, const void* buf, size_t count)
{
    // Copied because i2c_msg takes a pointer to non-const bytes, while the caller's buffer is
    // const. The message carries at most 8192 of them, and the return value says how many.
    std::vector<uint8_t> data(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + count);
    i2c_msg m{v.i2c_addr, 0, static_cast<uint16_t>(std::min<size_t>(count, 8192)), data.data()};
    if (board().i2c.transfer(v.n, &m, 1) < 0)
        return -1;
    return m.len;
}
ssize_t block_write(const VFile&, const void*, size_t) { return fail(EROFS); }
ssize_t dir_write(const VFile&, const void*, size_t) { return fail(EISDIR); }

int i2c_ioctl(VFile& v, int fd, unsigned long request, void* arg)
{
    if (request == I2C_RDWR) {
        auto* rd = static_cast<i2c_rdwr_ioctl_data*>(arg);
        if (!rd || !rd->msgs)
            return fail(EFAULT);
        if (rd->nmsgs == 0 || rd->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
            return fail(EINVAL);
        // All messages are checked before the transfer starts, so a bad one late in the list does
        // not leave the earlier ones already sent. A message of length 0 may have a null buffer.
        for (unsigned i = 0; i < rd->nmsgs; ++i) {
            if (rd->msgs[i].len > 8192)
                return fail(EINVAL);
            if (rd->msgs[i].len > 0 && !rd->msgs[i].buf)
                return fail(EFAULT);
        }
        return board().i2c.transfer(v.n, rd->msgs, rd->nmsgs);
    }
    if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE) {
        uintptr_t a = reinterpret_cast<uintptr_t>(arg);
        // Seven-bit addresses only: 0x50 is taken, 0x80 is refused.
        if (a > 0x7F)
            return fail(EINVAL);
        v.i2c_addr = static_cast<uint16_t>(a);
        // v is a copy, so without this the next read or write would still use the old address.
        vfile_put(fd, v);
        return 0;
    }
    if (request == I2C_FUNCS) {
        if (!arg)
            return fail(EFAULT);
        *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C;
        return 0;
    }
    return fail(ENOTTY);
}

// clang-format off
constexpr device_ops device_kinds[] = {
    // kind                  exists                 stat             open         read                 write                 ioctl
    {Dev::none,            never,                 file_stat,       nullptr,     nullptr,             nullptr,              nullptr},
    {Dev::tarvos,          tarvos_exists,         tarvos_stat,     nullptr,     nullptr,             nullptr,              nullptr},
    {Dev::i2c,             i2c_exists,            i2c_stat,        nullptr,     i2c_read,            i2c_write,            i2c_ioctl},
    {Dev::serial,          always,                serial_stat,     serial_open, nullptr,             nullptr,              nullptr},
    {Dev::block,           block_exists,          block_stat,      nullptr,     block_read,          block_write,          nullptr},
    {Dev::block_removable, removable_exists,      file_stat,       nullptr,     removable_read,      nullptr,              nullptr},
    {Dev::proc_mounts,     always,                file_stat,       nullptr,     mounts_read,         nullptr,              nullptr},
    {Dev::dir,             dir_exists,            dir_stat,        dir_open,    dir_read,            dir_write,            nullptr},
    {Dev::gpio_export,     always,                write_only_stat, nullptr,     nullptr,             gpio_export_write,    nullptr},
    {Dev::gpio_unexport,   always,                write_only_stat, nullptr,     nullptr,             gpio_export_write,    nullptr},
    {Dev::gpio_direction,  gpio_attribute_exists, file_stat,       nullptr,     gpio_direction_read, gpio_direction_write, nullptr},
    {Dev::gpio_value,      gpio_attribute_exists, file_stat,       nullptr,     gpio_value_read,     gpio_value_write,     nullptr},
};
// clang-format on

constexpr bool kinds_in_order()
{
    // The loop catches rows out of order, and the count below it catches a row missing at the end,
    // which the loop alone would not notice.
    for (std::size_t i = 0; i < std::size(device_kinds); ++i)
        if (static_cast<std::size_t>(device_kinds[i].dev) != i)
            return false;
    return std::size(device_kinds) == static_cast<std::size_t>(Dev::gpio_value) + 1;
}
static_assert(kinds_in_order(), "one row per device kind, in the order of Dev");

// The index is not checked at run time. It holds because the assertion above ties the table to the
// enum.
const device_ops& ops_of(Dev dev) { return device_kinds[static_cast<std::size_t>(dev)]; }

// Whether a device path exists right now.
bool dev_exists(const DevPath& d) { return ops_of(d.dev).exists(d); }

void fill_dev_stat(const DevPath& d, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    st->st_nlink = 1;
    st->st_blksize = 4096;
    // Runs after the common fields are set, so a kind can override them: a directory raises the
    // link count from 1 to 2.
    ops_of(d.dev).stat(d, st);
    st->st_atime = st->st_mtime = st->st_ctime = ::time(nullptr);
}

const uint8_t board_mac[6] = {0x02, 0x56, 0x58, 0x53, 0x49, 0x4D};  // locally administered, "VXSIM"

}  // namespace

namespace os {

// ---- descriptors and device requests ------------------------------------------------

int open(const char* path, int flags, mode_t mode)
{
    (void)board();  // the board is built on first use, before any path is looked at
    std::string p = path_of(path);
    DevPath d = classify(p);
    if (d.dev == Dev::none) {
        // Opening for write, creating or truncating is refused on a read-only stick here, since
        // the host folder behind it may well be writable.
        if (((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC))) && on_read_only_stick(p))
            return fail(EROFS);
        // Asked whenever O_CREAT is given, even if the file already exists. The fault's error is
        // returned before the host's file is touched.
        if ((flags & O_CREAT) != 0)
            if (int e = fault_check(FaultCall::create, p))
                return fail(e);
        return ::open(host_of(p).c_str(), flags, mode);
    }
    if (!dev_exists(d))
        return fail(ENOENT);
    // Serial ports and directories bring their own open. The other kinds get a virtual descriptor
    // that keeps the access mode and drops the remaining flags.
    if (const auto open_kind = ops_of(d.dev).open)
        return open_kind(d, flags);
    const int acc = flags & O_ACCMODE;
    return vfile_open(VFile{d.dev, d.n, acc, 0, 0});
}

// Both tables are cleared before the number is freed. If the host's close came first, another
// thread could receive the same number and lose its fresh entry.
int close(int fd)
{
    vfile_close(fd);
    {
        Board& b = board();
        std::lock_guard<std::mutex> l(b.serial_mu);
        b.serial_fds.erase(fd);
    }
    return ::close(fd);
}

ssize_t read(int fd, void* buf, size_t count)
{
    VFile v;
    if (!vfile_get(fd, v)) {
        int port = serial_port_of(fd);
        if (port >= 0 && count > 0) {
            // The settings are copied under the lock and the waiting is done without it, so a read
            // that blocks for long does not stop other threads from using the serial ports.
            int vmin = 1, vtime = 0;
            bool nonblocking = false;
            {
                Board& b = board();
                std::lock_guard<std::mutex> l(b.serial_mu);
                if (b.serial[port]) {
                    vmin = b.serial[port]->vmin;
                    vtime = b.serial[port]->vtime;
                    nonblocking = (b.serial[port]->open_flags & O_NONBLOCK) != 0;
                }
            }
            if (nonblocking) {
                // The host read answers EAGAIN as a UART's would.
            } else if (vmin == 0) {  // as a UART's tty: return at once (or after VTIME) with what is there
                // VTIME counts tenths of a second: 5 waits up to 500 ms, and 0 looks once and
                // returns. A timeout gives 0 bytes, not an error.
                pollfd pf{fd, POLLIN, 0};
                int r = ::poll(&pf, 1, vtime * 100);
                if (r < 0)
                    return -1;
                if (r == 0 || !(pf.revents & POLLIN))
                    return 0;
            } else {  // a blocking read waits for a byte
                // VMIN above 1 is not counted out: the wait ends at the first byte, and the read
                // returns what has come in by then.
                pollfd pf{fd, POLLIN, 0};
                if (::poll(&pf, 1, -1) < 0)
                    return -1;
            }
        }
        return ::read(fd, buf, count);
    }
    // The descriptor underneath is open for both directions, so the access mode the caller asked
    // for is enforced here and in write.
    if (v.accmode == O_WRONLY)
        return fail(EBADF);
    if (const auto read_kind = ops_of(v.dev).read)
        return read_kind(v, fd, buf, count);
    return fail(EINVAL);
}

ssize_t console_write(int fd, const void* buf, size_t count)
{
    const ssize_t n = ::write(fd, buf, count);
    // A console fault drains as a serial line would: each write takes its
    // bytes' time, a tenth of a second's bytes at a time, so that a fault
    // cleared or changed meanwhile paces no more than the slice in hand.
    if (n > 0) {
        unsigned long long left = static_cast<unsigned long long>(n);
        // The rate is in bytes a second and is asked for again after each slice. At 960, 200 bytes
        // go as 96, 96 and 8, taking 100, 100 and about 8.3 ms. A rate of 0 ends the pacing at
        // once.
        for (unsigned long rate = vxsim::detail::console_write_pace(); rate != 0 && left > 0;
             rate = vxsim::detail::console_pace_now()) {
            // The lower bound of one byte keeps the loop moving when the rate is below 10 and the
            // division gives 0.
            const unsigned long long slice = std::min<unsigned long long>(left, std::max(1ul, rate / 10));
            const unsigned long long ns = slice * 1000000000ull / rate;
            timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
            // nanosleep leaves the remaining time in ts when a signal interrupts it, so the loop
            // sleeps out the rest and does not start over.
            while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            }
            left -= slice;
        }
    }
    return n;
}

// A virtual descriptor goes to its kind, a serial one to the pseudo-terminal, and the rest to the
// host. Serial writes report the full count even when bytes were dropped, so the caller has no
// short write to retry; the loss shows in the port's dropped count.
ssize_t write(int fd, const void* buf, size_t count)
{
    VFile v;
    if (!vfile_get(fd, v)) {
        int port = serial_port_of(fd);
        if (port < 0)
            return ::write(fd, buf, count);
        // A UART sends whether or not anyone listens: when the peer's queue is
        // full the bytes are dropped rather than blocking the firmware.
        const char* p = static_cast<const char*>(buf);
        size_t done = 0;
        while (done < count) {
            pollfd pf{fd, POLLOUT, 0};
            // A timeout of 0 only asks whether there is room now. It is asked again for each piece
            // of up to 256 bytes, and the first refusal ends the loop.
            if (::poll(&pf, 1, 0) != 1 || !(pf.revents & POLLOUT))
                break;
            ssize_t n = ::write(fd, p + done, std::min<size_t>(count - done, 256));
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (done < count) {
            Board& b = board();
            std::lock_guard<std::mutex> l(b.serial_mu);
            if (b.serial[port])
                b.serial[port]->dropped += unsigned(count - done);
        }
        return ssize_t(count);
    }
    if (v.accmode == O_RDONLY)
        return fail(EBADF);
    if (const auto write_kind = ops_of(v.dev).write)
        return write_kind(v, buf, count);
    return fail(EINVAL);
}

namespace {
int ioctl_rest(int fd, unsigned long request, void* arg);
int ioctl_other(int fd, unsigned long request, void* arg, Dev dev);
}  // namespace

int ioctl(int fd, unsigned long request, void* arg)
{
    // The kernel driver's single writes and reads, thousands a field: no
    // lock and no copy before the board's own.
    if (vxsim::detail::fast_write_path.is(fd)) [[likely]] {
        // open calls board() before it can hand out a tarvos descriptor, so the plain pointer
        // serves here and spares the call.
        Board* b = vxsim::detail::built_board;
        if (auto* r = static_cast<fpga_access_request*>(arg)) [[likely]] {
            if (request == ioctl_fpga_write) [[likely]]
                return b->tarvos_write(r);
            // Reads of other addresses, other requests and a null argument all take the general
            // route below.
            if (request == ioctl_fpga_read && Board::single_address(r->address))
                return b->tarvos_read(r);
        }
        return b->tarvos_ioctl_other(request, arg);
    }
    return ioctl_rest(fd, request, arg);
}

namespace {
// Apart, so that the single write above needs no stack frame.
[[gnu::noinline]] int ioctl_rest(int fd, unsigned long request, void* arg)
{
    // Reached when the fast path does not know the descriptor. A tarvos one still gets to the
    // board from here, by way of the table.
    const Dev dev = vdev_of(fd);
    if (dev == Dev::tarvos)
        return board().tarvos_ioctl_other(request, arg);
    return ioctl_other(fd, request, arg, dev);
}

[[gnu::noinline]] int ioctl_other(int fd, unsigned long request, void* arg, Dev dev)
{
    VFile v;
    // A descriptor that is not virtual, or was closed since its kind was read, is passed on to the
    // host.
    if (dev == Dev::none || !vfile_get(fd, v))
        return ::ioctl(fd, request, arg);
    if (const auto ioctl_kind = ops_of(v.dev).ioctl)
        return ioctl_kind(v, fd, request, arg);
    return fail(ENOTTY);
}
}  // namespace

off_t lseek(int fd, off_t offset, int whence)
{
    VFile v;
    if (!vfile_get(fd, v))
        return ::lseek(fd, offset, whence);
    // An unknown whence gives -1 and so EINVAL. After "1\n" was read the offset is 2, and SEEK_CUR
    // with -2 returns to the start; SEEK_END with -96 gives 4000.
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v.off : whence == SEEK_END ? 4096 : -1;
    if (base < 0 || base + offset < 0)
        return fail(EINVAL);
    v.off = base + offset;
    vfile_put(fd, v);
    return v.off;
}

// Recorded, like sync: the virtual board's power cut is the end of its
// process, which the host's page cache outlives, so a flush to the host's
// disk buys nothing and costs tens of milliseconds on a busy host.
int fsync(int fd)
{
    // Counted first, so flushes of devices and flushes that a fault makes fail are in the number
    // too.
    ++board().fsyncs;
    VFile v;
    if (vfile_get(fd, v))
        return 0;
    if (int e = fault_check(FaultCall::fsync, path_of_fd(fd)))
        return fail(e);
    return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;  // EBADF as fsync would
}

int fchmod(int fd, mode_t mode)
{
    VFile v;
    // The modes of device files are fixed by their kind; the change is accepted and has no effect.
    if (vfile_get(fd, v))
        return 0;
    return ::fchmod(fd, mode);
}

int fstat(int fd, struct stat* st)
{
    VFile v;
    if (vfile_get(fd, v)) {
        fill_dev_stat(DevPath{v.dev, v.n, ""}, st);
        return 0;
    }
    return ::fstat(fd, st);
}

int fcntl(int fd, int cmd, int arg)
{
    VFile v;
    if (vfile_get(fd, v)) {
        // The access mode is all that is kept of a virtual descriptor's flags. Setting flags
        // succeeds without effect.
        if (cmd == F_GETFL)
            return v.accmode;
        if (cmd == F_SETFL || cmd == F_GETFD || cmd == F_SETFD)
            return 0;
        return fail(EINVAL);
    }
    const int port = serial_port_of(fd);
    if (port >= 0 && (cmd == F_GETFL || cmd == F_SETFL)) {
        // The host end never blocks (see open): the flags the firmware asked
        // for are the seam's own.
        Board& b = board();
        std::lock_guard<std::mutex> l(b.serial_mu);
        if (!b.serial[port])
            return fail(EBADF);
        if (cmd == F_GETFL)
            return b.serial[port]->open_flags;
        // The access mode stays as opened and the other flags are replaced. Passing 0 to a port
        // opened with O_RDWR | O_NONBLOCK leaves O_RDWR, and the next read waits for data.
        b.serial[port]->open_flags = (b.serial[port]->open_flags & O_ACCMODE) | (arg & ~O_ACCMODE);
        return 0;
    }
    return ::fcntl(fd, cmd, arg);
}

int flock(int fd, int operation)
{
    VFile v;
    if (vfile_get(fd, v))
        return fail(EINVAL);  // a device of the board: nothing to share
    return ::flock(fd, operation);
}

void sync() { ++board().syncs; }  // the host's file systems are left alone
// The firmware's writers are processes of the host.
std::string process_identity(long pid) { return detail::process_identity(pid); }

// ---- file system -------------------------------------------------------------------------

int mkdir(const char* path, mode_t mode)
{
    std::string p = path_of(path);
    DevPath d = classify(p);
    // Device paths are refused before the host is involved: EEXIST for a device that is there,
    // EPERM for a name the board does not have.
    if (d.dev != Dev::none)
        return fail(dev_exists(d) ? EEXIST : EPERM);
    if (on_read_only_stick(p))
        return fail(EROFS);
    return ::mkdir(host_of(p).c_str(), mode);
}

int unlink(const char* path)
{
    std::string p = path_of(path);
    if (classify(p).dev != Dev::none)
        return fail(EPERM);
    if (on_read_only_stick(p))
        return fail(EROFS);
    // The fault comes after the refusals, so it is not asked about a call that would have failed
    // anyway, and before the host call, so an injected error leaves the file in place.
    if (int e = fault_check(FaultCall::unlink, p))
        return fail(e);
    return ::unlink(host_of(p).c_str());
}

int rmdir(const char* path)
{
    std::string p = path_of(path);
    if (classify(p).dev != Dev::none)
        return fail(EPERM);
    return ::rmdir(host_of(p).c_str());
}

int rename(const char* from, const char* to)
{
    std::string f = path_of(from), t = path_of(to);
    if (classify(f).dev != Dev::none || classify(t).dev != Dev::none)
        return fail(EPERM);
    if (on_read_only_stick(f) || on_read_only_stick(t))
        return fail(EROFS);
    // Both paths are in the text, joined by " -> ", so a fault can be aimed at the source, the
    // target or the pair. link does the same.
    if (int e = fault_check(FaultCall::rename, f + " -> " + t))
        return fail(e);
    return ::rename(host_of(f).c_str(), host_of(t).c_str());
}

int link(const char* existing, const char* new_path)
{
    std::string f = path_of(existing), t = path_of(new_path);
    if (classify(f).dev != Dev::none || classify(t).dev != Dev::none)
        return fail(EPERM);
    if (on_read_only_stick(f) || on_read_only_stick(t))
        return fail(EROFS);
    if (int e = fault_check(FaultCall::link, f + " -> " + t))
        return fail(e);
    return ::link(host_of(f).c_str(), host_of(t).c_str());
}

int rename_exchange(const char* a, const char* b)
{
    std::string f = path_of(a), t = path_of(b);
    if (classify(f).dev != Dev::none || classify(t).dev != Dev::none)
        return fail(EPERM);
    if (on_read_only_stick(f) || on_read_only_stick(t))
        return fail(EROFS);
    // RENAME_EXCHANGE swaps the two names in one step, so neither is missing in between. Both must
    // exist already.
    return ::renameat2(AT_FDCWD, host_of(f).c_str(), AT_FDCWD, host_of(t).c_str(), RENAME_EXCHANGE);
}

int stat(const char* path, struct stat* st)
{
    std::string p = path_of(path);
    DevPath d = classify(p);
    if (d.dev == Dev::none)
        return ::stat(host_of(p).c_str(), st);
    // The same test as in open: a GPIO line not yet exported, or a stick that is not there, gives
    // ENOENT.
    if (!dev_exists(d))
        return fail(ENOENT);
    fill_dev_stat(d, st);
    return 0;
}

int statvfs(const char* path, struct statvfs* st)
{
    const std::string p = path_of(path);
    // A device node answers for the file system the unit's root is on.
    const std::string host = classify(p).dev != Dev::none ? board().root_ : host_of(p);
    return ::statvfs(host.c_str(), st);
}

// An absolute target inside the root is kept on the host relative to the
// link, marked by a leading "./", so that a root moved or copied elsewhere
// still points into itself; readlink gives the board path back. A target
// elsewhere (a host device, the stick) keeps its host path.
int symlink(const char* target, const char* linkpath)
{
    std::string l = path_of(linkpath);
    if (classify(l).dev != Dev::none)
        return fail(EPERM);
    const std::string host_link = host_of(l);
    std::string t = target ? target : "";
    // A relative target skips this block and is stored as the caller wrote it.
    if (!t.empty() && t[0] == '/') {
        const std::string board_target = path_of(t.c_str());
        t = host_of(board_target);
        // A link /opt/a/cur to /opt/b/v1 is stored as "./../b/v1". Both ends must be in the root,
        // or the relative path would not lead from one to the other on the host.
        if (in_root(t) && in_root(host_link))
            t = "./" +
                std::filesystem::path(board_target).lexically_relative(std::filesystem::path(l).parent_path()).string();
    }
    return ::symlink(t.c_str(), host_link.c_str());
}

ssize_t readlink(const char* path, char* buf, size_t size)
{
    std::string p = path_of(path);
    if (classify(p).dev != Dev::none)
        return fail(EINVAL);
    char tmp[4096];
    ssize_t n = ::readlink(host_of(p).c_str(), tmp, sizeof tmp);
    if (n < 0)
        return -1;
    // readlink gives a length and no terminator, so the string is built from the count.
    std::string t(tmp, size_t(n));
    const std::string& root = board().root_;
    if (t.compare(0, 2, "./") == 0) {
        // Undoes what symlink stored. For /opt/a/cur the folder "/opt/a" is put before "../b/v1",
        // and normalising gives /opt/b/v1.
        t = Board::normalise(p.substr(0, p.rfind('/')) + "/" + t.substr(2));
    } else if (t.compare(0, root.size() + 1, root + "/") == 0) {
        // Removes the root's prefix but keeps the slash after it, so the result is an absolute
        // board path.
        t = t.substr(root.size());
    }
    // As the system call does, a small buffer gets a cut-off target without an error, and no
    // terminator is written.
    size_t k = std::min(size, t.size());
    std::memcpy(buf, t.data(), k);
    return ssize_t(k);
}

// Adds to names without clearing it first. False means the path is no directory that can be
// listed; the order of the names is not sorted.
bool list_dir(const char* path, std::vector<std::string>& names)
{
    std::string p = path_of(path);
    DevPath d = classify(p);
    Board& b = board();
    if (d.dev != Dev::none) {
        if (d.dev != Dev::dir || !dev_exists(d))
            return false;
        if (p == "/sys") {
            names.emplace_back("class");
        } else if (p == "/sys/class") {
            names.emplace_back("gpio");
        } else if (p == "/sys/class/gpio") {
            names.emplace_back("export");
            names.emplace_back("unexport");
            std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
            for (int i = 0; i < vxsim::detail::gpio_lines; ++i) {
                if (b.gpio[i].exported)
                    names.push_back("gpio" + std::to_string(i));
            }
        } else {
            // The fixed directories are dealt with above and dir_exists has passed, so what
            // remains is the folder of an exported line.
            names.emplace_back("direction");
            names.emplace_back("value");
        }
        return true;
    }
    // Board devices are listed first and then the files of the matching host folder. The set keeps
    // a name found in both from appearing twice.
    std::set<std::string> seen;
    if (p == "/dev") {
        for (const char* n : {"tarvos", "i2c-0", "i2c-1", "i2c-2", "ttymxc0", "ttymxc1", "ttymxc2"}) {
            DevPath dd = classify(std::string("/dev/") + n);
            if (dev_exists(dd) && seen.insert(n).second)
                names.emplace_back(n);
        }
        if (!b.usb().empty()) {
            for (const char* n : {"sda", "sda1"}) {
                if (seen.insert(n).second)
                    names.emplace_back(n);
            }
        }
    }
    DIR* dir = ::opendir(host_of(p).c_str());
    // /dev succeeds even without a host folder, since the board's devices are already in the list.
    if (!dir)
        return p == "/dev";
    // readdir64: a 32-bit build under qemu-user sees the 64-bit host's
    // directory offsets, which plain readdir refuses (EOVERFLOW).
    while (dirent64* e = ::readdir64(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (seen.insert(e->d_name).second)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

FILE* fopen(const char* path, const char* mode)
{
    std::string p = path_of(path);
    DevPath d = classify(p);
    if (d.dev == Dev::none) {
        // Any mode but a plain read counts as writing: "w", "a" and "r+" are refused on a
        // read-only stick.
        if (mode && (mode[0] != 'r' || std::strchr(mode, '+')) && on_read_only_stick(p)) {
            errno = EROFS;
            return nullptr;
        }
        if (mode && mode[0] != 'r')
            if (int e = fault_check(FaultCall::create, p)) {
                errno = e;
                return nullptr;
            }
        return std::fopen(host_of(p).c_str(), mode);
    }
    std::string m = mode ? mode : "r";
    // A '+' anywhere means both directions; otherwise 'r' reads, and any other first letter
    // writes.
    int flags = m.find('+') != std::string::npos ? O_RDWR : (m[0] == 'r' ? O_RDONLY : O_WRONLY);
    int fd = os::open(p.c_str(), flags);
    if (fd < 0)
        return nullptr;
    cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
    // The cookie is the descriptor number itself, cast to a pointer, so nothing has to be
    // allocated or freed for it. fclose reaches os::close through cookie_close.
    FILE* f = ::fopencookie(reinterpret_cast<void*>(intptr_t(fd)), mode, io);
    if (!f)
        os::close(fd);
    return f;
}

FILE* fdopen(int fd, const char* mode)
{
    VFile v;
    if (!vfile_get(fd, v))
        return ::fdopen(fd, mode);
    cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
    // From here the stream owns the descriptor, and closing the stream closes it.
    return ::fopencookie(reinterpret_cast<void*>(intptr_t(fd)), mode, io);
}

// ---- serial lines ---------------------------------------------------------------------------

int tcgetattr(int fd, struct termios* t)
{
    VFile v;
    if (vfile_get(fd, v))
        return fail(ENOTTY);
    return ::tcgetattr(fd, t);
}

int tcsetattr(int fd, int actions, const struct termios* t)
{
    VFile v;
    if (vfile_get(fd, v))
        return fail(ENOTTY);
    int port = serial_port_of(fd);
    if (port >= 0 && t) {
        // Record what the firmware asked for: the pseudo-terminal drops the
        // parity and ignores the speed.
        vxsim::SerialSettings s;
        s.applied = true;
        speed_t code = ::cfgetospeed(t);
        s.speed_code = unsigned(code);
        static const struct {
            speed_t code;
            unsigned baud;
        } bauds[] = {
            {B0, 0},           {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
            {B150, 150},       {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},
            {B1800, 1800},     {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
            {B38400, 38400},   {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
            {B921600, 921600},
        };
        // A speed code without an entry leaves s.speed at its default, while speed_code still
        // holds what was asked.
        for (auto& e : bauds) {
            if (e.code == code)
                s.speed = e.baud;
        }
        s.cs8 = (t->c_cflag & CSIZE) == CS8;
        s.parenb = (t->c_cflag & PARENB) != 0;
        s.parodd = (t->c_cflag & PARODD) != 0;
        s.cstopb = (t->c_cflag & CSTOPB) != 0;
        // Raw means that the input, output and local flags cfmakeraw clears are all off. Character
        // size and parity are kept in their own fields and do not count here.
        s.raw = !(t->c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) && !(t->c_oflag & OPOST) &&
                !(t->c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
        Board& b = board();
        std::lock_guard<std::mutex> l(b.serial_mu);
        if (b.serial[port]) {
            // Recorded before the host call and whatever that returns. os::read takes its waiting
            // rule from vmin and vtime.
            b.serial[port]->settings = s;
            b.serial[port]->vmin = t->c_cc[VMIN];
            b.serial[port]->vtime = t->c_cc[VTIME];
        }
    }
    return ::tcsetattr(fd, actions, t);
}

int tcflush(int fd, int queue)
{
    VFile v;
    if (vfile_get(fd, v))
        return fail(ENOTTY);
    return ::tcflush(fd, queue);
}

int cfsetispeed(struct termios* t, speed_t speed) { return ::cfsetispeed(t, speed); }
int cfsetospeed(struct termios* t, speed_t speed) { return ::cfsetospeed(t, speed); }

// ---- system ---------------------------------------------------------------------------------

int mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data)
{
    (void)data;
    Board& b = board();
    std::string src = path_of(source), tgt = path_of(target);
    DevPath d = classify(src);
    // Only a vfat mount from a block device path is accepted; other sources and file systems give
    // EPERM, ahead of the test whether the stick is there.
    if (d.dev != Dev::block || !fstype || std::strcmp(fstype, "vfat") != 0)
        return fail(EPERM);
    if (!dev_exists(d))
        return fail(ENOENT);  // no stick
    {
        std::lock_guard<std::mutex> l(b.sys_mu);
        if (!b.usb_mount.empty())
            return fail(EBUSY);
    }
    struct stat st;
    // The mount point is looked up on the host, so it must exist there as a folder. A failure
    // passes on the host's errno.
    if (::stat(host_of(tgt).c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR);
    struct stat us;
    if (::stat(b.usb().c_str(), &us) != 0 || !S_ISDIR(us.st_mode))
        return fail(ENXIO);  // the stick's folder is gone
    // Nothing is mounted on the host. These three fields are the mount: mounts_read reports them
    // and on_read_only_stick goes by them.
    std::lock_guard<std::mutex> l(b.sys_mu);
    b.usb_mount = tgt;
    b.usb_mount_source = src;
    b.usb_mount_flags = flags;
    return 0;
}

int umount(const char* target)
{
    Board& b = board();
    std::string tgt = path_of(target);
    std::lock_guard<std::mutex> l(b.sys_mu);
    // Takes the mount point and not the device, compared after normalising. With nothing mounted,
    // or another path, the answer is EINVAL.
    if (b.usb_mount.empty() || b.usb_mount != tgt)
        return fail(EINVAL);
    b.usb_mount.clear();
    b.usb_mount_source.clear();
    b.usb_mount_flags = 0;
    return 0;
}

int reboot(int cmd)
{
    // Flushes what the program had buffered before the last line is added. The console queue is
    // finished after that, since _Exit flushes nothing by itself.
    std::fflush(nullptr);
    std::printf("vxsim: reboot (0x%08x): the virtual board restarts - the unit's process ends here\n", unsigned(cmd));
    std::fflush(nullptr);
    console::finish();
    std::_Exit(0);  // as the board's reset would: no destructors, no atexit
}

int sethostname(const char* name, size_t len)
{
    if (!name || len > 64)
        return fail(EINVAL);
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    // len need not match a terminator: the name ends at the first NUL or after len bytes. The
    // host's own name stays as it is.
    b.hostname.assign(name, strnlen(name, len));
    return 0;
}

// ---- network identity -------------------------------------------------------------------------

namespace {
struct IfaceBlock {
    // Has to stay the first member. The list handed out points at ifa[0], and freeifaddrs frees
    // the whole block through that pointer.
    ifaddrs ifa[4];
    sockaddr_ll ll[2];
    sockaddr_in in[4];  // lo addr, lo mask, eth0 addr, eth0 mask
    char names[2][8];
};
}  // namespace

int getifaddrs(struct ifaddrs** list)
{
    if (!list)
        return fail(EFAULT);
    Board& b = board();
    auto* blk = static_cast<IfaceBlock*>(std::calloc(1, sizeof(IfaceBlock)));
    if (!blk)
        return fail(ENOMEM);
    std::strcpy(blk->names[0], "lo");
    std::strcpy(blk->names[1], "eth0");
    // Index 0 is lo and 1 is eth0. The hardware address of lo stays all zero from calloc, and the
    // interface indexes are 1 and 2.
    for (int i = 0; i < 2; ++i) {
        sockaddr_ll& ll = blk->ll[i];
        ll.sll_family = AF_PACKET;
        ll.sll_ifindex = i + 1;
        ll.sll_halen = 6;
        if (i == 1)
            std::memcpy(ll.sll_addr, board_mac, 6);
    }
    // Expects the address in network byte order, which is why the constants go through htonl and
    // eth0_in_ is passed as it is.
    auto in = [](sockaddr_in& s, uint32_t a) {
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = a;
    };
    in(blk->in[0], htonl(INADDR_LOOPBACK));
    in(blk->in[1], htonl(0xFF000000u));
    in(blk->in[2], b.eth0_in_);
    in(blk->in[3], htonl(0xFFFFFF00u));
    // Order as Linux lists them: the link entries, then the IPv4 addresses.
    const int name_of[4] = {0, 1, 0, 1};
    // The entries are the links of lo and eth0, then their IPv4 addresses. Entry 3 takes in[2] as
    // its address and in[3] as its mask; the link entries have no mask, and the last one ends the
    // list.
    for (int i = 0; i < 4; ++i) {
        ifaddrs& e = blk->ifa[i];
        e.ifa_next = i < 3 ? &blk->ifa[i + 1] : nullptr;
        e.ifa_name = blk->names[name_of[i]];
        e.ifa_flags = IFF_UP | IFF_RUNNING | (name_of[i] == 0 ? IFF_LOOPBACK : IFF_BROADCAST | IFF_MULTICAST);
        if (i < 2) {
            e.ifa_addr = reinterpret_cast<sockaddr*>(&blk->ll[i]);
        } else {
            e.ifa_addr = reinterpret_cast<sockaddr*>(&blk->in[(i - 2) * 2]);
            e.ifa_netmask = reinterpret_cast<sockaddr*>(&blk->in[(i - 2) * 2 + 1]);
        }
    }
    *list = &blk->ifa[0];
    return 0;
}

void freeifaddrs(struct ifaddrs* list) { std::free(list); }  // one block, ifa[0] first

int get_hw_addr(const char* ifname, unsigned char mac[6])
{
    if (!ifname)
        return fail(EINVAL);
    if (std::strcmp(ifname, "eth0") == 0) {
        std::memcpy(mac, board_mac, 6);
        return 0;
    }
    if (std::strcmp(ifname, "lo") == 0) {
        std::memset(mac, 0, 6);
        return 0;
    }
    return fail(ENODEV);
}

int bind(int sock, const struct sockaddr* addr, socklen_t len)
{
    Board& b = board();
    if (addr && addr->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
        sockaddr_in in;
        std::memcpy(&in, addr, sizeof in);
        // The firmware's eth0 address need not exist on the host, so that one and INADDR_ANY are
        // both replaced by the host address. Other addresses, loopback for one, are bound as
        // given.
        if (in.sin_addr.s_addr == b.eth0_in_ || in.sin_addr.s_addr == htonl(INADDR_ANY)) {
            std::string board_addr = in.sin_addr.s_addr == b.eth0_in_ ? b.eth0_ : "0.0.0.0";
            in.sin_addr.s_addr = b.host_in_;
            int r = ::bind(sock, reinterpret_cast<const sockaddr*>(&in), sizeof in);
            if (r == 0) {
                sockaddr_in got{};
                socklen_t gl = sizeof got;
                // With port 0 the host picks the port. It is read back so that the record holds
                // the real one, which getsockname matches on.
                if (in.sin_port == 0 && ::getsockname(sock, reinterpret_cast<sockaddr*>(&got), &gl) == 0) {
                    in.sin_port = got.sin_port;  // an ephemeral port
                }
                std::lock_guard<std::mutex> l(b.sys_mu);
                b.binds.push_back(vxsim::Binding{board_addr, b.host_addr_, int(ntohs(in.sin_port))});
            }
            return r;
        }
    }
    return ::bind(sock, addr, len);
}

// Turns the host address back into the one the firmware bound. The host address is the same for
// both kinds of bind, so the recorded port tells whether it was eth0 or INADDR_ANY; the first
// record with that port decides. Without a match the host address stays.
int getsockname(int sock, struct sockaddr* addr, socklen_t* len)
{
    int r = ::getsockname(sock, addr, len);
    Board& b = board();
    if (r == 0 && addr && len && *len >= socklen_t(sizeof(sockaddr_in)) && addr->sa_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(addr);
        if (in->sin_addr.s_addr == b.host_in_) {
            std::lock_guard<std::mutex> l(b.sys_mu);
            for (const auto& e : b.binds) {
                if (e.port == int(ntohs(in->sin_port))) {
                    in->sin_addr.s_addr = e.board_address == "0.0.0.0" ? htonl(INADDR_ANY) : b.eth0_in_;
                    break;
                }
            }
        }
    }
    return r;
}

// ---- thread scheduling ---------------------------------------------------------------------------

int set_thread_policy(pthread_t thread, const char* name, int policy, int priority)
{
    (void)thread;
    // An unknown policy makes these return -1 and is refused together with a priority out of
    // range. Errors come back as the return value, not through errno.
    int lo = ::sched_get_priority_min(policy), hi = ::sched_get_priority_max(policy);
    if (lo < 0 || hi < 0 || priority < lo || priority > hi)
        return EINVAL;  // as pthread_setschedparam
    std::string n = name ? name : "";
    // A set held up here (`fault thread N waitMS NAME`) keeps its caller
    // between whatever it does before and after, as a busy host would.
    if (int e = vxsim::detail::fault_check(vxsim::detail::FaultCall::thread, n))
        return e;
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    // One record a name: a later call with the same name replaces the policy and the priority, and
    // threads without a name share the empty one.
    for (auto& e : b.policies) {
        if (e.name == n) {
            e.policy = policy;
            e.priority = priority;
            return 0;
        }
    }
    b.policies.push_back(vxsim::ThreadPolicy{n, policy, priority});
    return 0;
}

}  // namespace os
