// The rows every menu page lays out, for each model and condition, checked
// against the page tables; the bound words against the parameter ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "state/control_tree.h"
#include "state/parameter_map.h"
#include "state/switcher_state.h"
#include "menu/menu_page_rows.h"

namespace {

using menu_pages::action_target;

enum row_kind { k_title, k_value, k_list, k_action, k_watch };
constexpr int t_nothing = 0, t_control = 1, t_memory = 2, t_media = 3, t_tree = 4, t_network = 5,
              t_number = 6;

struct row {
    int page;
    int kind;
    int row_no;
    int column;
    int caption;
    bool show;
    int word;
    int list;
    int width;
    int height;
    bool hidden;
    int offset;
    int action_kind;
    int second;
    int target;
    int arg;
    bool confirm;
    unsigned param;  // expected parameter id of the bound word, 0 when none

    auto key() const
    {
        return std::make_tuple(page, kind, row_no, column, caption, show, word, list, width, height,
                               hidden, offset, action_kind, second, target, arg, confirm);
    }
    bool operator==(const row& o) const { return key() == o.key(); }
    bool operator<(const row& o) const { return key() < o.key(); }
};

std::ostream& operator<<(std::ostream& os, const row& r)
{
    static const char* kinds[] = {"title", "value", "list", "action", "watch"};
    return os << "{page " << r.page << " " << kinds[r.kind] << " row " << r.row_no << " col " << r.column
              << " caption " << r.caption << (r.show ? "" : " (no caption)") << " word " << r.word
              << " list " << r.list << " size " << r.width << "x" << r.height
              << (r.hidden ? " hidden" : "") << " offset " << r.offset << " action " << r.action_kind
              << " second " << r.second << " target " << r.target << ":" << r.arg
              << (r.confirm ? " confirm" : "") << "}";
}

const std::vector<row> default_rows = {
#include "unit/menu/default_rows.inc"
};

class recorder final : public menu_pages::page_rows {
public:
    explicit recorder(int page) : page_(page) {}
    void title(int r, int caption, bool hidden, int width, int height, int offset) override
    {
        rows.push_back({page_, k_title, r, -1, caption, true, 0, 0, width, height, hidden, offset, 0, 0, 0, 0,
                        false, 0});
    }
    void value(int caption, bool show, int r, int c, std::int32_t word) override
    {
        rows.push_back({page_, k_value, r, c, caption, show, word, 0, 0, 0, false, 0, 0, 0, 0, 0, false, 0});
    }
    void list(int caption, bool show, int r, int c, std::int32_t word, int list, bool pooled) override
    {
        rows.push_back({page_, k_list, r, c, caption, show, word, list, 0, 0, false, 0, 0, 0, 0, 0, false, 0});
        if (pooled)
            ++pooled_lists;
    }
    void action(int kind, int value, int caption, int second, bool show, int r, int c, action_target target,
                std::int32_t arg, bool confirm) override
    {
        EXPECT_TRUE(show);
        EXPECT_EQ(value, 0);
        rows.push_back({page_, k_action, r, c, caption, true, -1, 0, 0, 0, false, 0, kind, second,
                        static_cast<int>(target), arg, confirm, 0});
    }
    void watch(std::int32_t word) override
    {
        rows.push_back({page_, k_watch, -1, -1, 0, false, word, 0, 0, 0, false, 0, 0, 0, 0, 0, false, 0});
    }
    void info_panel(int kind, std::int32_t arg) override
    {
        panel_kind = kind;
        panel_arg = arg;
    }

    std::vector<row> rows;
    int pooled_lists = 0;
    int panel_kind = 0;
    int panel_arg = 0;

private:
    int page_;
};

// A unit's state with the tree's defaults and the conditions of the tables.
struct unit_state : menu_pages::page_inputs {
    unit_state()
    {
        state = std::make_unique<switcher_state>();
        tree = std::make_unique<CTarvos_Control>(state.get(), &keyer_selection);
        tree->restore_defaults();
        set(menu_pages::word::extended_menus, 1);
        set(menu_pages::word::conversion_done, 0);
        for (int w : {70, 71, 72, 73, 74, 75, 78, 79}) set(w, 0);
        set(1420, 2);  // border type with a second colour, no width value
        set(menu_pages::word::video_standard, 0);
        set(menu_pages::word::file_kind, 1);
        set(menu_pages::word::build_number, 0);
        keyer_selection = 0;
    }
    void set(int word, std::int32_t v)
    {
        if (word == menu_pages::bind_keyer_selection)
            keyer_selection = v;
        else
            set_state_int(*state, static_cast<std::size_t>(word), v);
    }
    std::int32_t get_int(std::int32_t word) const override
    {
        if (word == menu_pages::bind_keyer_selection)
            return keyer_selection.load();
        return state_int(*state, static_cast<std::size_t>(word));
    }
    void set_int(std::int32_t word, std::int32_t v) override
    {
        ++writes;
        set(word, v);
    }
    bool usb_import_present(int kind) override
    {
        ++import_probes;
        return stick_kinds & (1 << kind);
    }
    bool usb_software_present() override { return stick_software; }

    std::unique_ptr<switcher_state> state;
    std::atomic<std::int32_t> keyer_selection{0};
    std::unique_ptr<CTarvos_Control> tree;
    int writes = 0;
    int import_probes = 0;
    int stick_kinds = 0;
    bool stick_software = false;
};

recorder build(unit_state& u, int page)
{
    recorder r(page);
    menu_pages::build_page(page, u, r);
    return r;
}

std::vector<row> sorted(std::vector<row> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

const row* find(const recorder& r, int kind, int row_no, int column = -1)
{
    for (const auto& x : r.rows)
        if (x.kind == kind && x.row_no == row_no && (kind == k_title || x.column == column))
            return &x;
    return nullptr;
}

std::vector<int> rows_with_buttons(const recorder& r)
{
    std::vector<int> out;
    for (const auto& x : r.rows)
        if ((x.kind == k_value || x.kind == k_list || x.kind == k_action) &&
            std::find(out.begin(), out.end(), x.row_no) == out.end())
            out.push_back(x.row_no);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> watched(const recorder& r)
{
    std::vector<int> out;
    for (const auto& x : r.rows)
        if (x.kind == k_watch)
            out.push_back(x.word);
    return out;
}

// Words the tree has a control for.
struct control_words final : control_visitor {
    explicit control_words(const switcher_state* s) : base(reinterpret_cast<const char*>(s)) {}
    void enter(const char*) override {}
    void leave() override {}
    void control(CControl_Object& c) override
    {
        const char* w = static_cast<const char*>(c.bound_word());
        if (w >= base && w < base + sizeof(switcher_state))
            words[static_cast<int>((w - base) / 4)] = &c;
    }
    const char* base;
    std::map<int, CControl_Object*> words;
};

// ---------------------------------------------------------------------------

TEST(PageRows, EveryPageOfTheMainModelMatchesItsTable)
{
    for (int page = 0; page < menu_pages::page_count; ++page) {
        unit_state u;
        const recorder r = build(u, page);
        std::vector<row> want;
        for (const auto& x : default_rows)
            if (x.page == page)
                want.push_back(x);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(sorted(r.rows), sorted(want)) << "page " << page;
    }
}

TEST(PageRows, BoundWordsAreTheParametersOfTheTables)
{
    const parameter_map& map = parameter_map::instance();
    int checked = 0;
    for (const auto& x : default_rows) {
        if (x.param == 0)
            continue;
        std::size_t word = 0;
        ASSERT_TRUE(map.resolve(x.param, word)) << x;
        EXPECT_EQ(static_cast<int>(word), x.word) << x;
        ++checked;
    }
    EXPECT_GT(checked, 140);
}

// Every word any build binds has a control in the tree, for every model and
// every condition the builds look at.
TEST(PageRows, EveryBoundWordHasAControlOnEveryModel)
{
    struct model {
        int line, variant;
    };
    for (const model m : {model{3, 0}, model{3, 1}, model{3, 2}, model{4, 0}, model{4, 1}})
        for (int ext = 0; ext < 2; ++ext)
            for (int conv = 0; conv < 2; ++conv)
                for (int sel = 0; sel < 8; ++sel)
                    for (int page = 0; page < menu_pages::page_count; ++page) {
                        unit_state u;
                        u.product_line = m.line;
                        u.variant = m.variant;
                        u.stick_kinds = 0x3f;
                        u.set(menu_pages::word::extended_menus, ext);
                        u.set(menu_pages::word::conversion_done, conv);
                        u.keyer_selection = sel;
                        u.set(70, sel);
                        u.set(72, sel & 1);
                        u.set(73, sel + 4);
                        u.set(76, sel % 6);
                        u.set(80, sel % 3);
                        u.set(1420 + menu_pages::pinp_offset(sel), sel * 3);
                        u.set(1597 + menu_pages::input_offset(sel + 4), 4);
                        control_words words(u.state.get());
                        u.tree->visit(words);
                        const recorder r = build(u, page);
                        for (const auto& x : r.rows) {
                            if (x.kind != k_value && x.kind != k_list && x.kind != k_watch)
                                continue;
                            if (x.word == menu_pages::bind_keyer_selection)
                                continue;
                            EXPECT_TRUE(words.words.count(x.word))
                                << "line " << m.line << " variant " << m.variant << " " << x;
                            if (x.kind == k_list) {
                                EXPECT_GT(menu_pages::selection_list_size(x.list), 0) << x;
                            }
                        }
                    }
}

TEST(PageRows, SelectionListsKeepTheirOrderAndSize)
{
    EXPECT_EQ(menu_pages::selection_list_size(6), 18);
    EXPECT_EQ(menu_pages::selection_list(6)[13].value, 19);
    EXPECT_EQ(menu_pages::selection_list(6)[16].value, 17);
    EXPECT_EQ(menu_pages::selection_list(34)[0].value, 1);
    EXPECT_EQ(menu_pages::selection_list(34)[0].caption, 557);
    EXPECT_EQ(menu_pages::selection_list_size(39), 23);
    EXPECT_EQ(menu_pages::selection_list_size(62), 4);
    EXPECT_EQ(menu_pages::selection_list(0), nullptr);
    EXPECT_EQ(menu_pages::selection_list(64), nullptr);
    EXPECT_EQ(menu_pages::selection_list_size(menu_pages::network_mode_list), 2);
}

TEST(PageRows, StartPageWithoutExtendedMenusHasRowsZeroAndTwo)
{
    unit_state u;
    u.set(menu_pages::word::extended_menus, 0);
    const recorder r = build(u, 0);
    EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 2}));
    ASSERT_NE(find(r, k_title, 2), nullptr);
    EXPECT_EQ(find(r, k_title, 2)->caption, 46);
    EXPECT_EQ(find(r, k_value, 2, 0)->word, 106);
    EXPECT_EQ(find(r, k_value, 2, 2)->word, 114);
}

TEST(PageRows, KeyerPageFollowsTheSelection)
{
    {  // M/E 2 keyers before the conversion: back to keyer 1
        unit_state u;
        u.keyer_selection = 6;
        const recorder r = build(u, 1);
        EXPECT_EQ(u.keyer_selection.load(), 0);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, 133);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, 2);
    }
    {  // ... and kept after it, with M/E 2's sources
        unit_state u;
        u.set(menu_pages::word::conversion_done, 1);
        u.keyer_selection = 7;
        const recorder r = build(u, 1);
        EXPECT_EQ(u.keyer_selection.load(), 7);
        EXPECT_EQ(u.writes, 0);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, 8);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, 133 + 341 - 125);
        EXPECT_EQ(find(r, k_list, 4, 0)->list, 13);
        EXPECT_EQ(find(r, k_value, 7, 1)->word, 158 + 341 - 125);
    }
    {  // downstream keyer 2
        unit_state u;
        u.keyer_selection = 5;
        const recorder r = build(u, 1);
        EXPECT_EQ(find(r, k_list, 2, 0)->list, 11);
        EXPECT_EQ(find(r, k_list, 2, 1)->list, 12);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, 135 + 503 - 125);
        EXPECT_EQ(find(r, k_list, 4, 0)->list, 6);
    }
    struct source_case {
        int line, variant, conv, sel, list;
    };
    for (const auto c : {source_case{3, 1, 0, 0, 10}, source_case{3, 2, 1, 6, 14}, source_case{3, 1, 1, 0, 10},
                         source_case{4, 0, 0, 0, 6}, source_case{4, 1, 1, 2, 9}, source_case{3, 0, 1, 6, 13}}) {
        unit_state u;
        u.product_line = c.line;
        u.variant = c.variant;
        u.set(menu_pages::word::conversion_done, c.conv);
        u.keyer_selection = c.sel;
        const recorder r = build(u, 1);
        EXPECT_EQ(find(r, k_list, 4, 0)->list, c.list) << c.line << "/" << c.variant << " conv " << c.conv;
        EXPECT_EQ(find(r, k_list, 4, 1)->list, c.list);
    }
    {  // without extended menus: a one-column title and no decimal-display list
        unit_state u;
        u.set(menu_pages::word::extended_menus, 0);
        const recorder r = build(u, 1);
        EXPECT_EQ(find(r, k_title, 0)->width, 1);
        EXPECT_EQ(find(r, k_list, 0, 2), nullptr);
    }
}

TEST(PageRows, ChromaPage)
{
    {
        unit_state u;
        u.keyer_selection = 4;
        const recorder r = build(u, 2);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0}));
        EXPECT_EQ(watched(r), (std::vector<int>{menu_pages::bind_keyer_selection}));
    }
    struct list_case {
        int line, variant, conv, row1, row2;
    };
    for (const auto c : {list_case{3, 0, 0, 6, 15}, list_case{3, 0, 1, 9, 16}, list_case{3, 1, 0, 10, 17},
                         list_case{3, 2, 1, 10, 18}, list_case{4, 0, 1, 9, 16}}) {
        unit_state u;
        u.product_line = c.line;
        u.variant = c.variant;
        u.set(menu_pages::word::conversion_done, c.conv);
        u.keyer_selection = 2;
        const recorder r = build(u, 2);
        EXPECT_EQ(find(r, k_list, 1, 0)->list, c.row1);
        EXPECT_EQ(find(r, k_list, 2, 1)->list, c.row2);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, 129 + 195 - 125);
        const row* a = find(r, k_action, 3, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->action_kind, 20);
        EXPECT_EQ(a->arg, 2);
    }
    {  // M/E 2 keyer: no key-kind row, the rest bound to M/E 2
        unit_state u;
        u.set(menu_pages::word::conversion_done, 1);
        u.keyer_selection = 6;
        const recorder r = build(u, 2);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 1, 3, 4, 5, 6, 8, 9}));
        EXPECT_EQ(find(r, k_value, 6, 2)->word, 152 + 306 - 125);
        EXPECT_EQ(find(r, k_action, 3, 0)->arg, 6);
    }
}

TEST(PageRows, PictureInPicturePageByBorderType)
{
    struct type_case {
        int type;
        std::vector<int> rows;
        int row2_caption;  // 0: no value at row 2 column 1
        int row2_word;
    };
    for (const auto& c : {type_case{0, {0, 1, 2, 8, 9}, 0, 0}, type_case{9, {0, 1, 2, 3, 4, 5, 6, 8, 9}, 87, 1422},
                          type_case{19, {0, 1, 2, 3, 4, 8, 9}, 539, 1434},
                          type_case{20, {0, 1, 2, 3, 4, 5, 6, 8, 9}, 539, 1434}, type_case{13, {0, 1, 2, 3, 4, 8, 9}, 0, 0}}) {
        unit_state u;
        u.set(1420, c.type);
        const recorder r = build(u, 3);
        EXPECT_EQ(rows_with_buttons(r), c.rows) << "type " << c.type;
        const row* v = find(r, k_value, 2, 1);
        if (c.row2_caption == 0) {
            EXPECT_EQ(v, nullptr) << "type " << c.type;
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->caption, c.row2_caption);
            EXPECT_EQ(v->word, c.row2_word);
        }
        EXPECT_EQ(find(r, k_title, 2)->width, c.type == 0 ? 1 : 3);
    }
    {  // a flex-source tile, decimal display on
        unit_state u;
        u.set(70, 5);
        u.set(78, 1);
        u.set(1420 + 1066 - 1394, 4);
        const recorder r = build(u, 3);
        EXPECT_EQ(find(r, k_value, 1, 0)->word, 1395 + 1066 - 1394);
        EXPECT_EQ(find(r, k_value, 6, 0)->caption, 308);
        EXPECT_EQ(find(r, k_value, 6, 1)->caption, 310);
        EXPECT_EQ(watched(r), (std::vector<int>{70, 78, 1420 + 1066 - 1394}));
    }
    {  // a selector outside the lookup binds the first tile and writes nothing
        unit_state u;
        u.set(70, 99);
        const recorder r = build(u, 3);
        EXPECT_EQ(find(r, k_value, 1, 0)->word, 1395);
        EXPECT_EQ(u.writes, 0);
    }
}

TEST(PageRows, FlexSourcePage)
{
    {  // conversion done: the selector and M/E 2's keyers
        unit_state u;
        u.set(menu_pages::word::conversion_done, 1);
        const recorder r = build(u, 4);
        ASSERT_NE(find(r, k_list, 0, 0), nullptr);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, 21);
        EXPECT_EQ(find(r, k_title, 6)->caption, 47);
        EXPECT_EQ(find(r, k_list, 6, 0)->word, 307);
        EXPECT_EQ(find(r, k_list, 7, 2)->word, 341);
        EXPECT_EQ(find(r, k_title, 7)->caption, 48);
    }
    {  // the second flex source
        unit_state u;
        u.set(menu_pages::word::conversion_done, 1);
        u.set(72, 1);
        const recorder r = build(u, 4);
        EXPECT_EQ(find(r, k_list, 1, 0)->word, 1198);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, 1013);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, 1208);
        EXPECT_EQ(find(r, k_list, 5, 1)->word, 1340);
        EXPECT_EQ(find(r, k_list, 6, 2)->word, 447);
        EXPECT_EQ(find(r, k_list, 7, 2)->word, 448);
    }
    {  // small model: its sources, no selector, never the second source
        unit_state u;
        u.variant = 1;
        u.set(menu_pages::word::conversion_done, 1);
        u.set(72, 1);
        const recorder r = build(u, 4);
        EXPECT_EQ(find(r, k_list, 0, 0), nullptr);
        EXPECT_EQ(find(r, k_list, 1, 0)->word, 1012);
        EXPECT_EQ(find(r, k_list, 1, 0)->list, 14);
        EXPECT_EQ(find(r, k_list, 7, 1)->list, 14);
    }
    {  // extended menus off: the second source is never bound
        unit_state u;
        u.set(menu_pages::word::extended_menus, 0);
        u.set(72, 1);
        const recorder r = build(u, 4);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, 1022);
        EXPECT_EQ(find(r, k_list, 6, 2)->word, 1019);
    }
}

TEST(PageRows, InputsPageFormatsAndModels)
{
    struct input_case {
        int variant, input, format_list, select_list;
    };
    for (const auto c : {input_case{0, 0, 24, 22}, input_case{0, 7, 24, 22}, input_case{0, 8, 30, 22},
                         input_case{1, 3, 24, 27}, input_case{1, 4, 30, 27}}) {
        unit_state u;
        u.variant = c.variant;
        u.set(73, c.input);
        const recorder r = build(u, 5);
        EXPECT_EQ(find(r, k_list, 0, 2)->list, c.format_list) << "input " << c.input;
        EXPECT_EQ(menu_pages::selection_list_size(c.format_list), c.format_list == 30 ? 3 : 2);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, c.select_list);
        EXPECT_EQ(find(r, k_list, 0, 1)->word, 1591 + 31 * c.input);
        EXPECT_EQ(find(r, k_list, 6, 0)->list, c.variant ? 28 : 25);
        EXPECT_EQ(find(r, k_list, 7, 0)->list, c.variant ? 29 : 26);
    }
    {  // scaled HDMI format: a second row under the title
        unit_state u;
        u.set(73, 3);
        u.set(1597 + 93, 4);
        const recorder r = build(u, 5);
        EXPECT_EQ(find(r, k_title, 0)->height, 2);
        const row* t = find(r, k_title, 1);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->hidden);
        EXPECT_EQ(t->offset, -1);
        EXPECT_EQ(find(r, k_value, 1, 0)->word, 1606 + 93);
        EXPECT_EQ(find(r, k_value, 1, 2)->word, 1605 + 93);
        EXPECT_EQ(watched(r), (std::vector<int>{73, 1597 + 93, 75}));
    }
}

TEST(PageRows, OutputsPageOnEachLine)
{
    {  // line 4: the fixed outputs are left out
        unit_state u;
        u.product_line = 4;
        const recorder r = build(u, 6);
        EXPECT_NE(find(r, k_list, 1, 1), nullptr);
        EXPECT_EQ(find(r, k_list, 1, 2), nullptr);
        EXPECT_EQ(find(r, k_list, 2, 1), nullptr);
        EXPECT_EQ(find(r, k_list, 2, 2), nullptr);
        EXPECT_EQ(find(r, k_list, 2, 0)->caption, 598);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, 2167);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, 31);
    }
    {  // small model
        unit_state u;
        u.variant = 2;
        const recorder r = build(u, 6);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 1, 2, 4, 5, 7, 8, 9}));
        EXPECT_EQ(find(r, k_list, 1, 0)->word, 2167);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, 2173);
        EXPECT_EQ(find(r, k_title, 3), nullptr);
        EXPECT_EQ(find(r, k_title, 0)->height, 4);
        EXPECT_EQ(find(r, k_list, 5, 0)->caption, 41);
        EXPECT_EQ(find(r, k_list, 5, 0)->list, 41);
        EXPECT_EQ(find(r, k_list, 5, 1), nullptr);
        EXPECT_EQ(find(r, k_list, 5, 2)->word, 2155);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, 40);
        EXPECT_EQ(find(r, k_list, 9, 0)->list, 42);
    }
    {  // conversion done, extended menus off
        unit_state u;
        u.set(menu_pages::word::conversion_done, 1);
        u.set(menu_pages::word::extended_menus, 0);
        const recorder r = build(u, 6);
        EXPECT_EQ(find(r, k_list, 2, 2)->list, 39);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 1, 2, 3, 5, 6}));
    }
}

TEST(PageRows, AudioPageUsesPooledLists)
{
    {
        unit_state u;
        const recorder r = build(u, 7);
        EXPECT_EQ(r.pooled_lists, 4);
    }
    unit_state u;
    u.variant = 1;
    const recorder r = build(u, 7);
    EXPECT_EQ(r.pooled_lists, 5);
    EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(find(r, k_list, 0, 1)->list, 47);
    EXPECT_EQ(find(r, k_list, 2, 0)->word, 2188);
    EXPECT_EQ(find(r, k_list, 2, 0)->list, 48);
    EXPECT_EQ(find(r, k_list, 4, 0)->list, 45);
    EXPECT_EQ(find(r, k_list, 6, 0)->list, 49);
    EXPECT_EQ(find(r, k_value, 6, 2)->word, 2193);
}

TEST(PageRows, FilesPageByKind)
{
    {
        unit_state u;
        u.set(76, 0);
        const recorder r = build(u, 8);
        EXPECT_EQ(find(r, k_action, 1, 1)->action_kind, 7);
        EXPECT_EQ(find(r, k_action, 1, 1)->target, t_memory);
        EXPECT_EQ(find(r, k_action, 3, 1)->action_kind, 8);
        EXPECT_EQ(find(r, k_action, 3, 1)->second, 721);
        EXPECT_EQ(find(r, k_value, 3, 0)->word, 2251);
        EXPECT_EQ(r.panel_kind, 0);
        EXPECT_EQ(watched(r), (std::vector<int>{2287, 76}));
    }
    {
        unit_state u;
        u.set(76, 2);
        const recorder r = build(u, 8);
        EXPECT_EQ(find(r, k_action, 1, 0)->action_kind, 11);
        EXPECT_EQ(find(r, k_action, 1, 2)->action_kind, 25);
        EXPECT_EQ(find(r, k_action, 1, 2)->target, t_nothing);
        EXPECT_EQ(find(r, k_value, 1, 1)->word, 2346);
        EXPECT_EQ(find(r, k_action, 5, 0)->action_kind, 12);
        EXPECT_EQ(find(r, k_action, 5, 2)->action_kind, 13);
        EXPECT_EQ(r.panel_kind, 4);
        EXPECT_EQ(watched(r), (std::vector<int>{2383, 76}));
    }
    for (int kind : {3, 4}) {
        unit_state u;
        u.set(76, kind);
        u.set(menu_pages::word::extended_menus, 0);
        const recorder r = build(u, 8);
        const bool ani = kind == 4;
        EXPECT_EQ(find(r, k_title, 1)->caption, ani ? 757 : 750);
        EXPECT_EQ(find(r, k_action, 1, 0)->action_kind, 14);
        EXPECT_EQ(find(r, k_action, 1, 0)->arg, kind);
        EXPECT_EQ(find(r, k_value, 1, 1)->word, ani ? 2427 : 2388);
        EXPECT_EQ(find(r, k_list, 1, 2)->word, ani ? 2428 : 2389);
        EXPECT_EQ(find(r, k_list, 1, 2)->list, 53);
        EXPECT_EQ(find(r, k_action, 5, 0)->caption, ani ? 758 : 751);
        EXPECT_EQ(find(r, k_action, 5, 2), nullptr) << "delete only with extended menus";
        EXPECT_EQ(find(r, k_value, 8, 1)->word, 1575);
        EXPECT_EQ(r.panel_kind, ani ? 6 : 5);
        EXPECT_EQ(watched(r), (std::vector<int>{ani ? 2464 : 2425, 76}));
    }
    {  // layouts: the import row only, when a stick has them
        unit_state u;
        u.set(76, 5);
        u.stick_kinds = 1 << 5;
        const recorder r = build(u, 8);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 9}));
        EXPECT_EQ(find(r, k_action, 9, 0)->action_kind, 32);
        EXPECT_EQ(find(r, k_action, 9, 0)->arg, 5);
        EXPECT_EQ(find(r, k_title, 9)->caption, 771);
        EXPECT_EQ(r.panel_kind, 0);
    }
    {  // no import row without extended menus, and no probe either
        unit_state u;
        u.set(76, 1);
        u.stick_kinds = 0x3f;
        u.set(menu_pages::word::extended_menus, 0);
        const recorder r = build(u, 8);
        EXPECT_EQ(find(r, k_action, 9, 0), nullptr);
        EXPECT_EQ(u.import_probes, 0);
        EXPECT_EQ(find(r, k_action, 6, 2), nullptr);
    }
    {  // small model stills
        unit_state u;
        u.variant = 1;
        const recorder r = build(u, 8);
        EXPECT_EQ(find(r, k_list, 1, 2)->list, 54);
        EXPECT_EQ(find(r, k_list, 5, 1)->list, 54);
    }
    {  // a file kind outside the list: row 0 only
        unit_state u;
        u.set(76, 17);
        u.stick_kinds = 0x3f;
        const recorder r = build(u, 8);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0}));
    }
}

TEST(PageRows, SetupPage)
{
    for (int standard : {0, 1, 2, 3, 11}) {
        unit_state u;
        u.set(80, standard);
        const recorder r = build(u, 9);
        const row* l = find(r, k_list, 2, 0);
        if (standard <= 2) {
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->list, 60 + standard);
        } else {
            EXPECT_EQ(l, nullptr);
        }
    }
    {
        unit_state u;
        u.variant = 1;
        EXPECT_EQ(find(build(u, 9), k_list, 2, 0), nullptr);
    }
    {  // a stick with software: the upgrade replaces the network actions
        unit_state u;
        u.stick_software = true;
        u.set(13, 3);
        const recorder r = build(u, 9);
        EXPECT_EQ(find(r, k_title, 8)->caption, 769);
        EXPECT_EQ(find(r, k_action, 8, 0)->action_kind, 31);
        EXPECT_EQ(find(r, k_action, 8, 0)->second, 593);
        EXPECT_EQ(find(r, k_action, 8, 1), nullptr);
        EXPECT_EQ(find(r, k_value, 8, 2)->word, 15);
        EXPECT_EQ(r.panel_kind, 1);
    }
    {
        unit_state u;
        u.set(menu_pages::word::extended_menus, 0);
        const recorder r = build(u, 9);
        EXPECT_EQ(find(r, k_action, 8, 0), nullptr);
        EXPECT_EQ(find(r, k_value, 8, 2), nullptr);
        EXPECT_EQ(watched(r), (std::vector<int>{96, 98, 102, 101}));
    }
}

TEST(PageRows, PagesOutsideTheTableBuildNothing)
{
    for (int page : {-1, 10, 255}) {
        unit_state u;
        EXPECT_TRUE(build(u, page).rows.empty());
    }
}

}  // namespace
