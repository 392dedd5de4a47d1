// Pictures the tests draw are kept for a look only when VX_TEST_PICTURES
// names a folder; otherwise they go to the test's own temporary folder, so
// that a test run leaves nothing in the source or build tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_pictures {

inline const char* folder()
{
    const char* dir = std::getenv("VX_TEST_PICTURES");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// Where to write picture `name`: the asked folder, else `scratch` (by
// default the working folder, which a unit test program owns).
inline std::filesystem::path path(const std::string& name,
                                  const std::filesystem::path& scratch = std::filesystem::current_path())
{
    const char* dir = folder();
    if (dir == nullptr)
        return scratch / name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::path(dir) / name;
}

// A copy of a picture written elsewhere, in the asked folder if any.
inline void keep(const std::filesystem::path& from, const std::string& name)
{
    if (folder() == nullptr)
        return;
    std::error_code ec;
    std::filesystem::copy_file(from, path(name), std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace test_pictures
