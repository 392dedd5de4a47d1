// The software list file of the USB upgrade, "file_list.txt".
//
// UTF-16 little-endian text, one entry a line (line feed, carriage returns
// dropped, a leading byte-order mark dropped). A line whose first or second
// character is '#' is a comment; one whose first or second character is 'v'
// is the version line: a first word, then the version word and the kernel
// version word in hexadecimal. Every other non-empty line is a file: a first
// word, one blank and the file name; the file is executable when the line
// starts with 'x' or 'X'.
//
// The parser takes only what fits the unit's buffers and refuses the whole
// list otherwise: lines over 99 characters, names over 51, units above 0x7F,
// an odd byte count, no version line or two of them, version 0xFFFFFFFF, a
// file line without a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace file_list {

constexpr std::size_t max_line = 99;
constexpr std::size_t max_name = 51;
constexpr std::size_t max_size = 256 * 1024;  // of the list file, bytes
constexpr uint32_t no_version = 0xFFFFFFFFu;

struct file_entry {
    std::string name;
    bool executable = false;
};

struct parsed {
    uint32_t version = 0;
    uint32_t kernel = 0;
    std::vector<file_entry> files;
};

// Parses the list's bytes. False with why set when the list is refused.
[[nodiscard]] bool parse(const uint8_t* data, std::size_t size, parsed& out, std::string& why);

// Builds a list file's bytes (the stick maker and tests): byte-order mark,
// a comment, the version line, one line per file, CR LF line ends.
std::string make(uint32_t version, uint32_t kernel, const std::vector<file_entry>& files);

}  // namespace file_list
