// Once-per-field upload of the register images.
//
// The first field goes out whole by block requests; afterwards only the
// words that differ from the previous field's image, in rising order. Then a
// fixed table of register ranges is rewritten from older fields, so those
// ranges reach the FPGA one field (progressive) or two fields (interlaced)
// late. An 8-bank ring keeps those ranges of the last eight fields; only the
// previous field's image is kept whole, for the compare.
#pragma once

#include <array>
#include <cstdint>

#include "board/register_image.h"

// One row of the delayed-range table; offsets and lengths in bytes from the
// start of Reg1, delays in fields. A row with byte_length 0 ends the table.
struct delayed_register_range {
    int32_t image;  // 1: the switcher image
    int32_t byte_offset;
    int32_t byte_length;
    int32_t delay_progressive;
    int32_t delay_interlaced;
};
static_assert(sizeof(delayed_register_range) == 20);

constexpr int delayed_range_rows = 10;
// Window records 0 to 3 of the picture-in-picture (words 40 to 110 of each),
// the same of the first flex source, and the keyer mask words of M/E 1.
inline constexpr delayed_register_range delayed_register_ranges[delayed_range_rows + 1] = {
    {1, 29244, 284, 1, 2}, {1, 29688, 284, 1, 2}, {1, 30132, 284, 1, 2}, {1, 30576, 284, 1, 2},
    {1, 23056, 284, 1, 2}, {1, 23500, 284, 1, 2}, {1, 23944, 284, 1, 2}, {1, 24388, 284, 1, 2},
    {1, 624, 56, 1, 2},    {1, 1432, 56, 1, 2},   {0, 0, 0, 0, 0},
};
// Words the delayed rewrite sends every field.
constexpr int delayed_range_words = 596;

class register_upload_ring {
public:
    static constexpr int banks = 8;

    // Takes the fpga lock. changed_only is false on the first field only.
    void upload(const register_image& image, bool changed_only);
    // Takes the fpga lock; interlaced picks the two-field delay.
    void upload_delayed(bool interlaced);

    // Bank that the next upload fills.
    int bank_index() const { return k_; }

private:
    // Non-negative modulo, however far back the offset reaches.
    static int wrap(int i) { return ((i % banks) + banks) % banks; }

    register_image previous_{};  // the image as the FPGAs hold it after the last upload
    // The delayed ranges' words of each bank, the rows one after another.
    std::array<std::array<uint32_t, delayed_range_words>, banks> delayed_{};
    int k_ = 0;
};

// The process-wide ring; called by the field job only, in this order.
void upload_register_images(const register_image& image, bool changed_only);
void upload_delayed_ranges(const register_image& image, bool interlaced);
