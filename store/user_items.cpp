/*
 * Turns a file path into the key its item's changes are made under, and settles such a change
 * before a read. Both read checks pass that key and the file's folder to the same settling call.
 * One waits up to a bound and answers yes or no; the other tries once and returns the outcome as
 * it is.
 */
#include "store/user_items.h"

#include <cctype>
#include <chrono>
#include <cstdio>

#include "board/file_io.h"
#include "board/item_changes.h"

namespace user_items {

namespace {

bool digits(const std::string& s, std::size_t at, std::size_t n)
{
    if (s.size() < at + n)
        return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])) == 0)
            return false;
    return true;
}

}  // namespace

std::string key_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // With the only slash at 0, slash - 1 would wrap to npos and find that slash again, making the
    // file name the folder.
    const std::size_t up = slash == std::string::npos || slash == 0 ? std::string::npos : path.rfind('/', slash - 1);
    const std::string folder = slash == std::string::npos ? std::string()
                               : up == std::string::npos  ? path.substr(0, slash)
                                                          : path.substr(up + 1, slash - up - 1);
    std::string stem = base.substr(0, base.find('.'));
    // Tested before the prefix, which also matches the bare name and would leave just "vx".
    if (stem == "input_names" || stem == "system")
        stem = "system";
    else if (stem.rfind("input_names", 0) == 0)
        stem = "vx" + stem.substr(11);
    // A frame "<kind>NNN_FFF" belongs to its clip or animated logo.
    const std::size_t under = stem.rfind('_');
    // In "clip003_017" under is 7: digits at 4 to 6 and 8 to 10, length 11, so it is cut to 7. The
    // under >= 3 test keeps under - 3 from wrapping.
    if (under != std::string::npos && under >= 3 && digits(stem, under - 3, 3) && stem.size() == under + 4 &&
        digits(stem, under + 1, 3))
        stem.resize(under);
    return folder + "/" + stem;
}

bool readable(const std::string& path)
{
    const std::string key = key_of(path);
    switch (items::settle_before_reading(key, file_io::dir_of(path), items::lock_wait::bounded())) {
    case items::read_turn::readable: return true;
    case items::read_turn::held:
        std::printf("%s is not read: another writer held it for %d s\n", key.c_str(),
                    static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(items::item_wait_bound).count()));
        return false;
    case items::read_turn::refused: break;
    }
    return false;
}

items::read_turn read_turn_now(const std::string& path)
{
    return items::settle_before_reading(key_of(path), file_io::dir_of(path), items::lock_wait::once());
}

}  // namespace user_items
