// Linked into vxsim alone. The unit takes no arguments: it is set up by its
// environment. The command line is read before any static constructor runs
// (.preinit_array), since building the global driver already builds the
// board, which makes the unit root and takes its lock: --help, or any word
// at all, prints the usage and ends with the folder untouched.
//
// The same early hook makes the console safe to lose and the unit's end
// always said: a console whose reader has gone (EPIPE) is no reason to
// stop, and every end of the process leaves one line on standard error.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Only async-signal-safe calls below: write(2) of fixed texts and digits.
void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

void say_number(int n)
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
    (void)!::write(STDERR_FILENO, digits + k, sizeof digits - static_cast<unsigned>(k));
}

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGABRT, SIGTERM,
                             SIGINT,  SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ};

void on_fatal_signal(int sig)
{
    say("vxsim: ended by signal ");
    say_number(sig);
    say(" (");
    say(sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "?");
    say(")\n");
    // Ends as the signal would have ended it, so a parent sees the cause.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_exit_status(int status, void*)
{
    say("vxsim: ended with exit status ");
    say_number(status);
    say("\n");
}

void at_program_start(int argc, char** argv, char**)
{
    if (argc > 1) {
        const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        if (!asked)
            std::fprintf(stderr, "vxsim: takes no arguments: %s\n", argv[1]);
        std::fputs(usage, asked ? stdout : stderr);
        std::fflush(nullptr);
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
