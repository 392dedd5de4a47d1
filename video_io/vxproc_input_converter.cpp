#include "video_io/vxproc_input_converter.h"

#include <cmath>
#include <cstddef>

#include "board/saturate.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "state/switcher_state.h"

namespace {

// Words 1 to 11 of every record, by hardware standard 0 to 10.
// clang-format off
constexpr int32_t timing[11][hardware_standard_count] = {
    /* 1 */ {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0},
    /* 2 */ {-2199, -2639, -2199, -2639, -2199, -2639, -1649, -1979, -863, -857, -219},
    /* 3 */ {-1920, -1920, -1920, -1920, -1920, -1920, -1280, -1280, -722, -722, -192},
    /* 4 */ {-1124, -1124, -1124, -1124, -1124, -1124, -749, -749, -2249, -2249, -112},
    /* 5 */ {-4, -4, -2, -2, -4, -4, -2, -2, 0, 0, -112},
    /* 6 */ {-1084, -1084, -1105, -1105, -1084, -1084, -726, -726, -1080, -1080, -112},
    /* 7 */ {-1125, -1125, -565, -565, -1125, -1125, -750, -750, -1125, -1125, -112},
    /* 8 */ {-1125, -1125, -542, -542, -1125, -1125, -750, -750, -2205, -2205, -112},
    /* 9 */ {-1125, -1125, -562, -562, -1125, -1125, -750, -750, -2250, -2250, -56},
    /* 10 */ {-6, -6, -6, -6, -6, -6, 0, 0, -1391, -1091, -2},
    /* 11 */ {-1121, -1121, -1121, -1121, -1121, -1121, -749, -749, -1121, -1121, -2},
};
// clang-format on

constexpr float zoom_min = 100.0f;
constexpr float zoom_max = 200.0f;

uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }

// Widths and heights of an HDMI measurement are raw FPGA counts.
float measured(int32_t v)
{
    if (v < 0)
        return 0.0f;
    return v > 65535 ? 65535.0f : static_cast<float>(v);
}

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void vxproc_input_converter::initialise(int, int variant, uint32_t*)
{
    small_model_ = variant == 1 || variant == 2;
    for (int32_t& v : last_vertical_scale_)
        v = 0;
}

void vxproc_input_converter::set_standard(int hw, uint32_t* block)
{
    hardware_standard_ = hw;
    if (block == nullptr || hw < 0 || hw >= hardware_standard_count)
        return;
    for (int i = 0; i < inputs; ++i)
        for (int w = 0; w < 11; ++w)
            block[record_words * i + 1 + w] = word(timing[w][hw]);
}

vxproc_input_converter::raster vxproc_input_converter::sdi_raster(int32_t s)
{
    // Standards outside 0 to 13 all give the small placeholder raster.
    const video_standard_row& row = video_standard_row_of(s < 0 || s > 13 ? std_none : s);
    return {row.width, row.height, row.aspect, row.interlaced, row.sd};
}

void vxproc_input_converter::process_field(inputs_section* in, uint32_t* block, uint32_t* formats)
{
    if (in == nullptr || block == nullptr || formats == nullptr)
        return;

    if (small_model_) {
        for (int k = 0; k < 4; ++k) {
            input_slot& user = in->input[4 + k];
            input_slot& hw = in->input[8 + k];
            hw.hdmi.mode = user.hdmi.mode;
            hw.hdmi.position = user.hdmi.position;
            hw.hdmi.zoom = user.hdmi.zoom;
            user.hdmi.measured_width = hw.hdmi.measured_width;
            user.hdmi.measured_height = hw.hdmi.measured_height;
            user.hdmi.measured_progressive = hw.hdmi.measured_progressive;
        }
    }

    const video_format& of = output_ != nullptr ? *output_ : unit_video_format();
    const raster output{of.width, of.height, of.aspect, of.interlaced, of.sd};
    const int first_hdmi = small_model_ ? 4 : 8;
    for (int i = 0; i < inputs; ++i) {
        input_slot& s = in->input[i];
        const bool hdmi = i >= first_hdmi;
        raster r;
        if (hdmi) {
            r = {measured(s.hdmi.measured_width), measured(s.hdmi.measured_height), 0.5625f,
                 s.hdmi.measured_progressive == 0, false};
        } else {
            r = sdi_raster(s.presence_mode == presence_hold ? s.status.last_standard
                                                : s.status.detected_standard);
        }
        const bool frozen = s.presence_mode == presence_frozen;
        if (frozen)
            r = output;
        convert(i, s, r, output, hdmi, block + record_words * i, formats);
    }
}

void vxproc_input_converter::convert(int i, input_slot& s, const raster& in, const raster& of,
                                     bool hdmi, uint32_t* rec, uint32_t* formats)
{
    const bool present = s.presence_in_effect != 0;
    const bool frozen = s.presence_mode == presence_frozen;
    float zoom = s.hdmi.zoom;
    // A zoom that is not a number is refused like one below the range.
    if (!std::isfinite(zoom) || zoom < zoom_min) {
        zoom = zoom_min;
        s.hdmi.zoom = zoom;
    }
    if (zoom > zoom_max)
        zoom = zoom_max;
    const bool z = s.hdmi.mode == 4 && zoom != 100.0f;

    const bool same = in.width == of.width && in.height == of.height && in.aspect == of.aspect;
    int c;
    if (!present || (same && in.interlaced == of.interlaced && !z))
        c = 0;
    else if (!in.interlaced && !of.interlaced)
        c = 1;
    else if (in.interlaced && !of.interlaced)
        c = 2;
    else if (!in.interlaced && same && !z)
        c = 0;
    else if (!in.interlaced)
        c = 3;
    else
        c = 4;

    float h_scale = 1.0f;
    float v_scale = 1.0f;
    if (c != 0) {
        h_scale = in.width / of.width;
        v_scale = in.height / of.height;
        if (c == 2)
            v_scale *= 0.5f;
    }
    const float factor = c == 2 ? 1.0f : (c == 3 || c == 4 ? 0.5f : 0.0f);

    if (c == 0) {
        rec[0] = 0;
        rec[12] = 2;
    } else if (c == 1) {
        rec[0] = 5;
        rec[12] = 5;
        rec[21] = 1;
        rec[22] = 0;
    } else {
        rec[0] = 1;
        rec[12] = 25;
        rec[21] = hdmi && s.hdmi.mode == 3 ? 6 : 2;
        rec[22] = 0;
    }

    const int32_t in_width = saturate_to_int(in.width);
    int32_t h_offset = 0;
    if (z) {
        const float share = 100.0f / zoom;
        h_scale *= share;
        v_scale *= share;
        const int32_t visible = round_to_int(share * in.width);
        const float x = clamp_float_nan_lo(s.hdmi.position.x, -1.0f, 1.0f);
        const float y = clamp_float_nan_lo(s.hdmi.position.y, -1.0f, 1.0f);
        h_offset = ((in_width - visible) >> 1) + round_to_int(x * in.width);
        h_offset = clamp_int(h_offset, 0, in_width - visible) & ~1;

        if (c != 0) {
            const float h = c == 1 ? in.height : in.height * 0.5f;
            const int32_t lines = saturate_to_int(h);
            const int32_t v_visible = round_to_int(share * h);
            int32_t v_offset = ((lines - v_visible) >> 1) + round_to_int(y * h);
            v_offset = clamp_int(v_offset, 0, lines - v_visible);
            int32_t unit = 5;
            if (in_width == 1280 && (c == 1 || c == 3)) {
                v_offset /= 3;
                unit = 10;
            }
            uint32_t* store = formats + 2 + store_word_stride * i;
            if (c == 1) {
                store[0] += word((frozen ? 1 : 4) * v_offset * unit);
            } else {
                for (int j = 0; j < 3; ++j)
                    store[j] += word((frozen ? 2 : 8) * v_offset * unit);
            }
        }
    }

    const int32_t out_width = saturate_to_int(of.width);
    const int32_t w2 = static_cast<int32_t>(rec[2]);
    int32_t w13 = 8 - out_width;
    if (w13 > 0)
        w13 += w2 - 1;
    int32_t w14 = w13 + out_width + 24;
    if (w14 > 0)
        w14 += w2 - 1;
    rec[13] = word(w13);
    rec[14] = word(w14);
    rec[15] = word(round_to_int(h_scale * 4096.0f));
    rec[16] = word(last_vertical_scale_[i]);
    last_vertical_scale_[i] = round_to_int(v_scale * 4096.0f);
    rec[19] = word(round_to_int(factor * v_scale * 4096.0f));
    rec[20] = word(h_offset);
    rec[3] = word(-in_width);
    rec[17] = word(-in_width);
    rec[18] = 0;
}
