// The information panels and picture icons drawn into the overlay renderer:
// the version texts, the OS version file, thumbnails of both sizes and their
// files, names and shadowed captions clipped to their icon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "state/video_format.h"
#include "unit/render/menu_files.h"
#include "platform/os.h"
#include "sim/picture.h"
#include "sim/virtual_board.h"
#include "state/control_tree.h"
#include "test_pictures.h"
#include "unit/board/board_fixture.h"
#include "unit/guarded_pipe.h"
#include "menu/info_panels.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

using gd = vxproc_menu_gadget_driver;

// Draws the information panels and picture icons into gadget a and checks the canvas, the printed
// lines and the buffers read from files. Where a whole line of text is known, the test draws the
// same text into gadget b and requires the two canvases to be equal; for icons it probes single
// pixels and counts inked columns. Tests first write the files the panel reads below
// /home/tarvos2, then set the page's version or number pointer and its kind, and then draw. The
// last test draws both panels with the built font and saves the result as a picture.
constexpr video_format fmt_1080p{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 60, false, false};
constexpr int glyph_advance = 12;
// With 3 inked columns to a visible character and 9 blank ones after it, a count of inked columns
// converts straight to characters: "10 Blue" has 6 visible ones and gives 18.
constexpr int glyph_width = 3;

// Every printable character a solid 3 x 5 box, 12 apart; the space has none.
menu_test::font_file box_font()
{
    menu_test::font_file f;
    for (int c = 32; c < 127; ++c)
        f.glyphs.push_back(glyph_info{c, 0, 0, c == 32 ? 0 : glyph_width, c == 32 ? 0 : 5, 0, 10, glyph_advance, 0, 0});
    std::vector<uint8_t> page(256, 0);
    // The page is laid out 16 bytes to a row, so the box covers bytes 0 to 2, 16 to 18 and so on
    // to 64 to 66.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < glyph_width; ++col)
            page[size_t(row * 16 + col)] = 255;
    f.pages.push_back(page);
    return f;
}

void put_words(std::vector<uint8_t>& out, const std::vector<uint32_t>& words)
{
    for (uint32_t w : words)
        menu_test::put_word(out, int32_t(w));
}

// Parents come before children because mkdir makes one level at a time. The results are ignored,
// so directories that already exist do no harm.
void make_dirs()
{
    for (const char* d :
         {"/home", "/home/tarvos2", "/home/tarvos2/config", "/home/tarvos2/user_data", "/home/tarvos2/user_data/stills",
          "/home/tarvos2/user_data/clips", "/home/tarvos2/user_data/logos", "/home/tarvos2/user_data/ani_logos"})
        os::mkdir(d, 0775);
}

// The kind serves twice, as the plural directory and as the file's prefix: "still" and 10 give
// stills/still010.mini. The number is padded to three characters, sign included, so -1 would read
// -01.
std::string mini_path(const char* kind, int n)
{
    char p[128];
    std::snprintf(p, sizeof p, "/home/tarvos2/user_data/%ss/%s%03d.mini", kind, kind, n);
    return p;
}

std::string name_path(const char* kind, int n)
{
    char p[128];
    std::snprintf(p, sizeof p, "/home/tarvos2/user_data/%ss/%s%03d.name", kind, kind, n);
    return p;
}

// ASSERT_TRUE needs a void function and returns from this helper alone: after a failed write the
// calling test carries on, with the failure recorded.
void write_mini(const std::string& path, const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    put_words(bytes, words);
    ASSERT_TRUE(menu_test::write_board_file(path, bytes));
}

// A name file is a 32-bit count, low byte first, followed by UTF-16 units. The count is passed
// separately from the text so that a test can write one that disagrees with it.
void write_name(const std::string& path, int32_t count, const std::u16string& units)
{
    // The file's size is known: its bytes are placed, not appended.
    const std::vector<uint8_t> text = menu_test::utf16le(units);
    std::vector<uint8_t> bytes(4 + text.size());
    // The cast to unsigned makes the shift well defined for negative counts: -5 is written as FB
    // FF FF FF.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(i)] = uint8_t(uint32_t(count) >> (8 * i));
    std::copy(text.begin(), text.end(), bytes.begin() + 4);
    ASSERT_TRUE(menu_test::write_board_file(path, bytes));
}

// Gadget a receives what the panel code draws and b is the reference a test draws by hand. Both
// start with the same font and the same fill, and the comparison covers the whole canvas, so a
// stray pixel far from the panel's line fails a test too.
class InfoPanels : public board_test::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        make_dirs();
        // The font file has to exist before the loop below, where both gadgets read it by path.
        font_path = menu_test::write_font(box_font());
        ::testing::internal::CaptureStdout();
        for (gd* g : {&a, &b}) {
            g->initialise(&format, overlay.data(), still.data());
            g->font().read_font_file(font_path.c_str());
            g->fill_rect(gadget_rect{0, 0, gd::canvas_width, gd::canvas_height}, 4);
        }
        ::testing::internal::GetCapturedStdout();
        page = std::make_unique<info_panel_page>();
        page->gadget = &a;
        page->product_line = 3;
    }

    // Runs f and returns what it printed. The flush moves buffered text into the capture before it
    // is taken. Google Test allows one stdout capture at a time, so f must not call quiet itself.
    template <typename F>
    std::string quiet(F f)
    {
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // Canvas differences between a and b.
    int differences() const
    {
        int n = 0;
        for (int y = 0; y < gd::canvas_height; ++y)
            for (int x = 0; x < gd::canvas_width; ++x)
                n += a.canvas_pixel(x, y) != b.canvas_pixel(x, y);
        return n;
    }

    // Solid text blends to within one level of its colour.
    static bool near(uint32_t p, uint32_t colour)
    {
        // A pixel holds three channels of 6 bits, in bits 0 to 5, 6 to 11 and 12 to 17. Higher
        // bits are ignored, so either side may be passed with or without the 0x3FFFF mask.
        for (int ch = 0; ch < 3; ++ch) {
            const int d = int((p >> (6 * ch)) & 63u) - int((colour >> (6 * ch)) & 63u);
            if (d < -1 || d > 1)
                return false;
        }
        return true;
    }

    // Columns of x0..x1 with a pixel of that colour in rows y0..y1 of a.
    int ink_columns(int x0, int x1, int y0, int y1, uint32_t colour) const
    {
        // All four bounds are inclusive. The inner loop stops at the first matching row, so a
        // column counts once however tall its ink is.
        int n = 0;
        for (int x = x0; x <= x1; ++x) {
            bool ink = false;
            for (int y = y0; y <= y1 && !ink; ++y)
                ink = near(a.canvas_pixel(x, y), colour);
            n += ink;
        }
        return n;
    }

    // Finds the pixel value of a colour entry by drawing it at b's corner and reading it back.
    // That pixel of b stays changed, so a later differences() could count it.
    uint32_t colour_of(int entry)
    {
        b.put_pixel(0, 0, entry);
        return b.canvas_pixel(0, 0);
    }

    // The format and the two word arrays are declared before a and b, which are given their
    // addresses: members are destroyed in reverse order, so the arrays outlive the gadgets.
    video_format format = fmt_1080p;
    std::array<uint32_t, overlay_reg::words> overlay{};
    std::array<uint32_t, 64> still{};
    gd a, b;
    std::string font_path;
    std::unique_ptr<info_panel_page> page;
};

// --- system information ---------------------------------------------------------

struct version_case {
    const char* name;
    int product_line;
    int32_t variant;
    int32_t software;
    int32_t fpga;
    int32_t keyboard;
    const char* texts[4];  // model, S/W, F/W, KBD
};

TEST_F(InfoPanels, SystemLineShowsTheVersionWordsInTheirFormats)
{
    // clang-format off
    const version_case cases[] = {
        {"main model", 3, 0, 0x01020345, 0x00123456, 0x0312, {"QX-7400", "S/W: v1.2.6.9", "F/W: 0012-34-56", "KBD: v3.1.2"}},
        {"keyboard below 16 on a main model", 3, 0, 0x01030013, 0x4000ABCD, 0x0305,
         {"QX-7400", "S/W: v1.3.1.9", "F/W: 0000-ab-cd", "KBD: v3.5.0"}},
        {"small model", 3, 1, 0, 0, 0x0305, {"QX-6800", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v3.0.5"}},
        {"RT model", 3, 2, 0, 0, 0, {"QX-6800RT", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v0.0.0"}},
        {"line 3 unknown", 3, 7, 0, 0, 0, {"QX-unknown", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v0.0.0"}},
        {"line 4", 4, 1, 0, 0, 0, {"PL-6800", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v0.0.0"}},
        {"line 4 unknown", 4, 2, 0, 0, 0, {"PL-unknown", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v0.0.0"}},
        {"no line", 0, 0, 0, 0, 0, {"", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v0.0.0"}},
    };
    // clang-format on
    os::unlink("/home/tarvos2/config/os_version");
    for (const version_case& c : cases) {
        SCOPED_TRACE(c.name);
        status_section st{};
        CVX_Version_Info v(&st);
        // The words are filled in after v was built on st, which works because v refers to the
        // section and its words are looked up when the panel draws.
        st.product_variant = c.variant;
        st.software_version = c.software;
        st.switcher_fpga_version = c.fpga;
        st.keyboard_version = c.keyboard;
        page->version = &v;
        page->product_line = c.product_line;
        page->panel_kind = info_panel_kind::system_info;
        quiet([&] { draw_info_panel(*page); });

        gadget_rect r{253, 464, 899, 32};
        // The panel clears its line before it writes, so the reference must too. Without this the
        // text of the previous case would stay in b.
        b.fill_rect(r, 0);
        // The steps add up, as r.x moves along with each text: the four start at x 253, 383, 593
        // and 833.
        const int step[4] = {0, 130, 210, 240};
        for (int i = 0; i < 4; ++i) {
            r.x += step[i];
            b.draw_text(CStdStr(c.texts[i]), r, 0, 15);
        }
        EXPECT_EQ(differences(), 0);
    }
}

// The printed line joins the first three words with single blanks, even when the third is empty,
// and drops a fourth. In the last case 48 letters, a blank and the y use up all 50 bytes, so the z
// is never seen and the third word stays empty.
TEST_F(InfoPanels, OsVersionFileAddsItsThirdWordClippedAtTheCanvasEdge)
{
    status_section st{};
    CVX_Version_Info v(&st);
    page->version = &v;
    page->panel_kind = info_panel_kind::system_info;
    const gadget_rect os_rect{253 + 130 + 210 + 240 + 180, 464, 899, 32};
    struct os_case {
        const char* name;
        std::string file;
        std::string printed;
        std::wstring shown;
    };
    // Room for 11 characters of 12 from x 1013 + 4 to 1152.
    const os_case cases[] = {
        {"three words", "Linux 4.1.15 r7\n", "OS Version: Linux 4.1.15 r7", L"OS: r7"},
        {"blanks and tabs", "  a\t b  c d", "OS Version: a b c", L"OS: c"},
        {"two words", "a b", "OS Version: a b ", L"OS: "},
        {"long third word", "a b 0123456789abcdef", "OS Version: a b 0123456789abcdef", L"OS: 0123456"},
        {"only the first 50 bytes", std::string(48, 'x') + " y z", "OS Version: " + std::string(48, 'x') + " y ",
         L"OS: "},
    };
    for (const os_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(menu_test::write_board_file("/home/tarvos2/config/os_version",
                                                std::vector<uint8_t>(c.file.begin(), c.file.end())));
        const std::string out = quiet([&] { draw_system_info(*page); });
        // The newline is part of the search, so a missing third word has to leave exactly one
        // trailing blank and nothing else.
        EXPECT_NE(out.find(c.printed + "\n"), std::string::npos) << out;

        gadget_rect r{253, 464, 899, 32};
        b.fill_rect(r, 0);
        const char* texts[4] = {"QX-7400", "S/W: v0.0.0.0", "F/W: 0000-00-00", "KBD: v0.0.0"};
        const int step[4] = {0, 130, 210, 240};
        for (int i = 0; i < 4; ++i) {
            r.x += step[i];
            b.draw_text(CStdStr(texts[i]), r, 0, 15);
        }
        b.draw_text(CStdStr(c.shown), os_rect, 0, 15);
        EXPECT_EQ(differences(), 0);
    }
    // The file would add an OS text to the system line of any later draw on the same board files.
    os::unlink("/home/tarvos2/config/os_version");
}

// --- thumbnails and names ---------------------------------------------------------

TEST_F(InfoPanels, ThumbnailVersionComesFromTheFileSize)
{
    // The size alone picks the version: 5184 words are 96 x 54 and 20736 are 192 x 108. One word
    // more means a header, which is skipped and not believed: in the second case it says 1 and the
    // version is still 0.
    struct mini_case {
        const char* name;
        int words;
        bool header;
        int version;
        int read;  // pixels taken from the file
    };
    const mini_case cases[] = {
        {"96 x 54", 5184, false, 0, 5184},
        {"96 x 54 with a header that says 1", 5185, true, 0, 5184},
        {"192 x 108", 20736, false, 1, 20736},
        {"192 x 108 with a header", 20737, true, 1, 20736},
        {"short: the rest is black", 100, false, 0, 100},
    };
    const std::string path = mini_path("logo", 301);
    for (const mini_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words;
        // Behind a header the count starts one word later, so pixel k is 0x00100000 + k in every
        // case and a reader that kept the header would be off by one.
        for (int i = 0; i < c.words; ++i)
            words.push_back(c.header && i == 0 ? 1u : 0x00100000u + uint32_t(i - (c.header ? 1 : 0)));
        write_mini(path, words);
        // The fill is a colour no case writes, so the zeros expected after a short file's 100
        // pixels must come from the reader.
        std::fill(std::begin(page->icon), std::end(page->icon), 0xABCDEFu);
        int v = -1;
        const std::string out = quiet([&] { v = read_mini_picture(*page, picture_kind::logo, 301); });
        EXPECT_EQ(v, c.version);
        EXPECT_NE(out.find("Mini Pic Version: " + std::to_string(c.version)), std::string::npos);
        EXPECT_NE(out.find("Read File: " + path), std::string::npos);
        // For a small picture only its own 5184 pixels are checked, not the rest of the icon
        // buffer.
        const int size = c.version == 0 ? mini_icon_pixels : icon_pixels;
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(page->icon[i], i < c.read ? 0x00100000u + uint32_t(i) : 0u) << i;
    }
    os::unlink(path.c_str());
    // With the file gone, no version is printed and the full icon buffer is cleared, not just the
    // small picture's part.
    std::fill(std::begin(page->icon), std::end(page->icon), 7u);
    EXPECT_EQ(quiet([&] { read_mini_picture(*page, picture_kind::logo, 301); }).find("Mini Pic"), std::string::npos);
    for (uint32_t p : page->icon)
        ASSERT_EQ(p, 0u);
}

// The panel's files may be anything: a pipe in place of one is passed over
// (and said) without waiting, and the panel draws as for a missing file.
TEST_F(InfoPanels, PipesInPlaceOfThePanelsFilesAreNotWaitedOn)
{
    const std::string mini = mini_path("still", 303), name = name_path("still", 303),
                      os_version = "/home/tarvos2/config/os_version";
    os::mkdir("/home/tarvos2/config", 0775);
    // The pipes are made on the host's file system, so the board paths are translated first; the
    // panel code itself is given the board paths.
    unit_test::guarded_pipe p1(vxsim::host_path(mini)), p2(vxsim::host_path(name)), p3(vxsim::host_path(os_version));
    ASSERT_TRUE(p1.made() && p2.made() && p3.made());
    // A non-zero fill shows that the reader blackens the icon even when it passes the file over.
    std::fill(std::begin(page->icon), std::end(page->icon), 7u);
    wchar_t out[picture_name_units + 1];
    std::string said = quiet([&] {
        EXPECT_EQ(read_mini_picture(*page, picture_kind::still, 303), 0);
        read_picture_name(*page, picture_kind::still, 303, out);
    });
    EXPECT_EQ(std::wstring(out), L"");
    for (uint32_t px : page->icon)
        ASSERT_EQ(px, 0u);
    status_section st{};
    CVX_Version_Info v(&st);
    page->version = &v;
    said += quiet([&] { draw_system_info(*page); });
    EXPECT_FALSE(p1.released() || p2.released() || p3.released()) << "a reader waited on a pipe";
    for (const std::string& f : {mini, name, os_version})
        EXPECT_NE(said.find(f + ": not a regular file\n"), std::string::npos) << said;
    // A file that is passed over must also leave out the OS line, just as a missing one does.
    EXPECT_EQ(said.find("OS Version"), std::string::npos);
    for (const std::string& f : {mini, name, os_version})
        os::unlink(f.c_str());
}

TEST_F(InfoPanels, NamesKeepSixteenUnitsAndATerminatingZero)
{
    const std::string path = name_path("clip", 302);
    std::u16string forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back(char16_t(u'A' + i % 26));
    struct name_case {
        const char* name;
        int32_t count;
        std::u16string units;
        std::wstring expected;
    };
    // What comes out is the shortest of the stored count, the units really in the file and the 16
    // that are kept. A count of 10 over two units gives "ab", and a negative count gives an empty
    // name.
    const name_case cases[] = {
        {"count 40", 40, forty, L"ABCDEFGHIJKLMNOP"},
        {"short", 3, u"Sky", L"Sky"},
        {"count beyond the file", 10, u"ab", L"ab"},
        {"negative count", -5, u"xyz", L""},
        {"wide character", 2, u"\u00e4\u20ac", L"\u00e4\u20ac"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_name(path, c.count, c.units);
        wchar_t out[picture_name_units + 1];
        // The buffer starts full of question marks, so a terminating zero can only come from the
        // reader.
        std::fill(std::begin(out), std::end(out), L'?');
        read_picture_name(*page, picture_kind::clip, 302, out);
        EXPECT_EQ(std::wstring(out), c.expected);
        EXPECT_EQ(out[picture_name_units], L'\0');
    }
    os::unlink(path.c_str());
    wchar_t out[picture_name_units + 1];
    read_picture_name(*page, picture_kind::clip, 302, out);
    EXPECT_EQ(std::wstring(out), L"");
    FILE* f = os::fopen(mini_path("clip", 999).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("12345", 1, 5, f);
    EXPECT_EQ(file_size(f), 5);
    // Measuring the size must leave the position at the start, so that the caller can read on from
    // there.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    os::unlink(mini_path("clip", 999).c_str());
}

TEST_F(InfoPanels, IconsShowPreviousCurrentAndNextWithCaptions)
{
    // Stills 10 (small, blue), 11 (large, a gradient) and no 12.
    write_mini(mini_path("still", 10), std::vector<uint32_t>(mini_icon_pixels, 0x0000FFu));
    std::vector<uint32_t> large;
    // Red carries the column and green twice the row, so each pixel tells where it came from. Both
    // fit a byte: the largest are 191 and 107 * 2 = 214.
    for (int r = 0; r < icon_height; ++r)
        for (int c = 0; c < icon_width; ++c)
            large.push_back(uint32_t(c) << 16 | uint32_t(r * 2) << 8);
    write_mini(mini_path("still", 11), large);
    os::unlink(mini_path("still", 12).c_str());
    write_name(name_path("still", 10), 4, u"Blue");
    write_name(name_path("still", 11), 16, u"ABCDEFGHIJKLMNOP");
    os::unlink(name_path("still", 12).c_str());

    int32_t selected = 0;
    CInt_Control number(&selected, 0, 0, 0, 999, false);
    number.set_int(11);
    page->number = &number;
    page->panel_kind = info_panel_kind::still_icons;
    const std::string out = quiet([&] { draw_info_panel(*page); });
    EXPECT_NE(out.find("icon version: 0\n"), std::string::npos);
    EXPECT_NE(out.find("icon version: 1\n"), std::string::npos);

    // Canvas pixels are YCbCr with the top 6 bits of each 8-bit value: Y lowest, then Cb, then Cr.
    auto ycbcr = [](uint32_t rgb) {
        int y, cb, cr;
        gd::rgb_to_ycbcr8(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF), y, cb, cr);
        return uint32_t(y >> 2) | uint32_t(cb >> 2) << 6 | uint32_t(cr >> 2) << 12;
    };
    auto pixel = [&](int x, int y) { return a.canvas_pixel(x, y) & 0x3FFFFu; };
    // Previous: 96 x 54 doubled.
    for (int y : {110, 111, 160, 217})
        for (int x : {499, 500, 600, 690})
            EXPECT_EQ(pixel(x, y), ycbcr(0x0000FFu)) << x << "," << y;
    // Current: 192 x 108 one to one.
    EXPECT_EQ(pixel(699 + 10, 110 + 20), ycbcr(10u << 16 | 40u << 8));
    EXPECT_EQ(pixel(699 + 189, 110 + 60), ycbcr(189u << 16 | 120u << 8));
    // Next: missing, black.
    EXPECT_EQ(pixel(899 + 50, 110 + 30), ycbcr(0));
    EXPECT_EQ(pixel(899 + 191, 110 + 107), ycbcr(0));
    // Only the current icon is framed.
    const uint32_t key = colour_of(2) & 0x3FFFFu;
    // The frame lies one pixel outside the icon: its corners are 698, 109 and 891, 218.
    EXPECT_EQ(pixel(698, 109), key);
    EXPECT_EQ(pixel(698 + 193, 109 + 109), key);
    EXPECT_NE(pixel(498, 109), key);

    // Captions in the key colour, 3 columns a visible character: "10 Blue",
    // "11 ABCDEFGHIJKLMNOP" cut at the icon's edge, "12 ".
    const int rows[2] = {110 + 78, 110 + 100};
    EXPECT_EQ(ink_columns(499 + 6, 499 + 191, rows[0], rows[1], key), 6 * glyph_width);
    // The 14 visible characters are the two digits and the letters A to L. The blank takes up its
    // 12 columns but has no ink, so it is not counted.
    EXPECT_EQ(ink_columns(699 + 6, 699 + 189, rows[0], rows[1], key), 14 * glyph_width);
    // The gap between this icon and the next must stay free of caption ink.
    EXPECT_EQ(ink_columns(699 + 193, 899 - 1, rows[0], rows[1], key), 0);
    // Without a name file the caption is still the number and a blank, so two digits show.
    EXPECT_EQ(ink_columns(899 + 6, 899 + 191, rows[0], rows[1], key), 2 * glyph_width);
    // The shadow sits one pixel right and down.
    const uint32_t shadow = colour_of(6) & 0x3FFFFu;
    EXPECT_GT(ink_columns(499 + 7, 499 + 191, rows[0], rows[1], shadow), 0);
    // The key colour starts no earlier than column 6 of the icon, so a shadow moved to the right
    // leaves columns 0 to 6 empty.
    EXPECT_EQ(ink_columns(499, 499 + 6, rows[0], rows[1], shadow), 0);
}

TEST_F(InfoPanels, IconBeforeNumberZeroHasNoCaptionAndOtherKindsDrawNothing)
{
    int32_t selected = 0;
    // The control's default of 0 is the selection, which makes the previous picture number -1. Its
    // file is still looked for, as the printed path shows, but it gets no caption.
    CInt_Control number(&selected, 0, 0, 0, 999, false);
    page->number = &number;
    page->panel_kind = info_panel_kind::ani_logo_icons;
    std::string out = quiet([&] { draw_info_panel(*page); });
    EXPECT_NE(out.find("Read File: /home/tarvos2/user_data/ani_logos/ani_logo-01.mini"), std::string::npos);
    const uint32_t key = colour_of(2) & 0x3FFFFu;
    EXPECT_EQ(ink_columns(499, 691, 110 + 78, 110 + 100, key), 0);
    EXPECT_EQ(ink_columns(699 + 6, 699 + 189, 110 + 78, 110 + 100, key), glyph_width);  // "0 "

    // Kinds the pages never set draw nothing.
    for (int kind : {0, 2, 7, -1}) {
        // This gadget has no font and its page no version, and the check is on the printed text:
        // an unknown kind must not reach any of the file readers that print.
        gd c;
        quiet([&] { c.initialise(&format, overlay.data(), still.data()); });
        info_panel_page p;
        p.gadget = &c;
        p.panel_kind = kind;
        p.number = &number;
        out = quiet([&] { draw_info_panel(p); });
        EXPECT_EQ(out, "") << kind;
    }
}

}  // namespace

namespace {

// Both panels with the build's font over a page-like background, as the
// overlay shows them; kept in build/test-pictures/info_panels.png for a look.
TEST_F(InfoPanels, PictureOfBothPanelsWithTheBuiltFont)
{
    const std::string font = std::string(VX_DATA_DIR) + "/smooth28.fnt";
    std::vector<uint8_t> bytes;
    // The built font is a host file, while the gadget reads board paths, so its bytes are copied
    // into a board file first.
    if (FILE* in = std::fopen(font.c_str(), "rb")) {
        for (int c; (c = std::fgetc(in)) != EOF;)
            bytes.push_back(uint8_t(c));
        std::fclose(in);
    } else {
        GTEST_SKIP() << "no built font (made only where FreeType is)";
    }
    const std::string board_copy = menu_test::unique_path("smooth28.fnt");
    ASSERT_TRUE(menu_test::write_board_file(board_copy, bytes));
    // Only a gets this font. From here on b is no longer a reference, so the test counts ink
    // instead of comparing canvases.
    quiet([&] { a.font().read_font_file(board_copy.c_str()); });
    ASSERT_TRUE(a.font().loaded());

    // Thumbnails 20 (small: a sky over grass), 21 (large: a colour ramp)
    // and 22 missing, with names.
    std::vector<uint32_t> small;
    for (int r = 0; r < mini_icon_height; ++r)
        for (int c = 0; c < mini_icon_width; ++c)
            small.push_back(r < 30 ? 0x4080E0u + uint32_t(r) : 0x30A030u + uint32_t(c));
    write_mini(mini_path("still", 20), small);
    std::vector<uint32_t> large;
    for (int r = 0; r < icon_height; ++r)
        for (int c = 0; c < icon_width; ++c)
            large.push_back(uint32_t(c * 255 / 191) << 16 | uint32_t(r * 255 / 107) << 8 | 0x40u);
    write_mini(mini_path("still", 21), large);
    os::unlink(mini_path("still", 22).c_str());
    write_name(name_path("still", 20), 9, u"Landscape");
    write_name(name_path("still", 21), 16, u"Colour ramp test");
    os::unlink(name_path("still", 22).c_str());

    a.fill_rect(gadget_rect{0, 0, gd::canvas_width, gd::canvas_height}, 0);
    a.fill_gradient(gadget_rect{253, 8, 880, 46}, 4, 960, 512, 512, 64);
    a.draw_text(CStdStr("Files"), gadget_rect{253, 8, 880, 46}, 1, 15);
    int32_t selected = 0;
    CInt_Control number(&selected, 0, 0, 0, 999, false);
    number.set_int(21);
    page->number = &number;
    page->panel_kind = info_panel_kind::still_icons;
    quiet([&] { draw_info_panel(*page); });

    status_section st{};
    CVX_Version_Info v(&st);
    st.software_version = 0x01030013;
    st.switcher_fpga_version = 0x07E91203;
    st.keyboard_version = 0x0312;
    page->version = &v;
    page->panel_kind = info_panel_kind::system_info;
    const std::string os_text = "Linux 4.1.15-2.1.0 tarvos-2024.06\n";
    ASSERT_TRUE(menu_test::write_board_file("/home/tarvos2/config/os_version",
                                            std::vector<uint8_t>(os_text.begin(), os_text.end())));
    quiet([&] { draw_info_panel(*page); });
    os::unlink("/home/tarvos2/config/os_version");

    // Ink in the system line and under every icon's caption.
    int ink = 0;
    for (int y = 464; y < 496; ++y)
        for (int x = 253; x < 1152; ++x)
            ink += (a.canvas_pixel(x, y) & 63u) > 20u;
    EXPECT_GT(ink, 300);

    quiet([&] {
        a.set_menu_on(true);
        int32_t settings[3] = {0, 5, 1};
        a.set_position(settings, overlay.data());
        a.transfer_canvas();
    });
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 0);
    // The gadget wrote into the test's own arrays. The simulated board has to be given those words
    // before overlay_picture can show them.
    for (int i = 0; i < overlay_reg::words; ++i)
        vxsim::set_fpga_word(vxsim::switcher_fpga, size_t(7736 + i), overlay[size_t(i)]);
    vxsim::set_fpga_word(vxsim::switcher_fpga, still_store_word(still_store_reg::menu_plane_address),
                         still[still_store_reg::menu_plane_address]);
    std::string why;
    const bool written = vxsim::write_png(vxsim::overlay_picture(), test_pictures::path("info_panels.png"), &why);
#if VX_TEST_PNG
    // The picture has to be written only in builds with VX_TEST_PNG; in others the result is
    // dropped and the test rests on the ink count.
    EXPECT_TRUE(written) << why;
#else
    (void)written;
#endif
}

}  // namespace
