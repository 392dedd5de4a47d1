// A unit root belongs to one unit at a time, and works wherever it lies:
// a second unit (or tools/prepare_unit_root.sh) on a root whose unit runs
// refuses and changes nothing there, and a root moved after a software
// upgrade still runs its own current version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "panel/panel_client.h"
#include "system/helpers/usb_stick.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using vxtest::vxsim_unit;
namespace fs = std::filesystem;
using vxtest::usb::slurp;
using vxtest::usb::tools;

class UnitRoot : public vxtest::usb::stick_test {
protected:
    UnitRoot() : stick_test("vx-unit-root") {}
};

// Every entry under dir with what would show a rewrite: its inode, size and
// modification time, or a link's target. Links are not followed.
std::map<std::string, std::string> stamps_of(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string s = std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (it->is_symlink())
            s += " -> " + fs::read_symlink(it->path(), ec).string();
        out[it->path().lexically_relative(dir).string()] = s;
    }
    return out;
}

TEST_F(UnitRoot, ASecondUnitOnALiveRootRefusesAndChangesNothing)
{
    vxsim_unit unit({});
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    const std::string root = unit.root().string();
    const auto before = stamps_of(unit.root());

    // A second vxsim there, as a second `make run` would start it; bounded
    // in case it did start.
    const vxtest::shell_result second =
        vxtest::shell("cd '" + root + "' && env -u VXSIM_USB -u VXSIM_SOCKET VXSIM_ROOT='" + root +
                      "' VXSIM_ADDR=" + unit.address() + " VXSIM_FIELDS=none timeout 120 " + VXSIM_PATH + " 2>&1");
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_EQ(second.out, "vxsim: a unit is already running in " + root + "; not starting a second one there\n");

    // And the script that `make run` prepares the root with.
    const vxtest::shell_result prepare =
        vxtest::shell(std::string(VX_SOURCE_DIR) + "/tools/prepare_unit_root.sh " + tools + " '" + root + "' 2>&1");
    EXPECT_EQ(prepare.status, 1) << prepare.out;
    EXPECT_EQ(prepare.out, "prepare_unit_root.sh: a unit is already running in " + root + "; stop it first (" + tools +
                               "/vxctl --root " + root + " quit)\n");

    EXPECT_TRUE(stamps_of(unit.root()) == before) << "the live root was written to";
    EXPECT_EQ(unit.command("fields").rfind("error", 0), std::string::npos) << "the first unit runs on";

    // A unit that ended, even by a power cut, leaves the root to the next.
    unit.kill_now();
    ASSERT_TRUE(unit.restart()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
}

// The software root's "current" link names its version inside the root, so
// a root moved after an upgrade runs the version it holds, and the next
// upgrade there installs beside it.
TEST_F(UnitRoot, ARootMovedAfterAnUpgradeKeepsItsVersion)
{
    const fs::path first = work_ / "first";
    ASSERT_EQ(run(std::string(VX_SOURCE_DIR) + "/tools/prepare_unit_root.sh " + tools + " " + first.string()), 0);
    const fs::path language = fs::path(tools) / "data/language.txt";
    ASSERT_EQ(software_stick(stick_dir(), "0x01020022", {language}), 0);
    ASSERT_EQ(usb_action(first, stick_dir(), "upgrade"), 0);

    const fs::path moved = work_ / "moved";
    fs::rename(first, moved);
    const fs::path software = moved / "home/tarvos2/software";
    std::error_code ec;
    EXPECT_EQ(fs::canonical(software / "current", ec), fs::canonical(software / "v1.2.3.4")) << ec.message();
    EXPECT_EQ(slurp(software / "current/language.txt"), slurp(language));

    fs::remove_all(stick_dir());
    fs::create_directories(stick_dir());
    ASSERT_EQ(software_stick(stick_dir(), "0x01020023", {language}), 0);
    ASSERT_EQ(usb_action(moved, stick_dir(), "upgrade"), 0);
    EXPECT_EQ(fs::canonical(software / "current", ec), fs::canonical(software / "v1.2.3.5")) << ec.message();
    EXPECT_TRUE(fs::exists(software / "v1.2.3.4/language.txt"));
}

// VXSIM_ADDR names the block the tests' units take their addresses from:
// its own address and those above it in its last byte.
TEST(UnitAddresses, ComeFromTheBlockVxsimAddrNames)
{
    const char* was = std::getenv("VXSIM_ADDR");
    const std::string saved = was != nullptr ? was : "";
    ::unsetenv("VXSIM_ADDR");
    const vxtest::address_block fallback = vxtest::test_address_block();
    EXPECT_EQ(fallback.address(0), "127.0.0.2");
    EXPECT_EQ(fallback.address(fallback.count - 1), "127.0.0.251");

    ::setenv("VXSIM_ADDR", "127.0.7.200", 1);
    const vxtest::address_block block = vxtest::test_address_block();
    EXPECT_EQ(block.address(0), "127.0.7.200");
    EXPECT_EQ(block.address(block.count - 1), "127.0.7.254");
    EXPECT_EQ(block.address(block.count), "127.0.7.200");

    vxsim_unit unit({});
    const bool started = unit.start();
    if (was != nullptr)
        ::setenv("VXSIM_ADDR", saved.c_str(), 1);
    else
        ::unsetenv("VXSIM_ADDR");
    ASSERT_TRUE(started) << unit.error();
    EXPECT_EQ(unit.address().rfind("127.0.7.", 0), 0u) << unit.address();
    EXPECT_GE(std::stoi(unit.address().substr(8)), 200) << unit.address();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();
    EXPECT_GT(panel::request_slot(unit.address()), 0) << "no panel at " << unit.address();
}

}  // namespace
