/*
 * Holds the register tables for the HDMI chips and sends them over I2C one byte at a time. A chip
 * type picks a bus and an address offset, both kept in the shared accessor, so a transfer goes to
 * whichever chip was selected last. The class calls the accessor's two callbacks, which add the
 * offset and pass the byte to the I2C driver. Selection must therefore come before a plain write,
 * read or table write; the set-up routines select for themselves. A failed table entry does not
 * stop the rest but shows in the result.
 */
#include "video_io/hdmi_io_config.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "board/i2c_driver.h"

namespace hdmi_tables {

// Addresses other than 0x4C belong to sub-maps and are set by the sub-map tables: 0x68 written to
// register FB there is 0x34 in 7-bit form. Those tables have to go out first, as init_receiver
// does.
const hdmi_reg_entry receiver_config[receiver_config_entries] = {
    {0x4C, 0x01, 0x06}, {0x4C, 0x02, 0xF0}, {0x4C, 0x03, 0x81}, {0x4C, 0x04, 0x62}, {0x4C, 0x05, 0x2C},
    {0x26, 0xB5, 0x03}, {0x22, 0x7B, 0x05}, {0x4C, 0x0B, 0x44}, {0x4C, 0x0C, 0x42}, {0x4C, 0x14, 0x7F},
    {0x4C, 0x15, 0x80}, {0x4C, 0x06, 0xA1}, {0x4C, 0x19, 0x80}, {0x4C, 0x33, 0x40}, {0x22, 0xBA, 0x01},
    {0x32, 0x40, 0x81}, {0x34, 0x9B, 0x03}, {0x34, 0xC1, 0x01}, {0x34, 0xC2, 0x01}, {0x34, 0xC3, 0x01},
    {0x34, 0xC4, 0x01}, {0x34, 0xC5, 0x01}, {0x34, 0xC6, 0x01}, {0x34, 0xC7, 0x01}, {0x34, 0xC8, 0x01},
    {0x34, 0xC9, 0x01}, {0x34, 0xCA, 0x01}, {0x34, 0xCB, 0x01}, {0x34, 0xCC, 0x01}, {0x34, 0x00, 0x08},
    {0x34, 0x02, 0x03}, {0x34, 0x83, 0xFC}, {0x34, 0x6F, 0x0C}, {0x34, 0x85, 0x1F}, {0x34, 0x87, 0x70},
    {0x34, 0x8D, 0x04}, {0x34, 0x8E, 0x1E}, {0x34, 0x1A, 0x8A}, {0x34, 0x57, 0xDA}, {0x34, 0x58, 0x01},
    {0x34, 0x75, 0x10}, {0x34, 0x90, 0x04}, {0x34, 0x91, 0x1E},
};

// 0x56 and 0x18 are each written twice, in this order.
const hdmi_reg_entry iic_hdmi_out_config[transmitter_config_entries] = {
    {0x39, 0x41, 0x10}, {0x39, 0xD6, 0xC0}, {0x39, 0x98, 0x03}, {0x39, 0x99, 0x02}, {0x39, 0x9A, 0xE0},
    {0x39, 0x9C, 0x30}, {0x39, 0x9D, 0x61}, {0x39, 0xA2, 0xA4}, {0x39, 0xA3, 0xA4}, {0x39, 0xA5, 0x44},
    {0x39, 0xAB, 0x40}, {0x39, 0xBA, 0x60}, {0x39, 0xD0, 0x00}, {0x39, 0xD1, 0xFF}, {0x39, 0xDE, 0x9C},
    {0x39, 0xE0, 0xD0}, {0x39, 0xE4, 0x60}, {0x39, 0xF9, 0x00}, {0x39, 0x15, 0x21}, {0x39, 0x16, 0x99},
    {0x39, 0x17, 0x66}, {0x39, 0x18, 0x46}, {0x39, 0x40, 0x80}, {0x39, 0x48, 0x00}, {0x39, 0x49, 0xA8},
    {0x39, 0x4C, 0x00}, {0x39, 0x55, 0x20}, {0x39, 0x56, 0x08}, {0x39, 0x56, 0x28}, {0x39, 0xAF, 0x06},
    {0x39, 0x01, 0x00}, {0x39, 0x02, 0x18}, {0x39, 0x03, 0x00}, {0x39, 0x0A, 0x03}, {0x39, 0x0B, 0x2E},
    {0x39, 0x0C, 0x00}, {0x39, 0x73, 0x01}, {0x39, 0x14, 0x0B}, {0x39, 0x12, 0x20}, {0x39, 0x96, 0x20},
    {0x39, 0xFA, 0x00}, {0x39, 0x18, 0xAC}, {0x39, 0x19, 0x53}, {0x39, 0x1A, 0x08}, {0x39, 0x1B, 0x00},
    {0x39, 0x1C, 0x00}, {0x39, 0x1D, 0x00}, {0x39, 0x1E, 0x19}, {0x39, 0x1F, 0xD6}, {0x39, 0x20, 0x1C},
    {0x39, 0x21, 0x56}, {0x39, 0x22, 0x08}, {0x39, 0x23, 0x00}, {0x39, 0x24, 0x1E}, {0x39, 0x25, 0x88},
    {0x39, 0x26, 0x02}, {0x39, 0x27, 0x91}, {0x39, 0x28, 0x1F}, {0x39, 0x29, 0xFF}, {0x39, 0x2A, 0x08},
    {0x39, 0x2B, 0x00}, {0x39, 0x2C, 0x0E}, {0x39, 0x2D, 0x85}, {0x39, 0x2E, 0x18}, {0x39, 0x2F, 0xBE},
};

// Sub-map addresses (8-bit) in main-map registers F4, F5, F8, F9, FA, FB, FD.
const hdmi_reg_entry receiver_submaps_even[submap_entries] = {
    {0x4C, 0xF4, 0x80}, {0x4C, 0xF5, 0x7C}, {0x4C, 0xF8, 0x4C}, {0x4C, 0xF9, 0x64},
    {0x4C, 0xFA, 0x6C}, {0x4C, 0xFB, 0x68}, {0x4C, 0xFD, 0x44},
};
// Each value is the even one plus 2, which is 1 in 7-bit form: 0x6A is 0x35, or 0x34 plus the odd
// receiver's offset of 1. This lets two receivers share a bus and the other tables.
const hdmi_reg_entry receiver_submaps_odd[submap_entries] = {
    {0x4C, 0xF4, 0x82}, {0x4C, 0xF5, 0x7E}, {0x4C, 0xF8, 0x4E}, {0x4C, 0xF9, 0x66},
    {0x4C, 0xFA, 0x6E}, {0x4C, 0xFB, 0x6A}, {0x4C, 0xFD, 0x46},
};

const hdmi_reg_entry edid_before[edid_before_entries] = {
    {0x4C, 0x20, 0x00},
    {0x34, 0x6C, 0x56},
    {0x32, 0x77, 0x00},
};
const hdmi_reg_entry edid_post[edid_post_entries] = {
    {0x32, 0x77, 0x00}, {0x32, 0x52, 0x20}, {0x32, 0x53, 0x00}, {0x32, 0x70, 0x9E}, {0x32, 0x74, 0x03},
};

}  // namespace hdmi_tables

namespace {

// The 7-bit form of the 0x6C that the even sub-map table puts in register FA; the odd table's 0x6E
// gives 0x37, reached through the offset.
constexpr uint8_t edid_map_address = 0x36;

// The offset is added to every 7-bit address, sub-maps included. Types 3 and 4 both select bus 2
// with offset 0; the addresses in their tables keep transmitter and receiver apart.
struct mux_row {
    int bus;
    int offset;
};
// Types 1 to 7: transmitters 0 to 2, receivers 0 to 3.
constexpr mux_row mux_rows[7] = {{1, 0}, {1, 4}, {2, 0}, {2, 0}, {2, 1}, {1, 0}, {1, 1}};

bool one_byte(int count, const char* who)
{
    if (count == 1)
        return true;
    std::printf("%s: One at a time please!\n", who);
    return false;
}

}  // namespace

bool fpIicRead(hdmio_i2c_accessor* a, uint8_t address, uint8_t reg, uint8_t* data, int count)
{
    // The null tests run left to right, so the accessor is known to exist before its i2c member is
    // looked at.
    if (!one_byte(count, "fpIicRead") || a == nullptr || a->i2c == nullptr || data == nullptr)
        return false;
    // Reading into a local leaves the caller's byte untouched when the transfer fails.
    int value = 0;
    if (!a->i2c->get_reg(a->bus, address + a->offset, reg, &value))
        return false;
    *data = static_cast<uint8_t>(value);
    return true;
}

bool fpIicWrite(hdmio_i2c_accessor* a, uint8_t address, uint8_t reg, uint8_t* data, int count)
{
    if (!one_byte(count, "fpIicWrite") || a == nullptr || a->i2c == nullptr || data == nullptr)
        return false;
    return a->i2c->set_reg(a->bus, address + a->offset, reg, *data);
}

void hdmi_io_config::select_mux(int type)
{
    if (type < 1 || type > 7)
        return;
    // Rows count from 0 and types from 1. Type 2 takes row 1, bus 1 with offset 4, so transmitter
    // address 0x39 goes out as 0x3D.
    accessor_->bus = mux_rows[type - 1].bus;
    accessor_->offset = mux_rows[type - 1].offset;
}

bool hdmi_io_config::write(uint8_t address, uint8_t reg, uint8_t value)
{
    if (accessor_->fpIicWrite == nullptr)
        return false;
    return accessor_->fpIicWrite(accessor_, address, reg, &value, 1);
}

bool hdmi_io_config::read(uint8_t address, uint8_t reg, uint8_t* value)
{
    if (accessor_->fpIicRead == nullptr)
        return false;
    return accessor_->fpIicRead(accessor_, address, reg, value, 1);
}

bool hdmi_io_config::write_chip(int type, uint8_t address, uint8_t reg, uint8_t value)
{
    // The selection is not restored afterwards: later plain writes and reads go to this chip too.
    select_mux(type);
    return write(address, reg, value);
}

bool hdmi_io_config::read_chip(int type, uint8_t address, uint8_t reg, uint8_t* value)
{
    select_mux(type);
    return read(address, reg, value);
}

bool hdmi_io_config::write_table(const hdmi_reg_entry* table, int count)
{
    bool ok = true;
    // The write stands before "&& ok" so that it still runs after an earlier failure; swapped
    // round, the first failure would skip the remaining entries.
    for (int i = 0; i < count; ++i)
        ok = write(table[i].address, table[i].reg, table[i].value) && ok;
    return ok;
}

bool hdmi_io_config::load_edid(int type, const uint8_t* edid)
{
    select_mux(type);
    bool ok = write_table(hdmi_tables::edid_before, hdmi_tables::edid_before_entries);
    // The register number is the byte's position in the image, so edid must point to 256 bytes;
    // positions 0 to 255 just fit the 8-bit register.
    for (int r = 0; r < edid_bytes; ++r)
        ok = write(edid_map_address, static_cast<uint8_t>(r), edid[r]) && ok;
    // The closing table is sent even when some EDID bytes failed, and the failure is still
    // returned.
    return write_table(hdmi_tables::edid_post, hdmi_tables::edid_post_entries) && ok;
}

bool hdmi_io_config::init_receiver(bool enable, int type, bool load, const uint8_t* edid)
{
    // A disabled receiver counts as success and causes no bus traffic.
    if (!enable)
        return true;
    select_mux(type);
    // Receivers have offset 0 or 1, so the low bit tells which sub-map addresses this one needs.
    // They are written before anything else because the EDID and config tables use them.
    const bool odd = (accessor_->offset & 1) != 0;
    bool ok = write_table(odd ? hdmi_tables::receiver_submaps_odd : hdmi_tables::receiver_submaps_even,
                          hdmi_tables::submap_entries);
    if (load && edid != nullptr) {
        std::puts("EDID initialisation");
        ok = load_edid(type, edid) && ok;
    }
    std::puts("EDID post");
    // load_edid ends with this same table, so it goes out twice after a load; this write serves
    // the call that loads no EDID.
    ok = write_table(hdmi_tables::edid_post, hdmi_tables::edid_post_entries) && ok;
    std::printf("I2C Initialising - Config\n\r");
    select_mux(type);
    return write_table(hdmi_tables::receiver_config, hdmi_tables::receiver_config_entries) && ok;
}

bool fmc_imageon_hdmio_init(hdmi_io_config& config, bool enable, int type, bool wait)
{
    constexpr uint8_t tx_address = 0x39;
    constexpr uint8_t hot_plug_register = 0x96;
    if (!enable)
        return true;
    // Together with the pause after the table, the caller is blocked for at least 200 ms, even
    // without wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::puts("[fmc_imageon_hdmio_init] Setting Mux");
    config.select_mux(type);
    std::puts("[fmc_imageon_hdmio_init] config3:iic_hdmi_out_config");
    bool ok = config.write_table(hdmi_tables::iic_hdmi_out_config, hdmi_tables::transmitter_config_entries);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint8_t value = 0;
    bool read_ok = config.read(tx_address, hot_plug_register, &value);
    // Without wait the value read is ignored, but a failed read still makes the set-up fail.
    if (!wait)
        return ok && read_ok;
    // Values below 0xC0 lack bit 7 or bit 6, so 0x80 keeps polling and 0xC0 ends it. With the read
    // above that makes at most 99 reads, with no pause between them; a failed read ends the loop
    // at once.
    for (int tries = 0; read_ok && value < 0xC0 && tries < 98; ++tries)
        read_ok = config.read(tx_address, hot_plug_register, &value);
    if (!read_ok) {
        std::printf("[fmc_imageon_hdmio_init] ERROR occurred during I2C transaction !\n\r");
        return false;
    }
    if (value < 0xC0) {
        std::printf("[fmc_imageon_hdmio_init] ERROR - Timeout waiting for internal HotPlugDetect !\n\r");
        return false;
    }
    // Hot plug was seen, but a table entry that failed earlier still gives false.
    return ok;
}
