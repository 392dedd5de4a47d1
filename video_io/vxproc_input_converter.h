// The input FPGA's per-input format converters: each field, every input's
// raster is compared with the output raster and one of four conversions (or
// none) is programmed into its 23-word converter record.
#pragma once

#include <cstdint>

struct input_slot;
struct inputs_section;
struct video_format;

class vxproc_input_converter {
public:
    static constexpr int inputs = 12;
    static constexpr int record_words = 23;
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
    void set_standard(int hardware_standard, uint32_t* block);
    // block: as above; formats: Reg0 from video_io_reg::converter_formats
    // (the input store words start at + 2 + 5 i).
    void process_field(inputs_section* inputs, uint32_t* block, uint32_t* formats);

    // The raster an SDI input carrying user standard s presents.
    static raster sdi_raster(int32_t s);
    // The output raster; the unit's record unless a test sets another.
    void set_output_format(const video_format* format) { output_ = format; }
    int hardware_standard() const { return hardware_standard_; }

private:
    void convert(int i, input_slot& slot, const raster& in, const raster& out, bool hdmi,
                 uint32_t* record, uint32_t* formats);

    int hardware_standard_ = 0;
    bool small_model_ = false;
    int32_t last_vertical_scale_[inputs] = {};
    const video_format* output_ = nullptr;
};
