// The clip and animated-logo settings reader (".info") on arbitrary files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_file.h"
#include "platform/os.h"
#include "store/vxproc_still_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Before anything builds the virtual board, which reads VXSIM_ROOT once.
    if (std::getenv("VXSIM_ROOT") == nullptr)
        setenv("VXSIM_ROOT", "fuzz-root", 1);
    for (const char* d : {"/home/tarvos2", "/home/tarvos2/user_data", "/home/tarvos2/user_data/clips"})
        os::mkdir(d, 0775);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    const char* path = "/home/tarvos2/user_data/clips/clip000.info";
    fuzz_file::put(path, data, size);
    int32_t in = -7, out = -7, cue = -7;
    const bool ok = read_media_info(path, &in, &out, &cue);
    if (ok != (size >= media_info_bytes && size <= media_info_max_bytes))
        std::abort();
    if (ok) {
        int32_t want[3];
        std::memcpy(want, data + 16, sizeof want);
        if (in != want[0] || out != want[1] || cue != want[2])
            std::abort();
    } else if (in != -7 || out != -7 || cue != -7) {
        std::abort();  // a refused file changes nothing
    }
    return 0;
}
