// The unit's memory-file reader (vxmem_read) on arbitrary files: refusals
// and pairs outside the parameter map must never write outside the image or
// crash, and the status must say what the result says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_file.h"
#include "store/memory_files.h"

namespace {
std::string file_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    file_path = fuzz_file::private_dir("vx001.mem");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static switcher_state image;
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    fuzz_file::put(file_path, data, size);
    int status = -1;
    const bool read = memory_files::vxmem_read(file_path.c_str(), image, status);
    if (read ? status != memory_files::vxmem_status_ok : status != 0)
        std::abort();
    return 0;
}
