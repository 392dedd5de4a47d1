// The keyers of the switcher FPGA: M/E 1 keyers 1 to 4, the downstream
// keyers and M/E 2 keyers 1 and 2 (key and fill crosspoints, clip, gain,
// control words, levels, masks, colours and the chroma keyers), and the
// colour matte and wipe colour words.
//
// The FPGA holds the keyers in four pairs, each pair a block of Reg1 words
// 202 apart. M/E 2's keyers 3 and 4 reach no register.
//
// The switcher driver calls these in its per-field order: at frame starts the
// colours, the source flags, the keyer words and the chroma keyers; on every
// field, after the picture-in-picture windows, the window masks.
#pragma once

#include <cstdint>

#include "mix_effect/chroma_key_calculator.h"
#include "state/video_format.h"
#include "mix_effect/vxproc_window_geometry.h"
#include "state/switcher_state.h"

class vxproc_switcher_driver;

// Source flags of the crosspoint words 33, 34, 41 to 44, 49, 50, in that order.
constexpr int keyer_source_flag_count = 8;

// The eight keyers that reach registers, in pair order.
enum keyer_id : int {
    keyer_me1_1 = 0,
    keyer_me1_2 = 1,
    keyer_me1_3 = 2,
    keyer_me1_4 = 3,
    keyer_dsk_1 = 4,
    keyer_dsk_2 = 5,
    keyer_me2_1 = 6,
    keyer_me2_2 = 7,
};
constexpr int keyer_count = 8;
// M/E 1 keyers 1 to 4 and M/E 2 keyers 1 and 2.
constexpr int chroma_keyer_count = 6;

// Reg1 words of the keyers.
namespace keyer_reg {
constexpr int pair_words = 202;
constexpr int pair_base[4] = {150, 352, 554, 756};
// Within a pair block, + i for the second keyer of the pair.
constexpr int clip = 0;
constexpr int gain = 2;
constexpr int control = 4;
constexpr int mask_left = 6;
constexpr int mask_right = 8;
constexpr int mask_top = 10;
constexpr int mask_bottom = 12;
constexpr int mask_top_2 = 14;
constexpr int mask_bottom_2 = 16;
constexpr int mask_on = 18;
constexpr int chroma_group = 20;  // the pair's chroma keyer group
constexpr int level = 194;
constexpr int level_2 = 196;

// Crosspoints: key codes of M/E 1 keyers 1 to 4, their fill codes, then the
// downstream keyers' key and fill codes.
constexpr int me1_key_code = 41;
constexpr int me1_fill_code = 45;
constexpr int dsk_key_code = 49;
constexpr int dsk_fill_code = 51;

// Colour matte: Y, Cb and Cr each in two pairs of words.
constexpr int matte_y[4] = {105, 106, 111, 112};
constexpr int matte_cb[4] = {107, 108, 113, 114};
constexpr int matte_cr[4] = {109, 110, 115, 116};
// M/E 1 wipe colours: colour 1 in the first word of each pair, colour 2 in
// the second; Y at 117 and 123, Cb at 119 and 125, Cr at 121 and 127.
constexpr int wipe_y[2] = {117, 123};
constexpr int wipe_cb[2] = {119, 125};
constexpr int wipe_cr[2] = {121, 127};
// Fill colours (Y; Cb two words on, Cr four): M/E 1 keyers 1 and 2, then the
// downstream keyers.
constexpr int fill_y[4] = {129, 130, 135, 136};

// The key code of the internal key option.
constexpr int32_t internal_key_code = 24;
// Chroma mode of the control word for a chroma key.
constexpr uint32_t chroma_mode = 6;
constexpr uint32_t chroma_mode_pinp = 0;
}  // namespace keyer_reg

// Reg1 word of a keyer's word `word` of its pair block.
constexpr int keyer_word(int id, int word) { return keyer_reg::pair_base[id / 2] + word + id % 2; }

// Clip, gain and control word of one keyer.
struct keyer_linear_words {
    int32_t clip;
    int32_t gain;
    int32_t control;
    bool control_written;  // false for a key type outside 0 to 3
};
keyer_linear_words linear_key_words(const linear_key& key, bool source_flag);

// Mask rectangle of one keyer in pixels and lines (lines of a field when
// interlaced). With the mask off only on, the tops and the bottoms are
// written; left and right keep what the image holds.
struct keyer_mask_words {
    int32_t on;
    bool edges_written;
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};
keyer_mask_words mask_words(const key_mask& mask, const video_format& raster);

// The key level word of a level in percent.
int32_t key_level_word(float level);
// A downstream keyer's level during its transition (position 0 to 100).
float downstream_level(float level, bool in_transition, bool on_air, float position);

class vxproc_keyers {
public:
    // maps: the bank's source maps (crosspoint codes of the bus sources).
    void initialise(const driver_context* context, const vxproc_switcher_driver* maps);

    // --- frame starts; reg1: the whole switcher image (Reg1 word 0) ---------
    // Colour matte and the two M/E 1 wipe colours.
    void write_matte_colours(const switcher_section& sw, uint32_t* reg1);
    // Fill colours of M/E 1 keyers 1 and 2 and the downstream keyers.
    void write_fill_colours(const switcher_section& sw, uint32_t* reg1);
    // One fill colour; which: 0, 1 M/E 1 keyers 1 and 2, 2, 3 the downstream keyers.
    void write_fill_colour(const keyer& key, int which, uint32_t* reg1);
    // A flag for each crosspoint word that shows an input whose applied still
    // key mode is 2; read from the image as the previous frame start left it.
    void source_key_flags(const inputs_section& inputs, const uint32_t* reg1, bool flags[keyer_source_flag_count]);
    // Clip, gain and control words of the eight keyers, the crosspoints of
    // M/E 1 and the downstream keyers, key levels and masks. flags: from
    // source_key_flags (null: all clear).
    void write_keyers(switcher_section& sw, const bool* flags, uint32_t* reg1);
    // The six chroma keyers (after the auto setup's per-field step).
    void write_chroma_keyers(switcher_section& sw, chroma_key_calc& calc, uint32_t* reg1);

    // --- every field, after the picture-in-picture windows -----------------
    void window_masks(switcher_section& sw, const vxproc_window_geometry& windows, uint32_t* reg1);
    // M/E 1 keyer k (0 to 3) against picture-in-picture tile k.
    void window_mask(int k, const keyer& key, const pinp_tile& tile, const vxproc_window_geometry& windows,
                     uint32_t* reg1);

    // The copy of chroma keyer c (0 to 5) kept from the previous frame start.
    const keyer& chroma_shadow(int c) const;
    // The keyer record of a keyer id.
    static keyer& record(switcher_section& sw, int id);
    static const keyer& record(const switcher_section& sw, int id);
    // The keyer id of chroma keyer c (0 to 5).
    static int chroma_keyer(int c);

private:
    int32_t bus_code(int32_t source) const;
    const video_format& raster() const;

    const driver_context* context_ = nullptr;
    const vxproc_switcher_driver* maps_ = nullptr;
    // One frame of history for the picture-in-picture kind of chroma key.
    keyer shadows_[chroma_keyer_count] = {};
};
