// The input FPGA's per-input format converters: each field, every input's
// raster is compared with the output raster and one of four conversions (or
// none) is programmed into its 23-word converter record.
#pragma once

#include <cstdint>

#include "state/video_standards.h"

struct input_slot;

// Words of one converter record.
namespace converter_word {
constexpr int mode = 0;    // 0 none, 5 progressive to progressive, 1 the other cases
constexpr int timing = 1;  // 1..11: the output standard's timing words
constexpr int timing_words = 11;
constexpr int timing_2 = 2;        // read back for the output window words
constexpr int minus_in_width = 3;  // a timing word, rewritten every field
constexpr int mode_b = 12;         // 2 none, 5 progressive to progressive, 25 the other cases
constexpr int out_start = 13;
constexpr int out_end = 14;
constexpr int h_scale_word = 15;  // x 4096
constexpr int v_scale_last = 16;  // the previous field's vertical scale
constexpr int minus_in_width_2 = 17;
constexpr int zero_18 = 18;
constexpr int v_factor = 19;       // vertical factor x vertical scale x 4096
constexpr int h_offset_word = 20;  // zoom only
constexpr int mode_c = 21;         // 1 progressive to progressive, else 2 (+4 alternative colour)
constexpr int zero_22 = 22;
}  // namespace converter_word
struct inputs_section;
struct video_format;

class vxproc_input_converter {
public:
    static constexpr int inputs = 12;
    static constexpr int record_words = 23;  // converter_word
    static constexpr int store_word_stride = 5;

    // A raster as the converter sees it.
    struct raster {
        float width;
        float height;
        float aspect;
        bool interlaced;
        bool sd;
    };

    // block: the Reg0 words after the marker of reg0_block::converter.
    void initialise(int product_line, int variant, uint32_t* block);
    void set_standard(const hardware_standard_row& output, uint32_t* block);
    // block: as above; formats: Reg0 from video_io_reg::converter_formats
    // (the input store words start at + 2 + 5 i).
    void process_field(inputs_section* inputs, uint32_t* block, uint32_t* formats);

    // The raster an SDI input carrying user standard s presents.
    static raster sdi_raster(int32_t s);
    // The output raster; the unit's record unless a test sets another.
    void set_output_format(const video_format* format) { output_ = format; }
    int hardware_standard() const { return hardware_standard_; }

private:
    // One input: the case, the mode words, the zoom, the words every case writes.
    void convert(int i, input_slot& slot, const raster& in, const raster& out, bool hdmi, uint32_t* record,
                 uint32_t* formats);
    // The zoom setting limited to its range; one below it (or not a number)
    // is written back as the lowest.
    static float limited_zoom(input_slot& slot);
    // Scales the scales by the zoom, moves the input's store words by the
    // vertical offset and returns the horizontal offset.
    int32_t apply_zoom(int i, const input_slot& slot, int conversion, const raster& in, float zoom, float& h_scale,
                       float& v_scale, uint32_t* formats) const;

    int hardware_standard_ = 0;
    bool small_model_ = false;
    int32_t last_vertical_scale_[inputs] = {};
    const video_format* output_ = nullptr;
};
