// The mix/effect bank of the switcher FPGA: crosspoints, the general-purpose
// output, bus-linked keyers, input and store status words, the second bank's
// and the flex sources' crosspoints, the clip clamp, the transition words
// and their completions. The keyers, wipe, windows and flex sources are
// members it drives in its per-field order.
//
// Register words are named by their Reg1 index; the driver is handed Reg1
// from word 15 (the switcher block) and works from Reg1 word 0.
#pragma once

#include <cstdint>

#include "board/register_image.h"
#include "mix_effect/chroma_key_calculator.h"
#include "mix_effect/crosspoint_maps.h"
#include "state/video_format.h"
#include "mix_effect/vxproc_flex_src_driver.h"
#include "mix_effect/vxproc_keyer.h"
#include "mix_effect/vxproc_window_geometry.h"
#include "mix_effect/wipe_generator.h"
#include "state/switcher_state.h"

class system_driver;
class vxproc_still_driver;

// The general-purpose output contact, driven by program changes of M/E 1.
// It counts frame starts and may hold the program crosspoint on the source
// it had before a cut to the trigger source.
class gpo_machine {
public:
    enum state_id : int {
        idle = 0,
        cut_to_trigger = 1,
        transition_to_trigger = 2,
        transition_running = 3,
        on_trigger = 4,
        cut_away = 5,
        transition_away = 6,
    };

    // One frame start: program P, preset S, transition position X and the
    // background-in-transition flag B. Corrects the pulse length and trigger
    // in the settings; returns the source the program crosspoint shows.
    int32_t run(gpi_output& settings, int32_t program, int32_t preset, float position, bool background,
                system_driver* sys);

    int state() const { return state_; }
    int32_t pulse() const { return pulse_; }
    int32_t hold() const { return hold_; }
    void reset() { *this = gpo_machine{}; }

private:
    void contact(system_driver* sys, bool on);
    void load(const gpi_output& settings);

    int state_ = idle;
    int32_t pulse_ = 0;
    int32_t hold_ = 0;
    int32_t last_program_ = 0;
};

// Reg1 words of the bank that other drivers read or write too (the rest are
// named where the bank writes them).
namespace switcher_reg {
constexpr int input_status = 17;  // + input 0..11: bits 0..1 the bank's, input_absent_bit video I/O's
constexpr int input_absent_bit = 2;
constexpr int program = 33;  // crosspoint codes
constexpr int preset = 34;
}  // namespace switcher_reg

class vxproc_switcher_driver {
public:
    static constexpr int block_first_word = reg1_block::switcher;  // the driver's block in Reg1

    vxproc_switcher_driver();
    ~vxproc_switcher_driver();
    vxproc_switcher_driver(const vxproc_switcher_driver&) = delete;
    vxproc_switcher_driver& operator=(const vxproc_switcher_driver&) = delete;

    // block: Reg1 from reg1_block::switcher.
    void initialise(const driver_context* context, switcher_section* sw, uint32_t* block);
    // The switcher FPGA's half-cosine table (direct page 1); takes the fpga lock.
    void load_cosine_table();
    // Entry i of that table.
    static uint32_t cosine_entry(int i);
    void set_standard(const hardware_standard_row& timing, uint32_t* block);
    void set_aspect(float aspect);
    // Flex source 1 (flex = 0, its block at Reg1 5618) and the transition
    // flex source (flex = 2, Reg1 6720) follow the hardware standard.
    void set_flex_standard(int flex, const hardware_standard_row& timing, uint32_t* flex_block);

    // The per-field step. clip_points: the clip command block's in, out and
    // cue (state words 2385 to 2387); without them the clip clamp is skipped.
    void process_field(bool frame_start, system_driver* sys, switcher_section* sw, transitions_section* tr,
                       media_command_block* clips, media_load_points* clip_points, inputs_section* inputs,
                       outputs_section* outputs, uint32_t* block);
    void process_field(bool frame_start, system_driver* sys, switcher_section* sw, transitions_section* tr,
                       media_command_block* clips, inputs_section* inputs, outputs_section* outputs, uint32_t* block);

    // --- transitions (every field) ------------------------------------------
    // Rebuilds the push and squeeze tiles of the transition flex source.
    void build_push_tiles(switcher_section* sw);
    // The transition words 955 to 970; advance: frame start or progressive.
    void process_transition(switcher_section* sw, transitions_section* tr, bool advance, uint32_t* block,
                            inputs_section* inputs = nullptr);
    // Second fields, or every field when progressive.
    void complete_transition(switcher_section* sw);
    void complete_dsk_transition(switcher_section* sw);
    void complete_fade_to_black(switcher_section* sw);

    // --- source mapping ---------------------------------------------------------
    // Source number -> crosspoint code, bank side and output side.
    int32_t map_bus_source(int32_t n) const;
    int32_t map_output_source(int32_t n) const;
    // Bus number 0 to 12 -> renumbered bus number; others unchanged.
    int32_t map_input_number(int32_t n) const;
    // Rebuilds the input number table from the input slots.
    void update_input_numbers(const inputs_section& inputs);

    // The standard in force is progressive / 525i or 625i.
    bool is_progressive() const { return progressive_; }
    bool small_model() const { return small_model_; }
    // Input number of bus sources 0 to 12; entries 13 to 16 are themselves.
    const int* input_number_table() const { return input_numbers_; }

    // --- members, for the drivers and tests that look at them -----------------
    vxproc_window_geometry& windows() { return windows_; }
    vxproc_wipe_generator& wipe() { return wipe_; }
    vxproc_flex_src_driver& flex_source(int n) { return n == 2 ? flex_transition_ : (n == 1 ? flex_2_ : flex_1_); }
    vxproc_keyers& keyers() { return keyers_; }
    // The chroma keyer auto setup state: 0 idle, 1 waiting for the capture,
    // 2 captured, 3 busy.
    static int chroma_auto_state();
    // Three 256 x 256 histograms of the auto setup (null before initialise).
    static int32_t* chroma_histogram(int n);

    // The chroma keyer auto setup's per-field step (frame starts).
    void chroma_keyer_auto_setup(switcher_section* sw);
    // The still driver whose grab the auto setup analyses.
    void set_still_driver(vxproc_still_driver* still);
    // The raster in force (null before initialise).
    const video_format* raster() const;

private:
    void frame_start_words(system_driver* sys, switcher_section& sw, inputs_section& inputs, outputs_section& outputs,
                           uint32_t* reg1);
    void bus_link(mix_effect& me1);
    void me2_and_flex_words(switcher_section& sw, uint32_t* reg1);
    void status_words(const inputs_section& inputs, uint32_t* reg1);
    void clip_clamp(media_load_points& points, inputs_section& inputs);
    clip_info* clip_player(inputs_section* inputs);
    void load_push_record(const switcher_section& sw);
    void store_push_record(switcher_section& sw) const;

    // Members in the order the board's driver has them.
    gpo_machine gpo_;
    chroma_key_calc chroma_;
    vxproc_wipe_generator wipe_;
    vxproc_window_geometry windows_;
    vxproc_flex_src_driver flex_1_;
    vxproc_flex_src_driver flex_2_;
    vxproc_flex_src_driver flex_transition_;
    vxproc_keyers keyers_;
    bool sd_ = false;
    bool progressive_ = false;
    int product_line_ = 0;
    switcher_section* section_ = nullptr;

    const driver_context* context_ = nullptr;
    int variant_ = 0;
    bool small_model_ = false;
    int input_numbers_[crosspoint::input_table_entries];
    clip_info no_clip_{};
    // The transition flex source's record (state words 826 on), worked on
    // as a copy of the work block's words.
    picture_in_picture push_record_{};
};
