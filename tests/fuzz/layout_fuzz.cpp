// The user multiviewer layout reader on arbitrary text, then the size and
// budget check that follows every load.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "multiviewer/vxproc_multiviewer_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    mv_user_layout layout{};
    // Ended or not, what was read must hold together.
    (void)parse_user_layout(reinterpret_cast<const char*>(data), size, layout);
    check_user_layout(layout);
    if (layout.small_count < 0 || layout.small_count > mv_user_layout::small_records || layout.large_count < 0 ||
        layout.large_count > mv_user_layout::large_records)
        std::abort();
    double area = 0;
    for (const mv_user_record& r : layout.small) {
        if (r.source < 0 || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.size))
            std::abort();
        if (r.on != 0)
            area += double(r.size) * r.size;
    }
    for (const mv_user_record& r : layout.large)
        if (r.on != 0)
            area += double(r.size) * r.size;
    if (area > 10201.0)
        std::abort();
    return 0;
}
