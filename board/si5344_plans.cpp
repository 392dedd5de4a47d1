// The clock generator's fixed lists, and the board's clock plans read from
// the files the clock chip's configuration tool exports.
#include "board/si5344_plans.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/os.h"

const si5344_reg si5344_preamble[4] = {
    {0x0B24, 0xD8}, {0x0B25, 0x00}, {0x0540, 0x01}, {0, 0}};

const si5344_reg si5344_postamble[6] = {
    {0x0514, 0x01}, {0x001C, 0x01}, {0x0540, 0x00}, {0x0B24, 0xDB}, {0x0B25, 0x02}, {0, 0}};

namespace {

constexpr int line_bytes = 128;

bool blank_or_comment(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return *p == '\0' || *p == '#';
}

bool is_column_header(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return strncasecmp(p, "address,data", 12) == 0;
}

// "0xAAAA,0xDD" (spaces allowed around the comma, a CR before the newline).
bool parse_pair(const char* p, unsigned* address, unsigned* data)
{
    char tail = 0;
    unsigned a = 0, d = 0;
    int n = std::sscanf(p, " 0x%4x , 0x%2x %c", &a, &d, &tail);
    if (n != 2)
        return false;
    *address = a;
    *data = d;
    return true;
}

}  // namespace

std::string si5344_plan_path(int type)
{
    char path[64];
    std::snprintf(path, sizeof path, "/home/tarvos2/config/si5344_plan_%02d.csv", type);
    return path;
}

bool si5344_read_plan(int type, si5344_plan* plan, std::string* why)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (type < 0 || type >= si5344_config_count)
        return fail("no such plan");
    const std::string path = si5344_plan_path(type);
    FILE* f = os::fopen(path.c_str(), "r");
    if (f == nullptr)
        return fail(path + " missing");

    int pairs = 0;
    int line_number = 0;
    bool header_seen = false;
    char line[line_bytes];
    std::string error;
    while (error.empty() && std::fgets(line, sizeof line, f) != nullptr) {
        ++line_number;
        const size_t len = std::strlen(line);
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            error = "line " + std::to_string(line_number) + " too long";
            break;
        }
        if (blank_or_comment(line))
            continue;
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
            error = "more than " + std::to_string(si5344_config_pairs) + " pairs";
        } else {
            plan->pairs[pairs++] = {address, data};
        }
    }
    std::fclose(f);
    if (!error.empty())
        return fail(path + ": " + error);
    if (pairs != si5344_config_pairs)
        return fail(path + ": " + std::to_string(pairs) + " pairs, not " +
                    std::to_string(si5344_config_pairs));
    plan->pairs[si5344_config_pairs] = {0, 0};
    return true;
}
