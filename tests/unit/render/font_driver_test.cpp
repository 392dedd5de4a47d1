// The menu font loader: glyph lookups on a fixture font, and the files it
// must refuse (left unloaded, with a message) or read partly.
#include <gtest/gtest.h>

#include <string>

#include "menu_files.h"
#include "sim/virtual_board.h"
#include "render/font_driver.h"

namespace {

using menu_test::fixture_font;
using menu_test::font_file;
using menu_test::write_font;

class FontDriverTest : public ::testing::Test {
protected:
    void SetUp() override { vxsim::ensure_started(); }

    // Loads the file; the console text of the load.
    std::string load(font_driver& font, const std::string& path)
    {
        ::testing::internal::CaptureStdout();
        font.read_font_file(path.c_str());
        // The driver's text may still sit in the stdio buffer. It is flushed before the capture
        // ends, so the returned string holds the whole message.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(FontDriverTest, FixtureGlyphsAnswerTheirRecordsWidthsAndRows)
{
    font_driver font;
    load(font, write_font(fixture_font()));
    ASSERT_TRUE(font.loaded());
    EXPECT_EQ(font.highest_code(), 66);

    const glyph_info a = font.get_char_info('A');
    EXPECT_EQ(a.code, 65);
    EXPECT_EQ(a.x_offset, 1);
    EXPECT_EQ(a.y_offset, 5);
    EXPECT_EQ(a.advance, 7);
    // The width is that of the glyph's box, 3, and not the advance of 7 that leads to the next
    // character.
    EXPECT_EQ(font.get_char_width('A'), 3);
    const uint8_t* row0 = font.get_char_ptr('A', 0);
    const uint8_t* row1 = font.get_char_ptr('A', 1);
    ASSERT_NE(row0, nullptr);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(row0[0], 1);
    EXPECT_EQ(row0[2], 21);
    EXPECT_EQ(row1[1], 12);
    // The row at the glyph's height is past the box.
    EXPECT_EQ(font.get_char_ptr('A', 2), nullptr);
    EXPECT_EQ(font.get_char_ptr('A', -1), nullptr);
}

TEST_F(FontDriverTest, CodesAboveTheHighestGetSpaceRecordButNoWidthAndNoRows)
{
    font_driver font;
    load(font, write_font(fixture_font()));
    ::testing::internal::CaptureStdout();
    const glyph_info g = font.get_char_info('z');
    const int w = font.get_char_width('z');
    const uint8_t* p = font.get_char_ptr('z', 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // 'z' is 122 and the highest code 66. get_char_info then answers with the record of the space,
    // code 32, so text still advances by 4, while width 0 and a null row mean that there is
    // nothing to draw.
    EXPECT_EQ(g.code, 32);
    EXPECT_EQ(g.advance, 4);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(out.find("font_driver::get_char_info: Warning - text value (0x7a) too high"), std::string::npos);
    EXPECT_NE(out.find("font_driver::get_char_ptr: Warning - text value (0x7a) too high"), std::string::npos);
}

TEST_F(FontDriverTest, UndefinedCodeBelowTheHighestIsEmpty)
{
    font_driver font;
    load(font, write_font(fixture_font()));
    // '!' is 33, below the highest code 66, so the fallback to the space does not apply and its
    // empty record has advance 0.
    const glyph_info g = font.get_char_info('!');
    EXPECT_EQ(g.advance, 0);
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(font.get_char_width('!'), 0);
    EXPECT_EQ(font.get_char_ptr('!', 0), nullptr);
}

TEST_F(FontDriverTest, LaterRecordOfACodeWinsAndOutOfRangeCodesAreNotStored)
{
    font_file f = fixture_font();
    // A second record for 65, with a 2 by 2 box at 8, 8 and advance 9. The page holds 255 there,
    // so both the advance and the pixel tell it from the first record.
    f.glyphs.push_back(glyph_info{65, 8, 8, 2, 2, 0, 0, 9, 0, 0});
    f.glyphs.push_back(glyph_info{65535, 0, 0, 1, 1, 0, 0, 1, 0, 0});
    f.glyphs.push_back(glyph_info{-1, 0, 0, 1, 1, 0, 0, 1, 0, 0});
    font_driver font;
    load(font, write_font(f));
    ASSERT_TRUE(font.loaded());
    EXPECT_EQ(font.get_char_info('A').advance, 9);
    EXPECT_EQ(font.get_char_ptr('A', 0)[0], 255);
    // Had 65535 or -1 been stored, the highest code would not still be 66. The next test shows
    // 65534 to be accepted.
    EXPECT_EQ(font.highest_code(), 66);
}

// Codes across the whole code space, each in a block of its own or sharing
// one; a code no record names is empty wherever it lies.
TEST_F(FontDriverTest, RecordsAnywhereInTheCodeSpaceAnswerAndTheRestAreEmpty)
{
    const int codes[] = {0, 255, 256, 0x4E2D, 0x4E2E, 65534};
    font_file f = fixture_font();
    // The advance differs for each of the six codes, for example 105 for 255 and 106 for 256, so a
    // lookup that lands on a neighbour's record is noticed.
    for (int c : codes)
        f.glyphs.push_back(glyph_info{c, 8, 8, 2, 2, 0, 0, 100 + c % 50, 0, 0});
    font_driver font;
    load(font, write_font(f));
    ASSERT_TRUE(font.loaded());
    EXPECT_EQ(font.highest_code(), 65534);
    for (int c : codes) {
        SCOPED_TRACE(c);
        const uint16_t code = uint16_t(c);
        EXPECT_EQ(font.get_char_info(code).code, c);
        EXPECT_EQ(font.get_char_info(code).advance, 100 + c % 50);
        EXPECT_EQ(font.get_char_width(code), 2);
        ASSERT_NE(font.get_char_ptr(code, 1), nullptr);
        EXPECT_EQ(font.get_char_ptr(code, 1)[1], 255);
    }
    EXPECT_EQ(font.get_char_info('A').advance, 7);
    // These codes lie beside the stored ones or far from them, but below 65534, so they must read
    // as empty and not as the space.
    for (int c : {1, 257, 0x1000, 0x4E2C, 65533}) {
        SCOPED_TRACE(c);
        const uint16_t code = uint16_t(c);
        EXPECT_EQ(font.get_char_info(code).advance, 0);
        EXPECT_EQ(font.get_char_width(code), 0);
        EXPECT_EQ(font.get_char_ptr(code, 0), nullptr);
    }

    // A second file: nothing of the first stays behind.
    font_file second = fixture_font();
    // A record at 65534 keeps the highest code where it was. Without it 0x4E2D would lie above 66
    // and answer with the space record, advance 4, instead of showing whether its old entry is
    // gone.
    second.glyphs.push_back(glyph_info{65534, 0, 0, 1, 1, 0, 0, 9, 0, 0});
    load(font, write_font(second));
    ASSERT_TRUE(font.loaded());
    EXPECT_EQ(font.get_char_info(0x4E2D).advance, 0);
    EXPECT_EQ(font.get_char_width(256), 0);
    EXPECT_EQ(font.get_char_info(65534).advance, 9);
}

TEST_F(FontDriverTest, RecordsOutsideTheirPagesGiveNoRows)
{
    struct bad {
        const char* what;
        glyph_info g;
    };
    // Page 1 is past the count because pages are numbered from 0. An x of 15 with width 2 ends at
    // 17, past the stride, and a y of 15 with height 2 runs past the rows in the same way.
    const bad cases[] = {
        {"page past the count", {67, 0, 0, 2, 2, 0, 0, 3, 1, 0}},
        {"negative page", {67, 0, 0, 2, 2, 0, 0, 3, -1, 0}},
        {"box right of the stride", {67, 15, 0, 2, 2, 0, 0, 3, 0, 0}},
        {"box below the rows", {67, 0, 15, 2, 2, 0, 0, 3, 0, 0}},
        {"negative x", {67, -1, 0, 2, 2, 0, 0, 3, 0, 0}},
        {"huge height", {67, 0, 0, 2, 0x7FFFFFFF, 0, 0, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        font_file f = fixture_font();
        f.glyphs.push_back(c.g);
        font_driver font;
        load(font, write_font(f));
        // A bad box does not spoil the font: the file loads and 'C' keeps its advance of 3, so
        // text still moves on. Only its rows are withheld, and 'A' is not affected.
        ASSERT_TRUE(font.loaded());
        EXPECT_FALSE(font.box_valid('C'));
        EXPECT_EQ(font.get_char_ptr('C', 0), nullptr);
        EXPECT_EQ(font.get_char_info('C').advance, 3);
        EXPECT_TRUE(font.box_valid('A'));
    }
}

TEST_F(FontDriverTest, ShortOrInconsistentFilesLeaveTheFontUnloadedWithAMessage)
{
    struct bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = fixture_font().bytes();
    // The header and each glyph record take 40 bytes, so a cut at 30 ends inside the header, and
    // one at 40 + 40 * 2 + 12 = 132 ends 12 bytes into the third record.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    auto with = [&](auto change) {
        font_file f = fixture_font();
        change(f);
        return f.bytes();
    };
    const bad cases[] = {
        {"empty file", {}},
        {"header cut short", cut(30)},
        {"glyph table cut short", cut(40 + 40 * 2 + 12)},
        {"page cut short", cut(good.size() - 1)},
        {"more glyphs declared than stored", with([](font_file& f) { f.glyph_count = 40; })},
        {"zero stride", with([](font_file& f) { f.stride = 0; })},
        {"negative rows", with([](font_file& f) { f.rows = -16; })},
        {"no pages", with([](font_file& f) { f.page_count = 0; })},
        {"negative page count", with([](font_file& f) { f.page_count = -2; })},
        {"glyph count past the code space", with([](font_file& f) { f.glyph_count = 70000; })},
        {"pages larger than a font", with([](font_file& f) {
             // 16384 * 16384 is 268435456, which still fits an int, so the product does not wrap
             // to a small size that could pass.
             f.stride = 16384;
             f.rows = 16384;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = menu_test::unique_path("bad.fnt");
        ASSERT_TRUE(menu_test::write_board_file(path, c.bytes));
        font_driver font;
        const std::string out = load(font, path);
        EXPECT_FALSE(font.loaded());
        EXPECT_EQ(font.highest_code(), 0);
        EXPECT_EQ(font.get_char_width('A'), 0);
        EXPECT_NE(out.find("Font load failed"), std::string::npos) << out;
    }
}

TEST_F(FontDriverTest, MissingFileFailsAndNoGlyphsIsSilent)
{
    font_driver font;
    EXPECT_EQ(load(font, "/no/such/font.fnt"), "Font load failed\n");
    EXPECT_FALSE(font.loaded());

    font_file empty = fixture_font();
    // A count of zero is treated apart from a broken file: no message is printed, yet the font
    // stays unloaded.
    empty.glyph_count = 0;
    EXPECT_EQ(load(font, write_font(empty)), "");
    EXPECT_FALSE(font.loaded());
    EXPECT_EQ(font.get_char_ptr(0, 0), nullptr);
}

TEST_F(FontDriverTest, ReloadAfterAGoodLoadReleasesTheOldTables)
{
    font_driver font;
    load(font, write_font(fixture_font()));
    ASSERT_TRUE(font.loaded());
    // A failed load does not fall back to the font loaded before: 'A', found a moment ago, now
    // reads as width 0.
    load(font, "/no/such/font.fnt");
    EXPECT_FALSE(font.loaded());
    EXPECT_EQ(font.get_char_width('A'), 0);
}

}  // namespace
