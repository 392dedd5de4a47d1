/*
 * Turns the settings of the eight keyers into words of the switcher register image: crosspoints,
 * clip, gain, control, levels, masks, colours and chroma key groups. Free functions compute the
 * values from their arguments alone, and vxproc_keyers stores them in the image it is handed. At a
 * frame start source_key_flags must run before write_keyers, which overwrites the key codes it
 * reads, and write_chroma_keyers after it, because it replaces control words. On every field
 * window_masks reads the mask words back and narrows them to the picture-in-picture windows. Kept
 * between calls are the context, the source maps and one frame of keyer copies.
 */
#include "mix_effect/vxproc_keyer.h"

#include <algorithm>
#include <cstdint>

#include "board/register_upload.h"
#include "board/saturate.h"
#include "state/video_maths.h"
#include "mix_effect/crosspoint_maps.h"
#include "mix_effect/vxproc_switcher_driver.h"

// The upload rewrites the M/E 1 keyers' mask words late (board/register_upload.h).
static_assert(delayed_layout::me1_keyer_pairs[0] == keyer_reg::pair_base[0] &&
              delayed_layout::me1_keyer_pairs[1] == keyer_reg::pair_base[1]);
// Words 6 to 19 of a pair block, 14 in all: the masks of both keyers from the left edge to the on
// word.
static_assert(delayed_layout::keyer_mask_first == keyer_reg::mask_left &&
              delayed_layout::keyer_mask_words == keyer_reg::mask_on + 2 - keyer_reg::mask_left);

namespace {

using namespace keyer_reg;

// Full-range clip and the unity gain of the FPGA's key processor.
constexpr float clip_per_percent = 8.76f;
// Gain 1.0 comes out as unity_gain, just as a clip of 100 percent comes out as clip_max.
constexpr float gain_per_unit = 1197.0045f;  // 1024 x 1024 / 876
constexpr int32_t clip_min = -940;
constexpr int32_t clip_max = 876;
constexpr int32_t gain_max = 16383;
constexpr int32_t unity_gain = 1197;
constexpr int32_t flagged_gain = 1024;

constexpr uint32_t control_key_on = 1u << 0;
constexpr uint32_t control_invert = 1u << 1;
constexpr uint32_t control_external = 1u << 3;  // 8: the key comes from elsewhere

// A raster the keyers fall back to before a standard is bound.
constexpr video_format no_raster = {0.0f, 0.0f, 0.0f, 0.0f, 0.5625f, 0, false, false};

// Mask words of an open mask: the whole field.
constexpr int32_t open_mask_bottom = 768;
// Window masks start from a rectangle larger than any raster.
constexpr int32_t window_mask_open = 2048;

// Chroma keyer register groups by pair (the downstream pair has none that
// is written per frame).
constexpr int chroma_keyer_ids[chroma_keyer_count] = {keyer_me1_1, keyer_me1_2, keyer_me1_3,
                                                      keyer_me1_4, keyer_me2_1, keyer_me2_2};

// Crosspoint words behind the eight source flags.
constexpr int flag_words[keyer_source_flag_count] = {
    switcher_reg::program,       switcher_reg::preset,        keyer_reg::me1_key_code, keyer_reg::me1_key_code + 1,
    keyer_reg::me1_key_code + 2, keyer_reg::me1_key_code + 3, keyer_reg::dsk_key_code, keyer_reg::dsk_key_code + 1};

// Inputs a crosspoint code can name (codes 0 to 11).
constexpr uint32_t last_input_code = 11;

// Negative values, such as a clip below 0, enter the image as their 32-bit pattern; int_of turns
// them back.
uint32_t word_of(int32_t v) { return static_cast<uint32_t>(v); }
int32_t int_of(uint32_t w) { return static_cast<int32_t>(w); }

// lo below lo, hi at or above hi, else v; in float, so that a raw setting
// never reaches the conversion out of range. NaN is left to saturate_to_int (0).
float clamp_f(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (v >= hi)
        return hi;
    return v;
}

ycbcr10 colour_of(const hsv_colour& c) { return hsv_to_ycbcr10(c); }

}  // namespace

// --- pure computations ---------------------------------------------------------

keyer_linear_words linear_key_words(const linear_key& key, bool source_flag)
{
    // Built in steps that may override one another: the settings, then a keyed still, then the key
    // type, then the preset mode.
    keyer_linear_words out{};
    // The added half makes the conversion round: 50 percent gives 438.5 and so 438.
    out.clip = saturate_to_int(
        clamp_f(key.clip * clip_per_percent + 0.5f, static_cast<float>(clip_min), static_cast<float>(clip_max)));
    out.gain = saturate_to_int(clamp_f(key.gain * gain_per_unit + 0.5f, 0.0f, static_cast<float>(gain_max)));
    if (source_flag) {
        // A keyed still on the source carries its own key.
        out.clip = 0;
        out.gain = flagged_gain;
    }

    const bool invert = key.invert != 0;
    uint32_t control = 0;
    // A self key or a luma separate key gets 1, or 3 when inverted. A separate key in another mode
    // gets 8, without the key-on and invert bits.
    switch (key.key_type) {
    case key_type_self: control = control_key_on | (invert ? control_invert : 0u); break;
    case key_type_separate:
        control = key.key_mode == key_mode_luma ? control_key_on | (invert ? control_invert : 0u) : control_external;
        break;
    // Both picture-in-picture types return early, so the clip and gain settings, a keyed still,
    // invert, the internal key option and the preset mode have no effect on them.
    case key_type_pinp:
    case key_type_pinp_or_self:
        out.control = static_cast<int32_t>(control_external);
        out.control_written = true;
        out.clip = 0;
        out.gain = unity_gain;
        return out;
    // An unknown type leaves the control word in the image alone, but write_keyers still stores
    // the clip and gain worked out above.
    default: out.control_written = false; return out;
    }
    // Only a separate key outside luma mode carries this bit here, so its control word goes from 8
    // to 0.
    if (key.internal_key != 0)
        control &= ~control_external;
    // Wins over a keyed still because it comes later. An inverted self key's control word drops
    // from 3 to 1.
    if (key.key_mode == key_mode_preset) {
        out.clip = clip_max;
        out.gain = unity_gain;
        control &= ~control_invert;
    }
    out.control = static_cast<int32_t>(control);
    out.control_written = true;
    return out;
}

keyer_mask_words mask_words(const key_mask& mask, const video_format& raster)
{
    keyer_mask_words out{};
    // A mask with four zero margins would cut nothing, so it counts as off even when switched on.
    const bool all_zero = mask.left == 0.0f && mask.right == 0.0f && mask.top == 0.0f && mask.bottom == 0.0f;
    if (mask.on == 0 || all_zero) {
        out.on = 0;
        out.edges_written = false;
        out.top = 0;
        out.bottom = open_mask_bottom;
        return out;
    }
    float left = mask.left;
    float right = mask.right;
    float top = mask.top;
    float bottom = mask.bottom;
    // A mask that would close keeps the key away entirely.
    if (left + right >= 99.5f || top + bottom >= 99.5f) {
        // Puts left beyond right: on 1920 pixels left becomes 1939 and right 1920, so no pixel
        // lies between them.
        left = 101.0f;
        right = 0.0f;
        top = 0.0f;
        bottom = 0.0f;
    }
    const float W = raster.width;
    const float H = raster.height;
    // Interlaced masks count the lines of one field: a top margin of 25 on 1080 lines gives 270 x
    // 0.5 = 135.
    const float f = raster.interlaced ? 0.5f : 1.0f;
    out.on = 1;
    out.edges_written = true;
    out.left = saturate_to_int(W * left * 0.01f);
    out.right = saturate_to_int((100.0f - right) * W * 0.01f);
    out.top = saturate_to_int(H * top * 0.01f * f);
    out.bottom = saturate_to_int((100.0f - bottom) * H * 0.01f * f);
    return out;
}

// 100 percent becomes 1024.
int32_t key_level_word(float level) { return saturate_to_int(level * 10.24f + 0.5f); }

// At position 25 a level of 100 becomes 75 for a keyer on air and 25 for one off air.
float downstream_level(float level, bool in_transition, bool on_air, float position)
{
    if (!in_transition)
        return level;
    // Position 0 counts as not yet moving, so a keyer off air keeps its full level there instead
    // of dropping to 0.
    const float b = position * 0.01f;
    if (b == 0.0f)
        return level;
    // On air it fades out, off air it fades in.
    return on_air ? level * (1.0f - b) : level * b;
}

// --- vxproc_keyers ------------------------------------------------------------

void vxproc_keyers::initialise(const driver_context* context, const vxproc_switcher_driver* maps)
{
    // Only the pointers are kept, so context and maps must outlive the keyers. Either may be null;
    // raster and bus_code then use their fallbacks.
    context_ = context;
    maps_ = maps;
    // Drops copies from an earlier run, so the first frame start works from default keyers for
    // picture-in-picture chroma keys.
    for (keyer& s : shadows_)
        s = keyer{};
}

const video_format& vxproc_keyers::raster() const
{
    // Looked up on each call, so a new format in the context takes effect at once. With the
    // zero-sized fallback all edges of an active mask come out as 0.
    if (context_ != nullptr && context_->format != nullptr)
        return *context_->format;
    return no_raster;
}

int32_t vxproc_keyers::bus_code(int32_t source) const
{
    // With maps set, the code follows the input renumbering and the model; the fallback below
    // knows neither.
    if (maps_ != nullptr)
        return maps_->map_bus_source(source);
    if (source < 0 || source >= crosspoint::source_count)
        return crosspoint::black;
    return crosspoint::bus_code(source, false);
}

keyer& vxproc_keyers::record(switcher_section& sw, int id)
{
    // The id is not checked: a number outside the list ends at M/E 2 keyer 2.
    switch (id) {
    case keyer_me1_1: return sw.me[0].keyers[0];
    case keyer_me1_2: return sw.me[0].keyers[1];
    case keyer_me1_3: return sw.me[0].keyers[2];
    case keyer_me1_4: return sw.me[0].keyers[3];
    case keyer_dsk_1: return sw.dsk[0];
    case keyer_dsk_2: return sw.dsk[1];
    case keyer_me2_1: return sw.me[1].keyers[0];
    default: return sw.me[1].keyers[1];
    }
}

const keyer& vxproc_keyers::record(const switcher_section& sw, int id)
{
    // The cast only lets both overloads share one switch; the result leaves as const again.
    return record(const_cast<switcher_section&>(sw), id);
}

int vxproc_keyers::chroma_keyer(int c)
{
    // Numbers out of range are clamped, so -1 reads entry 0 and 9 reads entry 5. Entries 4 and 5
    // are keyer ids 6 and 7, because the downstream pair is skipped.
    return chroma_keyer_ids[c < 0 ? 0 : (c >= chroma_keyer_count ? chroma_keyer_count - 1 : c)];
}

const keyer& vxproc_keyers::chroma_shadow(int c) const
{
    return shadows_[c < 0 ? 0 : (c >= chroma_keyer_count ? chroma_keyer_count - 1 : c)];
}

void vxproc_keyers::write_matte_colours(const switcher_section& sw, uint32_t* reg1)
{
    const ycbcr10 matte = colour_of(sw.dsk_colour);
    for (int j = 0; j < 4; ++j) {
        reg1[matte_y[j]] = word_of(matte.y);
        reg1[matte_cb[j]] = word_of(matte.cb);
        reg1[matte_cr[j]] = word_of(matte.cr);
    }
    // c picks the word within a pair and j the pair: the Y of colour 2 goes to words 118 and 124.
    const ycbcr10 wipe[2] = {colour_of(sw.me[0].wipe.colour_1), colour_of(sw.me[0].wipe.colour_2)};
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 2; ++j) {
            reg1[wipe_y[j] + c] = word_of(wipe[c].y);
            reg1[wipe_cb[j] + c] = word_of(wipe[c].cb);
            reg1[wipe_cr[j] + c] = word_of(wipe[c].cr);
        }
    }
}

void vxproc_keyers::write_fill_colour(const keyer& key, int which, uint32_t* reg1)
{
    // Any other number would index outside fill_y.
    if (which < 0 || which > 3)
        return;
    const ycbcr10 c = colour_of(key.linear.fill_colour);
    reg1[fill_y[which]] = word_of(c.y);
    reg1[fill_y[which] + 2] = word_of(c.cb);
    reg1[fill_y[which] + 4] = word_of(c.cr);
}

void vxproc_keyers::write_fill_colours(const switcher_section& sw, uint32_t* reg1)
{
    write_fill_colour(sw.me[0].keyers[0], 0, reg1);
    write_fill_colour(sw.me[0].keyers[1], 1, reg1);
    write_fill_colour(sw.dsk[0], 2, reg1);
    write_fill_colour(sw.dsk[1], 3, reg1);
}

void vxproc_keyers::source_key_flags(const inputs_section& inputs, const uint32_t* reg1,
                                     bool flags[keyer_source_flag_count])
{
    // When frame_start_words calls this, the program and preset words are already this frame's,
    // while the six key codes are still those of the last frame start.
    for (int j = 0; j < keyer_source_flag_count; ++j) {
        const uint32_t code = reg1[flag_words[j]];
        // The range test must come first, since the code is used as an index into the inputs.
        flags[j] = code <= last_input_code && inputs.input[code].key_mode_applied == still_key_keyed;
    }
}

void vxproc_keyers::write_keyers(switcher_section& sw, const bool* flags, uint32_t* reg1)
{
    const video_format& r = raster();
    for (int id = 0; id < keyer_count; ++id) {
        const keyer& key = record(sw, id);

        // Flags 2 to 7 go with M/E 1 keyers 1 to 4 and the downstream
        // keyers; M/E 2's keyers never see a keyed still.
        const bool flag = flags != nullptr && id < 6 && flags[id + 2];
        const keyer_linear_words lw = linear_key_words(key.linear, flag);
        reg1[keyer_word(id, clip)] = word_of(lw.clip);
        reg1[keyer_word(id, gain)] = word_of(lw.gain);
        if (lw.control_written)
            reg1[keyer_word(id, control)] = word_of(lw.control);

        // Crosspoints of M/E 1 keyers 1 to 4 and the downstream keyers.
        if (id < 6) {
            int32_t fill;
            int32_t key_code;
            // Tiles are numbered like the M/E 1 keyers: keyer 3, id 2, takes pinp_tile_1 + 2. In
            // the frame order downstream keyers do not get here, as frame_start_words has made
            // them self keys.
            if (key.linear.key_type == key_type_pinp) {
                // Fill and key from picture-in-picture tile a.
                fill = crosspoint::pinp_tile_1 + id;
                key_code = fill;
            } else {
                fill = bus_code(key.fill_source);
                // A self key is cut from its own fill. The internal key option then replaces
                // either choice.
                key_code = key.linear.key_type == key_type_separate ? bus_code(key.key_source) : fill;
                if (key.linear.internal_key != 0)
                    key_code = internal_key_code;
            }
            // Downstream ids 4 and 5 become offsets 0 and 1 from their own first words.
            const int k = id < 4 ? id : id - 4;
            reg1[(id < 4 ? me1_key_code : dsk_key_code) + k] = word_of(key_code);
            reg1[(id < 4 ? me1_fill_code : dsk_fill_code) + k] = word_of(fill);
        }

        float level = key.linear.key_level;
        // The two downstream keyers have separate transition flags but share one position.
        if (id == keyer_dsk_1 || id == keyer_dsk_2) {
            const int32_t in_transition = id == keyer_dsk_1 ? sw.dsk_transition.dsk_1 : sw.dsk_transition.dsk_2;
            level = downstream_level(level, in_transition != 0, key.on_air != 0, sw.dsk_transition.position);
        }
        const int32_t lv = key_level_word(level);
        reg1[keyer_word(id, keyer_reg::level)] = word_of(lv);
        reg1[keyer_word(id, level_2)] = word_of(lv);

        const keyer_mask_words m = mask_words(key.mask, r);
        if (m.edges_written) {
            reg1[keyer_word(id, mask_left)] = word_of(m.left);
            reg1[keyer_word(id, mask_right)] = word_of(m.right);
        }
        reg1[keyer_word(id, mask_top)] = word_of(m.top);
        reg1[keyer_word(id, mask_bottom)] = word_of(m.bottom);
        reg1[keyer_word(id, mask_top_2)] = word_of(m.top);
        reg1[keyer_word(id, mask_bottom_2)] = word_of(m.bottom);
        // window_mask tests this word to choose the rectangle it starts from.
        reg1[keyer_word(id, mask_on)] = word_of(m.on);
    }
}

void vxproc_keyers::write_chroma_keyers(switcher_section& sw, chroma_key_calc& calc, uint32_t* reg1)
{
    bool pinp_kind[chroma_keyer_count];
    for (int c = 0; c < chroma_keyer_count; ++c) {
        const int32_t type = record(sw, chroma_keyer_ids[c]).linear.key_type;
        pinp_kind[c] = type == key_type_pinp || type == key_type_pinp_or_self;
    }
    for (int c = 0; c < chroma_keyer_count; ++c)
        chroma_key_calc::normalise(record(sw, chroma_keyer_ids[c]).chroma);

    for (int c = 0; c < chroma_keyer_count; ++c) {
        const int id = chroma_keyer_ids[c];
        // A picture-in-picture key runs one frame behind its settings.
        const keyer& used = pinp_kind[c] ? shadows_[c] : record(sw, id);
        // id / 2 is the pair and id % 2 the side: M/E 2 keyer 2, id 7, uses the group at 756 + 20
        // = 776, side 1.
        calc.calculate(used.chroma, reg1 + keyer_reg::pair_base[id / 2] + keyer_reg::chroma_group, id % 2);
        // Replaces the control word from write_keyers. A chroma key that is off leaves the linear
        // word in place.
        if (used.chroma.on != 0)
            reg1[keyer_word(id, control)] = pinp_kind[c] ? chroma_mode_pinp : chroma_mode;
    }
    // Copied only after all six are calculated; earlier, the picture-in-picture keys would lose
    // their one-frame delay. The copies hold the normalised chroma settings.
    for (int c = 0; c < chroma_keyer_count; ++c)
        shadows_[c] = record(sw, chroma_keyer_ids[c]);
}

void vxproc_keyers::window_mask(int k, const keyer& key, const pinp_tile& tile, const vxproc_window_geometry& windows,
                                uint32_t* reg1)
{
    if (k < 0 || k > 3)
        return;
    // Only a chroma key on a picture-in-picture tile without a border is narrowed; the others keep
    // the mask from write_keyers.
    const int32_t type = key.linear.key_type;
    const bool pinp_kind = type == key_type_pinp || type == key_type_pinp_or_self;
    if (!(pinp_kind && key.linear.key_mode == key_mode_chroma && tile.border.style == border_style_none))
        return;

    const int id = k;  // M/E 1 keyers are ids 0 to 3
    // 64 bits keep the sums and minimum sizes below from overflowing near the ends of the 32-bit
    // range.
    int64_t left;
    int64_t right;
    int64_t top;
    int64_t bottom;
    // write_keyers puts the keyer's own mask back only at frame starts, so a second field of the
    // same frame works on from the first field's result.
    if (reg1[keyer_word(id, mask_on)] != 0) {
        left = int_of(reg1[keyer_word(id, mask_left)]);
        right = int_of(reg1[keyer_word(id, mask_right)]);
        top = int_of(reg1[keyer_word(id, mask_top)]);
        bottom = int_of(reg1[keyer_word(id, mask_bottom)]);
    } else {
        left = 0;
        right = window_mask_open;
        top = 0;
        bottom = window_mask_open;
        // Switched on because the edges now carry the window, though the keyer's own mask is off.
        reg1[keyer_word(id, mask_on)] = 1;
    }

    const video_format& r = raster();
    const window_rect& w = windows.window_rectangle(k);
    const int64_t width = saturate_to_int(r.width);
    // Same line count as in mask_words: 1080 interlaced lines give 540.
    const int64_t lines = r.interlaced ? saturate_to_int(r.height / 2.0f) : saturate_to_int(r.height);

    // The window is taken in by 4 pixels and 2 lines on each side and cut to the raster. With the
    // mask off, a window from pixel 480 to 1440 on 1920 gives max(0, 484) = 484 and min(2048,
    // 1436, 1920) = 1436.
    left = std::max(left, std::max<int64_t>(int64_t{w.first_pixel} + 4, 0));
    right = std::min(right, std::min<int64_t>(int64_t{w.end_pixel} - 4, width));
    top = std::max(top, std::max<int64_t>(int64_t{w.first_line} + 2, 0));
    bottom = std::min(bottom, std::min<int64_t>(int64_t{w.last_line} - 2, lines));
    // Keeps at least two lines, even if mask and window do not overlap: top 100 and bottom 101
    // give bottom 102.
    if (top >= bottom - 1)
        bottom = top + 2;
    // Keeps at least four pixels by moving the left edge: left 700 and right 702 give left 698.
    if (!(left < right - 3))
        left = right - 4;

    reg1[keyer_word(id, mask_left)] = word_of(saturate_int32(left));
    reg1[keyer_word(id, mask_right)] = word_of(saturate_int32(right));
    reg1[keyer_word(id, mask_top)] = word_of(saturate_int32(top));
    reg1[keyer_word(id, mask_bottom)] = word_of(saturate_int32(bottom));
    // The second copies of top and bottom must follow the first, as in write_keyers.
    reg1[keyer_word(id, mask_top_2)] = word_of(saturate_int32(top));
    reg1[keyer_word(id, mask_bottom_2)] = word_of(saturate_int32(bottom));
}

void vxproc_keyers::window_masks(switcher_section& sw, const vxproc_window_geometry& windows, uint32_t* reg1)
{
    // Keyer k and tile k belong together by index; the downstream and M/E 2 keepers of masks are
    // not touched here.
    for (int k = 0; k < 4; ++k)
        window_mask(k, sw.me[0].keyers[k], sw.pinp.tile[k], windows, reg1);
}
