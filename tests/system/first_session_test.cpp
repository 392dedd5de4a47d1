// The README's first session, command by command, through the programs a
// user runs: vxpanel for a slot, values and a menu key, vxctl for the
// pictures and the quit. The clients find the unit by VXSIM_ROOT and
// VXSIM_ADDR, the pictures go into build/ of the folder they run in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::slurp;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

// Width and height from a PNG file's header; 0, 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const std::string& b)
{
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto be = [&](size_t at) {
        return unsigned(uint8_t(b[at])) << 24 | unsigned(uint8_t(b[at + 1])) << 16 | unsigned(uint8_t(b[at + 2])) << 8 |
               unsigned(uint8_t(b[at + 3]));
    };
    return {be(16), be(20)};
}

class FirstSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vx-session-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        here_ = tmpl;
        fs::create_directories(here_ / "build");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(here_, ec);
    }

    // A README line ("build/vxpanel ...") run in the user's folder, with the
    // unit's root and address in the environment.
    vxtest::shell_result user(const vxsim_unit& unit, const std::string& line)
    {
        const std::string tool = line.substr(0, line.find(' '));
        const std::string program = (fs::path(VX_TOOLS_DIR) / fs::path(tool).filename()).string();
        const std::string cmd = "cd '" + here_.string() + "' && VXSIM_ROOT='" + unit.root().string() +
                                "' VXSIM_ADDR=" + unit.address() + " " + program + line.substr(tool.size()) + " 2>&1";
        return vxtest::shell(cmd);
    }

    fs::path here_;
};

TEST_F(FirstSession, TheReadmeCommandsDoWhatItSays)
{
    vxsim_unit::options opt;
    opt.menu_files = true;  // as tools/prepare_unit_root.sh puts them in
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    // 1. The panel ports answer once the control port waits for a client.
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_waiting, vxtest::boot_timeout)) << unit.console_tail();

    // 2. A slot, then the M/E 1 program and preset sources.
    const vxtest::shell_result slot = user(unit, "build/vxpanel slot");
    ASSERT_EQ(slot.status, 0) << slot.out;
    EXPECT_EQ(slot.out.rfind("slot ", 0), 0u) << slot.out;
    const vxtest::shell_result sources = user(unit, "build/vxpanel get 2.0.148 2.0.149");
    EXPECT_EQ(sources.status, 0) << sources.out;
    EXPECT_NE(sources.out.find("2.0.148 "), std::string::npos) << sources.out;
    EXPECT_NE(sources.out.find("2.0.149 "), std::string::npos) << sources.out;

    // 3. Source 5 on the program bus, read back.
    const vxtest::shell_result set = user(unit, "build/vxpanel set 2.0.148=5");
    EXPECT_EQ(set.status, 0) << set.out;
    const vxtest::shell_result program = user(unit, "build/vxpanel get 2.0.148");
    EXPECT_EQ(program.status, 0) << program.out;
    EXPECT_EQ(program.out.rfind("2.0.148 5 ", 0), 0u) << program.out;

    // 4. The three pictures, each "ok" and a PNG of the output raster.
    for (const char* what : {"overlay", "mv1", "mv2"}) {
        const std::string file = std::string("build/") + what + ".png";
        const vxtest::shell_result png = user(unit, "build/vxctl png " + std::string(what) + " " + file);
        EXPECT_EQ(png.status, 0) << what << ": " << png.out;
        EXPECT_EQ(png.out, "ok\n") << what;
        EXPECT_EQ(png_size(slurp(here_ / file)), std::make_pair(1920u, 1080u)) << what;
    }
    // The menu comes up: a later overlay is no longer the empty checker.
    const std::string checker = slurp(here_ / "build/overlay.png");
    const vxtest::shell_result menu = user(unit, "build/vxpanel menu 1");
    ASSERT_EQ(menu.status, 0) << menu.out;
    EXPECT_TRUE(vxtest::eventually(
        [&] {
            return user(unit, "build/vxctl png overlay build/overlay.png").status == 0 &&
                   slurp(here_ / "build/overlay.png") != checker;
        },
        120s))
        << unit.console_tail();

    // 5. The unit stops on quit, as from a power-off, with status 0.
    const vxtest::shell_result quit = user(unit, "build/vxctl quit");
    EXPECT_EQ(quit.status, 0) << quit.out;
    EXPECT_EQ(unit.wait_exit(60s), 0);
}

}  // namespace
