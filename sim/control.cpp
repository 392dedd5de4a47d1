// The control socket: one text command a line, one reply line each; an error
// reply starts with "error: ". This is the list of its commands, all of them
// (ARCHITECTURE.md points here; `help` gives them in one line):
//   fields                 field interrupts delivered so far
//   step N                 stepped mode: N fields, "ok" once the field thread waits again
//   reg F W                word W of FPGA F, 0x%08x
//   regs F FILE            all register words of FPGA F, little-endian u32, to FILE; "ok"
//   requests               "write=%u read=%u write_block=%u read_block=%u field=%u"
//   requests reset         zero the counts and the log; "ok"
//   gpio N / gpio N L      level of GPIO N / drive input N to L; "ok"
//   press N / release N    hold GPIO N low / let it go; "ok"
//   i2c B A R              register R of the chip at A on bus B (si5344: 16-bit R), 0x%02x
//   store F A N FILE       N frame-store words of FPGA F from word address A to FILE; "ok"
//   png store F N FILE [L] store frame N of FPGA F as PNG (L: 1080p, 1080i, 720p, logo W H)
//   policy                 "name policy priority; ..." (policy as SCHED_FIFO, SCHED_RR, SCHED_OTHER)
//   serial                 "speed=%u cs8=%d parenb=%d parodd=%d cstopb=%d raw=%d" (speed in baud)
//   hostname               the host name the firmware set ("" before: an empty line)
//   fieldmode [M]          the field mode / switch it to paced, stepped or none
//   input N STD|none       a signal of standard STD (0..13) on video input N (1..12), or none; "ok"
//   input N picture FILE|none  a PNG on input N's frames in the store (sim/input_pictures.cpp); "ok"
//   hdmi N plugged|unplugged   a monitor on HDMI output N (1..3) or none; "ok"
//   reference STD|none     a reference of standard STD on the reference input, or none; "ok"
//   edid N FILE            the 256 EDID bytes the unit wrote into HDMI receiver N (1..4), to FILE; "ok"
//                          (the video signals: sim/video_signals.cpp)
//   audio N LEVEL|none     input N's audio (1..12; 13..17 the other meter channels) at LEVEL dBFS, or
//                          none; `audio N` tells it
//   png overlay FILE       the menu overlay over the output raster as PNG (sim/picture.h); "ok"
//   png mv1|mv2 FILE       a multiviewer output as PNG (sim/picture.h); "ok"
//   fault CALL N ACTION [MATCH]  the Nth rename|link|unlink|fsync|create|any call whose path holds
//                          MATCH (or thread: a thread policy set, the path its name) fails once with ACTION (ENOSPC, EIO, EROFS, EACCES, EPERM), is held
//                          up once (waitMS, MS of 1 to 5 digits: up to 99999), or, with "cut", ends
//                          the unit as a power cut would (sim/faults.h); `fault` lists them,
//                          `fault clear` drops them
//   fault console N baudB  from the Nth console write on, the console drains at B baud (a serial
//                          line); it replaces a console fault set before
//   console                "lines=%lu dropped=%lu": lines the console queue took and dropped (platform/console.h)
//   help                   the commands, "; " between them
//   quit                   "ok", then the unit ends as at power-off (exit status 0)
// FILE: an absolute host path, or a path relative to the unit root.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "board/console_lines.h"
#include "platform/console.h"
#include "sim/board.h"
#include "sim/faults.h"
#include "sim/store_png.h"
#include "sim/picture.h"

namespace vxsim::detail {

namespace {

bool number(const std::string& s, unsigned long long& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0' && s[0] != '-';
}

std::string host_file(Board& b, const std::string& f) { return f[0] == '/' ? f : b.root_ + "/" + f; }

bool write_words(const std::string& path, const std::vector<uint32_t>& w)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<unsigned char> bytes(w.size() * 4);
    for (std::size_t i = 0; i < w.size(); ++i) {
        bytes[4 * i] = static_cast<unsigned char>(w[i]);
        bytes[4 * i + 1] = static_cast<unsigned char>(w[i] >> 8);
        bytes[4 * i + 2] = static_cast<unsigned char>(w[i] >> 16);
        bytes[4 * i + 3] = static_cast<unsigned char>(w[i] >> 24);
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The store copy goes in pieces, each under the board lock on its own, so a
// large copy never stops the field clock.
constexpr std::size_t store_piece_words = 1u << 16;

bool write_store(const std::string& path, unsigned fpga, uint64_t first, uint64_t count)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    std::vector<unsigned char> bytes;
    for (uint64_t done = 0; ok && done < count;) {
        const std::size_t n = std::size_t(std::min<uint64_t>(store_piece_words, count - done));
        const std::vector<uint32_t> w = vxsim::store_words(fpga, first + done, n);
        bytes.resize(w.size() * 4);
        for (std::size_t i = 0; i < w.size(); ++i) {
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + std::size_t(k)] = static_cast<unsigned char>(w[i] >> (8 * k));
        }
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        done += n;
    }
    return std::fclose(f) == 0 && ok;
}

// One line, as `help` answers.
const char* const command_list =
    "fields; step N; reg F W; regs F FILE; requests [reset]; gpio N [L]; press N; release N; "
    "i2c B A R; store F A N FILE; policy; serial; hostname; fieldmode [paced|stepped|none]; "
    "input N STD|none; input N picture FILE|none; hdmi N plugged|unplugged; reference STD|none; edid N FILE; audio N "
    "[LEVEL|none]; "
    "png WHAT FILE (WHAT overlay, mv1, mv2, or store F N); fault [CALL N ACTION [MATCH]|clear]; console; "
    "help; quit";

const char* mode_name(FieldMode m)
{
    switch (m) {
    case FieldMode::paced: return "paced";
    case FieldMode::stepped: return "stepped";
    default: return "none";
    }
}

}  // namespace

std::string video_command(Board& b, const std::vector<std::string>& t);

[[noreturn]] void power_off()
{
    std::fflush(nullptr);
    // The unit's last line, as every end of it has one.
    char said[96];
    const int n =
        std::snprintf(said, sizeof said, "%s0 (powered off by quit)\n", console_line::ended_with_status_prefix);
    console::last_line(said, static_cast<std::size_t>(n));
    std::_Exit(0);
}

std::string Board::command(const std::string& line, bool* quit)
{
    if (quit)
        *quit = false;
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;)
        t.push_back(w);
    if (t.empty())
        return "error: empty command";
    const std::string& c = t[0];
    unsigned long long a = 0, b = 0, n = 0;
    auto usage = [&](const char* u) { return std::string("error: usage: ") + u; };

    if (c == "fields" && t.size() == 1)
        return std::to_string(clock.fields());
    if (c == "step") {
        if (t.size() != 2 || !number(t[1], n))
            return usage("step N");
        if (clock.mode() != FieldMode::stepped)
            return "error: the field clock is not stepped";
        if (!clock.step(unsigned(n), std::chrono::seconds(60)))
            return "error: no field request waiting";
        return "ok";
    }
    if (c == "reg") {
        if (t.size() != 3 || !number(t[1], a) || !number(t[2], b))
            return usage("reg F W");
        if (a > 1)
            return "error: no FPGA " + t[1];
        if (b >= vxsim::fpga_word_count(unsigned(a)))
            return "error: no word " + t[2];
        char r[16];
        std::snprintf(r, sizeof r, "0x%08x", vxsim::fpga_word(unsigned(a), b));
        return r;
    }
    if (c == "regs") {
        if (t.size() != 3 || !number(t[1], a))
            return usage("regs F FILE");
        if (a > 1)
            return "error: no FPGA " + t[1];
        if (!write_words(host_file(*this, t[2]), vxsim::fpga_words(unsigned(a)))) {
            return "error: cannot write " + t[2];
        }
        return "ok";
    }
    if (c == "requests") {
        if (t.size() == 1)
            return vxsim::requests_text();
        if (t.size() == 2 && t[1] == "reset") {
            vxsim::reset_request_counts();
            return "ok";
        }
        return usage("requests [reset]");
    }
    if (c == "gpio") {
        if (t.size() < 2 || t.size() > 3 || !number(t[1], a) || a >= unsigned(gpio_lines))
            return usage("gpio N [L]");
        if (t.size() == 2)
            return std::to_string(vxsim::gpio_level(int(a)));
        if (!number(t[2], b) || b > 1)
            return usage("gpio N L (L 0 or 1)");
        vxsim::gpio_drive(int(a), int(b));
        return "ok";
    }
    if (c == "press" || c == "release") {
        if (t.size() != 2 || !number(t[1], a) || a >= unsigned(gpio_lines))
            return usage("press N / release N");
        if (c == "press") {
            vxsim::gpio_press(int(a));
        } else {
            vxsim::gpio_release(int(a));
        }
        return "ok";
    }
    if (c == "i2c") {
        unsigned long long r = 0;
        if (t.size() != 4 || !number(t[1], a) || !number(t[2], b) || !number(t[3], r))
            return usage("i2c B A R");
        if (a > 2)
            return "error: no bus " + t[1];
        int v = vxsim::i2c_reg(int(a), int(b), unsigned(r));
        char out[64];
        if (v < 0) {
            std::snprintf(out, sizeof out, "error: no chip at 0x%02x on bus %llu", unsigned(b), a);
        } else {
            std::snprintf(out, sizeof out, "0x%02x", unsigned(v));
        }
        return out;
    }
    if (c == "store") {
        if (t.size() != 5 || !number(t[1], a) || !number(t[2], b) || !number(t[3], n)) {
            return usage("store F A N FILE");
        }
        if (a > 1)
            return "error: no FPGA " + t[1];
        if (n > (1ull << 26))
            return "error: too many words";
        if (!write_store(host_file(*this, t[4]), unsigned(a), b, n)) {
            return "error: cannot write " + t[4];
        }
        return "ok";
    }
    if (c == "policy" && t.size() == 1)
        return vxsim::policy_text();
    if (c == "serial" && t.size() == 1)
        return vxsim::serial_text(1);
    if (c == "hostname" && t.size() == 1)
        return vxsim::hostname();
    if (c == "fieldmode") {
        if (t.size() == 1)
            return mode_name(clock.mode());
        if (t.size() == 2) {
            for (FieldMode m : {FieldMode::paced, FieldMode::stepped, FieldMode::none}) {
                if (t[1] == mode_name(m)) {
                    clock.set_mode(m);
                    return "ok";
                }
            }
        }
        return usage("fieldmode [paced|stepped|none]");
    }
    if (std::string r = video_command(*this, t); !r.empty())
        return r;
    if (c == "png" && t.size() >= 2 && t[1] == "store")
        return store_png_command(t, root_);
    if (c == "audio")
        return audio_command(t);
    if (c == "png" && t.size() >= 2 && t[1] == "overlay")
        return vxsim::png_overlay_command(t, root_);
    if (c == "png" && t.size() >= 2 && (t[1] == "mv1" || t[1] == "mv2"))
        return vxsim::png_multiviewer_command(t, root_);
    if (c == "png")
        return "error: png is not available yet";
    if (c == "fault")
        return fault_command(t);
    if (c == "console" && t.size() == 1)
        return "lines=" + std::to_string(console::queued_lines()) +
               " dropped=" + std::to_string(console::dropped_lines());
    if (c == "help" && t.size() == 1)
        return command_list;
    if (c == "quit" && t.size() == 1) {
        if (quit)
            *quit = true;
        return "ok";
    }
    return "error: unknown command: " + line;
}

// ---- the server -------------------------------------------------------------------

bool ControlServer::answers(const std::string& path)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof sa.sun_path)
        return false;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (probe >= 0)
        ::close(probe);
    return live;
}

bool ControlServer::open(const std::string& path, bool take_over_stale)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        std::fprintf(stderr, "vxsim: control socket path too long, no control socket: %s\n", path.c_str());
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);

    // Two units starting at once in the same root must not both decide the
    // socket is stale: the check and the bind happen under a lock on the
    // socket's directory.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int lock = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    auto unlock = [&] {
        if (lock >= 0)
            ::close(lock);  // releases the lock
    };

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        unlock();
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        bool retried = false;
        if (errno == EADDRINUSE && take_over_stale) {
            if (answers(path)) {
                std::fprintf(stderr, "vxsim: control socket %s is served by another unit; this one has none\n",
                             path.c_str());
            } else {
                ::unlink(path.c_str());  // stale, left by a unit that ended
                retried = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            }
        }
        if (!retried) {
            if (errno != EADDRINUSE) {
                std::fprintf(stderr, "vxsim: no control socket at %s: %s\n", path.c_str(), std::strerror(errno));
            }
            ::close(fd);
            unlock();
            return false;
        }
    }
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        unlock();
        return false;
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    unlock();
    {
        std::lock_guard<std::mutex> l(mu_);
        listeners_.push_back(Listener{path, fd, st.st_ino, st.st_dev, ::getpid()});
    }
    std::thread([this, fd] { accept_loop(fd); }).detach();
    return true;
}

std::string ControlServer::path()
{
    std::lock_guard<std::mutex> l(mu_);
    return listeners_.empty() ? std::string() : listeners_.front().path;
}

void ControlServer::unlink_if_owned()
{
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& s : listeners_) {
        struct stat st {};
        if (s.owner != ::getpid())
            continue;  // a forked child does not take its parent's socket away
        if (::stat(s.path.c_str(), &st) == 0 && st.st_ino == s.ino && st.st_dev == s.dev)
            ::unlink(s.path.c_str());
    }
}

void ControlServer::accept_loop(int fd)
{
    for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return;
        }
        std::thread([this, c] { serve(c); }).detach();
    }
}

namespace {
// A command is a short line; a longer one is no command, and buffering it
// without bound would cost memory and time growing with its length.
constexpr std::size_t max_line = 4096;
// Every client holds a thread; a unit is driven by a test or two at once.
constexpr int max_clients = 16;
std::atomic<int> clients{0};

void send_all(int c, const std::string& text)
{
    std::size_t off = 0;
    while (off < text.size()) {
        ssize_t w = ::send(c, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        off += std::size_t(w);
    }
}
}  // namespace

void ControlServer::serve(int c)
{
    if (clients.fetch_add(1) >= max_clients) {
        send_all(c, "error: too many clients\n");
        clients.fetch_sub(1);
        ::close(c);
        return;
    }
    std::string buf;
    char chunk[1024];
    for (;;) {
        ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buf.append(chunk, std::size_t(n));
        if (buf.find('\n') == std::string::npos && buf.size() > max_line) {
            send_all(c, "error: line too long\n");
            break;
        }
        std::size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            bool quit = false;
            send_all(c, board_.command(line, &quit) + "\n");
            if (quit) {
                unlink_if_owned();
                power_off();
            }
        }
    }
    clients.fetch_sub(1);
    ::close(c);
}

}  // namespace vxsim::detail
