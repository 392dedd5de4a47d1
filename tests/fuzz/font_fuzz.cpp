// The menu font loader on arbitrary files: no read past a buffer, no
// allocation from an unchecked count, and a loaded font whose every lookup
// stays inside its pages.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "render/font_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static font_driver font;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr)
        return 0;
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    font.read_font_stream(f);
    if (font.loaded()) {
        const int top = font.highest_code() < 300 ? font.highest_code() : 300;
        unsigned sum = 0;
        for (int c = 0; c <= top; ++c) {
            const glyph_info g = font.get_char_info(uint16_t(c));
            const int w = font.get_char_width(uint16_t(c));
            for (int r = 0; r < 64 && r < g.height; ++r)
                if (const uint8_t* row = font.get_char_ptr(uint16_t(c), r))
                    for (int j = 0; j < w; ++j)
                        sum += row[j];
        }
        (void)sum;
    }
    return 0;
}
