/*
 * Runs the unit's drivers over one shared state record and one register image, Reg0 and Reg1.
 * Start-up writes the block markers, then binds each driver to its part of the state and its block
 * of the image. A change of video standard updates the shared format, geometry and timing words,
 * holding the switcher FPGA meanwhile, and arms a delayed PLL restart. Each field first forces the
 * state into values the model supports, then lets the drivers turn it into register words, and
 * last counts down the one-shot steps. The format, geometry, product and countdowns are
 * file-level, so they are common to the whole process.
 */
#include "engine/main_driver.h"
#include "board/console_lines.h"

#include "remote/serial_panel_protocol.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "board/register_image.h"
#include "board/sleep_ms.h"
#include "board/system_driver.h"
#include "board/unit_paths.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_standards.h"
#include "menu/menu_system.h"
#include "mix_effect/crosspoint_maps.h"
#include "multiviewer/vxproc_multiviewer_driver.h"
#include "platform/os.h"
#include "remote/serial_panel_protocol.h"
#include "state/switcher_state.h"

namespace {

// The shared records: one of each for the unit, read live by every driver
// holding the context.
video_format& unit_format = unit_video_format();
aspect_geometry& unit_geometry = unit_aspect_geometry();
product_id unit_product{};
const driver_context unit_context{&unit_format, &unit_geometry, &unit_product};

// Delayed one-shot steps, in field jobs; each runs when its count passes
// from 1 to 0 and then rests at -1 until re-armed.
int audio_init_countdown = main_driver::audio_init_fields;
int still_auto_load_countdown = main_driver::still_auto_load_fields;
// Makes the FPGA version read-out in process_drivers happen once, on the first field, until
// reset_unit_state clears it.
bool versions_read = false;
// Fields left before the multiviewer source goes back on HDMI output 3.
int mv_source_hold = 0;

// The source the multiviewer output normally carries.
constexpr int32_t mv_source = crosspoint::source_multiviewer;

// The input converter's words follow its block's marker.
constexpr int reg0_converter_words = reg0_block::converter + 1;

// One still frame takes this many file-system blocks; a few stay spare.
constexpr long long blocks_per_frame = 1351;
constexpr long long reserve_frames = 10;

// Any of a mask's four edges inside the picture turns the mask on.
void mask_rule(keyer& k)
{
    // An edge of exactly 0 does not count, so a mask with all four edges at 0 is switched off,
    // whatever the stored flag said.
    k.mask.on = (k.mask.left > 0.0f || k.mask.right > 0.0f || k.mask.top > 0.0f || k.mask.bottom > 0.0f) ? 1 : 0;
}

// Chroma keying follows key mode 2 (block word 8).
void chroma_rule(keyer& k) { k.chroma.on = k.linear.key_mode == key_mode_chroma ? 1 : 0; }

// Fixed border settings of a picture-in-picture tile at state word first.
void tile_rule(switcher_state& s, std::size_t first, bool force_on)
{
    // Offsets here count state words from the start of the tile record. A stored 9 in word 26 is
    // replaced by 10; other values stay.
    if (state_int(s, first + 26) == 9)
        set_state_int(s, first + 26, 10);
    if (force_on)
        set_state_int(s, first + 0, 1);
    // These words are rewritten on every field, so a value put there by a menu or a recalled
    // memory lasts only until the next clean_up_state.
    for (std::size_t w = 21; w <= 24; ++w)
        set_state_float(s, first + w, 0.0f);
    set_state_float(s, first + 37, 0.0f);
    set_state_float(s, first + 38, 70.0f);
    set_state_float(s, first + 39, 40.0f);
    set_state_float(s, first + 41, 0.0f);
    set_state_float(s, first + 42, 100.0f);
    set_state_float(s, first + 43, 0.0f);
}

// The smaller models lack inputs 9 to 16 and two internal sources.
int32_t small_model_source(int32_t source)
{
    // Each source is tested once and anything not listed passes through unchanged. Both ends of
    // the input range are included, so inputs 9 and 16 become no source too.
    if (source == crosspoint::source_flex_2_alias)
        return crosspoint::source_flex_1;
    if (source == crosspoint::source_internal_29)
        return crosspoint::source_multiviewer;
    if (source >= crosspoint::source_input_9 && source <= crosspoint::source_input_16)
        return crosspoint::source_none;
    return source;
}

void remap(int32_t& source) { source = small_model_source(source); }

// Derives the on flags from the settings they depend on and pins the words that have one permitted
// value. It runs on every field for every model, so the flags follow their settings without the
// code that changes a setting having to update them.
void common_rules(switcher_state& s)
{
    system_section& sys = s.system;
    // Covers a zeroed record as well as a negative value.
    if (sys.system_setting_23 <= 0)
        sys.system_setting_23 = 1;

    mix_effect& me1 = s.switcher.me[0];
    me1.wipe.border_on = me1.wipe.border_width > 0.0f ? 1 : 0;
    s.inputs.block.renumbering_on = 1;

    for (keyer& k : me1.keyers) {
        mask_rule(k);
        chroma_rule(k);
    }
    for (keyer& k : s.switcher.dsk)
        mask_rule(k);
    // Only the first two keyers of the second mix effect get these rules, whereas the first mix
    // effect has them applied to its whole array.
    for (int k = 0; k < 2; ++k) {
        mask_rule(s.switcher.me[1].keyers[k]);
        chroma_rule(s.switcher.me[1].keyers[k]);
    }

    outputs_section& out = s.outputs;
    out.multi_image[0].label_source[0] = mv_label_source::program;
    out.multi_image[0].label_source[1] = mv_label_source::preview;
    out.multi_image[1].label_source[0] = mv_label_source::src_23;
    out.multi_image[1].label_source[1] = mv_label_source::flex_1;

    // Tile records lie 44 words apart, so tile 3 starts 132 words after the first. The
    // picture-in-picture tiles are forced on through word 0; the flex source tiles keep their own
    // on state.
    for (std::size_t k = 0; k < 4; ++k) {
        tile_rule(s, STATE_WORD_OF(switcher.pinp.tile) + 44 * k, true);
        tile_rule(s, STATE_WORD_OF(switcher.flex_source[0].tile) + 44 * k, false);
    }

    // The aux outputs are not looked at: the multiviewer counts as shown only on the two SDI and
    // three HDMI outputs.
    const bool shown = out.sdi_source[0] == mv_source || out.sdi_source[1] == mv_source ||
                       out.hdmi_out[0].source == mv_source || out.hdmi_out[1].source == mv_source ||
                       out.hdmi_out[2].source == mv_source;
    // While the multiviewer is on one of these outputs the hold is reloaded on every field. Once
    // it is on none of them the hold runs down by one per field, and on the field that finds it at
    // 0 the source goes back on HDMI output 3. At start the hold is 0, so a state that shows it
    // nowhere is corrected on the first field.
    if (shown) {
        mv_source_hold = main_driver::mv_source_hold_fields;
    } else if (mv_source_hold == 0) {
        out.hdmi_out[2].source = mv_source;
    } else {
        --mv_source_hold;
    }
}

// Replaces sources and layouts the smaller models cannot show. It runs after common_rules, so a
// source which that function has just set passes through the same mapping.
void small_model_rules(switcher_state& s)
{
    mix_effect& me1 = s.switcher.me[0];
    remap(me1.program_source);
    remap(me1.preset_source);
    // All three source words of a keyer are mapped, the link source included, so none of them can
    // keep an input the model lacks.
    auto keyer_sources = [](keyer& k) {
        remap(k.fill_source);
        remap(k.key_source);
        remap(k.link_source);
    };
    for (keyer& k : me1.keyers)
        keyer_sources(k);
    for (keyer& k : s.switcher.dsk)
        keyer_sources(k);

    outputs_section& out = s.outputs;
    for (int32_t& aux : out.aux_source)
        remap(aux);
    remap(out.sdi_source[0]);
    remap(out.sdi_source[1]);
    for (hdmi_output& h : out.hdmi_out)
        remap(h.source);

    // Flex source 1's seven source words (background, boxes, key, fill).
    const std::size_t flex = STATE_WORD_OF(switcher.flex_source[0]);
    // The words are handled by position, so this depends on the seven sources staying the first
    // words of the flex record.
    for (std::size_t w = 0; w < 7; ++w)
        set_state_int(s, flex + w, small_model_source(state_int(s, flex + w)));

    s.system.secondary_output_format = 0;
    for (multi_image& mv : out.multi_image) {
        if (mv.layout == mv_layout_12_and_two || mv.layout == mv_layout_12_rows_of_6)
            mv.layout = mv_layout_unset;
    }
}

void line_4_rules(switcher_state& s)
{
    s.outputs.hdmi_out[1].source = crosspoint::source_flex_2;
    s.outputs.hdmi_out[2].source = mv_source;
    s.outputs.aux_source[3] = 22;
}

// The caller must hold the fpga lock, because the status read selects a page and then uses it.
uint32_t read_fpga_version(int fpga) { return vxproc_read_status(fpga, fpga_status_index::version); }

// Counts a one-shot step down; true on the field it is due.
bool step_due(int& countdown)
{
    // A count of 3 gives false, false, true on three successive calls, the next call moves it from
    // 0 to -1, and from then on it stays there. A count set to 0 therefore never comes due.
    if (countdown < 0)
        return false;
    --countdown;
    return countdown == 0;
}

}  // namespace

// --- construction ------------------------------------------------------------

// The timers come after every member driver; they go first on the way out.
main_driver::main_driver() : timers_(nullptr) { timers_ = new vxproc_transition_timer[3]; }

// The member drivers are destroyed after this body, so they still exist while the timers go.
main_driver::~main_driver() { delete[] timers_; }

const video_format& main_driver::format() { return unit_format; }
const aspect_geometry& main_driver::geometry() { return unit_geometry; }
const driver_context& main_driver::context() { return unit_context; }
const product_id& main_driver::product() { return unit_product; }

// The leading :: is needed: without it the name would find this member and call itself for ever.
void main_driver::arm_gtx_pll_start() { ::arm_gtx_pll_start(); }

// A snapshot by value in the field order of countdowns; changing the result does not re-arm
// anything.
main_driver::countdowns main_driver::delayed_steps()
{
    return {audio_init_countdown, gtx_pll_start_countdown(), still_auto_load_countdown, mv_source_hold, versions_read};
}

void main_driver::reset_unit_state()
{
    // The records are assigned in place, so the pointers in unit_context, and any driver holding
    // that context, stay valid. Members of an existing main_driver, such as last_standard_, are
    // not reset here.
    unit_format = {};
    unit_geometry = {};
    unit_product = {};
    audio_init_countdown = audio_init_fields;
    ::arm_gtx_pll_start();
    still_auto_load_countdown = still_auto_load_fields;
    versions_read = false;
    mv_source_hold = 0;
}

// --- start-up ------------------------------------------------------------------

void main_driver::initialise(system_driver* sys, int product_line, int variant, CTarvos_Control* controls,
                             switcher_state* state, register_image* image)
{
    // The pointers into state and image are handed to the drivers below, so both must outlive this
    // object's use.
    system_ = sys;
    unit_product.product_line = product_line;
    unit_product.variant = variant;

    std::printf("H/W Reg0 size: %d regs\n", reg0_words);
    std::printf("H/W Reg1 size: %d regs\n", reg1_words);
    write_section_markers(image);

    uint32_t* reg1 = image->Reg1;
    uint32_t* reg0 = image->Reg0;
    audio_.initialise(product_line, variant, &switcher_, sys, reg0, reg1 + reg1_block::audio);

    // Each timer is tied to one transition engine and the position it belongs to: the wipe of the
    // first mix effect, the downstream keyers and the fade to black. process_drivers steps them in
    // this order.
    timers_[0].initialise(&unit_format, &state->transitions.engine[0], &state->switcher.me[0].wipe.transition_position);
    timers_[1].initialise(&unit_format, &state->transitions.engine[1], &state->switcher.dsk_transition.position);
    timers_[2].initialise(&unit_format, &state->transitions.engine[2], &state->switcher.fade_to_black.position);

    video_io_.set_still_driver(&still_);
    switcher_.set_still_driver(&still_);
    video_io_.initialise(sys, &unit_context, &state->inputs, &state->outputs, reg1, reg0);
    // A null system driver is allowed here and gives board version 0.
    board_version_ = sys != nullptr ? sys->get_version() : 0;
    input_converter_.initialise(product_line, variant, reg0 + reg0_converter_words);
    switcher_.initialise(&unit_context, &state->switcher, reg1 + reg1_block::switcher);

    mv1_.initialise(0, &menu_gadget_, &state->outputs.multi_image[0].layout, &unit_context,
                    reg1 + reg1_block::multiviewer_1, reg1 + vxproc_multiviewer_driver::tile_filters_word);
    // Both multiviewers and the tally take the switcher's own input number table, so they share
    // its numbering instead of keeping copies of it here. The switcher is initialised before the
    // table is asked for.
    mv1_.set_source_tables(switcher_.input_number_table());
    mv2_.initialise(1, &menu_gadget_, &state->outputs.multi_image[1].layout, &unit_context,
                    reg1 + reg1_block::multiviewer_2, reg1 + vxproc_multiviewer_driver::tile_filters_word);
    mv2_.set_source_tables(switcher_.input_number_table());

    tally_.initialise(product_line);
    tally_.set_source_table(switcher_.input_number_table());

    still_.initialise(&unit_context, &state->files, &state->inputs, state, reg1 + reg1_block::still_store);

    file_command_.set_still_driver(&still_);
    file_command_.initialise(product_line, software_version, controls, &mv1_, &mv2_);
    file_command_.scan_user_data(&state->files);
    file_command_.serve_record(&state->files.memory);

    menu_gadget_.initialise(&unit_format, reg1 + reg1_block::overlay, reg1 + reg1_block::still_store);

    state->status.version_word_0 = 8;
    state->status.version_word_1 = 201;
    state->status.software_version = software_version;

    audio_.set_hdmi_audio_flags(video_io_.hdmi_audio_flags());

    // The takers of the still driver's and the serial panel's requests run
    // from here on: the memory store's auto-save and the video I/O capture.
    still_driver_takers::auto_save = true;
    // Set only after the video I/O, still and file drivers are initialised, so no request is
    // accepted before there is something to serve it.
    still_driver_takers::capture = true;
    serial_panel_protocol::set_grab_taker_running(true);

    video_io_.clear_held_inputs(&state->inputs);
    update_frames_free(state);
}

void main_driver::load_cosine_table() { switcher_.load_cosine_table(); }

// Runs two recalls through the ordinary memory command path, number 1000 first and then number 0,
// the auto-save. Local command blocks are used, so the command record in state->files is not
// overwritten by them.
void main_driver::load_startup_memories(switcher_state* state)
{
    memory_command_block system_memory{};
    system_memory.number = 1000;
    system_memory.command = 1;
    system_memory.auto_save_pending = 0;
    file_command_.process_memory_command(&system_memory, state);

    memory_command_block auto_save{};
    auto_save.number = 0;
    auto_save.command = 1;
    auto_save.auto_save_pending = 0;
    file_command_.process_memory_command(&auto_save, state);
    console_line::loaded_startup_memories.print();
}

int32_t main_driver::frames_free_from_blocks(long long blocks)
{
    // Whole frames only, less the reserve: 14861 blocks are 11 frames and give 1, while 13510 give
    // 10 and so 0. The -1 that stands for a failed query divides to 0 and also ends as 0.
    long long frames = blocks / blocks_per_frame - reserve_frames;
    if (frames < 0)
        frames = 0;
    if (frames > INT32_MAX)
        frames = INT32_MAX;
    // The clamps above make this narrowing exact.
    return static_cast<int32_t>(frames);
}

void main_driver::update_frames_free(switcher_state* state)
{
    struct statvfs st {};
    long long blocks = -1;
    // f_bavail leaves out blocks reserved for privileged users. It counts in the file system's
    // fragment size, so blocks_per_frame has to suit that size.
    if (os::statvfs(unit_paths::user_data_dir, &st) == 0)
        blocks = static_cast<long long>(st.f_bavail);
    const int32_t frames = frames_free_from_blocks(blocks);
    std::printf("Frames free: %d\n", static_cast<int>(frames));
    state->status.frames_free = frames;
}

void main_driver::write_section_markers(register_image* image)
{
    uint32_t* reg1 = image->Reg1;
    uint32_t* reg0 = image->Reg0;
    // Writes the opening marker and, when close_at is given, the closing one with the same number.
    // The default of -1 leaves the block without a closing marker from this call.
    auto block = [](uint32_t* reg, int open_at, uint32_t n, int close_at = -1) {
        reg[open_at] = section_open_marker(n);
        if (close_at >= 0)
            reg[close_at] = section_close_marker(n);
    };

    // A closing marker is the last word before the next block.
    block(reg1, reg1_block::switcher, 0x64, reg1_block::overlay - 1);
    block(reg1, reg1_block::wipe, 0x65, reg1_block::multiviewer_1 - 1);

    // Multiviewers: the block, then each of its four groups followed by the
    // group's four window records.
    using mv_driver = vxproc_multiviewer_driver;
    block(reg1, reg1_block::multiviewer_1, 0xAA, reg1_block::multiviewer_2 - 1);
    mv_driver::set_register_markers(section_open_marker(0xAA), reg1 + reg1_block::multiviewer_1);
    block(reg1, reg1_block::multiviewer_2, 0xC8, reg1_block::flex_1 - 1);
    mv_driver::set_register_markers(section_open_marker(0xC8), reg1 + reg1_block::multiviewer_2);

    vxproc_flex_src_driver::write_markers(0xE6, reg1 + reg1_block::flex_1);
    vxproc_flex_src_driver::write_markers(0xEC, reg1 + reg1_block::flex_2);
    vxproc_flex_src_driver::write_markers(0xF2, reg1 + reg1_block::flex_transition);

    // The four windows take 0x67 to 0x6A, directly followed by 0x6B and 0x6C for the two logo
    // records. A fifth window would collide with the first logo's number.
    for (int k = 0; k < 4; ++k)
        block(reg1, reg1_block::pinp_windows + window_reg::words * k, 0x67 + static_cast<uint32_t>(k));
    block(reg1, reg1_block::logo, 0x6B);
    block(reg1, reg1_block::logo + logo_reg::record_words, 0x6C);
    block(reg1, reg1_block::overlay, 0xA5);
    block(reg1, reg1_block::output_timing, 0x6E, reg1_block::unused - 1);
    block(reg1, reg1_block::unused, 0x78, reg1_block::still_store - 1);
    block(reg1, reg1_block::still_store, 0x82);
    block(reg1, reg1_block::secondary_output, 0x6D, reg1_end_marker_word - 1);
    reg1[reg1_end_marker_word] = register_end_marker;
    reg1[reg1_end_word] = register_end_word;

    // Section numbers are distinct only within one image: 0x6E and 0x82 are used in Reg1 as well.
    block(reg0, reg0_block::input_control, 0x6E);
    block(reg0, reg0_block::audio_mixer, 0x73);
    block(reg0, reg0_block::input_timing, 0x82);
    block(reg0, reg0_block::converter, 0x83);
    // The level correction records: 0x8C onwards, each closed at its last word.
    for (int k = 0; k < video_io_reg::level_records; ++k) {
        // Records lie end to end: record 1 opens one record length after the base with 0x8D, and
        // its last word closes it with the same number, just before record 2 opens.
        const int at = reg0_block::level_correction + video_io_reg::level_words * k;
        block(reg0, at, 0x8C + static_cast<uint32_t>(k), at + video_io_reg::level_words - 1);
    }
    reg0[reg0_end_marker_word] = register_end_marker;
    reg0[reg0_end_word] = register_end_word;
}

// --- video standard ----------------------------------------------------------

void main_driver::check_standard(int user_standard, register_image* image)
{
    // The first field always applies one, whatever the stored value (17 is
    // a value the record can hold too).
    if (standard_applied_ && user_standard == last_standard_)
        return;
    // The stored standard is updated only after the change has run, so the comparison above is
    // with the last one fully applied.
    change_standard(user_standard, image);
    last_standard_ = user_standard;
    standard_applied_ = true;
}

// Applies a standard to the whole unit. It blocks for the waits in set_standard and gtx_reset, and
// both take the fpga lock themselves, so the caller must not hold it.
void main_driver::change_standard(int standard, register_image* image)
{
    uint32_t* reg1 = image->Reg1;
    uint32_t* reg0 = image->Reg0;

    const video_standard_row& row = video_standard_row_of(standard);
    const hardware_standard_row& timing = row.timing();
    // Has to come first: it fills unit_format and rate_1001_, which the audio call and the
    // progressive bits below read.
    set_standard(standard, row, image);
    switcher_.set_standard(timing, reg1 + reg1_block::switcher);
    still_.set_standard(timing);
    mv1_.set_standard(timing, reg1 + reg1_block::multiviewer_1);
    mv2_.set_standard(timing, reg1 + reg1_block::multiviewer_2);
    audio_.set_standard(timing, rate_1001_, reg0 + audio_driver::block_a, reg1 + reg1_block::audio);

    // Output words. (Word 143 is 640 for every raster.)
    for (int k = 0; k < video_io_reg::fixed_output_words; ++k)
        reg1[video_io_reg::fixed_output + k] = video_io_reg::fixed_output_values[k];
    // Sets bits in words that already carry other settings, so it must follow the steps that write
    // those words whole.
    reg1[still_store_word(still_store_reg::output_control_a)] |= video_io_reg::output_raster_bits;
    uint32_t& control_b = reg1[still_store_word(still_store_reg::output_control_b)];
    // Both directions are written out, because the word keeps its bits from the previous standard.
    if (unit_format.interlaced)
        control_b &= ~video_io_reg::output_progressive_bits;
    else
        control_b |= video_io_reg::output_progressive_bits;

    // The transceivers are reset last, when the timing words for the new standard are in the image
    // and the switcher hold is off.
    gtx_reset();
}

void main_driver::set_standard(int standard, const video_standard_row& row, register_image* image)
{
    console_line::set_standard.print(standard);
    // Holds the switcher FPGA with bit 7, value 0x80, while format, timing tables and clock
    // change. The waits leave 25 ms before the first change and 25 ms after the clock is set up,
    // and only then does writing 0 release it. Each write replaces the whole control value, so
    // other control bits are cleared too.
    vxproc_write_control(fpga_switcher, fpga_control::standard_hold);
    sleep_ms(25);
    set_video_format(row);
    hard_standard(row, image);
    set_clock_config(standard);
    sleep_ms(25);
    vxproc_write_control(fpga_switcher, 0);
    std::puts("done: set_standard");
}

void main_driver::set_video_format(const video_standard_row& row)
{
    unit_format.width = row.width;
    unit_format.height = row.height;
    unit_format.aspect = row.aspect;
    unit_format.interlaced = row.interlaced;
    unit_format.sd = row.sd;
    unit_format.rate_family = row.rate_family;
    // Width and height must not be zero in the standards table; the inverses are kept so users of
    // the format can multiply.
    unit_format.inv_width = 1.0f / unit_format.width;
    unit_format.inv_height = 1.0f / unit_format.height;
    // Must follow the height assignment, since the geometry is computed from unit_format.height.
    set_aspect_geometry(unit_format.aspect);
}

void main_driver::set_aspect_geometry(float a)
{
    // Everything derives from the aspect ratio, which must be above zero. For 16:9 and a height of
    // 1080, half_aspect is about 0.889, inv_aspect 0.5625, square_width 607.5 and inv_diagonal
    // about 0.490.
    unit_geometry.half_aspect = 0.5f * a;
    unit_geometry.minus_half = -0.5f;
    unit_geometry.minus_half_aspect = -0.5f * a;
    unit_geometry.half = 0.5f;
    unit_geometry.aspect = a;
    unit_geometry.inv_aspect = 1.0f / a;
    unit_geometry.half_b = 0.5f;
    unit_geometry.half_aspect_b = 0.5f * a;
    unit_geometry.square_width = unit_format.height / a;
    unit_geometry.inv_diagonal = 1.0f / std::sqrt(1.0f + a * a);

    // The shared record is filled before the drivers are told, so one that reads the geometry
    // during the call finds the new values.
    switcher_.set_aspect(a);
    mv1_.set_aspect(a);
    mv2_.set_aspect(a);
}

void main_driver::hard_standard(const video_standard_row& row, register_image* image)
{
    const hardware_standard_row& timing = row.timing();
    hardware_standard_ = row.hardware;
    // A row may leave the rate or the 3G mode as it was, so these two depend on the standards
    // applied before and not only on the current row.
    if (row.rate_1001 != flag_unchanged)
        rate_1001_ = row.rate_1001 == flag_set;
    if (row.mode_3g != flag_unchanged)
        mode_3g_ = row.mode_3g == flag_set;
    console_line::hard_standard.print(hardware_standard_);

    uint32_t* reg1 = image->Reg1;
    uint32_t* reg0 = image->Reg0;
    apply_standard_tables(hardware_standard_, reg1, reg0);
    // Added after the tables are applied, so that the table pass cannot wipe out the bit again.
    if (rate_1001_)
        reg1[reg1_standard_word] |= reg1_rate_1001_bit;

    video_io_.set_output_standard(timing, rate_1001_, reg0, reg1);
    input_converter_.set_standard(timing, reg0 + reg0_converter_words);
    switcher_.set_flex_standard(0, timing, reg1 + reg1_block::flex_1);
    switcher_.set_flex_standard(2, timing, reg1 + reg1_block::flex_transition);
}

void main_driver::set_clock_config(int standard)
{
    // The clock is set first, then the countdown is armed. The PLL restart itself happens some
    // fields later in process_drivers, so every standard change is followed by one.
    video_io_.configure_clock(standard);
    ::arm_gtx_pll_start();
}

// --- per field -----------------------------------------------------------------

void main_driver::clean_up_state(switcher_state* state)
{
    // The common rules come first and the model rules override them. At most one model branch
    // applies.
    common_rules(*state);
    if (small_line_3_model(unit_product.product_line, unit_product.variant)) {
        small_model_rules(*state);
    } else if (unit_product.product_line == 4) {
        line_4_rules(*state);
    }
}

void main_driver::process_field(system_driver* sys, switcher_state* state, register_image* image)
{
    uint32_t* reg1 = image->Reg1;
    // Must precede the drivers, so that none of them turns a source or layout the model lacks into
    // register words.
    clean_up_state(state);
    process_drivers(sys, state, image);
    // The multiviewers were handed the tally flags inside process_drivers, so whatever changes
    // here reaches them on the next field.
    tally_.process_field(&state->switcher, &state->outputs, state->status.tally_flags, reg1 + reg1_block::tally);
    still_.process_field(&state->files.still, &state->files.clip, reg1 + reg1_block::still_store);
    menu_gadget_.set_position(&state->system.menu_style, reg1 + reg1_block::overlay);
    // Only the head of the mailbox is looked at, so at most one such message is taken per field
    // and one behind another message waits.
    if (drop_message_if(msg_user_files_changed))
        update_frames_free(state);
}

void main_driver::process_drivers(system_driver* sys, switcher_state* state, register_image* image)
{
    uint32_t* reg1 = image->Reg1;
    uint32_t* reg0 = image->Reg0;

    // The memory command goes first so that the drivers below work from the state it leaves.
    // clean_up_state has already run by then, so its rules meet recalled values on the next field.
    file_command_.process_memory_command(&state->files.memory, state);

    const bool frame_start = video_io_.is_frame_start();
    // With an interlaced standard a transition command is taken only on the field that starts a
    // frame, so a transition does not begin between two fields of one frame. With a progressive
    // one every call may take it.
    const bool take_command = frame_start || switcher_.is_progressive();
    for (int t = 0; t < 3; ++t)
        timers_[t].process(take_command);

    video_io_.process_field(&state->system, &state->inputs, &state->outputs, reg1, reg0);
    input_converter_.process_field(&state->inputs, reg0 + reg0_converter_words, reg0 + video_io_reg::converter_formats);
    switcher_.process_field(frame_start, sys, &state->switcher, &state->transitions, &state->files.clip,
                            &state->files.clip_points, &state->inputs, &state->outputs, reg1 + reg1_block::switcher);
    still_.play_clip(&state->switcher.me[0].transition_type, reg1 + reg1_block::still_store);
    still_.play_logos(state->switcher.logo_keyer, state->inputs.block.logo, reg1 + reg1_block::logo,
                      reg1 + reg1_block::still_store);

    const uint8_t* hdmi_connected = video_io_.hdmi_connected();
    const uint32_t hdmi_inits[3] = {video_io_.hdmi_out_init_count(0), video_io_.hdmi_out_init_count(1),
                                    video_io_.hdmi_out_init_count(2)};
    // The counts are handed over before the audio field runs, so it can see in the same field that
    // an HDMI output was set up again.
    audio_.note_hdmi_out_inits(hdmi_inits);
    state->audio.dsp_mode = state->system.audio_dsp_mode;
    audio_.process_field(sys, &state->switcher, &state->inputs, &state->audio, hdmi_connected, reg0,
                         reg1 + reg1_block::audio);

    // Each multiviewer takes its field inputs, then places its tiles; both
    // read MV1's input-status word.
    multi_image* mv = state->outputs.multi_image;
    const bool meters = state->audio.master_audio == 1;
    // Gathers the tally, meter and input status before process_field uses them. Settings and block
    // differ between the two multiviewers, while the tile channel words are common to both.
    auto show = [&](vxproc_multiviewer_driver& d, multi_image& settings, int block) {
        d.set_tally_flags(state->status.tally_flags);
        d.field_hook(false);
        d.set_audio_meters(meters, audio_.source_active().data(), audio_.source_left().data(),
                           audio_.source_right().data());
        d.set_input_status(&mv[0], &state->inputs);
        d.process_field(&settings, reg1 + block, reg1 + vxproc_multiviewer_driver::tile_channels_word);
    };
    show(mv1_, mv[0], reg1_block::multiviewer_1);
    // MV2 shows MV1's settings in its own layout.
    const int32_t mv2_layout = mv[1].layout;
    // The whole record is copied and only the layout restored, so anything else stored for the
    // second multiviewer is replaced on every field.
    mv[1] = mv[0];
    mv[1].layout = mv2_layout;
    show(mv2_, mv[1], reg1_block::multiviewer_2);

    // Written again after the drivers have filled the image, so both images end with this word on
    // every field.
    reg1[reg1_end_word] = register_end_word;
    reg0[reg0_end_word] = register_end_word;

    // Takes the fpga lock itself, so it has to stay outside the guarded block below.
    vxproc_fpga_temperatures(&state->status.fpga_temperature[0], &state->status.fpga_temperature[1]);

    if (!versions_read) {
        uint32_t input_version;
        uint32_t switcher_version;
        {
            // One hold covers both reads, because the page selection is shared by all threads. The
            // scope ends before the printing and before the control writes further down, which
            // take the same non-recursive lock.
            vxproc_fpga_guard lock;
            input_version = read_fpga_version(fpga_input);
            switcher_version = read_fpga_version(fpga_switcher);
        }
        state->status.input_fpga_version = static_cast<int32_t>(input_version);
        state->status.switcher_fpga_version = static_cast<int32_t>(switcher_version);
        std::printf("fpga0 version: 0x%08x\n", static_cast<unsigned>(input_version));
        std::printf("fpga1 version: 0x%08x\n", static_cast<unsigned>(switcher_version));
        versions_read = true;
    }

    // The three steps are separate tests, so several can come due on the same field and then run
    // in this order.
    if (step_due(audio_init_countdown)) {
        console_line::delayed_audio_init.print();
        audio_.init_chips(sys);
    }
    if (step_due(gtx_pll_start_countdown())) {
        std::puts("Doing delayed gtx pll init");
        // The switcher FPGA is held around the PLL restart and released 25 ms before the
        // multiviewers are enabled. This field's job therefore takes at least 50 ms longer than
        // usual.
        vxproc_write_control(fpga_switcher, fpga_control::standard_hold);
        sleep_ms(25);
        gtx_pll_restart();
        vxproc_write_control(fpga_switcher, 0);
        sleep_ms(25);
        mv1_.set_enable(true);
        mv2_.set_enable(true);
        post_message(msg_menu_command, menu_command_code::set_renderer_standard, -1);
    }
    if (step_due(still_auto_load_countdown)) {
        console_line::delayed_still_auto_load.print();
        // Only a request is posted; the loading is done by whoever takes the message, not within
        // this field's work.
        post_message(msg_still_auto_load);
    }
}
