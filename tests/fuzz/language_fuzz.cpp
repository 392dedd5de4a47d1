// The language-table reader on arbitrary files of any length up to the
// reader's own bound: long lines, many lines, lines without an end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/language_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    std::string why;
    const bool ok = load_language_data(data, size, why);
    if (ok != why.empty())
        std::abort();
    size_t total = 0;
    for (int lang = 0; lang < language_count; ++lang) {
        set_language_index(lang);
        for (int id = 0; id < language_text_count; ++id) {
            const int n = get_language_string(id).Length();
            // A refused file leaves every text empty; no text passes its line.
            if ((!ok && n != 0) || n > 255)
                std::abort();
            total += size_t(n);
        }
    }
    set_language_index(0);
    (void)total;
    return 0;
}
