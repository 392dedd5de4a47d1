// The inspection port (sim/virtual_board.h) over the Board object.
#include "sim/virtual_board.h"

#include <cstdio>

#include "sim/board.h"

namespace vxsim {

using detail::Board;
using detail::board;

namespace {

// Numbers above 1 give null instead of indexing past the two models, and the accessor macro below
// turns that null into its fallback value.
detail::FpgaModel* model(Board& b, unsigned f) { return f < 2 ? b.fpga[f].get() : nullptr; }

}  // namespace

void ensure_started() { (void)board(); }
std::string root() { return board().root_; }
std::string host_path(const std::string& board_path) { return board().map_path(board_path); }
void power_cycle() { board().power_cycle(); }
int product_switch() { return board().sw6_.load(); }
// Only the low three bits are kept, so a code of 9 is stored as 1.
void set_product_switch(int code) { board().sw6_ = code & 7; }

// ---- requests ----

RequestCounts request_counts()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return b.counts();
}

void reset_request_counts()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    b.clear_requests();
}

void stamp_requests(bool on)
{
    board().stamp_requests = on;
    vxsim::detail::fast_write_path.stamping(on);  // stamped requests go the long way
}

std::vector<RequestRecord> request_log()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return b.request_records();
}

std::vector<GpioEvent> gpio_log()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return b.gpio_events.records();
}

void clear_gpio_log()
{
    // Both logs are cleared under one hold of the lock, so no reader here can find one emptied and
    // the other still full.
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    b.gpio_events.clear();
    b.gpio_exports.clear();
}

std::vector<int> gpio_export_log()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return b.gpio_exports.records();
}

std::string requests_text()
{
    // request_counts locks, copies and unlocks, so the text is formatted from a private copy. The
    // cleanup and rejected counts are not part of this reply.
    RequestCounts c = request_counts();
    char t[160];
    std::snprintf(t, sizeof t, "write=%u read=%u write_block=%u read_block=%u field=%u", c.write, c.read, c.write_block,
                  c.read_block, c.field);
    return t;
}

void set_kernel_driver_present(bool present) { board().tarvos_present = present; }

// ---- FPGAs ----

#define VXSIM_WITH_FPGA(f, fallback)                                                                                   \
    Board& b = board();                                                                                                \
    std::lock_guard<vxsim::detail::BoardMutex> lock_(b.mu);                                                            \
    detail::FpgaModel* m = model(b, f);                                                                                \
    if (!m)                                                                                                            \
    return fallback

std::size_t fpga_word_count(unsigned fpga)
{
    // The macro declares b, lock_ and m in this function's own scope. The board mutex therefore
    // stays held until the function returns, and a bad FPGA number leaves early with the second
    // argument as the result.
    VXSIM_WITH_FPGA(fpga, 0);
    return m->word_count();
}
uint32_t fpga_word(unsigned fpga, std::size_t word)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->word(word);
}
std::vector<uint32_t> fpga_words(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, {});
    return m->words();
}
void set_fpga_word(unsigned fpga, std::size_t word, uint32_t value)
{
    // With an empty second argument the macro's early exit becomes a plain return, so a write to
    // an FPGA that does not exist is dropped without a report.
    VXSIM_WITH_FPGA(fpga, );
    m->set_word(word, value);
}
uint32_t fpga_address_register(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->address_register();
}
uint32_t fpga_page(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->page();
}
uint32_t fpga_control(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->control();
}
uint32_t fpga_transceiver_reset(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->transceiver();
}
std::vector<uint32_t> fpga_control_history(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, {});
    return m->control_history();
}
std::vector<uint32_t> fpga_transceiver_history(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, {});
    return m->transceiver_history();
}
uint32_t fpga_page_word(unsigned fpga, uint32_t page, uint32_t reg)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->page_word(page, reg);
}
uint32_t fpga_status_index(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->status_index();
}
uint32_t fpga_status(unsigned fpga, uint32_t index)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->status_peek(index);
}
void set_fpga_status(unsigned fpga, uint32_t index, uint32_t value)
{
    // The lock covers one item only. A caller that sets several, as set_input does for an HDMI
    // raster, takes it once for each, and a reader in between can see old and new values mixed.
    VXSIM_WITH_FPGA(fpga, );
    m->set_status_override(index, value);
}
void clear_fpga_status(unsigned fpga, uint32_t index)
{
    VXSIM_WITH_FPGA(fpga, );
    m->clear_status_override(index);
}
void set_fpga_temperature_raw(unsigned fpga, uint32_t raw)
{
    VXSIM_WITH_FPGA(fpga, );
    m->set_temperature_raw(raw);
}
ConfigState fpga_config(unsigned fpga)
{
    // A bad FPGA number gives a default ConfigState, whose state text is empty, which is not the
    // same as "idle".
    VXSIM_WITH_FPGA(fpga, {});
    return m->config_state();
}
void set_fpga_configured(unsigned fpga, bool configured, uint32_t version)
{
    VXSIM_WITH_FPGA(fpga, );
    m->force_configured(configured, version);
}
uint32_t store_word(unsigned fpga, uint64_t word_address)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->store_get(word_address);
}
std::vector<uint32_t> store_words(unsigned fpga, uint64_t word_address, std::size_t count)
{
    // One hold of the lock covers the whole copy, which for a 1080-line picture is 1,382,400
    // words. A bad FPGA number gives an empty vector, not one of count zeros, so callers that
    // index the result must check the number first, as store_png_command does.
    VXSIM_WITH_FPGA(fpga, {});
    std::vector<uint32_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = m->store_get(word_address + i);
    return out;
}
void set_store_words(unsigned fpga, uint64_t word_address, const std::vector<uint32_t>& words)
{
    VXSIM_WITH_FPGA(fpga, );
    // Word i goes to word_address + i, and an empty vector writes nothing.
    for (std::size_t i = 0; i < words.size(); ++i)
        m->store_put(word_address + i, words[i]);
}
uint64_t store_write_pointer(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->store_write_pointer();
}
uint64_t store_read_pointer(unsigned fpga)
{
    VXSIM_WITH_FPGA(fpga, 0);
    return m->store_read_pointer();
}

#undef VXSIM_WITH_FPGA

std::vector<std::string> unknown_accesses()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return std::vector<std::string>(b.unknown.begin(), b.unknown.end());
}

// ---- GPIO ----

namespace {
// Guards the b.gpio array: the accessors that index it test the number here first and answer 0 or
// false, or do nothing, when it is out of range.
bool gpio_ok(int n) { return n >= 0 && n < detail::gpio_lines; }
}  // namespace

int gpio_level(int gpio)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return b.gpio_read_locked(gpio);
}
int gpio_output_level(int gpio)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return gpio_ok(gpio) ? b.gpio[gpio].out_level : 0;
}
bool gpio_exported(int gpio)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return gpio_ok(gpio) && b.gpio[gpio].exported;
}
bool gpio_is_output(int gpio)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return gpio_ok(gpio) && b.gpio[gpio].output;
}
void gpio_drive(int gpio, int level)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    // The stored drive is 0 or 1 whatever the caller passes, so a level of 5 is kept as 1. This
    // leaves -1 free to mean that nothing drives the line.
    if (gpio_ok(gpio))
        b.gpio[gpio].drive = level ? 1 : 0;
}
// Pressing is driving low, so the lock and the range check come from gpio_drive.
void gpio_press(int gpio) { gpio_drive(gpio, 0); }
void gpio_release(int gpio)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    // Storing -1 removes the outside drive; storing 1 would instead hold the line high.
    if (gpio_ok(gpio))
        b.gpio[gpio].drive = -1;
}
unsigned gpio_write_count(int gpio)
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return gpio_ok(gpio) ? b.gpio[gpio].writes : 0;
}

// ---- I2C ----

int i2c_reg(int bus, int address, unsigned reg) { return board().i2c.peek(bus, address, reg); }
bool set_i2c_reg(int bus, int address, unsigned reg, uint8_t value)
{
    return board().i2c.poke(bus, address, reg, value);
}
bool i2c_present(int bus, int address) { return board().i2c.present(bus, address); }
std::vector<I2cTransfer> i2c_log() { return board().i2c.log(); }
void clear_i2c_log() { board().i2c.clear_log(); }
void set_i2c_bus_present(int bus, bool present)
{
    // The presence flags are indexed by bus, so numbers outside 0 to 2 are ignored.
    if (bus >= 0 && bus <= 2)
        board().i2c_present[bus] = present;
}
void set_hdmi_tx_hotplug(int transmitter, bool connected) { board().i2c.set_hotplug(transmitter, connected); }
void set_hdmi_rx_locked(int receiver, bool locked) { board().i2c.set_locked(receiver, locked); }
void set_i2c_chip_present(int bus, int address, bool present) { board().i2c.set_chip_present(bus, address, present); }

// ---- serial ----

SerialSettings serial_settings(int port)
{
    Board& b = board();
    // Serial state has its own mutex, apart from b.mu. The range test must come before
    // b.serial[port] is looked at, and a port with no entry yet gives default settings, with
    // applied false.
    std::lock_guard<std::mutex> l(b.serial_mu);
    if (port < 0 || port > 2 || !b.serial[port])
        return {};
    return b.serial[port]->settings;
}

std::string serial_text(int port)
{
    // Works on a copy, so no lock is held while formatting. A port without settings prints zeros
    // throughout, and the applied flag is not shown, so the text alone does not tell whether
    // settings were ever made.
    SerialSettings s = serial_settings(port);
    char t[128];
    std::snprintf(t, sizeof t, "speed=%u cs8=%d parenb=%d parodd=%d cstopb=%d raw=%d", s.speed, int(s.cs8),
                  int(s.parenb), int(s.parodd), int(s.cstopb), int(s.raw));
    return t;
}

std::string serial_peer_path(int port)
{
    detail::SerialPort* p = board().serial_port(port);
    // A null port gives an empty path, so callers can test for "" before opening it.
    return p ? p->slave_path : std::string();
}

int serial_open_flags(int port)
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.serial_mu);
    if (port < 0 || port > 2 || !b.serial[port])
        return 0;
    return b.serial[port]->open_flags;
}

unsigned serial_dropped(int port)
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.serial_mu);
    if (port < 0 || port > 2 || !b.serial[port])
        return 0;
    // The counter has its own atomic-style load, but the lock is still needed for the test and use
    // of the port pointer.
    return b.serial[port]->dropped.load();
}

// ---- network, file system, system ----

std::string hostname()
{
    Board& b = board();
    // The host name, bindings, USB state and thread policies share sys_mu, a third mutex beside
    // b.mu and serial_mu.
    std::lock_guard<std::mutex> l(b.sys_mu);
    return b.hostname;
}
std::string eth0_address() { return board().eth0_; }
std::string host_address() { return board().host_addr_; }
std::vector<Binding> bindings()
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    return b.binds;
}
bool usb_present() { return !board().usb().empty(); }
void set_usb_folder(const std::string& host_folder)
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    b.usb_ = host_folder;
    // Pulling the stick also ends its mount: an empty mount point is what the calls below read as
    // not mounted. Giving another folder leaves an existing mount entry as it is.
    if (host_folder.empty())
        b.usb_mount.clear();
    if (host_folder.empty())
        b.usb_mount_source.clear();
}
// There is no separate mounted flag; the state follows from the mount point, so the two cannot
// disagree.
bool usb_mounted() { return !usb_mount_point().empty(); }
std::string usb_mount_point()
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    return b.usb_mount;
}
std::string usb_mount_source()
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    return b.usb_mount.empty() ? std::string() : b.usb_mount_source;
}
unsigned long usb_mount_flags()
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    // set_usb_folder leaves the flags at their last value when it clears the mount, so the mount
    // point decides whether they still count.
    return b.usb_mount.empty() ? 0 : b.usb_mount_flags;
}
void set_usb_removable(bool removable)
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    b.usb_removable = removable;
}
unsigned sync_count() { return board().syncs.load(); }
unsigned fsync_count() { return board().fsyncs.load(); }
std::vector<ThreadPolicy> thread_policies()
{
    Board& b = board();
    std::lock_guard<std::mutex> l(b.sys_mu);
    return b.policies;
}
std::string policy_text()
{
    std::string out;
    // thread_policies returns a copy, so sys_mu is free again while the text is built. Entries are
    // joined as "name policy priority; name policy priority", and an empty list gives "".
    for (const auto& p : thread_policies()) {
        if (!out.empty())
            out += "; ";
        out += p.name + " " + detail::policy_name(p.policy) + " " + std::to_string(p.priority);
    }
    return out;
}

// ---- field clock ----

FieldMode field_mode() { return board().clock.mode(); }
void set_field_mode(FieldMode mode) { board().clock.set_mode(mode); }
uint64_t fields() { return board().clock.fields(); }
void deliver_field() { board().clock.deliver(); }
// The wait can last for the timeout several times over, so b.mu is not taken here; holding it
// would stall the calls in this port that need it.
bool step_fields(unsigned n, std::chrono::milliseconds timeout) { return board().clock.step(n, timeout); }
unsigned field_waiters() { return board().clock.waiters(); }
double field_rate()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    // Board methods ending in _locked are called with b.mu already held, as here.
    return b.field_rate_locked();
}
bool field_interlaced()
{
    Board& b = board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    return b.interlaced_locked();
}

// ---- control socket ----

std::string control_command(const std::string& line)
{
    bool quit = false;
    std::string reply = board().command(line, &quit);
    if (quit) {
        // The command has finished by now and only asked to quit. The socket file must be removed
        // before power_off, which ends the process and leaves no later chance to do it.
        board().control.unlink_if_owned();
        detail::power_off();
    }
    return reply;
}
std::string control_socket_path() { return board().control.path(); }
bool open_control_socket(const std::string& host_path) { return board().control.open(host_path, true); }

}  // namespace vxsim
