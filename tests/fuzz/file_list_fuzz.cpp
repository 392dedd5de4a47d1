// The software list reader of the USB upgrade on arbitrary bytes: whatever
// it takes must fit the unit's line and name buffers and be plain ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "usb/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    file_list::parsed list;
    std::string why;
    const bool ok = file_list::parse(data, size, list, why);
    if (ok != why.empty())
        std::abort();
    if (!ok)
        return 0;
    if (list.version == file_list::no_version)
        std::abort();
    for (const file_list::file_entry& e : list.files) {
        if (e.name.empty() || e.name.size() > file_list::max_name)
            std::abort();
        for (char c : e.name)
            if (static_cast<unsigned char>(c) > 0x7F || c == '\r' || c == '\n')
                std::abort();
    }
    // What the maker writes reads back the same.
    const std::string again = file_list::make(list.version, list.kernel, list.files);
    file_list::parsed back;
    if (!file_list::parse(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back, why) ||
        back.version != list.version || back.files.size() != list.files.size())
        std::abort();
    return 0;
}
