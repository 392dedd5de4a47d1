#include "render/language_table.h"
#include "board/console_lines.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "board/file_io.h"
#include "board/unit_paths.h"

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

// One line from data at pos into buf (at most 255 characters kept),
// without carriage returns and byte-order marks. False at the end of the
// data with nothing read, or (too_long set) when no line end comes within
// max_line_units units.
bool read_line(const uint8_t* data, std::size_t size, std::size_t& pos, wchar_t* buf, bool& too_long)
{
    int n = 0;
    bool any = false;
    too_long = false;
    std::size_t units = 0;
    // An odd last byte is no unit.
    while (pos + 1 < size) {
        const uint16_t unit = uint16_t(data[pos] | data[pos + 1] << 8);
        pos += 2;
        any = true;
        if (unit == 10)
            break;
        if (++units > max_line_units) {
            too_long = true;
            return false;
        }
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
    // A refused file is printed with its reason; the menus then show the
    // built-in texts.
    (void)load_language_file(unit_paths::language_file);
}

bool load_language_file(const char* path)
{
    ensure_table();
    std::string data;
    const file_io::read_result r = file_io::read_file(path, max_language_bytes, data);
    if (r == file_io::read_result::missing)
        return false;
    if (r != file_io::read_result::ok) {
        for (auto& s : *table)
            s.clear();
        std::printf("Language table %s - menu texts not loaded\n",
                    file_io::describe(path, r, max_language_bytes).c_str());
        return false;
    }
    console_line::loading_strings.print();
    std::string why;
    if (!load_language_data(reinterpret_cast<const uint8_t*>(data.data()), data.size(), why)) {
        std::printf("Language table %s: %s - menu texts not loaded\n", path, why.c_str());
        return false;
    }
    return true;
}

bool load_language_data(const uint8_t* data, std::size_t size, std::string& why)
{
    ensure_table();
    for (auto& s : *table)
        s.clear();
    wchar_t buf[line_units];
    std::size_t pos = 0;
    int line_number = 0;
    for (int id = 0; id < language_text_count;) {
        bool too_long = false;
        ++line_number;
        if (!read_line(data, size, pos, buf, too_long)) {
            if (!too_long)
                break;
            for (auto& s : *table)
                s.clear();
            why = "line " + std::to_string(line_number) + " has no line end within " + std::to_string(max_line_units) +
                  " characters";
            return false;
        }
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
    return true;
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
