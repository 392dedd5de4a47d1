// Linked into vxsim alone. The unit takes no arguments: it is set up by its
// environment. The command line is read before any static constructor runs
// (.preinit_array), since building the global driver already builds the
// board, which makes the unit root and takes its lock: --help, or any word
// at all, prints the usage and ends with the folder untouched.
//
// The same early hook makes the console safe to lose and the unit's end
// always said: a console whose reader has gone (EPIPE) is no reason to
// stop, and every end of the process leaves one line on standard error,
// after the lines the console queue still holds (platform/console.h).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/console_lines.h"
#include "platform/console.h"

namespace {

constexpr const char usage[] =
    "Usage: vxsim\n"
    "The switcher firmware on its virtual board. It takes no arguments; it is set up\n"
    "by its environment:\n"
    "  VXSIM_ROOT    the unit's root folder (default: the working folder)\n"
    "  VXSIM_SW6     the product switch code, 0 to 7 (default 0, the QX-7400)\n"
    "  VXSIM_ETH0    the IPv4 address the firmware sees on eth0 (default 192.168.100.101)\n"
    "  VXSIM_ADDR    the host address its panel ports listen on (default 127.0.0.1)\n"
    "  VXSIM_FIELDS  paced, stepped or none (default paced)\n"
    "  VXSIM_USB     a host folder that plays the USB stick (default: none)\n"
    "  VXSIM_FAULT   faults armed from the start, as the control socket's fault takes them\n"
    "  VXSIM_SOCKET  the control socket's path, or off (default <root>/vxsim.sock)\n"
    "README.md explains them under \"The virtual board\"; sim/README.md describes the board.\n";

// Only async-signal-safe calls below. Each end line goes out in one
// write(2), so another thread's console line cannot land inside it.
struct end_line {
    char text[96];
    std::size_t used = 0;

    void add(const char* s)
    {
        while (*s != '\0' && used < sizeof text)
            text[used++] = *s++;
    }
    void add_number(int n)
    {
        char digits[12];
        int k = sizeof digits;
        unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
        do {
            digits[--k] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 && k > 1);
        if (n < 0)
            digits[--k] = '-';
        for (; k < static_cast<int>(sizeof digits) && used < sizeof text; ++k)
            text[used++] = digits[k];
    }
    // After what the console has queued, bounded when it takes nothing.
    void say(bool from_signal) const { console::last_line(text, used, from_signal); }
};

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGABRT, SIGTERM,
                             SIGINT,  SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ};

void on_fatal_signal(int sig)
{
    end_line line;
    line.add(console_line::ended_by_signal_prefix);
    line.add_number(sig);
    line.add(" (");
    line.add(sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "?");
    line.add(")\n");
    line.say(true);
    // Ends as the signal would have ended it, so a parent sees the cause.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_exit_status(int status, void*)
{
    end_line line;
    line.add(console_line::ended_with_status_prefix);
    line.add_number(status);
    line.add("\n");
    line.say(false);
}

void at_program_start(int argc, char** argv, char**)
{
    if (argc > 1) {
        const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        if (!asked)
            std::fprintf(stderr, "vxsim: takes no arguments: %s\n", argv[1]);
        std::fputs(usage, asked ? stdout : stderr);
        std::fflush(nullptr);
        console::finish();
        ::_exit(asked ? 0 : 2);
    }
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (const int sig : fatal_signals) {
        // A handler already there (a sanitizer's) keeps its signal.
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_DFL)
            ::sigaction(sig, &sa, nullptr);
    }
    ::on_exit(on_exit_status, nullptr);
}

}  // namespace

// Runs before every static constructor of the program, with its arguments.
[[gnu::used, gnu::section(".preinit_array")]] void (*const vxsim_at_program_start)(int, char**,
                                                                                   char**) = at_program_start;
