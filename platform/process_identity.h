// Who a running process is, beyond its pid: the boot it runs in and the
// moment it started. Pids repeat across boots (on the board, boot-time pids
// are the same every time) and are reused within one, so only both together
// name one process. The same on the board and on the virtual board, where
// the writers are real processes of the host.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace os::detail {

inline std::string read_small(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[1024];
    std::string text;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Letters and digits: the first 16 hex digits of the boot's id, "s", then
// the process's start time in clock ticks since boot; "" when no process
// pid runs (or the system does not say).
inline std::string process_identity(long pid)
{
    std::string boot;
    for (char c : read_small("/proc/sys/kernel/random/boot_id"))
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0 && boot.size() < 16)
            boot += c;
    const std::string stat = read_small(("/proc/" + std::to_string(pid) + "/stat").c_str());
    // The name in parentheses may hold anything; the fields follow its last ')'.
    const std::size_t close = stat.rfind(')');
    if (boot.empty() || close == std::string::npos)
        return {};
    // After ')': state is field 3 (an ended process not yet waited for is
    // no writer), the start time field 22.
    if (close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X')
        return {};
    std::size_t at = close + 1;
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at + 1);
        if (at == std::string::npos)
            return {};
    }
    std::string start;
    for (std::size_t i = at + 1; i < stat.size() && std::isdigit(static_cast<unsigned char>(stat[i])) != 0; ++i)
        start += stat[i];
    return start.empty() ? std::string() : boot + "s" + start;
}

}  // namespace os::detail
