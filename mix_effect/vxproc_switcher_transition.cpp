// The bank's transition words, the push and squeeze tiles and the
// completions that swap program and preset when a transition ends.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mix_effect/vxproc_switcher_driver.h"

namespace {

constexpr int w_border_signal = 955;
constexpr int w_swap_mode = 956;
constexpr int w_dsk_layers_a = 957;
constexpr int w_dsk_layers_b = 958;
constexpr int w_kind = 959;
constexpr int w_background = 960;
constexpr int w_layers_first = 961;
constexpr int w_layers_transition = 962;
constexpr int w_transition_mask = 963;
constexpr int w_layers_second = 964;
constexpr int w_mode = 965;
constexpr int w_select = 966;
constexpr int w_direction = 967;
constexpr int w_style = 968;
constexpr int w_mix_level = 969;
constexpr int w_programme_level = 970;

// Work block words the push tiles leave for saved memories.
constexpr std::size_t wb_push_reverse = 136;     // state word 683
constexpr std::size_t wb_push_position = 137;    // 684
constexpr std::size_t wb_push_fixed_zero = 138;  // 685: always 0
constexpr std::size_t wb_push_fixed_four = 141;  // 688: always 4

constexpr int32_t push_horizontal = 0;
constexpr int32_t push_vertical = 1;
constexpr int32_t squeeze = 2;
constexpr float picture_height = 0.5625f;  // of a 16:9 picture, in widths

bool on(int32_t word) { return word != 0; }

// Positions come raw from panels and memories: keep them inside the travel
// before anything turns them into register values.
float travel(float position)
{
    if (!(position >= 0.0f))
        return 0.0f;  // negative or not a number
    return position > 100.0f ? 100.0f : position;
}

// Adding 0.5 before the truncating cast rounds to nearest: 25 gives 256 and 100 gives 1024.
int32_t level_1024(float position)  // 0..100 -> 0..1024
{
    return static_cast<int32_t>(travel(position) * 1024.0f * 0.01f + 0.5f);
}

void toggle(int32_t& flag) { flag = on(flag) ? 0 : 1; }

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// The record is worked on as a copy: changes to push_record_ reach the work block only through
// store_push_record().
void vxproc_switcher_driver::load_push_record(const switcher_section& sw)
{
    std::memcpy(&push_record_, &sw.work_block[work_block_push_tile], sizeof push_record_);
}

void vxproc_switcher_driver::store_push_record(switcher_section& sw) const
{
    std::memcpy(&sw.work_block[work_block_push_tile], &push_record_, sizeof push_record_);
}

// Turns the transition position into the placement of two tiles, one for each picture. The raw
// reverse flag and position are saved to the work block first, because the reverse flag may be
// cleared further down.
void vxproc_switcher_driver::build_push_tiles(switcher_section* sw)
{
    mix_effect& me1 = sw->me[0];
    int32_t* wb = sw->work_block;
    wb[wb_push_reverse] = me1.next_transition.reverse;
    wb[wb_push_position] = std::bit_cast<int32_t>(me1.wipe.transition_position);
    wb[wb_push_fixed_zero] = 0;
    wb[wb_push_fixed_four] = 4;

    load_push_record(*sw);
    float a = travel(me1.wipe.transition_position) * 0.01f;
    // A push or squeeze runs forward only, so the mirrored travel below applies to the other
    // transition types alone.
    if (me1.transition_type == transition_push_squeeze)
        me1.next_transition.reverse = 0;
    if (on(me1.next_transition.reverse))
        a = 1.0f - a;
    // Travel stops at 99.4 %, which leaves tile 0 of a squeeze a width of 0.006 instead of 0 at
    // the end.
    if (a > 0.994f)
        a = 0.994f;
    // This is a reference, so the reduced number is stored back in the work block: 101 becomes 1,
    // the vertical push.
    int32_t& pattern = wb[work_block_push_pattern];
    if (pattern > 99)
        pattern -= 100;

    for (int i = 0; i < 2; ++i) {
        pinp_tile& t = push_record_.tile[i];
        t.on = 1;
        switch (pattern) {
        case push_horizontal:
            // The tiles stay exactly one picture width apart: at a = 0.25 they sit at 0.25 and
            // -0.75.
            t.space.x = i == 0 ? a : a - 1.0f;
            t.space.y = 0.0f;
            t.space.stretch_x = t.space.stretch_y = t.space.size = 1.0f;
            break;
        case push_vertical:
            t.space.x = 0.0f;
            // The tiles are one picture height apart: at a = 0.25 they sit at about -0.141 and
            // 0.422.
            t.space.y = i == 0 ? -a * picture_height : (1.0f - a) * picture_height;
            t.space.stretch_x = t.space.stretch_y = t.space.size = 1.0f;
            break;
        case squeeze:
            t.space.stretch_x = i == 0 ? 1.0f - a : a;
            t.space.stretch_y = t.space.size = 1.0f;
            // With x as the tile's centre the edges meet: at a = 0.25, tile 0 is 0.75 wide around
            // -0.125 and tile 1 is 0.25 wide around 0.375, so both have an edge at 0.25.
            t.space.x = i == 0 ? -a / 2.0f : (1.0f - a) / 2.0f;
            t.space.y = 0.0f;
            break;
        // Any other pattern keeps the placement loaded from the work block; only the crop and
        // border are still reset.
        default: break;
        }
        t.crop.left = 0.1f;
        t.crop.right = 0.1f;
        t.crop.all = t.crop.top = t.crop.bottom = t.crop.softness = 0.0f;
        t.border_width = edge_effect{};
    }
    store_push_record(*sw);
}

namespace {

// The effective transition type: at rest every transition reads as a mix.
int32_t effective_type(mix_effect& me1, clip_info* clip, bool clip_valid, float position)
{
    // The flags cleared through nt are the bank's own settings, so complete_transition() sees the
    // cleared values as well.
    me_transition& nt = me1.next_transition;
    int32_t t = me1.transition_type;
    if (t == transition_wipe && position == 0.0f)
        t = transition_mix;
    if (t == transition_push_squeeze)
        nt.swap_layers = 0;
    if (on(nt.no_swap))
        nt.flip_flop = 0;
    if (t == transition_clip)
        nt.reverse = 0;
    // A wipe at 0 is already a mix here, so a clip at either end or a wipe at 100 rewinds the
    // clip. The pointer is used before clip_valid is tested and must not be null.
    if ((t == transition_wipe || t == transition_clip) && (position == 0.0f || position == 100.0f)) {
        clip->current_frame = clip->in;
        t = transition_mix;
    }
    if (t == transition_clip && !clip_valid)
        t = transition_mix;
    return t;
}

// One field's words of the M/E 1 transition, worked out before they go out.
struct transition_step {
    // The initialisers of next read nt, so nt must stay declared before it. The selection is fixed
    // at construction, while other settings are read through the references later.
    transition_step(mix_effect& bank, float at)
        : me1(bank), nt(bank.next_transition),
          keys(bank.keyers), next{on(nt.key_1), on(nt.key_2), on(nt.key_3), on(nt.key_4)}, position(at)
    {}

    bool air(int k) const { return on(keys[k].on_air); }
    // Tells picture-in-picture and active chroma keyers (2) from the rest (3); callers use 0 for a
    // keyer that is not shown.
    uint32_t kind(int k) const
    {
        const keyer& key = keys[k];
        if (key.linear.key_type == key_type_pinp || (on(key.chroma.on) && on(key.chroma.key_kind)))
            return 2;
        return 3;
    }
    // Packs layer i of a word: the keyer number in two bits from 2i, its kind in two bits from 8 +
    // 2i. Layer 1 with keyer 2 of kind 3 gives 0xC08.
    static uint32_t layer(int i, int k, uint32_t kind_bits)
    {
        return static_cast<uint32_t>(k & 3) << (2 * i) | (kind_bits & 3u) << (8 + 2 * i);
    }

    void layer_words(bool normal)
    {
        for (int i = 0; i < 4; ++i) {
            // Masking keeps a stored order value within the four keyers before it is used as an
            // index.
            const int k = me1.layer_order[i] & 3;
            const uint32_t now = air(k) ? kind(k) : 0;
            current |= layer(i, k, now);
            transition |= layer(i, k, next[k] ? 2u : now);
            // The mask is indexed by keyer number, whereas the layer words are indexed by layer
            // position.
            if (next[k])
                mask |= 1u << k;
            const int ka = (on(nt.swap_layers) ? me1.next_layer_order[i] : me1.layer_order[i]) & 3;
            // A selected keyer changes state and an unselected one keeps it, so equal flags mean
            // off afterwards. This matches the toggling in complete_transition().
            after |= layer(i, ka, air(ka) == next[ka] ? 0u : kind(ka));
        }
        d = on(nt.background) ? 1u : 0u;
        // With the background selected this gives 6 in the normal direction and 5 in reverse;
        // without it, 0.
        background = d << 2 | (normal ? d << 1 : d);
    }

    // A stinger: the clip plays over the whole travel and the mix to the new
    // background takes 10 % of it around the cue frame.
    void clip_stinger(clip_info* clip, transition_engine& engine, bool advance, bool progressive)
    {
        const int64_t in = clip->in;
        // The length counts both end frames, so 0 to 99 is 100. Working in 64 bits avoids
        // overflow, and the minimum of 1 protects the division below.
        const int64_t length = clamp64(static_cast<int64_t>(clip->out) - in + 1, 1, INT32_MAX);
        const float p = travel(position);
        // For 100 frames with the cue 50 after the in point, the mix is 0 up to 45 % travel, half
        // at 50 % and full from 55 %.
        float m = (p - 100.0f * static_cast<float>(clip->cue - in) / static_cast<float>(length) + 5.0f) * 10.0f;
        m = travel(m);
        mix = level_1024(m);
        kind_word = 2;
        mode = 4u | (position == 0.0f ? 2u : 10u) << 8;
        engine.rate = static_cast<int32_t>(progressive ? length : length / 2);
        // current_frame still holds the value from before this step, since it is only updated
        // below.
        clip->play_mode = engine.state == 0 && clip->current_frame > clip->in ? 4 : engine.state;
        // Interlaced standards move the clip on non-advance fields only, progressive ones on every
        // call. A 100-frame interlaced clip has rate 50, hence 100 fields, and reaches frame in +
        // 50 at half travel.
        if (!advance || progressive) {
            const float fields = static_cast<float>(engine.rate) * (progressive ? 1.0f : 2.0f);
            const int64_t step = static_cast<int64_t>(p / 100.0f * fields + 0.5f);
            int64_t frame = in + step;
            if (frame > clip->out)
                frame = clip->out;
            clip->current_frame = static_cast<int32_t>(clamp64(frame, INT32_MIN, INT32_MAX));
        }
    }

    // Runs after layer_words(): it keeps d and after from there and rebuilds the other words.
    void push_and_squeeze()
    {
        // Without a swap the end state equals the present one, so current must be copied before it
        // is cleared.
        if (on(nt.no_swap))
            after = current;
        current = 0;
        transition = 0;
        mask = 0;
        uint32_t staying = 0;
        for (int i = 0; i < 4; ++i) {
            const int k = me1.layer_order[i] & 3;
            // Splits the keyers three ways: on air and leaving, off air and arriving, and on air
            // but not taking part. The last group travels in the mode word.
            current |= layer(i, k, air(k) && next[k] ? kind(k) : 0u);
            transition |= layer(i, k, !air(k) && next[k] ? kind(k) : 0u);
            staying |= static_cast<uint32_t>(k) << (2 * i) | (air(k) && !next[k] ? kind(k) : 0u) << (8 + 2 * i);
        }
        background = (on(nt.no_swap) ? 0u : d << 1) | d << 3;
        mix = 0;
        kind_word = 0;
        // Only the first two keyers count here: both selected gives 21, neither gives 31.
        select = (next[0] ? 1u : 3u) | (next[1] ? 1u : 3u) << 2 | 16u;
        mode = staying;
    }

    mix_effect& me1;
    me_transition& nt;
    const keyer* keys;
    const bool next[4];
    const float position;

    uint32_t current = 0;
    uint32_t transition = 0;
    uint32_t mask = 0;
    uint32_t after = 0;
    uint32_t d = 0;
    uint32_t background = 0;
    int32_t mix = 0;
    uint32_t kind_word = 0;
    uint32_t mode = 0;
    uint32_t select = 21;
};

// The downstream layer words, written on advance fields only.
void write_dsk_layers(const switcher_section* sw, uint32_t* reg1)
{
    const dsk_transition_select& dt = sw->dsk_transition;
    const bool p = dt.position != 0.0f;
    const bool in_a = on(dt.dsk_1);
    const bool in_b = on(dt.dsk_2);
    const bool air_a = on(sw->dsk[0].on_air);
    const bool air_b = on(sw->dsk[1].on_air);
    const uint32_t logos = (on(sw->logo_keyer[0].on) ? 3u : 0u) << 12 | (on(sw->logo_keyer[1].on) ? 3u : 0u) << 14;
    // A selected keyer that is on air is in word A only. One that is off air is in word B at rest
    // and moves to word A once the position leaves 0.
    auto word_a = [&](bool air_k, bool in_k) { return air_k || (in_k && p) ? 3u : 0u; };
    auto word_b = [&](bool air_k, bool in_k) { return (air_k && !in_k) || (!air_k && in_k && !p) ? 3u : 0u; };
    // 0xE4 is the fixed layer order 0, 1, 2, 3 in two-bit fields. The logo bits are the same in
    // both words, so a transition does not affect them.
    reg1[w_dsk_layers_a] = 0xE4u | word_a(air_a, in_a) << 8 | word_a(air_b, in_b) << 10 | logos;
    reg1[w_dsk_layers_b] = 0xE4u | word_b(air_a, in_a) << 8 | word_b(air_b, in_b) << 10 | logos;
}

uint32_t programme_level(const fade_to_black_settings& ftb)
{
    uint32_t programme = 1024;
    if (on(ftb.on)) {
        // At 25 % travel this is 256, so the level is 768 on the way to black and 256 on the way
        // back.
        const int32_t black = static_cast<int32_t>(travel(ftb.position) * 10.24f + 0.5f);
        programme = static_cast<uint32_t>(on(ftb.black) ? black : 1024 - black);
    }
    return programme;
}

}  // namespace

void vxproc_switcher_driver::process_transition(switcher_section* sw, transitions_section* tr, bool advance,
                                                uint32_t* block, inputs_section* inputs)
{
    // Steps back to Reg1 word 0 so that the word numbers index directly; block must therefore
    // point into the whole Reg1 image.
    uint32_t* reg1 = block - block_first_word;
    mix_effect& me1 = sw->me[0];
    me_transition& nt = me1.next_transition;
    transition_engine& engine = tr->engine[0];
    clip_info* clip = clip_player(inputs);
    const bool clip_valid = inputs != nullptr && on(inputs->block.clip.clip_valid);
    const float position = me1.wipe.transition_position;

    // Must come before normal and the step are worked out, as it can clear the reverse, swap and
    // flip-flop flags they read.
    const int32_t t = effective_type(me1, clip, clip_valid, position);
    const bool normal = !on(nt.reverse) || t == transition_mix;
    for (int i = 0; i < 4; ++i)
        me1.layer_order[i] = i;

    transition_step s(me1, position);
    s.layer_words(normal);
    switch (t) {
    case transition_mix:
        s.mix = level_1024(position);
        s.kind_word = 0;
        s.mode = 0 | 8u << 8;
        break;
    case transition_wipe:
        s.mix = 0;
        s.kind_word = 1;
        s.mode = 1u | (8u | (on(me1.wipe.border_on) ? 2u : 0u)) << 8;
        break;
    case transition_clip: s.clip_stinger(clip, engine, advance, progressive_); break;
    case transition_push_squeeze: s.push_and_squeeze(); break;
    // Other types go out with the step's initial values for mix, kind and mode.
    default: break;
    }

    reg1[w_border_signal] = me1.wipe.border_source == 1 ? 2u : 0u;
    reg1[w_swap_mode] = on(nt.no_swap) ? 1u : 2u;
    if (advance)
        write_dsk_layers(sw, reg1);
    reg1[w_kind] = s.kind_word;
    reg1[w_background] = s.background;
    // Reverse exchanges the before and after words instead of changing how either is built.
    reg1[w_layers_first] = normal ? s.current : s.after;
    reg1[w_layers_transition] = s.transition;
    reg1[w_transition_mask] = s.mask;
    reg1[w_layers_second] = normal ? s.after : s.current;
    reg1[w_mode] = s.mode;
    reg1[w_select] = s.select;
    // Outside push and squeeze the word is 2 when exactly one of normal direction and no-swap
    // holds, otherwise 0.
    reg1[w_direction] = me1.transition_type == transition_push_squeeze ? 2u : (normal != on(nt.no_swap) ? 2u : 0u);
    reg1[w_style] = t == transition_push_squeeze ? 43u : 2u;
    reg1[w_mix_level] = static_cast<uint32_t>(s.mix);
    reg1[w_programme_level] = programme_level(sw->fade_to_black);
}

void vxproc_switcher_driver::complete_transition(switcher_section* sw)
{
    mix_effect& me1 = sw->me[0];
    me_transition& nt = me1.next_transition;
    // Clearing first makes the flag set below last only until the next call.
    set_state_low_byte(me1.background_cut, 0);
    if (!(me1.wipe.transition_position >= 100.0f))
        return;
    // Resetting the position makes the completion run once; the next call returns early.
    me1.wipe.transition_position = 0.0f;
    set_state_low_byte(me1.background_cut, on(nt.background) ? 1 : 0);
    // Without a swap the sources, keyers, layers and next-transition selection all stay as they
    // were.
    if (on(nt.no_swap))
        return;
    if (on(nt.background)) {
        const int32_t program = me1.program_source;
        me1.program_source = me1.preset_source;
        me1.preset_source = program;
    }
    int32_t* next[4] = {&nt.key_1, &nt.key_2, &nt.key_3, &nt.key_4};
    for (int k = 0; k < 4; ++k) {
        if (on(*next[k]))
            toggle(me1.keyers[k].on_air);
    }
    if (on(nt.swap_layers)) {
        for (int i = 0; i < 4; ++i) {
            const int32_t order = me1.layer_order[i];
            me1.layer_order[i] = me1.next_layer_order[i];
            me1.next_layer_order[i] = order;
        }
    }
    // With flip-flop on, successive completed transitions run in alternating directions.
    if (on(nt.flip_flop))
        toggle(nt.reverse);
    // The background is selected again, but the key flags remain, so repeating the transition
    // takes the same keyers back.
    nt.background = 1;
}

// Both downstream keyers share one position. It returns to 0 at the end even if neither is
// selected.
void vxproc_switcher_driver::complete_dsk_transition(switcher_section* sw)
{
    dsk_transition_select& dt = sw->dsk_transition;
    if (!(dt.position >= 100.0f))
        return;
    dt.position = 0.0f;
    if (on(dt.dsk_1))
        toggle(sw->dsk[0].on_air);
    if (on(dt.dsk_2))
        toggle(sw->dsk[1].on_air);
}

void vxproc_switcher_driver::complete_fade_to_black(switcher_section* sw)
{
    fade_to_black_settings& ftb = sw->fade_to_black;
    // Switching the function off while black clears the flag too, so programme_level() returns to
    // 1024 at once.
    if (ftb.on == 0) {
        ftb.position = 0.0f;
        ftb.black = 0;
        return;
    }
    if (ftb.position >= 100.0f) {
        // Resetting the position and toggling together keeps the level steady: 100 on the way to
        // black and 0 while black both give level 0.
        ftb.position = 0.0f;
        toggle(ftb.black);
    }
}
