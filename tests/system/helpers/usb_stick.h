// The USB stick harness of the system tests: a work folder of the test's
// own with an empty stick in it, the project's tools run with their output
// kept in the folder's log, and sticks made with make_usb_stick: another
// unit's items to import, or a signed software version.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "system/helpers/basics.h"
#include "system/helpers/memory_files.h"

namespace vxtest::usb {

namespace fs = std::filesystem;

inline const std::string tools = VX_TOOLS_DIR;
using vxtest::id;
using vxtest::save;
using vxtest::slurp;

// A raw 1080p picture file of a gradient.
inline std::string picture_file()
{
    std::vector<uint32_t> w(5 + 1280u * 1080u, 0);
    w[0] = 2;
    for (std::size_t i = 0; i < 1280u * 1080u * 3; ++i)
        w[5 + i / 3] |= static_cast<uint32_t>(64 + (i * 7) % 876) << (10 * (i % 3));
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

// The picture files of a clip's frames in a folder.
inline int count_frames(const fs::path& dir, const std::string& prefix)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".pic")
            ++n;
    return n;
}

class stick_test : public ::testing::Test {
protected:
    // name: the work folder's, under the temporary directory.
    explicit stick_test(std::string name) : name_(std::move(name)) {}

    void SetUp() override
    {
        work_ = fs::temp_directory_path() / (name_ + "-" + std::to_string(getpid()));
        fs::remove_all(work_);
        fs::create_directories(stick_dir());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    fs::path stick_dir() const { return work_ / "stick"; }

    // A shell line, its output added to the work folder's log; its exit status.
    int run(const std::string& cmd) const
    {
        const fs::path log = work_ / "tools.log";
        const int status = std::system((cmd + " >>" + log.string() + " 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // usb_action in a unit root with a stick.
    int usb_action(const fs::path& root, const fs::path& stick, const std::string& args) const
    {
        return run("VXSIM_ROOT='" + root.string() + "' VXSIM_USB='" + stick.string() + "' " + tools + "/usb_action " +
                   args);
    }

    // A software version signed with the test key, made from these files on
    // a stick.
    int software_stick(const fs::path& stick, const std::string& version, const std::vector<fs::path>& files) const
    {
        std::string cmd = tools + "/make_usb_stick software --key " +
                          (fs::path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pem").string() + " --version " +
                          version + " --stick " + stick.string();
        for (const fs::path& f : files) {
            cmd += ' ';
            cmd += f.native();
        }
        return run(cmd);
    }

    // Another unit's memory 5 (its M/E 1 program source 6), still 12, clip 3
    // (three frames of pattern.png) and layout 0 on the stick. The memory's
    // bytes go to imported_memory_; pattern.png stays in the work folder.
    ::testing::AssertionResult import_stick()
    {
        const fs::path from = work_ / "from/home/tarvos2/user_data";
        imported_memory_ = memory_file({{id(2, 148), 6}});  // M/E 1 program source
        save(from / "mems/vx005.mem", imported_memory_);
        save(from / "stills/still012.pic", picture_file());
        save(work_ / "pattern.pic", picture_file());
        if (run(tools + "/vxpicture png " + (work_ / "pattern.pic").string() + " " + pattern_png().string()) != 0)
            return ::testing::AssertionFailure() << "vxpicture png failed";
        fs::create_directories(work_ / "frames3");
        for (const char* frame : {"f0.png", "f1.png", "f2.png"})
            fs::copy_file(pattern_png(), work_ / "frames3" / frame);
        fs::create_directories(from / "clips");
        if (run(tools + "/vxpicture clip " + (work_ / "frames3").string() + " " + (from / "clips").string() + " 3") !=
            0)
            return ::testing::AssertionFailure() << "vxpicture clip failed";
        if (count_frames(from / "clips", "clip003_") != 3)
            return ::testing::AssertionFailure()
                   << "clip 3 has " << count_frames(from / "clips", "clip003_") << " frames";
        save(from / "multiv/multiv000.txt", "source 5 30 0 0\nsmall 20 -600 -300\nlarge 40 500 200\nend\n");
        if (run(tools + "/make_usb_stick import --from " + from.string() + " --stick " + stick_dir().string() +
                " --memories 5 --stills 12 --clips 3 --layouts 0") != 0)
            return ::testing::AssertionFailure() << "make_usb_stick import failed";
        return ::testing::AssertionSuccess();
    }
    fs::path pattern_png() const { return work_ / "pattern.png"; }

    fs::path work_;
    std::string imported_memory_;

private:
    std::string name_;
};

}  // namespace vxtest::usb
