// The keyboard panel's firmware file and the version override as the serial
// driver reads them at start-up, from arbitrary files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_file.h"
#include "remote/vxproc_serial_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Before anything builds the virtual board, which reads VXSIM_ROOT once.
    if (std::getenv("VXSIM_ROOT") == nullptr)
        setenv("VXSIM_ROOT", "fuzz-root", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    fuzz_file::put("keyboard_sw_version.dat", data, size);
    fuzz_file::put("firmware_qx7400.bin", data, size);
    int version = -1;
    const bool overridden = read_keyboard_version_override("keyboard_sw_version.dat", &version);
    if (!overridden && version != -1)
        std::abort();  // untouched unless it parsed
    const int fw = read_keyboard_firmware_version("firmware_qx7400.bin");
    if (fw < 0 || fw > 0xFFFF || (size < 2 && fw != 0))
        std::abort();
    return 0;
}
