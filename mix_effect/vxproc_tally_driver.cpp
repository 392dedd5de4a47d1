#include "mix_effect/vxproc_tally_driver.h"

#include <cstddef>

#include "mix_effect/crosspoint_maps.h"
#include "state/switcher_state.h"

namespace {

// Code words, as indices from state word 18.
constexpr int code_program = 32;    // state word 50
constexpr int code_preset = 33;     // 51
constexpr int code_me_keyers = 34;  // 52 + 2j (second source), 53 + 2j (first)
constexpr int code_dsk_1 = 42;      // 60, 61
constexpr int code_dsk_2 = 44;      // 62, 63

// Code word values.
constexpr int32_t code_none = 0;
constexpr int32_t code_preview = 1;
constexpr int32_t code_transition = 2;
constexpr int32_t code_on_air = 3;

// M/E 2 modes (switcher_section::conversion_done).
constexpr int32_t me2_flex = 0;    // the second bank's picture is flex source 1
constexpr int32_t me2_keyers = 1;  // the second bank keys with its own keyers

constexpr int me_keyers = 4;
constexpr int flex_tiles = 4;
constexpr int input_count = 12;

// The bit of a code word in a tally word.
int32_t bit_of(int32_t code)
{
    switch (code) {
    case code_preview: return vxproc_tally_driver::preview;
    case code_transition: return vxproc_tally_driver::transition;
    case code_on_air: return vxproc_tally_driver::on_air;
    default: return 0;
    }
}

bool set(int32_t flag) { return flag != 0; }

// A keyer's second source takes part when its key type is separate.
bool separate_key(const keyer& k) { return k.linear.key_type == key_type_separate; }

// The tally and code words of one field, built from zero.
class field_tally {
public:
    explicit field_tally(const vxproc_tally_driver& driver) : driver_(driver) {}

    int32_t word(int i) const { return t_[i]; }
    // The tally word at a source number's own slot (no renumbering).
    int32_t of_source(int32_t source) const { return t_[source]; }

    // ORs bits into the tally word of a source that counts.
    void add(int32_t source, int32_t bits)
    {
        const int s = driver_.slot_of(source);
        if (s >= 0)
            t_[s] |= bits;
    }

    void program_and_preset(const mix_effect& me1)
    {
        t_[code_program] = code_on_air;
        add(me1.program_source, vxproc_tally_driver::on_air);
        if (driver_.slot_of(me1.preset_source) >= 0) {
            t_[code_preset] = set(me1.next_transition.background) && me1.wipe.transition_position > 0.0f
                                  ? code_transition
                                  : code_preview;
            add(me1.preset_source, bit_of(t_[code_preset]));
        }
    }

    // Keyer k with its next-transition flag and transition position, into
    // code words a (second source) and b (first source).
    void keyer_rule(const keyer& k, int32_t next, float position, int a, int b)
    {
        int32_t c = code_none;
        if (set(k.on_air) != set(next))
            c = code_preview;
        if (set(next) && position > 0.0f)
            c = code_transition;
        if (set(k.on_air))
            c = code_on_air;
        if (driver_.slot_of(k.fill_source) >= 0) {
            t_[b] = c;
            add(k.fill_source, bit_of(c));
        }
        if (separate_key(k) && driver_.slot_of(k.key_source) >= 0) {
            t_[a] = c;
            add(k.key_source, bit_of(c));
        }
    }

    void keyers(const switcher_section& sw)
    {
        const mix_effect& me1 = sw.me[0];
        const int32_t next[me_keyers] = {me1.next_transition.key_1, me1.next_transition.key_2,
                                         me1.next_transition.key_3, me1.next_transition.key_4};
        for (int j = 0; j < me_keyers; ++j)
            keyer_rule(me1.keyers[j], next[j], me1.wipe.transition_position, code_me_keyers + 2 * j,
                       code_me_keyers + 2 * j + 1);
        const float dsk_position = sw.dsk_transition.position;
        keyer_rule(sw.dsk[0], sw.dsk_transition.dsk_1, dsk_position, code_dsk_1, code_dsk_1 + 1);
        keyer_rule(sw.dsk[1], sw.dsk_transition.dsk_2, dsk_position, code_dsk_2, code_dsk_2 + 1);
    }

    // Flex source 1 as the second bank's picture: its sources share its tally.
    void flex_sources(const picture_in_picture& flex_1)
    {
        const int32_t v = of_source(crosspoint::source_flex_1);
        if (v == 0)
            return;
        add(flex_1.head.source[0], v);
        if (set(flex_1.head.key_on)) {
            add(flex_1.head.key_source, v);
            add(flex_1.head.fill_source, v);
        }
        for (int tile = 0; tile < flex_tiles; ++tile)
            if (set(flex_1.tile[tile].on))
                add(flex_1.head.source[tile + 1], v);
    }

    // The second bank's keyers: flex source 1's tally on air, flex source
    // 2's in the next transition.
    void second_bank_keyers(const switcher_section& sw)
    {
        const int32_t u = of_source(crosspoint::source_flex_1);
        const int32_t w = of_source(crosspoint::source_flex_2_alias) | of_source(crosspoint::source_flex_2);
        const mix_effect& me2 = sw.me[1];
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
        const picture_in_picture& flex_1 = sw.flex_source[0];
        const int32_t values[2] = {u, w};
        for (int b = 0; b < 2; ++b) {
            const picture_in_picture& flex = sw.flex_source[b];
            add(flex.head.source[0], values[b]);
            for (int tile = 0; tile < flex_tiles; ++tile)
                if (set(flex.tile[tile].on))
                    add(flex_1.head.source[tile + 1], values[b]);
        }
    }

    // The lamps of inputs 1 to count: [0] on air, [1] preview. With
    // bus_only a transition counts as preview, else as on air.
    void lamps(int count, bool bus_only, uint32_t* out) const
    {
        constexpr int32_t lamp_preview = 1;
        constexpr int32_t lamp_on_air = 2;
        out[0] = out[1] = 0;
        for (int i = 1; i <= count && i < vxproc_tally_driver::source_words; ++i) {
            const int32_t f = t_[i];
            int32_t c = 0;
            if (f != 0)
                c = (f & vxproc_tally_driver::transition) == 0
                        ? ((f & vxproc_tally_driver::preview) != 0 ? lamp_preview : 0)
                        : (bus_only ? lamp_preview : lamp_on_air);
            if ((f & vxproc_tally_driver::on_air) != 0)
                c = lamp_on_air;
            out[1] |= static_cast<uint32_t>((c & lamp_preview) != 0) << (i - 1);
            out[0] |= static_cast<uint32_t>((c & lamp_on_air) != 0) << (i - 1);
        }
    }

private:
    const vxproc_tally_driver& driver_;
    int32_t t_[vxproc_tally_driver::words] = {};
};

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

void vxproc_tally_driver::process_field(switcher_section* sw, outputs_section* out, int32_t* tally, uint32_t* block)
{
    if (sw == nullptr || out == nullptr || tally == nullptr || block == nullptr)
        return;

    // Built here and stored once, so a reader never sees a cleared word.
    field_tally t(*this);
    // With the bus-only mode the lamps show the buses alone, before the keyers count.
    const bool bus_only = out->tally_output_mode != 0;
    uint32_t lamps[2] = {0, 0};

    t.program_and_preset(sw->me[0]);
    if (bus_only)
        t.lamps(input_count_, bus_only, lamps);
    t.keyers(*sw);
    const int32_t me2_mode = sw->conversion_done;  // state word 1576: the second bank's mode
    if (me2_mode == me2_flex)
        t.flex_sources(sw->flex_source[0]);
    else if (me2_mode == me2_keyers)
        t.second_bank_keyers(*sw);
    if (!bus_only)
        t.lamps(input_count_, bus_only, lamps);

    for (int i = 0; i < words; ++i)
        tally[i] = t.word(i);
    block[0] = lamps[0];
    block[1] = lamps[1];
}
