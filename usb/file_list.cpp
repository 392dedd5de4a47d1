/*
 * Turns the bytes of a software list into a version pair and file entries, and builds such bytes.
 * parse joins byte pairs into characters, gathers them into lines and hands each finished line to
 * take_line, which fills the result and counts version lines in a counter that parse owns. The
 * first refusal ends the parse with its reason in why. make writes a form that parse reads back,
 * as long as names and version keep to parse's rules.
 */
#include "usb/file_list.h"

#include <cstdio>

#include "board/text_scan.h"

namespace file_list {

namespace {

// Leaves at on the first character that is no hex digit, so a second call reads the next word: "12
// ff" gives 0x12, then 0xFF.
bool hex_word(const std::string& text, std::size_t& at, uint32_t& out)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    uint64_t v = 0;
    std::size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
        const char c = text[at];
        const int d = text_scan::hex_digit(c);
        if (d < 0)
            break;
        v = v * 16 + static_cast<uint64_t>(d);
        // v is at most 0xFFFFFFFF before each step, so the multiplication cannot overflow 64 bits.
        // A ninth significant digit is refused here; leading zeros are not.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<uint32_t>(v);
    return digits > 0;
}

void print_version(const char* what, uint32_t v)
{
    std::printf("%s: v%d.%d.%d.%d\n", what, static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>((v & 0xFF) / 10), static_cast<int>((v & 0xFF) % 10));
}

// One line, without its line end.
bool take_line(const std::string& line, parsed& out, int& versions, std::string& why)
{
    std::printf("line: %s\n", line.c_str());
    const char c0 = line.empty() ? '\0' : line[0];
    const char c1 = line.size() < 2 ? '\0' : line[1];
    if (c0 == '#' || c1 == '#')
        return true;
    if (c0 == 'v' || c1 == 'v') {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank >= 50) {
            why = "version line without a version";
            return false;
        }
        std::size_t at = blank + 1;
        uint32_t version = 0, kernel = 0;
        if (!hex_word(line, at, version) || !hex_word(line, at, kernel)) {
            why = "version line without a version";
            return false;
        }
        print_version("Version", version);
        print_version("kernel", kernel);
        // Counted before the value is checked, so a second version line is refused even when it
        // repeats the first.
        if (++versions > 1) {
            why = "two version lines";
            return false;
        }
        if (version == no_version) {
            why = "version 0xFFFFFFFF";
            return false;
        }
        out.version = version;
        out.kernel = kernel;
        return true;
    }
    if (line.find_first_not_of(' ') == std::string::npos)
        return true;  // an empty line
    const std::size_t blank = line.find(' ');
    // The name is all that follows the first blank, further blanks included; a line that ends at
    // that blank has none.
    if (blank == std::string::npos || blank + 1 >= line.size()) {
        why = "file line without a name";
        return false;
    }
    file_entry e;
    e.name = line.substr(blank + 1);
    if (e.name.size() > max_name) {
        why = "file name too long";
        return false;
    }
    e.executable = c0 == 'x' || c0 == 'X';
    std::printf("file name: %s\n", e.name.c_str());
    out.files.push_back(std::move(e));
    return true;
}

}  // namespace

bool parse(const uint8_t* data, std::size_t size, parsed& out, std::string& why)
{
    out = parsed{};
    why.clear();
    if (size > max_size) {
        why = "list too long";
        return false;
    }
    if (size % 2 != 0) {
        why = "list of an odd length";
        return false;
    }
    int versions = 0;
    std::string line;
    for (std::size_t i = 0; i < size; i += 2) {
        const unsigned unit = static_cast<unsigned>(data[i]) | static_cast<unsigned>(data[i + 1]) << 8;
        // A mark further on is refused below as beyond ASCII.
        if (i == 0 && unit == 0xFEFF)
            continue;
        if (unit > 0x7F) {
            why = "character beyond ASCII";
            return false;
        }
        if (unit == '\r')
            continue;
        if (unit == '\n') {
            if (!take_line(line, out, versions, why))
                return false;
            line.clear();
            continue;
        }
        if (line.size() >= max_line) {
            why = "line too long";
            return false;
        }
        line += static_cast<char>(unit);
    }
    // The last line may end without a line feed.
    if (!line.empty() && !take_line(line, out, versions, why))
        return false;
    if (versions == 0) {
        why = "no version line";
        return false;
    }
    return true;
}

std::string make(uint32_t version, uint32_t kernel, const std::vector<file_entry>& files)
{
    std::string text = "# software list\r\n";
    char buf[64];
    // This takes 27 characters and the terminator, well within buf.
    std::snprintf(buf, sizeof buf, "version %08x %08x\r\n", static_cast<unsigned>(version),
                  static_cast<unsigned>(kernel));
    text += buf;
    for (const file_entry& f : files)
        text += (f.executable ? "x " : "f ") + f.name + "\r\n";
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

}  // namespace file_list
