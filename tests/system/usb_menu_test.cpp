// The USB import and software upgrade as an operator does them: a stick in
// the unit, the menu walked by menu commands on the command link to the
// Files page's import and the Setup page's upgrade, the confirm dialog
// answered, and the results checked from outside (files in the unit root,
// values by id, the "current" link, the overlay picture).
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/usb_stick.h"
#include "system/vxsim_unit.h"
#include "test_pictures.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::picture;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

using vxtest::usb::count_frames;
using vxtest::usb::id;
using vxtest::usb::picture_file;
using vxtest::usb::save;
using vxtest::usb::slurp;
using vxtest::usb::tools;
constexpr uint32_t pid(uint32_t g, uint32_t i, uint32_t f) { return g << 16 | i << 8 | f; }

using cell = std::pair<int, int>;

class UsbMenu : public vxtest::usb::stick_test {
protected:
    UsbMenu() : stick_test("usb-menu") {}
    void TearDown() override
    {
        unit_.reset();
        stick_test::TearDown();
    }

    ::testing::AssertionResult boot()
    {
        vxsim_unit::options opt;
        opt.menu_files = true;
        opt.env["VXSIM_USB"] = stick_dir().string();
        opt.files["/home/tarvos2/config/software_key.pem"] =
            slurp(fs::path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem");
        unit_ = std::make_unique<vxsim_unit>(opt);
        menu_ = std::make_unique<vxtest::menu_driver>(*unit_, link_);
        if (!unit_->start())
            return ::testing::AssertionFailure() << unit_->error();
        if (!unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            return ::testing::AssertionFailure() << unit_->console_tail();
        const int port = panel::request_slot(unit_->address());
        if (port <= 0 || !link_.connect(unit_->address(), port + 1))
            return ::testing::AssertionFailure() << "no command link";
        // Extended menus on: the import is offered only then.
        if (!link_.set_values({{pid(1, 0, 20), 1}}))
            return ::testing::AssertionFailure() << "set failed";
        if (!settle())
            return ::testing::AssertionFailure() << "the menu does not settle";
        return ::testing::AssertionSuccess();
    }

    bool keys(const std::vector<int>& codes) { return menu_->keys(codes); }
    bool settle() { return menu_->idle(); }
    // Page p shown, the cursor on its first row.
    bool open_page(int p) { return menu_->open_page(p) && keys({1, 5}); }
    // From the first row down the page's rows to a row, column 0.
    bool to_row(const std::set<int>& rows, int row)
    {
        std::vector<int> k;
        for (int r : rows)
            if (r < row)
                k.push_back(3);
        return keys(k);
    }
    bool seen_after(std::size_t mark, const std::string& prefix, std::chrono::seconds limit = 60s)
    {
        return menu_->seen_after(mark, prefix, limit);
    }
    bool seen_since(std::size_t mark, const std::string& prefix) const { return menu_->seen_since(mark, prefix); }
    uint32_t get(uint32_t which)
    {
        std::vector<panel::pair> got;
        return link_.get_values({which}, got) && got.size() == 1 ? got[0].value : 0xFFFFFFFFu;
    }
    static bool eventually(const std::function<bool()>& ok, std::chrono::seconds limit)
    {
        return vxtest::eventually(ok, std::max<std::chrono::milliseconds>(limit, 60s));
    }
    // A block command of a command block at group g; its result.
    int block(uint32_t g, uint32_t number_field, uint32_t command_field, uint32_t busy_field, uint32_t result_field,
              uint32_t number, std::vector<panel::pair> extra)
    {
        extra.push_back({id(g, number_field), number});
        extra.push_back({id(g, result_field), 4});
        if (!link_.set_values(extra) || !link_.set_values({{id(g, command_field), 1}}))
            return -1;
        uint32_t r = 4;
        // A clip load leaves the result word: its outcome is clip_valid.
        eventually(
            [&] {
                return get(id(g, command_field)) == 0 && get(id(g, busy_field)) == 0 &&
                       (g == 13 || (r = get(id(g, result_field))) != 4);
            },
            30s);
        if (g == 13)
            return get(id(4, 4)) == 1 ? 0 : 1;
        return static_cast<int>(r);
    }
    // No stick left mounted after a probe or an action.
    bool mounted()
    {
        std::error_code ec;
        const fs::path m = unit_->host_path("/home/tarvos2/usb");
        return fs::exists(m / "Quellaron", ec);
    }

    std::unique_ptr<vxsim_unit> unit_;
    panel::command_link link_;
    std::unique_ptr<vxtest::menu_driver> menu_;
};

TEST_F(UsbMenu, FilesPageImportsEachKindAndTheUnitUsesIt)
{
    // Another unit's memory 5, still 12, clip 3 (3 frames) and layout 0.
    ASSERT_TRUE(import_stick());
    ASSERT_TRUE(boot());
    const fs::path user = unit_->host_path("/home/tarvos2/user_data");

    // The kind list's entry, the page's rows above the import (row 9).
    const struct {
        int kind;
        std::set<int> rows;
        fs::path file;
    } kinds[] = {
        {0, {0, 1, 3}, user / "mems/vx005.mem"},
        {1, {0, 1, 5, 6, 7}, user / "stills/still012.pic"},
        {2, {0, 1, 5}, user / "clips/clip003.info"},
        {5, {0}, user / "multiv/multiv000.txt"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE("kind " + std::to_string(k.kind));
        auto mark = unit_->lines().size();
        ASSERT_TRUE(open_page(8));
        // The kind list (row 0): open, to the top, up to the kind, take it.
        std::vector<int> pick = {6, 3, 3, 3, 3, 3, 3};
        for (int i = 0; i < k.kind; ++i)
            pick.push_back(2);
        pick.push_back(6);
        ASSERT_TRUE(keys(pick));
        EXPECT_TRUE(seen_since(mark, console_line::adding_import_button.text())) << unit_->console_tail(30);
        EXPECT_FALSE(mounted()) << "the probe unmounts";
        ASSERT_TRUE(keys({1, 5}));
        ASSERT_TRUE(to_row(k.rows, 9));
        // No leaves everything as it was.
        mark = unit_->lines().size();
        ASSERT_TRUE(keys({6, 13}));
        EXPECT_FALSE(seen_since(mark, console_line::file_import.starts()));
        EXPECT_FALSE(fs::exists(k.file));
        mark = unit_->lines().size();
        ASSERT_TRUE(keys({6, 12}));
        EXPECT_TRUE(seen_after(mark, console_line::file_import.text(k.kind))) << unit_->console_tail(30);
        EXPECT_TRUE(eventually([&] { return fs::exists(k.file); }, 20s)) << unit_->console_tail(30);
        settle();
        EXPECT_FALSE(mounted()) << "the import unmounts";
        ASSERT_TRUE(keys({1, 1}));
    }
    EXPECT_EQ(slurp(user / "stills/still012.pic"), picture_file());
    EXPECT_EQ(count_frames(user / "clips", "clip003_"), 3);
    EXPECT_EQ(slurp(user / "mems/vx005.mem"), imported_memory_);

    // The unit recalls and loads what came in.
    EXPECT_EQ(block(8, 0, 1, 2, 3, 5, {}), 0) << unit_->console_tail(20);
    EXPECT_TRUE(eventually([&] { return get(id(2, 148)) == 6; }, 10s)) << get(id(2, 148));
    EXPECT_EQ(block(10, 0, 2, 3, 4, 12, {{id(10, 1), 0}}), 0) << unit_->console_tail(20);
    EXPECT_EQ(block(13, 0, 2, 3, 4, 3, {}), 0) << unit_->console_tail(20);
    const auto mark = unit_->lines().size();
    ASSERT_TRUE(link_.set_values({{id(5, 4), 10}}));
    EXPECT_TRUE(seen_after(mark, console_line::load_user_multi.text(), 10s)) << unit_->console_tail(20);
}

TEST_F(UsbMenu, SetupPageUpgradeInstallsTheSignedVersionAndShowsIt)
{
    save(work_ / "files/vxproc", std::string(9000, 'v'));
    fs::permissions(work_ / "files/vxproc", fs::perms::owner_all);
    save(work_ / "files/language.txt", "language");
    ASSERT_EQ(software_stick(stick_dir(), "0x01020022", {work_ / "files/vxproc", work_ / "files/language.txt"}), 0);
    ASSERT_TRUE(boot());
    const fs::path software = unit_->host_path("/home/tarvos2/software");

    ASSERT_TRUE(open_page(9));
    EXPECT_FALSE(mounted()) << "the probe unmounts";
    picture pic;
    // Setup's rows down to the upgrade's (row 8).
    ASSERT_TRUE(to_row({0, 1, 3, 4, 5, 6, 7}, 8));
    auto mark = unit_->lines().size();
    ASSERT_TRUE(keys({6, 13}));
    EXPECT_FALSE(seen_since(mark, console_line::software_upgrade.text()));
    mark = unit_->lines().size();
    ASSERT_TRUE(keys({6, 12}));
    EXPECT_TRUE(seen_after(mark, console_line::software_upgrade.text())) << unit_->console_tail(30);
    EXPECT_TRUE(seen_after(mark, console_line::upgrade_result.text("Installed v1.2.3.4"), 120s))
        << unit_->console_tail(30);
    settle();
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(software / "current", ec).filename().string(), "v1.2.3.4");
    EXPECT_EQ(slurp(software / "v1.2.3.4/vxproc"), std::string(9000, 'v'));
    EXPECT_FALSE(mounted()) << "the upgrade unmounts";
    const fs::path shot = test_pictures::path("usb_menu_upgrade.png", unit_->root());
    ASSERT_EQ(unit_->command("png overlay " + shot.string()), "ok");
    ASSERT_TRUE(read_png(shot.string(), pic));
}

}  // namespace

#endif  // VX_SYSTEM_PNG
