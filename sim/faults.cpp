/*
 * Lets a call handed to it go on, or fails it, holds it up or ends the process, and works out the
 * pace of console writes. The list of faults is guarded by mu; whichever of fault_check,
 * fault_command and console_write_pace runs first loads it from VXSIM_FAULT, and fault_command
 * changes it later. fault_check walks the list in order and takes out a fault once it has fired.
 * The console's writes use atomics that arm_console copies from the list, so a change to the
 * console's entry must be followed by arm_console, and one that empties or fills the list by an
 * update of armed.
 */
#include "sim/faults.h"
#include "board/console_lines.h"
#include "platform/console.h"
#include "sim/virtual_board.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

namespace vxsim::detail {

namespace {

struct Fault {
    std::string call;  // a call name or "any"
    // Fires on the nth matching call, counted from 1; parse refuses 0.
    unsigned long nth = 0;
    unsigned long seen = 0;
    int error = 0;           // 0: cut
    // Negative means no pause. A pause leaves error at 0, which also means a cut, so this field
    // has to be tested first.
    long wait_ms = -1;       // a pause instead (wait<ms>)
    unsigned long baud = 0;  // the console's pace (console N baud<B>)
    std::string match;
};

std::mutex mu;
std::vector<Fault> faults;
std::atomic<bool> armed{false};  // faults is not empty: calls need not take mu
std::once_flag from_environment;
// The console fault, read without mu by the console's writes.
std::atomic<unsigned long> console_baud{0};
std::atomic<unsigned long> console_from{0};
std::atomic<unsigned long> console_writes{0};

// Publishes the console fault for readers that hold no lock; the caller holds mu. The last entry
// with a baud wins, and a list without one stores 0, which turns the pace off.
void arm_console(const std::vector<Fault>& all)
{
    unsigned long baud = 0, from = 0;
    for (const Fault& f : all)
        if (f.baud != 0) {
            baud = f.baud;
            from = f.nth;
        }
    // The count and the start go in before the baud: a reader loads the baud first, so one that
    // sees the new pace finds its start already in place.
    console_writes = 0;
    console_from = from;
    console_baud = baud;
}

const char* call_name(FaultCall c)
{
    switch (c) {
    case FaultCall::rename: return "rename";
    case FaultCall::link: return "link";
    case FaultCall::unlink: return "unlink";
    case FaultCall::fsync: return "fsync";
    case FaultCall::create: return "create";
    case FaultCall::thread: return "thread";
    }
    return "?";
}

// Used both ways: parse turns a name into an errno, describe turns it back. The 0 for "cut" has to
// agree with Fault::error.
const struct {
    const char* name;
    int error;
} errors[] = {{"cut", 0}, {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EROFS", EROFS}, {"EACCES", EACCES}, {"EPERM", EPERM}};

// "CALL N ACTION [MATCH]"; "" when it is one, else what is wrong.
std::string parse(const std::vector<std::string>& w, Fault& f)
{
    static const char* const usage =
        "error: usage: fault rename|link|unlink|fsync|create|any|thread N cut|ENOSPC|EIO|EROFS|EACCES|EPERM|waitMS "
        "[MATCH] (MS: up to 5 digits); fault console N baudB";
    // A failed parse may leave f half filled; the callers then drop it.
    if (w.size() < 3 || w.size() > 4)
        return usage;
    f.call = w[0];
    if (f.call == "console") {
        char* end = nullptr;
        errno = 0;
        f.nth = std::strtoul(w[1].c_str(), &end, 10);
        // strtoul accepts a minus sign and wraps the value, so the sign is refused by hand.
        // Overflow shows only in errno, which is why it is zeroed before the call.
        if (w.size() != 3 || w[1].empty() || w[1][0] == '-' || errno != 0 || *end != '\0' || f.nth == 0 ||
            w[2].rfind("baud", 0) != 0 || w[2].size() <= 4 || w[2].size() > 11 ||
            w[2].find_first_not_of("0123456789", 4) != std::string::npos)
            return usage;
        f.baud = std::strtoul(w[2].c_str() + 4, nullptr, 10);
        // The pace is baud / 10 bytes a second and 0 stands for no pace, so 10 is the smallest
        // baud that still gives one. At most 7 digits get this far, so the conversion cannot
        // overflow.
        return f.baud >= 10 ? "" : usage;
    }
    bool known = f.call == "any";
    for (FaultCall c : {FaultCall::rename, FaultCall::link, FaultCall::unlink, FaultCall::fsync, FaultCall::create,
                        FaultCall::thread})
        known = known || f.call == call_name(c);
    char* end = nullptr;
    errno = 0;
    f.nth = std::strtoul(w[1].c_str(), &end, 10);
    if (!known || w[1].empty() || w[1][0] == '-' || errno != 0 || *end != '\0' || f.nth == 0)
        return usage;
    bool action = false;
    for (const auto& e : errors)
        if (w[2] == e.name) {
            f.error = e.error;
            action = true;
        }
    // "wait" and 1 to 5 digits make 5 to 9 characters: "wait250" has 7 and gives 250 ms.
    if (!action && w[2].rfind("wait", 0) == 0 && w[2].size() > 4 && w[2].size() <= 9 &&
        w[2].find_first_not_of("0123456789", 4) == std::string::npos) {
        f.wait_ms = std::strtol(w[2].c_str() + 4, nullptr, 10);
        action = true;
    }
    if (!action)
        return usage;
    f.match = w.size() == 4 ? w[3] : "";
    return "";
}

// Splits at runs of white space, so no word is empty, and a MATCH cannot hold a space when it
// comes through here.
std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// Adds the faults of VXSIM_FAULT to the list; the caller holds mu and then updates armed and the
// console's atomics. An entry that does not parse is reported on stderr and skipped, the rest
// still count.
void load_environment()
{
    const char* v = std::getenv("VXSIM_FAULT");
    if (!v)
        return;
    std::string all = v;
    std::size_t from = 0;
    // The last entry ends at all.size(), which puts from one past it and stops the loop. Empty
    // entries, as after a closing ";", give no words and are passed over.
    while (from <= all.size()) {
        std::size_t to = all.find(';', from);
        if (to == std::string::npos)
            to = all.size();
        const std::vector<std::string> w = words_of(all.substr(from, to - from));
        Fault f;
        if (!w.empty()) {
            if (parse(w, f).empty()) {
                if (f.baud != 0)  // the last console fault given is the console's pace
                    std::erase_if(faults, [](const Fault& g) { return g.baud != 0; });
                faults.push_back(f);
            } else {
                std::fprintf(stderr, "vxsim: VXSIM_FAULT: not a fault: %s\n", all.substr(from, to - from).c_str());
            }
        }
        from = to + 1;
    }
}

// Writes a fault back in the form parse takes, plus its count, such as "fsync 2 EIO (1 seen)".
// Pauses and console faults have error 0 and so start as "cut"; the later tests replace that.
std::string describe(const Fault& f)
{
    std::string action = "cut";
    for (const auto& e : errors)
        if (e.error == f.error)
            action = e.name;
    if (f.wait_ms >= 0)
        action = "wait" + std::to_string(f.wait_ms);
    if (f.baud != 0)
        action = "baud" + std::to_string(f.baud);
    std::string s = f.call + " " + std::to_string(f.nth) + " " + action;
    if (!f.match.empty())
        s += " " + f.match;
    // The console's writes are counted apart, without the lock.
    return s + " (" + std::to_string(f.baud != 0 ? console_writes.load() : f.seen) + " seen)";
}

}  // namespace

int fault_check(FaultCall call, const std::string& path)
{
    std::call_once(from_environment, [] {
        std::lock_guard<std::mutex> l(mu);
        load_environment();
        armed = !faults.empty();
        arm_console(faults);
    });
    // Keeps the usual case, no fault set, free of the lock.
    if (!armed.load())
        return 0;
    std::unique_lock<std::mutex> l(mu);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        Fault& f = *it;
        if (f.baud != 0)
            continue;  // the console's, read by console_write_pace
        // "any" is any file call: a thread's scheduling is named on its own.
        if (f.call == "any" ? call == FaultCall::thread : f.call != call_name(call))
            continue;
        if (!f.match.empty() && path.find(f.match) == std::string::npos)
            continue;
        // With nth 3 the first two matching calls pass and the third fires. Firing leaves the
        // loop, so faults further down the list do not count this call.
        if (++f.seen < f.nth)
            continue;
        if (f.wait_ms >= 0) {
            // Held up, as a slow flash would; other calls go on meanwhile.
            const long ms = f.wait_ms;
            // erase destroys the fault f refers to, hence the copy of the pause; mu is released
            // before the sleep so that other threads' checks are not held up too.
            faults.erase(it);
            armed = !faults.empty();
            l.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        }
        if (f.error == 0) {
            const std::string line = std::string(console_line::power_cut_prefix) + call_name(call) + " " +
                                     std::to_string(f.nth) + ": " + path + "\n";
            // The lines printed before the cut go out first, then this one.
            console::last_line(line.data(), line.size());
            ::kill(::getpid(), SIGKILL);
            ::_exit(137);
        }
        const int e = f.error;
        faults.erase(it);  // a failure happens once
        armed = !faults.empty();
        return e;
    }
    return 0;
}

std::string fault_command(const std::vector<std::string>& words)
{
    // Loading first keeps the order right: otherwise a `fault clear` given before the first
    // checked call would be followed by the environment's faults coming in.
    std::call_once(from_environment, [] {
        std::lock_guard<std::mutex> l(mu);
        load_environment();
        armed = !faults.empty();
        arm_console(faults);
    });
    std::lock_guard<std::mutex> l(mu);
    // words[0] is the command's own name and must be present; its text is not looked at.
    if (words.size() == 1) {
        if (faults.empty())
            return "none";
        std::string s;
        for (const Fault& f : faults)
            s += (s.empty() ? "" : "; ") + describe(f);
        return s;
    }
    if (words.size() == 2 && words[1] == "clear") {
        faults.clear();
        armed = false;
        arm_console(faults);
        return "ok";
    }
    Fault f;
    const std::string why = parse(std::vector<std::string>(words.begin() + 1, words.end()), f);
    if (!why.empty())
        return why;
    // The console has one pace: a new one replaces the one set before.
    if (f.baud != 0)
        std::erase_if(faults, [](const Fault& g) { return g.baud != 0; });
    faults.push_back(f);
    armed = true;
    // Re-arming restarts the console's write count, so a fault on another call must leave it
    // alone.
    if (f.baud != 0)
        arm_console(faults);
    return "ok";
}

unsigned long console_write_pace()
{
    std::call_once(from_environment, [] {
        std::lock_guard<std::mutex> l(mu);
        load_environment();
        armed = !faults.empty();
        arm_console(faults);
    });
    const unsigned long baud = console_baud.load();
    // A write is counted only while a pace is set. fetch_add gives the count before this write,
    // hence the + 1: with "console 3 baud9600" writes 1 and 2 return 0 and write 3 returns 960.
    if (baud == 0 || console_writes.fetch_add(1) + 1 < console_from.load())
        return 0;
    return baud / 10;
}

// The write in hand is already in console_writes, so the count is compared as it stands. This does
// not load the environment: it relies on console_write_pace having run first.
unsigned long console_pace_now()
{
    const unsigned long baud = console_baud.load();
    return baud == 0 || console_writes.load() < console_from.load() ? 0 : baud / 10;
}

}  // namespace vxsim::detail

namespace vxsim {

std::string fault(const std::string& words)
{
    std::vector<std::string> w = detail::words_of(words);
    // fault_command expects the command's name in front, so fault("") becomes the plain `fault`
    // that lists what is armed.
    w.insert(w.begin(), "fault");
    return detail::fault_command(w);
}

}  // namespace vxsim
