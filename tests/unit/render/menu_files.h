// Files for the menu tests, written through the board's file system, and a
// builder of font files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.h"
#include "render/font_driver.h"

namespace menu_test {

// A board path no other test of this process uses (the process has a unit
// root of its own).
inline std::string unique_path(const std::string& name)
{
    static int serial = 0;
    return "/menu_test_" + std::to_string(serial++) + "_" + name;
}

inline bool write_board_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = os::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline void put_word(std::vector<uint8_t>& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A font file as the loader reads it: header, records, pages.
struct font_file {
    int32_t stride = 16;
    int32_t rows = 16;
    int32_t page_count = 1;
    int32_t glyph_count = -1;  // -1: the number of records
    std::vector<glyph_info> glyphs;
    std::vector<std::vector<uint8_t>> pages;  // each stride x rows (filled up with 0)

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        for (int i = 0; i < 6; ++i)
            put_word(out, 0);
        put_word(out, stride);
        put_word(out, rows);
        put_word(out, page_count);
        put_word(out, glyph_count >= 0 ? glyph_count : int32_t(glyphs.size()));
        for (const auto& g : glyphs) {
            const int32_t w[10] = {g.code, g.x, g.y, g.width, g.height, g.x_offset, g.y_offset, g.advance, g.page, 0};
            for (int32_t v : w)
                put_word(out, v);
        }
        // Pages of a sane size are filled up; others are written as given.
        const int64_t page_bytes = int64_t(stride) * rows;
        for (auto p : pages) {
            if (page_bytes > 0 && page_bytes <= (1 << 20))
                p.resize(size_t(page_bytes), 0);
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    }
};

// The fixture font: one 16 x 16 page; 'A' (65) a 3 x 2 box at (2, 1) with
// coverage 10 * column + row + 1 (row 0: 1, 11, 21; row 1: 2, 12, 22),
// offsets 1 and 5, advance 7; space (32) no box, advance 4; 'B' (66) a 2 x 2
// solid box (coverage 255) at (8, 8), offsets 0 and 0, advance 3.
inline font_file fixture_font()
{
    font_file f;
    f.glyphs.push_back(glyph_info{65, 2, 1, 3, 2, 1, 5, 7, 0, 0});
    f.glyphs.push_back(glyph_info{32, 0, 0, 0, 0, 0, 0, 4, 0, 0});
    f.glyphs.push_back(glyph_info{66, 8, 8, 2, 2, 0, 0, 3, 0, 0});
    std::vector<uint8_t> page(256, 0);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 2; ++row)
            page[size_t((1 + row) * 16 + 2 + col)] = uint8_t(10 * col + row + 1);
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 2; ++row)
            page[size_t((8 + row) * 16 + 8 + col)] = 255;
    f.pages.push_back(page);
    return f;
}

// Writes the file and returns its board path.
inline std::string write_font(const font_file& f)
{
    const std::string path = unique_path("font.fnt");
    write_board_file(path, f.bytes());
    return path;
}

// UTF-16LE bytes of units.
inline std::vector<uint8_t> utf16le(const std::u16string& s)
{
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

}  // namespace menu_test
