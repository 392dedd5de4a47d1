// The language-table reader on arbitrary files.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vxproc_menu_system/language_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr)
        return 0;
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    load_language_stream(f);
    size_t total = 0;
    for (int lang = 0; lang < language_count; ++lang) {
        set_language_index(lang);
        for (int id = 0; id < language_text_count; ++id)
            total += size_t(get_language_string(id).Length());
    }
    set_language_index(0);
    (void)total;
    return 0;
}
