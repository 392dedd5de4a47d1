// switcher_state: the one record of every setting and status word of the
// unit, 2,472 32-bit words (9,888 bytes) with no gaps.
//
// Every word is an int32_t or a float fixed by its position; the position is
// what memory files, panels and the register-image drivers depend on, so the
// layout is pinned below word by word. Words that nothing interprets are kept
// as int32_t and carried as raw bits.
//
// No lock guards the record: each word is aligned and written whole. Code
// that reads or writes a word by its index uses state_word / set_state_word
// (memcpy, so an int word and a float word are reached the same way without
// aliasing one through the other).
//
// Stored values arrive raw from panels, the serial line and memory files:
// NaN and out-of-range values included. Code that uses a word as an index,
// count, divisor or loop bound bounds it where it uses it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "state/command_words.h"

// Two fields (background_cut, input status sdi_3g) are handled as the lowest
// byte of their word, and memory files and panel packets carry the words
// little-endian as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the state record assumes a little-endian unit");
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4);

// ---------------------------------------------------------------------------
// Small sub-records

// Every colour of the unit. Note the word order: hue, value, saturation.
struct hsv_colour {
    float hue;         // degrees, wraps at 360
    float value;       // percent
    float saturation;  // percent
};

// -1 and 1 are the picture edges.
struct position_2d {
    float x;
    float y;
};

// ---------------------------------------------------------------------------
// Values of enumerated settings, as the words hold them

// wipe_settings::pattern: the patterns a user chooses (the control, the
// panels' pattern command). The wipe generator's table goes further.
constexpr int32_t wipe_pattern_first = 1;
constexpr int32_t wipe_pattern_last = 32;

// linear_key::key_type.
enum key_type_value : int32_t {
    key_type_self = 0,          // the fill is its own key
    key_type_separate = 1,      // the key from the key source
    key_type_pinp = 2,          // fill and key from the keyer's picture-in-picture tile
    key_type_pinp_or_self = 3,  // made key_type_pinp on M/E keyers, key_type_self downstream
};

// linear_key::key_mode.
enum key_mode_value : int32_t {
    key_mode_linear = 0,
    key_mode_luma = 1,
    key_mode_chroma = 2,
    key_mode_preset = 3,  // fixed clip and gain
};

// mix_effect::transition_type.
enum transition_type_value : int32_t {
    transition_mix = 0,
    transition_wipe = 1,
    transition_clip = 2,
    transition_push_squeeze = 3,
};

// tile_border::style. Styles 3 to 12 are lit from the light angle: 3 to 7
// blend the light into the border colours, 8 to 12 draw the light alone,
// each the same variant as the style five below it. Blocks A and B are the
// window's two border colour blocks.
enum border_style_value : int32_t {
    border_style_none = 0,
    border_style_plain = 1,       // colour 1 on both blocks
    border_style_two_colour = 2,  // colour 1 on block A, colour 2 on block B
    border_style_lit_first = 3,
    border_style_lit_alike = 3,       // block B lit as block A
    border_style_lit_two_colour = 4,  // block B from colour 2
    border_style_lit_b_only = 6,      // block A unlit
    border_style_lit_a_only = 7,      // block B unlit
    border_style_blend_last = 7,
    border_style_light_only_shift = 5,
    border_style_lit_last = 12,
    border_style_circle = 13,  // circular shape, colours as plain
    border_style_circle_two_colour = 14,
    border_style_rounded = 19,  // curved corners, colours as plain
    border_style_rounded_two_colour = 20,
};

// input_slot::key_mode and key_mode_applied: the key of the input's still.
enum still_key_value : int32_t {
    still_key_none = 0,
    still_key_keyed = 2,  // the still carries a key
};

// audio_section::dsp_mode and system_section::audio_dsp_mode.
enum audio_dsp_setting_value : int32_t {
    audio_dsp_by_standard = 0,  // the 50 Hz flag chooses
    audio_dsp_mode_0 = 1,
    audio_dsp_mode_1 = 2,
};

// ---------------------------------------------------------------------------
// Mix/effect bank

// Wipe of a bank (19 words).
struct wipe_settings {
    int32_t pattern;            // 0: wipe_pattern_first..wipe_pattern_last
    float transition_position;  // 1: 0..100, driven by transition engine 0 for M/E 1
    position_2d position;       // 2..3
    float rotation;             // 4: turns
    float softness;             // 5
    float softness_balance;     // 6
    float stretch;              // 7
    float border_width;         // 8
    int32_t border_on;          // 9
    hsv_colour colour_1;        // 10..12
    int32_t border_source;      // 13: 0, 1 wipe border signal; n >= 2 bus source n - 2
    hsv_colour colour_2;        // 14..16
    float second_softness;      // 17
    float border_mix;           // 18
};

struct linear_key {          // 10 words
    float key_level;         // 0
    float clip;              // 1
    float gain;              // 2
    int32_t key_mode;        // 3: key_mode_value
    int32_t invert;          // 4
    int32_t key_type;        // 5: key_type_value
    int32_t internal_key;    // 6
    hsv_colour fill_colour;  // 7..9
};

struct chroma_key {            // 15 words
    int32_t on;                // 0
    hsv_colour colour;         // 1..3
    float hue_acceptance;      // 4
    float ramp_end;            // 5
    float ramp_start;          // 6
    float sector_angle;        // 7
    float inner_sector_share;  // 8
    float luma_weight_above;   // 9
    float luma_weight_below;   // 10
    int32_t key_kind;          // 11
    int32_t filter_size;       // 12
    float filter_extension_1;  // 13
    float filter_extension_2;  // 14
};

struct key_mask {  // 5 words
    float left;
    float right;
    float top;
    float bottom;
    int32_t on;
};

// M/E keyers and downstream keyers (35 words).
struct keyer {
    int32_t on_air;       // 0
    int32_t fill_source;  // 1
    int32_t key_source;   // 2
    int32_t bus_link;     // 3
    int32_t link_source;  // 4
    linear_key linear;    // 5..14
    chroma_key chroma;    // 15..29
    key_mask mask;        // 30..34
};

// Next-transition selection of a bank (9 words).
struct me_transition {
    int32_t background;
    int32_t key_1;
    int32_t key_2;
    int32_t key_3;
    int32_t key_4;
    int32_t swap_layers;
    int32_t no_swap;
    int32_t reverse;
    int32_t flip_flop;
};

struct mix_effect {                 // 181 words
    wipe_settings wipe;             // 0..18
    keyer keyers[4];                // 19..158
    me_transition next_transition;  // 159..167
    int32_t program_source;         // 168
    int32_t preset_source;          // 169
    int32_t transition_type;        // 170: transition_type_value
    int32_t layer_order[4];         // 171..174: keyer indices
    int32_t next_layer_order[4];    // 175..178
    int32_t background_cut;         // 179: lowest byte only (state_low_byte)
    int32_t spare;                  // 180
};

// ---------------------------------------------------------------------------
// Downstream transition, downstream colour, fade to black

struct dsk_transition_select {  // 3 words
    int32_t dsk_1;
    int32_t dsk_2;
    float position;  // 0..100, driven by transition engine 1
};

struct fade_to_black_settings {  // 3 words
    int32_t on;
    int32_t black;
    float position;  // engine 2 drives it 0..100
};

// ---------------------------------------------------------------------------
// Picture-in-picture

// Head of a picture-in-picture record. In a flex source it holds the flex
// settings; in the program-output instance words 1..4 hold the tile sources.
struct pinp_head {        // 10 words
    int32_t source[5];    // 0: background, 1..4: boxes 1..4
    int32_t key_source;   // 5
    int32_t fill_source;  // 6
    int32_t key_on;       // 7
    int32_t spare[2];     // 8..9
};

struct tile_space {  // 12 words (tile words 1..12)
    float x;
    float y;
    float word_2;  // cleared by every window calculation
    int32_t word_3;
    int32_t word_4;
    float light_offset;  // turns
    int32_t word_6;
    int32_t word_7;
    int32_t word_8;
    float stretch_x;
    float stretch_y;
    float size;
};

// Crop or border widths: all sides, then each side, then softness.
struct edge_effect {  // 6 words
    float all;
    float left;
    float right;
    float top;
    float bottom;
    float softness;
};

struct tile_border {          // 18 words (tile words 26..43)
    int32_t style;            // 0: border_style_value
    float opacity;            // 1
    float light_angle;        // 2
    hsv_colour colour_1;      // 3..5
    hsv_colour colour_2;      // 6..8
    float inner_softness;     // 9
    float inner_width;        // 10
    float outline_softness;   // 11
    float highlight;          // 12
    float shadow;             // 13
    float corner_radius;      // 14
    hsv_colour light_colour;  // 15..17
};

struct pinp_tile {             // 44 words
    int32_t on;                // 0
    tile_space space;          // 1..12
    int32_t word_13;           // 13
    edge_effect crop;          // 14..19
    edge_effect border_width;  // 20..25
    tile_border border;        // 26..43
};

struct picture_in_picture {  // 186 words
    pinp_head head;          // 0..9
    pinp_tile tile[4];       // 10, 54, 98, 142
};

struct logo_keyer_settings {  // 3 words
    int32_t on;
    position_2d position;
};

// ---------------------------------------------------------------------------
// Sections

struct status_section {             // words 0..79
    int32_t spare;                  // 0
    int32_t fpga_load_status;       // 1: 0 before, 1 loading, 7 loaded, 2 failed
    int32_t status_word_2;          // 2
    int32_t panel_link_status;      // 3
    int32_t version_word_0;         // 4
    int32_t version_word_1;         // 5
    int32_t software_version;       // 6
    int32_t input_fpga_version;     // 7
    int32_t switcher_fpga_version;  // 8
    int32_t keyboard_version;       // 9
    int32_t board_version;          // 10
    int32_t product_line;           // 11
    int32_t product_variant;        // 12
    int32_t build_number;           // 13
    float fpga_temperature[2];      // 14..15
    int32_t health_word_2;          // 16
    int32_t frames_free;            // 17
    int32_t tally_flags[32];        // 18..49: per source number
    int32_t tally_codes[20];        // 50..69
    int32_t menu_selector_3;        // 70
    int32_t menu_selector_6;        // 71
    int32_t menu_selector_4;        // 72
    int32_t menu_selector_1;        // 73
    int32_t menu_selector_2;        // 74
    int32_t menu_selector_5;        // 75
    int32_t menu_selector_8;        // 76
    int32_t grab_save_active;       // 77
    int32_t menu_selector_7;        // 78
    int32_t menu_selector_9;        // 79
};

struct genlock_settings {  // 4 words
    int32_t on;
    int32_t source;
    int32_t h_phase;
    int32_t v_phase;
};

struct network_settings {  // 6 words; IPv4 words hold the first octet in bits 31..24
    int32_t address_mode;  // 1 fixed, 0 DHCP
    int32_t address;
    int32_t mask;
    int32_t gateway;
    int32_t mac_low;   // m2 << 24 .. m5
    int32_t mac_high;  // m0 << 8 | m1
};

struct system_section {               // words 80..105
    int32_t video_standard;           // 80
    int32_t standard_option;          // 81
    int32_t audio_dsp_mode;           // 82
    genlock_settings genlock;         // 83..86
    int32_t secondary_output_format;  // 87
    network_settings network;         // 88..93
    int32_t spare_94[2];              // 94..95
    int32_t menu_style;               // 96
    int32_t menu_position;            // 97
    int32_t menu_key_mode;            // 98
    int32_t system_setting_19;        // 99
    int32_t auto_save;                // 100
    int32_t menu_language;            // 101
    int32_t extended_menus;           // 102
    int32_t system_setting_23;        // 103
    int32_t gpio19_setting;           // 104
    int32_t spare_105;                // 105
};

struct switcher_section {                  // words 106..1576
    mix_effect me[2];                      // 106, 287
    keyer dsk[2];                          // 468, 503
    dsk_transition_select dsk_transition;  // 538..540
    hsv_colour dsk_colour;                 // 541..543
    fade_to_black_settings fade_to_black;  // 544..546
    // No controls. Word 676 (index 129) holds the push and squeeze pattern,
    // words 826 on (index 279) its synthetic tile record.
    int32_t work_block[465];            // 547..1011
    picture_in_picture flex_source[2];  // 1012, 1198
    picture_in_picture pinp;            // 1384: program output
    logo_keyer_settings logo_keyer[2];  // 1570, 1573
    // The second-M/E flag (M/E 2 mode): 0 until the switcher driver has moved
    // flex source 1's key settings into M/E 2 keyer 1; 1 then, and the menus
    // offer M/E 2 and the tally counts its keyers.
    int32_t conversion_done;  // 1576
};

// Indices into switcher_section::work_block.
inline constexpr std::size_t work_block_push_pattern = 129;  // state word 676
inline constexpr std::size_t work_block_recall_count = 279;  // words 547..825 travel with a recall
inline constexpr std::size_t work_block_push_tile = 279;     // state word 826

struct proc_amp {  // 3 words
    float black_level;
    float chroma_gain;
    float white_level;
};

struct input_audio {  // 3 words
    float level;      // dB
    int32_t delay;    // ms
    int32_t select;   // 0 input_number, 1..12 that input's audio
};

struct input_status {  // 4 words, written by the engine
    int32_t detected_standard;
    int32_t sdi_3g;  // lowest byte only (state_low_byte)
    int32_t last_standard;
    int32_t present;
};

struct hdmi_input {  // 11 words (slot words 19..29)
    int32_t on;
    int32_t mode;
    int32_t mode_applied;
    int32_t measured_width;
    int32_t measured_height;
    int32_t measured_progressive;
    int32_t colour_status;
    int32_t spare;
    position_2d position;
    float zoom;
};

// input_slot::presence_mode.
enum presence_mode_value : int32_t {
    presence_normal = 0,
    presence_hold = 1,
    presence_frozen = 2,
    presence_forced = 3,
};

// Setting values the video I/O and audio compare against.
// hdmi_input::mode (the control offers 0..3; 4 is the converter's zoom).
enum hdmi_input_mode_value : int32_t {
    hdmi_input_alt_colour = 3,  // the receiver's alternative colour set-up
    hdmi_input_zoom = 4,        // position and zoom in force
};
// system_section::secondary_output_format: the 3G secondary output.
enum secondary_format_value : int32_t {
    secondary_off = 0,
    secondary_720p = 1,
    secondary_1080i = 2,
    secondary_1080p_half = 3,  // half-rate 1080p
};
// audio_section::programme_audio_mode and aux_audio_mode; 2 and up: the
// audio of input value - 1.
enum audio_mode_value : int32_t {
    audio_external = 0,  // audio input 13 (no aux audio for aux_audio_mode)
    audio_follow_video = 1,
    audio_fixed_first = 2,
};

struct input_slot {                // 31 words
    ::proc_amp proc_amp;           // 0..2
    input_audio audio;             // 3..5
    input_status status;           // 6..9
    int32_t audio_presence_count;  // 10
    int32_t held_presence;         // 11
    int32_t presence_in_effect;    // 12
    int32_t mode;                  // 13
    int32_t presence_mode;         // 14: presence_mode_value
    int32_t key_mode;              // 15: still_key_value
    int32_t key_mode_applied;      // 16: still_key_value
    int32_t freeze_auto_load;      // 17
    int32_t still_num;             // 18
    hdmi_input hdmi;               // 19..29
    int32_t input_number;          // 30
};

struct clip_info {  // 12 words
    int32_t number;
    int32_t clip_valid;
    int32_t auto_load;
    int32_t loading;
    int32_t key_mode;     // of frame 0
    int32_t compression;  // of frame 0
    int32_t frame_count;
    int32_t play_mode;
    int32_t current_frame;
    int32_t in;
    int32_t cue;
    int32_t out;
};

// What a still buffer holds.
struct still_store_record {  // 4 words
    int32_t still_num;
    int32_t auto_load;
    int32_t loaded;
    int32_t key;
};

struct logo_info {  // 17 words
    int32_t number;
    int32_t logo_valid;
    int32_t loading;
    int32_t animated;
    int32_t auto_load;
    int32_t key;  // of frame 0
    int32_t frame_count;
    int32_t spare;
    int32_t current_frame;
    int32_t in;
    int32_t cue;
    int32_t out;
    int32_t width;
    int32_t height;
    int32_t placement_x;
    int32_t placement_y;
    int32_t blocks_per_frame;
};

struct input_block {              // 68 words, state words 2073..2140
    int32_t renumbering_on;       // 2073
    int32_t word_2074;            // 2074
    clip_info clip;               // 2075..2086: the clip in the clip store
    clip_info clip_2;             // 2087..2098
    still_store_record still[2];  // 2099..2106
    logo_info logo[2];            // 2107..2140
};

struct inputs_section {    // words 1577..2140
    input_slot input[16];  // input n at 1577 + 31 n
    input_block block;     // 2073
};

// multi_image::layout: 0 becomes 1 on the next field; 1 to 9 the built-in
// layouts; 10 to 17 the user layout files 0 to 7.
enum multiviewer_layout_value : int32_t {
    mv_layout_unset = 0,
    mv_layout_8_and_pair = 1,       // 4 x 2 tiles, sources 1..8, a pair of large windows
    mv_layout_12_and_two = 2,       // 2 + 5 x 2 tiles, two large windows of their own sizes
    mv_layout_12_rows_of_6 = 3,     // 6 x 2 tiles, a pair of large windows
    mv_layout_5_and_one = 4,        // five tiles, one large window
    mv_layout_8_upper_sources = 5,  // as 1, sources 9..12, 19, 20, 21, 30
    mv_layout_6_first_inputs = 6,   // 3 x 2 tiles, sources 1..6, a pair of large windows
    mv_layout_6_last_inputs = 7,    // as 6, sources 7..12
    mv_layout_12_grid = 8,          // 4 x 3 tiles, no large windows
    mv_layout_12_and_pair = 9,      // 4 x 3 tiles, a pair of large windows
    mv_layout_first_user = 10,
    mv_layout_last_user = 17,
};

struct multi_image {          // 11 words
    int32_t layout;           // 0: multiviewer_layout_value
    int32_t label_source[4];  // 1..4
    int32_t label_flag;       // 5
    int32_t source_numbers;   // 6
    int32_t input_status;     // 7
    int32_t spare[2];         // 8..9
    int32_t swap_large;       // 10
};

struct hdmi_output {  // 2 words
    int32_t source;
    int32_t mode;
};

struct gpi_output {  // 5 words
    int32_t enable;
    int32_t latch_mode;
    int32_t trigger_source;
    int32_t hold_fields;
    int32_t pulse_fields;
};

struct outputs_section {           // words 2141..2181
    int32_t aux_source[4];         // 2141..2144
    ::multi_image multi_image[2];  // 2145, 2156
    hdmi_output hdmi_out[3];       // 2167, 2169, 2171
    int32_t hdmi_colour_mode;      // 2173
    int32_t sdi_source[2];         // 2174..2175
    gpi_output gpi_out;            // 2176..2180
    int32_t tally_output_mode;     // 2181
};

struct audio_section {                 // words 2182..2226
    int32_t programme_audio_mode;      // 2182
    int32_t aux_audio_mode;            // 2183
    int32_t audio_flag_2;              // 2184
    int32_t master_audio;              // 2185
    int32_t dsp_mode;                  // 2186
    int32_t programme_transition_law;  // 2187
    int32_t routing_option;            // 2188
    int32_t audio_flag_7;              // 2189
    float programme_level;             // 2190
    int32_t programme_delay;           // 2191
    float aux_level;                   // 2192
    int32_t aux_delay;                 // 2193
    float level[12];                   // 2194..2205
    int32_t delay[12];                 // 2206..2217
    int32_t output_enable[6];          // 2218..2223
    int32_t hdmi_audio_on[3];          // 2224..2226
};

struct transition_engine {  // 8 words
    int32_t cycle_count;
    int32_t rate;  // frames
    int32_t direction;
    float scale;
    int32_t invert;
    int32_t end_mode;
    int32_t state;  // 0 idle, 1 starting, 2 running, 3 at the end, 4 held
    int32_t command;
};

struct transitions_section {  // words 2227..2250
    // 0: M/E 1 position, 1: downstream position, 2: fade to black
    transition_engine engine[3];
};

struct memory_command_block {        // 57 words, state words 2251..2307
    int32_t number;                  // 2251
    int32_t command;                 // 2252
    int32_t busy;                    // 2253
    int32_t result;                  // 2254
    int32_t file_exists_bitmap[32];  // 2255..2286: bit n % 32 of word n / 32
    int32_t change_count;            // 2287
    int32_t load_options[10];        // 2288..2297
    int32_t spare[8];                // 2298..2305
    int32_t force_full_load;         // 2306
    int32_t auto_save_pending;       // 2307
};

// The part every media kind shares (38 words). Clips, logos and animated
// logos carry further words right behind it (media_load_points).
struct media_command_block {
    int32_t number;                  // 0
    int32_t buffer;                  // 1
    int32_t command;                 // 2
    int32_t busy;                    // 3
    int32_t result;                  // 4
    int32_t file_exists_bitmap[32];  // 5..36
    int32_t change_count;            // 37
};

struct media_load_points {  // 4 words, block words 38..41
    int32_t progress;       // frame count << 16 | frame number, while a load runs
    int32_t in;
    int32_t out;
    int32_t cue;
};

struct files_section {                  // words 2251..2468
    memory_command_block memory;        // 2251
    media_command_block still;          // 2308..2345
    media_command_block clip;           // 2346..2383
    media_load_points clip_points;      // 2384..2387
    media_command_block logo;           // 2388..2425
    int32_t logo_progress;              // 2426
    media_command_block ani_logo;       // 2427..2464
    media_load_points ani_logo_points;  // 2465..2468
};

struct tail_section {  // words 2469..2471
    int32_t word[3];
};

struct switcher_state {
    status_section status;            // 0
    system_section system;            // 80
    switcher_section switcher;        // 106
    inputs_section inputs;            // 1577
    outputs_section outputs;          // 2141
    audio_section audio;              // 2182
    transitions_section transitions;  // 2227
    files_section files;              // 2251
    tail_section tail;                // 2469
};

// ---------------------------------------------------------------------------
// Word access

inline constexpr std::size_t switcher_state_words = 2472;

// Word index of a member path, e.g. STATE_WORD_OF(switcher.me[1].keyers[0]).
#define STATE_WORD_OF(path) (offsetof(switcher_state, path) / 4)

// First word of each section.
namespace state_section {
inline constexpr std::size_t status = 0;
inline constexpr std::size_t system = 80;
inline constexpr std::size_t switcher = 106;
inline constexpr std::size_t inputs = 1577;
inline constexpr std::size_t outputs = 2141;
inline constexpr std::size_t audio = 2182;
inline constexpr std::size_t transitions = 2227;
inline constexpr std::size_t files = 2251;
inline constexpr std::size_t tail = 2469;
}  // namespace state_section

// Raw bits of word i; 0 for an index outside the record. Within a
// requester's packet a command block's command, busy and result words read
// as that requester sees them (state/command_words.h).
inline uint32_t state_word(const switcher_state& s, std::size_t i)
{
    uint32_t v = 0;
    if (i < switcher_state_words) {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(&s) + i * 4;
        std::memcpy(&v, at, 4);
        if (i >= state_section::files && i < state_section::tail && command_words::in_packet())
            v = static_cast<uint32_t>(command_words::seen(at, static_cast<int32_t>(v)));
    }
    return v;
}

// Stores the raw bits into word i; an index outside the record writes nothing.
// A command block's command word goes to its taker (state/command_words.h);
// a packet notes the block's number and buffer for the command after them.
inline void set_state_word(switcher_state& s, std::size_t i, uint32_t v)
{
    if (i >= switcher_state_words)
        return;
    unsigned char* at = reinterpret_cast<unsigned char*>(&s) + i * 4;
    if (i >= state_section::files && i < state_section::tail) {
        if (command_words::watched(at)) {
            command_words::write(reinterpret_cast<int32_t*>(at), static_cast<int32_t>(v));
            return;
        }
        if (command_words::in_packet())
            command_words::note(at, static_cast<int32_t>(v));
    }
    std::memcpy(at, &v, 4);
}

inline float state_float(const switcher_state& s, std::size_t i) { return std::bit_cast<float>(state_word(s, i)); }
inline int32_t state_int(const switcher_state& s, std::size_t i) { return std::bit_cast<int32_t>(state_word(s, i)); }
inline void set_state_float(switcher_state& s, std::size_t i, float v)
{
    set_state_word(s, i, std::bit_cast<uint32_t>(v));
}
inline void set_state_int(switcher_state& s, std::size_t i, int32_t v)
{
    set_state_word(s, i, std::bit_cast<uint32_t>(v));
}

// The fields kept in a word's lowest byte: read that byte; a write replaces
// the byte and keeps the rest, storing the word whole.
inline uint8_t state_low_byte(int32_t word) { return static_cast<uint8_t>(static_cast<uint32_t>(word) & 0xffu); }
inline void set_state_low_byte(int32_t& word, uint8_t b)
{
    word = static_cast<int32_t>((static_cast<uint32_t>(word) & ~0xffu) | b);
}

// ---------------------------------------------------------------------------
// Layout pins: sizes of every sub-record and the first word of every section
// and instance. These hold on the 32-bit board and the 64-bit host alike.

#define STATE_PIN_SIZE(type, words) static_assert(sizeof(type) == (words)*4, #type " size")
#define STATE_PIN(path, word) static_assert(STATE_WORD_OF(path) == (word), #path " position")

static_assert(std::is_standard_layout_v<switcher_state>);
static_assert(std::is_trivially_copyable_v<switcher_state>);
static_assert(sizeof(switcher_state) == 9888, "switcher_state must be 2,472 words");
static_assert(sizeof(switcher_state) == switcher_state_words * 4);
static_assert(alignof(switcher_state) == 4);

STATE_PIN_SIZE(hsv_colour, 3);
STATE_PIN_SIZE(position_2d, 2);
STATE_PIN_SIZE(wipe_settings, 19);
STATE_PIN_SIZE(linear_key, 10);
STATE_PIN_SIZE(chroma_key, 15);
STATE_PIN_SIZE(key_mask, 5);
STATE_PIN_SIZE(keyer, 35);
STATE_PIN_SIZE(me_transition, 9);
STATE_PIN_SIZE(mix_effect, 181);
STATE_PIN_SIZE(dsk_transition_select, 3);
STATE_PIN_SIZE(fade_to_black_settings, 3);
STATE_PIN_SIZE(pinp_head, 10);
STATE_PIN_SIZE(tile_space, 12);
STATE_PIN_SIZE(edge_effect, 6);
STATE_PIN_SIZE(tile_border, 18);
STATE_PIN_SIZE(pinp_tile, 44);
STATE_PIN_SIZE(picture_in_picture, 186);
STATE_PIN_SIZE(logo_keyer_settings, 3);
STATE_PIN_SIZE(status_section, 80);
STATE_PIN_SIZE(genlock_settings, 4);
STATE_PIN_SIZE(network_settings, 6);
STATE_PIN_SIZE(system_section, 26);
STATE_PIN_SIZE(switcher_section, 1471);
STATE_PIN_SIZE(proc_amp, 3);
STATE_PIN_SIZE(input_audio, 3);
STATE_PIN_SIZE(input_status, 4);
STATE_PIN_SIZE(hdmi_input, 11);
STATE_PIN_SIZE(input_slot, 31);
STATE_PIN_SIZE(clip_info, 12);
STATE_PIN_SIZE(still_store_record, 4);
STATE_PIN_SIZE(logo_info, 17);
STATE_PIN_SIZE(input_block, 68);
STATE_PIN_SIZE(inputs_section, 564);
STATE_PIN_SIZE(multi_image, 11);
STATE_PIN_SIZE(hdmi_output, 2);
STATE_PIN_SIZE(gpi_output, 5);
STATE_PIN_SIZE(outputs_section, 41);
STATE_PIN_SIZE(audio_section, 45);
STATE_PIN_SIZE(transition_engine, 8);
STATE_PIN_SIZE(transitions_section, 24);
STATE_PIN_SIZE(memory_command_block, 57);
STATE_PIN_SIZE(media_command_block, 38);
STATE_PIN_SIZE(media_load_points, 4);
STATE_PIN_SIZE(files_section, 218);
STATE_PIN_SIZE(tail_section, 3);

// Sections.
STATE_PIN(status, 0);
STATE_PIN(system, 80);
STATE_PIN(switcher, 106);
STATE_PIN(inputs, 1577);
STATE_PIN(outputs, 2141);
STATE_PIN(audio, 2182);
STATE_PIN(transitions, 2227);
STATE_PIN(files, 2251);
STATE_PIN(tail, 2469);

// Status and system words that other subsystems name by index.
STATE_PIN(status.fpga_load_status, 1);
STATE_PIN(status.panel_link_status, 3);
STATE_PIN(status.board_version, 10);
STATE_PIN(status.product_line, 11);
STATE_PIN(status.fpga_temperature, 14);
STATE_PIN(status.frames_free, 17);
STATE_PIN(status.tally_flags, 18);
STATE_PIN(status.tally_codes, 50);
STATE_PIN(status.menu_selector_3, 70);
STATE_PIN(status.grab_save_active, 77);
STATE_PIN(status.menu_selector_9, 79);
STATE_PIN(system.video_standard, 80);
STATE_PIN(system.audio_dsp_mode, 82);
STATE_PIN(system.genlock, 83);
STATE_PIN(system.secondary_output_format, 87);
STATE_PIN(system.network, 88);
STATE_PIN(system.network.mac_high, 93);
STATE_PIN(system.menu_style, 96);
STATE_PIN(system.menu_language, 101);
STATE_PIN(system.system_setting_23, 103);
STATE_PIN(system.gpio19_setting, 104);
STATE_PIN(system.spare_105, 105);

// Mix/effect banks and their keyers.
STATE_PIN(switcher.me[0], 106);
STATE_PIN(switcher.me[0].wipe.colour_1, 116);
STATE_PIN(switcher.me[0].wipe.border_source, 119);
STATE_PIN(switcher.me[0].wipe.colour_2, 120);
STATE_PIN(switcher.me[0].keyers[0], 125);
STATE_PIN(switcher.me[0].keyers[0].linear, 130);
STATE_PIN(switcher.me[0].keyers[0].chroma, 140);
STATE_PIN(switcher.me[0].keyers[0].chroma.filter_size, 152);
STATE_PIN(switcher.me[0].keyers[0].mask, 155);
STATE_PIN(switcher.me[0].keyers[1], 160);
STATE_PIN(switcher.me[0].keyers[2], 195);
STATE_PIN(switcher.me[0].keyers[3], 230);
STATE_PIN(switcher.me[0].next_transition, 265);
STATE_PIN(switcher.me[0].program_source, 274);
STATE_PIN(switcher.me[0].layer_order, 277);
STATE_PIN(switcher.me[0].next_layer_order, 281);
STATE_PIN(switcher.me[0].background_cut, 285);
STATE_PIN(switcher.me[0].spare, 286);
STATE_PIN(switcher.me[1], 287);
STATE_PIN(switcher.me[1].keyers[0], 306);
STATE_PIN(switcher.me[1].keyers[1], 341);
STATE_PIN(switcher.me[1].keyers[2], 376);
STATE_PIN(switcher.me[1].keyers[3], 411);
STATE_PIN(switcher.me[1].next_transition, 446);
STATE_PIN(switcher.me[1].program_source, 455);
STATE_PIN(switcher.me[1].spare, 467);

// Downstream keyers, downstream transition and colour, fade to black.
STATE_PIN(switcher.dsk[0], 468);
STATE_PIN(switcher.dsk[1], 503);
STATE_PIN(switcher.dsk_transition, 538);
STATE_PIN(switcher.dsk_colour, 541);
STATE_PIN(switcher.fade_to_black, 544);
STATE_PIN(switcher.fade_to_black.position, 546);
STATE_PIN(switcher.work_block, 547);
STATE_PIN(switcher.work_block[work_block_push_pattern], 676);
STATE_PIN(switcher.work_block[work_block_push_tile], 826);

// Flex sources, program picture-in-picture, logo keyers.
STATE_PIN(switcher.flex_source[0], 1012);
STATE_PIN(switcher.flex_source[0].tile[0], 1022);
STATE_PIN(switcher.flex_source[0].tile[1], 1066);
STATE_PIN(switcher.flex_source[0].tile[2], 1110);
STATE_PIN(switcher.flex_source[0].tile[3], 1154);
STATE_PIN(switcher.flex_source[1], 1198);
STATE_PIN(switcher.flex_source[1].tile[0], 1208);
STATE_PIN(switcher.flex_source[1].tile[1], 1252);
STATE_PIN(switcher.flex_source[1].tile[2], 1296);
STATE_PIN(switcher.flex_source[1].tile[3], 1340);
STATE_PIN(switcher.pinp, 1384);
STATE_PIN(switcher.pinp.head.source[1], 1385);
STATE_PIN(switcher.pinp.tile[0], 1394);
STATE_PIN(switcher.pinp.tile[0].space, 1395);
STATE_PIN(switcher.pinp.tile[0].space.size, 1406);
STATE_PIN(switcher.pinp.tile[0].crop, 1408);
STATE_PIN(switcher.pinp.tile[0].border_width, 1414);
STATE_PIN(switcher.pinp.tile[0].border, 1420);
STATE_PIN(switcher.pinp.tile[0].border.corner_radius, 1434);
STATE_PIN(switcher.pinp.tile[0].border.light_colour, 1435);
STATE_PIN(switcher.pinp.tile[1], 1438);
STATE_PIN(switcher.pinp.tile[2], 1482);
STATE_PIN(switcher.pinp.tile[3], 1526);
STATE_PIN(switcher.logo_keyer[0], 1570);
STATE_PIN(switcher.logo_keyer[1], 1573);
STATE_PIN(switcher.conversion_done, 1576);

// Inputs.
STATE_PIN(inputs.input[0], 1577);
STATE_PIN(inputs.input[0].status, 1583);
STATE_PIN(inputs.input[0].hdmi, 1596);
STATE_PIN(inputs.input[0].hdmi.position, 1604);
STATE_PIN(inputs.input[0].hdmi.zoom, 1606);
STATE_PIN(inputs.input[0].input_number, 1607);
STATE_PIN(inputs.input[1], 1608);
STATE_PIN(inputs.input[2], 1639);
STATE_PIN(inputs.input[3], 1670);
STATE_PIN(inputs.input[4], 1701);
STATE_PIN(inputs.input[5], 1732);
STATE_PIN(inputs.input[6], 1763);
STATE_PIN(inputs.input[7], 1794);
STATE_PIN(inputs.input[8], 1825);
STATE_PIN(inputs.input[9], 1856);
STATE_PIN(inputs.input[10], 1887);
STATE_PIN(inputs.input[11], 1918);
STATE_PIN(inputs.input[12], 1949);
STATE_PIN(inputs.input[13], 1980);
STATE_PIN(inputs.input[14], 2011);
STATE_PIN(inputs.input[15], 2042);
STATE_PIN(inputs.block, 2073);
STATE_PIN(inputs.block.clip, 2075);
STATE_PIN(inputs.block.clip_2, 2087);
STATE_PIN(inputs.block.still[0], 2099);
STATE_PIN(inputs.block.still[1], 2103);
STATE_PIN(inputs.block.logo[0], 2107);
STATE_PIN(inputs.block.logo[1], 2124);

// Outputs.
STATE_PIN(outputs.aux_source, 2141);
STATE_PIN(outputs.multi_image[0], 2145);
STATE_PIN(outputs.multi_image[0].swap_large, 2155);
STATE_PIN(outputs.multi_image[1], 2156);
STATE_PIN(outputs.hdmi_out[0], 2167);
STATE_PIN(outputs.hdmi_out[1], 2169);
STATE_PIN(outputs.hdmi_out[2], 2171);
STATE_PIN(outputs.hdmi_colour_mode, 2173);
STATE_PIN(outputs.sdi_source, 2174);
STATE_PIN(outputs.gpi_out, 2176);
STATE_PIN(outputs.tally_output_mode, 2181);

// Audio.
STATE_PIN(audio.programme_level, 2190);
STATE_PIN(audio.level, 2194);
STATE_PIN(audio.delay, 2206);
STATE_PIN(audio.output_enable, 2218);
STATE_PIN(audio.hdmi_audio_on, 2224);

// Transition engines.
STATE_PIN(transitions.engine[0], 2227);
STATE_PIN(transitions.engine[1], 2235);
STATE_PIN(transitions.engine[2], 2243);

// Command blocks.
STATE_PIN(files.memory, 2251);
STATE_PIN(files.memory.file_exists_bitmap, 2255);
STATE_PIN(files.memory.change_count, 2287);
STATE_PIN(files.memory.load_options, 2288);
STATE_PIN(files.memory.spare, 2298);
STATE_PIN(files.memory.force_full_load, 2306);
STATE_PIN(files.memory.auto_save_pending, 2307);
STATE_PIN(files.still, 2308);
STATE_PIN(files.still.file_exists_bitmap, 2313);
STATE_PIN(files.still.change_count, 2345);
STATE_PIN(files.clip, 2346);
STATE_PIN(files.clip.file_exists_bitmap, 2351);
STATE_PIN(files.clip_points, 2384);
STATE_PIN(files.logo, 2388);
STATE_PIN(files.logo.file_exists_bitmap, 2393);
STATE_PIN(files.logo_progress, 2426);
STATE_PIN(files.ani_logo, 2427);
STATE_PIN(files.ani_logo.file_exists_bitmap, 2432);
STATE_PIN(files.ani_logo_points, 2465);
STATE_PIN(files.ani_logo_points.cue, 2468);
STATE_PIN(tail.word, 2469);

#undef STATE_PIN
#undef STATE_PIN_SIZE
