// The menu overlay of a booted unit, seen from outside: the font and
// language table it loads from its files, the overlay registers it uploads,
// and the picture the control socket writes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::vxsim_unit;

bool has_line(const std::vector<std::string>& lines, const std::string& text, size_t* at = nullptr)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) {
            if (at != nullptr)
                *at = i;
            return true;
        }
    return false;
}

// Width and height from a PNG file's header; 0, 0 when it is no PNG.
std::pair<uint32_t, uint32_t> png_size(const vxtest::fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> h(24);
    if (!in.read(reinterpret_cast<char*>(h.data()), 24) ||
        std::string(h.begin(), h.begin() + 8) != std::string("\x89PNG\r\n\x1a\n", 8))
        return {0, 0};
    auto be = [&](int i) {
        return uint32_t(h[i]) << 24 | uint32_t(h[i + 1]) << 16 | uint32_t(h[i + 2]) << 8 | h[i + 3];
    };
    return {be(16), be(20)};
}

// A stepped unit, booted until its field thread runs.
::testing::AssertionResult boot(vxsim_unit& unit)
{
    if (!unit.start())
        return ::testing::AssertionFailure() << unit.error();
    const auto done = unit.wait_for(console_line::initialisation_done.text(), boot_timeout);
    if (!done || !unit.wait_for(console_line::thread_priority_done.text(), 30s, *done))
        return ::testing::AssertionFailure() << unit.console_tail();
    return ::testing::AssertionSuccess();
}

vxsim_unit::options stepped(bool menu_files)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    opt.menu_files = menu_files;
    return opt;
}

TEST(Overlay, UnitLoadsItsMenuFilesAndDrawsTheOverlayPicture)
{
    vxsim_unit unit(stepped(true));
    ASSERT_TRUE(boot(unit));

    const auto lines = unit.lines();
    size_t gadget = 0, font = 0, strings = 0;
    EXPECT_TRUE(has_line(lines, console_line::initialise_menu_gadget.text(), &gadget)) << unit.console_tail(200);
    EXPECT_TRUE(has_line(lines, console_line::font_load_ok.text(), &font)) << unit.console_tail(200);
    EXPECT_TRUE(has_line(lines, console_line::loading_strings.text(), &strings)) << unit.console_tail(200);
    EXPECT_LT(gadget, font);
    EXPECT_LT(font, strings) << "the renderer loads its font before the menu reads its texts";

    ASSERT_EQ(unit.command("step 2", 120s), "ok");
    // The plane address of a bank and the start palette, as uploaded (the
    // menu redraws its plane once it learns the standard: either bank).
    const auto plane = parse_hex(unit.command("reg 1 7990")).value_or(0);
    EXPECT_TRUE(plane == 190u * 5404u || plane == 191u * 5404u) << plane;
    EXPECT_EQ(parse_hex(unit.command("reg 1 7742")), 96u >> 2);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7746")), 251u >> 2);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7762")), 970u >> 2);
    // Menu hidden; menu position 8 (centre, bottom) kept on the 1080i50 raster.
    EXPECT_EQ(parse_hex(unit.command("reg 1 7737")).value_or(1) & 1u, 0u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7738")), 384u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7739")), 1535u);
    // Key mode 1: entry 0 see-through, the others solid.
    EXPECT_EQ(parse_hex(unit.command("reg 1 7790")), 0u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7791")), 2u);

    EXPECT_EQ(unit.command("png overlay no-such-folder/overlay.png").rfind("error: cannot write", 0), 0u);
    ASSERT_EQ(unit.command("png overlay overlay.png"), "ok");
    const auto [w, h] = png_size(unit.root() / "overlay.png");
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    EXPECT_EQ(unit.command("png overlay"), "error: usage: png overlay FILE");
    EXPECT_EQ(unit.command("png mv3 x.png").rfind("error: ", 0), 0u);
}

TEST(Overlay, UnitWithoutItsMenuFilesRunsOn)
{
    vxsim_unit unit(stepped(false));
    ASSERT_TRUE(boot(unit));
    const auto lines = unit.lines();
    EXPECT_TRUE(has_line(lines, console_line::font_load_failed.text())) << unit.console_tail(200);
    EXPECT_FALSE(has_line(lines, console_line::loading_strings.text())) << "no language file, nothing printed";
    ASSERT_EQ(unit.command("step 3", 120s), "ok");
    EXPECT_EQ(unit.command("png overlay overlay.png"), "ok");
}

}  // namespace
