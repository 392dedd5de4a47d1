// The software list file: what is taken and what refuses the list.
#include <gtest/gtest.h>

#include <string>

#include "usb/file_list.h"

namespace {

// UTF-16 little-endian of ASCII text, with a byte-order mark.
std::string utf16(const std::string& text, bool bom = true)
{
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char c : text) {
        out += c;
        // The high byte is always zero, so this holds for ASCII only: '\n' becomes 0A 00.
        out += '\0';
    }
    return out;
}

// The size is passed explicitly because every second byte of such text is zero; a length taken
// from a terminator would end the list after its first character.
bool parse(const std::string& bytes, file_list::parsed& out, std::string& why)
{
    return file_list::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, why);
}

TEST(FileList, VersionAndEntries)
{
    file_list::parsed p;
    std::string why;
    // Mixes CR LF with bare LF, a blank before a '#', an empty line and a capital X. Comments, the
    // empty line and the version line add no entry, so four files remain.
    ASSERT_TRUE(parse(utf16("# comment\r\n #also\r\nversion 01020022 00040001\r\nx vxproc\r\nf language.txt\r\n\r\n"
                            "X tool two\nf last"),
                      p, why))
        << why;
    EXPECT_EQ(p.version, 0x01020022u);
    EXPECT_EQ(p.kernel, 0x00040001u);
    // Stops the test on a wrong count, since the lines below index up to 3.
    ASSERT_EQ(p.files.size(), 4u);
    EXPECT_EQ(p.files[0].name, "vxproc");
    EXPECT_TRUE(p.files[0].executable);
    EXPECT_EQ(p.files[1].name, "language.txt");
    EXPECT_FALSE(p.files[1].executable);
    EXPECT_EQ(p.files[2].name, "tool two");  // the rest of the line after the first blank
    EXPECT_TRUE(p.files[2].executable);
    EXPECT_EQ(p.files[3].name, "last");  // the end of the file ends a line
}

TEST(FileList, WithoutByteOrderMarkAndWithVersionInSecondPlace)
{
    file_list::parsed p;
    std::string why;
    ASSERT_TRUE(parse(utf16("-v 10 0\nf a", false), p, why)) << why;
    // The numbers are hexadecimal without a prefix: "10" is read as 16, not ten.
    EXPECT_EQ(p.version, 0x10u);
    ASSERT_EQ(p.files.size(), 1u);
}

TEST(FileList, RefusedLists)
{
    const std::string long_line = "# " + std::string(98, 'c');  // 100 characters
    const std::string ok_line = "# " + std::string(97, 'c');    // 99 characters
    // With its "f " this line has 54 characters, well below the refused 100, so it is the name's
    // length alone that refuses it.
    const std::string long_name = "f " + std::string(52, 'n');
    const std::string ok_name = "f " + std::string(51, 'n');
    // Apart from its one defect each list is meant to be sound, so a refusal points at the rule
    // named in what. The accepted 99-character case has no file line, which shows that a version
    // alone makes a valid list. The raw units carry an explicit length of 2, as "\xE9\x00" would
    // otherwise end at its zero byte.
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"no version line", utf16("f a\n"), false},
        {"version line with a leading blank", utf16(" v 10 0\nf a\n"), false},  // its first word is empty
        {"two version lines", utf16("v 1 0\nv 2 0\nf a\n"), false},
        {"version 0xFFFFFFFF", utf16("v ffffffff 0\nf a\n"), false},
        {"version without numbers", utf16("v x\nf a\n"), false},
        {"version without its blank in the first 50", utf16("v" + std::string(60, 'v') + " 1 0\n"), false},
        {"line of 100 characters", utf16("v 1 0\n" + long_line + "\n"), false},
        {"line of 99 characters", utf16("v 1 0\n" + ok_line + "\n"), true},
        {"name of 52 characters", utf16("v 1 0\n" + long_name + "\n"), false},
        {"name of 51 characters", utf16("v 1 0\n" + ok_name + "\n"), true},
        {"unit above 0x7F", utf16("v 1 0\nf a") + std::string("\xE9\x00", 2), false},
        {"0xFF inside a line", utf16("v 1 0\nf a") + std::string("\xFF\x00", 2), false},
        {"byte-order mark inside", utf16("v 1 0\nf a") + std::string("\xFF\xFE", 2), false},
        {"odd length", utf16("v 1 0\nf a") + "x", false},
        {"file line without a name", utf16("v 1 0\nfile\n"), false},
        {"file line with only a blank", utf16("v 1 0\nf \n"), false},
        {"empty list", std::string(), false},
    };
    for (const auto& c : cases) {
        // Both are new for each case, so a reason left by an earlier refusal cannot satisfy the
        // check below.
        file_list::parsed p;
        std::string why;
        EXPECT_EQ(parse(c.bytes, p, why), c.ok) << c.what << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
}

TEST(FileList, MadeListsReadBack)
{
    const std::vector<file_list::file_entry> files = {{"vxproc", true}, {"manifest", false}, {"manifest.sig", false}};
    // Goes through make and back through parse, so the two must agree on the encoding, the
    // version's number base and the mark for executables. Entries are compared by index, so their
    // order must survive as well.
    const std::string bytes = file_list::make(0x01020022u, 0x00040001u, files);
    file_list::parsed p;
    std::string why;
    ASSERT_TRUE(parse(bytes, p, why)) << why;
    EXPECT_EQ(p.version, 0x01020022u);
    ASSERT_EQ(p.files.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(p.files[i].name, files[i].name);
        EXPECT_EQ(p.files[i].executable, files[i].executable);
    }
}

}  // namespace
