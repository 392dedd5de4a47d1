// USB sticks made with make_usb_stick, taken in by the unit's import and
// software upgrade on the virtual board (run by usb_action as the menu's
// buttons run them), and what the unit then does with what came in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/software_versions.h"
#include "system/helpers/usb_stick.h"
#include "system/vxsim_unit.h"
#include "test_pictures.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::parse_hex;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

using vxtest::usb::count_frames;
using vxtest::usb::id;
using vxtest::usb::picture_file;
using vxtest::usb::save;
using vxtest::usb::slurp;
using vxtest::usb::tools;

class UsbStick : public vxtest::usb::stick_test {
protected:
    UsbStick() : stick_test("usb-stick") {}
};

TEST_F(UsbStick, ImportedMemoryStillClipAndLayoutAreUsed)
{
    // The items on another unit: memory 5, still 12, clip 3 (3 frames), layout 0.
    ASSERT_TRUE(import_stick());
    fs::create_directories(work_ / "frames5");
    for (int f = 0; f < 5; ++f)
        fs::copy_file(pattern_png(), work_ / "frames5" / ("f" + std::to_string(f) + ".png"));

    vxsim_unit::options opt;
    opt.menu_files = true;
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();
    const fs::path user = unit.root() / "home/tarvos2/user_data";
    // The unit has a longer clip 3 of its own.
    fs::create_directories(user / "clips");
    ASSERT_EQ(run(tools + "/vxpicture clip " + (work_ / "frames5").string() + " " + (user / "clips").string() + " 3"),
              0);
    ASSERT_EQ(count_frames(user / "clips", "clip003_"), 5);

    for (int type : {0, 1, 2, 5})
        ASSERT_EQ(usb_action(unit.root(), work_ / "stick", "import " + std::to_string(type)), 0) << type;
    EXPECT_EQ(count_frames(user / "clips", "clip003_"), 3) << "no frame of the old clip is left";
    EXPECT_EQ(slurp(user / "stills/still012.pic"), picture_file());

    // The unit takes the new items in at its next start.
    ASSERT_TRUE(unit.restart()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), 60s)) << unit.console_tail();
    panel::command_link link;
    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(link.connect(unit.address(), port + 1));
    auto get = [&](uint32_t which) {
        std::vector<panel::pair> got;
        return link.get_values({which}, got) && got.size() == 1 ? got[0].value : 0xFFFFFFFFu;
    };
    auto eventually = [](const std::function<bool()>& ok, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms))
            if (ok())
                return true;
        return ok();
    };
    // A block command (number, command) of a command block at group g; its result.
    auto block = [&](uint32_t g, uint32_t number_field, uint32_t command_field, uint32_t busy_field,
                     uint32_t result_field, uint32_t number, std::vector<panel::pair> extra) {
        extra.push_back({id(g, number_field), number});
        extra.push_back({id(g, result_field), 4});
        if (!link.set_values(extra) || !link.set_values({{id(g, command_field), 1}}))
            return -1;
        uint32_t r = 4;
        // A clip load leaves the result word: its outcome is clip_valid.
        eventually(
            [&] {
                return get(id(g, command_field)) == 0 && get(id(g, busy_field)) == 0 &&
                       (g == 13 || (r = get(id(g, result_field))) != 4);
            },
            60s);
        if (g == 13)
            return get(id(4, 4)) == 1 ? 0 : 1;
        return static_cast<int>(r);
    };

    // The memory is marked and recalls its program source.
    EXPECT_EQ(block(8, 0, 1, 2, 3, 5, {}), 0);
    EXPECT_TRUE(eventually([&] { return get(id(2, 148)) == 6; }, 10s)) << get(id(2, 148));
    // The still loads into buffer 0 and the clip loads.
    EXPECT_EQ(block(10, 0, 2, 3, 4, 12, {{id(10, 1), 0}}), 0);
    EXPECT_EQ(block(13, 0, 2, 3, 4, 3, {}), 0) << unit.console_tail(20);
    // The layout is multiviewer layout 10: its twelve tiles (layout 1 has
    // eight) where it places them.
    const fs::path pic = test_pictures::path("usb_import_mv1.png", unit.root());
    ASSERT_TRUE(link.set_values({{id(5, 4), 1}}));
    auto reg1 = [&](int word) { return parse_hex(unit.command("reg 1 " + std::to_string(word))).value_or(0xDEADBEEF); };
    auto tiles = [&] {
        int n = 0;
        for (int g = 0; g < 3; ++g)
            n += std::popcount(reg1(1370 + 3 + 530 * g + 2) & 15);
        return n;
    };
    ASSERT_TRUE(eventually([&] { return tiles() == 8; }, 20s)) << tiles() << " tiles";
    ASSERT_EQ(unit.command("png mv1 " + pic.string()), "ok");
    const std::string builtin = slurp(pic);
    ASSERT_TRUE(link.set_values({{id(5, 4), 10}}));
    EXPECT_TRUE(eventually([&] { return tiles() == 12; }, 20s)) << tiles() << " tiles";
    EXPECT_TRUE(unit.wait_for(console_line::load_user_multi.text(), 5s));
    ASSERT_EQ(unit.command("png mv1 " + pic.string()), "ok");
    EXPECT_NE(slurp(pic), builtin);
}

// UTF-16 of a list's text.
std::string utf16(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST_F(UsbStick, SignedTreeInstallsAndRefusedTreesChangeNothing)
{
    const fs::path root = work_ / "root";
    fs::create_directories(root / "home/tarvos2/config");
    fs::create_directories(root / "home/tarvos2/software");
    fs::copy_file(fs::path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem",
                  root / "home/tarvos2/config/software_key.pem");
    save(work_ / "files/vxproc", std::string(9000, 'v'));
    fs::permissions(work_ / "files/vxproc", fs::perms::owner_all);
    save(work_ / "files/language.txt", "language");
    auto make = [&](const fs::path& stick, const std::string& version) {
        fs::remove_all(stick);
        fs::create_directories(stick);
        return software_stick(stick, version, {work_ / "files/vxproc", work_ / "files/language.txt"});
    };
    auto current = [&] {
        std::error_code ec;
        return fs::read_symlink(root / "home/tarvos2/software/current", ec).filename().string();
    };
    const fs::path stick = work_ / "stick";
    ASSERT_EQ(make(stick, "0x01020022"), 0);
    ASSERT_EQ(usb_action(root, stick, "upgrade"), 0);
    EXPECT_EQ(current(), "v1.2.3.4");
    EXPECT_EQ(slurp(root / "home/tarvos2/software/v1.2.3.4/vxproc"), std::string(9000, 'v'));
    EXPECT_NE(fs::status(root / "home/tarvos2/software/v1.2.3.4/vxproc").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    const fs::path dir = stick / "Quellaron/software/qx7400";
    const fs::path software = root / "home/tarvos2/software";
    const std::map<std::string, std::string> installed = vxtest::tree_of(software);
    const std::string all_listed = "version 01020022 0\r\nx vxproc\r\nf language.txt\r\nf manifest\r\n";
    // Each spoils a freshly made stick; re-installs of the version in use
    // first, then new versions.
    const struct {
        const char* what;
        const char* version;
        std::function<void()> spoil;
    } cases[] = {
        {"one bit of vxproc flipped", "0x01020022",
         [&] {
             std::string b = slurp(dir / "vxproc");
             b[4321] ^= 0x10;
             save(dir / "vxproc", b);
         }},
        {"vxproc cut in half", "0x01020022",
         [&] { fs::resize_file(dir / "vxproc", fs::file_size(dir / "vxproc") / 2); }},
        {"no manifest.sig", "0x01020022",
         [&] {
             fs::remove(dir / "manifest.sig");
             save(dir / "file_list.txt", utf16(all_listed));
         }},
        {"manifest.sig listed but missing", "0x01020022", [&] { fs::remove(dir / "manifest.sig"); }},
        {"an unlisted extra file", "0x01020022",
         [&] {
             save(dir / "extra", "extra");
             save(dir / "file_list.txt", utf16(all_listed + "f manifest.sig\r\nf extra\r\n"));
         }},
        {"a tampered file", "0x01020023", [&] { save(dir / "language.txt", "LANGUAGE"); }},
        {"a name with a slash", "0x01020023",
         [&] {
             save(dir / "file_list.txt",
                  utf16("version 01020023 0\r\nf ../../config/software_key.pem\r\nf manifest\r\n"));
         }},
        {"a name of two dots", "0x01020023",
         [&] { save(dir / "file_list.txt", utf16("version 01020023 0\r\nf ..\r\n")); }},
        {"a link on the stick", "0x01020023",
         [&] {
             fs::remove(dir / "language.txt");
             fs::create_symlink(root / "home/tarvos2/config/software_key.pem", dir / "language.txt");
         }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(make(stick, c.version), 0) << c.what;
        c.spoil();
        EXPECT_NE(usb_action(root, stick, "upgrade"), 0) << c.what;
        // Every file under the software root as it was, nothing staged left.
        EXPECT_TRUE(vxtest::tree_of(software) == installed) << c.what;
        EXPECT_EQ(slurp(root / "home/tarvos2/config/software_key.pem"),
                  slurp(fs::path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem"))
            << c.what;
    }

    // A good signed re-install replaces the version whole; a good new
    // version installs and "current" names it.
    save(work_ / "files/vxproc", std::string(7000, 'w'));
    ASSERT_EQ(make(stick, "0x01020022"), 0);
    ASSERT_EQ(usb_action(root, stick, "upgrade"), 0);
    EXPECT_EQ(current(), "v1.2.3.4");
    EXPECT_EQ(slurp(software / "current/vxproc"), std::string(7000, 'w'));
    ASSERT_EQ(make(stick, "0x01020023"), 0);
    ASSERT_EQ(usb_action(root, stick, "upgrade"), 0);
    EXPECT_EQ(current(), "v1.2.3.5");
    const std::map<std::string, std::string> after = vxtest::tree_of(software);
    EXPECT_EQ(after.size(), 11u) << "current and two version directories of four files each";
}

}  // namespace

// A unit root as tools/prepare_unit_root.sh leaves it, where no unit has run
// yet: the folders the unit makes at start-up do not exist, and the upgrade
// and the import make them as the unit would.
TEST_F(UsbStick, UpgradeAndImportOnARootWhereNoUnitHasRun)
{
    const fs::path root = work_ / "fresh";
    ASSERT_EQ(run(std::string(VX_SOURCE_DIR) + "/tools/prepare_unit_root.sh " + tools + " " + root.string()), 0);
    ASSERT_FALSE(fs::exists(root / "home/tarvos2/software"));
    ASSERT_FALSE(fs::exists(root / "home/tarvos2/user_data"));
    ASSERT_EQ(software_stick(stick_dir(), "0x01020022", {fs::path(tools) / "data/language.txt"}), 0);
    ASSERT_EQ(usb_action(root, work_ / "stick", "upgrade"), 0);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(root / "home/tarvos2/software/current", ec).filename().string(), "v1.2.3.4");
    EXPECT_EQ(slurp(root / "home/tarvos2/software/v1.2.3.4/language.txt"),
              slurp(fs::path(tools) / "data/language.txt"));

    const std::string layout = "source 5 30 0 0\nend\n";
    save(work_ / "from/multiv/multiv000.txt", layout);
    ASSERT_EQ(run(tools + "/make_usb_stick import --from " + (work_ / "from").string() + " --stick " +
                  (work_ / "stick").string() + " --layouts 0"),
              0);
    ASSERT_EQ(usb_action(root, work_ / "stick", "import 5"), 0);
    EXPECT_EQ(slurp(root / "home/tarvos2/user_data/multiv/multiv000.txt"), layout);
}

// usb_action is a second virtual board in the unit's root: the running
// unit's serial peer link stays its own.
TEST_F(UsbStick, UsbActionBesideARunningUnitLeavesItsSerialPeer)
{
    vxsim_unit unit({});
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    std::error_code ec;
    const fs::path peer = unit.root() / "dev/ttymxc1.peer";
    const fs::path before = fs::read_symlink(peer, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(usb_action(unit.root(), work_ / "stick", "import 1"), 1);  // an empty stick
    EXPECT_EQ(fs::read_symlink(peer, ec), before);
    EXPECT_EQ(unit.command("fields").rfind("error", 0), std::string::npos);
}
