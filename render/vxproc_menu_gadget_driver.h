// The menu overlay renderer: the 1152 x 512 menu canvas of overlay pixels,
// its transfer to the switcher FPGA's frame store (two banks, changed
// blocks only), the per-field window, flags, palette and keys in the
// register image, and the multiviewer's label coverage bitmap.
//
// Overlay pixel: bits 0-5 Y, 6-11 Cb, 12-17 Cr (top 6 bits of 8-bit
// levels), 18-19 the key of the palette entry it was drawn with.
//
// Drawing and transfers run on the menu thread; set_position in the field
// job; the label bitmap in the field job (cleared by set_std).
#pragma once

#include <cstdint>

#include "board/register_image.h"
#include "render/font_driver.h"
#include "render/stdstring.h"

struct video_format;

struct gadget_rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(gadget_rect) == 16, "gadget_rect layout");

struct gadget_size {
    int32_t width;
    int32_t height;
};

// Words of menu_overlay_registers (from reg1_block::overlay).
namespace overlay_reg {
constexpr int marker = 0;
constexpr int flags = 1;  // bit 0 menu visible, bit 2 field-height window
constexpr int x0 = 2;
constexpr int x1 = 3;
constexpr int y0 = 4;
constexpr int y1 = 5;
constexpr int palette_y = 6;     // + entry
constexpr int palette_cb = 22;   // + entry
constexpr int palette_cr = 38;   // + entry
constexpr int palette_key = 54;  // + entry
constexpr int words = 70;
constexpr uint32_t flag_visible = 1;
constexpr uint32_t flag_field_window = 4;
}  // namespace overlay_reg

// Told of every text drawn on the canvas (tests that check where texts
// land): the rectangle asked for, the characters (one unit each; the high
// units of the wide characters left out) and the box the glyphs' ink
// covers (width 0 when nothing is inked).
class menu_text_observer {
public:
    virtual void text_drawn(const gadget_rect& rect, const uint16_t* chars, int count, const gadget_rect& ink) = 0;

protected:
    ~menu_text_observer() = default;
};

class vxproc_menu_gadget_driver {
public:
    static constexpr int canvas_width = 1152;
    static constexpr int canvas_height = 512;
    static constexpr int canvas_pixels = canvas_width * canvas_height;
    static constexpr int canvas_words = canvas_pixels / 3 * 2;  // packed
    static constexpr int palette_entries = 16;
    static constexpr int plane_frame = 190;  // store frames 190 and 191 are the banks
    static constexpr int scaled_width = 768;
    static constexpr int scaled_height = 341;
    static constexpr int scaled_pixels = scaled_width * scaled_height;
    // Blocks of each transfer mode, in words.
    static constexpr int interlaced_block = 1536;
    static constexpr int scaled_block = 1280;
    static constexpr int progressive_block = 256;
    static constexpr int interlaced_blocks = 256;
    static constexpr int scaled_blocks = scaled_pixels / 1920 + 1;      // 137
    static constexpr int progressive_blocks = canvas_pixels / 384 + 1;  // 1,537

    vxproc_menu_gadget_driver();
    ~vxproc_menu_gadget_driver();
    vxproc_menu_gadget_driver(const vxproc_menu_gadget_driver&) = delete;
    vxproc_menu_gadget_driver& operator=(const vxproc_menu_gadget_driver&) = delete;

    // --- set-up and per field (main_driver) ---------------------------------
    // overlay: Reg1 from reg1_block::overlay; still_block: Reg1 from
    // reg1_block::still_store (the overlay writes its menu_plane_address).
    void initialise(const video_format* format, uint32_t* overlay, uint32_t* still_block);
    // menu_settings: menu_style, menu_position, menu_key_mode (state words
    // 96 to 98).
    void set_position(int32_t* menu_settings, uint32_t* overlay);
    // The palette's part of those settings alone (entry 4's colour, the
    // keys), into the overlay block: the menu pump writes it again as it
    // hands a command over, so the command draws with the settings in force.
    void set_menu_look(int32_t style, int32_t key_mode);

    // --- menu state (menu thread) ---------------------------------------------
    // A hardware standard 0..10, or -1 to re-send in the present form.
    void set_std(int standard);
    void set_menu_on(bool on) { menu_on_ = on; }
    void hide_menu();
    gadget_size get_canvas_size() const { return {canvas_width, canvas_height}; }
    void transfer_canvas();

    // --- palette ----------------------------------------------------------------
    void load_default_palette();
    void set_default_window();
    // Y, Cb, Cr as 10-bit levels; the key as given.
    void set_palette_entry(int entry, int y, int cb, int cr,
                           int key);  // of the interface the unit is built to; not called yet

    // --- drawing (canvas coordinates, palette entries 0..15) --------------------
    void put_pixel(int x, int y, int entry);
    void draw_hline(int x, int y, int length, int entry);
    void draw_vline(int x, int y, int length, int entry);  // of the interface the unit is built to; not called yet
    void fill_rect(const gadget_rect& r, int entry);
    void draw_frame(const gadget_rect& r, int thickness, int entry);
    // Y, Cb, Cr as 10-bit levels, amount out of 256.
    void fill_gradient(const gadget_rect& r, int entry, int y, int cb, int cr, int amount);
    void put_pixel_ycbcr(int x, int y, int y8, int cb8, int cr8, int entry);
    void draw_hline_ycbcr(int x, int y, int length, int y8, int cb8, int cr8, int entry);
    static void rgb_to_ycbcr8(int r, int g, int b, int& y8, int& cb8, int& cr8);
    // to_label false: units are the characters of a wide string seen as
    // 16-bit units (low, then high), count the number of characters;
    // to_label true: count 16-bit units into the label bitmap.
    void draw_text(bool to_label, const uint16_t* units, int count, const gadget_rect& r, int alignment, int entry);
    // A menu text on the canvas.
    void draw_text(const CStdStr& text, const gadget_rect& r, int alignment, int entry);
    int get_text_width(const uint16_t* units, int count) const;
    int draw_char(bool to_label, uint16_t code, int x, int y, int entry);
    void blend_pixel(int x, int y, int entry, int coverage);

    // --- label bitmap (multiviewer) ------------------------------------------
    // 2^w x 2^h cells; the multiviewer uses 8 and 5.
    void create_label_bitmap(int w, int h);
    void clear_label_bitmap();
    void put_label_pixel(int x, int y, uint32_t value);
    uint32_t get_label_pixel(int x, int y) const;
    int label_width() const { return label_cells_ != nullptr ? 1 << label_w_ : 0; }
    int label_height() const { return label_cells_ != nullptr ? 1 << label_h_ : 0; }
    // The bitmap itself, label_width() cells a row; null before it is created.
    const uint32_t* label_cells() const { return label_cells_; }
    // Cells [x0, x1) x [y0, y1) hold all the ink: every cell outside is 0.
    // A clear empties it and a pixel put grows it, so a label clears and
    // sends only the cells its text may have touched.
    struct label_box {
        int x0, y0, x1, y1;
    };
    label_box label_ink() const { return label_ink_; }

    // --- for the multiviewer and for tests ----------------------------------
    font_driver& font() { return font_; }
    const font_driver& font() const { return font_; }
    uint32_t canvas_pixel(int x, int y) const;
    int current_standard() const { return current_std_; }
    int bank() const;
    bool scaled() const { return scaled_; }
    void set_text_observer(menu_text_observer* o) { text_observer_ = o; }

private:
    // draw_char's label half: put_label_pixel for each inked point of the
    // glyph, the ink box grown once for the glyph rather than per point.
    void draw_label_glyph(uint16_t code, int w, const glyph_info& info, int x, int y);
    // The ink box made to take in a non-empty box of inked cells.
    void grow_label_ink(const label_box& inked);

    void span(int64_t x, int64_t y, int64_t length, bool vertical, int entry);
    void palette(int entry, uint32_t& y, uint32_t& cb, uint32_t& cr, uint32_t& key) const;
    // The canvas pixel of a palette entry.
    uint32_t pixel_value(int entry) const;

    font_driver font_;  // first member
    int current_std_ = 11;
    int previous_std_ = 11;
    const video_format* format_ = nullptr;
    uint32_t* overlay_ = nullptr;
    bool menu_on_ = false;
    uint32_t* still_block_ = nullptr;
    bool initialised_ = false;
    bool scaled_ = false;
    int label_w_ = 0;
    int label_h_ = 0;
    uint32_t* label_cells_ = nullptr;
    label_box label_ink_{0, 0, 0, 0};
    menu_text_observer* text_observer_ = nullptr;
};
