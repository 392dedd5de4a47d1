// What the overlay shows while the menu keys drive a dialog: each of the
// four dialogs stays drawn over its page after every key of its key table,
// every refresh and update (asked for by a panel, or queued by the page's
// watch items), and a change of standard; once it closes the page is whole
// again. Keys come alternately from the command link and from the keyboard
// panel on the serial line. Also: a page is drawn in the language in force
// however it is brought up, and the Network dialog of a fresh unit offers
// the default mask.
//
// Pictures are kept as menu_dialog_*.png and menu_language_*.png when
// VX_TEST_PICTURES names a folder.
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/menu_unit.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::difference;
using vxtest::picture;
using vxtest::pid;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using dialog_unit = vxtest::menu_unit;
using vxtest::box;
using namespace vxtest::menu_keys;

// The dialog boxes on the canvas, by dialog type.
constexpr box confirm_box{236, 128, 680, 256};
constexpr box network_box{26, 56, 1100, 400};
constexpr box clip_box{126, 106, 900, 300};
constexpr box standard_box{126, 106, 900, 332};

// One dialog: where its opener stands, its box and the keys of its key
// table, each marked with whether the dialog is still open after it.
struct dialog_case {
    const char* name;
    std::vector<int> to_opener;  // from the page's first cell
    box where;
    struct step {
        int key;
        bool open;
        // A redraw then shows what the key drew. Not so after reset to
        // default (it draws nothing) or after a value the engine puts back.
        bool redraw_same = true;
    };
    std::vector<std::vector<step>> openings;  // each opening's keys, the last one closes
};

class MenuDialogOverlay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        u_ = new dialog_unit;
        booted_ = u_->boot();
        if (booted_ && !u_->serial_up())
            booted_ = ::testing::AssertionFailure() << "the serial link does not answer";
        // Extended menus: the Network dialog's button on Setup.
        if (booted_ && !u_->link.set_values({{pid(1, 0, 20), 1}}))
            booted_ = ::testing::AssertionFailure() << "set failed";
        if (booted_ && !u_->menu->idle())
            booted_ = ::testing::AssertionFailure() << "the menu does not settle";
    }
    static void TearDownTestSuite()
    {
        delete u_;
        u_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(booted_) << booted_.message();
        // No dialog left open by a test before (No closes any).
        ASSERT_TRUE(u_->menu->keys({k_no}));
    }

    // The picture after a refresh asked for by a panel, and with_update
    // after an update too: both show everything, the open dialog included.
    void redrawn_alike(const picture& now, const std::string& what, bool same_as_now, bool with_update = true,
                       picture* out = nullptr)
    {
        picture refreshed, updated;
        ASSERT_TRUE(u_->menu->keys({k_refresh}));
        ASSERT_TRUE(u_->overlay(refreshed));
        if (same_as_now) {
            EXPECT_EQ(difference(now, refreshed), "") << what << ": a refresh changes nothing";
        }
        if (out != nullptr)
            *out = refreshed;
        if (!with_update)
            return;
        ASSERT_TRUE(u_->menu->keys({k_update}));
        ASSERT_TRUE(u_->overlay(updated));
        EXPECT_EQ(difference(refreshed, updated), "") << what << ": update and refresh draw alike";
    }

    // Opens the dialog of c from its page, drives each opening's keys and
    // checks the overlay after each one; the page is whole after each close.
    void drive(const dialog_case& c, const std::vector<int>& to_page)
    {
        dialog_unit& u = *u_;
        ASSERT_TRUE(u.menu->keys(to_page));
        ASSERT_TRUE(u.menu->keys(c.to_opener));
        picture page;
        ASSERT_TRUE(u.overlay(page, std::string("menu_dialog_") + c.name + "_page.png"));
        uint32_t frame = 0;
        for (std::size_t o = 0; o < c.openings.size(); ++o) {
            ASSERT_TRUE(u.key(k_select));
            picture p;
            ASSERT_TRUE(u.overlay(p, std::string("menu_dialog_") + c.name + ".png"));
            if (o == 0) {
                frame = u.canvas(p, c.where.x + 2, c.where.y + 2);
                EXPECT_NE(frame, u.canvas(page, c.where.x + 2, c.where.y + 2)) << c.name << ": opened";
            }
            EXPECT_TRUE(u.shows(p, c.where, frame)) << c.name << " opened";
            int n = 0;
            for (const dialog_case::step& s : c.openings[o]) {
                const std::string what = std::string(c.name) + " opening " + std::to_string(o) + " key " +
                                         std::to_string(n++) + " (code " + std::to_string(s.key) + ")";
                ASSERT_TRUE(u.key(s.key)) << what;
                ASSERT_TRUE(u.overlay(p, std::string("menu_dialog_") + c.name + "_" + std::to_string(o) + "_" +
                                             std::to_string(n) + ".png"))
                    << what;
                if (s.open) {
                    EXPECT_TRUE(u.shows(p, c.where, frame)) << what;
                    // An update as well after the first key of each opening.
                    picture refreshed;
                    redrawn_alike(p, what, s.redraw_same && s.key != k_reset, n == 1, &refreshed);
                    EXPECT_TRUE(u.shows(refreshed, c.where, frame)) << what << ", refreshed";
                    if (::testing::Test::HasFailure())
                        return;
                } else {
                    EXPECT_EQ(difference(page, p), "") << what << ": the page is back whole";
                    redrawn_alike(p, what + " (closed)", true);
                }
            }
        }
    }

    static inline dialog_unit* u_ = nullptr;
    static inline ::testing::AssertionResult booted_ = ::testing::AssertionFailure();
};

// The Setup page (page 9) from the page column, cursor on its first cell.
const std::vector<int> to_setup = {7,      k_menu, k_down, k_down, k_down, k_down,
                                   k_down, k_down, k_down, k_down, k_down, k_right};

TEST_F(MenuDialogOverlay, ConfirmDialogStaysDrawnUntilItCloses)
{
    // Save Setup (row 0, column 2) asks first. Up and Down do nothing, Left
    // and Right move the focus; Menu, reset to default and Select (on No)
    // close it.
    const dialog_case c{"confirm",
                        {k_right, k_right},
                        confirm_box,
                        {{{k_up, true}, {k_down, true}, {k_left, true}, {k_right, true}, {k_menu, false}},
                         {{k_reset, false}},
                         {{k_left, true}, {k_select, false}}}};
    drive(c, to_setup);
    EXPECT_EQ(u_->unit->count(console_line::dialog_yes.text()), 0u) << "no Yes was given";
    ASSERT_TRUE(u_->menu->keys({k_menu}));
}

TEST_F(MenuDialogOverlay, NetworkDialogStaysDrawnInEachCursorState)
{
    // Row 8, column 0: seven rows down on Setup at 1080i50.
    dialog_case c{"network", {k_down, k_down, k_down, k_down, k_down, k_down, k_down}, network_box, {}};
    c.openings.push_back({
        {k_down, true},   {k_right, true},  {k_left, true},  {k_up, true},   {k_down, true},
        {k_select, true},  // editing the first address octet
        {k_up, true},     {k_down, true},   {k_right, true}, {k_left, true}, {k_menu, true},  // back to the rows
        {k_select, true}, {k_select, true},                                                   // edit, then commit
        {k_reset, true},  {k_menu, true},    // state 0: nothing highlighted
        {k_reset, true},  {k_select, true},  // state 0 to 1
        {k_menu, true},   {k_menu, false},
    });
    drive(c, to_setup);
    ASSERT_TRUE(u_->menu->keys({k_menu}));
}

TEST_F(MenuDialogOverlay, NetworkDialogStaysOverWatchRefreshesAndValueUpdates)
{
    dialog_unit& u = *u_;
    ASSERT_TRUE(u.menu->keys(to_setup));
    ASSERT_TRUE(u.menu->keys({k_down, k_down, k_down, k_down, k_down, k_down, k_down, k_select}));
    picture open;
    ASSERT_TRUE(u.overlay(open));
    const uint32_t frame = u.canvas(open, network_box.x + 2, network_box.y + 2);
    EXPECT_TRUE(u.shows(open, network_box, frame));
    // The menu style is a watch item of Setup: its change rebuilds the page
    // (a refresh). The genlock phase is a value of the page: an update.
    struct change {
        uint32_t id;
        int command;  // what the pump queues for it
        const char* name;
    };
    const change changes[] = {{pid(1, 0, 14), k_refresh, "style"}, {pid(1, 0, 4), k_update, "phase"}};
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.name);
        const uint32_t was = u.value(ch.id);
        ASSERT_LE(was, 1u);
        const std::string queued = console_line::menu_command.text(ch.command, 0);
        for (const uint32_t to : {1 - was, was}) {
            const std::size_t mark = u.unit->line_count();
            ASSERT_TRUE(u.link.set_values({{ch.id, to}}));
            ASSERT_TRUE(u.unit->wait_for(queued, 60s, mark)) << u.unit->console_tail();
            ASSERT_TRUE(u.menu->idle());
            picture p;
            ASSERT_TRUE(u.overlay(p, std::string("menu_dialog_network_") + ch.name + std::to_string(to) + ".png"));
            EXPECT_TRUE(u.shows(p, network_box, frame)) << "set to " << to;
            if (to == was) {
                EXPECT_EQ(difference(open, p), "") << "back";
            }
        }
    }
    ASSERT_TRUE(u.keys({k_menu, k_menu, k_menu}));
}

TEST_F(MenuDialogOverlay, SetStandardDialogStaysDrawnOverAChangeOfStandard)
{
    dialog_unit& u = *u_;
    ASSERT_EQ(u.value(pid(1, 0, 0)), 5u) << "the unit runs 1080i50";
    // The cursor opens on 1080i50 (row 3, column 2). Up and Down move rows,
    // Left and Right columns; reset to default has nothing to reset; Select
    // on 1080i50 keeps the standard.
    const dialog_case c{"standard",
                        {},
                        standard_box,
                        {{{k_up, true},
                          {k_down, true},
                          {k_left, true},
                          {k_right, true},
                          {k_reset, true},
                          {k_select, true},
                          {k_menu, false}}}};
    drive(c, to_setup);
    ASSERT_FALSE(HasFailure());

    // Now 1080p50 (row 2, column 2) and back: the renderer sends the canvas
    // in the other raster's form, the dialog in it.
    ASSERT_TRUE(u.key(k_select));
    picture open;
    ASSERT_TRUE(u.overlay(open));
    const uint32_t frame = u.canvas(open, standard_box.x + 2, standard_box.y + 2);
    struct change {
        int key;
        uint32_t standard;
        int gadget_std;  // the overlay's raster
    };
    for (const change& ch : {change{k_up, 2, 1}, change{k_down, 5, 3}}) {
        SCOPED_TRACE("standard " + std::to_string(ch.standard));
        ASSERT_TRUE(u.key(ch.key));
        const std::size_t mark = u.unit->line_count();
        ASSERT_TRUE(u.key(k_select));
        EXPECT_EQ(u.value(pid(1, 0, 0)), ch.standard);
        ASSERT_TRUE(u.unit->wait_for(console_line::menu_gadget_set_std.text(ch.gadget_std), 60s, mark))
            << u.unit->console_tail();
        ASSERT_TRUE(u.menu->idle());
        picture p;
        ASSERT_TRUE(u.overlay(p, "menu_dialog_standard_" + std::to_string(ch.standard) + ".png"));
        EXPECT_TRUE(u.shows(p, standard_box, frame));
        redrawn_alike(p, "after the change", true);
    }
    ASSERT_TRUE(u.keys({k_menu, k_menu}));
}

TEST_F(MenuDialogOverlay, ClipSettingsDialogStaysDrawnInEachCursorState)
{
    // Files (page 8), file kind 2 (clips): row 1, column 2 opens it.
    std::vector<int> to_files = {7, k_menu};
    for (int i = 0; i < 8; ++i)
        to_files.push_back(k_down);
    to_files.insert(to_files.end(), {k_right, k_select, k_down, k_down, k_down, k_down, k_down, k_down, k_up, k_up,
                                     k_select, k_menu, k_right});
    dialog_case c{"clip", {k_down, k_right, k_right}, clip_box, {}};
    c.openings.push_back({
        {k_right, true},
        {k_left, true},
        {k_select, true},  // editing the in point
        // Up draws in point 1; with no clip loaded the clip driver puts 0
        // back, which a redraw shows.
        {k_up, true, false},
        {k_down, true},
        {k_right, true},
        {k_menu, true},
        {k_down, true},
        {k_up, true},
        {k_reset, true},
        {k_menu, true},
        {k_select, true},
        {k_menu, true},
        {k_menu, false},
    });
    drive(c, to_files);
    ASSERT_TRUE(u_->menu->keys({k_menu, k_menu}));
}

// A unit whose fields are stepped: the menu pump runs only when the test
// steps a field, so a command that is handed over runs whole before the
// pump looks again.
class stepped_menu {
public:
    explicit stepped_menu(dialog_unit& u) : u_(u) {}

    bool step(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            if (u_.unit->command("step 1", 120s) != "ok")
                return u_.complain("step failed");
        return true;
    }

    // Idle: a probe (menu command 0) relayed into an empty ring twice in a
    // row, no other command queued between them.
    bool idle()
    {
        static const std::string probe = console_line::menu_command.text(0, 0);
        bool was_empty = false;
        for (int round = 0; round < 400; ++round) {
            const std::size_t mark = u_.unit->line_count();
            if (!u_.link.menu_command(0) || !step())
                return u_.complain("probe failed");
            const auto at = u_.unit->wait_line([](const std::string& l) { return l == probe; }, mark, 60s);
            if (!at)
                return u_.complain("probe not relayed");
            const std::vector<std::string> lines = u_.unit->lines_from(mark);
            int level = -1;
            bool others = false;
            for (std::size_t i = 0; i < *at - mark; ++i) {
                std::sscanf(lines[i].c_str(), "add_menu_command: menu_in_ptr: %*d, menu_out_ptr: %*d, level: %d",
                            &level);
                others |= lines[i].rfind(console_line::menu_command.starts(), 0) == 0;
            }
            if (level == 0 && was_empty && !others)
                return true;
            was_empty = level == 0 && !others;
            // One command leaves the ring per field, and only once the menu
            // thread is done with the one before: let the queued ones drain
            // before the next probe.
            for (int i = 0; i < level; ++i) {
                std::this_thread::sleep_for(5ms);
                if (!step())
                    return false;
            }
        }
        return u_.complain("menu still busy");
    }

private:
    dialog_unit& u_;
};

// The language is changed by a panel while the menu is hidden; the page
// then brought up (a serial page jump, a panel's go to page, the keyboard
// panel's Menu key, a refresh) is drawn in the new language: a refresh
// afterwards changes nothing.
TEST(MenuLanguage, APageIsDrawnInTheLanguageInForceHoweverItIsBroughtUp)
{
    dialog_unit u(std::map<std::string, std::string>{{"VXSIM_FIELDS", "stepped"}});
    ASSERT_TRUE(u.boot());
    stepped_menu s(u);
    ASSERT_TRUE(s.step(45));  // the serial link starts at the 40th field
    const auto serial_frame = [&](const serial_peer::bytes& frame) {
        return u.serial->ask(frame, 2) == serial_peer::bytes{0x01, 0x80};
    };
    const auto refresh_changes_nothing = [&](const std::string& name) {
        picture drawn, refreshed;
        ASSERT_TRUE(u.overlay(drawn, "menu_language_" + name + ".png"));
        ASSERT_TRUE(u.link.menu_command(k_refresh));
        ASSERT_TRUE(s.idle());
        ASSERT_TRUE(u.overlay(refreshed));
        EXPECT_EQ(difference(drawn, refreshed), "") << name << ": drawn in the language in force";
    };
    const auto hide = [&] {
        // From the page (state 1) to the column, then hidden.
        ASSERT_TRUE(serial_frame({0x03, 0x00, 0xC6, 0x60}));
        ASSERT_TRUE(s.idle());
        ASSERT_TRUE(serial_frame({0x03, 0x00, 0xC6, 0x60}));
        ASSERT_TRUE(s.idle());
        ASSERT_EQ(u.menu->reg1(7737) & 1u, 0u) << "the menu is hidden";
    };

    // English Setup, for comparison.
    ASSERT_TRUE(serial_frame({0x03, 0x00, 0xDE, 0x09}));
    ASSERT_TRUE(s.idle());
    picture english;
    ASSERT_TRUE(u.overlay(english, "menu_language_english.png"));
    hide();

    struct path {
        const char* name;
        uint32_t language;
        std::function<bool()> bring_up;
    };
    const path paths[] = {
        {"serial_page_jump", 1,
         [&] {
             return serial_frame({0x03, 0x00, 0xDE, 0x09});
         }},
        {"panel_go_to_page", 2, [&] { return u.link.menu_command(7); }},
        {"serial_menu_key", 1,
         [&] {
             return serial_frame({0x03, 0x00, 0xC6, 0x60});
         }},
    };
    for (const path& p : paths) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(u.link.set_values({{pid(1, 0, 19), p.language}}));
        ASSERT_TRUE(s.step(2));
        ASSERT_TRUE(p.bring_up());
        ASSERT_TRUE(s.idle());
        ASSERT_EQ(u.menu->reg1(7737) & 1u, 1u) << "the menu is shown";
        refresh_changes_nothing(p.name);
        if (std::string(p.name) == "serial_page_jump") {
            picture german;
            ASSERT_TRUE(u.overlay(german));
            EXPECT_NE(difference(english, german), "") << "the texts are German now";
        }
        if (std::string(p.name) != "serial_menu_key")
            hide();
    }
    // A refresh of a shown page after a change of language.
    ASSERT_TRUE(u.link.set_values({{pid(1, 0, 19), 0}}));
    ASSERT_TRUE(u.link.menu_command(k_refresh));
    ASSERT_TRUE(s.idle());
    refresh_changes_nothing("refresh");
}

// A fresh unit's mask word holds 0 (what a panel reads for 1.0.8); the
// Network dialog offers 255.255.255.0 all the same, and Yes saves that.
TEST(MenuNetworkDialog, AFreshUnitOffersAndSavesTheDefaultMask)
{
    dialog_unit u;
    ASSERT_TRUE(u.boot());
    ASSERT_TRUE(u.link.set_values({{pid(1, 0, 20), 1}, {pid(1, 0, 6), 1}}));
    ASSERT_TRUE(u.menu->idle());
    ASSERT_EQ(u.value(pid(1, 0, 8)), 0u) << "a fresh unit's mask word";
    const std::vector<int> to_network = {k_down, k_down, k_down, k_down, k_down, k_down, k_down, k_select};

    // Offered with the word at 0, and with the word at 255.255.255.0: the
    // same dialog.
    picture fresh, set;
    ASSERT_TRUE(u.menu->keys(to_setup));
    ASSERT_TRUE(u.menu->keys(to_network));
    ASSERT_TRUE(u.overlay(fresh, "menu_dialog_network_fresh.png"));
    ASSERT_TRUE(u.menu->keys({k_menu, k_menu}));
    EXPECT_EQ(u.value(pid(1, 0, 8)), 0u) << "opening and closing leaves the word alone";
    ASSERT_TRUE(u.link.set_values({{pid(1, 0, 8), 0xFFFFFF00u}}));
    ASSERT_TRUE(u.menu->keys({k_select}));
    ASSERT_TRUE(u.overlay(set));
    EXPECT_EQ(difference(fresh, set), "") << "the fresh unit's dialog offers 255.255.255.0";
    ASSERT_TRUE(u.menu->keys({k_menu, k_menu}));

    // Yes on the fresh offer saves the default mask.
    ASSERT_TRUE(u.link.set_values({{pid(1, 0, 8), 0}}));
    const std::size_t mark = u.unit->line_count();
    ASSERT_TRUE(u.menu->keys({k_select, k_yes}));
    ASSERT_TRUE(u.unit->wait_for(console_line::save_system_settings.text(), 60s, mark)) << u.unit->console_tail();
    EXPECT_EQ(u.value(pid(1, 0, 8)), 0xFFFFFF00u);
    const auto file = u.unit->host_path("/home/tarvos2/user_data/mems/default.config");
    std::string text;
    ASSERT_TRUE(vxtest::eventually([&] {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
        return text.find("IPv4 = ") != std::string::npos;
    }));
    EXPECT_NE(text.find("/255.255.255.0/"), std::string::npos) << text;
}

}  // namespace

#endif  // VX_SYSTEM_PNG
