#include "board/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/os.h"

namespace file_io {

namespace {

// Checks what path names before it is opened: a pipe would block the open.
read_result check_path(const char* path, std::size_t max_bytes)
{
    struct stat st {};
    if (os::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? read_result::missing : read_result::failed;
    if (!S_ISREG(st.st_mode))
        return read_result::not_regular;
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return read_result::too_large;
    return read_result::ok;
}

// The same for what was opened (the name may have changed meanwhile).
read_result check_open(int fd, std::size_t max_bytes)
{
    struct stat st {};
    if (os::fstat(fd, &st) != 0)
        return read_result::failed;
    if (!S_ISREG(st.st_mode))
        return read_result::not_regular;
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return read_result::too_large;
    return read_result::ok;
}

}  // namespace

read_result read_file(const char* path, std::size_t max_bytes, std::string& out)
{
    out.clear();
    read_result r = check_path(path, max_bytes);
    if (r != read_result::ok)
        return r;
    const int fd = os::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? read_result::missing : read_result::failed;
    r = check_open(fd, max_bytes);
    char buf[4096];
    while (r == read_result::ok) {
        const ssize_t n = os::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            r = read_result::failed;
        if (n <= 0)
            break;
        // A file that grows while it is read still stops at the bound.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes)
            r = read_result::too_large;
        else
            out.append(buf, static_cast<std::size_t>(n));
    }
    os::close(fd);
    if (r != read_result::ok)
        out.clear();
    return r;
}

FILE* open_for_reading(const char* path, std::size_t max_bytes, read_result& why)
{
    why = check_path(path, max_bytes);
    if (why != read_result::ok)
        return nullptr;
    FILE* f = os::fopen(path, "rb");
    if (f == nullptr) {
        why = errno == ENOENT ? read_result::missing : read_result::failed;
        return nullptr;
    }
    why = check_open(fileno(f), max_bytes);
    if (why != read_result::ok) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::string describe(const char* path, read_result r, std::size_t max_bytes)
{
    const std::string p = path != nullptr ? path : "";
    switch (r) {
    case read_result::ok: return p + ": read";
    case read_result::missing: return p + ": not found";
    case read_result::not_regular: return p + ": not a regular file";
    case read_result::too_large: return p + ": larger than " + std::to_string(max_bytes) + " bytes";
    case read_result::failed: break;
    }
    return p + ": cannot be read";
}

bool next_line(const std::string& text, std::size_t& pos, std::size_t max_line, std::string& line,
               bool& too_long)
{
    too_long = false;
    if (pos >= text.size())
        return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    if (end - pos > max_line) {
        too_long = true;
        pos = text.size();
        return false;
    }
    line.assign(text, pos, end - pos);
    pos = end + 1;
    return true;
}

// ---- durable rewrites -------------------------------------------------------------------

void sync_dir(const std::string& dir)
{
    const int fd = os::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    os::fsync(fd);
    os::close(fd);
}

std::string dir_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool durable_file::open(const std::string& path)
{
    abandon();
    path_ = path;
    temp_ = path + temp_suffix;
    closed_ = false;
    file_ = os::fopen(temp_.c_str(), "wb");
    return file_ != nullptr;
}

bool durable_file::close_temporary()
{
    if (file_ == nullptr)
        return closed_;
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    ok = os::fsync(fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        os::unlink(temp_.c_str());
        return false;
    }
    closed_ = true;
    return true;
}

bool durable_file::install()
{
    if (!closed_)
        return false;
    closed_ = false;
    return install_temporary(temp_, path_);
}

bool durable_file::commit() { return close_temporary() && install(); }

void durable_file::abandon()
{
    const bool pending = file_ != nullptr || closed_;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (pending)
        os::unlink(temp_.c_str());
    closed_ = false;
}

bool write_file_durably(const std::string& path, const void* data, std::size_t size)
{
    durable_file out;
    if (!out.open(path)) {
        std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, size, 1, out.file()) == 1;
    if (!written || !out.commit()) {
        out.abandon();
        std::printf("Can't write file %s\n", path.c_str());
        return false;
    }
    return true;
}

bool install_temporary(const std::string& temp, const std::string& path)
{
    if (os::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = errno;
        os::unlink(temp.c_str());
        errno = why;
        return false;
    }
    sync_dir(dir_of(path));
    return true;
}

bool commit_temporary(int fd, const std::string& temp, const std::string& path)
{
    bool ok = os::fsync(fd) == 0;
    int why = errno;
    if (os::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok)
        return install_temporary(temp, path);
    os::unlink(temp.c_str());
    errno = why;
    return false;
}

void remove_temporaries(const std::string& dir)
{
    std::vector<std::string> names;
    if (!os::list_dir(dir.c_str(), names))
        return;
    const std::size_t n = std::strlen(temp_suffix);
    bool removed = false;
    for (const std::string& name : names) {
        if (name.size() <= n || name.compare(name.size() - n, n, temp_suffix) != 0)
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (os::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && os::unlink(path.c_str()) == 0) {
            std::printf("Removed unfinished write %s\n", path.c_str());
            removed = true;
        }
    }
    if (removed)
        sync_dir(dir);
}

}  // namespace file_io
