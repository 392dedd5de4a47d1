/*
 * Builds the switcher FPGA's register words from the settings, field by field. initialise binds
 * the wipe generator, flex sources, windows, keyers and chroma auto setup and must come first. At
 * a frame start frame_start_words writes crosspoints, status and keyer words; every field then
 * adds the wipe or push shape, the picture-in-picture windows, the window masks cut from them, the
 * flex blocks and the transition step. Crosspoint codes of sources go through an input number
 * table refreshed at each frame start. Block pointers begin at block_first_word while word
 * constants count from Reg1 word 0, hence the shift to reg1.
 */
#include "mix_effect/vxproc_switcher_driver.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "board/register_image.h"
#include "board/system_driver.h"
#include "board/vxproc_event.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "mix_effect/chroma_auto_setup.h"
#include "platform/os.h"

namespace {

// Reg1 words of the bank.
constexpr int w_still_1_status = 29;
constexpr int w_still_2_status = 30;
constexpr int w_clip_status = 32;
constexpr int w_wipe_border[4] = {35, 36, 39, 40};
constexpr int w_pinp_fill = 61;   // 61..64
constexpr int w_flex_boxes = 73;  // 73..76
constexpr int w_flex_background = 77;
constexpr int w_flex_2_background = 78;
constexpr int w_me2_key = 79;    // 79, 80
constexpr int w_me2_fill = 83;   // 83, 84
constexpr int w_mv_large = 101;  // 101, 102
constexpr int w_mv_flex = 103;   // 103, 104
// The chroma keyer groups of the keyer pairs the bank sets up (M/E 1 and
// the downstream pair).
constexpr int chroma_groups[3] = {keyer_reg::pair_base[0] + keyer_reg::chroma_group,
                                  keyer_reg::pair_base[1] + keyer_reg::chroma_group,
                                  keyer_reg::pair_base[2] + keyer_reg::chroma_group};
// The transition flex source's stores, and the M/E 2 words of flex source 1's block.
constexpr int w_transition_stores = reg1_block::flex_transition + flex_reg::store_mask;  // bits of the two frames below
constexpr int w_transition_store_a = reg1_block::flex_transition + flex_reg::stores_a;
constexpr int w_transition_store_b = reg1_block::flex_transition + flex_reg::stores_b;
constexpr int w_me2_windows = reg1_block::flex_1 + flex_reg::me2_words;

bool on(int32_t word) { return word != 0; }

uint32_t bit_if(bool b, int shift) { return b ? (1u << shift) : 0u; }

}  // namespace

// --- construction ----------------------------------------------------------------

vxproc_switcher_driver::vxproc_switcher_driver()
{
    // Each number maps to itself until update_input_numbers finds renumbering switched on.
    for (int i = 0; i < crosspoint::input_table_entries; ++i)
        input_numbers_[i] = i;
    chroma_auto::reset();
}

// initialise gives chroma_auto a pointer to this object, which must not be used after its end.
vxproc_switcher_driver::~vxproc_switcher_driver() { chroma_auto::forget_switcher_driver(this); }

int vxproc_switcher_driver::chroma_auto_state() { return chroma_auto::state(); }

int32_t* vxproc_switcher_driver::chroma_histogram(int n) { return chroma_auto::histogram(n); }

// Null without a context or while the context has no format, so callers must test it.
const video_format* vxproc_switcher_driver::raster() const { return context_ != nullptr ? context_->format : nullptr; }

void vxproc_switcher_driver::set_still_driver(vxproc_still_driver* still) { chroma_auto::set_still_driver(still); }

void vxproc_switcher_driver::initialise(const driver_context* context, switcher_section* sw, uint32_t* block)
{
    uint32_t* reg1 = block - block_first_word;
    context_ = context;
    // Without a product record, product line and variant are both 0, and the small model test runs
    // on variant 0.
    const product_id* product = context != nullptr ? context->product : nullptr;
    product_line_ = product != nullptr ? product->product_line : 0;
    variant_ = product != nullptr ? product->variant : 0;
    small_model_ = ::small_model(variant_);

    chroma_auto::allocate();
    chroma_auto::set_switcher_driver(this);
    for (int i = 0; i < crosspoint::input_table_entries; ++i)
        input_numbers_[i] = i;

    for (int g : chroma_groups)
        chroma_.initialise(reg1 + g);

    const video_format* format = context != nullptr ? context->format : nullptr;
    // Reg1 is the image's first member.
    wipe_.initialise(sw, reinterpret_cast<register_image*>(reg1), format);

    // Resets the first flex record in the settings themselves, not a copy.
    flex_1_.initialise(&sw->flex_source[0], context, reg1 + reg1_block::flex_1);
    load_push_record(*sw);
    // Works on the member push_record_ rather than on a flex record in sw. The set-up resets the
    // record it is given, so store_push_record has to follow it.
    flex_transition_.initialise(&push_record_, context, reg1 + reg1_block::flex_transition);
    store_push_record(*sw);

    // The transition flex source shows frames 36 and 38 in its first two
    // stores (after its own set-up has written them).
    for (int j = 0; j < 2; ++j) {
        // j = 0 puts frame 36 and j = 1 frame 38 into both store groups. The OR adds bits 0 and 1
        // and keeps the mask bits already there.
        reg1[w_transition_store_a + j] = switcher_store_address(36 + 2 * j);
        reg1[w_transition_store_b + j] = switcher_store_address(36 + 2 * j);
        reg1[w_transition_stores] |= 1u << j;
    }

    windows_.initialise(format);
    // The keyers use this driver as their source map, so their crosspoints follow the same
    // renumbering as the buses.
    keyers_.initialise(context, this);
    gpo_.reset();
    section_ = sw;

    // Started last, when this driver is registered with chroma_auto and all its parts are set up.
    chroma_auto::start_worker();
}

// --- standard and aspect ------------------------------------------------------------

void vxproc_switcher_driver::set_standard(const hardware_standard_row& timing, uint32_t* block)
{
    // progressive_ decides in process_field whether a call is both the first and the last field of
    // a frame. The flex sources get their timing from set_flex_standard instead.
    sd_ = timing.sd();
    progressive_ = timing.progressive();
    uint32_t* reg1 = block - block_first_word;
    wipe_.set_standard(timing, reg1 + reg1_block::wipe);
}

void vxproc_switcher_driver::set_aspect(float aspect)
{
    // Windows and both flex sources work from an aspect of their own, so a new value has to be
    // passed to each part.
    wipe_.set_aspect(aspect);
    windows_.set_aspect(aspect);
    flex_1_.set_aspect(aspect);
    flex_transition_.set_aspect(aspect);
}

void vxproc_switcher_driver::set_flex_standard(int flex, const hardware_standard_row& timing, uint32_t* flex_block)
{
    // 0 is flex source 1 and 2 the transition flex source; other numbers change nothing. The
    // pointer is passed on unshifted, so it must point at the flex block itself.
    if (flex == 0)
        flex_1_.set_standard(timing, flex_block);
    else if (flex == 2)
        flex_transition_.set_standard(timing, flex_block);
}

// --- cosine table ---------------------------------------------------------------------

uint32_t vxproc_switcher_driver::cosine_entry(int i)
{
    // Half a cosine wave rising from 0 to 1024: entry 0 is 0, entry 512 is 512 and entry 1023
    // rounds to 1024.
    constexpr float pi = 3.14159265358979f;
    float c = 512.0f * std::cos(static_cast<float>(i) * pi / 1024.0f) + 512.0f;
    // Float rounding above 1024 would turn the difference below negative.
    if (c > 1024.0f)
        c = 1024.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(1024.0f - c + 0.5f));
}

void vxproc_switcher_driver::load_cosine_table()
{
    constexpr int cosine_page = 1;
    // Held for the whole table, so the 1024 writes are not interleaved with those of another
    // holder of the guard.
    vxproc_fpga_guard lock;
    for (int i = 0; i < 1024; ++i)
        vxproc_direct_page_write(fpga_switcher, cosine_page, i, cosine_entry(i));
}

// --- source mapping -----------------------------------------------------------------

int32_t vxproc_switcher_driver::map_input_number(int32_t n) const
{
    // Numbers outside the table, negative ones included, pass through unchanged.
    if (n >= 0 && n < crosspoint::renumbered_sources)
        return input_numbers_[n];
    return n;
}

int32_t vxproc_switcher_driver::map_bus_source(int32_t n) const
{
    if (n < 0 || n >= crosspoint::source_count)
        return crosspoint::black;
    // A renumbered input outside the table is black as well (bus_code).
    return crosspoint::bus_code(map_input_number(n), small_model_);
}

int32_t vxproc_switcher_driver::map_output_source(int32_t n) const
{
    if (n < 0 || n >= crosspoint::source_count)
        return crosspoint::black;
    // Only sources 1 to 16 go through the number table; the others keep their own number.
    if (n >= 1 && n <= 16)
        n = input_numbers_[n];
    return crosspoint::output_code(n, small_model_);
}

void vxproc_switcher_driver::update_input_numbers(const inputs_section& inputs)
{
    if (on(inputs.block.renumbering_on)) {
        // Source i is input slot i - 1, so source 1 takes input[0].input_number. Entry 0 is
        // skipped and stays 0.
        for (int i = 1; i < crosspoint::renumbered_sources; ++i)
            input_numbers_[i] = inputs.input[i - 1].input_number;
    } else {
        // Undoes an earlier renumbering as soon as the option is switched off.
        for (int i = 0; i < crosspoint::renumbered_sources; ++i)
            input_numbers_[i] = i;
    }
}

// --- per field ------------------------------------------------------------------------

void vxproc_switcher_driver::process_field(bool frame_start, system_driver* sys, switcher_section* sw,
                                           transitions_section* tr, media_command_block* clips, inputs_section* inputs,
                                           outputs_section* outputs, uint32_t* block)
{
    // Null clip points: on this path the clip's in, out and cue points are not clamped.
    process_field(frame_start, sys, sw, tr, clips, nullptr, inputs, outputs, block);
}

void vxproc_switcher_driver::process_field(bool frame_start, system_driver* sys, switcher_section* sw,
                                           transitions_section* tr, media_command_block* /*clips*/,
                                           media_load_points* clip_points, inputs_section* inputs,
                                           outputs_section* outputs, uint32_t* block)
{
    uint32_t* reg1 = block - block_first_word;
    mix_effect& me1 = sw->me[0];

    // Comes first because window_masks below starts from the mask words that write_keyers sets in
    // here.
    if (frame_start)
        frame_start_words(sys, *sw, *inputs, *outputs, reg1);

    // Push and squeeze draws through the transition flex source; every other
    // type uses the wipe generator.
    build_push_tiles(sw);
    // For push and squeeze the generator is skipped and only the shape word is set in this step.
    if (me1.transition_type == transition_push_squeeze)
        reg1[reg1_block::wipe + wipe_reg::shape] = wipe_reg::shape_push;
    else
        wipe_.generate(me1.wipe, on(me1.next_transition.reverse), 0, 0.01f, reg1 + reg1_block::wipe);

    bool inset[4];
    // Tiles with a chroma key go without the inset. If they have no border, window_masks takes
    // their edges in instead, which needs the windows of this field and so runs after
    // process_windows.
    for (int k = 0; k < 4; ++k)
        inset[k] = me1.keyers[k].linear.key_mode != key_mode_chroma;
    windows_.process_windows(sw->pinp, inset, reg1 + reg1_block::pinp_windows, 4);
    keyers_.window_masks(*sw, windows_, reg1);

    // The four flags ask for the inset, the unit stretch, quick setups from the mailbox and the
    // merge with the second flex record. The merge relies on flex_source[0] and flex_source[1]
    // lying one after the other. The transition flex source below uses none of them.
    flex_1_.process_field(&sw->flex_source[0], true, true, true, true, reg1 + reg1_block::flex_1);
    const video_format* format = context_ != nullptr ? context_->format : nullptr;
    // A missing format counts as progressive.
    flex_transition_.set_progressive(!(format != nullptr && format->interlaced));
    flex_transition_.process_field(&push_record_, false, false, false, false, reg1 + reg1_block::flex_transition);

    // Done before process_transition, which is handed the same inputs and so finds the points
    // already clamped.
    if (clip_points != nullptr)
        clip_clamp(*clip_points, *inputs);

    // The flag is true once per frame: on the first field when interlaced, on each call when
    // progressive.
    process_transition(sw, tr, frame_start || progressive_, block, inputs);

    // Completion waits for the last field of a frame, the second when interlaced and the only one
    // when progressive, so an interlaced transition is not finished between two fields of one
    // frame.
    if (!frame_start || progressive_) {
        complete_transition(sw);
        complete_dsk_transition(sw);
        complete_fade_to_black(sw);
    }
}

void vxproc_switcher_driver::frame_start_words(system_driver* sys, switcher_section& sw, inputs_section& inputs,
                                               outputs_section& outputs, uint32_t* reg1)
{
    mix_effect& me1 = sw.me[0];
    // The number table comes first because the crosspoints below are mapped through it. The bus
    // links follow before any bus is written, since they may change the program and preset
    // sources.
    update_input_numbers(inputs);
    bus_link(me1);

    // The program word takes the source that gpo_.run returns, not program_source directly.
    const int32_t shown = gpo_.run(outputs.gpi_out, me1.program_source, me1.preset_source, me1.wipe.transition_position,
                                   on(me1.next_transition.background), sys);
    reg1[switcher_reg::program] = static_cast<uint32_t>(map_bus_source(shown));
    reg1[switcher_reg::preset] = static_cast<uint32_t>(map_bus_source(me1.preset_source));

    // key_type_pinp_or_self is a picture-in-picture key on the bank and a self key
    // downstream; the tiles follow the keyers' fill sources.
    for (int k = 0; k < 4; ++k) {
        // Changes the settings themselves. write_keyers gives tile crosspoints to key_type_pinp
        // alone, so the combined type must be replaced before it runs.
        keyer& key = me1.keyers[k];
        if (key.linear.key_type == key_type_pinp_or_self)
            key.linear.key_type = key_type_pinp;
        // Copied at each frame start, so a tile source set directly in the record lasts only until
        // then.
        sw.pinp.head.source[1 + k] = key.fill_source;
    }
    for (keyer& key : sw.dsk) {
        // Tiles go with the four M/E 1 keyers. Left as picture-in-picture, the downstream keyers
        // would get the codes pinp_tile_1 + 4 and + 5 in write_keyers.
        if (key.linear.key_type == key_type_pinp || key.linear.key_type == key_type_pinp_or_self)
            key.linear.key_type = key_type_self;
    }

    for (int k = 0; k < 4; ++k)
        reg1[w_pinp_fill + k] = static_cast<uint32_t>(map_bus_source(me1.keyers[k].fill_source));

    // These two words take codes from map_output_source, unlike the bus and keyer words around
    // them.
    reg1[w_mv_large] = static_cast<uint32_t>(map_output_source(outputs.multi_image[0].label_source[0]));
    reg1[w_mv_large + 1] = static_cast<uint32_t>(map_output_source(outputs.multi_image[0].label_source[1]));
    reg1[w_mv_flex] = static_cast<uint32_t>(crosspoint::flex_1);
    reg1[w_mv_flex + 1] = static_cast<uint32_t>(crosspoint::flex_2);

    me2_and_flex_words(sw, reg1);

    // A clip transition overrides the setting. Otherwise 0 and 1 both select the wipe border, and
    // from 2 up the setting is a bus source plus 2: 5 picks source 3.
    int32_t border;
    const int32_t border_source = me1.wipe.border_source;
    if (me1.transition_type == transition_clip)
        border = crosspoint::clip_player;
    else if (border_source == 0 || border_source == 1)
        border = crosspoint::wipe_border;
    else if (border_source < 2)
        border = crosspoint::black;  // negative: no source (and no overflow below)
    else
        border = map_bus_source(border_source - 2);
    for (int w : w_wipe_border)
        reg1[w] = static_cast<uint32_t>(border);

    keyers_.write_matte_colours(sw, reg1);
    keyers_.write_fill_colours(sw, reg1);
    bool flags[keyer_source_flag_count];
    keyers_.source_key_flags(inputs, reg1, flags);
    status_words(inputs, reg1);
    keyers_.write_keyers(sw, flags, reg1);
    // Runs before the chroma keyers are calculated, so that settings it changes reach the
    // registers at the same frame start.
    chroma_keyer_auto_setup(&sw);
    keyers_.write_chroma_keyers(sw, chroma_, reg1);
}

// Selecting a linked keyer's fill on a bus puts its substitute there with
// the keyer over it.
void vxproc_switcher_driver::bus_link(mix_effect& me1)
{
    // Lets the loop reach the four separately named flags by keyer number.
    int32_t* next[4] = {&me1.next_transition.key_1, &me1.next_transition.key_2, &me1.next_transition.key_3,
                        &me1.next_transition.key_4};
    // Keyers are taken in order on the live buses, so a later keyer sees a bus that an earlier
    // link has already changed.
    for (int k = 0; k < 4; ++k) {
        keyer& key = me1.keyers[k];
        if (!on(key.bus_link))
            continue;
        if (me1.program_source == key.fill_source)
            me1.program_source = key.link_source;
        if (me1.preset_source == key.fill_source)
            me1.preset_source = key.link_source;
        const bool air = me1.program_source == key.link_source;
        // Set again at each frame start: for a linked keyer the program bus decides on_air, and a
        // value set elsewhere does not last.
        key.on_air = air ? 1 : 0;
        // The keyer joins the next transition when just one of the two buses shows the link
        // source. On program only gives 1 and it leaves; on preset only gives 1 and it comes in;
        // on both gives 0 and it stays.
        const bool preset_linked = me1.preset_source == key.link_source;
        *next[k] = (preset_linked ? !air : air) ? 1 : 0;
    }
}

void vxproc_switcher_driver::me2_and_flex_words(switcher_section& sw, uint32_t* reg1)
{
    mix_effect& me2 = sw.me[1];
    picture_in_picture& flex_1 = sw.flex_source[0];
    const picture_in_picture& flex_2 = sw.flex_source[1];

    // Older memories keep M/E 2 keyer 1's settings in flex source 1's head.
    if (sw.conversion_done == 0) {
        // Done once, guarded by conversion_done, so later changes to the keyer are not
        // overwritten. It precedes write_keyers, which therefore uses the converted values at the
        // same frame start.
        keyer& k = me2.keyers[0];
        k.on_air = flex_1.head.key_on;
        k.fill_source = flex_1.head.fill_source;
        k.key_source = flex_1.head.key_source;
        k.bus_link = 0;
        k.linear.key_mode = key_mode_linear;
        k.linear.invert = 0;
        k.linear.key_type = key_type_separate;
        k.linear.internal_key = 0;
        k.linear.key_level = 100.0f;
        k.linear.clip = 0.0f;
        k.linear.gain = 1.0f;
        // Four zero margins count as no mask in mask_words, whatever mask.on holds.
        k.mask.left = 0.0f;
        k.mask.right = 0.0f;
        k.mask.top = 0.0f;
        k.mask.bottom = 0.0f;
        sw.conversion_done = 1;
    }

    // Entry 0 of the head's sources is the background, so box i reads entry 1 + i.
    for (int i = 0; i < 4; ++i)
        reg1[w_flex_boxes + i] = static_cast<uint32_t>(map_bus_source(flex_1.head.source[1 + i]));
    reg1[w_flex_background] = static_cast<uint32_t>(map_bus_source(flex_1.head.source[0]));
    reg1[w_flex_2_background] = static_cast<uint32_t>(map_bus_source(flex_2.head.source[0]));
    // write_keyers writes crosspoints only for M/E 1 and the downstream keyers, so those of M/E 2
    // are set here. Any type but a separate key uses its fill as key.
    for (int i = 0; i < 2; ++i) {
        const keyer& k = me2.keyers[i];
        const int32_t key = k.linear.key_type == key_type_separate ? k.key_source : k.fill_source;
        reg1[w_me2_key + i] = static_cast<uint32_t>(map_bus_source(key));
        reg1[w_me2_fill + i] = static_cast<uint32_t>(map_bus_source(k.fill_source));
    }

    // One bit for each box that is on: boxes 1 and 3 give 1 + 4 = 5.
    uint32_t tiles_1 = 0;
    uint32_t tiles_2 = 0;
    for (int i = 0; i < 4; ++i) {
        tiles_1 |= bit_if(on(flex_1.tile[i].on), i);
        tiles_2 |= bit_if(on(flex_2.tile[i].on), i);
    }
    reg1[w_me2_windows + 0] = tiles_1;
    reg1[w_me2_windows + 1] = tiles_2;
    // Keyer 1 is bit 1 and keyer 2 bit 2, so both on air give 6.
    reg1[w_me2_windows + 2] = bit_if(on(me2.keyers[0].on_air), 1) | bit_if(on(me2.keyers[1].on_air), 2);
    // Same bits for the keyers in the next transition, with bit 0 always set: keyer 1 alone gives
    // 3.
    reg1[w_me2_windows + 3] = 1u | bit_if(on(me2.next_transition.key_1), 1) | bit_if(on(me2.next_transition.key_2), 2);
    reg1[w_me2_windows + 4] = 0;
    reg1[w_me2_windows + 5] = 1024;
}

void vxproc_switcher_driver::status_words(const inputs_section& inputs, uint32_t* reg1)
{
    for (int i = 0; i < 12; ++i) {
        const input_slot& slot = inputs.input[i];
        // The image must still hold the previous word here; clearing it beforehand would lose the
        // absent bit.
        uint32_t v = reg1[switcher_reg::input_status + i] &
                     (1u << switcher_reg::input_absent_bit);  // kept from the previous image
        // Tested only from slot 8 on. Bit 1 wins over bit 0, so an input with the alternative
        // colour mode does not also report a keyed still.
        if (i >= 8 && slot.hdmi.mode == hdmi_input_alt_colour && on(slot.status.present))
            v |= 2u;
        else if (slot.key_mode_applied == still_key_keyed)
            v |= 1u;
        reg1[switcher_reg::input_status + i] = v;
    }
    auto still_word = [](const still_store_record& s) -> uint32_t {
        // A loaded still gives 1 with a key and 0 without. One that is not loaded, or has
        // auto_load set, gives 4.
        if (on(s.loaded) && !on(s.auto_load))
            return on(s.key) ? 1u : 0u;
        return 4u;
    };
    reg1[w_still_1_status] = still_word(inputs.block.still[0]);
    reg1[w_still_2_status] = still_word(inputs.block.still[1]);
    const clip_info& clip = inputs.block.clip;
    // 1 needs a valid clip with neither auto_load nor loading set; anything else gives 4.
    reg1[w_clip_status] = on(clip.clip_valid) && !on(clip.auto_load) && !on(clip.loading) ? 1u : 4u;
}

// Keeps the clip's points inside the loaded frames. Without a clip (no
// frames) all three points are 0.
void vxproc_switcher_driver::clip_clamp(media_load_points& points, inputs_section& inputs)
{
    // 64 bits, so that subtracting 1 cannot overflow for the smallest frame count. 100 frames give
    // 99, and no frames give -1, which the test of out against 0 below turns into 0.
    const int64_t last = static_cast<int64_t>(inputs.block.clip.frame_count) - 1;
    int64_t in = points.in < 0 ? 0 : points.in;
    int64_t out = points.out;
    if (out > last)
        out = last;
    if (out < 0)
        out = 0;
    // out is settled first and in gives way to it: in 60 and out 40 leave both at 40.
    if (out < in)
        in = out;
    // Needs the final in and out. With 100 frames, in 120, out 150 and cue 10 all end at 99.
    int64_t cue = points.cue;
    if (cue < in)
        cue = in;
    if (cue > out)
        cue = out;
    // All three lie in 0..INT32_MAX - 1 now.
    points.in = static_cast<int32_t>(in);
    points.out = static_cast<int32_t>(out);
    points.cue = static_cast<int32_t>(cue);

    // The same points go into the clip record of the inputs, so both places agree.
    clip_info* player = clip_player(&inputs);
    player->in = points.in;
    player->out = points.out;
    player->cue = points.cue;
}

clip_info* vxproc_switcher_driver::clip_player(inputs_section* inputs)
{
    if (inputs != nullptr)
        return &inputs->block.clip;
    // Callers get a record even without inputs; what they write to it reaches no settings.
    return &no_clip_;
}

// --- chroma keyer auto setup, field side ---------------------------------------------

void vxproc_switcher_driver::chroma_keyer_auto_setup(switcher_section* sw) { chroma_auto::field_step(this, sw); }
