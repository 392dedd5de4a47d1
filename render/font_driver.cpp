/*
 * Loads a font file into memory and answers, for a character code, with its glyph record, its
 * width or the address of one of its rows. The file holds a header, a glyph table and pages; the
 * header is checked against limits, and against the file's size where that can be found, before
 * tables are allocated from it. Records go into blocks made on demand, and each names a page and a
 * box within it. loaded_ and highest_code_ are set only after the last page is read, and a load
 * that fails part-way is emptied again.
 */
#include "render/font_driver.h"
#include "board/console_lines.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "board/file_io.h"

namespace {

// A 40-byte record of ten little-endian words.
void words_from_bytes(const unsigned char* b, int32_t* out, int n)
{
    for (int i = 0; i < n; ++i) {
        // Built byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 0x201.
        // The widening comes before the shift, since a top byte of 0x80 or more would overflow a
        // signed int.
        const uint32_t v = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                           uint32_t(b[4 * i + 3]) << 24;
        out[i] = static_cast<int32_t>(v);
    }
}

bool read_words(FILE* f, int32_t* out, int n)
{
    unsigned char b[40];
    // The buffer holds ten words, so a larger n is refused; on a short read `out` is left
    // untouched.
    if (n > 10 || std::fread(b, 4, size_t(n), f) != size_t(n))
        return false;
    words_from_bytes(b, out, n);
    return true;
}

}  // namespace

font_driver::~font_driver() { release(); }

void font_driver::release()
{
    // Each pointer is nulled once freed, so a second release, as in a failed load followed by the
    // destructor, does no harm.
    for (glyph_info*& b : blocks_) {
        delete[] b;
        b = nullptr;
    }
    have_table_ = false;
    if (pages_ != nullptr) {
        // Entries a broken-off load never reached are null, and delete[] accepts null.
        for (int32_t i = 0; i < page_table_count_; ++i)
            delete[] pages_[i];
        delete[] pages_;
        pages_ = nullptr;
    }
    page_table_count_ = 0;
    loaded_ = false;
    highest_code_ = 0;
}

void font_driver::empty_tables()
{
    // A table once made stays (empty) for the next load.
    const bool keep = have_table_;
    release();
    have_table_ = keep;
}

glyph_info* font_driver::slot(int code)
{
    // The caller has checked that code lies within 0 to code_count - 1. A new block is
    // value-initialised, so codes the file does not list read as empty records.
    glyph_info*& b = blocks_[code / block_codes];
    if (b == nullptr)
        b = new (std::nothrow) glyph_info[block_codes]();
    return b != nullptr ? &b[code % block_codes] : nullptr;
}

void font_driver::load()
{
    std::puts("Loading font");
    read_font_file();
    if (loaded_)
        console_line::font_load_ok.print();
}

void font_driver::read_font_file(const char* path)
{
    // The old font goes before the new file is opened, so after a missing file there is no font at
    // all.
    release();
    // Pages, glyph table and header; a file beyond that is no font.
    constexpr std::size_t most = std::size_t(max_font_bytes) + std::size_t(code_count) * sizeof(glyph_info) + 40;
    file_io::read_result why = file_io::read_result::ok;
    FILE* f = file_io::open_for_reading(path, most, why);
    if (f == nullptr) {
        if (why != file_io::read_result::missing)
            std::printf("font_driver::read_font_file: %s\n", file_io::describe(path, why, most).c_str());
        console_line::font_load_failed.print();
        return;
    }
    // Hands the file over: read_font_stream closes it on every way out.
    read_font_stream(f);
}

void font_driver::read_font_stream(FILE* f)
{
    empty_tables();
    // A file that is short or whose counts do not fit is not taken: what
    // it declares sizes the allocations and the row pointers.
    auto fail = [&](const char* why) {
        std::printf("font_driver::read_font_file: %s\n", why);
        console_line::font_load_failed.print();
        // Frees the blocks and pages taken so far.
        empty_tables();
        std::fclose(f);
    };
    int32_t h[10];
    if (!read_words(f, h, 10)) {
        fail("short header");
        return;
    }
    std::memcpy(&header_, h, sizeof header_);
    // Ends the load without a failure message; loaded_ stays false, so load() prints no success
    // line either.
    if (header_.glyph_count <= 0) {
        std::fclose(f);
        return;
    }
    const font_header& fh = header_;
    if (fh.glyph_count > code_count || fh.page_stride <= 0 || fh.page_stride > max_page_side || fh.page_rows <= 0 ||
        fh.page_rows > max_page_side || fh.page_count <= 0 || fh.page_count > max_page_count) {
        fail("header out of range");
        return;
    }
    // Multiplied in 64 bits: in 32 bits, 65,536 x 65,536 would wrap to 0 and slip under the
    // limits.
    const uint64_t page_bytes = uint64_t(fh.page_stride) * uint64_t(fh.page_rows);
    if (page_bytes > max_page_bytes || page_bytes * uint64_t(fh.page_count) > max_font_bytes) {
        fail("pages too large");
        return;
    }
    page_size_ = uint32_t(page_bytes);
    // Nothing is allocated for data the file does not hold.
    const long here = std::ftell(f);
    // A stream that cannot seek skips this test; the short-read checks below still catch missing
    // data.
    if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        // With 40-byte records, 100 glyphs and 2 pages of 256 x 256 need 4,000 + 131,072 = 135,072
        // bytes after the header.
        const uint64_t need = uint64_t(fh.glyph_count) * sizeof(glyph_info) + page_bytes * uint64_t(fh.page_count);
        if (end < here || uint64_t(end - here) < need || std::fseek(f, here, SEEK_SET) != 0) {
            fail("file shorter than its header says");
            return;
        }
    }

    have_table_ = true;
    int highest = 0;
    for (int32_t i = 0; i < fh.glyph_count; ++i) {
        glyph_info g;
        int32_t w[10];
        if (!read_words(f, w, 10)) {
            fail("short glyph table");
            return;
        }
        std::memcpy(&g, w, sizeof g);
        // A record outside the code range is skipped without failing the load. When a code comes
        // twice, the later record wins.
        if (g.code < 0 || g.code >= code_count)
            continue;
        glyph_info* to = slot(g.code);
        if (to == nullptr) {
            fail("no memory");
            return;
        }
        *to = g;
        if (g.code > highest)
            highest = g.code;
    }
    pages_ = new (std::nothrow) uint8_t*[size_t(fh.page_count)]();
    if (pages_ == nullptr) {
        fail("no memory");
        return;
    }
    // Set before the pages are read, so that release frees those already allocated when a later
    // one fails.
    page_table_count_ = fh.page_count;
    for (int32_t p = 0; p < fh.page_count; ++p) {
        pages_[p] = new (std::nothrow) uint8_t[page_size_];
        if (pages_[p] == nullptr) {
            fail("no memory");
            return;
        }
        if (std::fread(pages_[p], 1, page_size_, f) != page_size_) {
            fail("short page data");
            return;
        }
    }
    highest_code_ = highest;
    loaded_ = true;
    std::fclose(f);
}

const glyph_info* font_driver::record(uint16_t code) const
{
    static const glyph_info none{};
    // Null means no table or a code out of range; a code whose block was never made gets the
    // shared empty record instead.
    if (!have_table_ || code >= code_count)
        return nullptr;
    const glyph_info* b = blocks_[code / block_codes];
    return b != nullptr ? &b[code % block_codes] : &none;
}

glyph_info font_driver::get_char_info(uint16_t code) const
{
    // Code 32, the space, stands in for a code beyond the font.
    if (int(code) > highest_code_) {
        std::printf("font_driver::get_char_info: Warning - text value (0x%x) too high\n", unsigned(code));
        code = 32;
    }
    const glyph_info* g = record(code);
    return g != nullptr ? *g : glyph_info{};
}

int font_driver::get_char_width(uint16_t code) const
{
    // Unlike get_char_info, a code beyond the font gets width 0 here and not that of code 32.
    if (int(code) > highest_code_)
        return 0;
    const glyph_info* g = record(code);
    return g != nullptr ? g->width : 0;
}

bool font_driver::box_valid(uint16_t code) const
{
    if (!loaded_ || int(code) > highest_code_)
        return false;
    // The load does not check a record's page and box, so they are checked here before an address
    // is formed from them.
    const glyph_info* g = record(code);
    if (g == nullptr || g->page < 0 || g->page >= page_table_count_)
        return false;
    if (g->x < 0 || g->y < 0 || g->width < 0 || g->height < 0)
        return false;
    // Summed in 64 bits so that a huge x cannot overflow. With a stride of 256, x 250 and width 6
    // just fit; width 7 does not.
    return int64_t(g->x) + g->width <= header_.page_stride && int64_t(g->y) + g->height <= header_.page_rows;
}

const uint8_t* font_driver::get_char_ptr(uint16_t code, int row) const
{
    if (int(code) > highest_code_) {
        std::printf("font_driver::get_char_ptr: Warning - text value (0x%x) too high\n", unsigned(code));
        return nullptr;
    }
    if (!box_valid(code))
        return nullptr;
    const glyph_info& g = *record(code);
    // A glyph of height 0 passes box_valid but has no row to give.
    if (row < 0 || row >= g.height)
        return nullptr;
    // With stride 256, y 10, row 3 and x 5 the offset is 13 x 256 + 5 = 3,333. The address points
    // into the page itself and holds only until the next load or release.
    return pages_[g.page] + size_t(g.y + row) * size_t(header_.page_stride) + size_t(g.x);
}
