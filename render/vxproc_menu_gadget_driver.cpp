/*
 * Draws the menu into a file-level canvas of 20-bit pixels and sends it to the switcher's store,
 * alternating between two banks. Drawing turns palette entries into colours at once, so a later
 * palette change does not alter pixels already on the canvas. transfer_canvas packs the canvas
 * line-paired, at 2/3 size or in full; the last two forms send just the blocks that differ from
 * the bank's shadow. initialise comes first, as it supplies registers, format and font; set_std
 * then picks the form and refills both banks when the raster class changes. Text shares one glyph
 * path, ending on the canvas or in a separate label bitmap of raw coverage.
 */
#include "render/vxproc_menu_gadget_driver.h"
#include "board/console_lines.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "board/sleep_ms.h"
#include "board/vxproc_fpga_driver.h"
#include "state/video_format.h"
#include "state/video_standards.h"

namespace {

using gd = vxproc_menu_gadget_driver;

// One set of buffers for the one renderer: a transfer allocates nothing.
uint32_t canvas[gd::canvas_pixels];
// Holds one word per pixel of the 2/3-size picture, or the interlaced picture's packed words in
// sending order; no transfer needs both.
uint32_t work[gd::canvas_words];
uint32_t packed[gd::canvas_pixels];
// The words each bank's blocks last sent. A block bank 1 sent as bank 0
// holds it is kept once, in bank 0's shadow (the banks mostly agree: at
// start-up they are the same picture), and copied out before bank 0's changes.
constexpr size_t shadow_words = size_t(gd::progressive_blocks) * gd::progressive_block;
// Both compared forms index the same shadow by their own block length, so it has to hold the
// larger total.
static_assert(shadow_words >= size_t(gd::scaled_blocks) * gd::scaled_block);
uint32_t shadow[2][shadow_words];
bool shared_block[gd::progressive_blocks];
// A bank whose shadow is stale sends every block (and fills its shadow).
bool shadow_stale[2] = {true, true};
// The bank the next transfer writes, 0 or 1.
int bank_toggle = 0;

struct palette_row {
    int y, cb, cr, key;
};
// Components are on a 10-bit scale and the registers take the upper 8 bits, so 796 is stored as
// 199.
constexpr palette_row default_palette[gd::palette_entries] = {
    {96, 512, 512, 2},    {796, 272, 309, 512}, {760, 278, 632, 512}, {251, 407, 970, 512},
    {251, 970, 407, 512}, {796, 700, 278, 512}, {64, 512, 512, 512},  {0, 0, 0, 0},
    {0, 0, 0, 0},         {0, 0, 0, 0},         {0, 0, 0, 0},         {0, 0, 0, 0},
    {288, 512, 512, 512}, {512, 512, 512, 512}, {736, 512, 512, 512}, {960, 512, 512, 512},
};

// {horizontal, vertical} by menu position: horizontal 0 left, 1 centre,
// 2 right; vertical 3 top, 1 centre, 4 bottom.
constexpr int menu_position_table[10][2] = {
    {1, 1}, {0, 3}, {1, 3}, {2, 3}, {0, 1}, {1, 1}, {2, 1}, {0, 4}, {1, 4}, {2, 4},
};

// Widths of codes 32 to 122 for the measure of a text that starts below 32.
constexpr int fixed_widths[91] = {
    8,  5,  6,  17, 13, 21, 17, 4,  8,  5,  11, 20, 5,  7,  5,  8,  13, 9,  13, 13, 13, 13, 13,
    13, 13, 13, 5,  5,  19, 20, 20, 12, 24, 16, 16, 17, 17, 15, 14, 17, 16, 4,  11, 17, 13, 19,
    16, 18, 15, 18, 16, 15, 14, 16, 15, 23, 15, 16, 15, 8,  11, 6,  20, 13, 4,  14, 14, 12, 13,
    13, 7,  13, 13, 4,  4,  12, 4,  20, 13, 14, 14, 13, 8,  11, 6,  13, 11, 17, 12, 13, 11,
};

// Stores the upper 8 bits of each component but the key as given. An entry outside the palette is
// ignored here, whereas palette() wraps it.
void write_palette_entry(uint32_t* overlay, int entry, int y, int cb, int cr, int key)
{
    if (overlay == nullptr || entry < 0 || entry >= gd::palette_entries)
        return;
    overlay[overlay_reg::palette_y + entry] = uint32_t(y >> 2) & 0xFFu;
    overlay[overlay_reg::palette_cb + entry] = uint32_t(cb >> 2) & 0xFFu;
    overlay[overlay_reg::palette_cr + entry] = uint32_t(cr >> 2) & 0xFFu;
    overlay[overlay_reg::palette_key + entry] = uint32_t(key);
}

// The palette's share of the menu settings: each entry's key for the key
// mode, and the style's colour in entry 4.
void write_menu_look(uint32_t* overlay, int32_t style, int32_t key_mode)
{
    if (overlay == nullptr)
        return;
    // Mode 0 or below gives every entry key 2 and mode 2 gives every entry 0; other modes give
    // entry 0 the key 0 and the rest 2.
    overlay[overlay_reg::palette_key] = key_mode <= 0 ? 2u : 0u;
    for (int e = 1; e < gd::palette_entries; ++e)
        overlay[overlay_reg::palette_key + e] = key_mode == 2 ? 0u : 2u;

    // write_palette_entry writes the key as well, so entry 4 is handed the value the loop just
    // gave it. An unknown style leaves its colour alone.
    const int k = key_mode == 2 ? 0 : 2;
    switch (style) {
    case 0: write_palette_entry(overlay, 4, 251, 970, 407, k); break;
    case 1: write_palette_entry(overlay, 4, 512, 512, 512, k); break;
    case 2: write_palette_entry(overlay, 4, 128, 512, 512, k); break;
    default: break;
    }
}

// The 64-bit coordinates let callers add offsets to int positions without a sum wrapping back onto
// the canvas.
inline bool on_canvas(int64_t x, int64_t y)
{
    return x >= 0 && x < gd::canvas_width && y >= 0 && y < gd::canvas_height;
}

// Three 20-bit pixels in two words.
void pack(const uint32_t* pixels, int count, uint32_t* out)
{
    // The middle pixel is split: its low 10 bits go above the first pixel, its high 10 bits below
    // the third. For p1 = 0x12345 these are 0x345 and 0x48. Bits 30 and 31 stay 0 as long as
    // pixels keep to 20 bits, since p2 is not masked. One or two pixels left over at the end are
    // dropped.
    for (int k = 0; k + 2 < count; k += 3) {
        const uint32_t p0 = pixels[k], p1 = pixels[k + 1], p2 = pixels[k + 2];
        *out++ = (p0 & 0xFFFFFu) | ((p1 << 20) & 0x3FF00000u);
        *out++ = ((p1 >> 10) & 0x3FFu) | (p2 << 10);
    }
}

// Tells whether the block must be sent and records it as sent at the same time, so a true result
// has to be followed by the write. Otherwise the shadow would claim words the bank never received.
bool block_changed(const uint32_t* words, int bank, int block, int length)
{
    const size_t base = size_t(block) * size_t(length);
    const size_t bytes = sizeof(uint32_t) * size_t(length);
    uint32_t* own = shadow[bank] + base;
    const uint32_t* first = shadow[0] + base;
    if (bank == 0) {
        if (!shadow_stale[0] && std::memcmp(own, words, bytes) == 0)
            return false;
        // Bank 1 still relies on bank 0's copy of this block. It has to be copied out before the
        // overwrite below, or bank 1 would later be compared with words it was never sent. A stale
        // bank 1 resends everything, so it needs no copy.
        if (shared_block[block]) {
            if (!shadow_stale[1])
                std::memcpy(shadow[1] + base, own, bytes);
            shared_block[block] = false;
        }
        std::memcpy(own, words, bytes);
        return true;
    }
    const uint32_t* sent = shared_block[block] ? first : own;
    if (!shadow_stale[1] && std::memcmp(sent, words, bytes) == 0)
        return false;
    // Sharing is decided anew at each send: words equal to bank 0's shadow need no copy of their
    // own. That shadow serves purely as storage here, so it does not matter whether bank 0 itself
    // is stale.
    shared_block[block] = std::memcmp(first, words, bytes) == 0;
    if (!shared_block[block])
        std::memcpy(own, words, bytes);
    return true;
}

void write_store_block(const uint32_t* words, int frame, int block, int length)
{
    // Page select, address and data writes form one sequence on the shared switcher; the lock
    // keeps another user from changing page or address in between. It is taken per block, not per
    // transfer.
    vxproc_fpga_lock();
    vxproc_direct_enable_set(fpga_switcher, direct_page::store_address);
    vxproc_direct_write_addr(fpga_switcher, 0);
    // The store address counts units of 256 words: a 256-word block advances it by 1, a block of
    // 1536 words by 6. It goes out as the low 16 bits, then the high 16.
    const uint32_t a = switcher_store_address(frame) + uint32_t(block) * uint32_t(length) / 256u;
    vxproc_direct_write_data(fpga_switcher, a & 0xFFFFu);
    vxproc_direct_write_data(fpga_switcher, a >> 16);
    vxproc_direct_enable_set(fpga_switcher, direct_page::store_control);
    vxproc_direct_write(fpga_switcher, 0, 3);
    vxproc_direct_enable_set(fpga_switcher, direct_page::store_control);
    vxproc_direct_write(fpga_switcher, 0, 0);
    vxproc_direct_enable_set(fpga_switcher, direct_page::store_data_a);
    vxproc_direct_write_addr(fpga_switcher, 0);
    vxproc_direct_write_block(fpga_switcher, words, length);
    vxproc_fpga_unlock();
}

int bilinear_sample(int left, int right, int below_left, int below_right, int fx, int fy)
{
    // fx and fy are quarters from 0 to 3, so the four weights sum to 16 and the shift by 4 brings
    // the result back to the input range. With fx = 1 and fy = 1 the weights are 9, 3, 3 and 1.
    const int top = left * (4 - fx) + right * fx;
    const int bottom = below_left * (4 - fx) + below_right * fx;
    return (top * (4 - fy) + bottom * fy) >> 4;
}

// The canvas at 2/3 size into work.
void scale_canvas()
{
    for (int r = 0; r < gd::scaled_height; ++r) {
        // The source position in quarter pixels: 1.5 pixels per output row, started a quarter in.
        // Rows 0, 1 and 2 give 1, 7 and 13, that is source rows 0, 1 and 3 with fractions 1, 3 and
        // 1. The last output row and column still end on the canvas's last ones, so reading one
        // further neighbour stays inside.
        const int a = 1 + 6 * r;
        const int fy = a & 3;
        const int row = a >> 2;
        for (int c = 0; c < gd::scaled_width; ++c) {
            const int b = 1 + 6 * c;
            const int fx = b & 3;
            const int col = b >> 2;
            const uint32_t tl = canvas[col + gd::canvas_width * row];
            const uint32_t tr = canvas[col + 1 + gd::canvas_width * row];
            const uint32_t bl = canvas[col + gd::canvas_width * (row + 1)];
            const uint32_t br = canvas[col + 1 + gd::canvas_width * (row + 1)];
            uint32_t out;
            // Equal neighbours would interpolate to themselves; flat areas skip the arithmetic.
            if (tl == tr && tl == bl && tl == br) {
                out = tl;
            } else {
                // The key is a code, not a level, so it is taken from the top left pixel instead
                // of being mixed.
                out = tl & (3u << 18);
                for (int shift = 0; shift < 18; shift += 6) {
                    const int v = bilinear_sample(int((tl >> shift) & 63), int((tr >> shift) & 63),
                                                  int((bl >> shift) & 63), int((br >> shift) & 63), fx, fy);
                    out |= uint32_t(v & 63) << shift;
                }
            }
            work[c + gd::scaled_width * r] = out;
        }
    }
}

}  // namespace

// Canvas, shadows and bank are file-level, not members: constructing another driver wipes the
// picture of an existing one.
vxproc_menu_gadget_driver::vxproc_menu_gadget_driver()
{
    std::memset(canvas, 0, sizeof canvas);
    shadow_stale[0] = shadow_stale[1] = true;
    std::fill(std::begin(shared_block), std::end(shared_block), false);
    bank_toggle = 0;  // a new driver's first transfer goes to bank 0
}

vxproc_menu_gadget_driver::~vxproc_menu_gadget_driver()
{
    delete[] label_cells_;
    label_cells_ = nullptr;
    font_.release();
}

int vxproc_menu_gadget_driver::bank() const { return bank_toggle; }

uint32_t vxproc_menu_gadget_driver::canvas_pixel(int x, int y) const
{
    return on_canvas(x, y) ? canvas[x + canvas_width * y] : 0;
}

// --- set-up and per field -----------------------------------------------------

void vxproc_menu_gadget_driver::initialise(const video_format* format, uint32_t* overlay, uint32_t* still_block)
{
    // The three pointers are kept, not copied, and are used in later calls, so what they point to
    // has to outlive that use. The font is loaded last and its result is not checked here: without
    // a font, text has width 0 and draws nothing.
    console_line::initialise_menu_gadget.print();
    format_ = format;
    overlay_ = overlay;
    still_block_ = still_block;
    // Points at the first of the two banks, matching the bank a new driver starts with.
    if (still_block_ != nullptr)
        still_block_[still_store_reg::menu_plane_address] = switcher_store_address(plane_frame);
    load_default_palette();
    set_default_window();
    initialised_ = true;
    font_.load();
}

void vxproc_menu_gadget_driver::load_default_palette()
{
    if (overlay_ == nullptr)
        return;
    // The keys are shifted like the colours, unlike in write_palette_entry: 512 arrives as 128, of
    // which a pixel keeps the low two bits, 0.
    for (int e = 0; e < palette_entries; ++e) {
        overlay_[overlay_reg::palette_y + e] = uint32_t(default_palette[e].y >> 2);
        overlay_[overlay_reg::palette_cb + e] = uint32_t(default_palette[e].cb >> 2);
        overlay_[overlay_reg::palette_cr + e] = uint32_t(default_palette[e].cr >> 2);
        overlay_[overlay_reg::palette_key + e] = uint32_t(default_palette[e].key >> 2);
    }
}

void vxproc_menu_gadget_driver::set_default_window()
{
    if (overlay_ == nullptr)
        return;
    overlay_[overlay_reg::flags] = 0;
    // Centres the canvas on a 1920-wide raster: (1920 - 1152) / 2 = 384. With the flags at 0 the
    // window stays hidden until set_position runs.
    overlay_[overlay_reg::x0] = 384;
    overlay_[overlay_reg::x1] = 384 + canvas_width;
    overlay_[overlay_reg::y0] = 120;
    overlay_[overlay_reg::y1] = 120 + canvas_height;
}

void vxproc_menu_gadget_driver::set_palette_entry(int entry, int y, int cb, int cr, int key)
{
    write_palette_entry(overlay_, entry, y, cb, cr, key);
}

void vxproc_menu_gadget_driver::set_position(int32_t* settings, uint32_t* overlay)
{
    if (settings == nullptr || overlay == nullptr)
        return;
    // Three values are read: style, position and key mode. The results go to the overlay passed
    // in, which need not be the one given to initialise.
    const int32_t style = settings[0];
    int32_t position = settings[1];
    const int32_t key_mode = settings[2];

    uint32_t flags = menu_on_ ? overlay_reg::flag_visible : 0u;
    int w = canvas_width;
    int h = canvas_height;
    // The window takes the size of the picture that is sent: half the rows per field for 1080i,
    // the 2/3-size picture for 720p. It follows current_std_ while the raster comes from format_,
    // so the two can disagree for a while.
    const hardware_standard_row& timing = hardware_standard_row_of(current_std_);
    if (timing.is_1080i()) {
        h = canvas_height / 2;
        flags |= overlay_reg::flag_field_window;
    } else if (timing.is_720p()) {
        w = scaled_width;
        h = scaled_height;
    }
    // Assumed until a format is known. For an interlaced format the height is that of one field,
    // matching the halved window.
    int fw = 1920, fh = 1080;
    if (format_ != nullptr) {
        fw = int(format_->width);
        fh = format_->interlaced ? int(format_->height / 2.0) : int(format_->height);
    }

    // The setting arrives raw (panels write it unchecked).
    position = std::clamp(position, 0, 9);
    int x0 = int(overlay[overlay_reg::x0]);
    int y0 = int(overlay[overlay_reg::y0]);
    // Edge positions keep a margin of one fortieth of the raster. On 1920 x 1080 with the full
    // canvas, position 3 (right, top) gives x0 = 48 * 39 - 1152 = 720 and y0 = 27. Positions 0 and
    // 5 both centre.
    switch (menu_position_table[position][0]) {
    case 0: x0 = fw / 40; break;
    case 2: x0 = (fw / 40) * 39 - w; break;
    default: x0 = fw / 2 - w / 2; break;
    }
    switch (menu_position_table[position][1]) {
    case 3: y0 = fh / 40; break;
    case 4: y0 = (fh / 40) * 39 - h; break;
    default: y0 = fh / 2 - h / 2; break;
    }
    // A window that does not fit the raster (SD rasters, or a raster whose
    // standard the menu has not been told yet) is kept on it: moved inside,
    // or cut to the raster where it is larger.
    auto keep_on = [](int& first, int& last, int size, int raster) {
        // Last is inclusive. An unknown raster size leaves the start as it is; a window of 1152 on
        // a raster of 720 becomes 0 to 719.
        if (raster <= 0) {
            last = first + size - 1;
        } else if (size > raster) {
            first = 0;
            last = raster - 1;
        } else {
            first = std::clamp(first, 0, raster - size);
            last = first + size - 1;
        }
    };
    int x1 = 0, y1 = 0;
    keep_on(x0, x1, w, fw);
    keep_on(y0, y1, h, fh);
    overlay[overlay_reg::x0] = uint32_t(x0);
    overlay[overlay_reg::x1] = uint32_t(x1);
    overlay[overlay_reg::y0] = uint32_t(y0);
    overlay[overlay_reg::y1] = uint32_t(y1);
    // The whole word is replaced, so flags set earlier do not survive, and menu_on_ alone decides
    // visibility.
    overlay[overlay_reg::flags] = flags;

    write_menu_look(overlay, style, key_mode);
}

void vxproc_menu_gadget_driver::set_menu_look(int32_t style, int32_t key_mode)
{
    write_menu_look(overlay_, style, key_mode);
}

void vxproc_menu_gadget_driver::hide_menu()
{
    // The mask clears bit 0 and everything above bit 7. menu_on_ stays unchanged, so with it on
    // the next set_position makes the window visible again.
    if (overlay_ != nullptr)
        overlay_[overlay_reg::flags] &= 0xFEu;
}

// --- standard and transfer --------------------------------------------------------

namespace {
raster_class canvas_class(int s) { return hardware_standard_row_of(s).hd_raster(); }
}  // namespace

void vxproc_menu_gadget_driver::set_std(int standard)
{
    console_line::menu_gadget_set_std.print(standard);
    // -1 keeps the current standard and compares its class with that of standard 11. Any other
    // value moves the old current standard to previous, so repeating the same standard finds equal
    // classes and sends nothing.
    if (standard == -1) {
        previous_std_ = 11;
    } else {
        previous_std_ = current_std_;
        current_std_ = standard;
    }
    // Set before the transfers below, which choose the picture form by it. The interlaced form is
    // chosen from format_, which has to describe the new raster by then.
    scaled_ = hardware_standard_row_of(current_std_).is_720p();
    if (canvas_class(current_std_) != canvas_class(previous_std_)) {
        {
            // The multiviewer draws and sends a label under the fpga lock.
            vxproc_fpga_guard lock;
            clear_label_bitmap();
        }
        // Words sent for the other raster class say nothing about the new ones, so both banks are
        // sent in full.
        shadow_stale[0] = shadow_stale[1] = true;
        // Each transfer fills one bank, so two in a row leave the picture in both. The pauses hold
        // the caller for at least 150 ms. The guard has ended by now, so nobody waits for the lock
        // during them.
        sleep_ms(100);
        transfer_canvas();
        sleep_ms(25);
        transfer_canvas();
        sleep_ms(25);
    }
}

void vxproc_menu_gadget_driver::transfer_canvas()
{
    // After the first transfer this is the bank the plane address does not point to, so the shown
    // picture is not overwritten while blocks go out.
    const int bank = bank_toggle;
    const int frame = plane_frame + bank;
    if (format_ != nullptr && format_->interlaced) {
        pack(canvas, canvas_pixels, packed);
        constexpr int line_words = canvas_width / 3 * 2;  // 768
        for (int i = 0; i < canvas_height / 2; ++i) {
            uint32_t* out = work + size_t(interlaced_block) * size_t(i);
            const uint32_t* even = packed + size_t(line_words) * size_t(2 * i);
            const uint32_t* odd = even + line_words;
            // Each block carries a pair of lines, interleaved in runs of 256 words: even line's
            // first run, odd line's first run, even line's second run, and so on. A line's 768
            // words make three runs, the pair 1536 words.
            for (int j = 0; j < 3; ++j) {
                std::memcpy(out + 512 * j, even + 256 * j, 256 * sizeof(uint32_t));
                std::memcpy(out + 512 * j + 256, odd + 256 * j, 256 * sizeof(uint32_t));
            }
        }
        for (int i = 0; i < interlaced_blocks; ++i)
            write_store_block(work + size_t(interlaced_block) * size_t(i), frame, i, interlaced_block);
    } else if (scaled_) {
        scale_canvas();
        pack(work, scaled_pixels, packed);
        for (int j = 0; j < scaled_blocks; ++j) {
            const uint32_t* words = packed + size_t(scaled_block) * size_t(j);
            if (block_changed(words, bank, j, scaled_block))
                write_store_block(words, frame, j, scaled_block);
        }
        // Cleared after the last block: done earlier, the remaining blocks would be compared with
        // shadow words that may belong to another layout.
        shadow_stale[bank] = false;
    } else {
        // Block by block: 384 pixels into 256 words that stay in the cache,
        // and no pass over a 1.5 MB buffer (the last block lies past the
        // canvas: zeros, as the whole-canvas pack left there).
        constexpr int block_pixels = progressive_block / 2 * 3;
        uint32_t words[progressive_block];
        for (int j = 0; j < progressive_blocks; ++j) {
            const int first = block_pixels * j;
            // Comes to 0 for a block that starts at or past the canvas end, so pack reads nothing
            // there. The count stays a multiple of 3, and pack drops no pixel.
            const int n = std::clamp(canvas_pixels - first, 0, block_pixels);
            pack(canvas + first, n, words);
            // The block is compared and sent at full length, so words pack did not write need a
            // defined value; stack leftovers would look like changes.
            std::fill(words + n / 3 * 2, words + progressive_block, 0u);
            if (block_changed(words, bank, j, progressive_block))
                write_store_block(words, frame, j, progressive_block);
        }
        shadow_stale[bank] = false;
        // The 720p transfer's last block runs past its picture into what the
        // last full-size pack put there: keep those words as they were.
        constexpr int tail_first = scaled_pixels / 3 * 2;
        // An even word index starts a group of three pixels, so word w corresponds to pixel w / 2
        // * 3. That is why both values have to be even for the pack below.
        constexpr int tail_words = scaled_blocks * scaled_block - tail_first;
        static_assert(tail_first % 2 == 0 && tail_words % 2 == 0 && tail_words > 0);
        pack(canvas + tail_first / 2 * 3, tail_words / 2 * 3, packed + tail_first);
    }
    // The address moves after the bank's last block, so a half-sent picture is not selected.
    if (still_block_ != nullptr)
        still_block_[still_store_reg::menu_plane_address] = switcher_store_address(frame);
    bank_toggle = bank ^ 1;
}

// --- drawing ------------------------------------------------------------------

void vxproc_menu_gadget_driver::palette(int entry, uint32_t& y, uint32_t& cb, uint32_t& cr, uint32_t& key) const
{
    // Wraps instead of refusing: with 16 entries, 17 reads entry 1 and -1 reads entry 15. The mask
    // needs a palette size that is a power of two.
    entry &= palette_entries - 1;
    if (overlay_ == nullptr) {
        y = cb = cr = key = 0;
        return;
    }
    y = overlay_[overlay_reg::palette_y + entry];
    cb = overlay_[overlay_reg::palette_cb + entry];
    cr = overlay_[overlay_reg::palette_cr + entry];
    key = overlay_[overlay_reg::palette_key + entry];
}

// Reduces the 8-bit registers to 6 bits per component: Y in bits 0 to 5, Cb in 6 to 11, Cr in 12
// to 17 and the key in 18 and 19. A palette Y of 960 is 240 in the register and 60 in the pixel.
uint32_t vxproc_menu_gadget_driver::pixel_value(int entry) const
{
    uint32_t py, pcb, pcr, key;
    palette(entry, py, pcb, pcr, key);
    // The key is a 2-bit field of the pixel; the start-up palette's 128 would
    // spill into the packed neighbour's bits.
    return ((py >> 2) & 63u) | ((pcb >> 2) & 63u) << 6 | ((pcr >> 2) & 63u) << 12 | (key & 3u) << 18;
}

void vxproc_menu_gadget_driver::put_pixel(int x, int y, int entry)
{
    if (!on_canvas(x, y))
        return;
    canvas[x + canvas_width * y] = pixel_value(entry);
}

void vxproc_menu_gadget_driver::span(int64_t x, int64_t y, int64_t length, bool vertical, int entry)
{
    // Clipped to the canvas: the same pixels as one put_pixel per point, the
    // pixel value worked out once.
    const uint32_t value = pixel_value(entry);
    if (vertical) {
        if (x < 0 || x >= canvas_width)
            return;
        // A zero or negative length puts the end at or before the start, so nothing is drawn.
        for (int64_t p = std::max<int64_t>(0, y), end = std::min<int64_t>(canvas_height, y + length); p < end; ++p)
            canvas[x + canvas_width * p] = value;
    } else {
        if (y < 0 || y >= canvas_height)
            return;
        const int64_t from = std::max<int64_t>(0, x), end = std::min<int64_t>(canvas_width, x + length);
        // Needed because a line wholly off the canvas gives from beyond end, which std::fill
        // cannot take.
        if (from < end)
            std::fill(canvas + canvas_width * y + from, canvas + canvas_width * y + end, value);
    }
}

void vxproc_menu_gadget_driver::draw_hline(int x, int y, int length, int entry) { span(x, y, length, false, entry); }

void vxproc_menu_gadget_driver::draw_vline(int x, int y, int length, int entry) { span(x, y, length, true, entry); }

void vxproc_menu_gadget_driver::fill_rect(const gadget_rect& r, int entry)
{
    // Rows are clipped before the loop, so a huge rectangle costs no more than the canvas rows it
    // covers.
    const int64_t from = std::max<int64_t>(0, r.y);
    const int64_t to = std::min<int64_t>(canvas_height, int64_t(r.y) + r.height);
    for (int64_t y = from; y < to; ++y)
        span(r.x, y, r.width, false, entry);
}

void vxproc_menu_gadget_driver::draw_frame(const gadget_rect& r, int t, int entry)
{
    const int64_t x = r.x, y = r.y, w = r.width, h = r.height;
    // The horizontal lines own the corners and the sides fill the rows between them. A 100 x 50
    // frame with t = 2 has full rows 0, 1, 48 and 49, and columns 0, 1, 98 and 99 over rows 2 to
    // 47. Where t takes up the whole height, side is not positive and the verticals vanish.
    const int64_t side = h - 2 * int64_t(t);
    // Past this many turns every further line lies off the canvas.
    const int64_t turns = std::min<int64_t>(t, 2 * (canvas_width + canvas_height) + std::abs(x) + std::abs(y) +
                                                   std::abs(w) + std::abs(h));
    for (int64_t i = 0; i < turns; ++i) {
        span(x, y + i, w, false, entry);
        span(x + i, y + t, side, true, entry);
        span(x, y + h - 1 - i, w, false, entry);
        span(x + w - 1 - i, y + t, side, true, entry);
    }
}

void vxproc_menu_gadget_driver::fill_gradient(const gadget_rect& r, int entry, int y, int cb, int cr, int amount)
{
    if (r.height <= 0)
        return;
    uint32_t by, bcb, bcr, key;
    palette(entry, by, bcb, bcr, key);
    // The entry's colour is read from 8-bit registers while the arguments are on the 10-bit scale;
    // the shift by 2 brings both together.
    const int base[3] = {int(by), int(bcb), int(bcr)};
    const int target[3] = {y >> 2, cb >> 2, cr >> 2};
    int top[3];
    for (int c = 0; c < 3; ++c)
        top[c] = base[c] + int((int64_t(target[c] - base[c]) * amount) >> 8);
    // The top row leans towards the target by amount / 256, and the rows below return to the
    // entry's colour in steps of 1/1024. With base 100, target 200 and amount 128 the top is 150;
    // at height 100 the step is 10 and row 50 gets 150 - 25 = 125. Heights above 1024 give step 0
    // and keep the top colour.
    const int step = 1024 / r.height;
    // i stays the row within the rectangle, so a gradient cut by the canvas edge keeps the shades
    // of its visible rows.
    const int64_t from = std::max<int64_t>(0, -int64_t(r.y));
    const int64_t to = std::min<int64_t>(r.height, int64_t(canvas_height) - r.y);
    for (int64_t i = from; i < to; ++i) {
        int col[3];
        for (int c = 0; c < 3; ++c)
            col[c] = top[c] + int((int64_t(base[c] - top[c]) * i * step) >> 10);
        draw_hline_ycbcr(r.x, int(r.y + i), r.width, col[0], col[1], col[2], entry);
    }
}

void vxproc_menu_gadget_driver::put_pixel_ycbcr(int x, int y, int y8, int cb8, int cr8, int entry)
{
    if (!on_canvas(x, y))
        return;
    uint32_t py, pcb, pcr, key;
    palette(entry, py, pcb, pcr, key);
    // The entry supplies just the key; the colour comes from the 8-bit arguments, cut to 6 bits
    // each.
    canvas[x + canvas_width * y] = (uint32_t(y8 >> 2) & 63u) | (uint32_t(cb8 >> 2) & 63u) << 6 |
                                   (uint32_t(cr8 >> 2) & 63u) << 12 | (key & 3u) << 18;
}

void vxproc_menu_gadget_driver::draw_hline_ycbcr(int x, int y, int length, int y8, int cb8, int cr8, int entry)
{
    if (y < 0 || y >= canvas_height)
        return;
    const int64_t from = std::max<int64_t>(0, x);
    const int64_t to = std::min<int64_t>(canvas_width, int64_t(x) + length);
    if (from >= to)
        return;
    // The pixel of put_pixel_ycbcr, worked out once for the line.
    uint32_t py, pcb, pcr, key;
    palette(entry, py, pcb, pcr, key);
    const uint32_t value = (uint32_t(y8 >> 2) & 63u) | (uint32_t(cb8 >> 2) & 63u) << 6 |
                           (uint32_t(cr8 >> 2) & 63u) << 12 | (key & 3u) << 18;
    std::fill(canvas + canvas_width * y + from, canvas + canvas_width * y + to, value);
}

void vxproc_menu_gadget_driver::rgb_to_ycbcr8(int r, int g, int b, int& y8, int& cb8, int& cr8)
{
    // The factors are in 1/1024. Black gives 16, 128, 128; white reaches 254 + 16 = 270 in Y and
    // is cut to 255, while its chroma stays at 128.
    y8 = std::min(((218 * r + 732 * g + 73 * b) >> 10) + 16, 255);
    cb8 = std::clamp(((-119 * r - 403 * g + 523 * b) >> 10) + 128, 0, 255);
    cr8 = std::clamp(((523 * r - 475 * g - 48 * b) >> 10) + 128, 0, 255);
}

void vxproc_menu_gadget_driver::blend_pixel(int x, int y, int entry, int c)
{
    if (!on_canvas(x, y))
        return;
    uint32_t py, pcb, pcr, key;
    palette(entry, py, pcb, pcr, key);
    c = std::clamp(c, 0, 255);
    uint32_t& p = canvas[x + canvas_width * y];
    const uint32_t colour[3] = {py >> 2, pcb >> 2, pcr >> 2};
    // The key is replaced, not mixed, even at coverage 0. Callers that want an untouched pixel
    // have to skip it, as draw_char does.
    uint32_t out = (key & 3u) << 18;
    for (int ch = 0; ch < 3; ++ch) {
        const uint32_t old = (p >> (6 * ch)) & 63u;
        // The weights are c and 256 - c, so coverage 255 leaves 1/256 of the old value: 63 over 0
        // becomes 63 * 255 >> 8 = 62.
        const uint32_t v = ((colour[ch] & 63u) * uint32_t(c) + old * uint32_t(256 - c)) >> 8;
        out |= (v & 63u) << (6 * ch);
    }
    p = out;
}

int vxproc_menu_gadget_driver::get_text_width(const uint16_t* units, int count) const
{
    if (units == nullptr || count <= 0 || !font_.loaded())
        return 0;
    int64_t width = 0;
    // The first unit picks the measure for the whole text. This branch skips the same codes as
    // draw_char and adds the same advances, so the sum equals the pen's movement when the text is
    // drawn.
    if (units[0] >= 32) {
        for (int i = 0; i < count; ++i) {
            if (units[i] >= 32 && units[i] != 0xFFFF)
                width += font_.get_char_info(units[i]).advance;
        }
    } else {
        // Each code counted has a gap of 2 after it, and the last gap is taken off again: a
        // control code followed by "AB" gives 18 + 18 - 2 = 34. Codes above 122 add nothing.
        for (int i = 0; i < count; ++i) {
            if (units[i] >= 32 && units[i] <= 122)
                width += fixed_widths[units[i] - 32] + 2;
        }
        width -= 2;
    }
    return int(std::clamp<int64_t>(width, -(1 << 24), 1 << 24));
}

int vxproc_menu_gadget_driver::draw_char(bool to_label, uint16_t code, int x, int y, int entry)
{
    // Control codes and 0xFFFF take no space. draw_text relies on this for the high halves of its
    // characters.
    if (code < 32 || code == 0xFFFF || !font_.loaded())
        return 0;
    const int w = font_.get_char_width(code);
    const glyph_info info = font_.get_char_info(code);
    // A blank glyph, or one whose box does not fit the pages, draws nothing but still moves the
    // pen, so the text after it keeps its place.
    if (w == 0 || !font_.box_valid(code))
        return info.advance;
    if (to_label) {
        // Labels receive the coverage itself; the palette entry plays no part.
        draw_label_glyph(code, w, info, x, y);
        return info.advance;
    }
    for (int i = 0; i < info.height; ++i) {
        const uint8_t* row = font_.get_char_ptr(code, i);
        if (row == nullptr)
            continue;
        const int64_t py = int64_t(y) + i + info.y_offset;
        for (int j = 0; j < w; ++j) {
            const int c = row[j];
            // Pixels without ink keep both their colour and their key.
            if (c == 0)
                continue;
            const int64_t px = int64_t(x) + j + info.x_offset;
            if (on_canvas(px, py))
                blend_pixel(int(px), int(py), entry, c);
        }
    }
    return info.advance;
}

void vxproc_menu_gadget_driver::draw_label_glyph(uint16_t code, int w, const glyph_info& info, int x, int y)
{
    if (label_cells_ == nullptr)
        return;
    const int64_t width = int64_t(1) << label_w_, height = int64_t(1) << label_h_;
    // The box starts inside out, so x1 > x0 holds at the end exactly when a cell was written. Its
    // right and bottom edges are exclusive.
    int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
    for (int i = 0; i < info.height; ++i) {
        const int64_t py = int64_t(y) + i + info.y_offset;
        if (py < 0 || py >= height)
            continue;
        const uint8_t* row = font_.get_char_ptr(code, i);
        if (row == nullptr)
            continue;
        // The bitmap's width is a power of two, so a shift finds the row.
        uint32_t* const cells = label_cells_ + (size_t(py) << label_w_);
        const int64_t left = int64_t(x) + info.x_offset;
        bool inked = false;
        for (int j = 0; j < w; ++j) {
            const int c = row[j];
            const int64_t px = left + j;
            if (c == 0 || px < 0 || px >= width)
                continue;
            // Overwrites instead of mixing: where glyphs overlap, the later one's inked cells win
            // and its empty ones leave the earlier ink.
            cells[px] = uint32_t(c);
            x0 = std::min(x0, px);
            x1 = std::max(x1, px + 1);
            inked = true;
        }
        if (inked) {
            y0 = std::min(y0, py);
            // Rows come in rising order, so the latest inked row is also the lowest.
            y1 = py + 1;
        }
    }
    if (x1 > x0)
        grow_label_ink(label_box{int(x0), int(y0), int(x1), int(y1)});
}

void vxproc_menu_gadget_driver::grow_label_ink(const label_box& inked)
{
    // clear_label_bitmap wipes no more than this box, so each write to the cells has to be
    // reported here or it would survive a clear. An empty box is replaced, not joined, as its 0, 0
    // corner would stretch the result.
    label_box& b = label_ink_;
    if (b.x1 <= b.x0)
        b = inked;
    else
        b = label_box{std::min(b.x0, inked.x0), std::min(b.y0, inked.y0), std::max(b.x1, inked.x1),
                      std::max(b.y1, inked.y1)};
}

void vxproc_menu_gadget_driver::draw_text(bool to_label, const uint16_t* units, int count, const gadget_rect& r,
                                          int alignment, int entry)
{
    if (units == nullptr || count <= 0)
        return;
    // Canvas text counts characters of two units each, low half first, so 3 characters mean 6
    // units in the array. A label's count is already in units.
    if (!to_label)
        count *= 2;
    const int64_t width = get_text_width(units, count);
    int64_t offset;
    // In a rectangle 100 wide, a text of 60 starts at 4, 20 or 40 for alignments 0, 1 and 2, and
    // at 0 for others. Text wider than the rectangle starts left of it when centred or
    // right-aligned; nothing here clips it to the rectangle.
    switch (alignment) {
    case 0: offset = 4; break;
    case 1: offset = (int64_t(r.width) - width) >> 1; break;
    case 2: offset = int64_t(r.width) - width; break;
    default: offset = 0; break;
    }
    // Centres the 28-row line: a rectangle 40 high starts it 6 rows down. The clamp keeps the
    // 64-bit result within int.
    const int y = int(std::clamp<int64_t>(int64_t(r.y) + ((int64_t(r.height) - font_driver::line_height) >> 1),
                                          INT32_MIN / 2, INT32_MAX / 2));
    std::vector<uint16_t> seen;
    int64_t ink_x0 = INT64_MAX, ink_y0 = INT64_MAX, ink_x1 = INT64_MIN, ink_y1 = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        const int64_t pen = std::clamp<int64_t>(int64_t(r.x) + offset, INT32_MIN / 2, INT32_MAX / 2);
        // The observer is told about canvas text alone. The codes collected are those draw_char
        // accepts, before it moves the pen.
        if (text_observer_ != nullptr && !to_label && units[i] >= 32 && units[i] != 0xFFFF && font_.loaded()) {
            seen.push_back(units[i]);
            const glyph_info g = font_.get_char_info(units[i]);
            // Mirrors draw_char's conditions for drawing, so blanks and glyphs with an unusable
            // box do not widen the ink. The box is not clipped to the canvas.
            if (font_.get_char_width(units[i]) > 0 && g.height > 0 && font_.box_valid(units[i])) {
                ink_x0 = std::min<int64_t>(ink_x0, pen + g.x_offset);
                ink_x1 = std::max<int64_t>(ink_x1, pen + g.x_offset + font_.get_char_width(units[i]));
                ink_y0 = std::min<int64_t>(ink_y0, int64_t(y) + g.y_offset);
                ink_y1 = std::max<int64_t>(ink_y1, int64_t(y) + g.y_offset + g.height);
            }
        }
        offset += draw_char(to_label, units[i], int(pen), y, entry);
    }
    if (text_observer_ != nullptr && !to_label) {
        gadget_rect ink{0, 0, 0, 0};
        if (ink_x1 > ink_x0)
            ink = gadget_rect{int32_t(ink_x0), int32_t(ink_y0), int32_t(ink_x1 - ink_x0), int32_t(ink_y1 - ink_y0)};
        // Also called when no code was drawable, with count 0 and an empty ink box. The codes live
        // in a local vector, so the pointer is good for the duration of the call only.
        text_observer_->text_drawn(r, seen.data(), int(seen.size()), ink);
    }
}

void vxproc_menu_gadget_driver::draw_text(const CStdStr& text, const gadget_rect& r, int alignment, int entry)
{
    // Each 32-bit character as its low unit, then its high unit.
    const int n = text.Length();
    // Texts from the language table are sign-extended: 0x8A9E is held as 0xFFFF8A9E and splits
    // into 0x8A9E and 0xFFFF. The high half is then 0 or 0xFFFF, and draw_char skips both.
    std::vector<uint16_t> units(size_t(2 * n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        const uint32_t c = uint32_t(text[size_t(i)]);
        units[2 * i] = uint16_t(c & 0xFFFFu);
        units[2 * i + 1] = uint16_t(c >> 16);
    }
    // Passes n, not 2 * n: the other overload doubles the count for canvas text itself.
    draw_text(false, units.data(), n, r, alignment, entry);
}

// --- label bitmap ------------------------------------------------------------

void vxproc_menu_gadget_driver::create_label_bitmap(int w, int h)
{
    // The arguments are exponents: 8 and 5 make 256 x 32 cells. The limit of 12 allows at most
    // 4096 x 4096 cells, 64 MiB.
    w = std::clamp(w, 0, 12);
    h = std::clamp(h, 0, 12);
    label_w_ = w;
    label_h_ = h;
    delete[] label_cells_;
    label_cells_ = new uint32_t[size_t(1) << (w + h)];
    label_ink_ = label_box{0, 0, 1 << w, 1 << h};  // not cleared: anything may be there
}

void vxproc_menu_gadget_driver::clear_label_bitmap()
{
    if (label_cells_ == nullptr)
        return;
    // Only the inked box is wiped, so a short label in a large bitmap is cheap to clear.
    const label_box b = label_ink_;
    if (b.x1 > b.x0)
        for (int y = b.y0; y < b.y1; ++y)
            std::memset(label_cells_ + (size_t(y) << label_w_) + size_t(b.x0), 0,
                        size_t(b.x1 - b.x0) * sizeof(uint32_t));
    label_ink_ = label_box{0, 0, 0, 0};
}

void vxproc_menu_gadget_driver::put_label_pixel(int x, int y, uint32_t value)
{
    if (label_cells_ == nullptr || x < 0 || y < 0 || x >= (1 << label_w_) || y >= (1 << label_h_))
        return;
    label_cells_[size_t(x) + (size_t(y) << label_w_)] = value;
    // A value of 0 grows the box too; that costs some clearing and changes no cell.
    grow_label_ink(label_box{x, y, x + 1, y + 1});
}

uint32_t vxproc_menu_gadget_driver::get_label_pixel(int x, int y) const
{
    // Outside the bitmap, or before one exists, the cell reads as empty.
    if (label_cells_ == nullptr || x < 0 || y < 0 || x >= (1 << label_w_) || y >= (1 << label_h_))
        return 0;
    return label_cells_[size_t(x) + (size_t(y) << label_w_)];
}
