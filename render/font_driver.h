// The menu font: an anti-aliased bitmap font with 8-bit coverage, loaded
// once from "/home/tarvos2/fonts/smooth28.fnt" and asked per 16-bit code.
//
// File (little-endian 32-bit words): a 10-word header (words 6 to 9: page
// stride, page rows, page count, glyph count), glyph-count 10-word records
// (`glyph_info`), then the pages, stride x rows coverage bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/unit_paths.h"

struct font_header {
    int32_t word[6];  // free for the font's writer
    int32_t page_stride;
    int32_t page_rows;
    int32_t page_count;
    int32_t glyph_count;
};
static_assert(sizeof(font_header) == 40, "font_header layout");

struct glyph_info {
    int32_t code;
    int32_t x;         // first column of the box in its page (bytes)
    int32_t y;         // first row of the box in its page
    int32_t width;     // pixels, one byte each
    int32_t height;    // rows
    int32_t x_offset;  // added to the pen position
    int32_t y_offset;  // added to the line top
    int32_t advance;   // pen movement after the glyph
    int32_t page;
    int32_t spare;
};
static_assert(sizeof(glyph_info) == 40, "glyph_info layout");

class font_driver {
public:
    static constexpr const char* font_path = unit_paths::font_file;
    static constexpr int line_height = 28;
    static constexpr int code_count = 65535;  // codes 0 to 65,534
    // What a file may declare; anything above is taken as a broken file.
    static constexpr int32_t max_page_side = 16384;
    static constexpr int32_t max_page_count = 64;
    static constexpr uint32_t max_page_bytes = 16u << 20;
    static constexpr uint32_t max_font_bytes = 64u << 20;

    font_driver() = default;
    ~font_driver();
    font_driver(const font_driver&) = delete;
    font_driver& operator=(const font_driver&) = delete;

    // "Loading font", the file, then "Font load ok" when it loaded.
    void load();
    // Loads from another path (tests, tools).
    void read_font_file(const char* path = font_path);
    // Loads from an open file; closes it.
    void read_font_stream(FILE* f);
    void release();

    bool loaded() const { return loaded_; }
    int highest_code() const { return highest_code_; }
    const font_header& header() const { return header_; }

    // Above the highest code: a warning and code 32's record.
    glyph_info get_char_info(uint16_t code) const;
    int get_char_width(uint16_t code) const;
    // Row `row` of the glyph's box; null outside it or when the record's
    // page or box does not fit the pages.
    const uint8_t* get_char_ptr(uint16_t code, int row) const;
    // The record's page index and box lie inside the pages.
    bool box_valid(uint16_t code) const;

private:
    void empty_tables();
    const glyph_info* record(uint16_t code) const;

    // The records in blocks of 256 codes, made for the codes a file holds:
    // a font covers a few blocks of the 65,535 codes.
    static constexpr int block_codes = 256;
    static constexpr int block_count = (code_count + block_codes - 1) / block_codes;
    glyph_info* slot(int code);  // null when out of memory

    font_header header_{};
    bool loaded_ = false;
    bool have_table_ = false;
    glyph_info* blocks_[block_count] = {};
    uint8_t** pages_ = nullptr;
    int32_t page_table_count_ = 0;
    uint32_t page_size_ = 0;
    int highest_code_ = 0;
};
