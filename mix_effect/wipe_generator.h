// Wipe generator: the wipe block of the switcher FPGA (W[0] to W[29] from
// reg1_block::wipe) from the M/E 1 wipe settings: a pattern's rotated and
// stretched coordinate system, the edge levels that travel with the
// transition position, border and softness. Also the FPGA's square-root
// table, computed into a buffer and written in a separate step.
#pragma once

#include <cstdint>

#include "board/register_image.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "state/switcher_state.h"

static_assert(sizeof(wipe_settings) == 19 * 4, "a wipe record is 19 words");

constexpr int wipe_block_words = 30;  // from reg1_block::wipe

// Words of the wipe block. The pattern is drawn in a rotated and stretched
// coordinate system (u, v): a start value and per-pixel and per-line steps
// for each, every one written twice.
namespace wipe_reg {
constexpr int mode = 4;  // bit 0, bit 1 of the shape row
constexpr int u_start = 5;
constexpr int v_start = 6;
constexpr int u_start_copy = 7;
constexpr int v_start_copy = 8;
constexpr int u_pixel_step = 9;
constexpr int v_pixel_step = 10;
constexpr int u_pixel_step_copy = 11;
constexpr int v_pixel_step_copy = 12;
constexpr int u_line_step = 13;
constexpr int v_line_step = 14;
constexpr int u_line_step_copy = 15;
constexpr int v_line_step_copy = 16;
constexpr int shape = 17;        // from the shape; push and squeeze puts its own
constexpr int shape_words = 18;  // 18..21, one value from the shape row
constexpr int shape_word_count = 4;
constexpr int level_low = 22;  // edge levels that travel with the transition
constexpr int level_high = 23;
constexpr int level_mid = 24;
constexpr int level_mid_copy = 25;
constexpr int gain_1 = 26;  // softness gain, first side of the edge
constexpr int gain_2 = 27;  // second side
constexpr int gain_3 = 28;  // second softness
constexpr int gain_3_copy = 29;

constexpr uint32_t shape_push = 8;
constexpr uint32_t shape_adjustable = 4;  // adjustable and 45-degree shapes
}  // namespace wipe_reg
static_assert(wipe_reg::gain_3_copy == wipe_block_words - 1, "the wipe block ends at W[29]");

// Entries of the pattern table (index = pattern - 1; a pattern outside them
// draws entry 0) and rows of the shape table. The table holds more entries
// than the control and the panels let a user choose.
constexpr int wipe_pattern_count = 43;
constexpr int wipe_shape_count = 31;
static_assert(wipe_pattern_last <= wipe_pattern_count, "every settable pattern has a table entry");
constexpr int wipe_sqrt_entries = 512;
constexpr int wipe_sqrt_page = 2;  // direct page of the table

class vxproc_wipe_generator {
public:
    enum class shape_kind { table, adjustable, deg45 };
    static constexpr int adjustable_variants = 3;
    struct pattern_entry {
        shape_kind kind;
        int param;  // table row, or the adjustable variant
    };
    struct shape_row {
        float x, y, end, stretch, offset;
        bool use_rotation;
        float angle;  // turns
        int32_t w18_21;
        int32_t bit0, bit1;
        int32_t w17;
    };
    static const pattern_entry patterns[wipe_pattern_count];
    static const shape_row shapes[wipe_shape_count];

    // Loads the square-root table into the switcher FPGA. format: the
    // raster whose reciprocal width and height the wipe uses (main_driver's
    // record when not given).
    void initialise(switcher_section* section, register_image* image, const video_format* format = nullptr);
    // Binds the raster without touching the board.
    void set_format(const video_format* format) { format_ = format; }
    // Told of every standard change by the switcher driver; the wipe needs
    // nothing from it (the raster comes with set_format).
    void set_standard(const hardware_standard_row& /*timing*/, uint32_t* /*block*/) {}
    void set_aspect(float aspect);

    // w: W[0] (reg1_block::wipe). May write wipe words 2, 3 and 7 of the record.
    void generate(wipe_settings& wipe, bool reverse, int index, float scale, uint32_t* w);

    // Entries 0..511 of the square-root table.
    static void compute_sqrt_table(uint32_t* table);
    // Writes a computed table to the switcher FPGA's direct page 2.
    static void write_sqrt_table(const uint32_t* table);

    // Continuity state, for tests.
    float previous_position() const { return previous_position_; }
    float previous_level() const { return previous_level_; }
    float end_level() const { return end_level_; }

private:
    void transform(float x, float y, float angle, float stretch, uint32_t* w) const;

    const video_format* format_ = nullptr;
    float left_ = 0.0f;
    float top_ = 0.0f;
    float right_ = 0.0f;
    float bottom_ = 0.0f;
    float previous_position_ = 0.0f;
    float previous_level_ = 0.0f;
    float end_level_ = 0.0f;
};
