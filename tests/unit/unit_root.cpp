// Every unit test program runs in a unit root of its own: a fresh folder
// under the temporary directory, made before anything builds the virtual
// board (which reads VXSIM_ROOT once) and removed when the program ends.
// The program works in that folder too, so that nothing it writes by a
// relative path lands in the source or build tree, and no two test
// processes share a root, a serial peer link or a control socket.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct private_unit_root {
    std::filesystem::path path;
    pid_t owner = 0;

    private_unit_root()
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string name = (base / "vx-unit-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("unit test root");
            std::abort();
        }
        path = name;
        owner = getpid();
        setenv("VXSIM_ROOT", path.c_str(), 1);
        if (chdir(path.c_str()) != 0) {
            std::perror("unit test root");
            std::abort();
        }
    }

    ~private_unit_root() { remove(); }

    void remove() const
    {
        // A forked child leaves the root to its parent.
        if (getpid() != owner)
            return;
        // Threads of the firmware may still write into it as the program
        // ends: try again until it is gone.
        for (int i = 0; i < 50; ++i) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            if (!std::filesystem::exists(path, ec))
                return;
        }
    }
};

// First of the program's statics: built before, destroyed after every other.
__attribute__((init_priority(101))) const private_unit_root unit_root;

}  // namespace

// For tests that leave through _exit.
void remove_private_unit_root() { unit_root.remove(); }
