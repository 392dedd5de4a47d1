// Writes the menu font "smooth28.fnt" from DejaVu Sans, rendered with
// FreeType into 8-bit coverage: a 28-pixel line, glyphs for codes 32 to 126,
// 160 to 255 and every character of a language file.
//
//   make_font [--font TTF] [--chars-from LANGUAGE_FILE] [--size PIXELS] FILE
//
// Layout (little-endian words): header of ten words (0 "VXFN", 1 format 1,
// 2 pixel size, 3 line height, 4 ascender, 5 spare, 6 page stride, 7 page
// rows, 8 page count, 9 glyph count), ten-word glyph records (code, x, y,
// width, height, x offset, y offset from the line top, advance, page,
// spare), then the pages of coverage bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/command_line.h"

namespace {

constexpr int line_height = 28;
constexpr int page_stride = 1024;

struct glyph {
    int32_t code, x, y, width, height, x_offset, y_offset, advance;
    std::vector<uint8_t> bitmap;
};

// The UTF-16LE characters of a language file (byte-order marks and line
// ends left out).
bool add_language_chars(const char* path, std::set<uint32_t>& codes)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    int lo;
    while ((lo = std::fgetc(f)) != EOF) {
        const int hi = std::fgetc(f);
        if (hi == EOF)
            break;
        const uint32_t u = uint32_t(lo) | uint32_t(hi) << 8;
        if (u >= 32 && u != 0xFEFF && u != 0xFFFE && (u < 0xD800 || u > 0xDFFF))
            codes.insert(u);
    }
    std::fclose(f);
    return true;
}

void put_word(std::vector<uint8_t>& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(u >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Writes the menu font \"smooth28.fnt\" from a TrueType font with FreeType: codes 32 to 126, "
                 "160 to 255 and every character of the language files given, on a 28-pixel line"};
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string out_path;
    std::vector<std::string> char_files;
    int pixels = 24;
    app.add_option("--font", font, "the TrueType font")->capture_default_str();
    app.add_option("--chars-from", char_files, "a language table whose characters the font must hold (repeatable)")
        ->allow_extra_args(false);
    app.add_option("--size", pixels, "the glyphs' pixel size")->check(CLI::Range(8, 64))->capture_default_str();
    app.add_option("file", out_path, "the font file to write")->required();
    if (const int end = tools::parse_command_line(app, "make_font", argc, argv); end >= 0)
        return end;

    std::set<uint32_t> codes;
    for (uint32_t c = 32; c <= 126; ++c)
        codes.insert(c);
    for (uint32_t c = 160; c <= 255; ++c)
        codes.insert(c);
    for (const auto& f : char_files) {
        if (!add_language_chars(f.c_str(), codes)) {
            std::fprintf(stderr, "make_font: cannot read %s\n", f.c_str());
            return 1;
        }
    }

    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0) {
        std::fprintf(stderr, "make_font: FreeType did not start\n");
        return 1;
    }
    if (FT_New_Face(lib, font.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "make_font: cannot open font %s\n", font.c_str());
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int descender = int(-(face->size->metrics.descender >> 6));
    // Centre the font's own height in the 28-pixel line.
    const int baseline = ascender + (line_height - (ascender + descender)) / 2;

    std::vector<glyph> glyphs;
    for (uint32_t code : codes) {
        if (code > 0xFFFE)
            continue;
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0 && code != 32 && code != 160)
            continue;  // the font has no such character: leave the code undefined
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            std::fprintf(stderr, "make_font: cannot render U+%04X\n", unsigned(code));
            return 1;
        }
        const FT_GlyphSlot s = face->glyph;
        glyph g{};
        g.code = int32_t(code);
        g.width = int32_t(s->bitmap.width);
        g.height = int32_t(s->bitmap.rows);
        g.x_offset = s->bitmap_left;
        g.y_offset = baseline - s->bitmap_top;
        g.advance = int32_t((s->advance.x + 32) >> 6);
        g.bitmap.resize(size_t(g.width) * size_t(g.height));
        for (int r = 0; r < g.height; ++r) {
            const unsigned char* row = s->bitmap.buffer + ptrdiff_t(r) * s->bitmap.pitch;
            std::memcpy(g.bitmap.data() + size_t(r) * size_t(g.width), row, size_t(g.width));
        }
        glyphs.push_back(std::move(g));
    }

    // Shelves across one page, a pixel apart.
    int x = 0, y = 0, shelf = 0;
    for (auto& g : glyphs) {
        if (x + g.width > page_stride) {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        g.x = x;
        g.y = y;
        x += g.width + 1;
        shelf = std::max(shelf, int(g.height));
    }
    const int rows = y + shelf + 1;

    std::vector<uint8_t> page(size_t(page_stride) * size_t(rows), 0);
    for (const auto& g : glyphs)
        for (int r = 0; r < g.height; ++r)
            std::memcpy(page.data() + size_t(g.y + r) * page_stride + size_t(g.x),
                        g.bitmap.data() + size_t(r) * size_t(g.width), size_t(g.width));

    std::vector<uint8_t> out;
    const int32_t header[10] = {0x4E465856, 1,           pixels, line_height, ascender,
                                0,          page_stride, rows,   1,           int32_t(glyphs.size())};
    for (int32_t w : header)
        put_word(out, w);
    for (const auto& g : glyphs) {
        const int32_t rec[10] = {g.code, g.x, g.y, g.width, g.height, g.x_offset, g.y_offset, g.advance, 0, 0};
        for (int32_t w : rec)
            put_word(out, w);
    }
    out.insert(out.end(), page.begin(), page.end());

    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    FILE* f = std::fopen(out_path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(out_path.c_str());
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "make_font: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
