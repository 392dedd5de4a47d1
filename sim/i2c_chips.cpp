// The board's I2C buses and chips. Each chip is a small state struct with its
// targets (send / receive / START / STOP), its datasheet-ish defaults in
// reset() and its test knobs as properties (QEMU's I2C slave shape):
//   bus 0: audio DSP 0x4A, audio converter 0x4C
//   bus 1: adv7513 transmitters 0 (0x39) and 1 (0x3D), HDMI receivers 2 (0x4C) and 3 (0x4D)
//   bus 2: adv7513 transmitter 2 (0x39), HDMI receivers 0 (0x4C) and 1 (0x4D), si5344 (0x68)
// Receivers carry sub-maps at the addresses held in their main-map registers
// F4, F5, F8, F9, FA (EDID), FB (HDMI), FD; they power up at the addresses the
// firmware programs (video I/O controller) and move when those registers are written.
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/board.h"

namespace vxsim::detail {

namespace {

// A 256-register map with an auto-incrementing pointer: the first byte of a
// write sets the pointer, further bytes write registers; reads come from the
// pointer. Bits in ro are not changed by writes, bits in w1c are cleared by
// writing 1; a write hook lets a chip act on a register (a command).
class RegMap : public I2cTarget {
public:
    using Hook = void (*)(void* owner, RegMap& map, uint8_t reg, uint8_t value);

    uint8_t regs[256] = {};
    uint8_t ro[256] = {};
    uint8_t w1c[256] = {};
    void* owner = nullptr;
    Hook hook = nullptr;

    void clear()
    {
        std::memset(regs, 0, sizeof regs);
        std::memset(ro, 0, sizeof ro);
        std::memset(w1c, 0, sizeof w1c);
        ptr_ = 0;
    }
    void start(bool read) override
    {
        if (!read)
            first_ = true;
    }
    void send(uint8_t b) override
    {
        if (first_) {
            ptr_ = b;
            first_ = false;
            return;
        }
        uint8_t r = ptr_++;
        write(r, b);
    }
    void write(uint8_t r, uint8_t b)
    {
        uint8_t keep = ro[r];
        uint8_t v = static_cast<uint8_t>((regs[r] & keep) | (b & ~keep));
        if (w1c[r])
            v = static_cast<uint8_t>((v & ~w1c[r]) | (regs[r] & w1c[r] & ~b));
        regs[r] = v;
        if (hook)
            hook(owner, *this, r, b);
    }
    uint8_t receive() override { return regs[ptr_++]; }
    int peek(unsigned reg) const override { return reg < 256 ? regs[reg] : -1; }
    bool poke(unsigned reg, uint8_t v) override
    {
        if (reg >= 256)
            return false;
        regs[reg] = v;
        return true;
    }

private:
    uint8_t ptr_ = 0;
    bool first_ = false;
};

// adv7513 HDMI transmitter (main map only).
class Adv7513 : public I2cChip {
public:
    explicit Adv7513(uint16_t address) : address_(address) { reset(); }
    void reset() override
    {
        map_.clear();
        map_.regs[0x00] = 0x13;  // revision
        map_.regs[0xF5] = 0x75;  // chip id high
        map_.regs[0xF6] = 0x11;  // chip id low
        map_.ro[0x42] = 0x60;    // HPD state (bit 6), monitor sense (bit 5)
        map_.w1c[0x96] = 0xFF;   // interrupt flags
        map_.w1c[0x97] = 0xFF;
        apply_hotplug(true);
    }
    I2cTarget* target(uint16_t a) override { return a == address_ ? &map_ : nullptr; }
    void set_hotplug(bool c)
    {
        hotplug = c;
        apply_hotplug(false);
    }
    bool hotplug = true;

private:
    void apply_hotplug(bool at_reset)
    {
        uint8_t was = map_.regs[0x42] & 0x40;
        map_.regs[0x42] = static_cast<uint8_t>((map_.regs[0x42] & ~0x60) | (hotplug ? 0x60 : 0x00));
        if (at_reset) {
            map_.regs[0x96] = hotplug ? 0xC0 : 0x00;
        } else if (was != (map_.regs[0x42] & 0x40)) {
            map_.regs[0x96] |= 0xC0;  // HPD and monitor-sense interrupts
        }
    }
    uint16_t address_;
    RegMap map_;
};

// HDMI receiver with its main (IO) map and seven sub-maps.
class HdmiReceiver : public I2cChip {
public:
    static constexpr uint8_t slot_regs[7] = {0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFD};
    static constexpr int edid_map = 4, hdmi_map = 5;

    HdmiReceiver(uint16_t main, bool odd) : main_(main), odd_(odd) { reset(); }
    void reset() override
    {
        static constexpr uint8_t even_addr[7] = {0x80, 0x7C, 0x4C, 0x64, 0x6C, 0x68, 0x44};
        main_map_.clear();
        main_map_.regs[0xEA] = 0x20;  // chip id
        main_map_.regs[0xEB] = 0x51;
        for (int i = 0; i < 7; ++i) {
            main_map_.regs[slot_regs[i]] = static_cast<uint8_t>(even_addr[i] + (odd_ ? 2 : 0));
            sub_[i].clear();
        }
        sub_[hdmi_map].ro[0x07] = 0xFF;  // lock status, read-only
        main_map_.ro[0x60] = 0x02;       // audio detected, read-only
        apply_lock();
    }
    I2cTarget* target(uint16_t a) override
    {
        if (a == main_)
            return &main_map_;
        for (int i = 0; i < 7; ++i) {
            uint8_t v = main_map_.regs[slot_regs[i]];
            if (v != 0 && (v >> 1) == a)
                return &sub_[i];
        }
        return nullptr;
    }
    void set_locked(bool l)
    {
        locked = l;
        apply_lock();
    }
    bool locked = false;
    void set_audio(bool a)
    {
        audio = a;
        audio_set = true;
        apply_lock();
    }
    bool audio = false;
    bool audio_set = false;

private:
    // TMDS PLL and DE regeneration locked. Main-map 0x60 bit 1 (audio): a
    // locked source carries audio unless the audio command said otherwise.
    void apply_lock()
    {
        sub_[hdmi_map].regs[0x07] = locked ? 0xA0 : 0x00;
        const bool has_audio = audio_set ? audio : locked;
        main_map_.regs[0x60] = static_cast<uint8_t>((main_map_.regs[0x60] & ~0x02) | (has_audio ? 0x02 : 0x00));
    }
    uint16_t main_;
    bool odd_;
    RegMap main_map_;
    RegMap sub_[7];
};
constexpr uint8_t HdmiReceiver::slot_regs[7];

// si5344 clock generator: 16-bit registers behind the page register 0x01,
// which every page shows.
class Si5344 : public I2cChip, public I2cTarget {
public:
    explicit Si5344(uint16_t a) : address_(a) { reset(); }
    void reset() override
    {
        std::memset(mem_, 0, sizeof mem_);
        page_ = 0;
        mem_[0x0002] = 0x44;  // part number base 5344
        mem_[0x0003] = 0x53;
        mem_[0x000B] = 0x68;  // I2C address
        // 0x000C to 0x0012 status and sticky flags: 0, no loss of signal or lock
    }
    I2cTarget* target(uint16_t a) override { return a == address_ ? this : nullptr; }
    void start(bool read) override
    {
        if (!read)
            first_ = true;
    }
    void send(uint8_t b) override
    {
        if (first_) {
            ptr_ = b;
            first_ = false;
            return;
        }
        uint8_t r = ptr_++;
        if (r == 0x01) {
            page_ = b;
        } else {
            mem_[unsigned(page_) << 8 | r] = b;
        }
    }
    uint8_t receive() override
    {
        uint8_t r = ptr_++;
        return r == 0x01 ? page_ : mem_[unsigned(page_) << 8 | r];
    }
    int peek(unsigned reg) const override
    {
        if (reg > 0xFFFF)
            return -1;
        return (reg & 0xFF) == 0x01 ? page_ : mem_[reg];
    }
    bool poke(unsigned reg, uint8_t v) override
    {
        if (reg > 0xFFFF)
            return false;
        if ((reg & 0xFF) == 0x01) {
            page_ = v;
        } else {
            mem_[reg] = v;
        }
        return true;
    }

private:
    uint16_t address_;
    uint8_t mem_[0x10000];
    uint8_t page_ = 0;
    uint8_t ptr_ = 0;
    bool first_ = false;
};

// Audio DSP: registers plus a coefficient memory of 24-bit words reached by
// commands in register 1 (1: write register 2's address from registers 4-6,
// 2: read it into registers 8-10); register 1 reads 0 (done, no error) after.
class AudioDsp : public I2cChip {
public:
    explicit AudioDsp(uint16_t a) : address_(a)
    {
        map_.owner = this;
        map_.hook = &AudioDsp::on_write;
        reset();
    }
    void reset() override
    {
        Hook keep = map_.hook;
        map_.clear();
        map_.hook = keep;
        std::memset(coef_, 0, sizeof coef_);
    }
    I2cTarget* target(uint16_t a) override { return a == address_ ? &map_ : nullptr; }

private:
    using Hook = RegMap::Hook;
    static void on_write(void* owner, RegMap& m, uint8_t reg, uint8_t value)
    {
        auto* d = static_cast<AudioDsp*>(owner);
        if (reg != 1)
            return;
        uint8_t a = m.regs[2];
        if (value == 1) {
            d->coef_[a] = uint32_t(m.regs[4]) << 16 | uint32_t(m.regs[5]) << 8 | m.regs[6];
        } else if (value == 2) {
            m.regs[8] = uint8_t(d->coef_[a] >> 16);
            m.regs[9] = uint8_t(d->coef_[a] >> 8);
            m.regs[10] = uint8_t(d->coef_[a]);
        }
        m.regs[1] = 0;
    }
    uint16_t address_;
    RegMap map_;
    uint32_t coef_[256];
};

// Audio converter: a plain register file.
class PlainChip : public I2cChip {
public:
    explicit PlainChip(uint16_t a) : address_(a) { reset(); }
    void reset() override { map_.clear(); }
    I2cTarget* target(uint16_t a) override { return a == address_ ? &map_ : nullptr; }

private:
    uint16_t address_;
    RegMap map_;
};

}  // namespace

I2cBuses::I2cBuses()
{
    auto add = [this](int bus, std::unique_ptr<I2cChip> c) {
        I2cChip* p = c.get();
        bus_[bus].push_back(std::move(c));
        return p;
    };
    audio_.push_back(add(0, std::make_unique<AudioDsp>(0x4A)));
    audio_.push_back(add(0, std::make_unique<PlainChip>(0x4C)));
    tx_.push_back(add(1, std::make_unique<Adv7513>(0x39)));
    tx_.push_back(add(1, std::make_unique<Adv7513>(0x3D)));
    tx_.push_back(add(2, std::make_unique<Adv7513>(0x39)));
    rx_.push_back(add(2, std::make_unique<HdmiReceiver>(0x4C, false)));
    rx_.push_back(add(2, std::make_unique<HdmiReceiver>(0x4D, true)));
    rx_.push_back(add(1, std::make_unique<HdmiReceiver>(0x4C, false)));
    rx_.push_back(add(1, std::make_unique<HdmiReceiver>(0x4D, true)));
    add(2, std::make_unique<Si5344>(0x68));
}

void I2cBuses::reset_all()
{
    std::lock_guard<std::mutex> l(mu_);
    for (auto& b : bus_) {
        for (auto& c : b) {
            c->present = true;
            c->held = false;
            if (auto* t = dynamic_cast<Adv7513*>(c.get()))
                t->hotplug = true;
            if (auto* r = dynamic_cast<HdmiReceiver*>(c.get())) {
                r->locked = false;
                r->audio = false;
            }
            c->reset();
        }
    }
}

namespace {
void hold(I2cChip* c, bool held)
{
    if (c->held && !held)
        c->reset();
    c->held = held;
}
}  // namespace

void I2cBuses::hold_hdmi_receivers(int first, int count, bool held)
{
    std::lock_guard<std::mutex> l(mu_);
    for (int i = first; i < first + count && i < int(rx_.size()); ++i)
        hold(rx_[i], held);
}

void I2cBuses::hold_audio(bool held)
{
    std::lock_guard<std::mutex> l(mu_);
    for (auto* c : audio_)
        hold(c, held);
}

I2cChip* I2cBuses::chip_at(int bus, uint16_t address)
{
    if (bus < 0 || bus > 2)
        return nullptr;
    for (auto& c : bus_[bus]) {
        if (c->target(address))
            return c.get();
    }
    return nullptr;
}

I2cTarget* I2cBuses::find(int bus, uint16_t address)
{
    if (bus < 0 || bus > 2)
        return nullptr;
    for (auto& c : bus_[bus]) {
        if (!c->present || c->held)
            continue;
        if (I2cTarget* t = c->target(address))
            return t;
    }
    return nullptr;
}

void I2cBuses::record(int bus, uint16_t address, bool read, const uint8_t* data, std::size_t n, bool acked)
{
    n = std::min<std::size_t>(n, 65535);
    const uint64_t first = log_bytes_written_;
    for (std::size_t k = 0; k < n; ++k)
        log_data_[(first + k) & (log_bytes - 1)] = data[k];
    log_bytes_written_ += n;
    log_.push(LoggedTransfer{first, uint16_t(n), address, uint8_t(bus), read, acked});
}

int I2cBuses::transfer(int bus, i2c_msg* msgs, unsigned count)
{
    std::lock_guard<std::mutex> l(mu_);
    std::vector<I2cTarget*> used;
    int result = int(count);
    for (unsigned i = 0; i < count; ++i) {
        i2c_msg& m = msgs[i];
        if (m.flags & I2C_M_TEN) {
            errno = EINVAL;
            result = -1;
            break;
        }
        bool rd = (m.flags & I2C_M_RD) != 0;
        I2cTarget* t = find(bus, m.addr);
        if (!t) {
            record(bus, m.addr, rd, m.buf, rd ? 0 : m.len, false);
            errno = ENXIO;  // no acknowledge from the address, as i2c-dev reports it on the board
            result = -1;
            break;
        }
        t->start(rd);
        used.push_back(t);
        for (unsigned k = 0; k < m.len; ++k) {
            if (rd) {
                m.buf[k] = t->receive();
            } else {
                t->send(m.buf[k]);
            }
        }
        record(bus, m.addr, rd, m.buf, m.len, true);
    }
    for (I2cTarget* t : used)
        t->stop();
    return result;
}

int I2cBuses::peek(int bus, int address, unsigned reg)
{
    std::lock_guard<std::mutex> l(mu_);
    I2cTarget* t = find(bus, static_cast<uint16_t>(address));
    return t ? t->peek(reg) : -1;
}

bool I2cBuses::poke(int bus, int address, unsigned reg, uint8_t value)
{
    std::lock_guard<std::mutex> l(mu_);
    I2cTarget* t = find(bus, static_cast<uint16_t>(address));
    return t && t->poke(reg, value);
}

bool I2cBuses::present(int bus, int address)
{
    std::lock_guard<std::mutex> l(mu_);
    return find(bus, static_cast<uint16_t>(address)) != nullptr;
}

void I2cBuses::set_chip_present(int bus, int address, bool p)
{
    std::lock_guard<std::mutex> l(mu_);
    if (I2cChip* c = chip_at(bus, static_cast<uint16_t>(address)))
        c->present = p;
}

void I2cBuses::set_hotplug(int tx, bool connected)
{
    std::lock_guard<std::mutex> l(mu_);
    if (tx >= 0 && tx < int(tx_.size()))
        static_cast<Adv7513*>(tx_[tx])->set_hotplug(connected);
}

void I2cBuses::set_locked(int rx, bool locked)
{
    std::lock_guard<std::mutex> l(mu_);
    if (rx >= 0 && rx < int(rx_.size()))
        static_cast<HdmiReceiver*>(rx_[rx])->set_locked(locked);
}

void I2cBuses::set_rx_audio(int rx, bool audio)
{
    std::lock_guard<std::mutex> l(mu_);
    if (rx >= 0 && rx < int(rx_.size()))
        static_cast<HdmiReceiver*>(rx_[rx])->set_audio(audio);
}

std::vector<I2cTransfer> I2cBuses::log() const
{
    std::lock_guard<std::mutex> l(mu_);
    std::vector<I2cTransfer> out;
    for (const LoggedTransfer& t : log_.records()) {
        if (log_bytes_written_ - t.first_byte > log_bytes)
            continue;  // its bytes were overwritten
        I2cTransfer r{t.bus, t.address, t.read, std::vector<uint8_t>(t.length), t.acked};
        for (std::size_t k = 0; k < t.length; ++k)
            r.data[k] = log_data_[(t.first_byte + k) & (log_bytes - 1)];
        out.push_back(std::move(r));
    }
    return out;
}

void I2cBuses::clear_log()
{
    std::lock_guard<std::mutex> l(mu_);
    log_.clear();
}

}  // namespace vxsim::detail
