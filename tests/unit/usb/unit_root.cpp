// Each test process of this folder gets a unit root of its own, below the
// one the test run names, so that tests running side by side never share
// the product files or the bitstreams. Set before anything builds the
// board, which reads VXSIM_ROOT once.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct private_unit_root {
    std::filesystem::path path;

    private_unit_root()
    {
        const char* base = std::getenv("VXSIM_ROOT");
        path = std::filesystem::path(base != nullptr ? base : "test-root") /
               ("p" + std::to_string(getpid()));
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        setenv("VXSIM_ROOT", path.c_str(), 1);
    }

    ~private_unit_root()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const private_unit_root unit_root;

}  // namespace

// For tests that leave through _exit.
void remove_private_unit_root()
{
    std::error_code ec;
    std::filesystem::remove_all(unit_root.path, ec);
}
