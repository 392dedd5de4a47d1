// The clock-plan reader on arbitrary text: a plan it takes has exactly its
// pairs, every one a register of the chip's map other than a page register,
// and its end marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/si5344_plans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    static si5344_plan plan;
    std::string why;
    if (!si5344_parse_plan(text, &plan, &why)) {
        if (why.empty())
            std::abort();
        return 0;
    }
    for (int i = 0; i < si5344_config_pairs; ++i) {
        const si5344_reg& r = plan.pairs[i];
        if (r.reg > si5344_last_register || (r.reg & 0xFF) == si5344_page_register_low || r.value > 0xFF)
            std::abort();
    }
    if (plan.pairs[si5344_config_pairs].reg != 0 || plan.pairs[si5344_config_pairs].value != 0)
        std::abort();
    return 0;
}
