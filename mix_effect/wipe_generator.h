// Wipe generator: the wipe block of the switcher FPGA (W[0] to W[29] from
// reg1_block::wipe) from the M/E 1 wipe settings: a pattern's rotated and
// stretched coordinate system, the edge levels that travel with the
// transition position, border and softness. Also the FPGA's square-root
// table, computed into a buffer and written in a separate step.
#pragma once

#include <cstdint>

#include "board/register_image.h"
#include "state/video_format.h"
#include "state/switcher_state.h"

static_assert(sizeof(wipe_settings) == 19 * 4, "a wipe record is 19 words");

constexpr int wipe_block_words = 30;         // from reg1_block::wipe

// Words of the wipe block.
namespace wipe_reg {
constexpr int shape = 17;         // W[17]: from the shape; push and squeeze puts its own
constexpr uint32_t shape_push = 8;
}  // namespace wipe_reg
constexpr int wipe_pattern_count = 43;
constexpr int wipe_sqrt_entries = 512;
constexpr int wipe_sqrt_page = 2;            // direct page of the table

class vxproc_wipe_generator {
public:
    enum class shape_kind { table, adjustable, deg45 };
    struct pattern_entry {
        shape_kind kind;
        int param;  // table row, or the adjustable variant
    };
    struct shape_row {
        float x, y, end, stretch, offset;
        bool use_rotation;
        float angle;       // turns
        int32_t w18_21;
        int32_t bit0, bit1;
        int32_t w17;
    };
    static const pattern_entry patterns[wipe_pattern_count];
    static const shape_row shapes[31];

    // Loads the square-root table into the switcher FPGA. format: the
    // raster whose reciprocal width and height the wipe uses (main_driver's
    // record when not given).
    void initialise(switcher_section* section, register_image* image,
                    const video_format* format = nullptr);
    // Binds the raster without touching the board.
    void set_format(const video_format* format) { format_ = format; }
    void set_standard(int /*standard*/, uint32_t* /*block*/) {}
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
