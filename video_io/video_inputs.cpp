// Per-field input work of the video I/O controller: standards, presence,
// store pointers, level correction and frame handling (the capture is in
// input_capture.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/saturate.h"
#include "board/vxproc_fpga_driver.h"
#include "mix_effect/vxproc_switcher_driver.h"
#include "video_io/video_io_controller.h"
#include "state/switcher_state.h"
#include "store/vxproc_still_driver.h"

namespace {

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
constexpr rate_row rate_rows[] = {
    {450000, std_1080p60, std_1080i60, std_720p60},
    {450450, std_1080p59_94, std_1080i59_94, std_720p59_94},
    {540000, std_1080p50, std_1080i50, std_720p50},
    {900000, std_1080p30, std_none, std_none},
    {900900, std_1080p29_97, std_none, std_none},
    {1080000, std_1080p25, std_none, std_none},
};
constexpr uint32_t period_tolerance = 150;

int presence_mode(const input_slot& slot)
{
    const int m = slot.presence_mode;
    return m >= presence_normal && m <= presence_forced ? m : presence_normal;
}

void set_bit(uint32_t& word, int bit, bool on)
{
    if (on)
        word |= 1u << bit;
    else
        word &= ~(1u << bit);
}

}  // namespace

void video_io_controller::write_sdi_timing(uint32_t* record, int s)
{
    record[0] = 4;
    if (s < 0 || s > 2)
        return;
    record[2] = 0;
    record[3] = static_cast<uint32_t>(s == 2 ? -2639 : -2199);
    record[4] = static_cast<uint32_t>(-1920);
    record[5] = static_cast<uint32_t>(-2249);
    record[6] = static_cast<uint32_t>(-6);
    record[7] = static_cast<uint32_t>(-1086);
    record[8] = static_cast<uint32_t>(-1131);
    record[9] = static_cast<uint32_t>(-2211);
    record[12] = static_cast<uint32_t>(-1124);
    record[13] = 0;
    record[14] = 0;
}

int video_io_controller::decode_sdi_status(uint32_t s, bool* is_3g)
{
    bool g = false;
    int result = std_none;
    const int a = static_cast<int>((s >> 7) & 15);
    const int b = static_cast<int>((s >> 11) & 15);
    const bool p = (s & (1u << 15)) != 0;
    if ((s & 7u) == 7u) {
        if (s & (1u << 3)) {
            if (a == 8)
                result = std_525i59_94;
            else if (a == 9)
                result = std_625i50;
        } else if (s & (1u << 4)) {
            if (a == 0) {
                switch (b) {
                case 5: result = p ? std_1080p25 : std_1080i50; break;
                case 6: result = p ? std_1080p29_97 : std_1080i59_94; break;
                case 7: result = p ? std_1080p30 : std_1080i60; break;
                case 9: result = std_1080i50; break;
                case 10: result = std_1080i59_94; break;
                case 11: result = std_1080i60; break;
                default: break;
                }
            } else if (a == 1) {
                if (b == 11)
                    result = std_720p60;
                else if (b == 10)
                    result = std_720p59_94;
                else if (b == 9)
                    result = std_720p50;
            }
        } else if (s & (1u << 5)) {
            if (s & (1u << 6)) {
                if (b == 7 || b == 11)
                    result = std_1080p60;
                else if (b == 6 || b == 10)
                    result = std_1080p59_94;
                else if (b == 5 || b == 9)
                    result = std_1080p50;
                g = result != std_none;
            } else if (a == 0) {
                if (b == 11)
                    result = std_1080p60;
                else if (b == 10)
                    result = std_1080p59_94;
                else if (b == 9)
                    result = std_1080p50;
            }
        }
    }
    if (is_3g != nullptr)
        *is_3g = g;
    return result;
}

int video_io_controller::hdmi_standard(int width, int height, bool progressive,
                                       uint32_t field_period)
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
        const uint32_t d = field_period > r.period ? field_period - r.period : r.period - field_period;
        if (d > period_tolerance)
            continue;
        if (is_720)
            return r.progressive_720;
        return progressive ? r.progressive_1080 : r.interlaced_1080;
    }
    return std_none;
}

void video_io_controller::decode_sdi_inputs(inputs_section* inputs, bool* valid)
{
    uint32_t status[sdi_inputs];
    {
        vxproc_fpga_guard lock;
        vxproc_direct_enable_set(fpga_input, direct_page::status);
        for (int i = 0; i < sdi_inputs; ++i)
            status[i] = vxproc_status_item(fpga_input, 16 * i + 3);
    }
    for (int i = 0; i < sdi_inputs; ++i) {
        bool g = false;
        const int s = decode_sdi_status(status[i], &g);
        inputs->input[i].status.detected_standard = s;
        inputs->input[i].status.sdi_3g = g ? 1 : 0;
        valid[i] = s != std_none;
    }
}

void video_io_controller::poll_hdmi_receivers(bool* valid)
{
    if (++lock_poll_count_ > lock_poll_fields) {
        lock_poll_count_ = 0;
        const int k = lock_poll_next_;
        lock_poll_next_ = (lock_poll_next_ + 1) % hdmi_inputs;
        uint8_t status = 0;
        // A failed read counts as unlocked, no audio.
        const bool read = read_reg(hdmi_chip::rx0 + k, rx_hdmi_map, 0x07, &status);
        rx_locked_[k] = read && (status & 0xA0) == 0xA0;
        bool audio = false;
        if (rx_locked_[k]) {
            uint8_t a = 0;
            audio = read_reg(hdmi_chip::rx0 + k, rx_main_map, 0x60, &a) && (a & 0x02) != 0;
        }
        rx_audio_[k] = audio;
        if (!read)
            rx_healthy_[k] = false;
    }
    for (int k = 0; k < hdmi_inputs; ++k)
        valid[sdi_inputs + k] = rx_locked_[k];
}

void video_io_controller::write_receiver_colour(int k, const input_slot& slot)
{
    const int mode = slot.hdmi.mode;
    const uint8_t r2 = mode == hdmi_input_alt_colour ? 0xF2 : (slot.hdmi.colour_status > 1 ? 0xF4 : 0xFC);
    const uint8_t r3 = mode == hdmi_input_alt_colour ? 0x40 : 0x81;
    const bool ok = write_reg(hdmi_chip::rx0 + k, rx_main_map, 0x02, r2) &&
                    write_reg(hdmi_chip::rx0 + k, rx_main_map, 0x03, r3);
    if (!ok)
        rx_healthy_[k] = false;
}

void video_io_controller::measure_hdmi_inputs(inputs_section* inputs, uint32_t* reg0)
{
    measurement now[hdmi_inputs];
    {
        vxproc_fpga_guard lock;
        vxproc_direct_enable_set(fpga_input, direct_page::status);
        for (int k = 0; k < hdmi_inputs; ++k) {
            now[k].line_length = vxproc_status_item(fpga_input, 128 * k + 7);
            now[k].field_period = vxproc_status_item(fpga_input, 128 * k + 23);
            now[k].width = vxproc_status_item(fpga_input, 128 * k + 39);
            now[k].height = vxproc_status_item(fpga_input, 128 * k + 55);
        }
    }

    // One receiver's colour status every 11 fields from the 51st.
    int colour_k = -1;
    if (input_calls_ == colour_poll_first ||
        (input_calls_ > colour_poll_first && ++colour_poll_count_ >= colour_poll_fields)) {
        colour_poll_count_ = 0;
        colour_k = colour_poll_next_;
        colour_poll_next_ = (colour_poll_next_ + 1) % hdmi_inputs;
    }

    for (int k = 0; k < hdmi_inputs; ++k) {
        input_slot& slot = inputs->input[sdi_inputs + k];
        const measurement& n = now[k];
        const measurement& p = last_[k][0];
        if (n.width >= 100 && n.height >= 100 && n.line_length == p.line_length &&
            n.width == p.width && n.height == p.height) {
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
            reg0[video_io_reg::hdmi_width + 6 * k] =
                static_cast<uint32_t>(interlaced ? width - 1 : width / 2 - 1);
        }
        last_[k][1] = last_[k][0];
        last_[k][0] = n;

        bool write_colour = false;
        if (k == colour_k) {
            uint8_t v = 0;
            if (read_reg(hdmi_chip::rx0 + k, rx_hdmi_map, 0x53, &v)) {
                if (v != slot.hdmi.colour_status) {
                    slot.hdmi.colour_status = v;
                    write_colour = true;
                }
            } else {
                rx_healthy_[k] = false;
            }
        }
        if (slot.hdmi.mode != slot.hdmi.mode_applied) {
            slot.hdmi.mode_applied = slot.hdmi.mode;
            write_colour = true;
        }
        if (input_recheck_) {
            input_recheck_ = false;
            write_colour = true;
        }
        if (write_colour)
            write_receiver_colour(k, slot);
    }
}

void video_io_controller::write_level_correction(input_slot& slot, int i, bool present,
                                                 uint32_t* reg0)
{
    proc_amp& amp = slot.proc_amp;
    if (!(amp.black_level <= 90.0f))
        amp.black_level = 90.0f;
    if (!(amp.white_level >= 10.0f))
        amp.white_level = 10.0f;
    if (!(amp.chroma_gain < 15.9f))
        amp.chroma_gain = 15.9f;

    uint32_t* block = reg0 + reg0_block::level_correction + video_io_reg::level_words * (i / 2);
    const int e = i & 1;
    auto put = [&](int word, int32_t v) { block[word + e] = static_cast<uint32_t>(v); };
    const bool defaults =
        amp.black_level == 0.0f && amp.chroma_gain == 1.0f && amp.white_level == 100.0f;
    if (present && defaults) {
        put(13, 0);
        put(29, 0);
    } else if (!present) {
        put(1, -64);
        put(5, 0);
        put(9, 64);
        put(13, 1);
        put(17, -512);
        put(21, 0);
        put(25, 512);
        put(29, 1);
    } else {
        const float range = amp.white_level - amp.black_level;
        const float g = range > 10.0f ? 100.0f / range : 10.0f;
        put(1, round_to_int(-64.0f - amp.black_level * 876.0f * 0.01f));
        put(5, round_to_int(g * 1024.0f));
        put(9, 64);
        put(13, 1);
        put(17, -512);
        put(21, round_to_int(amp.chroma_gain * 1024.0f));
        put(25, 512);
        put(29, 1);
    }
    if (i >= sdi_inputs && slot.hdmi.mode == hdmi_input_alt_colour) {
        put(13, 0);
        put(29, 0);
    }
}

void video_io_controller::frame_based(input_slot& slot, int i, uint32_t* reg0)
{
    const bool f = progressive_output_;
    const int mode = presence_mode(slot);
    const int s = mode == presence_hold ? slot.status.last_standard : slot.status.detected_standard;
    const video_standard_row& carried = video_standard_row_of(s);
    bool frame = mode >= presence_frozen ? f : !carried.frame_interlaced;
    bool segmented = false;
    uint32_t* record = reg0 + video_io_reg::sdi_timing + 15 * i;
    if (i < sdi_inputs) {
        if ((slot.status.sdi_3g & 0xFF) != 0)
            write_sdi_timing(record, slot.status.detected_standard);
        else
            record[0] = 0;
        if (!f && frame) {
            if (carried.timing().half_rate) {
                segmented = true;
            } else {
                record[0] |= 3u;
                frame = false;
            }
        }
    } else {
        record[0] = 0;
        if (!f && frame) {
            record[0] |= 3u;
            frame = false;
        }
    }
    set_bit(reg0[video_io_reg::frame_based_inputs], i, frame);
    uint32_t format = 0;
    if (!frame)
        format |= 1u;
    if (!f && !segmented)
        format |= 2u;
    if (segmented)
        format |= 1u << 5;
    reg0[video_io_reg::input_format + 5 * i] = format;
}

void video_io_controller::process_inputs(inputs_section* inputs, uint32_t* reg0, uint32_t* reg1)
{
    if (inputs == nullptr || reg0 == nullptr || reg1 == nullptr)
        return;
    if (input_calls_ < 1000000)
        ++input_calls_;

    capture_.take_message(small_model_);

    bool valid[input_count] = {};
    decode_sdi_inputs(inputs, valid);
    poll_hdmi_receivers(valid);

    for (int k = 0; k < hdmi_inputs; ++k) {
        const measurement& m = stable_[k];
        const bool interlaced = m.height == 540;
        const int height = static_cast<int>(interlaced ? 1080 : m.height);
        inputs->input[sdi_inputs + k].status.detected_standard =
            m.width > 0xFFFF ? std_none
                             : hdmi_standard(static_cast<int>(m.width), height, !interlaced, m.field_period);
    }

    for (int i = 0; i < input_count; ++i) {
        if (valid[i]) {
            if (debounce_[i] <= presence_fields - 1)
                ++debounce_[i];
            present_[i] = debounce_[i] > presence_fields - 1;
            absence_[i] = 0;
        } else {
            present_[i] = false;
            debounce_[i] = 0;
            if (absence_[i] < 1000000)
                ++absence_[i];
        }
        inputs->input[i].status.present = present_[i] ? 1 : 0;
    }

    measure_hdmi_inputs(inputs, reg0);
    for (int k = 0; k < hdmi_inputs; ++k)
        inputs->input[sdi_inputs + k].status.present = present_[sdi_inputs + k] ? 1 : 0;

    if (small_model_) {
        for (int i = 8; i < input_count; ++i) {
            input_slot& to = inputs->input[i];
            const input_slot& from = inputs->input[i - 4];
            to.proc_amp = from.proc_amp;
            to.audio = from.audio;
            to.presence_mode = from.presence_mode;
            to.key_mode = from.key_mode;
            to.key_mode_applied = from.key_mode_applied;
            to.freeze_auto_load = from.freeze_auto_load;
            to.still_num = from.still_num;
        }
    }

    for (int i = 0; i < input_count; ++i) {
        input_slot& slot = inputs->input[i];
        uint32_t* pointers = reg0 + video_io_reg::input_format + 1 + 5 * i;
        const uint32_t live = input_store_address(4 * i) | video_io_reg::store_bit;
        switch (presence_mode(slot)) {
        case presence_normal:
            set_bit(reg0[video_io_reg::live_inputs], i, present_[i]);
            pointers[0] = pointers[1] = pointers[2] = live;
            slot.key_mode_applied = 0;
            break;
        case presence_hold:
            pointers[0] = pointers[1] = pointers[2] = live;
            slot.key_mode_applied = slot.key_mode;
            break;
        case presence_frozen:
            pointers[0] = pointers[1] = pointers[2] = input_store_address(64 + i);
            slot.key_mode_applied = slot.key_mode;
            break;
        default:
            break;
        }
    }
    capture_.step(inputs, reg1, input_calls_);

    for (int i = 0; i < input_count; ++i) {
        input_slot& slot = inputs->input[i];
        bool effect = false;
        switch (presence_mode(slot)) {
        case presence_hold:
            effect = held_[i];
            break;
        case presence_frozen:
            effect = still_ != nullptr && still_->still_loaded(i);
            break;
        case presence_forced:
            effect = true;
            break;
        default:
            effect = present_[i];
            held_[i] = present_[i];
            slot.status.last_standard = slot.status.detected_standard;
            break;
        }
        slot.held_presence = held_[i] ? 1 : 0;
        slot.presence_in_effect = effect ? 1 : 0;
        write_level_correction(slot, i, effect, reg0);
        set_bit(reg1[switcher_reg::input_status + i], switcher_reg::input_absent_bit, !effect);
    }

    for (int i = 0; i < input_count; ++i)
        frame_based(inputs->input[i], i, reg0);

    uint32_t& countdown = reg1[video_io_reg::countdown];
    const uint32_t count = countdown >> 4;
    countdown = count != 0 ? ((count - 1) << 4) | 1u : 0u;
}
