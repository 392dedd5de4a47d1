// Puts a fuzz input into a file, for the targets that drive a reader by its
// path as the unit does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os.h"

namespace fuzz_file {

// Writes data as the whole of path through the platform seam (under the
// unit root on the virtual board); aborts when it cannot.
inline void put(const std::string& path, const uint8_t* data, std::size_t size)
{
    const int fd = os::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = os::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    os::close(fd);
}

// A folder of its own for a target linked with the real system calls,
// removed with its one file when the run ends.
inline std::string private_dir(const char* file_name)
{
    static std::string dir, file;
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vxfuzz.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr)
        std::abort();
    file = dir + "/" + file_name;
    std::atexit([] {
        ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    });
    return file;
}

}  // namespace fuzz_file
