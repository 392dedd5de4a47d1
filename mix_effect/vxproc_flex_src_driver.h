// A flex source: up to four boxes over a background, composed by the
// switcher FPGA from a picture-in-picture record into its flex block.
//
// Every field the four boxes are computed from a copy of the record: the
// per-field adjustments (minimum crop of full-size boxes, no border without
// a border style, the area budget, boxes of the second flex source) never
// reach the settings. Only a quick setup changes the record.
#pragma once

#include <cstdint>

#include "state/video_format.h"
#include "state/video_standards.h"
#include "mix_effect/vxproc_window_geometry.h"
#include "state/switcher_state.h"

// Words of a flex block F (reg1_block::flex_1, flex_2 or flex_transition).
namespace flex_reg {
constexpr int marker = 0;
constexpr int raster = 1;  // 9 interlaced, 1 progressive
constexpr int key_on = 2;
constexpr int line_total = 3;
constexpr int line_active = 4;
constexpr int line_start = 5;  // line_active - 56
constexpr int me2_words = 6;   // 6..11 in flex source 1's block: the switcher's M/E 2 words
constexpr int store_marker = 20;
constexpr int store_zero = 21;
constexpr int store_mask = 22;
constexpr int stores_a = 23;  // 23..26
constexpr int stores_b = 27;  // 27..30
constexpr int windows = 106;  // box k at 106 + 111 k
constexpr int box_count = 4;
constexpr int block_words = windows + box_count * window_reg::words;  // 550
}  // namespace flex_reg

class vxproc_flex_src_driver : public vxproc_window_geometry {
public:
    // Pixels x lines the FPGA can scale per field over all four boxes.
    static constexpr int64_t area_budget = 2211840;
    static constexpr int quick_setup_presets = 6;

    // record: the flex record, reset here; block: the flex block F.
    void initialise(picture_in_picture* record, const driver_context* context, uint32_t* block);
    static void write_markers(uint32_t first_marker, uint32_t* block);
    void set_standard(const hardware_standard_row& timing, uint32_t* block);
    void set_aspect(float aspect)
    {
        aspect_ = aspect;
        vxproc_window_geometry::set_aspect(aspect);
    }
    // Takes a quick setup from the head of the mailbox.
    void process_messages(picture_in_picture* record);
    // merge_second: record is the first of two flex records lying one after
    // the other; a box shown by either is shown.
    void process_field(picture_in_picture* record, bool inset, bool unit_stretch, bool take_messages, bool merge_second,
                       uint32_t* block);

    // Preset 0 to 5 into the record; any other number only puts back the
    // border colour and border edges.
    static void quick_setup(picture_in_picture& record, int32_t preset);

    int product_line() const { return product_line_; }
    int hardware_standard() const { return hardware_standard_; }

private:
    const driver_context* context_ = nullptr;
    int product_line_ = 0;
    float aspect_ = 0.5625f;
    int hardware_standard_ = 0;
};
