// The virtual board object: built on first use, configured from VXSIM_*.
#include "sim/board.h"
#include "platform/console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/tarvos_ioctl.h"

namespace vxsim::detail {

namespace {

// An empty variable counts as unset, so VXSIM_SW6="" gives the fallback just as a missing one
// does. Where the two must differ, the constructor calls getenv itself.
std::string env_or(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string(fallback);
}

// Both files must be there; a directory with just a CMakeLists.txt of its own does not count.
bool holds_sources(const std::string& dir)
{
    struct stat st {};
    return ::stat((dir + "/CMakeLists.txt").c_str(), &st) == 0 &&
           ::stat((dir + "/sim/virtual_board.h").c_str(), &st) == 0;
}

// Makes each prefix in turn: "/a/b" skips the empty one before the first slash, then makes "/a"
// and "/a/b". Results are ignored because most prefixes normally exist already (EEXIST); a root
// that could not be made shows up when hold_root opens its lock file there.
void mkdir_p(const std::string& path)
{
    std::string cur;
    std::size_t i = 0;
    // The last component sets i to size() + 1, which ends the loop. An i equal to size() only
    // follows a trailing slash and makes the same directory again, which does no harm.
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty())
            ::mkdir(cur.c_str(), 0775);
        i = j + 1;
    }
}

// One unit to a root: a second would rewrite the first one's files and
// share its memories. The lock is the unit's for its process's life (the
// descriptor is never closed; an exec or the end of the process lets go).
void hold_root(const std::string& root)
{
    const std::string path = root + "/" + root_lock_name;
    // O_CLOEXEC is what lets an exec drop the lock: without it the new program would inherit the
    // descriptor and keep the root held.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "vxsim: cannot open %s: %s; not starting\n", path.c_str(), std::strerror(errno));
        std::fflush(stderr);
        // _exit runs no atexit handlers and flushes no stdio, so stderr and the console are
        // finished by hand first. The constructor's refusals do the same.
        console::finish();
        ::_exit(1);
    }
    // LOCK_NB makes a second unit fail at once instead of sleeping until the first one ends. The
    // lock belongs to the open file, not to the file's existence, so a lock file left behind by a
    // killed unit does not stop the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "vxsim: a unit is already running in %s; not starting a second one there\n", root.c_str());
        std::fflush(stderr);
        console::finish();
        ::_exit(1);
    }
}

}  // namespace

// Only the unit's own program says otherwise (sim/program/): the tools and
// tests that build a board in a root beside a running unit share it.
[[gnu::weak]] bool holds_its_root() { return false; }

// The order of the steps is the contract here: the environment is checked first, then the root is
// made and locked, then the models are built, and only then do the clock and the control socket
// start. A bad environment exits with status 2, a root that cannot be locked with status 1.
Board::Board() : clock(*this), control(*this)
{
    // The console is often a pipe: keep it line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    // Root: VXSIM_ROOT made absolute, default the working directory.
    char cwd[4096];
    // getcwd fails when the directory was removed or its name does not fit in the buffer; "/" then
    // stands in, so cwds is an absolute name either way.
    std::string cwds = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
    const char* env_root = std::getenv("VXSIM_ROOT");
    // Only the default root is checked. A VXSIM_ROOT that is set is taken as given.
    if (!(env_root && *env_root) && holds_sources(cwds)) {
        // A unit writes its whole file system into its root: never into a checkout.
        std::fprintf(stderr,
                     "vxsim: %s holds the project's sources; set VXSIM_ROOT to a unit root "
                     "(make run uses build/unit)\n",
                     cwds.c_str());
        std::fflush(stderr);
        console::finish();
        ::_exit(2);
    }
    // Never empty, since cwds is not, so root_[0] below is a real character. A relative
    // "build/unit" in "/work" becomes "/work/build/unit"; dots in it are left for the kernel to
    // resolve.
    root_ = env_or("VXSIM_ROOT", cwds.c_str());
    if (root_[0] != '/')
        root_ = cwds + "/" + root_;
    // map_path appends names that start with a slash, so trailing ones go: "/tmp/u//" becomes
    // "/tmp/u". The size test keeps a root of "/" itself.
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    const char* usb = std::getenv("VXSIM_USB");
    if (usb && *usb)
        usb_ = usb;

    int sw6 = std::atoi(env_or("VXSIM_SW6", "0").c_str());
    if (sw6 < 0 || sw6 > 7) {
        std::fprintf(stderr, "vxsim: VXSIM_SW6=%d is not 0 to 7; using 0\n", sw6);
        sw6 = 0;
    }
    sw6_ = sw6;

    eth0_ = env_or("VXSIM_ETH0", "192.168.100.101");
    in_addr a{};
    if (::inet_pton(AF_INET, eth0_.c_str(), &a) != 1) {
        std::fprintf(stderr, "vxsim: VXSIM_ETH0=%s is not an IPv4 address; using 192.168.100.101\n", eth0_.c_str());
        // eth0_in_ is taken from a, not from the string, so the fallback has to be parsed as well.
        eth0_ = "192.168.100.101";
        ::inet_pton(AF_INET, eth0_.c_str(), &a);
    }
    eth0_in_ = a.s_addr;
    // Only an unset VXSIM_ADDR means the default: an empty one is refused.
    const char* addr = std::getenv("VXSIM_ADDR");
    host_addr_ = addr != nullptr ? addr : "127.0.0.1";
    if (::inet_pton(AF_INET, host_addr_.c_str(), &a) != 1) {
        // Another address would put the unit in someone else's block.
        std::fprintf(stderr, "vxsim: VXSIM_ADDR=%s is not an IPv4 address; not starting\n", host_addr_.c_str());
        std::fflush(stderr);
        console::finish();
        ::_exit(2);
    }
    host_in_ = a.s_addr;

    // The environment is sound: only now is the root touched.
    mkdir_p(root_);
    // The directory must exist before the lock file can be created in it, and the lock must be
    // held before anything else is written there.
    if (holds_its_root())
        hold_root(root_);
    // "/dev" must be there before serial_port(1) below, which puts its peer link into it. An
    // existing directory is the normal case on a second run, so the result is ignored.
    for (const char* d : {"/dev", "/home"})
        ::mkdir((root_ + d).c_str(), 0775);  // what the board has

    FieldMode mode = FieldMode::paced;
    std::string f = env_or("VXSIM_FIELDS", "paced");
    if (f == "stepped") {
        mode = FieldMode::stepped;
    } else if (f == "none") {
        mode = FieldMode::none;
    } else if (f != "paced") {
        std::fprintf(stderr, "vxsim: VXSIM_FIELDS=%s is not paced, stepped or none; using paced\n", f.c_str());
    }

    // fpga[1] is the switcher: field_rate_locked reads the video standard from its word 0, and its
    // 8065 words take in switcher_capture_control_word (7959). The ioctl, GPIO and timing methods
    // dereference both pointers without a check, so they must be set before the clock or the
    // socket starts.
    fpga[0] = std::make_unique<FpgaModel>(*this, 0, 957);
    fpga[1] = std::make_unique<FpgaModel>(*this, 1, 8065);
    for (auto& m : fpga)
        m->power_on();

    // Control socket: VXSIM_SOCKET (an extra knob) "off" disables it, a path
    // moves it; default <root>/vxsim.sock.
    std::string sock = env_or("VXSIM_SOCKET", (root_ + "/vxsim.sock").c_str());
    const bool socket_on = sock != "off" && sock != "none";
    // Asked before control.open, after which this board itself could be the one answering, and
    // before serial_port(1), which reads the flag. With the socket off nobody is asked and the
    // links are made.
    link_serial_peers = !socket_on || !ControlServer::answers(sock);
    serial_port(1);  // the peer link exists from the start
    clock.start(mode);

    // Opened last, so that a command arriving at once finds the models, the serial port and the
    // clock in place.
    if (socket_on)
        control.open(sock, true);
    // The board is never destroyed, so no destructor could remove the socket file. The handler
    // calls board() only at exit, not while the object is still being built.
    std::atexit([] { board().control.unlink_if_owned(); });
}

void Board::note_unknown(const std::string& what)
{
    // insert says true only for a text not yet in the set, so each distinct text is printed once
    // until power_cycle empties the set.
    if (unknown.insert(what).second)
        std::fprintf(stderr, "vxsim: not modelled (accepted): %s\n", what.c_str());
}

// ---- kernel driver -----------------------------------------------------------

int Board::tarvos_ioctl_other(unsigned long request, void* arg)
{
    // Takes mu itself, and BoardMutex is not recursive: calling this with mu held would sleep
    // forever. Each refusal is counted in rejected and leaves no record in the request log.
    auto reject = [this](int err) {
        std::lock_guard<vxsim::detail::BoardMutex> l(mu);
        ++rejected;
        errno = err;
        return -1;
    };
    // Single accesses first: nearly every request of a field is one.
    if (request == ioctl_fpga_write || request == ioctl_fpga_read) {
        if (!arg)
            return reject(EFAULT);
        auto* r = static_cast<fpga_access_request*>(arg);
        unsigned f = r->address >> fpga_bus_shift;
        uint32_t port = r->address & ((1u << fpga_bus_shift) - 1);
        if (f > 1 || (port != fpga_address_port && port != fpga_data_port))
            return reject(EINVAL);
        if (request == ioctl_fpga_write) {
            // Locked by hand, not by a guard, because tarvos_write_locked releases mu itself.
            mu.lock();
            return tarvos_write_locked(r);
        }
        return tarvos_read(r);
    }
    if (request == field_interrupt_request) {
        {
            std::lock_guard<vxsim::detail::BoardMutex> l(mu);
            // Logged on arrival, before the wait, so the record's place in the log shows when the
            // field was asked for and not when it came.
            log_request(Request::field, 0, 0, 0, 0, 0);
        }
        return clock.wait();  // blocks without holding mu: register requests go on
    }
    if (request == ioctl_fpga_proc_cleaup) {
        std::lock_guard<vxsim::detail::BoardMutex> l(mu);
        log_request(Request::cleanup, 0, 0, 0, 0, 0);
        return 0;
    }
    if (request == ioctl_fpga_write_block || request == ioctl_fpga_read_block) {
        if (!arg)
            return reject(EFAULT);
        auto* r = static_cast<fpga_block_request*>(arg);
        unsigned f = r->address >> fpga_bus_shift;
        // A count of 0 must be refused because data[0] is read for the log below. The upper limit
        // also keeps the count within the 16 bits LoggedRequest has for it.
        if (f > 1 || r->count == 0 || r->count > fpga_block_max_words)
            return reject(EINVAL);
        std::lock_guard<vxsim::detail::BoardMutex> l(mu);
        FpgaModel& m = *fpga[f];
        if ((r->address & ((1u << fpga_bus_shift) - 1)) != 0) {
            note_unknown("fpga " + std::to_string(f) + ": block request with a port part in its address");
        }
        // Taken before the transfer, so the log shows the address register as the request found
        // it.
        uint32_t ar = m.address_register();
        if (request == ioctl_fpga_write_block) {
            m.write_block(r->data, r->count);
            log_request(Request::write_block, r->address, r->data[0], 1, r->count, ar);
        } else {
            m.read_block(r->data, r->count);
            // Logged after the read, so data[0] is the first word handed back and not what the
            // caller's buffer held before.
            log_request(Request::read_block, r->address, r->data[0], 1, r->count, ar);
        }
        return 0;
    }
    {
        // This scope ends before reject below, which locks mu again.
        std::lock_guard<vxsim::detail::BoardMutex> l(mu);
        char b[64];
        std::snprintf(b, sizeof b, "/dev/tarvos: request 0x%08lx", request);
        note_unknown(b);
    }
    return reject(ENOTTY);
}

// Does the whole write from the start: the inline tarvos_write comes here only when its fast half
// returned false, having changed nothing. The address must already have been checked, since it
// indexes fpga directly.
int Board::tarvos_write_locked(const fpga_access_request* r)
{
    FpgaModel& m = *fpga[r->address >> fpga_bus_shift];
    // An address-port write replaces this register, so it is saved first: with 0x10 in it, a write
    // of 0x20 is logged with address_reg 0x10.
    const uint32_t ar = m.address_register();
    if ((r->address & fpga_data_port) != 0) {
        m.write_data_port(r->data, r->access32 != 0);
    } else {
        m.write_address_port(r->data, r->access32 != 0);
    }
    log_request(Request::write, r->address, r->data, r->access32, 1, ar);
    mu.unlock();
    return 0;
}

int Board::tarvos_read(fpga_access_request* r)
{
    std::lock_guard<vxsim::detail::BoardMutex> l(mu);
    FpgaModel& m = *fpga[r->address >> fpga_bus_shift];
    const uint32_t ar = m.address_register();
    // Stored into the caller's request before the log call, so the record holds the value the
    // caller gets.
    r->data = (r->address & fpga_data_port) != 0 ? m.read_data_port(r->access32 != 0) : m.read_address_port();
    log_request(Request::read, r->address, r->data, r->access32, 1, ar);
    return 0;
}

// release() has already freed the lock, so only the wake-up is left. As a separate function it
// lets the inline write end in a tail call.
int Board::wake_and_return()
{
    mu.wake();
    return 0;
}

// Unrolls the ring, oldest first. After 65,538 requests next is 2, so slots 2 to 65,535 come
// first, then 0 and 1. At exactly 65,536 next is 0 and the second add copies nothing. The caller
// holds mu, as the log can move on otherwise.
std::vector<RequestRecord> Board::request_records() const
{
    std::vector<RequestRecord> out;
    const bool wrapped = req_total >= request_log_capacity;
    const std::size_t next = req_total % request_log_capacity;
    out.reserve(wrapped ? request_log_capacity : next);
    auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const LoggedRequest& r = req_log[i];
            // The stamped bit is taken off to get the Request back. Without it the time is given
            // as 0, because the req_times slot may still hold a time from an earlier lap.
            out.push_back(RequestRecord{Request(r.kind & ~stamped), r.address, r.data, r.access32, r.count,
                                        r.address_reg, (r.kind & stamped) != 0 ? req_times[i] : 0});
        }
    };
    if (wrapped)
        add(next, request_log_capacity);
    add(0, next);
    return out;
}

// ---- GPIO ----------------------------------------------------------------------

// The board's own level on its input lines; -1 for lines it does not drive.
int Board::gpio_board_level_locked(int n)
{
    int sw = sw6_.load();
    switch (n) {
    case 20: return sw & 1;
    case 21: return (sw >> 1) & 1;
    case 93: return (sw >> 2) & 1;
    case 174: return 1;  // network-reset button released
    case 168: return fpga[0]->init_pin();
    case 167: return fpga[1]->init_pin();
    case 32: return fpga[0]->done_pin();
    case 33: return fpga[1]->done_pin();
    case 169:
    case 170:
    case 34:
    case 35:  // FPGAs 2 and 3 are not fitted
    case 87:
    case 90:
    case 91:
    case 111:
    case 5:
    case 7:
    case 8: return 0;
    default: return -1;
    }
}

// The first source that has a level wins: one forced from outside, then the board's own, then the
// output level the firmware set, else 0. A forced level therefore hides even what the firmware
// drives, and a line the board drives reads the board's level even when set as an output.
int Board::gpio_read_locked(int n)
{
    if (n < 0 || n >= gpio_lines)
        return 0;
    const GpioLine& g = gpio[n];
    if (g.drive >= 0)
        return g.drive;
    int b = gpio_board_level_locked(n);
    if (b >= 0)
        return b;
    return g.output ? g.out_level : 0;
}

// Called for every accepted output level, also one equal to the last, so what it calls is given
// levels and not edges: each write of 0 to the FPGA reset line resets both designs again.
void Board::gpio_output_changed_locked(int n, int old_level, int level)
{
    if (n >= 36 && n <= 37) {
        bool mode0 = gpio[0].out_level == 0 && gpio[110].output && gpio[110].out_level == 1;
        fpga[n - 36]->set_prog(level, mode0);
    }
    (void)old_level;
    // Reset lines, active low.
    if (n == 9)
        i2c.hold_hdmi_receivers(0, 2, level == 0);
    if (n == 203)
        i2c.hold_hdmi_receivers(2, 2, level == 0);
    if (n == 175)
        i2c.hold_audio(level == 0);
    if (n == gpio_fpga_reset && level == 0)
        for (auto& f : fpga)
            f->design_reset();
}

void Board::log_gpio_locked(int n, int level) { gpio_events.push(GpioEvent{n, level, now_ns()}); }

// Errors follow sysfs: EBUSY for a line exported twice, EINVAL for a number out of range or for
// unexporting a line that is not exported.
int Board::gpio_export(int n, bool unexport)
{
    std::lock_guard<vxsim::detail::BoardMutex> l(mu);
    // Recorded before the checks, so the log also holds export requests that are then refused.
    if (!unexport)
        gpio_exports.push(n);
    if (n < 0 || n >= gpio_lines) {
        errno = EINVAL;
        return -1;
    }
    GpioLine& g = gpio[n];
    if (unexport) {
        if (!g.exported) {
            errno = EINVAL;
            return -1;
        }
        // Only the flag goes; direction and level stay as they were for the next export.
        g.exported = false;
        return 0;
    }
    if (g.exported) {
        errno = EBUSY;
        return -1;
    }
    g.exported = true;
    return 0;
}

// n must be 0 to 223, as gpio is indexed without a check here and in gpio_write_value.
int Board::gpio_set_direction(int n, const std::string& dir)
{
    std::lock_guard<vxsim::detail::BoardMutex> l(mu);
    GpioLine& g = gpio[n];
    int old = g.output ? g.out_level : -1;
    if (dir == "in") {
        // Turning to an input is neither logged nor passed on to the chips. out_level is kept, but
        // gpio_read_locked uses it only while the line is an output.
        g.output = false;
        return 0;
    }
    int level;
    if (dir == "out" || dir == "low") {
        level = 0;
    } else if (dir == "high") {
        level = 1;
    } else {
        errno = EINVAL;
        return -1;
    }
    g.output = true;
    g.out_level = level;
    log_gpio_locked(n, level);
    // A line that was an input has no old level (-1), so the new one is passed for both.
    gpio_output_changed_locked(n, old < 0 ? level : old, level);
    return 0;
}

int Board::gpio_write_value(int n, int level)
{
    std::lock_guard<vxsim::detail::BoardMutex> l(mu);
    GpioLine& g = gpio[n];
    // Counted before the direction check, so writes refused with EPERM are included.
    ++g.writes;
    if (!g.output) {
        errno = EPERM;  // sysfs refuses a value on an input
        return -1;
    }
    int old = g.out_level;
    g.out_level = level ? 1 : 0;
    log_gpio_locked(n, g.out_level);
    gpio_output_changed_locked(n, old, g.out_level);
    return 0;
}

// ---- field timing seen from the switcher FPGA ------------------------------------

double Board::field_rate_locked() const
{
    // The low four bits of word 0 choose the standard and bit 4 divides its rate by 1.001: 0x10 is
    // code 0 and gives 60 / 1.001, about 59.94, and 0x16 gives about 29.97. Interlaced standards
    // give fields per second, not frames. Until a standard is set the rate is 59.94.
    const FpgaModel& s = *fpga[1];
    if (!s.standard_set())
        return 60.0 / 1.001;
    uint32_t w = s.word(0);
    bool frac = (w & 0x10u) != 0;
    double r;
    switch (w & 0xFu) {
    case 0:
    case 2:
    case 4: r = 60.0; break;  // 1080p60, 1080i60 (fields), 720p60
    case 1:
    case 3:
    case 5:
    case 8: r = 50.0; break;      // 1080p50, 1080i50, 720p50, 625i
    case 6: r = 30.0; break;      // 1080p30
    case 7: r = 25.0; break;      // 1080p25
    // Returns directly because the rate is already divided; bit 4 must not divide it a second
    // time.
    case 9: return 60.0 / 1.001;  // 525i
    default: return 60.0 / 1.001;
    }
    return frac ? r / 1.001 : r;
}

bool Board::interlaced_locked() const
{
    uint32_t c = fpga[1]->word(0) & 0xFu;
    // Before a standard is set this says progressive, whatever word 0 holds.
    return fpga[1]->standard_set() && (c == 2 || c == 3 || c == 8 || c == 9);
}

// ---- serial ports ------------------------------------------------------------------

SerialPort* Board::serial_port(int index)
{
    if (index < 0 || index > 2)
        return nullptr;
    // Held until the port is stored, so two threads opening the same port for the first time
    // cannot each make a pair.
    std::lock_guard<std::mutex> l(serial_mu);
    if (serial[index])
        return serial[index].get();
    auto p = std::make_unique<SerialPort>();
    p->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The peer end can be opened only after grantpt and unlockpt, so both come before the open by
    // name below.
    if (p->master < 0 || ::grantpt(p->master) != 0 || ::unlockpt(p->master) != 0) {
        std::fprintf(stderr, "vxsim: no pseudo-terminal for ttymxc%d: %s\n", index, std::strerror(errno));
        // SerialPort has no destructor that closes its descriptors, so each failure path closes
        // the master itself.
        if (p->master >= 0)
            ::close(p->master);
        return nullptr;
    }
    char name[128];
    if (::ptsname_r(p->master, name, sizeof name) != 0) {
        ::close(p->master);
        return nullptr;
    }
    p->slave_path = name;
    termios t{};
    if (::tcgetattr(p->master, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(p->master, TCSANOW, &t);
    }
    // Keep the peer end open and raw, so nothing echoes back and its settings
    // stay while a test or a terminal program comes and goes.
    p->slave_hold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p->slave_hold >= 0 && ::tcgetattr(p->slave_hold, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(p->slave_hold, TCSANOW, &t);
    }
    std::string link = root_ + "/dev/ttymxc" + std::to_string(index) + ".peer";
    // symlink fails on a name that exists, so a link left by an earlier run is removed first. A
    // failed link is only reported: the port works without it.
    if (link_serial_peers) {
        ::unlink(link.c_str());
        if (::symlink(name, link.c_str()) != 0) {
            std::fprintf(stderr, "vxsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        }
    }
    // Stored only once complete. A failed attempt leaves the slot empty, and the next call tries
    // again.
    serial[index] = std::move(p);
    return serial[index].get();
}

// ---- paths ---------------------------------------------------------------------------

std::string Board::normalise(const std::string& in)
{
    // Component by component into out: "" and "." dropped, ".." takes the
    // last one off. Every file name goes through here.
    std::string out;
    // The result is at most one character longer than the input ("a" becomes "/a"), so one
    // allocation is enough.
    out.reserve(in.size() + 1);
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t j = in.find('/', i);
        if (j == std::string::npos)
            j = in.size();
        const std::size_t n = j - i;
        // Nothing to add for these. As a trace, "a/./b/../c" grows to "/a", stays there for ".",
        // becomes "/a/b", drops back to "/a" and ends as "/a/c".
        if (n == 0 || (n == 1 && in[i] == '.')) {
        } else if (n == 2 && in[i] == '.' && in[i + 1] == '.') {
            const std::size_t last = out.rfind('/');
            // With out already empty a ".." does nothing, so "../../x" gives "/x".
            out.resize(last == std::string::npos ? 0 : last);
        } else {
            out += '/';
            out.append(in, i, n);
        }
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

std::string Board::map_path(const std::string& board_path)
{
    std::string p = normalise(board_path);  // relative names live in "/", the unit's working directory
    {
        std::lock_guard<std::mutex> l(sys_mu);
        // Both are needed to redirect: a mount point the firmware set and a host directory from
        // VXSIM_USB. Otherwise the names go into the root like any others.
        if (!usb_mount.empty() && !usb_.empty()) {
            if (p == usb_mount)
                return usb_;
            // The slash in the comparison keeps whole components together: with a mount on
            // "/mnt/usb", "/mnt/usb/a" maps to usb_ + "/a", while "/mnt/usb2/a" stays in the root.
            if (p.compare(0, usb_mount.size() + 1, usb_mount + "/") == 0)
                return usb_ + p.substr(usb_mount.size());
        }
    }
    if (p == "/")
        return root_;
    return root_ + p;
}

std::string Board::usb()
{
    std::lock_guard<std::mutex> l(sys_mu);
    return usb_;
}

// ---- power cycle ----------------------------------------------------------------------

void Board::power_cycle()
{
    {
        // The locks are taken one after another, never nested, so the cycle is not one atomic
        // step: another thread can see the FPGAs reset while the old mount is still recorded.
        std::lock_guard<vxsim::detail::BoardMutex> l(mu);
        for (auto& m : fpga)
            m->power_on();
        // This also drops levels forced from outside, as drive goes back to -1.
        for (auto& g : gpio)
            g = GpioLine{};
        // The old records stay in memory but cannot be reached once req_total is 0. The epoch is
        // not moved, so later time stamps go on counting from when the board was built.
        clear_requests();
        gpio_events.clear();
        gpio_exports.clear();
        unknown.clear();
        audio.reset();
    }
    i2c.reset_all();
    i2c.clear_log();
    clock.reset_count();
    {
        std::lock_guard<std::mutex> l(sys_mu);
        hostname.clear();
        policies.clear();
        binds.clear();
        // map_path stops redirecting until the firmware mounts again; usb_ itself is kept.
        usb_mount.clear();
        usb_mount_source.clear();
        usb_mount_flags = 0;
    }
    syncs = 0;
    fsyncs = 0;
    std::lock_guard<std::mutex> l(serial_mu);
    // Ports are reset in place, not replaced, so pointers from serial_port stay valid, and a
    // program on the peer end keeps its connection.
    for (auto& s : serial) {
        if (s) {
            s->settings = SerialSettings{};
            s->vmin = 1;
            s->vtime = 0;
            s->dropped = 0;
        }
    }
}

// The result is a string literal, not to be freed; a policy not listed gives "SCHED_?" and never
// null.
const char* policy_name(int policy)
{
    switch (policy) {
    case SCHED_OTHER: return "SCHED_OTHER";
    case SCHED_FIFO: return "SCHED_FIFO";
    case SCHED_RR: return "SCHED_RR";
#ifdef SCHED_BATCH
    case SCHED_BATCH: return "SCHED_BATCH";
#endif
#ifdef SCHED_IDLE
    case SCHED_IDLE: return "SCHED_IDLE";
#endif
    default: return "SCHED_?";
    }
}

}  // namespace vxsim::detail
