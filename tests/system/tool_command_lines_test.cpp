// The command lines of the programs in the build folder: each explains
// itself with --help and refuses an unknown option, and neither writes a
// file (an option word is never taken for a file or folder name).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "system/vxsim_unit.h"

namespace {

namespace fs = std::filesystem;

vxtest::shell_result run_in(const fs::path& dir, const std::string& line)
{
    return vxtest::shell("cd '" + dir.string() + "' && " + line + " 2>&1");
}

TEST(ToolCommandLines, HelpAndUnknownOptionsWriteNothing)
{
    char tmpl[] = "/tmp/vx-tools-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path here = tmpl;
    const char* tools[] = {"vxpanel",        "vxctl",         "vxpicture", "vxsoak",         "sign_version",
                           "params",         "make_language", "make_font", "make_bitstream", "make_clock_plans",
                           "make_usb_stick", "usb_action"};
    for (const char* name : tools) {
        const fs::path program = fs::path(VX_TOOLS_DIR) / name;
        if (std::string(name) == "make_font" && !fs::exists(program))
            continue;  // a build without FreeType has no font maker
        ASSERT_TRUE(fs::exists(program)) << program;
        const vxtest::shell_result help = run_in(here, program.string() + " --help");
        EXPECT_EQ(help.status, 0) << name << ": " << help.out;
        EXPECT_NE(help.out.find("Usage:"), std::string::npos) << name << ": " << help.out;
        const vxtest::shell_result bad = run_in(here, program.string() + " --no-such-option x");
        EXPECT_NE(bad.status, 0) << name << ": " << bad.out;
        EXPECT_TRUE(fs::is_empty(here)) << name << " wrote into its working folder";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(here, ec))
            fs::remove_all(e.path(), ec);
    }
    std::error_code ec;
    fs::remove_all(here, ec);
}

// Every script in tools/ prints its usage for --help and does nothing else:
// no build started, no file written, exit status 0.
TEST(ToolCommandLines, EveryScriptAnswersHelp)
{
    char tmpl[] = "/tmp/vx-scripts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path here = tmpl;
    int scripts = 0;
    for (const auto& e : fs::directory_iterator(fs::path(VX_SOURCE_DIR) / "tools")) {
        if (e.path().extension() != ".sh")
            continue;
        ++scripts;
        const std::string name = e.path().filename().string();
        const vxtest::shell_result help = run_in(here, "timeout 60 " + e.path().native() + " --help");
        EXPECT_EQ(help.status, 0) << name << ": " << help.out;
        EXPECT_NE(help.out.find(name), std::string::npos) << name << " names itself in its usage: " << help.out;
        EXPECT_TRUE(fs::is_empty(here)) << name << " wrote into its working folder";
    }
    EXPECT_GE(scripts, 6);
    std::error_code ec;
    fs::remove_all(here, ec);
}

}  // namespace
