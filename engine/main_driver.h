// The video engine: owns every per-field driver, applies the video standard,
// and once per field turns the switcher state into both register images.
//
// Everything but construction, initialise and load_startup_memories runs in
// the field job under its lock.
#pragma once

#include <cstdint>

#include "video_io/audio_driver.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "video_io/video_io_controller.h"
#include "video_io/vxproc_input_converter.h"
#include "mix_effect/vxproc_switcher_driver.h"
#include "mix_effect/vxproc_tally_driver.h"
#include "mix_effect/vxproc_transition_timer.h"
#include "store/vxproc_file_command_driver.h"
#include "store/vxproc_still_driver.h"
#include "store/vxproc_streamer_driver.h"
#include "render/vxproc_menu_gadget_driver.h"
#include "multiviewer/vxproc_multiviewer_driver.h"

class system_driver;
class CTarvos_Control;
struct switcher_state;
struct register_image;

class main_driver {
public:
    // Start values of the delayed one-shot steps, in field jobs.
    static constexpr int audio_init_fields = 50;
    static constexpr int gtx_pll_start_fields = ::gtx_pll_start_fields;
    static constexpr int still_auto_load_fields = 75;
    // Multiviewer source put back on HDMI output 3 after this many fields
    // in which no output shows it.
    static constexpr int mv_source_hold_fields = 200;
    // Last-applied standard before the first field: no user standard.
    static constexpr int no_standard_applied = 17;
    static constexpr int32_t software_version = 0x01030013;

    main_driver();
    ~main_driver();
    main_driver(const main_driver&) = delete;
    main_driver& operator=(const main_driver&) = delete;

    // Start-up, once: markers, every sub-driver, version words, frames free.
    void initialise(system_driver* sys, int product_line, int variant, CTarvos_Control* controls, switcher_state* state,
                    register_image* image);
    void load_cosine_table();
    // System memory, then the auto-save memory.
    void load_startup_memories(switcher_state* state);

    // --- video standard -------------------------------------------------
    // First step of every field job: applies user_standard when it differs
    // from the last standard applied.
    void check_standard(int user_standard, register_image* image);
    // The standard's row is looked up once, here, and handed on: every
    // driver that follows the timing takes its timing row.
    void change_standard(int standard, register_image* image);
    void set_standard(int standard, const video_standard_row& row, register_image* image);
    void set_video_format(const video_standard_row& row);
    void set_aspect_geometry(float aspect);
    void hard_standard(const video_standard_row& row, register_image* image);
    void set_clock_config(int standard);
    int get_hardware_standard() const { return hardware_standard_; }
    bool rate_1001() const { return rate_1001_; }
    bool mode_3g() const { return mode_3g_; }
    int last_standard_applied() const { return last_standard_; }

    // --- per field --------------------------------------------------------
    void process_field(system_driver* sys, switcher_state* state, register_image* image);
    void process_drivers(system_driver* sys, switcher_state* state, register_image* image);
    void write_section_markers(register_image* image);
    // Free still frames of the user-data file system into the state record.
    void update_frames_free(switcher_state* state);
    // Whole still frames in that many free blocks, less the reserve; a
    // failed query (-1) counts as none.
    static int32_t frames_free_from_blocks(long long blocks);

    // Re-arms the delayed transceiver PLL start (after any clock change).
    static void arm_gtx_pll_start();

    // --- shared records -------------------------------------------------------
    static const video_format& format();
    static const aspect_geometry& geometry();
    static const driver_context& context();
    static const product_id& product();

    // --- owned drivers ----------------------------------------------------
    video_io_controller& video_io() { return video_io_; }
    vxproc_switcher_driver& switcher() { return switcher_; }
    vxproc_tally_driver& tally() { return tally_; }
    vxproc_multiviewer_driver& multiviewer(int n) { return n == 1 ? mv2_ : mv1_; }
    vxproc_still_driver& still() { return still_; }
    vxproc_file_command_driver& file_command() { return file_command_; }
    audio_driver& audio() { return audio_; }
    vxproc_streamer_driver& streamer() { return streamer_; }
    vxproc_menu_gadget_driver& menu_gadget() { return menu_gadget_; }

    // --- unit state, for tests ------------------------------------------------
    struct countdowns {
        int audio_init;
        int gtx_pll_start;
        int still_auto_load;
        int mv_source_hold;
        bool versions_read;
    };
    static countdowns delayed_steps();
    // Puts the unit's statics and shared records back to their load values.
    static void reset_unit_state();

private:
    // The model's fixed settings, put back every field.
    void clean_up_state(switcher_state* state);

    vxproc_transition_timer* timers_;
    video_io_controller video_io_;
    vxproc_input_converter input_converter_;
    vxproc_switcher_driver switcher_;
    vxproc_tally_driver tally_;
    vxproc_multiviewer_driver mv1_;
    vxproc_multiviewer_driver mv2_;
    vxproc_still_driver still_;
    vxproc_file_command_driver file_command_;
    audio_driver audio_;
    vxproc_streamer_driver streamer_;
    vxproc_menu_gadget_driver menu_gadget_;
    int hardware_standard_ = 0;
    bool rate_1001_ = false;
    bool mode_3g_ = false;
    int board_version_ = 0;
    system_driver* system_ = nullptr;
    int last_standard_ = no_standard_applied;
    bool standard_applied_ = false;
};
