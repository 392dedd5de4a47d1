// The main routine and the two program-wide statics. Linked only into the
// programs, never into a test: building the global driver touches the board.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/product_identity.h"
#include "board/console_lines.h"
#include "engine/vxproc_driver.h"
#include "platform/console.h"
#include "remote/network_driver.h"
#include "state/switcher_state.h"

namespace {

// The console is often a pipe or a serial line, slow or not read at all:
// every thread's lines go through the console's queue, so none waits for
// it. Started before every static constructor (the driver's already
// prints); whatever is queued goes out at the end, before any last line.
void start_console(int, char**, char**)
{
    console::start(console_line::console_dropped_prefix, console_line::console_dropped_suffix,
                   console_line::console_dropped_one_suffix);
    std::atexit([] { console::finish(); });
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const console_at_program_start)(int, char**,
                                                                                     char**) = start_console;

// A signal that ends the process writes out what is queued first (the
// lines just before a crash are the ones wanted), then ends it as the
// signal would have. Only where no one handles the signal already (the
// virtual board says its end itself; a sanitizer keeps its own).
void on_fatal_signal(int sig)
{
    console::finish(true);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void drain_console_at_fatal_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_DFL)
            ::sigaction(sig, &sa, nullptr);
    }
}

switcher_state unit_state{};
Cvxproc_driver unit_driver;

}  // namespace

int main()
{
    drain_console_at_fatal_signals();
    int product_line = 3;
    int variant = 0;
    get_product_id(unit_driver.board(), &product_line, &variant);
    const int build_number = effective_build_number(get_build_number(), variant);

    print_banner(product_line, variant);

    if (!unit_driver.initialise(unit_state, product_line, variant, build_number)) {
        std::printf("Initialisation failure, so stopping .... \n");
        // Whatever started the unit must see that it did not come up.
        return 1;
    }
    console_line::initialisation_done.print();
    start_field_interrupt_thread(unit_driver, unit_state);

    console_line::background_wait.print();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    // Panel ports that are not open by now are said to be late, with what the
    // set-up waits for, and again every 30 s while they stay closed.
    std::string waiting = network_driver::setup_waiting_for();
    if (!waiting.empty())
        console_line::panel_ports_late.print(waiting.c_str());
    console_line::background_start.print();

    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        field_timer_tick(unit_driver, unit_state);
        if (!waiting.empty() && tick % 600 == 0) {
            waiting = network_driver::setup_waiting_for();
            if (!waiting.empty())
                std::printf("Panel ports still not open: waiting for %s\n", waiting.c_str());
        }
    }
}
