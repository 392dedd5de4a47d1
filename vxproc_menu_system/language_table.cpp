#include "vxproc_menu_system/language_table.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/os.h"

namespace {

std::vector<CStdStr>* table = nullptr;
std::atomic<int> current_language{0};

constexpr int line_units = 256;
constexpr int search_limit = 200;

void ensure_table()
{
    if (table == nullptr)
        table = new std::vector<CStdStr>(size_t(language_count * language_text_count));
}

// One line into buf (at most 255 characters kept), without carriage
// returns and byte-order marks; false at the end of the file with nothing
// read.
bool read_line(FILE* f, wchar_t* buf)
{
    int n = 0;
    bool any = false;
    for (;;) {
        const int lo = std::fgetc(f);
        if (lo == EOF)
            break;
        const int hi = std::fgetc(f);
        if (hi == EOF)
            break;  // an odd last byte is no unit
        any = true;
        const uint16_t unit = uint16_t(lo | hi << 8);
        if (unit == 10)
            break;
        if (unit == 13 || unit == 0xFEFF || unit == 0xFFFE)
            continue;
        if (n < line_units - 1)
            buf[n++] = wchar_t(int32_t(int16_t(unit)));  // sign-extended, as the renderer expects
    }
    buf[n] = 0;
    return any;
}

// Position of the next comma at or after from, or the search limit.
int next_comma(const wchar_t* buf, int from)
{
    for (int p = from; p < search_limit; ++p) {
        if (buf[p] == 0)
            return search_limit;
        if (buf[p] == L',')
            return p;
    }
    return search_limit;
}

}  // namespace

void load_language_table()
{
    ensure_table();
    load_language_file("language.txt");
}

bool load_language_file(const char* path)
{
    ensure_table();
    FILE* f = os::fopen(path, "rb");
    if (f == nullptr)
        return false;
    std::puts("Loading Strings");
    load_language_stream(f);
    return true;
}

void load_language_stream(FILE* f)
{
    ensure_table();
    for (auto& s : *table)
        s.clear();
    wchar_t buf[line_units];
    for (int id = 0; id < language_text_count;) {
        if (!read_line(f, buf))
            break;
        if (buf[0] == L'#' || (buf[0] != 0 && buf[1] == L'#'))
            continue;
        const CStdStr line(buf);
        // The first column's comma is the id's own, wherever it stands,
        // so a short id does not shift the columns.
        int from = 0;
        for (int j = 0; j < language_count; ++j) {
            const int p = next_comma(buf, from);
            const int start = p + 2;
            int end = start;
            while (end < search_limit && end < line.Length() && buf[end] != L',' && buf[end] != 13)
                ++end;
            (*table)[size_t(j * language_text_count + id)] = line.Mid(start, end - start);
            from = start;
        }
        ++id;
    }
    std::fclose(f);
}

CStdStr get_language_string(int id)
{
    if (table == nullptr || id < 0 || id >= language_text_count)
        return CStdStr();
    int lang = current_language.load(std::memory_order_relaxed);
    if (lang < 0)
        lang = 0;
    if (lang >= language_count)
        lang = language_count - 1;
    return (*table)[size_t(lang * language_text_count + id)];
}

void set_language_index(int index) { current_language.store(index, std::memory_order_relaxed); }

int language_index() { return current_language.load(std::memory_order_relaxed); }
