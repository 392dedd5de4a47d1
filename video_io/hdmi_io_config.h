// The HDMI chips' register tables and the layer that writes them: a mux
// selection (bus and address offset per chip type) in front of one-byte I2C
// callbacks, the receiver set-up with its EDID load, and the transmitter
// set-up.
#pragma once

#include <cstdint>

class i2c_driver;

// Chip types of the mux selection.
namespace hdmi_chip {
constexpr int tx0 = 1;
constexpr int tx1 = 2;
constexpr int tx2 = 3;
constexpr int rx0 = 4;  // rx n is type rx0 + n
constexpr int rx3 = 7;
}  // namespace hdmi_chip

// {7-bit address, register, value}; the address is that of an even
// receiver or of transmitter 0, the selected offset is added.
struct hdmi_reg_entry {
    uint8_t address;
    uint8_t reg;
    uint8_t value;
};
static_assert(sizeof(hdmi_reg_entry) == 3);

constexpr int edid_bytes = 256;

struct hdmio_i2c_accessor;
// (accessor, 7-bit address, register, byte, count); true when the bus
// moved the byte. A count other than 1 is refused.
using hdmio_i2c_fn = bool (*)(hdmio_i2c_accessor*, uint8_t address, uint8_t reg, uint8_t* data, int count);

struct hdmio_i2c_accessor {
    int bus = 0;
    int offset = 0;
    hdmio_i2c_fn fpIicRead = nullptr;
    hdmio_i2c_fn fpIicWrite = nullptr;
    i2c_driver* i2c = nullptr;  // the board's buses; no transfer while null
};

bool fpIicRead(hdmio_i2c_accessor* a, uint8_t address, uint8_t reg, uint8_t* data, int count);
bool fpIicWrite(hdmio_i2c_accessor* a, uint8_t address, uint8_t reg, uint8_t* data, int count);

// The tables, as the board's chips take them.
namespace hdmi_tables {
constexpr int receiver_config_entries = 43;
constexpr int transmitter_config_entries = 65;
constexpr int submap_entries = 7;
constexpr int edid_before_entries = 3;
constexpr int edid_post_entries = 5;
extern const hdmi_reg_entry receiver_config[receiver_config_entries];
extern const hdmi_reg_entry iic_hdmi_out_config[transmitter_config_entries];
extern const hdmi_reg_entry receiver_submaps_even[submap_entries];
extern const hdmi_reg_entry receiver_submaps_odd[submap_entries];
extern const hdmi_reg_entry edid_before[edid_before_entries];
extern const hdmi_reg_entry edid_post[edid_post_entries];
}  // namespace hdmi_tables

class hdmi_io_config {
public:
    explicit hdmi_io_config(hdmio_i2c_accessor* accessor) : accessor_(accessor) {}

    // Types outside 1 to 7 leave the selection as it is.
    void select_mux(int type);
    // Every entry is tried; true when all of them went through.
    [[nodiscard]] bool write_table(const hdmi_reg_entry* table, int count);
    // One register of the selected chip at address (plus the offset).
    [[nodiscard]] bool write(uint8_t address, uint8_t reg, uint8_t value);
    [[nodiscard]] bool read(uint8_t address, uint8_t reg, uint8_t* value);
    // The same on chip type `type`, selected first.
    [[nodiscard]] bool write_chip(int type, uint8_t address, uint8_t reg, uint8_t value);
    [[nodiscard]] bool read_chip(int type, uint8_t address, uint8_t reg, uint8_t* value);

    [[nodiscard]] bool init_receiver(bool enable, int type, bool load, const uint8_t* edid);
    [[nodiscard]] bool load_edid(int type, const uint8_t* edid);

    hdmio_i2c_accessor* accessor() const { return accessor_; }

private:
    hdmio_i2c_accessor* accessor_;
};

// Transmitter set-up of chip type `type`; with wait, polls the hot-plug
// interrupt register. True when every transfer went through (and, when
// waiting, hot plug was seen).
[[nodiscard]] bool fmc_imageon_hdmio_init(hdmi_io_config& config, bool enable, int type, bool wait);
