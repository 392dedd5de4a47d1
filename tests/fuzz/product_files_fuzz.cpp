// The product, hardware-version and build files as start-up reads them:
// whatever they hold, the unit comes up as a product it knows with a build
// number it can use. The input is split at its first NUL byte or two: the
// version file, the hardware-version file, the build file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/product_identity.h"
#include "fuzz_file.h"
#include "platform/os.h"

namespace {

// The next part of the input, up to a NUL byte or its end.
void next_part(const uint8_t*& p, const uint8_t* end, const uint8_t*& part, std::size_t& n)
{
    part = p;
    const void* nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    const uint8_t* stop = nul != nullptr ? static_cast<const uint8_t*>(nul) : end;
    n = static_cast<std::size_t>(stop - p);
    p = stop < end ? stop + 1 : end;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Before anything builds the virtual board, which reads VXSIM_ROOT once.
    if (std::getenv("VXSIM_ROOT") == nullptr)
        setenv("VXSIM_ROOT", "fuzz-root", 1);
    os::mkdir("/home/tarvos2", 0775);
    os::mkdir("/home/tarvos2/config", 0775);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const char* files[3] = {"/home/tarvos2/config/version", "/home/tarvos2/config/version_hw",
                            "/home/tarvos2/config/build"};
    for (const char* f : files) {
        const uint8_t* part = nullptr;
        std::size_t n = 0;
        next_part(p, end, part, n);
        fuzz_file::put(f, part, n);
    }
    int line = 0;
    int variant = 0;
    identify_product(7, &line, &variant);  // the switch leaves it to the files
    if ((line != 3 && line != 4) || variant < 0 || variant > 2)
        std::abort();
    if (get_build_number() < 2)
        std::abort();
    return 0;
}
