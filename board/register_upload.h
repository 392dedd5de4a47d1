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

// One row of the delayed-range table: a run of Reg1 words and its delays in
// fields.
struct delayed_register_range {
    int32_t first_word;
    int32_t words;
    int32_t delay_progressive;
    int32_t delay_interlaced;
};
static_assert(sizeof(delayed_register_range) == 16);

// Where the delayed words lie; the drivers that write them check these
// against their own layouts.
namespace delayed_layout {
constexpr int window_first = 40;  // a window record from its word 40 (key rectangles on) to its end
constexpr int window_words = window_record_words - window_first;
constexpr int flex_1_windows = reg1_block::flex_1 + 106;  // the first flex source's four records
constexpr int me1_keyer_pairs[2] = {150, 352};            // Reg1 words of M/E 1 keyers 1 and 2, 3 and 4
constexpr int keyer_mask_first = 6;                       // a pair's mask words 6 to 19
constexpr int keyer_mask_words = 14;
constexpr int progressive_delay = 1;
constexpr int interlaced_delay = 2;

constexpr delayed_register_range window(int records, int k)
{
    return {records + window_record_words * k + window_first, window_words, progressive_delay, interlaced_delay};
}
constexpr delayed_register_range keyer_masks(int pair)
{
    return {me1_keyer_pairs[pair] + keyer_mask_first, keyer_mask_words, progressive_delay, interlaced_delay};
}
}  // namespace delayed_layout

constexpr int delayed_range_rows = 10;
// Window records 0 to 3 of the picture-in-picture, the same of the first
// flex source, and the keyer mask words of M/E 1.
inline constexpr delayed_register_range delayed_register_ranges[delayed_range_rows] = {
    delayed_layout::window(reg1_block::pinp_windows, 0),
    delayed_layout::window(reg1_block::pinp_windows, 1),
    delayed_layout::window(reg1_block::pinp_windows, 2),
    delayed_layout::window(reg1_block::pinp_windows, 3),
    delayed_layout::window(delayed_layout::flex_1_windows, 0),
    delayed_layout::window(delayed_layout::flex_1_windows, 1),
    delayed_layout::window(delayed_layout::flex_1_windows, 2),
    delayed_layout::window(delayed_layout::flex_1_windows, 3),
    delayed_layout::keyer_masks(0),
    delayed_layout::keyer_masks(1),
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
