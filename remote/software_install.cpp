/*
 * Takes a staged directory to an installed software version and clears away what an interrupted
 * run left behind. install verifies the tree, places it under its version name and then switches
 * the link, so a tree that fails verification changes neither the version directory nor "current".
 * install_lock covers that whole sequence, while make_staging can run outside it and gets distinct
 * names from an atomic counter. remove_leftovers recognises staging directories by name alone, so
 * it has to run before one is in use.
 */
#include "remote/software_install.h"
#include "board/console_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/file_io.h"
#include "platform/os.h"
#include "remote/software_manifest.h"

namespace software_install {

namespace {

// Starts again at 1 with each process, so a name can already exist on disk; make_staging then
// tries the next number.
std::atomic<unsigned> next_staging{1};
// One install at a time moves directories and the link.
std::mutex install_lock;

std::string in_root(const std::string& name) { return std::string(software_root) + "/" + name; }

// One byte is enough: readlink cuts a longer target short and still succeeds, while it fails on
// anything that is no link.
bool is_link(const std::string& path)
{
    char c;
    return os::readlink(path.c_str(), &c, 1) >= 0;
}

void remove_tree_at(const std::string& path, int depth)
{
    struct stat st {};
    // The link test comes first because stat follows links: a link to a directory must be unlinked
    // itself, not entered.
    if (is_link(path) || os::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        os::unlink(path.c_str());
        return;
    }
    std::vector<std::string> names;
    // At depth 0 a directory is no longer listed, so if it still holds something, rmdir fails and
    // the message below appears. The walk relies on list_dir leaving out "." and "..".
    if (depth > 0 && os::list_dir(path.c_str(), names))
        for (const std::string& n : names)
            remove_tree_at(path + "/" + n, depth - 1);
    if (os::rmdir(path.c_str()) != 0)
        std::printf("Can't delete file %s\n", path.c_str());
}

// Puts the verified tree in place of the version directory in one step: a
// rename when the version is new, else an exchange, after which staged holds
// the earlier tree.
bool place(const std::string& staged, const std::string& target, std::string& why)
{
    if (os::rename(staged.c_str(), target.c_str()) == 0)
        return true;
    // These errors mean that something already stands at the target, such as a directory with
    // files in it; with others there is nothing to exchange.
    if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR && errno != EISDIR) {
        why = std::string("cannot place the version: ") + std::strerror(errno);
        return false;
    }
    if (os::rename_exchange(staged.c_str(), target.c_str()) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        why = std::string("cannot place the version: ") + std::strerror(errno);
        return false;
    }
    // A file system without the exchange: the earlier tree steps aside
    // first, so for a moment the version directory is missing.
    std::string aside;
    // make_staging serves here to find a free name; its empty directory is removed again so that
    // the earlier version can take the name.
    if (!make_staging(0, aside) || os::rmdir(aside.c_str()) != 0 || os::rename(target.c_str(), aside.c_str()) != 0) {
        why = "cannot replace the earlier version directory";
        return false;
    }
    if (os::rename(staged.c_str(), target.c_str()) != 0) {
        os::rename(aside.c_str(), target.c_str());
        why = "cannot replace the earlier version directory";
        return false;
    }
    std::printf("Installing Software: %s replaced in two steps\n", target.c_str());
    remove_tree(aside);
    return true;
}

bool switch_current(const std::string& target, std::string& why)
{
    // The new link goes in under a temporary name and replaces "current" in
    // one rename, so "current" always names a whole version.
    const std::string current = in_root("current");
    const std::string temp = in_root(current_temp_name);
    // symlink fails on an existing name, so a link left by an earlier attempt must go first.
    os::unlink(temp.c_str());
    if (os::symlink(target.c_str(), temp.c_str()) != 0 || !file_io::install_temporary(temp, current)) {
        // The text is built before the unlink, which could change errno.
        why = std::string("link failed: ") + std::strerror(errno);
        os::unlink(temp.c_str());
        return false;
    }
    os::sync();
    return true;
}

}  // namespace

bool make_staging(unsigned link, std::string& dir)
{
    for (int tries = 0; tries < 100; ++tries) {
        dir = in_root(std::string(staging_prefix) + std::to_string(link) + "." + std::to_string(next_staging++));
        if (os::mkdir(dir.c_str(), 0775) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    dir.clear();
    return false;
}

void remove_tree(const std::string& path) { remove_tree_at(path, 4); }

bool install(const std::string& staged, uint32_t version, const std::string& key_path, std::string& why)
{
    std::lock_guard<std::mutex> l(install_lock);
    if (!software_manifest::verify_directory(staged, version, key_path, why)) {
        remove_tree(staged);
        return false;
    }
    // Syncs follow the order of the steps: the staged directory before it gets its version name,
    // the root before the link is switched.
    file_io::sync_dir(staged);
    const std::string target = in_root(software_manifest::version_dir_name(version));
    if (!place(staged, target, why)) {
        remove_tree(staged);
        return false;
    }
    file_io::sync_dir(software_root);
    // After an exchange this is the earlier tree of the version.
    remove_tree(staged);
    // When this fails, install returns false although the version directory is already in place.
    return switch_current(target, why);
}

bool unit_temp_name(const std::string& name, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0)
        return false;
    // For ".staging12.3" with prefix ".staging", n is 8 and dot is 10, so "12" and "3" are tested.
    // An empty part fails, and so does a second dot, because it is no digit.
    const std::size_t dot = name.find('.', n);
    auto digits = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return false;
        for (std::size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9')
                return false;
        return true;
    };
    return dot != std::string::npos && digits(n, dot) && digits(dot + 1, name.size());
}

void remove_leftovers()
{
    std::vector<std::string> names;
    if (!os::list_dir(software_root, names))
        return;
    bool removed = false;
    for (const std::string& name : names) {
        const std::string path = in_root(name);
        struct stat st {};
        if (unit_temp_name(name, staging_prefix)) {
            remove_tree(path);
            std::printf("Removed abandoned staging %s\n", path.c_str());
        } else if (unit_temp_name(name, upload_prefix) && os::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   os::unlink(path.c_str()) == 0) {
            std::printf("Removed partial upload %s\n", path.c_str());
        } else if (name == current_temp_name && is_link(path) && os::unlink(path.c_str()) == 0) {
            // Cut before its rename: "current" still names the earlier version.
            console_line::removed_unfinished_link.print(path.c_str());
        } else {
            continue;
        }
        removed = true;
    }
    if (removed)
        file_io::sync_dir(software_root);
}

}  // namespace software_install
