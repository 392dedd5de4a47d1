// Inside the virtual board: the one Board object and its models. Only sim/
// includes this; tests use sim/virtual_board.h.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <termios.h>
#include <time.h>

#include "platform/tarvos_ioctl.h"

#include "sim/virtual_board.h"

struct i2c_msg;

namespace vxsim::detail {

class Board;

// The board lock. Every kernel request takes it, so its free path is one
// compare-and-swap to lock and one exchange to unlock; a thread that finds it
// held sleeps on the word (a futex) rather than spinning.
class BoardMutex {
public:
    void lock()
    {
        int c = 0;
        if (state_.compare_exchange_strong(c, 1, std::memory_order_acquire))
            return;
        if (c != 2)
            c = state_.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            state_.wait(2, std::memory_order_relaxed);
            c = state_.exchange(2, std::memory_order_acquire);
        }
    }
    bool try_lock()
    {
        int c = 0;
        return state_.compare_exchange_strong(c, 1, std::memory_order_acquire);
    }
    void unlock()
    {
        if (!release())
            wake();
    }
    // unlock() in two halves: release says false when a waiter must be woken.
    [[nodiscard]] bool release() { return state_.exchange(0, std::memory_order_release) != 2; }
    void wake() { state_.notify_one(); }

private:
    std::atomic<int> state_{0};  // 0 free, 1 held, 2 held and someone may be waiting
};

// A log of the last N records, whole and written through from the start:
// its memory is resident at once and never grows (a soak sees it flat).
template <typename T, std::size_t N>
class FixedLog {
public:
    FixedLog() : slots_(N) {}
    void push(const T& t)
    {
        slots_[next_] = t;
        if (++next_ == N) {
            next_ = 0;
            wrapped_ = true;
        }
    }
    void clear()
    {
        next_ = 0;
        wrapped_ = false;
    }
    // Oldest first.
    std::vector<T> records() const
    {
        if (!wrapped_)
            return std::vector<T>(slots_.begin(), slots_.begin() + long(next_));
        std::vector<T> out(slots_.begin() + long(next_), slots_.end());
        out.insert(out.end(), slots_.begin(), slots_.begin() + long(next_));
        return out;
    }

private:
    std::vector<T> slots_;  // value-initialised: every page written once here
    std::size_t next_ = 0;
    bool wrapped_ = false;
};

// ---------------------------------------------------------------------------
// FPGA model (all calls with Board::mu held).

// Direct pages with a meaning of their own (FPGA register layer).
enum : uint32_t {
    page_none = 0x0000,
    page_cosine = 0x0001,
    page_sqrt = 0x0002,
    page_mv1_labels = 0x0008,
    page_mv1_labels_high = 0x0009,  // label slots 16 and 17 of MV1
    page_mv2_labels = 0x0010,
    page_mv2_labels_high = 0x0011,
    page_store_data = 0x0020,
    page_store_address = 0x0040,
    page_store_control = 0x0080,
    page_meter_scale = 0x0100,
    page_status = 0x2000,
    page_control = 0x4000,
    page_transceiver = 0x8000,
};

// Register addresses of the address port.
constexpr uint32_t reg_page_select = 0xc000;
constexpr uint32_t reg_direct_base = 0x8000;
constexpr uint32_t direct_regs = 0x8000;  // direct registers 0 .. 0x7FFF (0xc000 itself is the page select)

// Status read-back indices with a meaning here.
enum : uint32_t {
    status_store_ready = 1,
    status_store_data = 2,
    status_version = 4,
    status_frame = 6,
    status_temperature_switcher = 9,
    status_temperature_input = 10,
};

constexpr std::size_t request_log_capacity = 65536;

constexpr uint32_t default_temperature_raw = 0x9C40;  // 34.45 degrees C
constexpr std::size_t history_depth = 1024;

// Switcher word whose writes start a capture of a source into the frame store.
constexpr std::size_t switcher_capture_control_word = 7959;

class FpgaModel {
public:
    FpgaModel(Board& board, unsigned index, std::size_t words);

    void power_on();      // unconfigured, everything zero, waiting for a PROG pulse
    void clear();         // what a PROG pulse clears
    void design_reset();  // the reset line (GPIO 176): the design's state, not its configuration

    // Ports.
    // The two writes nearly every request is, inline: each does it and says
    // true, or changes nothing and says false for the long way below.
    bool write_address_port_fast(uint32_t value, uint32_t access32)
    {
        if (access32 || value > 0xFFFFu)
            return false;
        addr_ = uint16_t(value);
        store_addr_phase_ = 0;
        return true;
    }
    bool write_data_port_fast(uint32_t value, uint32_t access32)
    {
        // A word the board does not react to (every word but the switcher's
        // standard and capture control, inside the register space), a
        // direct register but the first (whose meaning is the page's) of a
        // page that has its memory already, or the status index.
        const uint32_t a = addr_;
        const uint8_t kind = port_kind_[a];
        if (!access32)
            value &= 0xFFFFu;
        if (kind == plain_word) [[likely]] {
            // regs_[a >> 1], a even: one scaled store.
            std::memcpy(reinterpret_cast<unsigned char*>(regs_.data()) + 2 * std::size_t(a), &value, 4);
            return true;
        }
        if (kind == plain_direct && direct_memory_) {
            direct_memory_[a - reg_direct_base] = value;
            return true;
        }
        if (a == reg_direct_base && page_ == page_status) {  // the status index, before each read-back
            status_index_ = value;
            if (value == status_store_data)
                store_read_phase_ = 0;
            return true;
        }
        return false;
    }
    void write_address_port(uint32_t value, bool access32)
    {
        if (!write_address_port_fast(value, access32))
            write_address_port_slow(value, access32);
    }
    void write_data_port(uint32_t value, bool access32)
    {
        if (!access32)
            value &= 0xFFFFu;
        if (!write_data_port_fast(value, 1))
            write_register(addr_, value);
    }
    uint32_t read_data_port(bool access32);
    uint32_t read_address_port();
    void write_block(const uint32_t* words, uint32_t count);
    void read_block(uint32_t* words, uint32_t count);

    // Configuration pins.
    void set_prog(int level, bool mode0);
    int init_pin() const { return init_; }
    int done_pin() const { return done_; }
    ConfigState config_state() const;
    void force_configured(bool configured, uint32_t version);

    // Inspection.
    std::size_t word_count() const { return regs_.size(); }
    uint32_t word(std::size_t i) const { return i < regs_.size() ? regs_[i] : 0; }
    void set_word(std::size_t i, uint32_t v);
    const std::vector<uint32_t>& words() const { return regs_; }
    uint32_t address_register() const { return addr_; }
    uint32_t page() const { return page_; }
    uint32_t control() const { return control_; }
    uint32_t transceiver() const { return transceiver_; }
    const std::vector<uint32_t>& control_history() const { return control_hist_; }
    const std::vector<uint32_t>& transceiver_history() const { return transceiver_hist_; }
    uint32_t page_word(uint32_t page, uint32_t reg) const;
    uint32_t status_index() const { return status_index_; }
    uint32_t status_value(uint32_t index);  // advances the store read stream for index 2
    uint32_t status_peek(uint32_t index) const;
    void set_status_override(uint32_t index, uint32_t value) { overrides_[index] = value; }
    void clear_status_override(uint32_t index) { overrides_.erase(index); }
    void set_temperature_raw(uint32_t raw) { temperature_raw_ = raw; }
    bool standard_set() const { return standard_set_; }
    void clear_histories()
    {
        control_hist_.clear();
        transceiver_hist_.clear();
    }

    // Frame store.
    uint32_t store_get(uint64_t a) const;
    void store_put(uint64_t a, uint32_t v);
    uint64_t store_write_pointer() const { return store_wp_; }
    uint64_t store_read_pointer() const { return store_rp_; }

private:
    void write_address_port_slow(uint32_t value, bool access32);
    void write_register(uint32_t address, uint32_t value);
    uint32_t read_register(uint32_t address);
    void write_direct(uint32_t reg, uint32_t value);
    uint32_t read_direct(uint32_t reg);
    void config_word(uint32_t sent);
    void config_fail(const std::string& why);
    std::vector<uint32_t>& page_memory(uint32_t page);
    void note_page(uint32_t page);

    Board& board_;
    unsigned index_;
    std::vector<uint32_t> regs_;
    std::size_t watched_word_;
    uint16_t addr_ = 0;  // 16 bits wide, as the port: it indexes port_kind_
    // By address, what a data-port write there does when it only stores.
    enum : uint8_t { effect, plain_word, plain_direct };
    uint8_t port_kind_[0x10000];
    uint32_t page_ = 0;
    uint32_t* direct_memory_ = nullptr;  // pages_[page_]'s words while it has them
    uint32_t control_ = 0, transceiver_ = 0;
    std::vector<uint32_t> control_hist_, transceiver_hist_;
    uint32_t status_index_ = 0;
    std::map<uint32_t, uint32_t> overrides_;
    uint32_t temperature_raw_ = default_temperature_raw;
    bool standard_set_ = false;
    std::unordered_map<uint32_t, std::vector<uint32_t>> pages_;
    std::vector<uint32_t>* page_cache_ = nullptr;  // pages_[page_cache_page_]
    uint32_t page_cache_page_ = 0;

    // Frame store: sparse 64K-word chunks.
    static constexpr unsigned chunk_bits = 16;
    std::unordered_map<uint64_t, std::unique_ptr<uint32_t[]>> store_;
    uint32_t store_unit_addr_ = 0;
    int store_addr_phase_ = 0;  // 0: next page-0x40 write is the low half
    uint64_t store_wp_ = 0, store_rp_ = 0;
    int store_read_phase_ = 0;
    uint32_t store_pair_hi_ = 0;

    // Configuration.
    enum class Cfg { idle, sync, id, length, payload, crc, finish, done, error };
    Cfg cfg_ = Cfg::idle;
    int prog_ = 1;
    int init_ = 0, done_ = 0;
    bool configured_ = false;
    uint32_t cfg_id_ = 0, cfg_len_ = 0, cfg_got_ = 0, cfg_crc_ = 0;
    uint64_t cfg_words_ = 0;
    uint32_t version_ = 0, variant_ = 0;
    std::string cfg_error_;
};

// ---------------------------------------------------------------------------
// Audio the input FPGA measures (sim/audio_model.cpp; with Board::mu held).
// Channel c (0..16) is audio input c + 1: the inputs' audio 1..12, then the
// external input and the FPGA's own channels.

class AudioSources {
public:
    static constexpr int channels = 17;
    void reset();
    void set(int channel, bool present, float dbfs);
    bool present(int channel) const;
    float level(int channel) const;
    // The status read-back items it answers (SDI audio status, meter
    // words); false for any other index.
    bool answers(uint32_t index, uint32_t* value) const;

private:
    bool present_[channels] = {};
    float level_[channels] = {};
};

// ---------------------------------------------------------------------------
// GPIO (with Board::mu held).

constexpr int gpio_lines = 224;       // i.MX6: seven banks of 32
constexpr int gpio_fpga_reset = 176;  // both FPGA designs, active low
constexpr std::size_t gpio_log_capacity = 16384;
constexpr std::size_t gpio_export_log_capacity = 1024;

struct GpioLine {
    bool exported = false;
    bool output = false;
    int out_level = 0;
    int drive = -1;  // level forced from outside (control socket / tests), -1 none
    unsigned writes = 0;
};

// ---------------------------------------------------------------------------
// I2C chips, QEMU style: a target answers START / send / receive / STOP, a
// chip owns one or more targets and its datasheet defaults live in reset().

class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    virtual void start(bool read) = 0;  // START or repeated START addressed to it
    virtual void send(uint8_t byte) = 0;
    virtual uint8_t receive() = 0;
    virtual void stop() {}
    virtual int peek(unsigned reg) const = 0;  // register value for inspection, -1 if none
    virtual bool poke(unsigned reg, uint8_t value) = 0;
};

class I2cChip {
public:
    virtual ~I2cChip() = default;
    virtual void reset() = 0;
    virtual I2cTarget* target(uint16_t address) = 0;  // the target answering there, or null
    bool present = true;
    bool held = false;  // in reset by its GPIO line: no answer on the bus
};

class I2cBuses {
public:
    I2cBuses();
    void reset_all();
    // Reset lines: held low the chips do not answer; released they start
    // from their reset state (GPIO 9 receivers 0-1, 203 receivers 2-3, 175 audio).
    void hold_hdmi_receivers(int first, int count, bool held);
    void hold_audio(bool held);
    // One I2C_RDWR: 0 and the count, or -1 with errno (ENXIO for an absent chip).
    int transfer(int bus, i2c_msg* msgs, unsigned count);
    int peek(int bus, int address, unsigned reg);
    bool poke(int bus, int address, unsigned reg, uint8_t value);
    bool present(int bus, int address);
    void set_chip_present(int bus, int address, bool present);
    void set_hotplug(int tx, bool connected);
    void set_locked(int rx, bool locked);
    void set_rx_audio(int rx, bool audio);  // the receiver's audio flag (main map 0x60 bit 1)
    std::vector<I2cTransfer> log() const;
    void clear_log();

private:
    I2cTarget* find(int bus, uint16_t address);
    I2cChip* chip_at(int bus, uint16_t address);
    void record(int bus, uint16_t address, bool read, const uint8_t* data, std::size_t n, bool acked);

    mutable std::mutex mu_;
    std::vector<std::unique_ptr<I2cChip>> bus_[3];
    std::vector<I2cChip*> tx_, rx_, audio_;
    // The transfer log: fixed records and their bytes in a ring of their own;
    // a record whose bytes were overwritten has left the log.
    struct LoggedTransfer {
        uint64_t first_byte;  // position in the byte ring, counted from the start
        uint16_t length;
        uint16_t address;
        uint8_t bus;
        bool read;
        bool acked;
    };
    static constexpr std::size_t log_records = 16384;
    static constexpr std::size_t log_bytes = 131072;  // a power of two, above any message's 65,535
    FixedLog<LoggedTransfer, log_records> log_;
    std::vector<uint8_t> log_data_ = std::vector<uint8_t>(log_bytes);
    uint64_t log_bytes_written_ = 0;
};

// ---------------------------------------------------------------------------
// Serial port: a pseudo-terminal pair; the firmware's end is the master (a
// dup of it per open), the peer is the slave path, kept open raw by the board.

struct SerialPort {
    int master = -1;
    int slave_hold = -1;
    std::string slave_path;
    SerialSettings settings;
    // VMIN and VTIME the firmware applied: a pseudo-terminal master blocks in
    // read() whatever they say, so the seam times its reads by them.
    int vmin = 1, vtime = 0;
    int open_flags = 0;  // as the firmware's last open asked
    std::atomic<unsigned> dropped{0};
};

// ---------------------------------------------------------------------------
// Field clock.

class FieldClock {
public:
    explicit FieldClock(Board& board);
    void start(FieldMode mode);
    FieldMode mode() const { return mode_.load(); }
    void set_mode(FieldMode m);
    int wait();  // field_interrupt_request
    void deliver();
    bool step(unsigned n, std::chrono::milliseconds timeout);
    uint64_t fields() const { return fields_.load(); }
    unsigned waiters();
    void reset_count();

private:
    void pace();

    Board& board_;
    std::atomic<FieldMode> mode_{FieldMode::paced};
    std::atomic<uint64_t> fields_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    uint64_t gen_ = 0;
    unsigned waiting_ = 0;
    unsigned ready_ = 0;  // waiters that entered since the last field
    bool started_ = false;
};

// ---------------------------------------------------------------------------
// Control socket.

class ControlServer {
public:
    explicit ControlServer(Board& board) : board_(board) {}
    // Whether a live unit accepts on the socket at path.
    static bool answers(const std::string& path);
    bool open(const std::string& path, bool take_over_stale);
    std::string path();
    void unlink_if_owned();

private:
    void accept_loop(int fd);
    void serve(int client);

    Board& board_;
    std::mutex mu_;
    struct Listener {
        std::string path;
        int fd;
        ino_t ino;
        dev_t dev;
        pid_t owner;
    };
    std::vector<Listener> listeners_;
};

// ---------------------------------------------------------------------------
// The descriptor whose single writes os::ioctl hands to Board::tarvos_write
// at once: the last /dev/tarvos descriptor opened; no descriptor while none
// is open or while requests are time-stamped (all go the long way then). Set
// before the number is handed out and cleared before it is closed, as the
// descriptor's own slot; a tarvos descriptor exists only once the board is
// built, so its acquire also makes built_board visible.

class FastWritePath {
public:
    // Held as 64 bits, so that "none" is no int: a request on -1 (a failed
    // open) goes the long way like any other descriptor that is not it.
    bool is(int fd) const { return int64_t{fd} == fd_.load(std::memory_order_acquire); }
    void opened(int fd)
    {
        std::lock_guard<std::mutex> l(mu_);
        open_ = fd;
        update();
    }
    void closed(int fd)
    {
        std::lock_guard<std::mutex> l(mu_);
        if (open_ == fd)
            open_ = -1;
        update();
    }
    void stamping(bool on)
    {
        std::lock_guard<std::mutex> l(mu_);
        stamping_ = on;
        update();
    }

private:
    static constexpr int64_t none = int64_t{1} << 32;
    void update() { fd_.store(stamping_ || open_ < 0 ? none : int64_t{open_}, std::memory_order_release); }
    std::atomic<int64_t> fd_{none};
    static_assert(std::atomic<int64_t>::is_always_lock_free);
    std::mutex mu_;
    int open_ = -1;
    bool stamping_ = false;
};
inline constinit FastWritePath fast_write_path;

// ---------------------------------------------------------------------------
// The board.

// The lock file in a unit root, held by the unit running there.
inline constexpr const char* root_lock_name = "vxsim.lock";
// True in the unit's program (vxsim), which holds its root's lock.
bool holds_its_root();

class Board {
public:
    // The board lock, at the board's own address: every request takes it.
    BoardMutex mu;
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Configuration from the environment, fixed at construction.
    std::string root_;
    std::string usb_;                     // VXSIM_USB, "" when unset (under sys_mu once built)
    std::string usb();                    // a copy, under sys_mu
    std::string eth0_;                    // VXSIM_ETH0
    std::string host_addr_;               // VXSIM_ADDR
    uint32_t eth0_in_ = 0, host_in_ = 0;  // network order
    std::atomic<int> sw6_{0};

    // Kernel driver, FPGAs, GPIO, request log: under mu.
    std::array<std::unique_ptr<FpgaModel>, 2> fpga;
    std::array<GpioLine, gpio_lines> gpio{};
    std::atomic<bool> tarvos_present{true};
    // The kernel driver. A single write to a port of an FPGA, most of every
    // field's requests, is handled here inline and without a stack frame
    // (os::ioctl, on fast_write_path's descriptor, never while requests are
    // time-stamped): anything unusual (the lock held by another thread, a
    // write with an effect) leaves by a tail call, nothing changed yet, so
    // the fast path keeps every value in scratch registers.
    [[gnu::always_inline]] int tarvos_write(fpga_access_request* r)
    {
        const uint32_t address = r->address, data = r->data, access32 = r->access32;
        if (!single_address(address)) [[unlikely]]
            return tarvos_ioctl_other(ioctl_fpga_write, r);
        if (!mu.try_lock()) [[unlikely]]
            return tarvos_ioctl_other(ioctl_fpga_write, r);
        FpgaModel& m = *fpga[address >> fpga_bus_shift];
        const uint32_t ar = m.address_register();
        const bool done = (address & fpga_data_port) ? m.write_data_port_fast(data, access32)
                                                     : m.write_address_port_fast(data, access32);
        if (!done) [[unlikely]]
            return tarvos_write_locked(r);
        log_write(r, access32, ar);
        if (!mu.release()) [[unlikely]]
            return wake_and_return();
        return 0;
    }
    // FPGA 0 or 1, address or data port.
    static bool single_address(uint32_t address) { return (address & ~((1u << fpga_bus_shift) | fpga_data_port)) == 0; }
    int tarvos_write_locked(const fpga_access_request* r);  // with mu held, which it releases
    int tarvos_read(fpga_access_request* r);                // a single read, of a single_address
    int wake_and_return();                                  // after mu.release() saw a waiter: 0
    int tarvos_ioctl_other(unsigned long request, void* arg);
    // With mu held. The log is whole from the start: no allocation here.
    void log_request(Request kind, uint32_t address, uint32_t data, uint32_t access32, uint32_t count,
                     uint32_t address_reg)
    {
        if (kind != Request::write)
            ++kind_counts[static_cast<unsigned>(kind)];
        const std::size_t i = req_total % request_log_capacity;
        // The clock only when a reader asked for time stamps: it would be
        // most of the cost of a request.
        const bool stamp = stamp_requests.load(std::memory_order_relaxed);
        req_log[i] = LoggedRequest{address,
                                   data,
                                   address_reg,
                                   static_cast<uint16_t>(count),
                                   static_cast<uint8_t>(static_cast<unsigned>(kind) | (stamp ? stamped : 0u)),
                                   static_cast<uint8_t>(access32)};
        if (stamp) [[unlikely]]
            req_times[i] = now_ns();
        ++req_total;
    }
    // log_request(Request::write, r->address, r->data, r->access32, 1,
    // address_reg) as few stores, for the inline write.
    void log_write(const fpga_access_request* r, uint32_t access32, uint32_t address_reg)
    {
        LoggedRequest* e = req_log.data() + req_total % request_log_capacity;
        static_assert(offsetof(LoggedRequest, data) == offsetof(LoggedRequest, address) + 4 &&
                      offsetof(fpga_access_request, data) == offsetof(fpga_access_request, address) + 4);
        std::memcpy(&e->address, &r->address, 8);  // address and data
        e->address_reg = address_reg;
        static_assert(offsetof(LoggedRequest, kind) == offsetof(LoggedRequest, count) + 2 &&
                      offsetof(LoggedRequest, access32) == offsetof(LoggedRequest, count) + 3 &&
                      std::endian::native == std::endian::little);
        const uint32_t tail = 1u | static_cast<uint32_t>(Request::write) << 16 | (access32 & 0xFFu) << 24;
        std::memcpy(&e->count, &tail, 4);  // count 1, kind, access32
        ++req_total;
    }
    // One request as the log keeps it (RequestRecord when read).
    struct LoggedRequest {
        uint32_t address;
        uint32_t data;
        uint32_t address_reg;
        uint16_t count;  // block: words (at most 2,048); single: 1
        uint8_t kind;    // Request, | stamped when req_times holds its time
        uint8_t access32;
    };
    static constexpr unsigned stamped = 0x80;
    static_assert(sizeof(LoggedRequest) == 16);
    static_assert(fpga_block_max_words <= 65535);
    // By Request, but for writes: they are the requests logged less all the others.
    unsigned kind_counts[6] = {};
    unsigned rejected = 0;
    RequestCounts counts() const
    {
        RequestCounts c;
        c.read = kind_counts[unsigned(Request::read)];
        c.write_block = kind_counts[unsigned(Request::write_block)];
        c.read_block = kind_counts[unsigned(Request::read_block)];
        c.field = kind_counts[unsigned(Request::field)];
        c.cleanup = kind_counts[unsigned(Request::cleanup)];
        c.write = static_cast<unsigned>(req_total) - c.read - c.write_block - c.read_block - c.field - c.cleanup;
        c.rejected = rejected;
        return c;
    }
    void clear_requests()
    {
        for (unsigned& n : kind_counts)
            n = 0;
        rejected = 0;
        req_total = 0;
    }
    std::vector<RequestRecord> request_records() const;
    // Time stamps of the logs: nanoseconds of the steady clock since the board was built.
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    uint64_t epoch_ns =
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(epoch.time_since_epoch()).count());
    uint64_t now_ns() const
    {
        // The steady clock's own source, read directly (it is read for every request).
        timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec) - epoch_ns;
    }
    FixedLog<GpioEvent, gpio_log_capacity> gpio_events;    // with mu held
    FixedLog<int, gpio_export_log_capacity> gpio_exports;  // lines asked for, in order; with mu held
    void log_gpio_locked(int n, int level);
    // The request log, a ring whole from the start (written through once, so
    // its memory never grows); with mu held.
    std::vector<LoggedRequest> req_log = std::vector<LoggedRequest>(request_log_capacity);
    std::vector<uint64_t> req_times = std::vector<uint64_t>(request_log_capacity);
    uint64_t req_total = 0;  // requests logged since the last clear; the ring holds the last capacity
    static_assert((request_log_capacity & (request_log_capacity - 1)) == 0, "a power of two: a mask");
    std::atomic<bool> stamp_requests{false};  // time_ns of new records; else 0
    std::set<std::string> unknown;
    void note_unknown(const std::string& what);  // with mu held
    AudioSources audio;                          // under mu

    // GPIO (mu held by the callers below, which take it themselves).
    int gpio_export(int n, bool unexport);
    int gpio_set_direction(int n, const std::string& dir);
    int gpio_write_value(int n, int level);
    int gpio_read_locked(int n);         // mu held
    int gpio_board_level_locked(int n);  // the board's own drive of an input, -1 for outputs
    void gpio_output_changed_locked(int n, int old_level, int level);

    // Field clock state seen by the FPGA models (frame status, pacing).
    double field_rate_locked() const;  // mu held
    bool interlaced_locked() const;
    FieldClock clock;

    I2cBuses i2c;
    std::array<std::atomic<bool>, 3> i2c_present{{true, true, true}};

    // Serial ports ttymxc0..2 (created on first open; ttymxc1 at start).
    // Their peer links go into the root unless another unit serves it: a
    // tool run in a live unit's root (usb_action) leaves that unit's links.
    bool link_serial_peers = true;
    std::mutex serial_mu;
    std::array<std::unique_ptr<SerialPort>, 3> serial;
    SerialPort* serial_port(int index);       // creates it when needed; null on failure
    std::unordered_map<int, int> serial_fds;  // firmware descriptor -> port index (under serial_mu)

    // System records: under sys_mu.
    std::mutex sys_mu;
    std::string hostname;
    std::vector<ThreadPolicy> policies;
    std::vector<Binding> binds;
    std::string usb_mount;              // normalised board path of the mount point, "" when none
    std::string usb_mount_source;       // the device it was mounted from
    unsigned long usb_mount_flags = 0;  // the mount flags the firmware gave
    bool usb_removable = true;          // what /sys/block/sdX/removable says
    std::atomic<unsigned> syncs{0}, fsyncs{0};

    ControlServer control;
    std::string command(const std::string& line, bool* quit = nullptr);  // a control-socket command
    std::string audio_command(const std::vector<std::string>& words);    // `audio N [LEVEL|none]`

    // Paths.
    std::string map_path(const std::string& board_path);          // host path of a non-device board path
    static std::string normalise(const std::string& board_path);  // absolute, no ".", "..", "//"

    void power_cycle();
};

// Built on first use, from whichever thread or static initialiser gets here
// first; never destroyed, so threads of the board and late callers during
// process exit always find it alive. Inline: every request asks for it.
inline Board* built_board = nullptr;  // set once by board(), before any device opens
inline Board& board()
{
    static Board* const b = built_board = new Board();
    return *b;
}

const char* policy_name(int policy);
[[noreturn]] void power_off();  // flush the console and end the process with status 0

}  // namespace vxsim::detail
