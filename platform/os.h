// The seam between the firmware and the operating system.
//
// Every call the firmware makes to devices, files, mounts, reboot, the host
// name, interface queries and thread policies goes through here. The board
// build links the real calls (platform/linux_os.cpp); the virtual board
// (sim/sim_os.cpp) routes device paths to its models and every other path
// under the unit's root directory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <ifaddrs.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>

namespace os {

// Descriptors and device requests.
int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buf, size_t count);
ssize_t write(int fd, const void* buf, size_t count);
// The console thread's write of its lines to descriptor 1 or 2
// (platform/console.h): the virtual board can drain it as slowly as a
// serial line would.
ssize_t console_write(int fd, const void* buf, size_t count);
int ioctl(int fd, unsigned long request, void* arg);
off_t lseek(int fd, off_t offset, int whence);
int fsync(int fd);
int fchmod(int fd, mode_t mode);
int fstat(int fd, struct stat* st);
// fcntl() with an int argument (F_GETFL, F_SETFL, ...).
int fcntl(int fd, int cmd, int arg = 0);
// flock(): a lock on an open file that writers in other processes share.
int flock(int fd, int operation);
void sync();
// Who process pid is (letters and digits): the same text only for the same
// process of the same boot; "" when none with that pid runs now.
std::string process_identity(long pid);

// File system.
int mkdir(const char* path, mode_t mode);
int unlink(const char* path);
int rmdir(const char* path);
int rename(const char* from, const char* to);
// Swaps two existing paths in one step (files or directories).
int rename_exchange(const char* a, const char* b);
// A second name for an existing file (a hard link).
int link(const char* existing, const char* new_path);
int stat(const char* path, struct stat* st);
int statvfs(const char* path, struct statvfs* st);
int symlink(const char* target, const char* linkpath);
ssize_t readlink(const char* path, char* buf, size_t size);
// Names of the entries of a directory, without "." and "..". False when the
// directory cannot be read.
[[nodiscard]] bool list_dir(const char* path, std::vector<std::string>& names);

// Text and binary files in stdio form; close with std::fclose.
FILE* fopen(const char* path, const char* mode);
// A stream over an open descriptor, which it then owns.
FILE* fdopen(int fd, const char* mode);

// Serial lines.
int tcgetattr(int fd, struct termios* t);
int tcsetattr(int fd, int actions, const struct termios* t);
int tcflush(int fd, int queue);
int cfsetispeed(struct termios* t, speed_t speed);
int cfsetospeed(struct termios* t, speed_t speed);

// System.
int mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data);
int umount(const char* target);
int reboot(int cmd);
int sethostname(const char* name, size_t len);

// Network identity.
int getifaddrs(struct ifaddrs** list);
void freeifaddrs(struct ifaddrs* list);
// The 6-byte hardware address of an interface; 0 or -1.
int get_hw_addr(const char* ifname, unsigned char mac[6]);
// bind() of a listening socket.
int bind(int sock, const struct sockaddr* addr, socklen_t len);
// getsockname() of a socket bound with os::bind: the address as the board
// sees it (on the virtual board, the eth0 address rather than the host's).
int getsockname(int sock, struct sockaddr* addr, socklen_t* len);

// Thread scheduling. `name` identifies the thread for the record the virtual
// board keeps; on the board it is only used in messages.
int set_thread_policy(pthread_t thread, const char* name, int policy, int priority);

}  // namespace os
