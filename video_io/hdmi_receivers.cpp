/*
 * Brings up the four HDMI receiver chips and keeps track of what each one receives. init resets
 * them and loads an EDID image; after that poll reads the lock and audio bits of one chip at a
 * time, while measure reads all four rasters from the input FPGA. A raster is accepted into
 * stable_ only when two readings in a row agree, and standard() works from that copy. healthy_ is
 * cleared by failed chip accesses and set again only by an init that has a driver.
 */
#include "video_io/hdmi_receivers.h"

#include <cstdio>
#include <cstring>

#include "board/saturate.h"
#include "board/sleep_ms.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "state/switcher_state.h"
#include "state/video_standards.h"
#include "video_io/hdmi_io_config.h"
#include "video_io/video_io_registers.h"

namespace {

constexpr int gpio_rx_reset_a = 9;
constexpr int gpio_rx_reset_b = 203;

constexpr uint8_t rx_main_map = 0x4C;
constexpr uint8_t rx_hdmi_map = 0x34;  // 8-bit 0x68
constexpr int lock_poll_fields = 20;
constexpr int colour_poll_first = 51;
constexpr int colour_poll_fields = 11;

// Field periods in 27 MHz clocks.
struct rate_row {
    uint32_t period;
    int progressive_1080;
    int interlaced_1080;
    int progressive_720;
};
// A period is 27,000,000 divided by the field rate: 60 Hz gives 450000 and 60/1.001 Hz gives
// 450450. The three slow rows carry only a 1080 progressive standard, so an interlaced or 720-line
// raster at those rates yields std_none.
constexpr rate_row rate_rows[] = {
    {450000, std_1080p60, std_1080i60, std_720p60}, {450450, std_1080p59_94, std_1080i59_94, std_720p59_94},
    {540000, std_1080p50, std_1080i50, std_720p50}, {900000, std_1080p30, std_none, std_none},
    {900900, std_1080p29_97, std_none, std_none},   {1080000, std_1080p25, std_none, std_none},
};
// Must stay below half the smallest gap between rows, which is 450. With 150 the first two rows
// accept 449850 to 450150 and 450300 to 450600, so no period can match two rows and their order
// does not matter.
constexpr uint32_t period_tolerance = 150;

}  // namespace

hdmi_receivers::hdmi_receivers(hdmi_io_config& config) : config_(config)
{
    // Working copies, because prepare_edids changes the images for the model name.
    std::memcpy(edid_1080_, edid::image_1080, edid::size);
    std::memcpy(edid_720_, edid::image_720(), edid::size);
}

int hdmi_receivers::hdmi_standard(int width, int height, bool progressive, uint32_t field_period)
{
    const bool is_1080 = width == 1920 && height == 1080;
    const bool is_720 = width == 1280 && height == 720 && progressive;
    if (!is_1080 && !is_720)
        return std_none;
    if (field_period == 0) {
        // No rate measured: the raster alone.
        if (is_720)
            return std_720p60;
        return progressive ? std_1080p60 : std_1080i60;
    }
    for (const rate_row& r : rate_rows) {
        // Both values are unsigned, so the smaller is taken from the larger to avoid wrapping. A
        // period of 450100 is 100 from the first row and matches it; 450225 is 225 from both of
        // the first two and matches neither.
        const uint32_t d = field_period > r.period ? field_period - r.period : r.period - field_period;
        if (d > period_tolerance)
            continue;
        if (is_720)
            return r.progressive_720;
        return progressive ? r.progressive_1080 : r.interlaced_1080;
    }
    return std_none;
}

void hdmi_receivers::prepare_edids(const char* model)
{
    // The returned checksums are stored only after both prints, so the byte still in each image
    // can be shown as the old one.
    const uint8_t new_1080 = edid::set_model_name(edid_1080_, model);
    const uint8_t new_720 = edid::set_model_name(edid_720_, model);
    std::printf("EDID Checksum 1080p: Old: 0x%02x, New: 0x%02x\n", unsigned(edid_1080_[edid::checksum_offset]),
                unsigned(new_1080));
    std::printf("EDID Checksum 720p: Old: 0x%02x, New: 0x%02x\n", unsigned(edid_720_[edid::checksum_offset]),
                unsigned(new_720));
    edid_1080_[edid::checksum_offset] = new_1080;
    edid_720_[edid::checksum_offset] = new_720;
}

void hdmi_receivers::init(system_driver* sys, const hardware_standard_row& h, const char* model)
{
    // Without a driver the reset pulse and the direct register writes are skipped, but the EDID
    // load still runs through config_.
    if (sys != nullptr) {
        sys->set_gpio(gpio_rx_reset_a, 0);
        sys->set_gpio(gpio_rx_reset_b, 0);
        sleep_ms(10);
        sys->set_gpio(gpio_rx_reset_a, 1);
        sys->set_gpio(gpio_rx_reset_b, 1);
        // Health starts afresh here. Receivers 1 and 3 have no write at this point and are simply
        // set true; the later steps only combine with these values, so a failure here is not
        // hidden by a later success.
        healthy_[0] = sys->hdmi_rx_write(0, 0x1B, 1);
        healthy_[2] = sys->hdmi_rx_write(2, 0x1B, 1);
        healthy_[1] = healthy_[3] = true;
        sleep_ms(5);
    }

    prepare_edids(model);
    const uint8_t* chosen = h.is_720p() ? edid_720_ : edid_1080_;

    static const char* const names[count] = {"HDMI In 0 Init", "HDMI In 1 Init", "HDMI In 2 Init", "HDMI In 3 Init"};
    for (int n = 0; n < count; ++n) {
        std::puts(names[n]);
        const bool ok = config_.init_receiver(true, hdmi_chip::rx0 + n, true, chosen);
        healthy_[n] = healthy_[n] && ok;
    }

    sleep_ms(100);
    if (sys != nullptr) {
        for (int n = 0; n < count; ++n) {
            const bool written = sys->hdmi_rx_write(n, 0x20, 0xF0);
            const bool map_written = sys->hdmi_rx_map_write(n, 0x68, 0x6C, 0x56);
            healthy_[n] = healthy_[n] && written && map_written;
        }
    }
}

void hdmi_receivers::poll(bool* locked)
{
    // The count is tested after it is raised, so one receiver is read on every 21st call and a
    // given receiver on every 84th. Calls in between return the stored locks.
    if (++lock_poll_count_ > lock_poll_fields) {
        lock_poll_count_ = 0;
        const int k = lock_poll_next_;
        lock_poll_next_ = (lock_poll_next_ + 1) % count;
        uint8_t status = 0;
        // A failed read counts as unlocked, no audio.
        const bool read = config_.read_chip(hdmi_chip::rx0 + k, rx_hdmi_map, 0x07, &status);
        // Both bits of 0xA0 must be set: 0xA5 counts as locked, 0x85 does not.
        locked_[k] = read && (status & 0xA0) == 0xA0;
        bool audio = false;
        // Audio is asked for only under lock, so losing lock also clears the audio flag.
        if (locked_[k]) {
            uint8_t a = 0;
            audio = config_.read_chip(hdmi_chip::rx0 + k, rx_main_map, 0x60, &a) && (a & 0x02) != 0;
        }
        audio_[k] = audio;
        if (!read)
            healthy_[k] = false;
    }
    for (int k = 0; k < count; ++k)
        locked[k] = locked_[k];
}

int hdmi_receivers::standard(int k) const
{
    if (k < 0 || k >= count)
        return std_none;
    const measurement& m = stable_[k];
    // An interlaced 1080 raster is measured as one field of 540 lines, so the height is turned
    // back into frame lines for the lookup. Before any stable measurement the record is all zero
    // and the lookup gives std_none.
    const bool interlaced = m.height == 540;
    const int height = static_cast<int>(interlaced ? 1080 : m.height);
    return m.width > 0xFFFF ? std_none : hdmi_standard(static_cast<int>(m.width), height, !interlaced, m.field_period);
}

void hdmi_receivers::write_colour(int k, const input_slot& slot)
{
    const int mode = slot.hdmi.mode;
    // The alternate colour mode has a fixed pair, 0xF2 and 0x40. Otherwise the second value is
    // 0x81 and the first follows the colour status last read: 0xF4 above 1, else 0xFC.
    const uint8_t r2 = mode == hdmi_input_alt_colour ? 0xF2 : (slot.hdmi.colour_status > 1 ? 0xF4 : 0xFC);
    const uint8_t r3 = mode == hdmi_input_alt_colour ? 0x40 : 0x81;
    const bool ok = config_.write_chip(hdmi_chip::rx0 + k, rx_main_map, 0x02, r2) &&
                    config_.write_chip(hdmi_chip::rx0 + k, rx_main_map, 0x03, r3);
    if (!ok)
        healthy_[k] = false;
}

void hdmi_receivers::measure(input_slot* slots, uint32_t* reg0, int field)
{
    measurement now[count];
    {
        // The guard keeps the page selection and the reads that depend on it together, and ends
        // before the chip accesses below. Items are 128 apart per receiver, so receiver 2's width
        // is item 295.
        vxproc_fpga_guard lock;
        vxproc_direct_enable_set(fpga_input, direct_page::status);
        for (int k = 0; k < count; ++k) {
            now[k].line_length = vxproc_status_item(fpga_input, 128 * k + 7);
            now[k].field_period = vxproc_status_item(fpga_input, 128 * k + 23);
            now[k].width = vxproc_status_item(fpga_input, 128 * k + 39);
            now[k].height = vxproc_status_item(fpga_input, 128 * k + 55);
        }
    }

    // One receiver's colour status every 11 fields from the 51st.
    int colour_k = -1;
    // Field 51 polls receiver 0, field 62 receiver 1, and so on, so each is polled every 44
    // fields. In other fields colour_k stays -1 and matches no receiver.
    if (field == colour_poll_first || (field > colour_poll_first && ++colour_poll_count_ >= colour_poll_fields)) {
        colour_poll_count_ = 0;
        colour_k = colour_poll_next_;
        colour_poll_next_ = (colour_poll_next_ + 1) % count;
    }

    for (int k = 0; k < count; ++k) {
        input_slot& slot = slots[k];
        const measurement& n = now[k];
        const measurement& p = last_[k][0];
        // The field period is not compared, so it may vary between two agreeing readings and the
        // newer one is kept. A reading that fails the test leaves the slot, the registers and
        // stable_ at the last good raster.
        if (n.width >= 100 && n.height >= 100 && n.line_length == p.line_length && n.width == p.width &&
            n.height == p.height) {
            stable_[k] = n;
            const bool interlaced = n.height == 540;
            const int32_t width = saturate_int32(n.width);
            slot.hdmi.measured_width = width;
            slot.hdmi.measured_height = saturate_int32(interlaced ? 2 * int64_t(n.height) : n.height);
            slot.hdmi.measured_progressive = interlaced ? 0 : 1;
            uint32_t format = interlaced ? 6u : 1u;
            if (slot.hdmi.mode == hdmi_input_alt_colour)
                format |= 1u << 3;
            reg0[video_io_reg::hdmi_format + 6 * k] = format;
            // An interlaced raster stores the width less one, a progressive one half the width
            // less one: 1920 becomes 1919 or 959.
            reg0[video_io_reg::hdmi_width + 6 * k] = static_cast<uint32_t>(interlaced ? width - 1 : width / 2 - 1);
        }
        last_[k][1] = last_[k][0];
        last_[k][0] = n;

        bool write = false;
        if (k == colour_k) {
            uint8_t v = 0;
            if (config_.read_chip(hdmi_chip::rx0 + k, rx_hdmi_map, 0x53, &v)) {
                // write_colour chooses a register value from this status, so a change must be
                // followed by a write. A failed read keeps the old status.
                if (v != slot.hdmi.colour_status) {
                    slot.hdmi.colour_status = v;
                    write = true;
                }
            } else {
                healthy_[k] = false;
            }
        }
        if (slot.hdmi.mode != slot.hdmi.mode_applied) {
            slot.hdmi.mode_applied = slot.hdmi.mode;
            write = true;
        }
        if (recheck_) {
            recheck_ = false;
            write = true;
        }
        if (write)
            write_colour(k, slot);
    }
}
