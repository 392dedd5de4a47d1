// The clock generator's fixed lists, and the board's clock plans read from
// the files the clock chip's configuration tool exports.
#include "board/si5344_plans.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "board/file_io.h"
#include "board/text_scan.h"
#include "board/unit_paths.h"

// The postamble later gives these three registers other values, so the two lists belong together
// around a plan.
const si5344_reg si5344_preamble[4] = {{0x0B24, 0xD8}, {0x0B25, 0x00}, {0x0540, 0x01}, {0, 0}};

const si5344_reg si5344_postamble[6] = {{0x0514, 0x01}, {0x001C, 0x01}, {0x0540, 0x00},
                                        {0x0B24, 0xDB}, {0x0B25, 0x02}, {0, 0}};

namespace {

// Size of the line buffer with its NUL. The reader gets line_bytes - 2 = 126 as its limit, so a
// line of that length ends at index 126 and still fits.
constexpr int line_bytes = 128;

// Takes a comment only where '#' is the first character after the blanks: a '#' behind a pair
// reaches parse_pair and fails the line.
bool blank_or_comment(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return *p == '\0' || *p == '#';
}

// A prefix match in either case: "Address,Data,Note" passes too, "Address, Data" with a blank does
// not.
bool is_column_header(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return strncasecmp(p, "address,data", 12) == 0;
}

void skip_blanks(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
}

// "0x" and 1 to max_digits hexadecimal digits, nothing else (a scan would
// also take a sign: "0x-1" would become 0xFFFFFFFF).
bool parse_hex(const char*& p, int max_digits, unsigned* out)
{
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return false;
    p += 2;
    unsigned v = 0;
    int digits = 0;
    for (;; ++p, ++digits) {
        const char c = *p;
        const int d = text_scan::hex_digit(c);
        if (d < 0)
            break;
        // Tested only once a further digit is found, so with max_digits 4 "0x0B24" passes and
        // "0x00B24" fails: leading zeros count as digits.
        if (digits == max_digits)
            return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    if (digits == 0)
        return false;
    *out = v;
    return true;
}

// "0xAAAA,0xDD" (blanks allowed around the comma, a CR before the newline).
bool parse_pair(const char* p, unsigned* address, unsigned* data)
{
    unsigned a = 0, d = 0;
    skip_blanks(p);
    if (!parse_hex(p, 4, &a))
        return false;
    skip_blanks(p);
    if (*p++ != ',')
        return false;
    skip_blanks(p);
    if (!parse_hex(p, 2, &d))
        return false;
    skip_blanks(p);
    // Anything left after the value, such as a third column, fails the line. The outputs are set
    // only past this point, so a rejected line leaves them alone.
    if (*p != '\0')
        return false;
    *address = a;
    *data = d;
    return true;
}

}  // namespace

std::string si5344_plan_path(int type)
{
    char path[64];
    std::snprintf(path, sizeof path, unit_paths::clock_plan_pattern, type);
    return path;
}

// The type is checked before it goes into a path. The parser's reason gets the path put in front
// here; why may be null.
bool si5344_read_plan(int type, si5344_plan* plan, std::string* why)
{
    if (type < 0 || type >= si5344_config_count) {
        if (why)
            *why = "no such plan";
        return false;
    }
    const std::string path = si5344_plan_path(type);
    std::string text;
    const file_io::read_result r = file_io::read_file(path.c_str(), si5344_plan_max_bytes, text);
    if (r != file_io::read_result::ok) {
        if (why)
            *why = r == file_io::read_result::missing ? path + " missing"
                                                      : file_io::describe(path.c_str(), r, si5344_plan_max_bytes);
        return false;
    }
    std::string reason;
    if (!si5344_parse_plan(text, plan, &reason)) {
        if (why)
            *why = path + ": " + reason;
        return false;
    }
    return true;
}

// Stores pairs as it meets them and stops at the first error. On failure plan may already be
// partly overwritten, so the caller must not use it.
bool si5344_parse_plan(const std::string& text, si5344_plan* plan, std::string* why)
{
    int pairs = 0;
    int line_number = 0;
    bool header_seen = false;
    std::string error;
    std::size_t pos = 0;
    std::string text_line;
    bool too_long = false;
    while (error.empty() && file_io::next_line(text, pos, line_bytes - 2, text_line, too_long)) {
        ++line_number;
        // As a C string: a NUL byte ends the line there.
        char line[line_bytes];
        std::memcpy(line, text_line.data(), text_line.size());
        line[text_line.size()] = '\0';
        if (blank_or_comment(line))
            continue;
        // Accepted once and only before the first pair; a later header falls through to parse_pair
        // and is an error.
        if (!header_seen && pairs == 0 && is_column_header(line)) {
            header_seen = true;
            continue;
        }
        unsigned address = 0, data = 0;
        if (!parse_pair(line, &address, &data)) {
            error = "line " + std::to_string(line_number) + " is not address,data";
        } else if (address > si5344_last_register || (address & 0xFF) == si5344_page_register_low) {
            // The page register itself would move the page behind the cache.
            error = "line " + std::to_string(line_number) + " names no plan register";
        } else if (pairs >= si5344_config_pairs) {
            // Stops at 318 stored pairs, which keeps the last slot, pairs[318], free for the
            // terminator.
            error = "more than " + std::to_string(si5344_config_pairs) + " pairs";
        } else {
            plan->pairs[pairs++] = {address, data};
        }
    }
    // The loop ended on the long line before counting it, hence the + 1.
    if (too_long)
        error = "line " + std::to_string(line_number + 1) + " too long";
    if (error.empty() && pairs != si5344_config_pairs)
        error = std::to_string(pairs) + " pairs, not " + std::to_string(si5344_config_pairs);
    if (!error.empty()) {
        if (why)
            *why = error;
        return false;
    }
    plan->pairs[si5344_config_pairs] = {0, 0};
    return true;
}
