// Writes the menu's language table "language.txt": UTF-16LE with a
// byte-order mark, comment lines starting with "#", then one line per text
// id 0 to 839, "%03d, English, German, French". Ids that no page, dialog
// or list of the menu draws keep the visible placeholder "[%03d]".
//
//   make_language FILE
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "render/language_table.h"
#include "tools/language_texts.h"

namespace {

using menu_texts::text;
using menu_texts::texts;

// UTF-8 text to UTF-16 units (the table holds only Basic Multilingual Plane
// characters).
void append_utf16(std::vector<uint16_t>& out, const std::string& s)
{
    // Each pass consumes n bytes and appends exactly one unit; surrogate pairs are never produced.
    for (size_t i = 0; i < s.size();) {
        // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and
        // pass for ASCII below.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            // For example, the bytes C3 A9 give 0x03 << 6 | 0x29 = 0xE9.
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            // For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else {
            // Four-byte leads, stray continuation bytes and sequences cut off by the end of the
            // string land here. Only one byte is skipped, so a four-byte character becomes four
            // question marks.
            cp = '?';
            n = 1;
        }
        out.push_back(uint16_t(cp));
        i += size_t(n);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Writes the menu's language table: UTF-16LE, two comment lines, then one line "
                 "\"id, English, German, French\" per text id 0 to 839"};
    std::string path;
    app.add_option("file", path, "the table to write (the unit reads it as \"language.txt\")")->required();
    if (const int end = tools::parse_command_line(app, "make_language", argc, argv); end >= 0)
        return end;
    std::map<int, const text*> by_id;
    for (const text& t : texts) {
        // Checked before the output is opened, so a bad table leaves an existing file untouched.
        if (t.id < 0 || t.id >= language_text_count || by_id.count(t.id) != 0) {
            std::fprintf(stderr, "make_language: text id %d repeated or out of range\n", t.id);
            return 1;
        }
        by_id[t.id] = &t;
    }
    // The mark must stay the first unit; written low byte first it becomes FF FE.
    std::vector<uint16_t> units{0xFEFF};
    append_utf16(units, "# Menu texts of the QX/PL switcher: id, English, German, French\r\n");
    append_utf16(units, "# Made by build/make_language; [nnn] marks an id without a text yet\r\n");
    // Walking the ids rather than the texts gives every id a line in ascending order, however the
    // texts are sorted.
    for (int id = 0; id < language_text_count; ++id) {
        char num[8];
        std::snprintf(num, sizeof num, "%03d", id);
        std::string line = num;
        auto it = by_id.find(id);
        if (it != by_id.end()) {
            line += std::string(", ") + it->second->en + ", " + it->second->de + ", " + it->second->fr;
        } else {
            // An id 7 without a text gives "007, [007], [007], [007]".
            const std::string mark = std::string("[") + num + "]";
            line += ", " + mark + ", " + mark + ", " + mark;
        }
        append_utf16(units, line + "\r\n");
    }
    // Binary mode keeps the bytes as built, with no line-end translation.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    std::vector<unsigned char> bytes;
    // Splitting by shifts fixes the byte order whatever the host's: 0x20AC is written as AC 20.
    for (uint16_t u : units) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may fail only when flushed at the close, so both results count. fclose stands
    // first in the condition so that it also runs after a short write.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "make_language: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
