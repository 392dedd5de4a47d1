// The menu in the look and with the values in force, whatever sets them:
// the menu style, key mode, language and extended-menus setting changed by
// a panel while a page other than Setup is up (a dialog open or not), or
// while the menu is hidden and then brought up by a serial page jump, give
// the whole menu in the new look, the same picture a refresh draws; a
// setting written again with its own value redraws nothing. A standard set
// by a panel shows on the Setup page; Cancel and Menu leave the Network
// dialog's settings as they were.
//
// Pictures are kept as menu_look_*.png when VX_TEST_PICTURES names a folder.
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/menu_unit.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using namespace vxtest::menu_keys;
using vxtest::difference;
using vxtest::picture;
using vxtest::pid;
using vxtest::serial_peer;

struct setting {
    const char* name;
    uint32_t id;
    uint32_t other;  // a value other than the fresh unit's
};
// Style (fresh 0), key mode (fresh 1: the background keyed out), language
// (fresh English) and extended menus (fresh off).
const setting settings[] = {
    {"style", pid(1, 0, 14), 1},
    {"key_mode", pid(1, 0, 16), 0},
    {"language", pid(1, 0, 19), 1},
    {"extended", pid(1, 0, 20), 1},
};

// Start, Outputs and Files: pages that do not watch these settings.
const int pages[] = {0, 6, 8};

class look_unit : public vxtest::menu_unit {
public:
    using vxtest::menu_unit::menu_unit;

    ::testing::AssertionResult ready()
    {
        if (auto b = boot(); !b)
            return b;
        if (!serial_up())
            return ::testing::AssertionFailure() << "the serial link does not answer";
        if (!menu->idle())
            return ::testing::AssertionFailure() << "the menu does not settle";
        return ::testing::AssertionSuccess();
    }

    // The menu as it stands equals the menu a refresh draws afresh (the
    // page column, the page and an open dialog, all in the look in force).
    ::testing::AssertionResult drawn_fresh(const std::string& name)
    {
        picture now, fresh;
        // The look watch runs once a field job: let a few jobs run (not
        // fields pass, which a busy host may give no job) so that it has seen
        // the last change before the menu is asked whether it is idle.
        if (!vxtest::jobs_ran(*unit, 10))
            return ::testing::AssertionFailure() << name << ": no field jobs";
        if (!menu->idle() || !overlay(now, "menu_look_" + name + ".png"))
            return ::testing::AssertionFailure() << name << ": no picture";
        if (!menu->keys({k_refresh}) || !overlay(fresh))
            return ::testing::AssertionFailure() << name << ": no refresh";
        const std::string d = difference(now, fresh);
        if (!d.empty()) {
            overlay(fresh, "menu_look_" + name + "_refreshed.png");
            return ::testing::AssertionFailure() << name << ": not as a refresh draws it, " << d;
        }
        return ::testing::AssertionSuccess();
    }

    bool set(uint32_t id, uint32_t v) { return link.set_values({{id, v}}); }

    // No refresh and no update queued while n field jobs run.
    ::testing::AssertionResult quiet_for(int n)
    {
        const std::size_t mark = unit->line_count();
        if (!vxtest::jobs_ran(*unit, unsigned(n)))
            return ::testing::AssertionFailure() << "no field jobs";
        for (const std::string& l : unit->lines_from(mark))
            if (l == console_line::menu_command.text(10, 0) || l == console_line::menu_command.text(9, 0))
                return ::testing::AssertionFailure() << "redrawn with nothing changed: " << l;
        return ::testing::AssertionSuccess();
    }

    bool serial_page_jump(int page)
    {
        const std::size_t mark = unit->line_count();
        if (serial->ask({0x03, 0x00, 0xDE, uint8_t(page)}, 2) != serial_peer::bytes{0x01, 0x80})
            return complain("page jump not acknowledged");
        if (!unit->wait_for(console_line::menu_command.text(7, page), 60s, mark))
            return complain("page jump not queued");
        return menu->idle();
    }
};

// Each setting changed and put back by a panel, on three pages, and with a
// Confirm dialog open on the Files page.
TEST(MenuLook, ASettingChangedByAPanelRedrawsTheWholeMenuOnAnyPage)
{
    look_unit u;
    ASSERT_TRUE(u.ready());
    for (int page : pages) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_TRUE(u.menu->open_page(page));
        for (const setting& s : settings) {
            SCOPED_TRACE(s.name);
            const uint32_t was = u.value(s.id);
            for (const uint32_t to : {s.other, was}) {
                ASSERT_TRUE(u.set(s.id, to));
                EXPECT_TRUE(u.drawn_fresh("page" + std::to_string(page) + "_" + s.name + std::to_string(to)));
            }
            // The same value again: nothing to redraw.
            ASSERT_TRUE(u.set(s.id, was));
            EXPECT_TRUE(u.quiet_for(10));
        }
        ASSERT_TRUE(u.menu->keys({k_menu, k_menu}));  // to the column, hidden
    }

    // Files, memories: Load Memory (row 1, column 1) asks first.
    ASSERT_TRUE(u.menu->open_page(8));
    ASSERT_TRUE(u.menu->keys({k_down, k_right, k_select}));
    picture open;
    ASSERT_TRUE(u.overlay(open));
    const vxtest::box confirm{236, 128, 680, 256};
    const uint32_t frame = u.canvas(open, confirm.x + 2, confirm.y + 2);
    for (const setting& s : settings) {
        SCOPED_TRACE(std::string("dialog ") + s.name);
        const uint32_t was = u.value(s.id);
        for (const uint32_t to : {s.other, was}) {
            ASSERT_TRUE(u.set(s.id, to));
            EXPECT_TRUE(u.drawn_fresh(std::string("dialog_") + s.name + std::to_string(to)));
            picture p;
            ASSERT_TRUE(u.overlay(p));
            EXPECT_TRUE(u.shows(p, confirm, frame)) << "the dialog stays up";
        }
        picture back;
        ASSERT_TRUE(u.overlay(back));
        EXPECT_EQ(difference(open, back), "") << "back as it opened";
    }
    ASSERT_TRUE(u.menu->keys({k_no}));
    EXPECT_EQ(u.unit->count(console_line::dialog_yes.text()), 0u);
}

// A QX-6800 with the Outputs page up: a panel sends a burst of look
// changes, one right after another; the menu ends in the last look, whole.
TEST(MenuLook, ABurstOfChangesEndsInTheLastLook)
{
    look_unit u(std::map<std::string, std::string>{{"VXSIM_SW6", "2"}});
    ASSERT_TRUE(u.ready());
    ASSERT_TRUE(u.menu->open_page(6));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 12; ++i) {
            const setting& s = settings[i % 3];
            ASSERT_TRUE(u.set(s.id, (i / 3 + round) % 2 == 0 ? s.other : (s.other == 0 ? 1u : 0u)));
        }
        EXPECT_TRUE(u.drawn_fresh("burst" + std::to_string(round)));
    }
}

// Changed while the menu is hidden, then brought up by a serial page jump:
// the page column's margins too are in the new look.
TEST(MenuLook, ASerialPageJumpDrawsTheWholeMenuInTheLookInForce)
{
    look_unit u;
    ASSERT_TRUE(u.ready());
    int n = 0;
    for (const setting& s : settings) {
        SCOPED_TRACE(s.name);
        const uint32_t was = u.value(s.id);
        for (const uint32_t to : {s.other, was}) {
            const int page = pages[n++ % 3];
            ASSERT_TRUE(u.serial_page_jump(page));
            ASSERT_TRUE(u.menu->keys({k_menu, k_menu}));  // to the column, hidden
            ASSERT_EQ(u.menu->reg1(7737) & 1u, 0u) << "the menu is hidden";
            ASSERT_TRUE(u.set(s.id, to));
            ASSERT_TRUE(u.menu->idle());
            ASSERT_TRUE(u.serial_page_jump(page));
            EXPECT_TRUE(u.drawn_fresh("jump_page" + std::to_string(page) + "_" + s.name + std::to_string(to)));
        }
    }
}

// A panel sets the standard while the Setup page is up: row 0 names it
// (and the 3G row comes and goes with it) as a refresh would draw it.
TEST(MenuLook, AStandardSetByAPanelShowsOnTheSetupPage)
{
    look_unit u;
    ASSERT_TRUE(u.ready());
    ASSERT_EQ(u.value(pid(1, 0, 0)), 5u) << "the unit runs 1080i50";
    ASSERT_TRUE(u.menu->open_page(9));
    picture before;
    ASSERT_TRUE(u.overlay(before));
    struct change {
        uint32_t standard;
        int gadget_std;  // the overlay's raster
    };
    for (const change& c : {change{2, 1}, change{8, 7}, change{5, 3}}) {
        SCOPED_TRACE("standard " + std::to_string(c.standard));
        const std::size_t mark = u.unit->line_count();
        ASSERT_TRUE(u.set(pid(1, 0, 0), c.standard));
        ASSERT_TRUE(u.unit->wait_for(console_line::menu_gadget_set_std.text(c.gadget_std), 60s, mark))
            << u.unit->console_tail();
        EXPECT_TRUE(u.drawn_fresh("standard" + std::to_string(c.standard)));
    }
    picture after;
    ASSERT_TRUE(u.overlay(after));
    EXPECT_EQ(difference(before, after), "") << "back at 1080i50";
}

// The address mode changed in the Network dialog, then Cancel, or Menu
// from the rows: the setting stays as it was; Yes writes it.
TEST(MenuNetworkDialog, CancelAndMenuLeaveTheAddressModeAsItWas)
{
    look_unit u;
    ASSERT_TRUE(u.ready());
    ASSERT_TRUE(u.set(pid(1, 0, 20), 1));  // extended menus: the Network button
    const uint32_t mode = pid(1, 0, 6), address = pid(1, 0, 7);
    ASSERT_EQ(u.value(mode), 1u) << "Fixed";
    const uint32_t was_address = u.value(address);
    ASSERT_TRUE(u.menu->open_page(9));
    const std::vector<int> to_network = {k_down, k_down, k_down, k_down, k_down, k_down, k_down, k_select};
    // On the address mode: edit, Fixed to DHCP, commit; then an octet up.
    const std::vector<int> change = {k_select, k_down, k_select, k_down, k_select, k_up, k_select};
    struct closing {
        const char* name;
        std::vector<int> keys;
    };
    for (const closing& c :
         {closing{"cancel", {k_down, k_down, k_select, k_select}}, closing{"menu", {k_menu, k_menu}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(u.menu->keys(to_network));
        ASSERT_TRUE(u.menu->keys(change));
        picture p;
        ASSERT_TRUE(u.overlay(p, std::string("menu_look_network_") + c.name + ".png"));
        EXPECT_EQ(u.value(mode), 1u) << "the dialog edits its own copy";
        const std::size_t mark = u.unit->line_count();
        ASSERT_TRUE(u.menu->keys(c.keys));
        EXPECT_FALSE(u.menu->seen_since(mark, console_line::dialog_yes.text()));
        EXPECT_EQ(u.value(mode), 1u) << "the address mode as it was";
        EXPECT_EQ(u.value(address), was_address) << "the address as it was";
        ASSERT_TRUE(u.menu->open_page(9));
    }
    // Yes writes what the dialog shows.
    ASSERT_TRUE(u.menu->keys(to_network));
    ASSERT_TRUE(u.menu->keys({k_select, k_down, k_select}));
    const std::size_t mark = u.unit->line_count();
    ASSERT_TRUE(u.menu->keys({k_yes}));
    ASSERT_TRUE(u.unit->wait_for(console_line::save_system_settings.text(), 60s, mark)) << u.unit->console_tail();
    EXPECT_EQ(u.value(mode), 0u) << "DHCP";
}

}  // namespace

#endif  // VX_SYSTEM_PNG
