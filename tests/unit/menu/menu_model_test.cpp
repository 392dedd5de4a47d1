// The menu's command ring, hand-over and pump, the page model and its keys,
// and the start page, against the in-process virtual board.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "menu_model_fixture.h"
#include "menu/menu_page_start.h"

using namespace menu_model_test;
namespace code = menu_command_code;

namespace {

// A page of the test's own: rows and columns as a case asks, own pools.
class grid_page final : public CTarvos_Menu {
public:
    // The base class is given pointers into this object's own arrays, so a grid page marks and
    // counts its own buttons, not those of the menu manager. The counts below must match the array
    // sizes at the end of the class.
    explicit grid_page(CTarvos_Control& t) : tree_(t)
    {
        menu_pools p;
        p.titles = titles;
        p.title_count = 10;
        p.values = values;
        p.value_count = 40;
        p.lists = lists;
        p.list_count = 40;
        p.actions = actions;
        p.action_count = 40;
        p.watches = watches;
        p.watch_count = 10;
        configure(menu_layout::kind_page, 3, 0, p, nullptr);
    }
    // The argument is unused, as the tree comes from the constructor. After the first argument
    // come row and column: row 1 has buttons in columns 0 and 2 with a gap at 1, and row 4 has a
    // single button in column 1. The cursor cases depend on exactly these holes.
    void build(CTarvos_Control*) override
    {
        add_title(1, 46);
        add_value_button(28, 1, 0, tree_.switcher.me[0].wipe.pattern);
        add_value_button(59, 1, 2, tree_.switcher.me[0].wipe.softness);
        add_value_button(21, 4, 1, tree_.transition.engine[0].rate);
        for (CControl_Object* c : watched)
            add_watch(*c);
    }

    // Has to be filled before build(), which turns each entry into a watch item. The pool below
    // has room for ten.
    std::vector<CControl_Object*> watched;
    Cmenu_button titles[10];
    Cmenu_value_button values[40];
    Cmenu_list_button lists[40];
    Cmenu_action_button actions[40];
    watch_item watches[10];

private:
    // Held by reference, so the tree has to outlive the page.
    CTarvos_Control& tree_;
};

}  // namespace

// ---- ring and hand-over --------------------------------------------------------------------

TEST_F(MenuModelTest, FifteenCommandsWaitAndASixteenthIsDropped)
{
    ::testing::internal::CaptureStdout();
    // No pump runs in this loop, so nothing leaves the ring. Params 0 to 14 fill it and param 15
    // finds it full.
    for (int i = 0; i < 16; ++i)
        add_menu_command(99, i);
    // The capture has to end before drain(), because drain() pumps, each pump starts a capture of
    // its own, and gtest allows one stdout capturer at a time.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(menu_queue::level(), 15);
    // peek(0) is the oldest command, so the params must read 0 to 14 in the order they were added.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(menu_queue::peek(i).command, 99);
        EXPECT_EQ(menu_queue::peek(i).param, i);
    }
    // Both lines are printed for the dropped command as well.
    EXPECT_NE(out.find("add_menu_command: menu_in_ptr: 15, menu_out_ptr: 0, level: 15\n"), std::string::npos);
    // The input pointer and the level both still read 15 in this output, since the refused command
    // moved neither.
    EXPECT_NE(out.find("add_menu_command: command: 99, param: 15\n"), std::string::npos);
    // Fifteen commands at one per field fit well within the 64 fields that drain() allows.
    EXPECT_TRUE(drain());
}

TEST_F(MenuModelTest, OneCommandPerFieldReachesTheMenuThread)
{
    ::testing::internal::CaptureStdout();
    add_menu_command(99, 1);
    add_menu_command(99, 2);
    ::testing::internal::GetCapturedStdout();
    pump();
    // Two were queued and one pump has run, so the second must still be waiting.
    EXPECT_EQ(menu_queue::level(), 1);
    // Waiting here keeps the second pump from meeting a busy thread, so the counts don't depend on
    // how fast the first command runs.
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(menu_queue::peek(0).param, 2);
    pump();
    EXPECT_EQ(menu_queue::level(), 0);
    EXPECT_TRUE(wait_idle());
}

// The pump relays menu commands from the front of the mailbox and stops at the first message of
// another kind, which keeps the messages in order.
TEST_F(MenuModelTest, AMenuCommandBehindAnotherMessageWaitsInTheMailbox)
{
    post_message(msg_settings_changed);
    post_message(msg_menu_command, code::update, 0);
    pump();
    EXPECT_EQ(menu_queue::level(), 0);
    EXPECT_EQ(vxproc_message_handler::pending(), 2);
    // Takes the blocking message away, as its real reader would. The update command is now at the
    // front.
    ASSERT_TRUE(drop_message_if(msg_settings_changed));
    // With two menu commands in the mailbox, one pump must relay both to the ring yet hand just
    // one to the thread, leaving this one (99, 7) behind.
    post_message(msg_menu_command, 99, 7);
    pump();  // relays both, hands the first over
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    EXPECT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, 99);
    EXPECT_EQ(menu_queue::peek(0).param, 7);
    EXPECT_TRUE(drain());
}

// ---- standards -------------------------------------------------------------------------------

TEST_F(MenuModelTest, StandardChangesQueueCommand18Once)
{
    ::testing::internal::CaptureStdout();
    menu.set_standard(hw_other);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, code::set_renderer_standard);
    EXPECT_EQ(menu_queue::peek(0).param, hw_other);
    // The standard is the same as last time, so nothing is queued and the level stays at 1.
    menu.set_standard(hw_other);
    EXPECT_EQ(menu_queue::level(), 1);
    ::testing::internal::CaptureStdout();
    menu.set_standard(hw_720p50);
    ::testing::internal::GetCapturedStdout();
    // A different standard gets its own entry and does not replace the one still waiting. The
    // renderer works through both and ends on the later one.
    EXPECT_EQ(menu_queue::level(), 2);
    EXPECT_EQ(menu_queue::peek(1).param, hw_720p50);
    EXPECT_TRUE(drain());
    EXPECT_EQ(gadget.current_standard(), hw_720p50);
}

TEST_F(MenuModelTest, TransitionDurationDefaultsFollowTheFrameRate)
{
    // Expected values per standard: full is the frame rate the menu counts with, quarter is a
    // fourth of it in whole numbers, so 60 gives 15 and 50 gives 12 (12.5 cut off). 1080p30 and
    // 1080p25 count as 60 and 50.
    struct row {
        int hw;
        int quarter;
        int full;
    };
    const row rows[] = {
        {hw_1080p60, 15, 60}, {hw_1080p50, 12, 50}, {hw_1080i60, 15, 60}, {hw_1080i50, 12, 50},
        {hw_1080p30, 15, 60}, {hw_1080p25, 12, 50}, {hw_720p60, 15, 60},  {hw_720p50, 12, 50},
        {hw_625i, 12, 50},    {hw_525i, 15, 60},    {hw_other, 15, 60},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.hw);
        ::testing::internal::CaptureStdout();
        menu.set_standard(r.hw);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(frame_rate_of_standard(r.hw), r.full);
        // Engines 0 and 1 default to a quarter of a second, engine 2 to a whole second.
        EXPECT_EQ(tree->transition.engine[0].rate.default_value(), r.quarter);
        EXPECT_EQ(tree->transition.engine[1].rate.default_value(), r.quarter);
        EXPECT_EQ(tree->transition.engine[2].rate.default_value(), r.full);
        EXPECT_TRUE(drain());
    }
    // Defaults only: the value moves at the next reset to default.
    state->transitions.engine[2].rate = 33;
    // The default of engine 2 becomes 50 here, while the stored 33 stays until reset_to_default()
    // copies the default over it.
    menu.set_standard(hw_1080p50);
    EXPECT_EQ(state->transitions.engine[2].rate, 33);
    tree->transition.engine[2].rate.reset_to_default();
    EXPECT_EQ(state->transitions.engine[2].rate, 50);
    EXPECT_TRUE(drain());
}

// ---- keys -------------------------------------------------------------------------------------

TEST_F(MenuModelTest, KeysWhileHiddenDoNothing)
{
    // This pixel lies inside main button 0, so it changes as soon as the menu is drawn. The later
    // case that shows the menu reads the same spot.
    const uint32_t before = gadget.canvas_pixel(30, 20);
    // run() calls the command handler directly on the test's own thread, past the ring, so the
    // results can be checked as soon as it returns.
    for (int c : {code::up, code::down, code::left, code::right, code::select})
        run(c);
    EXPECT_EQ(m().page_index(), 0);
    EXPECT_EQ(m().cursor_state(), menu_cursor::page_column);
    EXPECT_FALSE(menu.is_menu_on());
    EXPECT_EQ(gadget.canvas_pixel(30, 20), before);
}

TEST_F(MenuModelTest, MenuKeyShowsTheColumnAndQueuesARefresh)
{
    run(code::menu);
    EXPECT_TRUE(menu.is_menu_on());
    EXPECT_TRUE(m().menu_shown());
    // Showing the menu draws the main buttons at once but leaves the page itself to a queued
    // refresh, which waits here because no field has been pumped.
    ASSERT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, code::refresh);
    EXPECT_NE(gadget.canvas_pixel(30, 20), 0u) << "main button 0 drawn";
    run(code::menu);
    EXPECT_FALSE(menu.is_menu_on());
    EXPECT_TRUE(drain());
}

// A panel's change of the menu style or key mode can land after the field
// job has written the palette and before the pump hands over the redraw that
// the change queued: that redraw still draws with the new settings.
TEST_F(MenuModelTest, ARedrawDrawsWithTheMenuLookOfItsHandOver)
{
    using canvas_copy = std::vector<uint32_t>;
    // Copies the canvas row by row, so the pixel at x, y ends up at index y * width + x.
    auto canvas_now = [&] {
        canvas_copy c;
        c.reserve(vxproc_menu_gadget_driver::canvas_pixels);
        for (int y = 0; y < vxproc_menu_gadget_driver::canvas_height; ++y)
            for (int x = 0; x < vxproc_menu_gadget_driver::canvas_width; ++x)
                c.push_back(gadget.canvas_pixel(x, y));
        return c;
    };
    // Gives the first differing pixel as "x,y", or an empty string when the copies match. Index
    // width + 5, for example, is reported as 5,1.
    auto first_difference = [](const canvas_copy& a, const canvas_copy& b) -> std::string {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                return "at canvas " + std::to_string(i % vxproc_menu_gadget_driver::canvas_width) + "," +
                       std::to_string(i / vxproc_menu_gadget_driver::canvas_width);
        return a.size() == b.size() ? "" : "sizes differ";
    };
    // Sends the refresh the real way, through ring, pump and menu thread, and waits for the
    // drawing to finish. False means that the thread or the ring did not settle in time.
    auto redraw = [&] {
        ::testing::internal::CaptureStdout();
        add_menu_command(code::refresh, 0);
        ::testing::internal::GetCapturedStdout();
        pump();
        return drain();
    };
    // The field job's palette write.
    auto field_write = [&] { gadget.set_position(&state->system.menu_style, overlay.data()); };

    // Starting point: style 0 with key mode 1, the palette written to match, and the menu fully
    // drawn before the first copy is taken.
    state->system.menu_style = 0;
    state->system.menu_key_mode = 1;
    field_write();
    run(code::menu);
    ASSERT_TRUE(drain());
    canvas_copy shown = canvas_now();
    struct look {
        int32_t style, key_mode;
    };
    // Each look differs from the one before it: first the style alone changes, then style and key
    // mode together, twice.
    for (const look l : {look{1, 1}, look{2, 2}, look{0, 0}}) {
        SCOPED_TRACE("style " + std::to_string(l.style) + ", key mode " + std::to_string(l.key_mode));
        // The settings change here without a palette write, so the next redraw runs while the
        // overlay still holds the old look's palette.
        state->system.menu_style = l.style;
        state->system.menu_key_mode = l.key_mode;
        ASSERT_TRUE(redraw());
        const canvas_copy drawn = canvas_now();
        EXPECT_NE(first_difference(shown, drawn), "") << "the new look is drawn";
        // Now the palette is written for the new look and the page drawn again. If the first
        // redraw had used anything of the old look, the two copies would differ.
        field_write();
        ASSERT_TRUE(redraw());
        EXPECT_EQ(first_difference(drawn, canvas_now()), "") << "drawn as the next field's palette draws it";
        // The next round must differ from this look, not from the one the case started with.
        shown = drawn;
    }
    run(code::menu);
    EXPECT_TRUE(drain());
}

TEST_F(MenuModelTest, PageColumnWrapsBothWays)
{
    run(code::menu);
    // Up from page 0 wraps to page 9, the last of ten.
    run(code::up);
    EXPECT_EQ(m().page_index(), 9);
    EXPECT_EQ(m().current_page(), m().page(9));
    run(code::down);
    EXPECT_EQ(m().page_index(), 0);
    // In the page column Left steps back just as Up does, so it wraps from 0 to 9 too.
    run(code::left);
    EXPECT_EQ(m().page_index(), 9);
    run(code::down);
    EXPECT_EQ(m().current_page(), m().page(0));
    EXPECT_EQ(m().cursor_state(), menu_cursor::page_column);
    EXPECT_TRUE(drain());
}

TEST_F(MenuModelTest, RightEntersTheLowestRowAndColumn)
{
    run(code::menu);
    // Run by hand, because the refresh queued by the Menu key is still in the ring and the page's
    // buttons are needed before the cursor can enter.
    run(code::refresh);
    run(code::right);
    EXPECT_EQ(m().cursor_state(), menu_cursor::in_page);
    EXPECT_EQ(page().cursor_row, 0);
    EXPECT_EQ(page().cursor_column, 0);
    EXPECT_TRUE(m().value_button(0).selected);
    EXPECT_FALSE(m().value_button(1).selected);
    // Extended menus off: rows 0 and 2 only; Down goes 0 -> 2 -> 0.
    run(code::down);
    EXPECT_EQ(page().cursor_row, 2);
    run(code::down);
    EXPECT_EQ(page().cursor_row, 0);
    run(code::up);
    EXPECT_EQ(page().cursor_row, 2);
    // Menu returns to the column with nothing highlighted.
    run(code::menu);
    EXPECT_EQ(m().cursor_state(), menu_cursor::page_column);
    // Six is the number of value buttons on the start page while extended menus are off.
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(m().value_button(i).selected) << i;
    EXPECT_TRUE(drain());
}

TEST_F(MenuModelTest, SelectEditsAndTheWatchQueuesTheRedraw)
{
    run(code::menu);
    run(code::refresh);
    // The first Select enters the page at row 0, column 0. The second starts editing the button
    // there.
    run(code::select);
    run(code::select);
    EXPECT_EQ(m().cursor_state(), menu_cursor::editing);
    EXPECT_TRUE(m().value_button(0).editing);
    const int32_t rate = state->transitions.engine[0].rate;
    // Up while editing writes straight into the switcher state and queues nothing. The redraw is
    // left to the watch, which compares values field by field.
    run(code::up);
    EXPECT_EQ(state->transitions.engine[0].rate, rate + 1);
    EXPECT_EQ(menu_queue::level(), 1) << "only the Menu key's refresh";
    // The fields of the drain run the watch, which redraws the new value.
    ASSERT_TRUE(drain());
    pump();
    ASSERT_EQ(menu_queue::level(), 0);
    EXPECT_TRUE(wait_idle());
    // Two steps down take the rate from one above its start to one below. The watch sees one
    // changed value, so a single update covers both steps.
    run(code::down);
    run(code::down);
    // Emptied so that the level below counts what this direct call of the watch queues and nothing
    // else.
    menu_queue::clear();
    watch_menu_changes(page());
    ASSERT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, code::update);
    watch_menu_changes(page());
    EXPECT_EQ(menu_queue::level(), 1) << "seen once";
    menu_queue::clear();
    EXPECT_EQ(state->transitions.engine[0].rate, rate - 1);
    // Select commits and goes back to the page.
    run(code::select);
    EXPECT_EQ(m().cursor_state(), menu_cursor::in_page);
    EXPECT_FALSE(m().value_button(0).editing);
    EXPECT_TRUE(m().value_button(0).selected);
}

// The Menu key goes back one level at a time: from editing to the page, from the page to the
// column, and from the column to hidden.
TEST_F(MenuModelTest, MenuWhileEditingGoesBackToThePageAndRefreshKeepsTheMarks)
{
    run(code::menu);
    run(code::refresh);
    run(code::select);
    run(code::right);
    run(code::select);
    ASSERT_TRUE(m().value_button(1).editing);
    run(code::refresh);
    EXPECT_TRUE(m().value_button(1).editing) << "a rebuild keeps the edit";
    run(code::menu);
    EXPECT_EQ(m().cursor_state(), menu_cursor::in_page);
    EXPECT_FALSE(m().value_button(1).editing);
    EXPECT_TRUE(m().value_button(1).selected);
    menu_queue::clear();
}

TEST_F(MenuModelTest, GoToPageChecksPageAndSubIndex)
{
    // The low four bits of param are the page, the high four a sub-index for pages with a
    // selector. 0x35 is page 5 with sub-index 3, which is written to selector 1.
    struct row {
        int param;
        bool taken;
        int page;
        int selector;  // tree selector index set, -1 none
        int value;
    };
    // Pages 10 and 15 are refused. Page 5 takes sub-index 11 but not 12, page 3 takes 7 but not 8,
    // and page 1 takes 5 but not 8. Page 4 has no selector here, so the 15 in 0xF4 is ignored.
    const row rows[] = {
        {0x00, true, 0, -1, 0},  {0x09, true, 9, -1, 0}, {0x0A, false, 0, -1, 0}, {0x0F, false, 0, -1, 0},
        {0x35, true, 5, 1, 3},   {0xB5, true, 5, 1, 11}, {0xC5, false, 0, -1, 0}, {0x51, true, 1, 0, 5},
        {0x81, false, 0, -1, 0}, {0x73, true, 3, 3, 7},  {0x83, false, 0, -1, 0}, {0xF4, true, 4, -1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.param);
        // Every row starts from a hidden menu on page 0 with its selectors at 0, so a refused
        // command shows up as nothing having moved.
        reinit();
        run(code::go_to_page, r.param);
        EXPECT_EQ(menu.is_menu_on(), r.taken);
        EXPECT_EQ(m().page_index(), r.page);
        if (r.taken) {
            EXPECT_EQ(m().cursor_state(), menu_cursor::in_page);
            EXPECT_EQ(m().current_page(), m().page(r.page));
        }
        if (r.selector >= 0) {
            EXPECT_EQ(tree->menu_selector[size_t(r.selector)].get_int(), r.value);
        }
        EXPECT_TRUE(drain());
    }
}

// The cursor state decides how far a reset reaches: inside the page it covers the cursor's row, in
// the page column the whole page.
TEST_F(MenuModelTest, ResetToDefaultTakesThePageOrTheRow)
{
    state->transitions.engine[0].rate = 99;
    state->switcher.me[0].wipe.pattern = 7;
    run(code::menu);
    run(code::refresh);
    run(code::right);  // row 0
    run(code::reset_to_default);
    EXPECT_EQ(state->transitions.engine[0].rate, 12);
    // The pattern is on another row, so it keeps its 7 until the reset from the column sets it to
    // 1.
    EXPECT_EQ(state->switcher.me[0].wipe.pattern, 7);
    state->transitions.engine[0].rate = 99;
    run(code::menu);  // back to the column
    run(code::reset_to_default);
    EXPECT_EQ(state->transitions.engine[0].rate, 12);
    EXPECT_EQ(state->switcher.me[0].wipe.pattern, 1);
    menu_queue::clear();
}

TEST_F(MenuModelTest, HidingTheMenuPostsTheAutoSaveTriggerOnlyWhenItIsOn)
{
    for (int auto_save : {1, 0}) {
        SCOPED_TRACE(auto_save);
        // Empties the mailbox so that the pending counts belong to this round alone.
        vxproc_message_handler::initialise();
        state->system.auto_save = auto_save;
        run(code::menu);
        EXPECT_EQ(vxproc_message_handler::pending(), 0);
        run(code::menu);
        // drop_message_if() both tests for and removes the message. With the count of 0 after it,
        // this shows that hiding posts one trigger when auto-save is on and none when it is off.
        EXPECT_EQ(drop_message_if(msg_settings_changed), auto_save == 1);
        EXPECT_EQ(vxproc_message_handler::pending(), 0);
        menu_queue::clear();
    }
}

TEST_F(MenuModelTest, DialogReferencesAreCheckedBeforeUse)
{
    EXPECT_EQ(m().resolve_button(menu_button_ref::none), nullptr);
    EXPECT_EQ(m().resolve_button(-5), nullptr);
    EXPECT_EQ(m().resolve_button(41), nullptr);
    EXPECT_EQ(m().resolve_button(1), nullptr) << "entry 0 is not in use on the start page";
    // The same lookup gives a button once its entry is active: a reference must name an entry in
    // use, not just lie in range.
    m().action_button(3).set_active(true);
    EXPECT_EQ(m().resolve_button(menu_button_ref::of_index(3)), &m().action_button(3));
    m().action_button(3).set_active(false);
    // Four commands with four bad references each. Every one must return without opening a dialog.
    for (int c : {code::open_confirm, code::open_network, code::open_clip_settings, code::open_set_standard})
        for (int32_t ref : {0, 41, -1, 1000000})
            run(c, ref);
    EXPECT_FALSE(m().dialogs().is_open());
}

// ---- page model ---------------------------------------------------------------------------------

TEST_F(MenuModelTest, ColumnsWithoutButtonsAreVisitedAndWrap)
{
    grid_page g(*tree);
    // reset() comes before build() so that the pools and the row limits start empty. The limits
    // then follow from the buttons added, here rows 1 and 4.
    g.reset();
    g.build(tree.get());
    EXPECT_EQ(g.lowest_row, 1);
    EXPECT_EQ(g.highest_row, 4);
    g.enter();
    EXPECT_EQ(g.cursor_column, 0);
    EXPECT_TRUE(g.values[0].selected);
    // Entering marks the button under the cursor and the title of its row.
    EXPECT_TRUE(g.titles[0].selected);
    g.column_right();
    // Column 1 of this row is the gap: the cursor stops there and no button is marked.
    EXPECT_EQ(g.cursor_column, 1);
    EXPECT_FALSE(g.values[0].selected);
    EXPECT_FALSE(g.values[1].selected);
    g.column_right();
    EXPECT_TRUE(g.values[1].selected);
    g.column_right();
    // The row's last button is in column 2, so Right wraps from 2 to 0, and Left then goes from 0
    // back to 2.
    EXPECT_EQ(g.cursor_column, 0);
    g.column_left();
    EXPECT_EQ(g.cursor_column, 2);
    // Row 4 has one button in column 1: the column is clamped into it.
    g.row_down();
    // Rows 2 and 3 hold no buttons and are skipped, unlike an empty column. Column 2 does not
    // exist in row 4, so the cursor moves to 1.
    EXPECT_EQ(g.cursor_row, 4);
    EXPECT_EQ(g.cursor_column, 1);
    EXPECT_TRUE(g.values[2].selected);
    EXPECT_FALSE(g.titles[0].selected);
    g.row_down();
    EXPECT_EQ(g.cursor_row, 1);
    // Press with no button at the cursor focuses nothing.
    g.set_cursor(1, 1);
    EXPECT_TRUE(g.press());
    EXPECT_EQ(g.focused, nullptr);
    // Nothing is in focus, so there is no value to change. Returning normally is the whole
    // expectation.
    g.increase(false);
}

TEST_F(MenuModelTest, WatchItemsQueueARefreshEachAndNoUpdate)
{
    grid_page g(*tree);
    // Set before build(), which registers these as watch items. None of the three is bound to a
    // button of this page.
    g.watched = {&tree->switcher.me[0].transition_type, &tree->system.extended_menus,
                 &tree->switcher.me[0].wipe.rotation};
    g.reset();
    g.build(tree.get());
    ASSERT_EQ(g.watch_count(), 3);
    menu_queue::clear();
    watch_menu_changes(g);
    // Building has already noted the present values, so a first pass without changes queues
    // nothing.
    EXPECT_EQ(menu_queue::level(), 0);
    state->switcher.me[0].transition_type = 2;
    state->system.extended_menus = 1;
    state->switcher.me[0].wipe.rotation = 1.5f;
    state->switcher.me[0].wipe.pattern = 9;  // a shown value as well
    ::testing::internal::CaptureStdout();
    watch_menu_changes(g);
    ::testing::internal::GetCapturedStdout();
    // Four settings changed but three commands are queued: one refresh per watch item, and no
    // update for the pattern, because a refresh redraws the shown values anyway.
    ASSERT_EQ(menu_queue::level(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(menu_queue::peek(i).command, code::refresh);
    menu_queue::clear();
    watch_menu_changes(g);
    EXPECT_EQ(menu_queue::level(), 0) << "each change is reported once";
    int id = -1;
    // Index 7 lies past the three watch items. The call reports no change and sets id to 0 instead
    // of leaving the -1.
    EXPECT_FALSE(g.watch_changed(7, id));
    EXPECT_EQ(id, 0);
}

// NaN is unequal even to itself, so comparing the floats with != would report a change on every
// field and redraw without end.
TEST_F(MenuModelTest, NanInAShownValueIsOneChangeNotOneEveryField)
{
    grid_page g(*tree);
    g.reset();
    g.build(tree.get());
    state->switcher.me[0].wipe.softness = std::nanf("");
    EXPECT_TRUE(g.values_changed());
    EXPECT_FALSE(g.values_changed());
}

TEST_F(MenuModelTest, StartPageRowsFollowExtendedMenus)
{
    // Where a value button is expected, and which control it holds, given as the index of its
    // 32-bit word in switcher_state.
    struct cell {
        int row;
        int column;
        long word;
    };
    const cell basic[] = {{0, 0, 2228}, {0, 1, 2236}, {0, 2, 2244}, {2, 0, 106}, {2, 1, 111}, {2, 2, 114}};
    // With extended menus on, the basic row 2 (words 106, 111, 114) moves to row 3, a list button
    // takes row 1, and further rows follow. Row 6 has no value button.
    const cell extended[] = {{0, 0, 2228}, {0, 1, 2236}, {0, 2, 2244}, {3, 0, 106}, {3, 1, 111},
                             {3, 2, 114},  {4, 0, 117},  {4, 1, 118},  {4, 2, 116}, {5, 0, 108},
                             {5, 1, 109},  {7, 0, 542},  {7, 1, 543},  {7, 2, 541}};
    for (int ext : {0, 1}) {
        SCOPED_TRACE(ext);
        state->system.extended_menus = ext;
        // Going to the page builds it again, so it picks up the setting just changed.
        run(code::go_to_page, 0);
        CTarvos_Menu& p = page();
        const cell* cells = ext ? extended : basic;
        const int n = ext ? 14 : 6;
        ASSERT_EQ(p.values_used.load(), n);
        for (int i = 0; i < n; ++i) {
            const Cmenu_value_button& b = m().value_button(i);
            EXPECT_EQ(b.row, cells[i].row) << i;
            EXPECT_EQ(b.column, cells[i].column) << i;
            EXPECT_EQ(word_of(*state, *b.bound()), cells[i].word) << i;
        }
        EXPECT_EQ(p.list_buttons_used.load(), ext ? 1 : 0);
        if (ext) {
            EXPECT_EQ(word_of(*state, *m().list_button(0).bound()), 276);
            EXPECT_EQ(m().list_button(0).row, 1);
            ASSERT_NE(m().list_button(0).list, nullptr);
            EXPECT_EQ(m().list_button(0).list->count, 4);
        }
        EXPECT_EQ(p.lowest_row, 0);
        EXPECT_EQ(p.highest_row, ext ? 7 : 2);
        menu_queue::clear();
    }
}

TEST_F(MenuModelTest, LayoutPlacesMainButtonsTitlesAndCells)
{
    // Button 13 is the last of the fourteen that exist with extended menus on. The basic page has
    // six.
    state->system.extended_menus = 1;
    run(code::go_to_page, 0);
    const gadget_rect m3 = m().main_button(3).rect;
    EXPECT_EQ(m3.x, 20);
    EXPECT_EQ(m3.y, 158);
    EXPECT_EQ(m3.width, 205);
    EXPECT_EQ(m3.height, 42);
    const gadget_rect v = m().value_button(13).rect;  // row 7, column 2
    EXPECT_EQ(v.x, 488 + 430);
    EXPECT_EQ(v.y, 358);
    menu_queue::clear();
}

// The settings of the whole menu's look, watched on every page: a change
// while the menu is shown queues one refresh; one still waiting covers
// later changes, and a page watch that refreshed in the same pass counts.
TEST_F(MenuModelTest, ALookChangeQueuesOneRefreshWhileTheMenuIsShown)
{
    // Runs one pass of the look watch. The flags say whether the menu is shown and whether the
    // page's own watch has already queued a refresh in this pass.
    const auto look = [&](bool shown, bool refreshed) {
        ::testing::internal::CaptureStdout();
        watch_menu_look(*tree, shown, refreshed);
        ::testing::internal::GetCapturedStdout();
    };
    menu_queue::clear();
    // The watch remembers the last look between calls, so a pass while hidden first brings that
    // memory to this state.
    look(false, false);
    state->system.menu_style = 1;
    look(false, false);
    EXPECT_EQ(menu_queue::level(), 0) << "hidden: noted only";
    look(true, false);
    EXPECT_EQ(menu_queue::level(), 0) << "nothing changed since";

    state->system.menu_key_mode = 2;
    look(true, false);
    ASSERT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, code::refresh);
    state->system.menu_language = 1;
    look(true, false);
    EXPECT_EQ(menu_queue::level(), 1) << "the refresh waiting draws the newer look too";

    menu_queue::clear();
    state->system.extended_menus = 1;
    // The change is noted although nothing is queued, which is why the next pass, without the
    // flag, finds nothing new.
    look(true, true);
    EXPECT_EQ(menu_queue::level(), 0) << "the page's own watch refreshed";
    look(true, false);
    EXPECT_EQ(menu_queue::level(), 0);

    // A full ring takes nothing: the change is queued once there is room.
    ::testing::internal::CaptureStdout();
    // Fills the ring with updates rather than refreshes, so no waiting refresh can cover the
    // change that follows.
    for (int i = 0; i < menu_queue::slots - 1; ++i)
        add_menu_command(code::update, 0);
    ::testing::internal::GetCapturedStdout();
    state->system.menu_style = 2;
    look(true, false);
    EXPECT_EQ(menu_queue::level(), menu_queue::slots - 1);
    menu_queue::clear();
    // The change was not noted as handled while the ring was full, so this pass still finds it.
    look(true, false);
    ASSERT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, code::refresh);
    menu_queue::clear();
}

// The Setup page names the standard in force on its first button: a
// standard set from outside rebuilds the page once (it also decides the 3G
// row), as a watch item would.
TEST_F(MenuModelTest, TheStandardOnSetupFollowsItsSetting)
{
    // One watch pass over whichever page is current, called directly so that no pump takes the
    // queued commands away.
    const auto watch = [&] {
        ::testing::internal::CaptureStdout();
        watch_menu_changes(page());
        ::testing::internal::GetCapturedStdout();
    };
    run(code::go_to_page, 9);
    // The refreshes still due are drawn first, so the passes below start from a settled page.
    ASSERT_TRUE(drain());
    menu_queue::clear();
    watch();
    EXPECT_EQ(menu_queue::level(), 0);
    state->system.video_standard = 2;
    watch();
    ASSERT_EQ(menu_queue::level(), 1);
    EXPECT_EQ(menu_queue::peek(0).command, code::refresh);
    watch();
    EXPECT_EQ(menu_queue::level(), 1) << "seen once";
    menu_queue::clear();
    // The standard is followed apart from the watch items, so it takes no entry in their pool.
    ASSERT_EQ(page().watch_count(), 4) << "the page's own watch items as they were";
}
