// The memory-file reader on arbitrary bytes: refusals and pairs outside the
// parameter map must never write outside the image or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static switcher_state image;
    int status = 0;
    std::string why;
    image = switcher_state{};
    memory_files::vxmem_parse(data, size, image, status, why);
    return 0;
}
