#include "mix_effect/vxproc_tally_driver.h"

#include <cstddef>

#include "mix_effect/crosspoint_maps.h"
#include "state/switcher_state.h"

namespace {

// Code words, as indices from state word 18.
constexpr int code_program = 32;       // state word 50
constexpr int code_preset = 33;        // 51
constexpr int code_me_keyers = 34;     // 52 + 2j (second source), 53 + 2j (first)
constexpr int code_dsk_1 = 42;         // 60, 61
constexpr int code_dsk_2 = 44;         // 62, 63

// The bit of a code word in a tally word.
int32_t bit_of(int32_t code)
{
    switch (code) {
    case 1: return vxproc_tally_driver::preview;
    case 2: return vxproc_tally_driver::transition;
    case 3: return vxproc_tally_driver::on_air;
    default: return 0;
    }
}

bool set(int32_t flag) { return flag != 0; }

// A keyer's second source takes part when its key type is separate.
bool separate_key(const keyer& k) { return k.linear.key_type == key_type_separate; }

constexpr int input_count = 12;

}  // namespace

void vxproc_tally_driver::initialise(int product_line)
{
    product_line_ = product_line;
    input_count_ = input_count;
}

void vxproc_tally_driver::set_source_table(const int* input_numbers) { input_numbers_ = input_numbers; }

int vxproc_tally_driver::slot_of(int32_t n) const
{
    if (n <= 0 || n >= source_words)
        return -1;
    int32_t r = n;
    if (n <= 15 && input_numbers_ != nullptr && n < crosspoint::input_table_entries)
        r = input_numbers_[n];
    // The table holds the inputs' raw numbering.
    if (r <= 0 || r >= source_words)
        return -1;
    return r;
}

void vxproc_tally_driver::process_field(switcher_section* sw, outputs_section* out, int32_t* tally,
                                        uint32_t* block)
{
    if (sw == nullptr || out == nullptr || tally == nullptr || block == nullptr)
        return;

    // Built here and stored once, so a reader never sees a cleared word.
    int32_t t[words] = {};
    auto add = [&](int32_t source, int32_t bits) {
        const int s = slot_of(source);
        if (s >= 0)
            t[s] |= bits;
    };

    const bool bus_only = out->tally_output_mode != 0;
    const mix_effect& me1 = sw->me[0];
    const float position = me1.wipe.transition_position;

    t[code_program] = 3;
    add(me1.program_source, on_air);

    if (slot_of(me1.preset_source) >= 0) {
        t[code_preset] = set(me1.next_transition.background) && position > 0.0f ? 2 : 1;
        add(me1.preset_source, bit_of(t[code_preset]));
    }

    uint32_t lamps[2] = {0, 0};
    auto outputs = [&] {
        lamps[0] = lamps[1] = 0;
        for (int i = 1; i <= input_count_ && i < source_words; ++i) {
            const int32_t f = t[i];
            int32_t c = 0;
            if (f != 0)
                c = (f & transition) == 0 ? (f & preview) : (bus_only ? 1 : 2);
            if ((f & on_air) != 0)
                c = 2;
            lamps[1] |= static_cast<uint32_t>(c & 1) << (i - 1);
            lamps[0] |= static_cast<uint32_t>((c >> 1) & 1) << (i - 1);
        }
    };
    if (bus_only)
        outputs();

    auto keyer_rule = [&](const keyer& k, int32_t next, float p, int a, int b) {
        auto code = [&] {
            int32_t c = 0;
            if (set(k.on_air) != set(next))
                c = 1;
            if (set(next) && p > 0.0f)
                c = 2;
            if (set(k.on_air))
                c = 3;
            return c;
        };
        if (slot_of(k.fill_source) >= 0) {
            t[b] = code();
            add(k.fill_source, bit_of(t[b]));
        }
        if (separate_key(k) && slot_of(k.key_source) >= 0) {
            t[a] = code();
            add(k.key_source, bit_of(t[a]));
        }
    };
    const int32_t me_next[4] = {me1.next_transition.key_1, me1.next_transition.key_2,
                                me1.next_transition.key_3, me1.next_transition.key_4};
    for (int j = 0; j < 4; ++j)
        keyer_rule(me1.keyers[j], me_next[j], position, code_me_keyers + 2 * j,
                   code_me_keyers + 2 * j + 1);
    const float dsk_position = sw->dsk_transition.position;
    keyer_rule(sw->dsk[0], sw->dsk_transition.dsk_1, dsk_position, code_dsk_1, code_dsk_1 + 1);
    keyer_rule(sw->dsk[1], sw->dsk_transition.dsk_2, dsk_position, code_dsk_2, code_dsk_2 + 1);

    const picture_in_picture& flex_1 = sw->flex_source[0];
    const int32_t me2_mode = sw->conversion_done;  // state word 1576: the second bank's mode
    if (me2_mode == 0) {
        const int32_t v = t[21];
        if (v != 0) {
            add(flex_1.head.source[0], v);
            if (set(flex_1.head.key_on)) {
                add(flex_1.head.key_source, v);
                add(flex_1.head.fill_source, v);
            }
            for (int tile = 0; tile < 4; ++tile)
                if (set(flex_1.tile[tile].on))
                    add(flex_1.head.source[tile + 1], v);
        }
    } else if (me2_mode == 1) {
        const int32_t u = t[21];
        const int32_t w = t[30] | t[22];
        const mix_effect& me2 = sw->me[1];
        auto propagate = [&](const keyer& k, bool on, int32_t v) {
            if (!on)
                return;
            add(k.fill_source, v);
            if (separate_key(k))
                add(k.key_source, v);
        };
        for (int k = 0; k < 2; ++k)
            propagate(me2.keyers[k], set(me2.keyers[k].on_air), u);
        propagate(me2.keyers[0], set(me2.next_transition.key_1), w);
        propagate(me2.keyers[1], set(me2.next_transition.key_2), w);
        // Both blocks take their tile sources from flex source 1.
        const int32_t values[2] = {u, w};
        for (int b = 0; b < 2; ++b) {
            const picture_in_picture& flex = sw->flex_source[b];
            add(flex.head.source[0], values[b]);
            for (int tile = 0; tile < 4; ++tile)
                if (set(flex.tile[tile].on))
                    add(flex_1.head.source[tile + 1], values[b]);
        }
    }

    if (!bus_only)
        outputs();

    for (int i = 0; i < words; ++i)
        tally[i] = t[i];
    block[0] = lamps[0];
    block[1] = lamps[1];
}
