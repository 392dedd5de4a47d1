// The language table read from UTF-16LE files, the language index, and the
// menu's wide strings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "menu_files.h"
#include "sim/virtual_board.h"
#include "render/language_table.h"
#include "render/stdstring.h"
#include "unit/case_names.h"

namespace {

using case_names::PrintTo;

using menu_test::utf16le;

// Loads the units as a language file; false when the load failed.
bool load_units(const std::u16string& units)
{
    // The board has to run before the write, because write_board_file goes through its file
    // system.
    vxsim::ensure_started();
    const std::string path = menu_test::unique_path("language.txt");
    menu_test::write_board_file(path, utf16le(units));
    return load_language_file(path.c_str());
}

// Sets the language, copies the text out and puts the index back to 0. Later direct calls of
// get_language_string therefore read column 0.
std::wstring text(int language, int id)
{
    set_language_index(language);
    const std::wstring s = get_language_string(id);
    set_language_index(0);
    return s;
}

// One language file and what a single id of it must give for language 0, 1 and 2. After its blanks
// and commas become underscores, the text in what is the test's name, so two cases must not end up
// alike.
struct line_case {
    const char* what;
    std::u16string file;
    int id;
    std::wstring en, de, fr;
};

class LanguageLines : public ::testing::TestWithParam<line_case> {};

// A failed load ends the test here, so texts left from an earlier case are never compared.
TEST_P(LanguageLines, GiveTheirIdTheThreeColumns)
{
    const auto& c = GetParam();
    ASSERT_TRUE(load_units(c.file));
    EXPECT_EQ(text(0, c.id), c.en);
    EXPECT_EQ(text(1, c.id), c.de);
    EXPECT_EQ(text(2, c.id), c.fr);
}

const std::u16string bom = u"\xFEFF";
// The prefix "000, " fills indexes 0 to 4, so the first x stands at index 5. A text that ends at
// index 200 keeps 200 - 5 = 195 of the 230, and the b and c columns behind the cut stay empty.
std::u16string long_line()
{
    std::u16string s = u"000, ";
    s += std::u16string(230, u'x');
    return s + u", b, c\n";
}

// The cases pin down how a line is cut. A text starts two characters after its comma: in "000,Yes"
// the comma is at 3, so reading starts at 5 and gives "es". Ids come from counting lines, which is
// why an empty line moves the next text to id 1. A unit of 0x8000 or more is sign-extended: 0x8A9E
// becomes 0xFFFF8A9E, while 0x00E9 stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageLines,
    ::testing::Values(line_case{"mark, id and three texts", bom + u"000, Yes, Ja, Oui\r\n", 0, L"Yes", L"Ja", L"Oui"},
                      line_case{"no blank after the commas loses a character", u"000,Yes,Ja,Oui\n", 0, L"es", L"a",
                                L"ui"},
                      line_case{"comment line takes no id", u"# texts\n000, A, B, C\n", 0, L"A", L"B", L"C"},
                      line_case{"second-character comment takes no id", u" # x\n000, A, B, C\n", 0, L"A", L"B", L"C"},
                      line_case{"empty line takes an id", u"\n001, A, B, C\n", 1, L"A", L"B", L"C"},
                      line_case{"one-digit id keeps its columns", u"0, Yes, Ja, Oui\n", 0, L"Yes", L"Ja", L"Oui"},
                      line_case{"marks anywhere are dropped",
                                u"000, Y\xFEFFs, J\xFFFE"
                                u"a, Oui\n",
                                0, L"Ys", L"Ja", L"Oui"},
                      line_case{"last line without a line feed", u"000, a, b, c\n001, d, e, f", 1, L"d", L"e", L"f"},
                      line_case{"missing columns are empty", u"000, only\n", 0, L"only", L"", L""},
                      line_case{"a text ends at index 200", long_line(), 0, std::wstring(195, L'x'), L"", L""},
                      line_case{"latin and wide characters", u"000, \u00E9t\u00E9, \u8A9E, x\n", 0, L"\u00E9t\u00E9",
                                std::wstring(1, wchar_t(0xFFFF8A9E)), L"x"}),
    [](const ::testing::TestParamInfo<line_case>& i) {
        std::string n;
        // Test names may hold only letters, digits and underscores, so "mark, id" becomes
        // "mark__id".
        for (const char* p = i.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// Each text line says 000, so only the count can tell the ids apart. The header takes none, and
// the lines for 840 to 844 are dropped without failing the load.
TEST(LanguageTable, IdsCountTextedLinesAndStopAt840)
{
    std::u16string file = u"# header\n";
    for (int i = 0; i < 845; ++i) {
        // Neighbouring ids get different letters, so a count that is off by one shows.
        const std::u16string n(1, char16_t(u'A' + i % 26));
        file += u"000, " + n + u", d, f\n";
    }
    ASSERT_TRUE(load_units(file));
    EXPECT_EQ(text(0, 0), L"A");
    // 839 % 26 is 7, so the last id kept holds "H".
    EXPECT_EQ(text(0, 839), std::wstring(1, wchar_t(L'A' + 839 % 26)));
    // An id past either end gives an empty text.
    EXPECT_EQ(get_language_string(840), L"");
    EXPECT_EQ(get_language_string(-1), L"");
}

TEST(LanguageTable, MissingFileFailsAndShortFileLeavesTheRestEmpty)
{
    // The first load below does not pass through load_units, so the board is started here.
    vxsim::ensure_started();
    EXPECT_FALSE(load_language_file("/no/such/language.txt"));
    ASSERT_TRUE(load_units(u"000, a, b, c\n"));
    EXPECT_EQ(text(0, 0), L"a");
    EXPECT_EQ(text(0, 1), L"");
    // A second load replaces the first one's texts.
    ASSERT_TRUE(load_units(u"\n001, x, y, z\n"));
    // The new file's first line is empty, so an "a" here would be left over from the load before.
    EXPECT_EQ(text(0, 0), L"");
    EXPECT_EQ(text(0, 1), L"x");
}

// An index above 2 reads the last column and one below 0 the first, out to the extreme values.
// None of them gives an empty text.
TEST(LanguageTable, LanguageIndexOutsideTheTableIsClampedWhereUsed)
{
    ASSERT_TRUE(load_units(u"000, en, de, fr\n"));
    const struct {
        int index;
        const wchar_t* expect;
    } cases[] = {{0, L"en"}, {1, L"de"}, {2, L"fr"}, {3, L"fr"}, {1000, L"fr"}, {-1, L"en"}, {INT32_MIN, L"en"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(text(c.index, 0), c.expect);
    }
}

// A count past the end is cut to what is left: from 3, 100 characters give "de". A start at or
// behind the end gives nothing, and a negative count acts as 0. A negative start moves to 0 but
// keeps its count, so -2 with 2 gives "ab".
TEST(StdString, MidKeepsInsideTheString)
{
    const CStdStr s(L"abcde");
    const struct {
        int first, count;
        const wchar_t* expect;
    } cases[] = {{3, 100, L"de"}, {7, 1, L""}, {5, 1, L""}, {-2, 2, L"ab"}, {1, -3, L""}, {0, 5, L"abcde"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.count));
        EXPECT_EQ(s.Mid(c.first, c.count), c.expect);
    }
    EXPECT_EQ(s.Length(), 5);
}

TEST(StdString, AssignmentsFromWideNarrowNullAndItsOwnTail)
{
    CStdStr s(L"hello");
    // The source points into the string's own buffer, so the assignment must not free or overwrite
    // those characters before it has read them.
    s = s.c_str() + 2;
    EXPECT_EQ(s, L"llo");
    // A null pointer leaves an empty string.
    s = static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(s.Length(), 0);
    s = "Input 12";
    EXPECT_EQ(s, L"Input 12");
    s = "";
    EXPECT_TRUE(s.empty());
    // A second name for s, so the assignment below is from s to itself and must keep the "x".
    const CStdStr& same = s;
    s = L"x";
    s = same;
    EXPECT_EQ(s, L"x");
    EXPECT_EQ(CStdStr(L"ab") + CStdStr("cd"), L"abcd");
}

// The literal is split because a "b" right after \xE9 would be read as one more hex digit. The
// values are compared unsigned: a sign-extended byte would give 0xFFFFFFE9 in place of 0xE9.
TEST(StdString, NarrowBytesTheLocaleCannotConvertKeepTheirValue)
{
    // The unit runs in the "C" locale: bytes above 127 are no characters there.
    const CStdStr s("a\xE9"
                    "b\xFF");
    ASSERT_EQ(s.Length(), 4);
    EXPECT_EQ(s[0], L'a');
    EXPECT_EQ(uint32_t(s[1]), 0xE9u);
    EXPECT_EQ(s[2], L'b');
    EXPECT_EQ(uint32_t(s[3]), 0xFFu);

    // Three places hold two characters and the terminator, and the return value counts only the
    // characters.
    wchar_t out[3];
    EXPECT_EQ(StdCodeCvt(out, 3, "abcdef", 6), 2);
    EXPECT_EQ(std::wstring(out), L"ab");
}

}  // namespace

namespace {

// A table that never ends a line, or is no file at all, fails at once with
// its reason and leaves every text empty: the menu start-up goes on.
TEST(LanguageBounds, EndlessOrOversizedTablesAreRefused)
{
    // A good table goes in first, so the empty texts later show that a refused load clears the old
    // ones.
    ASSERT_TRUE(load_units(u"0, one, eins, un\n"));
    ASSERT_EQ(text(0, 0), L"one");

    vxsim::ensure_started();
    const std::string zero = menu_test::unique_path("zero_language.txt");
    // The link leads to a device that never ends and holds no line feed, so the loader has to
    // refuse it by its file type.
    std::filesystem::create_symlink("/dev/zero", vxsim::host_path(zero));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_language_file(zero.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Language table " + zero + ": not a regular file - menu texts not loaded"), std::string::npos)
        << out;
    EXPECT_EQ(text(0, 0), L"");
    // This removes the link and leaves the device alone.
    std::filesystem::remove(vxsim::host_path(zero));

    // No line end in the first 4096 units (a regular file below the size bound).
    ASSERT_TRUE(load_units(u"0, one, eins, un\n"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_units(u"0, one, eins, un\n" + std::u16string(4097, u'x') + u"\n"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(": line 2 has no line end within 4096 characters - menu texts not loaded"), std::string::npos)
        << out;
    EXPECT_EQ(text(0, 0), L"");

    // A long line within the bound is read as ever.
    ASSERT_TRUE(load_units(u"0, " + std::u16string(4000, u'y') + u"\n1, two, zwei, deux\n"));
    // "0, " takes three of the 200 characters, which leaves 197.
    EXPECT_EQ(text(0, 0).size(), 197u);  // a text ends at the 200th character
    // The uncut rest of the long line is skipped and takes no id of its own.
    EXPECT_EQ(text(0, 1), L"two");
}

}  // namespace
