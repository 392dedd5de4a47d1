// Per-field input work of the video I/O controller: standards, presence,
// store pointers, level correction and frame handling (the capture is in
// input_capture.cpp, the HDMI receivers' work in hdmi_receivers.cpp).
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

// An out-of-range mode is read as presence_normal without being written back, so a value such as
// -1 behaves like a plain live input in each switch below.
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

// Word 0 is written for any s, the rest only for s 0 to 2; for another standard those words keep
// what an earlier call left. Words 1 and 11 are not touched. Negative values go in as two's
// complement, so -2199 is stored as 0xFFFFF769.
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

// Bits 0 to 2 must all be set, or the result is std_none. Bits 3, 4 and 5 then select the branch,
// tested in that order, and codes a (bits 7 to 10) and b (bits 11 to 14) pick the standard within
// it. A code outside the tables also gives std_none. is_3g may be null.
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
            // Bit 15 matters for codes 5 to 7 only: 0xA817 (b 5, bit 15 set) gives std_1080p25,
            // while 0x2817, the same without bit 15, gives std_1080i50.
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
            // With bit 6 set, a is ignored and two b codes map to each rate; without it a must be
            // 0 and only the upper b code counts. So 0x5867 gives std_1080p60 with the 3G flag and
            // 0x5827 gives std_1080p60 without it.
            if (s & (1u << 6)) {
                if (b == 7 || b == 11)
                    result = std_1080p60;
                else if (b == 6 || b == 10)
                    result = std_1080p59_94;
                else if (b == 5 || b == 9)
                    result = std_1080p50;
                // An unknown rate code leaves the flag false, so frame_based does not write 3G
                // timing for an undecoded signal.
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

void video_io_controller::decode_sdi_inputs(inputs_section* inputs, bool* valid)
{
    uint32_t status[sdi_inputs];
    {
        // The page selection and the reads stay under one lock, so that no other holder can select
        // another page in between. Decoding works on the copy after the lock is released.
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

void video_io_controller::write_level_correction(input_slot& slot, int i, bool present, uint32_t* reg0)
{
    proc_amp& amp = slot.proc_amp;
    // The negated comparisons also catch NaN, which fails each test and is replaced by the limit.
    // The limited values are written back into the slot.
    if (!(amp.black_level <= 90.0f))
        amp.black_level = 90.0f;
    if (!(amp.white_level >= 10.0f))
        amp.white_level = 10.0f;
    if (!(amp.chroma_gain < 15.9f))
        amp.chroma_gain = 15.9f;

    // Two inputs share a block and the low bit of i picks the word of each pair: input 5 uses
    // block 2 and adds 1 to each word index.
    uint32_t* block = reg0 + reg0_block::level_correction + video_io_reg::level_words * (i / 2);
    const int e = i & 1;
    auto put = [&](int word, int32_t v) { block[word + e] = static_cast<uint32_t>(v); };
    const bool defaults = amp.black_level == 0.0f && amp.chroma_gain == 1.0f && amp.white_level == 100.0f;
    // Only words 13 and 29 change here; the offset and gain words keep stale values, which the
    // other two branches rewrite before setting 13 and 29 to 1.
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
        // Gains are fixed point with 1024 as unity. Black 10 and white 60 give range 50, g 2 and
        // word 5 = 2048; word 1 is -64 - 87.6, rounded to -152. A range of 10 or less, negative
        // included, gets gain 10, which equals 100 / 10, so the gain does not jump there and
        // nothing is divided by zero.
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
    // Placed after the branches so that it overrides them, for present and absent inputs alike.
    if (i >= sdi_inputs && slot.hdmi.mode == hdmi_input_alt_colour) {
        put(13, 0);
        put(29, 0);
    }
}

void video_io_controller::frame_based(input_slot& slot, int i, uint32_t* reg0)
{
    const bool f = progressive_output_;
    const int mode = presence_mode(slot);
    // last_standard is refreshed in normal mode only, so a held input keeps the scan type it was
    // held with even if its signal changes or goes.
    const int s = mode == presence_hold ? slot.status.last_standard : slot.status.detected_standard;
    const video_standard_row& carried = video_standard_row_of(s);
    // Frozen and forced inputs follow the output's scan type instead of the signal's.
    bool frame = mode >= presence_frozen ? f : !carried.frame_interlaced;
    bool segmented = false;
    uint32_t* record = reg0 + video_io_reg::sdi_timing + 15 * i;
    if (i < sdi_inputs) {
        if ((slot.status.sdi_3g & 0xFF) != 0)
            write_sdi_timing(record, slot.status.detected_standard);
        else
            record[0] = 0;
        // A progressive signal on an interlaced output: a half-rate one stays frame based and is
        // marked segmented, another gets bits 0 and 1 in its record and counts as field based.
        // With 3G timing, word 0 then becomes 4 | 3 = 7.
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
    // An interlaced input gives 3 on an interlaced output and 1 on a progressive one; a
    // progressive input gives 0 on a progressive output, and a segmented one gives 32.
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
    receivers_.poll(valid + sdi_inputs);

    for (int k = 0; k < hdmi_inputs; ++k)
        inputs->input[sdi_inputs + k].status.detected_standard = receivers_.standard(k);

    for (int i = 0; i < input_count; ++i) {
        if (valid[i]) {
            // The counter stops at presence_fields, so an input becomes present on its tenth valid
            // field in a row. One invalid field clears the count.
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

    receivers_.measure(inputs->input + sdi_inputs, reg0, input_calls_);
    // Set again after measure, which is handed the same slots, so that the debounced presence is
    // the value that stands.
    for (int k = 0; k < hdmi_inputs; ++k)
        inputs->input[sdi_inputs + k].status.present = present_[sdi_inputs + k] ? 1 : 0;

    // Slots 8 to 11 take the settings of slots 4 to 7 before the loops below read them, so
    // settings made directly in slots 8 to 11 are overwritten every field. Status is not copied.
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
            // Other modes leave this bit alone, so it keeps the value of the last normal field.
            set_bit(reg0[video_io_reg::live_inputs], i, present_[i]);
            pointers[0] = pointers[1] = pointers[2] = live;
            slot.key_mode_applied = still_key_none;
            break;
        case presence_hold:
            pointers[0] = pointers[1] = pointers[2] = live;
            slot.key_mode_applied = slot.key_mode;
            break;
        case presence_frozen:
            // A frozen input points at its own store, 64 + i, and without store_bit.
            pointers[0] = pointers[1] = pointers[2] = input_store_address(64 + i);
            slot.key_mode_applied = slot.key_mode;
            break;
        default: break;
        }
    }
    capture_.step(inputs, reg1, input_calls_);

    for (int i = 0; i < input_count; ++i) {
        input_slot& slot = inputs->input[i];
        bool effect = false;
        // Hold uses the presence saved by the last normal field, so an input held while present
        // stays present after its signal goes.
        switch (presence_mode(slot)) {
        case presence_hold: effect = held_[i]; break;
        case presence_frozen: effect = still_ != nullptr && still_->still_loaded(i); break;
        case presence_forced: effect = true; break;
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

    // The count sits above bit 3, and bit 0 is set while it runs: 0x30 steps through 0x21, 0x11
    // and 0x01 to 0, so bit 0 is set for three fields.
    uint32_t& countdown = reg1[video_io_reg::countdown];
    const uint32_t count = countdown >> 4;
    countdown = count != 0 ? ((count - 1) << 4) | 1u : 0u;
}
