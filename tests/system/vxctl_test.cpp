// vxctl against a running unit, and where a unit refuses to make its root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace vxtest;

const std::string vxctl = std::string(VX_TOOLS_DIR) + "/vxctl";

struct scratch {
    fs::path dir;
    scratch()
    {
        char tmpl[] = "/tmp/vxctl-test-XXXXXX";
        dir = mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
    }
    ~scratch()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

TEST(Vxctl, OneCommandLineByLineFilesFromTheCallersFolderAndExitStatus)
{
    vxsim_unit unit({});
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit.console_tail();
    scratch here;
    ASSERT_FALSE(here.dir.empty());
    const std::string in_here = "cd '" + here.dir.string() + "' && ";
    const std::string root = " --root '" + unit.root().string() + "' ";

    const shell_result fields = shell(vxctl + root + "fields");
    EXPECT_EQ(fields.status, 0);
    ASSERT_FALSE(fields.out.empty());
    EXPECT_NE(fields.out.find_first_of("0123456789"), std::string::npos) << fields.out;

    // The root also comes from VXSIM_ROOT.
    const shell_result by_env = shell("VXSIM_ROOT='" + unit.root().string() + "' " + vxctl + " requests");
    EXPECT_EQ(by_env.status, 0);
    EXPECT_EQ(by_env.out.rfind("write=", 0), 0u) << by_env.out;

    const shell_result bad = shell(vxctl + root + "no_such_command");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.rfind("error: ", 0), 0u) << bad.out;

    const shell_result lines = shell("printf 'fields\\n\\nhostname\\nrequests\\n' | " + vxctl + root);
    EXPECT_EQ(lines.status, 0);
    size_t replies = 0;
    for (char c : lines.out)
        replies += c == '\n';
    EXPECT_EQ(replies, 3u) << lines.out;  // the empty line is no command

    // A relative picture name lands where vxctl runs, not in the unit root.
    const shell_result png = shell(in_here + vxctl + root + "png overlay look.png");
    EXPECT_EQ(png.status, 0) << png.out;
    EXPECT_TRUE(fs::exists(here.dir / "look.png"));
    EXPECT_FALSE(fs::exists(unit.root() / "look.png"));
    std::ifstream f(here.dir / "look.png", std::ios::binary);
    char magic[4] = {};
    f.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    // A picture on an input from the caller's folder, and the word "none"
    // that takes it away (no file of that name).
    const shell_result picture = shell(in_here + vxctl + root + "input 3 picture look.png");
    EXPECT_EQ(picture.status, 0) << picture.out;
    EXPECT_EQ(picture.out, "ok\n");
    const shell_result none = shell(in_here + vxctl + root + "input 3 picture none");
    EXPECT_EQ(none.status, 0) << none.out;
    EXPECT_EQ(none.out, "ok\n");
}

TEST(Vxctl, NoUnitIsExitStatusTwo)
{
    scratch empty;
    ASSERT_FALSE(empty.dir.empty());
    const shell_result r = shell(vxctl + " --root '" + empty.dir.string() + "' fields 2>/dev/null");
    EXPECT_EQ(r.status, 2);
}

// A unit started without a root in a checkout would write its whole file
// system (and its serial peer link) among the sources.
TEST(VxsimRoot, RefusesAFolderThatHoldsTheSourcesAndWritesNothingThere)
{
    scratch tree;
    ASSERT_FALSE(tree.dir.empty());
    fs::create_directories(tree.dir / "sim");
    std::ofstream(tree.dir / "CMakeLists.txt") << "project(vxproc)\n";
    std::ofstream(tree.dir / "sim/virtual_board.h") << "\n";

    const shell_result r =
        shell("cd '" + tree.dir.string() + "' && env -u VXSIM_ROOT timeout 60 " + std::string(VXSIM_PATH) + " 2>&1");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("holds the project's sources"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(tree.dir / "dev"));
    EXPECT_FALSE(fs::exists(tree.dir / "home"));
    EXPECT_FALSE(fs::exists(tree.dir / "vxsim.sock"));
}

}  // namespace
