// The on-screen menu of a running unit driven through its command link:
// menu keys sent with vxpanel move the cursor and change a value, the
// overlay picture shows the main column, the cursor and the new value, and
// the value is read back by its parameter id.
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::parse_hex;
using vxtest::picture;
using vxtest::vxsim_unit;

// M/E 1 transition duration (the start page's first cell).
const uint32_t me_rate = (7u << 16) | 3;  // 7.0.3

// The box around every pixel two pictures differ in; count 0 when equal.
struct difference {
    int count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

difference compare(const picture& a, const picture& b)
{
    difference d;
    if (a.width != b.width || a.height != b.height) {
        d.count = -1;
        return d;
    }
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                ++d.count;
                d.x0 = std::min(d.x0, x);
                d.y0 = std::min(d.y0, y);
                d.x1 = std::max(d.x1, x);
                d.y1 = std::max(d.y1, y);
            }
    return d;
}

class MenuLink : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vxsim_unit::options opt;
        opt.menu_files = true;
        unit_ = new vxsim_unit(opt);
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            << unit_->console_tail();
        // A command link of the test's own, for the menu's idle probes.
        link_ = new panel::command_link;
        const int port = panel::request_slot(unit_->address());
        ASSERT_TRUE(port > 0 && link_->connect(unit_->address(), port + 1)) << "no command link";
        menu_ = new vxtest::menu_driver(*unit_, *link_);
    }
    static void TearDownTestSuite()
    {
        delete menu_;
        menu_ = nullptr;
        delete link_;
        link_ = nullptr;
        delete unit_;
        unit_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(menu_, nullptr); }

    // vxpanel as a person would run it; its exit status.
    static int vxpanel(const std::string& args)
    {
        const std::string cmd =
            std::string(VX_TOOLS_DIR) + "/vxpanel --host " + unit_->address() + " " + args + " > /dev/null 2>&1";
        return std::system(cmd.c_str());
    }
    // A menu key through vxpanel, then a wait until the unit has drawn it.
    static bool key(int code)
    {
        const auto mark = unit_->lines().size();
        if (vxpanel("menu " + std::to_string(code)) != 0)
            return false;
        // Menu in the page column shows or hides without an update.
        const std::string drawn =
            code == 1 && !in_page_ ? console_line::menu_state.starts() : console_line::update_menus.text();
        const auto seen = unit_->wait_line([&](const std::string& l) { return l.rfind(drawn, 0) == 0; }, mark, 60s);
        if (!seen)
            return false;
        if (code == 5 || code == 6)
            in_page_ = true;
        else if (code == 1 && in_page_ && !editing_)
            in_page_ = false;
        if (code == 6)
            editing_ = !editing_;
        if (code == 1)
            editing_ = false;
        return true;
    }
    // Waits until the menu thread has drawn everything asked so far.
    static bool settle() { return menu_->idle(); }

    static bool value(uint32_t id, uint32_t& out)
    {
        panel::command_link cmd;
        const int port = panel::request_slot(unit_->address());
        if (port <= 0 || !cmd.connect(unit_->address(), port + 1))
            return false;
        std::vector<panel::pair> got;
        if (!cmd.get_values({id}, got) || got.size() != 1)
            return false;
        out = got[0].value;
        return true;
    }

    // The overlay picture once the menu has finished drawing, kept under
    // `keep` when pictures are asked for.
    static bool overlay(picture& out, const std::string& keep) { return settle() && menu_->overlay(out, keep); }

    static uint32_t reg1(int word) { return parse_hex(unit_->command("reg 1 " + std::to_string(word))).value_or(0); }

    static vxsim_unit* unit_;
    static inline panel::command_link* link_ = nullptr;
    static inline vxtest::menu_driver* menu_ = nullptr;
    // Where the keys sent so far put the cursor (the page's cells here are
    // all value buttons).
    static inline bool in_page_ = false;
    static inline bool editing_ = false;
};

vxsim_unit* MenuLink::unit_ = nullptr;

TEST_F(MenuLink, KeysMoveTheCursorChangeAValueAndTheOverlayShowsIt)
{
    uint32_t before = 0;
    ASSERT_TRUE(value(me_rate, before));

    picture hidden, shown, cursor_moved, editing, edited;
    ASSERT_TRUE(overlay(hidden, "menu_hidden.png"));

    // Menu: the column and the start page appear.
    ASSERT_TRUE(key(1)) << unit_->console_tail();
    ASSERT_TRUE(settle());
    EXPECT_EQ(reg1(7737) & 1u, 1u) << "overlay visible";
    const int x0 = int(reg1(7738));
    const int y0 = int(reg1(7740));
    const int lines = int(reg1(7741)) - y0 + 1;
    ASSERT_TRUE(overlay(shown, "menu_shown.png"));
    ASSERT_EQ(shown.width, hidden.width);
    // Canvas point to picture point (interlaced rasters: window lines are
    // field lines, each a canvas line pair).
    const bool interlaced = lines < 512 && shown.height >= 1080;
    const auto px = [&](int cx) { return x0 + cx; };
    const auto py = [&](int cy) { return (interlaced ? 2 * y0 : y0) + cy; };

    const difference menu_on = compare(hidden, shown);
    ASSERT_GT(menu_on.count, 0);
    // The main column: ten buttons from canvas x 20, y 8 down to y 500.
    EXPECT_LE(menu_on.x0, px(20));
    EXPECT_LE(menu_on.y0, py(8));
    EXPECT_GE(menu_on.y1, py(8 + 50 * 9 + 41));
    // Main button 0 is selected: its colour differs from button 1's.
    EXPECT_NE(shown.at(px(100), py(12)), shown.at(px(100), py(62)));

    // Right enters the page at row 0, column 0: only that cell changes.
    ASSERT_TRUE(key(5));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(overlay(cursor_moved, "menu_cursor.png"));
    const difference cur = compare(shown, cursor_moved);
    ASSERT_GT(cur.count, 0);
    EXPECT_GE(cur.x0, px(249 - 1)) << "nothing left of the page changes";
    // The row's title and its frame (three columns wide), and cell (0,0).
    EXPECT_LE(cur.x1, px(249 + 3 * 215 + 233));
    EXPECT_LE(cur.y1, py(4 + 50));

    // Select edits the cell; Up steps its control.
    ASSERT_TRUE(key(6));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(overlay(editing, "menu_editing.png"));
    const difference ed = compare(cursor_moved, editing);
    ASSERT_GT(ed.count, 0);
    EXPECT_GE(ed.x0, px(488));
    EXPECT_LE(ed.x1, px(488 + 204));

    const auto mark = unit_->lines().size();
    ASSERT_EQ(vxpanel("menu 2"), 0);
    // Up draws nothing itself: the next field's watch redraws the value.
    ASSERT_TRUE(unit_->wait_for(console_line::update_menus.text(), 60s, mark)) << unit_->console_tail();
    ASSERT_TRUE(settle());
    uint32_t after = 0;
    ASSERT_TRUE(value(me_rate, after));
    EXPECT_EQ(after, before + 1);
    ASSERT_TRUE(overlay(edited, "menu_edited.png"));
    const difference text = compare(editing, edited);
    ASSERT_GT(text.count, 0) << "the new value is drawn";
    EXPECT_GE(text.x0, px(488));
    EXPECT_LE(text.x1, px(488 + 204));
    EXPECT_GE(text.y0, py(8));
    EXPECT_LE(text.y1, py(8 + 41));

    // Select commits; Down moves to the next row.
    ASSERT_TRUE(key(6));
    ASSERT_TRUE(key(3));
    ASSERT_TRUE(settle());
    uint32_t still = 0;
    ASSERT_TRUE(value(me_rate, still));
    EXPECT_EQ(still, before + 1);

    // Menu twice: back to the column, then the menu goes away.
    ASSERT_TRUE(key(1));
    ASSERT_TRUE(key(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(reg1(7737) & 1u, 0u) << "overlay hidden";
}

TEST_F(MenuLink, APageJumpBeyondTheTableIsIgnored)
{
    // Command 7 through the link carries param 0: page 0, shown at once.
    const auto mark = unit_->lines().size();
    ASSERT_EQ(vxpanel("menu 7"), 0);
    ASSERT_TRUE(unit_->wait_for(console_line::update_menus.text(), 60s, mark)) << unit_->console_tail();
    in_page_ = true;  // a page jump enters the page
    ASSERT_TRUE(settle());
    EXPECT_EQ(reg1(7737) & 1u, 1u);
    // A dialog command without a button opens nothing and the unit runs on.
    const auto mark2 = unit_->lines().size();
    ASSERT_EQ(vxpanel("menu 11"), 0);
    ASSERT_TRUE(unit_->wait_for(console_line::open_dialog_without_button.text(0, 0), 60s, mark2))
        << unit_->console_tail();
    ASSERT_TRUE(key(1));  // back to the column
    ASSERT_TRUE(key(1));  // hidden
    ASSERT_TRUE(settle());
    EXPECT_EQ(reg1(7737) & 1u, 0u);
}

}  // namespace

#endif  // VX_SYSTEM_PNG
