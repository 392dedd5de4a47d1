/*
 * Picks the first removable sd disk, mounts it read-only as vfat and gives callers small helpers
 * for looking at its files. Mounting runs the device search first and then asks the kernel; a
 * mount point found busy counts as success only when the mount table shows the same device on it.
 * One file-level flag remembers a mount made here, and unmounting acts on that flag alone.
 */
#include "usb/usb_stick.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/file_io.h"
#include "platform/os.h"

namespace usb_stick {

namespace {

bool mounted_here = false;

bool exists(const std::string& path)
{
    struct stat st {};
    return os::stat(path.c_str(), &st) == 0;
}

// A fixed disk never passes for the stick.
bool removable(char letter)
{
    char path[40];
    std::snprintf(path, sizeof path, "/sys/block/sd%c/removable", letter);
    const int fd = os::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Starts as '0' and only one byte is read, so a short or failed read gives the answer no.
    char c = '0';
    const bool ok = os::read(fd, &c, 1) == 1 && c == '1';
    os::close(fd);
    return ok;
}

// Whether device is what is mounted on the mount point now.
bool mounted_from(const std::string& device)
{
    FILE* f = os::fopen("/proc/mounts", "r");
    if (f == nullptr)
        return false;
    char line[512];
    bool found = false;
    // The table is read to its end with no early exit, so a later mount over the same point
    // replaces the earlier answer.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char source[200], target[200];
        if (std::sscanf(line, "%199s %199s", source, target) == 2 && std::strcmp(target, mount_point) == 0)
            found = std::strcmp(source, device.c_str()) == 0;  // the last mount on it is what is seen
    }
    std::fclose(f);
    return found;
}

}  // namespace

// With last 'c', a fixed sda and a stick on sdb that has sdb1, device becomes "/dev/sdb1" and sdc
// is not looked at. On false, device is left as it came.
bool find_device(char last, std::string& device)
{
    for (char c = 'a'; c <= last; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "/dev/sd%c", c);
        std::printf("Checking %s\n", name);
        if (!exists(name))
            continue;
        if (!removable(c)) {
            std::printf("Not removable: %s\n", name);
            continue;
        }
        device = name;
        std::printf("Found: %s\n", device.c_str());
        for (int p = 1; p <= 4; ++p) {
            const std::string part = device + std::to_string(p);
            std::printf("Checking %s\n", part.c_str());
            if (exists(part)) {
                device = part;
                std::printf("Found: %s\n", device.c_str());
                break;
            }
        }
        return true;
    }
    return false;
}

bool mount(char last)
{
    std::string device;
    if (!find_device(last, device))
        return false;
    os::mkdir(mount_point, 0755);
    // The stick is data only: nothing on it runs, and nothing on it is written.
    const unsigned long flags = MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (os::mount(device.c_str(), mount_point, "vfat", flags, "") == 0) {
        mounted_here = true;
        return true;
    }
    // Kept before printing, since printf may change errno.
    const int err = errno;
    std::printf("Mount err: %d\n", err);
    // mounted_here is not set on this path, so unmount() does not take a mount found in place for
    // its own.
    if (err == EBUSY && mounted_from(device))
        return true;
    return false;
}

void unmount()
{
    if (!mounted_here)
        return;
    if (os::umount(mount_point) != 0)
        std::printf("Unmount err: %d\n", errno);
    mounted_here = false;
}

bool is_dir(const std::string& path)
{
    struct stat st {};
    return os::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The caller owns the returned descriptor and must close it. Without size the fstat is skipped
// altogether.
int open_file(const std::string& path, off_t* size)
{
    file_io::read_result why = file_io::read_result::ok;
    const int fd = file_io::open_regular(path.c_str(), file_io::any_size, why, file_io::links::refuse);
    struct stat st {};
    if (fd < 0 || (size != nullptr && os::fstat(fd, &st) != 0)) {
        file_io::report_unopened(path.c_str(), why, file_io::any_size, false);
        if (fd >= 0)
            os::close(fd);
        return -1;
    }
    if (size != nullptr)
        *size = st.st_size;
    return fd;
}

// May return fewer bytes than n, and 0 at the end of the file, so callers loop.
ssize_t read_some(int fd, void* buf, std::size_t n)
{
    for (;;) {
        const ssize_t got = os::read(fd, buf, n);
        if (!(got < 0 && errno == EINTR))
            return got;
    }
}

}  // namespace usb_stick
