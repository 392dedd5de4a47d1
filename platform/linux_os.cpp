// The real operating system calls, one to one.
#include "platform/os.h"
#include "platform/process_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace os {

// The leading :: matters in each of these wrappers: without it the name would find os::open itself
// and call itself forever. Result and errno pass through untouched; mode counts only when flags
// can create a file.
int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int close(int fd) { return ::close(fd); }
ssize_t read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
// Nothing but the bare write: console::finish gets here from a signal handler, and write_all there
// relies on the plain short counts, EINTR and EAGAIN.
ssize_t console_write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
int ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int fsync(int fd) { return ::fsync(fd); }
int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int flock(int fd, int operation) { return ::flock(fd, operation); }
void sync() { ::sync(); }
std::string process_identity(long pid) { return detail::process_identity(pid); }

int mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int unlink(const char* path) { return ::unlink(path); }
int rmdir(const char* path) { return ::rmdir(path); }
int rename(const char* from, const char* to) { return ::rename(from, to); }
int link(const char* existing, const char* new_path) { return ::link(existing, new_path); }
// AT_FDCWD resolves relative paths as plain rename does. If either path is missing the call fails
// and nothing moves.
int rename_exchange(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }
int stat(const char* path, struct stat* st) { return ::stat(path, st); }
int statvfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }
int symlink(const char* target, const char* linkpath) { return ::symlink(target, linkpath); }
// The text in buf gets no terminating zero: the result is its length, and a result equal to size
// may mean a cut target.
ssize_t readlink(const char* path, char* buf, size_t size) { return ::readlink(path, buf, size); }

// Appends to names without clearing it, in the directory's own order, not sorted; when the open
// fails names is left as it was.
bool list_dir(const char* path, std::vector<std::string>& names)
{
    DIR* d = ::opendir(path);
    if (!d)
        return false;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // Copied into a string, since the next readdir may overwrite the entry.
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return true;
}

FILE* fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
FILE* fdopen(int fd, const char* mode) { return ::fdopen(fd, mode); }

int tcgetattr(int fd, struct termios* t) { return ::tcgetattr(fd, t); }
// Reports success if any of the requested changes could be made, so a caller that needs them all
// reads the settings back.
int tcsetattr(int fd, int actions, const struct termios* t) { return ::tcsetattr(fd, actions, t); }
int tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
// Changes only the struct; the line takes the speed with the next tcsetattr.
int cfsetispeed(struct termios* t, speed_t speed) { return ::cfsetispeed(t, speed); }
int cfsetospeed(struct termios* t, speed_t speed) { return ::cfsetospeed(t, speed); }

int mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data)
{
    return ::mount(source, target, fstype, flags, data);
}
int umount(const char* target) { return ::umount(target); }
int reboot(int cmd) { return ::reboot(cmd); }
int sethostname(const char* name, size_t len) { return ::sethostname(name, len); }

int getifaddrs(struct ifaddrs** list) { return ::getifaddrs(list); }
void freeifaddrs(struct ifaddrs* list) { ::freeifaddrs(list); }

int get_hw_addr(const char* ifname, unsigned char mac[6])
{
    // Only a handle for the interface request; nothing is sent on it.
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    ifreq req{};
    // At most 15 characters go into the zeroed 16-byte field, so the name stays terminated.
    std::strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
    // The result is kept so that the socket is closed on both paths; mac is written only on
    // success.
    int r = ::ioctl(s, SIOCGIFHWADDR, &req);
    ::close(s);
    if (r < 0)
        return -1;
    std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    return 0;
}

int bind(int sock, const struct sockaddr* addr, socklen_t len) { return ::bind(sock, addr, len); }
int getsockname(int sock, struct sockaddr* addr, socklen_t* len) { return ::getsockname(sock, addr, len); }

int set_thread_policy(pthread_t thread, const char*, int policy, int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    // Returns the error number itself, not -1 with errno: callers test for nonzero.
    return ::pthread_setschedparam(thread, policy, &p);
}

}  // namespace os
