// vxctl: talks to a running virtual unit on its control socket.
//
//   vxctl fields                       one command from the words given, its reply printed
//   vxctl png overlay overlay.png      a picture into the current folder
//   vxctl                              line by line: each line read is a command, each reply printed
//   vxctl --root DIR ...               the unit root (default $VXSIM_ROOT, else the unit
//                                      folder beside this program: build/unit)
//   vxctl --wait 30 fields             wait up to 30 s for the unit's socket first
//
// A file name of png, regs, store, edid and `input N picture` is taken from
// the folder vxctl runs in (the unit itself would take a relative name from
// its root); `input N picture none` goes as it stands. Exit status: 0, 1
// when a reply is an error, 2 when the unit cannot be reached.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/command_line.h"

namespace fs = std::filesystem;

namespace {

// Which word of a command is a file name, or -1.
int file_word(const std::vector<std::string>& w)
{
    if (w.empty())
        return -1;
    const std::string& c = w[0];
    if (c == "png")
        return (w.size() > 1 && w[1] == "store") ? 4 : 2;
    if (c == "regs" || c == "edid")
        return 2;
    if (c == "store")
        return 4;
    // `input N picture none` takes the picture away: a word, not a file.
    if (c == "input" && w.size() > 3 && w[2] == "picture")
        return w[3] == "none" ? -1 : 3;
    return -1;
}

std::string with_local_files(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    int f = file_word(w);
    if (f < 0 || std::size_t(f) >= w.size() || fs::path(w[f]).is_absolute())
        return line;
    w[f] = fs::absolute(w[f]).lexically_normal().string();
    std::string out;
    for (const auto& s : w)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

int connect_unit(const fs::path& root, double wait_s)
{
    // Connect by a name relative to the root: a socket's path is limited to
    // about 100 bytes, a unit root's is not.
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "vxsim.sock");
        bool ok = ::chdir(root.c_str()) == 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (!here.empty())
            fs::current_path(here, ec);
        if (ok)
            return fd;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool send_all(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool read_line(int fd, std::string& buf, std::string& line)
{
    for (;;) {
        auto nl = buf.find('\n');
        if (nl != std::string::npos) {
            line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            return true;
        }
        char tmp[4096];
        ssize_t n = ::read(fd, tmp, sizeof tmp);
        if (n <= 0)
            return false;
        buf.append(tmp, std::size_t(n));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vxctl: the control socket of a running virtual unit"};
    std::string root;
    double wait_s = 0;
    std::vector<std::string> words;
    app.add_option("--root", root, "the unit root (default $VXSIM_ROOT, else build/unit)");
    app.add_option("--wait", wait_s, "seconds to wait for the unit's socket")->check(tools::time_in("seconds", true));
    app.add_option("command", words, "a command and its words; none: commands line by line from standard input");
    app.allow_extras(false);
    app.prefix_command(false);
    if (const int end = tools::parse_command_line(app, "vxctl", argc, argv); end >= 0)
        return end;

    if (root.empty()) {
        const char* env = std::getenv("VXSIM_ROOT");
        if (env && *env) {
            root = env;
        } else {
            std::error_code ec;
            fs::path self = fs::canonical("/proc/self/exe", ec);
            root = (ec ? fs::path("build") : self.parent_path()) / "unit";
        }
    }
    fs::path root_path = fs::absolute(root);

    int fd = connect_unit(root_path, wait_s);
    if (fd < 0) {
        std::fprintf(stderr, "vxctl: no unit answers at %s/vxsim.sock (is it running? make run)\n", root_path.c_str());
        return 2;
    }

    std::string buf;
    auto ask = [&](const std::string& cmd, std::string& reply) {
        return send_all(fd, with_local_files(cmd) + "\n") && read_line(fd, buf, reply);
    };

    int status = 0;
    if (!words.empty()) {
        std::string cmd;
        for (const auto& w : words)
            cmd += (cmd.empty() ? "" : " ") + w;
        std::string reply;
        if (!ask(cmd, reply)) {
            std::fprintf(stderr, "vxctl: the unit closed the socket\n");
            return 2;
        }
        std::printf("%s\n", reply.c_str());
        status = reply.rfind("error: ", 0) == 0 ? 1 : 0;
    } else {
        for (std::string line; std::getline(std::cin, line);) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            std::string reply;
            if (!ask(line, reply)) {
                std::fprintf(stderr, "vxctl: the unit closed the socket\n");
                status = 2;
                break;
            }
            std::printf("%s\n", reply.c_str());
            std::fflush(stdout);
            if (reply.rfind("error: ", 0) == 0)
                status = 1;
        }
    }
    ::close(fd);
    return status;
}
