/*
 * Draws the menu's information panels: a line of version texts, or three neighbouring pictures as
 * thumbnails with captions. draw_info_panel chooses by panel kind. For icons, a picture's mini
 * file is read into the page's icon buffer, drawn, and followed by its name file; the buffer holds
 * one picture at a time, so drawing must finish before the next read. Text is measured with the
 * gadget's own width function, both to space the version line and to cut texts at their right
 * limit. Files that cannot be opened lead to black icons, empty names or a shorter version line,
 * not to a failure.
 */
#include "menu/info_panels.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/file_io.h"
#include "board/unit_paths.h"
#include "platform/os.h"
#include "state/control_tree.h"
#include "render/stdstring.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

constexpr int entry_background = 0;
constexpr int entry_key = 2;
constexpr int entry_shadow = 6;
constexpr int entry_text = 15;
constexpr int align_left = 0;

constexpr gadget_rect system_line = {253, 464, 899, 32};
constexpr int icon_x0 = 499;
constexpr int icon_step = 200;
constexpr int icon_y = 110;
constexpr int caption_characters = 19;
// The renderer starts a left-aligned text this far into its rectangle.
constexpr int text_inset = 4;

constexpr const char* os_version_path = unit_paths::os_version_file;
constexpr int os_version_bytes = 50;
// One byte more than is read from the file, so a single word that fills all 50 bytes still has
// room for its terminator.
constexpr int os_word_bytes = os_version_bytes + 1;

// Indexed by picture kind minus 1, like name_paths below. A new kind needs an entry at the same
// place in both tables.
const char* const mini_paths[4] = {
    unit_paths::still_mini_pattern,
    unit_paths::clip_mini_pattern,
    unit_paths::logo_mini_pattern,
    unit_paths::ani_logo_mini_pattern,
};
const char* const name_paths[4] = {
    unit_paths::still_name_pattern,
    unit_paths::clip_name_pattern,
    unit_paths::logo_name_pattern,
    unit_paths::ani_logo_name_pattern,
};

// "" for a kind without files.
std::string picture_path(const char* const (&table)[4], int kind, int number)
{
    // Keeps the index below inside the table; callers take the empty path as no file and do not
    // try to open it.
    if (kind < picture_kind::still || kind > picture_kind::ani_logo)
        return "";
    char path[128];
    std::snprintf(path, sizeof path, table[kind - 1], number);
    return path;
}

int text_width(const vxproc_menu_gadget_driver& g, const std::wstring& text)
{
    std::wstring::size_type n = text.size();
    // Each character becomes two 16-bit units, low half first, so 'A' is passed as 0x0041, 0x0000.
    // The length handed over counts units, twice the number of characters.
    std::basic_string<uint16_t> units(2 * n, 0);
    for (std::wstring::size_type i = 0; i < n; ++i) {
        const uint32_t c = uint32_t(text[i]);
        units[2 * i] = uint16_t(c & 0xFFFFu);
        units[2 * i + 1] = uint16_t(c >> 16);
    }
    return g.get_text_width(units.data(), int(units.size()));
}

// A left-aligned text whose characters stop before the right coordinate:
// trailing characters that would cross it are left out.
void draw_clipped(vxproc_menu_gadget_driver& g, std::wstring text, const gadget_rect& r, int entry, int right)
{
    // Pixels left once the renderer's inset is taken off: a rectangle at x 505 with a right limit
    // of 600 leaves 91. The 64-bit sum cannot overflow.
    const int64_t room = int64_t(right) - r.x - text_inset;
    // The text is measured afresh after each character dropped. If not even one character fits,
    // the text ends up empty and nothing is drawn.
    while (!text.empty() && (room <= 0 || text_width(g, text) > room))
        text.pop_back();
    if (!text.empty())
        g.draw_text(CStdStr(text), r, align_left, entry);
}

void draw_narrow(vxproc_menu_gadget_driver& g, const char* text, const gadget_rect& r)
{
    g.draw_text(CStdStr(text), r, align_left, entry_text);
}

const char* model_name(int product_line, int variant)
{
    if (product_line == 3) {
        switch (variant) {
        case 0: return "QX-7400";
        case 1: return "QX-6800";
        case 2: return "QX-6800RT";
        default: return "QX-unknown";
        }
    }
    if (product_line == 4) {
        switch (variant) {
        case 0: return "PL-7400";
        case 1: return "PL-6800";
        default: return "PL-unknown";
        }
    }
    // Other product lines get an empty name. It still goes through the line writer as the first
    // text, so the later ones keep their places.
    return "";
}

// The first three blank-separated words of text; missing words are empty.
void split_words(const char* text, char (&words)[3][os_word_bytes])
{
    for (auto& w : words)
        w[0] = '\0';
    const char* p = text;
    for (auto& w : words) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        int n = 0;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            // Characters beyond the buffer are dropped but still stepped over, so the next word
            // starts after a blank and not in the middle of this one. At the end of the text p
            // stays on the terminator, which leaves the remaining words empty.
            if (n < os_word_bytes - 1)
                w[n++] = *p;
            ++p;
        }
        w[n] = '\0';
    }
}

}  // namespace

long file_size(FILE* f)
{
    // A null or unseekable file gives -1. On success the position is put back to the start, so
    // callers can read straight on.
    if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    return size;
}

void draw_info_panel(info_panel_page& page)
{
    switch (page.panel_kind) {
    case info_panel_kind::system_info: draw_system_info(page); break;
    case info_panel_kind::still_icons:
    case info_panel_kind::clip_icons:
    case info_panel_kind::logo_icons:
    // Subtracting 2 turns the panel kind into the picture kind that indexes the path tables, so
    // the two sets of constants must keep the same order.
    case info_panel_kind::ani_logo_icons: draw_picture_icons(page, page.panel_kind - 2); break;
    default: break;
    }
}

// The texts of the system line stand at fixed steps; one wider than its
// step (a long model name) pushes the next past its end by a space, and
// the texts after that keep their own places unless pushed in turn.
class system_line_writer {
public:
    explicit system_line_writer(vxproc_menu_gadget_driver& g) : g_(g), space_(text_width(g, L" ")) {}

    // The next text, step pixels after where the last one was meant to go.
    gadget_rect next(int step, const std::wstring& text)
    {
        // planned_ moves by the nominal steps alone, while end_ follows what was really placed.
        // With a first text 140 wide at 253 and a space of 5, end_ is 398; a step of 130 plans
        // 383, so the second text goes to 398. A further step of 210 plans 593, unaffected by the
        // push.
        planned_ += step;
        gadget_rect r = system_line;
        r.x = int(std::max<int64_t>(planned_, end_));
        end_ = int64_t(r.x) + text_width(g_, text) + space_;
        return r;
    }
    void draw(int step, const char* text)
    {
        std::wstring wide;
        // Going through unsigned char keeps bytes above 127 positive; a signed char would widen to
        // a negative value and be measured as another character.
        for (const char* p = text; *p != '\0'; ++p)
            wide.push_back(wchar_t(static_cast<unsigned char>(*p)));
        draw_narrow(g_, text, next(step, wide));
    }

private:
    vxproc_menu_gadget_driver& g_;
    const int space_;
    int64_t planned_ = system_line.x;
    int64_t end_ = system_line.x;
};

void draw_system_info(info_panel_page& page)
{
    vxproc_menu_gadget_driver* g = page.gadget;
    if (g == nullptr || page.version == nullptr)
        return;
    const CVX_Version_Info& v = *page.version;
    // Wipes the whole line first, since a shorter text would not cover what an earlier, longer one
    // left behind.
    g->fill_rect(system_line, entry_background);
    system_line_writer line(*g);

    const int variant = v.product_variant.get_int();
    line.draw(0, model_name(page.product_line, variant));

    char text[64];
    const uint32_t s = uint32_t(v.software_version.get_int());
    // The low byte holds the last two numbers as tens and units, and bits 8 to 15 are not shown:
    // 0x02010017 has low byte 23 and prints as v2.1.2.3.
    std::snprintf(text, sizeof text, "S/W: v%d.%d.%d.%d", int(s >> 24), int((s >> 16) & 0xFF), int((s & 0xFF) / 10),
                  int((s & 0xFF) % 10));
    line.draw(130, text);

    const uint32_t f = uint32_t(v.switcher_fpga_version.get_int());
    // Printed as hex digits, with the top two bits masked off: 0xD2345678 gives 1234-56-78.
    std::snprintf(text, sizeof text, "F/W: %04x-%02x-%02x", unsigned((f >> 16) & 0x3FFF), unsigned((f >> 8) & 0xFF),
                  unsigned(f & 0xFF));
    line.draw(210, text);

    const uint32_t k = uint32_t(v.keyboard_version.get_int());
    const int lo = int(k & 0xFF), hi = int((k >> 8) & 0xFF);
    // The low byte is read in two ways. Above 15, or on a variant above 0, its two halves are
    // separate numbers: 0x0123 gives v1.2.3. Otherwise it is one number followed by a fixed 0:
    // 0x0105 gives v1.5.0 on variant 0 but v1.0.5 on variant 1.
    if (lo > 15 || variant > 0)
        std::snprintf(text, sizeof text, "KBD: v%d.%d.%d", hi, lo >> 4, lo & 0x0F);
    else
        std::snprintf(text, sizeof text, "KBD: v%d.%d.0", hi, lo);
    line.draw(240, text);

    FILE* os_file = file_io::open_reported(os_version_path, false);
    // The texts drawn so far stay; the line simply ends after the keyboard version.
    if (os_file == nullptr)
        return;
    char raw[os_version_bytes + 1];
    const size_t got = std::fread(raw, 1, os_version_bytes, os_file);
    // fread adds no terminator. got is at most 50, the last index of raw.
    raw[got] = '\0';
    std::fclose(os_file);
    char words[3][os_word_bytes];
    split_words(raw, words);
    std::printf("OS Version: %s %s %s\n", words[0], words[1], words[2]);
    // The third word is shown as the bytes it holds, one character each.
    std::wstring os_text = L"OS: ";
    for (const char* p = words[2]; *p != '\0'; ++p)
        os_text.push_back(wchar_t(static_cast<unsigned char>(*p)));
    // The text comes from a file and may be of any width up to the bytes read, so this one is cut
    // at the canvas edge.
    draw_clipped(*g, os_text, line.next(180, os_text), entry_text, vxproc_menu_gadget_driver::canvas_width);
}

int read_mini_picture(info_panel_page& page, int kind, int number)
{
    const std::string path = picture_path(mini_paths, kind, number);
    std::printf("Read File: %s\n", path.c_str());
    FILE* f = path.empty() ? nullptr : file_io::open_reported(path.c_str(), false);
    if (f == nullptr) {
        // Clears the previous picture from the shared buffer; with version 0 returned, the caller
        // draws a black thumbnail.
        std::fill(std::begin(page.icon), std::end(page.icon), 0u);
        return 0;
    }
    // The size alone tells the layout: a header word, when there is one,
    // is skipped and not believed.
    const long words = std::max(file_size(f), 0L) / 4;
    int version = 0;
    bool header = false;
    if (words == mini_icon_pixels + 1) {
        header = true;
    } else if (words == icon_pixels) {
        version = 1;
    } else if (words == icon_pixels + 1) {
        version = 1;
        header = true;
    }
    if (header) {
        uint32_t skipped = 0;
        // The read matters for moving the file position past the header; its value is not used.
        if (std::fread(&skipped, 4, 1, f) != 1)
            skipped = 0;
    }
    std::printf("Mini Pic Version: %d\n", version);
    const size_t want = version != 0 ? icon_pixels : mini_icon_pixels;
    const size_t got = std::fread(page.icon, 4, want, f);
    // A short file shows black where it ends, never the last icon's pixels.
    std::fill(page.icon + got, page.icon + want, 0u);
    std::fclose(f);
    return version;
}

void read_picture_name(info_panel_page& /*page*/, int kind, int number, wchar_t out[picture_name_units + 1])
{
    uint16_t units[picture_name_units] = {};
    const std::string path = picture_path(name_paths, kind, number);
    if (FILE* f = path.empty() ? nullptr : file_io::open_reported(path.c_str(), false)) {
        int32_t count = 0;
        if (std::fread(&count, 4, 1, f) == 1) {
            // The count comes from the file, so it is limited to the size of units: a negative one
            // reads nothing and a huge one cannot run past the array.
            const size_t n = size_t(std::clamp<int32_t>(count, 0, picture_name_units));
            const size_t got = std::fread(units, 2, n, f);
            std::fill(units + got, units + picture_name_units, uint16_t(0));
        }
        std::fclose(f);
    }
    // When the file is missing or has no full count, units is still all zero and the name comes
    // out empty.
    for (int i = 0; i < picture_name_units; ++i)
        out[i] = wchar_t(units[i]);
    out[picture_name_units] = L'\0';
}

void draw_picture_icons(info_panel_page& page, int kind)
{
    vxproc_menu_gadget_driver* g = page.gadget;
    if (g == nullptr)
        return;
    // The chosen picture n goes in the middle, with n - 1 and n + 1 beside it. For n = 0 the left
    // place is -1, which gets a black icon and no caption. The 64-bit type lets n + 1 pass the int
    // range without overflowing.
    const int64_t n = page.number != nullptr ? page.number->get_int() : 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t m = n - 1 + i;
        const bool named = m >= 0 && m <= INT32_MAX;
        // Numbers outside the files' range have no thumbnail.
        const int file_number = named ? int(m) : -1;
        const int v = read_mini_picture(page, kind, file_number);
        std::printf("icon version: %d\n", v);
        const int x = icon_step * i + icon_x0;
        const int y = icon_y;
        // Version 1 pictures are drawn one to one; version 0 ones have their own, smaller row
        // length and are doubled in both directions below.
        if (v != 0) {
            for (int r = 0; r < icon_height; ++r)
                for (int c = 0; c < icon_width; ++c) {
                    const uint32_t p = page.icon[r * icon_width + c];
                    int y8, cb8, cr8;
                    vxproc_menu_gadget_driver::rgb_to_ycbcr8(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF),
                                                             y8, cb8, cr8);
                    g->put_pixel_ycbcr(x + c, y + r, y8, cb8, cr8, entry_key);
                }
        } else {
            for (int r = 0; r < mini_icon_height; ++r)
                for (int c = 0; c < mini_icon_width; ++c) {
                    const uint32_t p = page.icon[r * mini_icon_width + c];
                    int y8, cb8, cr8;
                    vxproc_menu_gadget_driver::rgb_to_ycbcr8(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF),
                                                             y8, cb8, cr8);
                    // d runs over a 2 by 2 block: its low bit is the column and its high bit the
                    // row, giving offsets (0,0), (1,0), (0,1) and (1,1).
                    for (int d = 0; d < 4; ++d)
                        g->put_pixel_ycbcr(x + 2 * c + (d & 1), y + 2 * r + (d >> 1), y8, cb8, cr8, entry_key);
                }
        }
        if (i == 1)
            g->draw_frame(gadget_rect{x - 1, y - 1, 194, 110}, 2, entry_key);
        if (!named)
            continue;
        wchar_t name[picture_name_units + 1];
        read_picture_name(page, kind, int(m), name);
        // "%d %ls", at most 19 characters.
        std::wstring text = std::to_wstring(m) + L" " + name;
        // The limit includes the number and the space, so picture 12 leaves 16 characters for its
        // name.
        if (text.size() > size_t(caption_characters))
            text.resize(size_t(caption_characters));
        const int right = x + icon_width;
        // The shadow goes first so that the text covers it. It sits one pixel right and down, and
        // its limit is one pixel further too, so both copies have the same room and lose the same
        // characters.
        draw_clipped(*g, text, gadget_rect{x + 7, y + 79, 24, 16}, entry_shadow, right + 1);
        draw_clipped(*g, text, gadget_rect{x + 6, y + 78, 24, 16}, entry_key, right);
    }
}
