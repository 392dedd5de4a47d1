// The menu pages, dialogs and action buttons of a running unit, driven by
// menu commands on its command link: each page shows the cells of its rows
// (probed in the overlay picture, kept as menu_page_N.png when
// VX_TEST_PICTURES names a folder), a value edited on each page is read back by its
// parameter id, each dialog opens and answers, each action's command block
// traffic shows in the console, and each model leaves out its rows.
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/console_lines.h"
#include "menu/menu_action_button.h"
#include "menu/menu_page_rows.h"
#include "panel/panel_client.h"
#include "remote/command_proc.h"
#include "system/helpers/menu_driver.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::picture;
using vxtest::vxsim_unit;

// The main model's rows with extended menus on (as the page tests check
// them in detail).
enum row_kind { k_title, k_value, k_list, k_action, k_watch };
constexpr int t_nothing = 0, t_control = 1, t_memory = 2, t_media = 3, t_tree = 4, t_network = 5, t_number = 6;
struct table_row {
    int page, kind, row_no, column, caption;
    bool show;
    int word, list, width, height;
    bool hidden;
    int offset, action_kind, second, target, arg;
    bool confirm;
    unsigned param;
};
namespace lists = menu_pages::lists;
const table_row main_rows[] = {
#include "unit/menu/default_rows.inc"
};

constexpr uint32_t pid(uint32_t g, uint32_t i, uint32_t f) { return g << 16 | i << 8 | f; }

using cell = std::pair<int, int>;

// A booted unit with a command link, and the menu driven through it.
class menu_unit {
public:
    explicit menu_unit(const std::string& sw6)
    {
        vxsim_unit::options opt;
        opt.menu_files = true;
        if (!sw6.empty())
            opt.env["VXSIM_SW6"] = sw6;
        unit = std::make_unique<vxsim_unit>(opt);
        menu = std::make_unique<vxtest::menu_driver>(*unit, link);
    }

    ::testing::AssertionResult boot()
    {
        const std::string failed = vxtest::boot_with_command_link(*unit, link);
        if (!failed.empty())
            return ::testing::AssertionFailure() << failed;
        // The rows of the tables: extended menus on, border type 2, the
        // conversion not done.
        if (!link.set_values({{pid(1, 0, 20), 1}, {pid(2, 1, 14), 2}, {pid(2, 0, 213), 0}}))
            return ::testing::AssertionFailure() << "set failed";
        if (!settle())
            return ::testing::AssertionFailure() << "the menu does not settle";
        // The engine may have done the conversion all the same.
        conversion_done = value(pid(2, 0, 213)) == 1;
        return ::testing::AssertionSuccess();
    }

    bool keys(const std::vector<int>& codes) { return menu->keys(codes); }
    bool settle() { return menu->idle(); }
    bool open_page(int p) { return menu->open_page(p); }

    // On the Files page, cursor on row 0: the file kind list to kind k.
    bool file_kind(int k)
    {
        std::vector<int> codes = {6, 3, 3, 3, 3, 3, 3};
        for (int i = 0; i < k; ++i)
            codes.push_back(2);
        codes.push_back(6);
        return keys(codes);
    }

    // From the entered cursor to a cell, by the page's cells.
    bool to_cell(const std::set<cell>& cells, int row, int column)
    {
        std::map<int, std::pair<int, int>> range;
        for (const auto& [r, c] : cells) {
            auto it = range.find(r);
            if (it == range.end())
                range[r] = {c, c};
            else
                it->second = {std::min(it->second.first, c), std::max(it->second.second, c)};
        }
        if (range.empty() || !range.count(row))
            return false;
        int r = range.begin()->first;
        int c = range.begin()->second.first;
        std::vector<int> k;
        while (r != row) {
            r = std::next(range.find(r))->first;
            c = std::clamp(c, range[r].first, range[r].second);
            k.push_back(3);
        }
        for (; c < column; ++c)
            k.push_back(5);
        for (; c > column; --c)
            k.push_back(4);
        return keys(k);
    }

    bool overlay(picture& out, const std::string& keep) { return menu->overlay(out, keep); }
    uint32_t canvas(const picture& p, int cx, int cy) const { return menu->canvas(p, cx, cy); }
    // The body of a button at a cell, left of any text.
    uint32_t cell_pixel(const picture& p, int row, int column, int dx = 3, int dy = 21) const
    {
        return canvas(p, 488 + 215 * column + dx, 8 + 50 * row + dy);
    }
    // A button's body is coloured; the see-through background is grey.
    static bool coloured(uint32_t p)
    {
        const int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
        return std::max({r, g, b}) - std::min({r, g, b}) > 40;
    }
    bool button_at(const picture& p, int row, int column) const { return coloured(cell_pixel(p, row, column)); }

    uint32_t value(uint32_t id)
    {
        std::vector<panel::pair> got;
        if (!link.get_values({id}, got) || got.size() != 1)
            return 0xdeadbeefu;
        return got[0].value;
    }

    bool seen_after(std::size_t mark, const std::string& prefix, std::chrono::seconds limit = 60s)
    {
        return menu->seen_after(mark, prefix, limit);
    }
    bool seen_since(std::size_t mark, const std::string& prefix) const { return menu->seen_since(mark, prefix); }

    std::unique_ptr<vxsim_unit> unit;
    panel::command_link link;
    std::unique_ptr<vxtest::menu_driver> menu;
    bool conversion_done = false;
};

// The focusable cells of page p in the tables, with the unit's conditions
// (standard 1080i50: no 3G output row on Setup; the flex-source page with
// M/E 2 once the conversion is done).
std::set<cell> table_cells(int page, bool conversion_done)
{
    std::set<cell> out;
    if (page == 4 && conversion_done)
        out.insert({{0, 0}, {7, 0}, {7, 1}, {7, 2}});
    for (const auto& r : main_rows)
        if (r.page == page && (r.kind == k_value || r.kind == k_list || r.kind == k_action) &&
            !(page == 9 && r.row_no == 2))
            out.insert({r.row_no, r.column});
    return out;
}

class MenuPagesLink : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        main_ = new menu_unit("");
        booted_ = main_->boot();
    }
    static void TearDownTestSuite()
    {
        delete main_;
        main_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(booted_) << booted_.message(); }

    static inline menu_unit* main_ = nullptr;
    static inline ::testing::AssertionResult booted_ = ::testing::AssertionFailure();
};

// Each page: its cells are drawn, no other cell is, and a value edited
// through the menu is the one of the row's parameter id.
TEST_F(MenuPagesLink, EveryPageShowsItsRowsAndEditsItsBoundParameter)
{
    menu_unit& u = *main_;
    struct edit {
        int page, row, column;
        uint32_t id;
        int key;  // Up or Down, away from the value's limit
    };
    const edit edits[] = {
        {0, 3, 0, pid(2, 0, 0), 2},  {1, 2, 2, pid(2, 0, 22), 3},  {2, 3, 1, pid(2, 0, 33), 2},
        {3, 1, 0, pid(2, 1, 1), 2},  {4, 1, 0, pid(2, 0, 198), 2}, {5, 2, 0, pid(3, 0, 0), 2},
        {6, 0, 0, pid(5, 0, 18), 2}, {7, 2, 1, pid(6, 0, 8), 3},   {8, 1, 1, pid(10, 0, 0), 2},
        {9, 1, 1, pid(1, 0, 4), 2},
    };
    for (const edit& e : edits) {
        SCOPED_TRACE("page " + std::to_string(e.page));
        ASSERT_TRUE(u.open_page(e.page));
        if (e.page == 8) {
            ASSERT_TRUE(u.file_kind(1));
        }
        std::set<cell> cells = table_cells(e.page, u.conversion_done);
        picture pic;
        ASSERT_TRUE(u.overlay(pic, "menu_page_" + std::to_string(e.page) + ".png"));
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 3; ++c) {
                // The temperature cell depends on the board's build.
                if (e.page == 9 && r == 8 && c == 2)
                    continue;
                const bool want = cells.count({r, c}) != 0;
                EXPECT_EQ(u.button_at(pic, r, c), want) << "cell " << r << "," << c;
            }

        const uint32_t before = u.value(e.id);
        ASSERT_TRUE(u.keys({1, 5}));  // back to the page's first row
        ASSERT_TRUE(u.to_cell(cells, e.row, e.column));
        ASSERT_TRUE(u.keys({6, e.key, 6}));
        const uint32_t after = u.value(e.id);
        EXPECT_NE(after, before) << "the menu edit reaches parameter " << panel::format_id(e.id);
    }
    ASSERT_TRUE(u.keys({1, 1}));
}

TEST_F(MenuPagesLink, YesWithoutADialogDoesNothing)
{
    menu_unit& u = *main_;
    const auto mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({12, 13}));
    EXPECT_FALSE(u.seen_since(mark, console_line::dialog_yes.text()));
    EXPECT_FALSE(u.seen_since(mark, console_line::action_button_prefix));
}

// The stills Load button asks first: No leaves the block alone, Yes writes
// the load into the stills block and waits for the still driver; a still
// that is not there fails, and the button shows it.
TEST_F(MenuPagesLink, ConfirmDialogRunsTheStillsLoadOnYesOnly)
{
    menu_unit& u = *main_;
    ASSERT_TRUE(u.open_page(8));
    ASSERT_TRUE(u.file_kind(1));
    picture before;
    ASSERT_TRUE(u.overlay(before, ""));
    const std::set<cell> cells = table_cells(8, u.conversion_done);
    ASSERT_TRUE(u.keys({1, 5}));
    ASSERT_TRUE(u.to_cell(cells, 1, 0));

    auto mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6}));
    picture dialog;
    ASSERT_TRUE(u.overlay(dialog, "menu_dialog_confirm.png"));
    // The box frame (palette 2) inside the Confirm box.
    EXPECT_NE(u.canvas(dialog, 236 + 3, 128 + 100), u.canvas(before, 236 + 3, 128 + 100));
    ASSERT_TRUE(u.keys({13}));
    EXPECT_FALSE(u.seen_since(mark, console_line::got_still_command.text()));
    EXPECT_FALSE(u.seen_since(mark, console_line::dialog_yes.text()));

    mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6, 12}));
    EXPECT_TRUE(u.seen_after(mark, console_line::dialog_yes.text())) << u.unit->console_tail();
    EXPECT_TRUE(u.seen_after(mark, console_line::got_still_command.text())) << u.unit->console_tail();
    EXPECT_TRUE(u.seen_after(mark, console_line::finished_still_command.text())) << u.unit->console_tail();
    EXPECT_TRUE(u.seen_after(mark, console_line::action_command_failed.text("load", 1, 1))) << u.unit->console_tail();
    u.settle();
    picture failed;
    ASSERT_TRUE(u.overlay(failed, "menu_load_failed.png"));
    const uint32_t p = u.cell_pixel(failed, 1, 0, 100, 4);
    const int r = int(p >> 16), g = int(p >> 8 & 0xff), b = int(p & 0xff);
    EXPECT_GT(r, g + 40) << std::hex << p << ": drawn red";
    EXPECT_GT(r, b + 40) << std::hex << p;
    ASSERT_TRUE(u.keys({1, 1}));
}

TEST_F(MenuPagesLink, MemorySaveWritesTheMemoryFile)
{
    menu_unit& u = *main_;
    ASSERT_TRUE(u.open_page(8));
    ASSERT_TRUE(u.file_kind(0));
    const std::set<cell> cells = {{0, 0}, {1, 0}, {1, 1}, {3, 0}, {3, 1}};
    ASSERT_TRUE(u.keys({1, 5}));
    ASSERT_TRUE(u.to_cell(cells, 3, 1));
    const auto mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6, 12}));
    EXPECT_TRUE(u.seen_after(mark, console_line::dialog_yes.text())) << u.unit->console_tail();
    const auto file = u.unit->host_path("/home/tarvos2/user_data/mems/vx000.mem");
    EXPECT_TRUE(vxtest::eventually([&] { return vxtest::fs::exists(file); })) << u.unit->console_tail();
    EXPECT_FALSE(u.seen_since(mark, console_line::action_command_failed.starts("memory save")))
        << "answered, no failure";
    ASSERT_TRUE(u.keys({1, 1}));
}

// Setup: the standard dialog sets the standard at once and stays open; the
// network dialog's Yes saves the system settings.
TEST_F(MenuPagesLink, SetStandardAndNetworkDialogs)
{
    menu_unit& u = *main_;
    ASSERT_TRUE(u.open_page(9));
    ASSERT_TRUE(u.keys({6}));  // row 0 column 0: the standard button
    picture dialog;
    ASSERT_TRUE(u.overlay(dialog, "menu_dialog_standard.png"));
    // 1080i50 (5) is the cell of row 3, column 2; Right wraps to 1080i60.
    ASSERT_TRUE(u.keys({5, 6}));
    EXPECT_EQ(u.value(pid(1, 0, 0)), 3u);
    ASSERT_TRUE(u.keys({4, 4, 2, 6}));  // row 2, column 1: 1080p59.94
    EXPECT_EQ(u.value(pid(1, 0, 0)), 1u) << "below the control's old range";
    ASSERT_TRUE(u.keys({5, 6}));  // back to 1080p50 would be row 2 col 2
    EXPECT_EQ(u.value(pid(1, 0, 0)), 2u);
    ASSERT_TRUE(u.keys({1}));  // Menu closes the dialog
    // Back to 1080i50 for the other tests.
    ASSERT_TRUE(u.link.set_values({{pid(1, 0, 0), 5}}));
    u.settle();

    ASSERT_TRUE(u.open_page(9));
    std::set<cell> cells = table_cells(9, u.conversion_done);
    ASSERT_TRUE(u.to_cell(cells, 8, 0));
    auto mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6}));
    ASSERT_TRUE(u.overlay(dialog, "menu_dialog_network.png"));
    ASSERT_TRUE(u.keys({12}));
    EXPECT_TRUE(u.seen_after(mark, console_line::dialog_yes.text())) << u.unit->console_tail();
    EXPECT_TRUE(u.seen_after(mark, console_line::save_system_settings.text())) << u.unit->console_tail();
    EXPECT_EQ(u.value(pid(1, 0, 7)), 0xc0a86465u) << "the address written back as it was";
    ASSERT_TRUE(u.keys({1, 1}));
}

// Chroma keyer auto, a flex-source quick setup and the clip settings save
// reach their consumers.
TEST_F(MenuPagesLink, ChromaAutoQuickSetupAndClipSettings)
{
    menu_unit& u = *main_;
    ASSERT_TRUE(u.open_page(2));
    ASSERT_TRUE(u.to_cell(table_cells(2, u.conversion_done), 3, 0));
    auto mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6, 12}));
    EXPECT_TRUE(u.seen_after(mark, console_line::chroma_auto_start.text())) << u.unit->console_tail();
    EXPECT_TRUE(u.seen_after(mark, console_line::chroma_auto_result.starts(), 120s)) << u.unit->console_tail();

    ASSERT_TRUE(u.keys({1}));
    ASSERT_TRUE(u.open_page(4));
    ASSERT_TRUE(u.to_cell(table_cells(4, u.conversion_done), 8, 1));
    mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6, 12}));
    EXPECT_TRUE(u.seen_after(mark, console_line::flex_quick_setup.text(1))) << u.unit->console_tail();

    ASSERT_TRUE(u.keys({1}));
    ASSERT_TRUE(u.open_page(8));
    ASSERT_TRUE(u.file_kind(2));
    ASSERT_TRUE(u.keys({1, 5}));
    picture pic;
    ASSERT_TRUE(u.overlay(pic, "menu_page_8_clips.png"));
    const std::set<cell> clips = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {5, 0}, {5, 2}};
    ASSERT_TRUE(u.to_cell(clips, 1, 2));
    mark = u.unit->lines().size();
    ASSERT_TRUE(u.keys({6}));
    ASSERT_TRUE(u.overlay(pic, "menu_dialog_clip.png"));
    ASSERT_TRUE(u.keys({12}));
    EXPECT_TRUE(u.seen_after(mark, console_line::save_clip_settings.text())) << u.unit->console_tail();
    ASSERT_TRUE(u.keys({1, 1}));
}

// A thumbnail as the still driver writes it: version word 1, then 192 x 108
// pixels 0x00RRGGBB of one colour.
std::string solid_mini(uint32_t rgb)
{
    std::vector<uint32_t> w(1 + 192 * 108, rgb);
    w[0] = 1;
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

// A still's thumbnail and name up the command link, as a panel sends them.
bool put_still_icon(panel::command_link& link, uint32_t number, uint32_t rgb, const std::u16string& name)
{
    std::vector<uint8_t> reply;
    const std::string mini = solid_mini(rgb);
    if (!link.call(VX_COMMAND_OPEN_MINI_PIC_FILE, {1, number, 1}, reply))
        return false;
    uint32_t seq = 0;
    for (std::size_t at = 0; at < mini.size(); at += 16000, ++seq) {
        const std::string piece = mini.substr(at, 16000);
        if (!link.call(VX_COMMAND_WRITE_DATA_BLOCK, {uint32_t(piece.size()), seq}, reply, piece))
            return false;
    }
    if (!link.call(VX_COMMAND_CLOSE_DATA_FILE, {}, reply))
        return false;
    std::string units(32, '\0');
    std::memcpy(units.data(), name.data(), std::min<std::size_t>(name.size(), 16) * 2);
    return link.call(VX_COMMAND_WRITE_NAME_FILE, {1, number, uint32_t(name.size())}, reply, units) &&
           link.call(VX_COMMAND_FILE_CHANGED, {1}, reply);
}

// Pixels of a canvas rectangle unlike `than`.
int pixels_unlike(const menu_unit& u, const picture& p, int x, int y, int w, int h, uint32_t than)
{
    int n = 0;
    for (int cy = y; cy < y + h; ++cy)
        for (int cx = x; cx < x + w; ++cx)
            n += u.canvas(p, cx, cy) != than ? 1 : 0;
    return n;
}

// Light pixels (the panels' white text) of a canvas rectangle; the
// see-through background and the page area are dark.
int light_pixels(const menu_unit& u, const picture& p, int x, int y, int w, int h)
{
    int n = 0;
    for (int cy = y; cy < y + h; ++cy)
        for (int cx = x; cx < x + w; ++cx) {
            const uint32_t c = u.canvas(p, cx, cy);
            n += std::min({c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff}) > 160 ? 1 : 0;
        }
    return n;
}

// The stills page shows the previous, current and next still's thumbnail
// with number and name; Setup shows the system information line, which the
// Files page does not.
TEST_F(MenuPagesLink, FilesPageIconsAndSetupSystemLine)
{
    menu_unit& u = *main_;
    struct icon {
        uint32_t number, rgb;
        std::u16string name;
    };
    const icon icons[] = {{11, 0xd02020, u"Red still"}, {12, 0x20c020, u"Green"}, {13, 0x2020d0, u"Blue one"}};
    for (const icon& i : icons)
        ASSERT_TRUE(put_still_icon(u.link, i.number, i.rgb, i.name)) << i.number;
    const auto file = u.unit->host_path("/home/tarvos2/user_data/stills/still012.mini");
    ASSERT_TRUE(vxtest::fs::exists(file));
    EXPECT_EQ(vxtest::fs::file_size(file), 4u + 192u * 108u * 4u);
    ASSERT_TRUE(u.link.set_values({{pid(10, 0, 0), 12}}));
    u.settle();

    ASSERT_TRUE(u.open_page(8));
    ASSERT_TRUE(u.file_kind(1));
    picture files;
    ASSERT_TRUE(u.overlay(files, "menu_info_icons.png"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("icon " + std::to_string(i));
        const int x = 499 + 200 * i, y = 110;
        // The picture's colour, back from its Y'CbCr: its channel leads.
        const uint32_t p = u.canvas(files, x + 150, y + 40);
        const int ch[3] = {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
        EXPECT_GT(ch[i], ch[(i + 1) % 3] + 80) << std::hex << p;
        EXPECT_GT(ch[i], ch[(i + 2) % 3] + 80) << std::hex << p;
        // The whole icon is the picture, bar the caption band.
        EXPECT_EQ(u.canvas(files, x + 2, y + 2), p);
        EXPECT_EQ(u.canvas(files, x + 189, y + 60), p);
        // The caption ("12 Green"): drawn over the picture from x + 6, on
        // the line at y + 78; nothing right of the text's 19 characters.
        EXPECT_GT(pixels_unlike(u, files, x + 6, y + 78, 60, 18, p), 40);
        EXPECT_EQ(pixels_unlike(u, files, x + 175, y + 78, 15, 18, p), 0);
        EXPECT_EQ(pixels_unlike(u, files, x + 6, y + 97, 180, 10, p), 0) << "below the caption";
        // Left of each icon is the page background, not the picture.
        EXPECT_NE(u.canvas(files, x - 4, y + 40), p);
    }
    // The current icon's frame, in the caption's yellow.
    const uint32_t frame = u.canvas(files, 699 - 1, 150);
    EXPECT_GT(int(frame >> 16 & 0xff), 150) << std::hex << frame;
    EXPECT_GT(int(frame >> 8 & 0xff), 150) << std::hex << frame;
    EXPECT_LT(int(frame & 0xff), 120) << std::hex << frame;
    EXPECT_EQ(light_pixels(u, files, 253, 464, 899, 32), 0) << "no system line on Files";

    ASSERT_TRUE(u.keys({1}));
    ASSERT_TRUE(u.open_page(9));
    picture setup;
    ASSERT_TRUE(u.overlay(setup, "menu_info_system.png"));
    // Model, S/W, F/W and KBD texts start at 253, 383, 593 and 833.
    for (int x : {253, 383, 593, 833})
        EXPECT_GT(light_pixels(u, setup, x, 464, 100, 32), 30) << "text at " << x;

    ASSERT_TRUE(u.link.set_values({{pid(10, 0, 0), 0}}));
    ASSERT_TRUE(u.keys({1, 1}));
}

// Each model leaves out its rows: line 4 the fixed outputs, the small
// models the aux outputs and one audio row more.
TEST(MenuPagesModels, TheRowsEachModelHidesAreHidden)
{
    struct model_case {
        const char* sw6;
        int page;
        std::vector<cell> present, absent;
    };
    const model_case cases[] = {
        {"1", 6, {{1, 0}, {1, 1}, {2, 0}, {3, 0}}, {{1, 2}, {2, 1}, {2, 2}}},
        {"2", 6, {{1, 2}, {2, 0}, {4, 0}, {5, 0}, {5, 2}}, {{3, 0}, {5, 1}, {6, 0}, {6, 2}}},
        {"2", 7, {{0, 1}, {2, 0}, {4, 2}, {6, 0}, {6, 2}}, {{1, 0}, {3, 0}, {5, 0}}},
    };
    std::string booted;
    std::unique_ptr<menu_unit> u;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SW6 ") + c.sw6 + " page " + std::to_string(c.page));
        if (booted != c.sw6) {
            u = std::make_unique<menu_unit>(c.sw6);
            ASSERT_TRUE(u->boot());
            booted = c.sw6;
        }
        ASSERT_TRUE(u->open_page(c.page));
        picture pic;
        ASSERT_TRUE(u->overlay(pic, std::string("menu_sw6_") + c.sw6 + "_page_" + std::to_string(c.page) + ".png"));
        for (const cell& x : c.present)
            EXPECT_TRUE(u->button_at(pic, x.first, x.second)) << x.first << "," << x.second;
        for (const cell& x : c.absent)
            EXPECT_FALSE(u->button_at(pic, x.first, x.second)) << x.first << "," << x.second;
    }
}

// Going from one page to another leaves nothing of the old page: after each
// change the overlay equals the overlay of the same page redrawn from a
// cleared canvas (a refresh). Round the page column with Down, on both
// model sizes, and a go to page from the Outputs page.
TEST(MenuPagesModels, APageChangeLeavesNoMarkOfTheOldPage)
{
    for (const char* sw6 : {"", "2"}) {
        SCOPED_TRACE(std::string("SW6 '") + sw6 + "'");
        menu_unit u(sw6);
        ASSERT_TRUE(u.boot());
        // Go to page 0, then back to the page column.
        ASSERT_TRUE(u.keys({7, 1}));
        const auto same_after_refresh = [&](const std::string& what) {
            picture changed, redrawn;
            ASSERT_TRUE(u.overlay(changed, ""));
            ASSERT_TRUE(u.keys({10}));
            ASSERT_TRUE(u.overlay(redrawn, ""));
            ASSERT_EQ(changed.rgb.size(), redrawn.rgb.size());
            std::size_t first = changed.rgb.size();
            for (std::size_t i = 0; i < changed.rgb.size(); ++i) {
                if (changed.rgb[i] != redrawn.rgb[i]) {
                    first = i / 3;
                    break;
                }
            }
            EXPECT_EQ(first, changed.rgb.size())
                << what << ": the overlay differs from a redrawn page at x " << first % std::size_t(changed.width)
                << ", y " << first / std::size_t(changed.width);
        };
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(u.keys({3}));
            same_after_refresh("down to page " + std::to_string(step % 10));
        }
        // From the Outputs page (its four-row frame) by go to page.
        ASSERT_TRUE(u.keys({3, 3, 3, 3, 3, 3}));
        ASSERT_TRUE(u.keys({7}));
        same_after_refresh("go to page 0 from page 6");
    }
}

}  // namespace

#endif  // VX_SYSTEM_PNG
