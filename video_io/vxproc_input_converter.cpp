/*
 * Works out, field by field, how each of the 12 inputs must be converted to the output raster, and
 * writes the answer into that input's register record. set_standard has to fill the timing words
 * first, because convert reads one of them back to place the output window. process_field then
 * finds each input's raster and hands it to convert, which picks the case, then applies any zoom,
 * then writes scales and offsets. A zoom also moves the input's store words in formats, and
 * last_vertical_scale_ carries one value per input into the next field.
 */
#include "video_io/vxproc_input_converter.h"

#include <cmath>
#include <cstddef>

#include "board/saturate.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "state/switcher_state.h"

namespace {

using namespace timing_of;

// Words 1 to 11 of every record, by hardware standard: the row's target is
// the record word. The SD columns read their inputs at 864 (625i) and 858
// (525i) samples a line.
// clang-format off
constexpr standard_table_row timing[converter_word::timing_words] = {
    table_row(1, {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0}),
    raster_row(2, -1, line_samples, 1, {{hw_625i, -863}, {hw_525i, -857}}),
    raster_row(3, -1, active_samples, 0, {{hw_625i, -722}, {hw_525i, -722}}),
    raster_row(4, -1, counted_frame_lines, 1),
    table_row(5, {-4, -4, -2, -2, -4, -4, -2, -2, 0, 0, -112}),
    table_row(6, {-1084, -1084, -1105, -1105, -1084, -1084, -726, -726, -1080, -1080, -112}),
    table_row(7, {-1125, -1125, -565, -565, -1125, -1125, -750, -750, -1125, -1125, -112}),
    table_row(8, {-1125, -1125, -542, -542, -1125, -1125, -750, -750, -2205, -2205, -112}),
    table_row(9, {-1125, -1125, -562, -562, -1125, -1125, -750, -750, -2250, -2250, -56}),
    table_row(10, {-6, -6, -6, -6, -6, -6, 0, 0, -1391, -1091, -2}),
    table_row(11, {-1121, -1121, -1121, -1121, -1121, -1121, -749, -749, -1121, -1121, -2}),
};
// clang-format on

constexpr bool words_in_order()
{
    for (int w = 0; w < converter_word::timing_words; ++w)
        if (timing[w].target != converter_word::timing + w)
            return false;
    return true;
}
// set_standard copies row w to record word 1 + w without looking at the row's target, so a row out
// of order would silently land in the wrong word.
static_assert(words_in_order(), "one timing row per record word, in word order");

// Percentages: 100 shows the whole input and 200 half its width and height. Keeping to this range
// holds 100 / zoom between 0.5 and 1, so the visible part never exceeds the input.
constexpr float zoom_min = 100.0f;
constexpr float zoom_max = 200.0f;

// Negative counts go to the registers in two's complement: -1920 becomes 0xFFFFF880.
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

// Clearing the kept scales makes the first field afterwards write 0 as the previous vertical
// scale. The model must be known before process_field, which pairs slots and tells HDMI from SDI
// by it.
void vxproc_input_converter::initialise(int, int variant, uint32_t*)
{
    small_model_ = small_model(variant);
    for (int32_t& v : last_vertical_scale_)
        v = 0;
}

// The column is remembered even when it is out of range or block is null; the records then keep
// their earlier timing words. Otherwise word 5 of input 2, for example, goes to block[23 * 2 + 5],
// which is block[51].
void vxproc_input_converter::set_standard(const hardware_standard_row& output, uint32_t* block)
{
    const int hw = output.column;
    hardware_standard_ = hw;
    if (block == nullptr || hw < 0 || hw >= hardware_standard_count)
        return;
    for (int i = 0; i < inputs; ++i)
        for (int w = 0; w < converter_word::timing_words; ++w)
            block[record_words * i + converter_word::timing + w] = word(timing[w].value[hw]);
}

vxproc_input_converter::raster vxproc_input_converter::sdi_raster(int32_t s)
{
    // Standards outside 0 to 13 all give the small placeholder raster.
    const video_standard_row& row = video_standard_row_of(s);
    return {row.width, row.height, row.aspect, row.interlaced, row.sd};
}

void vxproc_input_converter::process_field(inputs_section* in, uint32_t* block, uint32_t* formats)
{
    if (in == nullptr || block == nullptr || formats == nullptr)
        return;

    // On the small model slots 4 to 7 carry the settings and slots 8 to 11 the measurements: slot
    // 5 gives its zoom to slot 9 and takes its measured size from there. This has to come before
    // the loop, which converts both slots of a pair from these values.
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
            r = sdi_raster(s.presence_mode == presence_hold ? s.status.last_standard : s.status.detected_standard);
        }
        // A frozen input is treated as already having the output raster, whatever its source
        // carries, so without a zoom it needs no conversion.
        const bool frozen = s.presence_mode == presence_frozen;
        if (frozen)
            r = output;
        convert(i, s, r, output, hdmi, block + record_words * i, formats);
    }
}

namespace {

// The five conversion cases.
enum conversion_case {
    case_none = 0,
    case_p_to_p = 1,  // progressive in, progressive out
    case_i_to_p = 2,  // interlaced in, progressive out
    case_p_to_i = 3,  // progressive in, interlaced out
    case_i_to_i = 4,  // interlaced in, interlaced out
};

// The order of the tests matters. By the third test at least one side is interlaced, and by the
// last the output is. So 1080p into 1080i of equal size and aspect needs no conversion unless
// zoomed, while 1080i into 1080p is always case_i_to_p.
conversion_case choose_case(bool present, const vxproc_input_converter::raster& in,
                            const vxproc_input_converter::raster& of, bool zoomed)
{
    const bool same = in.width == of.width && in.height == of.height && in.aspect == of.aspect;
    if (!present || (same && in.interlaced == of.interlaced && !zoomed))
        return case_none;
    if (!in.interlaced && !of.interlaced)
        return case_p_to_p;
    if (in.interlaced && !of.interlaced)
        return case_i_to_p;
    if (!in.interlaced && same && !zoomed)
        return case_none;
    return in.interlaced ? case_i_to_i : case_p_to_i;
}

// The mode words of the record for a case.
void write_mode_words(conversion_case c, bool alt_colour, uint32_t* rec)
{
    using namespace converter_word;
    // Without a conversion mode_c and zero_22 are left as the last conversion wrote them.
    if (c == case_none) {
        rec[mode] = 0;
        rec[mode_b] = 2;
    } else if (c == case_p_to_p) {
        rec[mode] = 5;
        rec[mode_b] = 5;
        rec[mode_c] = 1;
        rec[zero_22] = 0;
    } else {
        rec[mode] = 1;
        rec[mode_b] = 25;
        rec[mode_c] = alt_colour ? 6 : 2;
        rec[zero_22] = 0;
    }
}

}  // namespace

float vxproc_input_converter::limited_zoom(input_slot& s)
{
    float zoom = s.hdmi.zoom;
    // A zoom that is not a number is refused like one below the range.
    if (!std::isfinite(zoom) || zoom < zoom_min) {
        zoom = zoom_min;
        s.hdmi.zoom = zoom;
    }
    // Unlike the lower limit, the upper one is not written back: a setting of 250 acts as 200 but
    // stays 250 in the slot.
    return zoom > zoom_max ? zoom_max : zoom;
}

// Expects a zoom already limited by limited_zoom. The store words are changed by adding, so
// formats must hold fresh base values each field, or the offset would build up from field to
// field.
int32_t vxproc_input_converter::apply_zoom(int i, const input_slot& s, int c, const raster& in, float zoom,
                                           float& h_scale, float& v_scale, uint32_t* formats) const
{
    const bool frozen = s.presence_mode == presence_frozen;
    const int32_t in_width = saturate_to_int(in.width);
    const float share = 100.0f / zoom;
    h_scale *= share;
    v_scale *= share;
    const int32_t visible = round_to_int(share * in.width);
    const float x = clamp_float_nan_lo(s.hdmi.position.x, -1.0f, 1.0f);
    const float y = clamp_float_nan_lo(s.hdmi.position.y, -1.0f, 1.0f);
    // The zoomed window starts centred and is shifted by x times the full width, then held inside
    // the input. With width 1920 and zoom 200, 960 samples are visible: x = 0 gives 480, and x =
    // 0.25 already reaches the limit of 960. The mask keeps the offset even.
    int32_t h_offset = ((in_width - visible) >> 1) + round_to_int(x * in.width);
    h_offset = clamp_int(h_offset, 0, in_width - visible) & ~1;

    // The vertical offset moves the input's store words.
    if (c != case_none) {
        const float h = c == case_p_to_p ? in.height : in.height * 0.5f;
        const int32_t lines = saturate_to_int(h);
        const int32_t v_visible = round_to_int(share * h);
        int32_t v_offset = ((lines - v_visible) >> 1) + round_to_int(y * h);
        v_offset = clamp_int(v_offset, 0, lines - v_visible);
        int32_t unit = 5;
        // Here the offset counts in groups of three lines, rounded down, with 10 units a group.
        // For 720 lines at zoom 200, centred, 180 lines become 60 groups, and store[0] grows by 4
        // * 60 * 10 = 2400.
        if (in_width == 1280 && (c == case_p_to_p || c == case_p_to_i)) {
            v_offset /= 3;
            unit = 10;
        }
        uint32_t* store = formats + 2 + store_word_stride * i;
        // Cases with an interlaced side count half the lines but use twice the multiplier, so the
        // move is equal: 1080 lines centred at zoom 200 give 4 * 270 * 5 or 8 * 135 * 5, both
        // 5400. They move three store words instead of one.
        if (c == case_p_to_p) {
            store[0] += word((frozen ? 1 : 4) * v_offset * unit);
        } else {
            for (int j = 0; j < 3; ++j)
                store[j] += word((frozen ? 2 : 8) * v_offset * unit);
        }
    }
    return h_offset;
}

void vxproc_input_converter::convert(int i, input_slot& s, const raster& in, const raster& of, bool hdmi, uint32_t* rec,
                                     uint32_t* formats)
{
    using namespace converter_word;
    // Limiting comes before the zoom test, so a setting of 50 becomes 100 and counts as no zoom.
    const float zoom = limited_zoom(s);
    const bool zoomed = s.hdmi.mode == hdmi_input_zoom && zoom != 100.0f;
    const conversion_case c = choose_case(s.presence_in_effect != 0, in, of, zoomed);

    float h_scale = 1.0f;
    float v_scale = 1.0f;
    if (c != case_none) {
        h_scale = in.width / of.width;
        v_scale = in.height / of.height;
        if (c == case_i_to_p)
            v_scale *= 0.5f;
    }
    // For 1080i into 1080p v_scale is 0.5 and v_factor 2048; for 1080i into 1080i at zoom 200
    // v_scale is again 0.5 but v_factor 1024.
    const float factor = c == case_i_to_p ? 1.0f : (c == case_p_to_i || c == case_i_to_i ? 0.5f : 0.0f);

    write_mode_words(c, hdmi && s.hdmi.mode == hdmi_input_alt_colour, rec);
    const int32_t h_offset = zoomed ? apply_zoom(i, s, c, in, zoom, h_scale, v_scale, formats) : 0;

    // The words every case writes.
    const int32_t in_width = saturate_to_int(in.width);
    const int32_t out_width = saturate_to_int(of.width);
    const int32_t w2 = static_cast<int32_t>(rec[timing_2]);
    // Positions above zero wrap back by one line through timing word 2. For width 720 and a word
    // of -863, start is -712, and end is 32, which becomes 32 - 863 - 1 = -832.
    int32_t start = 8 - out_width;
    if (start > 0)
        start += w2 - 1;
    int32_t end = start + out_width + 24;
    if (end > 0)
        end += w2 - 1;
    rec[out_start] = word(start);
    rec[out_end] = word(end);
    rec[h_scale_word] = word(round_to_int(h_scale * 4096.0f));
    // The old scale must be written before it is replaced, so this word runs one field behind.
    rec[v_scale_last] = word(last_vertical_scale_[i]);
    last_vertical_scale_[i] = round_to_int(v_scale * 4096.0f);
    rec[v_factor] = word(round_to_int(factor * v_scale * 4096.0f));
    rec[h_offset_word] = word(h_offset);
    rec[minus_in_width] = word(-in_width);
    rec[minus_in_width_2] = word(-in_width);
    rec[zero_18] = 0;
}
