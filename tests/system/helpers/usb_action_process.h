// usb_action run in the background beside a unit, as a second writer of the
// unit root's items: started, stopped, let go on and waited for.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace vxtest {

// usb_action import TYPE on root with a stick and the virtual board's
// faults (VXSIM_FAULT); its console goes to log. The pid, or -1. One that
// may outlive its unit, or start before one, serves no control socket
// (own_socket false): the unit's own is then never taken by it.
inline pid_t start_import(const std::filesystem::path& root, const std::filesystem::path& stick, int type,
                          const std::string& fault, const std::filesystem::path& log, bool own_socket = true)
{
    const std::string cmd = std::string(own_socket ? "" : "VXSIM_SOCKET=off ") + "VXSIM_ROOT='" + root.string() +
                            "' VXSIM_USB='" + stick.string() + "' VXSIM_FAULT='" + fault + "' exec " + VX_TOOLS_DIR +
                            "/usb_action import " + std::to_string(type) + " >'" + log.string() + "' 2>&1";
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    return pid;
}

// Its exit status; -1 when it did not end within the limit (then killed).
inline int finish(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Ends it as a power cut would, stopped or not.
inline void kill_now(pid_t pid)
{
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

}  // namespace vxtest
