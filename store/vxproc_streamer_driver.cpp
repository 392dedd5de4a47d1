#include "store/vxproc_streamer_driver.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/file_io.h"
#include "platform/os.h"

namespace {

void put_u32(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

vxproc_streamer_driver::vxproc_streamer_driver() : video_device_{0, 0}, status_{0, 0} {}

bool vxproc_streamer_driver::send_command(int32_t command, int channel)
{
    channel_ = channel;
    std::puts("Streamer driver: open");
    std::printf("Streamer Command: %d, size: %d, chan: %d\n", static_cast<int>(command), static_cast<int>(status_.size),
                channel);
    uint8_t bytes[sizeof(streamer_command_record)];
    put_u32(bytes + 0, static_cast<uint32_t>(command));
    put_u32(bytes + 4, static_cast<uint32_t>(status_.state));
    put_u32(bytes + 8, static_cast<uint32_t>(status_.size));
    put_u32(bytes + 12, 0);
    put_u32(bytes + 16, static_cast<uint32_t>(channel_));

    // The streaming process reads the file at any time: it gets the new
    // command whole under a temporary name and then takes its place.
    const int fd = os::open(temp_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::printf("Streamer driver: open failed: %s\n", std::strerror(errno));
        return false;
    }
    bool ok = os::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    if (!ok) {
        const int why = errno;
        os::close(fd);
        os::unlink(temp_file);
        errno = why;
    } else {
        // Flushed before the rename: a power cut leaves the old command or this one.
        ok = file_io::commit_temporary(fd, temp_file, command_file);
    }
    if (!ok) {
        std::printf("Streamer driver: write failed: %s\n", std::strerror(errno));
        return false;
    }
    if (command == 2)
        status_.state = 0;
    else if (command == 1)
        status_.state = channel == 1 ? 2 : 1;
    return true;
}
