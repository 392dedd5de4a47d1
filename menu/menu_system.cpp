#include "menu/menu_system.h"
#include "board/console_lines.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "board/vxproc_event.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "platform/os.h"
#include "state/control_tree.h"

#include "render/language_table.h"
#include "menu/menu_manager.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

// The ring: writers fill a slot, then publish menu_in_ptr (release); the
// pump, its only reader, reads the slot after it has seen the index move
// (acquire). The slots are words of their own so that a slot being filled
// for a later round never tears one the pump is reading.
struct ring_slot {
    std::atomic<int32_t> command{0};
    std::atomic<int32_t> param{0};
};
ring_slot menu_command_ring[menu_queue::slots];
std::atomic<int32_t> menu_in_ptr{0};
std::atomic<int32_t> menu_out_ptr{0};
std::mutex menu_ring_lock;

// Hand-over between the pump and the menu thread: 0 = the thread is idle.
std::atomic<int32_t> current_menu_command{0};
std::atomic<int32_t> current_menu_param{0};

std::atomic<uint8_t> menu_on{0};

// Kept for the life of the process: the menu thread waits on it and is
// never joined, so it must outlive every static destructor.
vxproc_event& menu_event = *new vxproc_event;

std::atomic<int32_t> product_line_copy{0};
std::atomic<int32_t> variant_copy{0};
std::atomic<vxproc_menu_gadget_driver*> renderer_copy{nullptr};
std::atomic<CTarvos_Control*> tree_copy{nullptr};
std::atomic<bool> thread_started{false};

int fill_level(int in, int out)
{
    int level = in - out;
    if (level < 0)
        level += menu_queue::slots;
    return level;
}

void* menu_thread(void*)
{
    for (;;) {
        menu_event.wait();
        menu_event.reset();
        const int32_t command = current_menu_command.load(std::memory_order_acquire);
        if (command == 0)
            continue;
        run_menu_command(command, current_menu_param.load(std::memory_order_relaxed));
        current_menu_command.store(0, std::memory_order_release);
    }
    return nullptr;
}

// Mailbox message 1 {command, param}: every one at the head goes into the
// ring; a head with another id ends the relay.
void relay_menu_messages()
{
    mailbox_message m{};
    while (take_message_if(msg_menu_command, &m))
        add_menu_command(m.w1, m.w2);
}

// The menu language setting into the language table. Only the pump writes
// it, and only while the menu thread is idle: a command is drawn wholly in
// the language in force when it was handed over, whether the menu was shown
// or not.
void copy_menu_language()
{
    if (CTarvos_Control* tree = tree_copy.load(std::memory_order_relaxed))
        set_language_index(tree->system.menu_language.get_int());
}

// The menu style and key mode into the renderer's palette, which a command
// draws with. The field job wrote them before this field's pump; a panel may
// have changed them since, and the watch that queued the redraw saw the new
// value.
void copy_menu_look()
{
    CTarvos_Control* tree = tree_copy.load(std::memory_order_relaxed);
    vxproc_menu_gadget_driver* renderer = renderer_copy.load(std::memory_order_acquire);
    if (tree != nullptr && renderer != nullptr)
        renderer->set_menu_look(tree->system.menu_style.get_int(), tree->system.menu_key_mode.get_int());
}

bool queue_menu_command(int command, int param)
{
    std::lock_guard<std::mutex> hold(menu_ring_lock);
    const int32_t in = menu_in_ptr.load(std::memory_order_relaxed);
    const int32_t out = menu_out_ptr.load(std::memory_order_acquire);
    const int level = fill_level(in, out);
    std::printf("add_menu_command: menu_in_ptr: %d, menu_out_ptr: %d, level: %d\n", in, out, level);
    console_line::menu_command.print(command, param);
    if (level > menu_queue::slots - 2)
        return false;
    menu_command_ring[in].command.store(command, std::memory_order_relaxed);
    menu_command_ring[in].param.store(param, std::memory_order_relaxed);
    menu_in_ptr.store((in + 1) % menu_queue::slots, std::memory_order_release);
    return true;
}

// Whether a command waits in the ring (not yet handed over). The pump, the
// ring's only reader, asks: the slots it looks at are published.
bool ring_holds(int command)
{
    const int32_t in = menu_in_ptr.load(std::memory_order_acquire);
    for (int32_t i = menu_out_ptr.load(std::memory_order_relaxed); i != in; i = (i + 1) % menu_queue::slots)
        if (menu_command_ring[i].command.load(std::memory_order_relaxed) == command)
            return true;
    return false;
}

struct menu_look {
    int32_t style, key_mode, language, extended;
    bool operator==(const menu_look& o) const
    {
        return style == o.style && key_mode == o.key_mode && language == o.language && extended == o.extended;
    }
};
// The look the watch saw last (field thread only).
menu_look seen_look{0, 0, 0, 0};

void hand_over()
{
    const int32_t in = menu_in_ptr.load(std::memory_order_acquire);
    const int32_t out = menu_out_ptr.load(std::memory_order_relaxed);
    if (in == out || current_menu_command.load(std::memory_order_acquire) != 0)
        return;
    copy_menu_language();
    copy_menu_look();
    const ring_slot& slot = menu_command_ring[out];
    current_menu_param.store(slot.param.load(std::memory_order_relaxed), std::memory_order_relaxed);
    const int32_t command = slot.command.load(std::memory_order_relaxed);
    menu_out_ptr.store((out + 1) % menu_queue::slots, std::memory_order_release);
    current_menu_command.store(command, std::memory_order_release);
    menu_event.set();
}

}  // namespace

bool watch_menu_changes(CTarvos_Menu& page)
{
    bool changed = page.values_changed();
    bool refreshed = false;
    const int watches = page.watch_count();
    for (int i = 0; i < watches; ++i) {
        int id = 0;
        if (page.watch_changed(i, id)) {
            add_menu_command(menu_command_code::refresh, 0);
            changed = false;
            refreshed = true;
        }
    }
    if (page.shown_caption_changed() && !refreshed) {
        add_menu_command(menu_command_code::refresh, 0);
        changed = false;
        refreshed = true;
    }
    if (changed)
        add_menu_command(menu_command_code::update, 0);
    return refreshed;
}

void watch_menu_look(CTarvos_Control& tree, bool shown, bool refresh_queued)
{
    const menu_look now{tree.system.menu_style.get_int(), tree.system.menu_key_mode.get_int(),
                        tree.system.menu_language.get_int(), tree.system.extended_menus.get_int()};
    if (now == seen_look)
        return;
    // A refresh still in the ring is handed over later, with the look in
    // force then: one is enough, and a burst of changes cannot fill the
    // ring with refreshes and so lose the last one.
    if (shown && !refresh_queued && !ring_holds(menu_command_code::refresh) &&
        !queue_menu_command(menu_command_code::refresh, 0))
        return;  // the ring is full: try again next field
    seen_look = now;
}

void add_menu_command(int command, int param) { queue_menu_command(command, param); }

namespace menu_queue {

int level()
{
    return fill_level(menu_in_ptr.load(std::memory_order_acquire), menu_out_ptr.load(std::memory_order_acquire));
}

int current_command() { return current_menu_command.load(std::memory_order_acquire); }

menu_command peek(int n)
{
    if (n < 0 || n >= level())
        return {0, 0};
    const ring_slot& s = menu_command_ring[(menu_out_ptr.load(std::memory_order_acquire) + n) % slots];
    return {s.command.load(std::memory_order_relaxed), s.param.load(std::memory_order_relaxed)};
}

void clear()
{
    std::lock_guard<std::mutex> hold(menu_ring_lock);
    menu_out_ptr.store(menu_in_ptr.load(std::memory_order_relaxed), std::memory_order_release);
    current_menu_command.store(0, std::memory_order_release);
    current_menu_param.store(0, std::memory_order_relaxed);
}

}  // namespace menu_queue

int frame_rate_of_standard(int hardware_standard)
{
    return hardware_standard_row_of(hardware_standard).fifty_hz ? 50 : 60;
}

void run_menu_command(int command, int param)
{
    menu_manager& m = the_menu_manager();
    const bool shown = menu_system::is_menu_shown();
    switch (command) {
    case menu_command_code::menu:
        m.key_menu();
        add_menu_command(menu_command_code::refresh, 0);
        break;
    case menu_command_code::up:
        if (shown)
            m.key_up();
        break;
    case menu_command_code::down:
        if (shown)
            m.key_down();
        break;
    case menu_command_code::left:
        if (shown)
            m.key_left();
        break;
    case menu_command_code::right:
        if (shown)
            m.key_right();
        break;
    case menu_command_code::select:
        if (shown)
            m.key_select();
        break;
    case menu_command_code::go_to_page: m.go_to_page(param); break;
    case menu_command_code::reset_to_default: m.reset_to_default(); break;
    case menu_command_code::update: m.update_menus(); break;
    case menu_command_code::refresh: m.refresh(); break;
    case menu_command_code::open_confirm: m.open_dialog(0, param); break;
    case menu_command_code::dialog_yes: m.dialog_yes(); break;
    case menu_command_code::dialog_no: m.dialog_no(); break;
    case menu_command_code::open_network: m.open_dialog(3, param); break;
    case menu_command_code::open_clip_settings: m.open_dialog(4, param); break;
    case menu_command_code::open_set_standard: m.open_dialog(5, param); break;
    case menu_command_code::set_renderer_standard:
        if (vxproc_menu_gadget_driver* r = renderer_copy.load(std::memory_order_acquire))
            if (param >= -1 && param < hardware_standard_count)
                r->set_std(param);
        break;
    default: break;
    }
}

bool menu_system::is_menu_shown() { return menu_on.load(std::memory_order_acquire) == 1; }

void menu_system::set_menu_shown(bool on) { menu_on.store(on ? 1 : 0, std::memory_order_release); }

void menu_system::menu_system_initialise(CTarvos_Control* tree, int product_line, int variant,
                                         vxproc_menu_gadget_driver& renderer)
{
    std::puts("Menu system initialise");
    product_line_copy.store(product_line);
    variant_copy.store(variant);
    renderer_copy.store(&renderer, std::memory_order_release);
    menu_queue::clear();
    tree_ = tree;
    tree_copy.store(tree, std::memory_order_release);
    menu_event.initialise();

    // One menu thread for the process, even when start-up runs again (tests).
    if (!thread_started.exchange(true)) {
        // Said once the thread is there, in one piece: it prints at once.
        pthread_t thread;
        pthread_create(&thread, nullptr, menu_thread, nullptr);
        std::puts("create menu thread ...done");
        pthread_detach(thread);
        os::set_thread_policy(thread, "menu", SCHED_FIFO, 3);
        std::puts("done");
    }

    the_menu_manager().menu_manager_initialise(tree, product_line, variant, &renderer);
    renderer.fill_rect(
        gadget_rect{0, 0, vxproc_menu_gadget_driver::canvas_width, vxproc_menu_gadget_driver::canvas_height}, 0);
    menu_on.store(0);
    current_menu_command.store(0);
    load_language_table();
}

void menu_system::select_start_page(bool redraw)
{
    // Before the field job runs: the start page in the language the
    // start-up memories set.
    copy_menu_language();
    menu_manager& m = the_menu_manager();
    m.select_page(0);
    if (redraw) {
        m.update_menus();
        m.update_menus();
    }
}

void menu_system::set_standard(int hardware_standard)
{
    current_standard_ = hardware_standard;
    const int rate = frame_rate_of_standard(hardware_standard);
    if (tree_ != nullptr) {
        // Written only on a change: the menu thread reads these defaults.
        const int32_t defaults[3] = {rate / 4, rate / 4, rate};
        for (int e = 0; e < 3; ++e) {
            CInt_Control& c = tree_->transition.engine[e].rate;
            if (c.default_value() != defaults[e])
                c.set_default(defaults[e]);
        }
    }
    if (current_standard_ != last_standard_) {
        add_menu_command(menu_command_code::set_renderer_standard, current_standard_);
        last_standard_ = current_standard_;
    }
}

void menu_system::process_menu_queue()
{
    relay_menu_messages();
    const bool shown = is_menu_shown();
    bool refreshed = false;
    if (shown) {
        if (current_menu_command.load(std::memory_order_acquire) == 0)
            copy_menu_language();
        if (CTarvos_Menu* page = the_menu_manager().current_page())
            refreshed = watch_menu_changes(*page);
    }
    if (tree_ != nullptr)
        watch_menu_look(*tree_, shown, refreshed);
    hand_over();
}

// The reset button: network defaults, then a system save (and a reboot when
// asked) by the memory store.
void menu_system::normalise_network_settings(bool reboot)
{
    std::puts("Normalising network settings");
    if (tree_ != nullptr)
        tree_->system.network.restore_defaults();
    std::puts("Saving System settings");
    post_message(msg_save_system_memory, reboot ? 1 : 0);
}
