// Each test process gets a unit root of its own below the one the run names,
// so tests running side by side never share user-data files. Set before the
// board is built (it reads VXSIM_ROOT once).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct private_root {
    std::filesystem::path path;
    private_root() {
        const char* base = std::getenv("VXSIM_ROOT");
        path = std::filesystem::path(base ? base : "test-root") / ("p" + std::to_string(getpid()));
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        setenv("VXSIM_ROOT", path.c_str(), 1);
    }
    ~private_root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const private_root root;

}  // namespace
