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
#include "menu/info_panels.h"
#include "menu/menu_action_button.h"
#include "menu/menu_page_rows.h"

namespace {

using namespace menu_pages;  // the pages, lists and words by name

// The values index the name table in the stream operator below and take part in the sort key, so
// the order here and the order of those names must change together.
enum row_kind { k_title, k_value, k_list, k_action, k_watch };
// Action targets as plain integers, the form that recorder::action stores after its cast from
// action_target. Expected rows can then be compared without the enum type.
constexpr int t_nothing = 0, t_control = 1, t_memory = 2, t_media = 3, t_tree = 4, t_network = 5, t_number = 6;

// One laid-out item of a page, in a single flat shape for titles, buttons and watches alike. It is
// an aggregate filled by position: the recorder's brace lists give all the values in this exact
// order, so a field added or moved here shifts the values in each of them.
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
    // Takes no part in comparisons. Only the check against the parameter map reads it.
    unsigned param;  // expected parameter id of the bound word, 0 when none

    // Leaves param out on purpose: recorded rows carry 0 there, while a table row may name a
    // parameter id, and with it in the key such a pair could never be equal.
    auto key() const
    {
        return std::make_tuple(page, kind, row_no, column, caption, show, word, list, width, height, hidden, offset,
                               action_kind, second, target, arg, confirm);
    }
    // Equality and order both go through key(), so two rows that sort as equal also compare as
    // equal. The comparison of sorted vectors depends on that.
    bool operator==(const row& o) const { return key() == o.key(); }
    bool operator<(const row& o) const { return key() < o.key(); }
};

// Lets a failed comparison print readable rows instead of raw bytes. The kind indexes the name
// array directly, so it must be one of the row_kind values.
std::ostream& operator<<(std::ostream& os, const row& r)
{
    static const char* kinds[] = {"title", "value", "list", "action", "watch"};
    return os << "{page " << r.page << " " << kinds[r.kind] << " row " << r.row_no << " col " << r.column << " caption "
              << r.caption << (r.show ? "" : " (no caption)") << " word " << r.word << " list " << r.list << " size "
              << r.width << "x" << r.height << (r.hidden ? " hidden" : "") << " offset " << r.offset << " action "
              << r.action_kind << " second " << r.second << " target " << r.target << ":" << r.arg
              << (r.confirm ? " confirm" : "") << "}";
}

// The expected rows of all pages in one vector, taken in as initialiser text. A test picks its
// page by the page field, and the order of the entries does not matter because both sides are
// sorted first.
const std::vector<row> default_rows = {
#include "unit/menu/default_rows.inc"
};

// Takes the place of the real menu: the page builder calls these methods, and each call becomes a
// row in the order it was made. Fields that a kind of row does not have get fixed fillers, and the
// expected table must use the same ones to match.
class recorder final : public menu_pages::page_rows {
public:
    explicit recorder(int page) : page_(page) {}
    // A title has no column, so -1 is stored and find() skips the column test for titles. The word
    // filler is 0 here, while an action gets -1.
    void title(int r, int caption, bool hidden, int width, int height, int offset) override
    {
        rows.push_back(
            {page_, k_title, r, -1, caption, true, 0, 0, width, height, hidden, offset, 0, 0, 0, 0, false, 0});
    }
    void value(int caption, bool show, int r, int c, std::int32_t word) override
    {
        rows.push_back({page_, k_value, r, c, caption, show, word, 0, 0, 0, false, 0, 0, 0, 0, 0, false, 0});
    }
    // Whether a list is pooled is not part of the row, so table comparisons do not see it. It is
    // only counted, and the audio page test checks that count.
    void list(int caption, bool show, int r, int c, std::int32_t word, int list, bool pooled) override
    {
        rows.push_back({page_, k_list, r, c, caption, show, word, list, 0, 0, false, 0, 0, 0, 0, 0, false, 0});
        if (pooled)
            ++pooled_lists;
    }
    // An action binds no state word and records -1, which cannot be mistaken for word 0 of the
    // state.
    void action(int kind, int value, int caption, int second, bool show, int r, int c, action_target target,
                std::int32_t arg, bool confirm) override
    {
        // The row has no place for these two arguments, so they are checked on the spot: each
        // action of each page built in these tests must show its caption and pass 0 as value.
        EXPECT_TRUE(show);
        EXPECT_EQ(value, 0);
        rows.push_back({page_, k_action, r, c, caption, true, -1, 0, 0, 0, false, 0, kind, second,
                        static_cast<int>(target), arg, confirm, 0});
    }
    // A watch has no place on the page, hence -1 for row and column. Its position in the vector
    // still counts, since watched() returns the words in call order.
    void watch(std::int32_t word) override
    {
        rows.push_back({page_, k_watch, -1, -1, 0, false, word, 0, 0, 0, false, 0, 0, 0, 0, 0, false, 0});
    }
    // Kept beside the rows, so a table comparison does not cover the panel. A second call would
    // replace the first, and both fields stay 0 when a build makes none.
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
    // The order matters: the tree needs the state and the address of the keyer selection, the
    // defaults are restored next, and the chosen conditions are written last so that the defaults
    // cannot replace them. The writes go through set(), which leaves the write counter at 0 for
    // the test.
    unit_state()
    {
        state = std::make_unique<switcher_state>();
        tree = std::make_unique<CTarvos_Control>(state.get(), &keyer_selection);
        tree->restore_defaults();
        set(word::extended_menus, 1);
        set(word::conversion_done, 0);
        // These selectors and switches start at 0, so a test has to set only the condition it is
        // about.
        for (int w : {word::pinp_selector, MENU_WORD(status.menu_selector_6), word::flex_selector, word::input_selector,
                      MENU_WORD(status.menu_selector_2), word::input_source_selector, word::decimal_display,
                      word::still_buffer})
            set(w, 0);
        // A border type with a second colour and no width value.
        set(MENU_WORD(switcher.pinp.tile[0].border.style), border_style_two_colour);
        set(word::video_standard, 0);
        set(word::file_kind, kind_stills);
        set(word::build_number, 0);
        // Set again after the defaults, because the tree was given this variable's address as
        // well.
        keyer_selection = 0;
    }
    // Writes a condition without counting it. Tests use this one, and the page builder can only
    // reach set_int() through the interface, so writes counts what a build changed and nothing
    // else.
    void set(int word, std::int32_t v)
    {
        // The keyer selection is not part of the state block. Its binding number is a marker that
        // must be caught here, before it could be used as an index into the state.
        if (word == menu_pages::bind_keyer_selection)
            keyer_selection = v;
        else
            set_state_int(*state, static_cast<std::size_t>(word), v);
    }
    std::int32_t get_int(std::int32_t word) const override
    {
        // The same marker test as in set(), so that a read and a write of the keyer selection
        // reach the same variable.
        if (word == menu_pages::bind_keyer_selection)
            return keyer_selection.load();
        return state_int(*state, static_cast<std::size_t>(word));
    }
    void set_int(std::int32_t word, std::int32_t v) override
    {
        // Counted even when the new value equals the old one, so a test for 0 writes also rules
        // out a needless rewrite.
        ++writes;
        set(word, v);
    }
    // Answers from a bit mask with one bit for each file kind: with stick_kinds at 0x3f the bits 0
    // to 5 are set, so kinds 0 to 5 are present and kind 17 is not. The call is counted so that a
    // test can prove the stick was not asked at all.
    bool usb_import_present(int kind) override
    {
        ++import_probes;
        return stick_kinds & (1 << kind);
    }
    bool usb_software_present() override { return stick_software; }

    // The tree holds pointers to the two members above it. Members are destroyed in reverse order,
    // so with the tree declared last it goes first, while what it points to still exists.
    std::unique_ptr<switcher_state> state;
    std::atomic<std::int32_t> keyer_selection{0};
    std::unique_ptr<CTarvos_Control> tree;
    int writes = 0;
    int import_probes = 0;
    int stick_kinds = 0;
    bool stick_software = false;
};

// Runs one page build against the unit and returns what it laid out. The build can write to the
// unit too, as the keyer page does with a selection it does not allow, so a test may look at u
// afterwards.
recorder build(unit_state& u, int page)
{
    recorder r(page);
    menu_pages::build_page(page, u, r);
    return r;
}

// Makes a comparison independent of the order of the build calls. Duplicates are kept, so a row
// laid out twice still makes the vectors differ in length.
std::vector<row> sorted(std::vector<row> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Returns the first match in build order, or null when the page has no such item, which is how
// tests prove absence. The pointer leads into the recorder's own vector, so it must not outlive
// the recorder or be kept across a further recorded row.
const row* find(const recorder& r, int kind, int row_no, int column = -1)
{
    for (const auto& x : r.rows)
        if (x.kind == kind && x.row_no == row_no && (kind == k_title || x.column == column))
            return &x;
    return nullptr;
}

// The distinct row numbers that hold at least one value, list or action, in rising order. A row
// with only a title is left out, so this shows which rows a user can work with under a condition.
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

// Not sorted, unlike rows_with_buttons(): tests that compare this result also fix the order in
// which a page registers its watches.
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
    // Collects the controls of a tree by word index, to prove that a bound word has a control
    // behind it. It must get the same state object the tree was built on, because the index is the
    // distance from its start.
    explicit control_words(const switcher_state* s) : base(reinterpret_cast<const char*>(s)) {}
    // Group names and nesting play no part in finding a word, so both calls do nothing.
    void enter(const char*) override {}
    void leave() override {}
    void control(CControl_Object& c) override
    {
        const char* w = static_cast<const char*>(c.bound_word());
        // A control bound outside the state block is skipped, since its distance from base would
        // be no word index. Inside, bytes are divided by the word size of 4: a control 8 bytes
        // from the start gets index 2.
        if (w >= base && w < base + sizeof(switcher_state))
            words[static_cast<int>((w - base) / 4)] = &c;
    }
    const char* base;
    std::map<int, CControl_Object*> words;
};

// ---------------------------------------------------------------------------

TEST(PageRows, EveryPageOfTheMainModelMatchesItsTable)
{
    // A new unit for each page keeps anything one build writes from changing the next page's
    // result.
    for (int page = 0; page < menu_pages::page_count; ++page) {
        unit_state u;
        const recorder r = build(u, page);
        std::vector<row> want;
        for (const auto& x : default_rows)
            if (x.page == page)
                want.push_back(x);
        // A page without entries in the table would otherwise match a build that lays out nothing,
        // and the test would prove nothing for it.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(sorted(r.rows), sorted(want)) << "page " << page;
    }
}

TEST(PageRows, BoundWordsAreTheParametersOfTheTables)
{
    const parameter_map& map = parameter_map::instance();
    int checked = 0;
    // Ties the two forms of an address together: the parameter id must resolve to the same word
    // index the page binds. Rows with id 0 name no parameter and are passed over.
    for (const auto& x : default_rows) {
        if (x.param == 0)
            continue;
        std::size_t word = 0;
        // Stops the test at an unknown id, as the word would then have no meaning to compare.
        ASSERT_TRUE(map.resolve(x.param, word)) << x;
        EXPECT_EQ(static_cast<int>(word), x.word) << x;
        ++checked;
    }
    // A lower bound on the rows really compared. It catches a table that lost its parameter ids,
    // where the loop would skip nearly everything and still pass.
    EXPECT_GT(checked, 140);
}

// Every word any build binds has a control in the tree, for every model and
// every condition the builds look at.
TEST(PageRows, EveryBoundWordHasAControlOnEveryModel)
{
    struct model {
        int line, variant;
    };
    // Five models, both settings of two switches and eight selections give 5 x 2 x 2 x 8 = 160
    // units for each page. The single number sel drives all the selectors at once, which reaches
    // many row layouts without trying each combination of them.
    for (const model m : {model{3, 0}, model{3, 1}, model{3, 2}, model{4, 0}, model{4, 1}})
        for (int ext = 0; ext < 2; ++ext)
            for (int conv = 0; conv < 2; ++conv)
                for (int sel = 0; sel < 8; ++sel)
                    for (int page = 0; page < menu_pages::page_count; ++page) {
                        unit_state u;
                        u.product_line = m.line;
                        u.variant = m.variant;
                        // Import files of the kinds 0 to 5 are reported, so the import row is
                        // built as well wherever the page allows it.
                        u.stick_kinds = 0x3f;
                        u.set(word::extended_menus, ext);
                        u.set(word::conversion_done, conv);
                        u.keyer_selection = sel;
                        u.set(word::pinp_selector, sel);
                        u.set(word::flex_selector, sel & 1);
                        // Runs from 4 to 11, which takes in inputs on both sides of the limits
                        // where the format list changes: 4 on the small model and 8 on the main
                        // one.
                        u.set(word::input_selector, sel + 4);
                        // Wraps round, so sel 6 and 7 repeat the kinds 0 and 1.
                        u.set(word::file_kind, sel % 6);
                        u.set(word::video_standard, sel % 3);
                        // Written into the tile that sel itself picks, since the page looks at the
                        // border of the selected tile. The styles tried are 0, 3, 6 and so on up
                        // to 21.
                        u.set(MENU_WORD(switcher.pinp.tile[0].border.style) + pinp_offset(sel), sel * 3);
                        // The scaled format goes to the same input that was selected above. On
                        // another input it would not bring out the extra row with the zoom and
                        // position values.
                        u.set(MENU_WORD(inputs.input[0].hdmi.mode) + input_offset(sel + 4), hdmi_input_zoom);
                        control_words words(u.state.get());
                        u.tree->visit(words);
                        const recorder r = build(u, page);
                        for (const auto& x : r.rows) {
                            // Titles bind nothing and actions record -1, so only values, lists and
                            // watches have a word to look up.
                            if (x.kind != k_value && x.kind != k_list && x.kind != k_watch)
                                continue;
                            // This number is a marker for a variable outside the state, so the map
                            // of state words cannot contain it.
                            if (x.word == menu_pages::bind_keyer_selection)
                                continue;
                            EXPECT_TRUE(words.words.count(x.word))
                                << "line " << m.line << " variant " << m.variant << " " << x;
                            // A list button also needs a list number that leads to entries. An
                            // unknown or empty list has size 0 and fails here.
                            if (x.kind == k_list) {
                                EXPECT_GT(menu_pages::selection_list_size(x.list), 0) << x;
                            }
                        }
                    }
}

// Pins entries by position, caption and value together, since a position is not the value it
// stands for: in the keyer sources entry 13 has value 19 and entry 16 has value 17. Sorting such a
// list or using the index as the value would break what the buttons store.
TEST(PageRows, SelectionListsKeepTheirOrderAndSize)
{
    EXPECT_EQ(menu_pages::selection_list_size(lists::keyer_sources), 18);
    EXPECT_EQ(menu_pages::selection_list(lists::keyer_sources)[13].caption, menu_text::still_1);
    EXPECT_EQ(menu_pages::selection_list(lists::keyer_sources)[13].value, 19);
    EXPECT_EQ(menu_pages::selection_list(lists::keyer_sources)[16].value, 17);
    EXPECT_EQ(menu_pages::selection_list(lists::multiviewer_layouts)[0].value, 1);
    EXPECT_EQ(menu_pages::selection_list(lists::multiviewer_layouts)[0].caption, menu_text::layout_1);
    EXPECT_EQ(menu_pages::selection_list_size(lists::output_sources_two_flex), 23);
    EXPECT_EQ(menu_pages::selection_list_size(lists::secondary_formats_50), 4);
    // List numbers start above 0, and a number outside the tables gives null instead of reading
    // past the end. Callers can tell by this that there is no list.
    EXPECT_EQ(menu_pages::selection_list(0), nullptr);
    EXPECT_EQ(menu_pages::selection_list(lists::network_modes + 1), nullptr);
    EXPECT_EQ(menu_pages::selection_list_size(menu_pages::network_mode_list), 2);
}

TEST(PageRows, StartPageWithoutExtendedMenusHasRowsZeroAndTwo)
{
    unit_state u;
    u.set(word::extended_menus, 0);
    const recorder r = build(u, page::start);
    EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 2}));
    // Stops here when the title is missing, as the next line reads through the pointer.
    ASSERT_NE(find(r, k_title, 2), nullptr);
    EXPECT_EQ(find(r, k_title, 2)->caption, menu_text::wipe_title);
    EXPECT_EQ(find(r, k_value, 2, 0)->word, MENU_WORD(switcher.me[0].wipe.pattern));
    EXPECT_EQ(find(r, k_value, 2, 2)->word, MENU_WORD(switcher.me[0].wipe.border_width));
}

TEST(PageRows, KeyerPageFollowsTheSelection)
{
    {  // M/E 2 keyers before the conversion: back to keyer 1
        unit_state u;
        // Selection 6 means the first keyer of M/E 2. The selections 4 and 5 are the downstream
        // keyers and those below 4 belong to M/E 1.
        u.keyer_selection = 6;
        const recorder r = build(u, page::keyer);
        // The build itself corrected the selection through set_int(), and the rows below were then
        // bound to the corrected keyer in the same pass.
        EXPECT_EQ(u.keyer_selection.load(), 0);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, MENU_WORD(switcher.me[0].keyers[0].linear.key_mode));
        EXPECT_EQ(find(r, k_list, 0, 0)->list, lists::keyers);
    }
    {  // ... and kept after it, with M/E 2's sources
        unit_state u;
        u.set(word::conversion_done, 1);
        u.keyer_selection = 7;
        const recorder r = build(u, page::keyer);
        EXPECT_EQ(u.keyer_selection.load(), 7);
        // The selection is left untouched and not merely written back with the same value.
        EXPECT_EQ(u.writes, 0);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, lists::keyers_with_me2);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, MENU_WORD(switcher.me[1].keyers[1].linear.key_mode));
        EXPECT_EQ(find(r, k_list, 4, 0)->list, lists::sources_without_flex);
        EXPECT_EQ(find(r, k_value, 7, 1)->word, MENU_WORD(switcher.me[1].keyers[1].mask.bottom));
    }
    {  // downstream keyer 2
        unit_state u;
        // Counted from 4, selection 5 is downstream keyer index 1, which is why the key type below
        // is bound to dsk[1].
        u.keyer_selection = 5;
        const recorder r = build(u, page::keyer);
        EXPECT_EQ(find(r, k_list, 2, 0)->list, lists::key_modes_downstream);
        EXPECT_EQ(find(r, k_list, 2, 1)->list, lists::key_types_downstream);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, MENU_WORD(switcher.dsk[1].linear.key_type));
        EXPECT_EQ(find(r, k_list, 4, 0)->list, lists::keyer_sources);
    }
    // The expected list holds for both buttons of row 4, which must offer the same sources.
    struct source_case {
        int line, variant, conv, sel, list;
    };
    for (const auto c :
         {source_case{3, 1, 0, 0, lists::keyer_sources_small},
          source_case{3, 2, 1, 6, lists::sources_without_flex_small},
          source_case{3, 1, 1, 0, lists::keyer_sources_small}, source_case{4, 0, 0, 0, lists::keyer_sources},
          source_case{4, 1, 1, 2, lists::keyer_sources_two_flex},
          source_case{3, 0, 1, 6, lists::sources_without_flex}}) {
        unit_state u;
        u.product_line = c.line;
        u.variant = c.variant;
        u.set(word::conversion_done, c.conv);
        u.keyer_selection = c.sel;
        const recorder r = build(u, page::keyer);
        EXPECT_EQ(find(r, k_list, 4, 0)->list, c.list) << c.line << "/" << c.variant << " conv " << c.conv;
        EXPECT_EQ(find(r, k_list, 4, 1)->list, c.list);
    }
    {  // without extended menus: a one-column title and no decimal-display list
        unit_state u;
        u.set(word::extended_menus, 0);
        const recorder r = build(u, page::keyer);
        EXPECT_EQ(find(r, k_title, 0)->width, 1);
        EXPECT_EQ(find(r, k_list, 0, 2), nullptr);
    }
}

TEST(PageRows, ChromaPage)
{
    {
        unit_state u;
        // A downstream keyer has no chroma settings, so just the row with the selector remains.
        // The selection is still watched, because choosing another keyer has to bring the other
        // rows back.
        u.keyer_selection = 4;
        const recorder r = build(u, page::chroma);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0}));
        EXPECT_EQ(watched(r), (std::vector<int>{menu_pages::bind_keyer_selection}));
    }
    struct list_case {
        int line, variant, conv, row1, row2;
    };
    // Row 1 and row 2 use different list families that change under the same conditions. The small
    // model after the conversion is the odd one: its row 1 list stays as it was, while its link
    // list becomes one of its own.
    for (const auto c : {list_case{3, 0, 0, lists::keyer_sources, lists::link_sources},
                         list_case{3, 0, 1, lists::keyer_sources_two_flex, lists::link_sources_two_flex},
                         list_case{3, 1, 0, lists::keyer_sources_small, lists::link_sources_small},
                         list_case{3, 2, 1, lists::keyer_sources_small, lists::link_sources_small_flex_1},
                         list_case{4, 0, 1, lists::keyer_sources_two_flex, lists::link_sources_two_flex}}) {
        unit_state u;
        u.product_line = c.line;
        u.variant = c.variant;
        u.set(word::conversion_done, c.conv);
        u.keyer_selection = 2;
        const recorder r = build(u, page::chroma);
        EXPECT_EQ(find(r, k_list, 1, 0)->list, c.row1);
        EXPECT_EQ(find(r, k_list, 2, 1)->list, c.row2);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, MENU_WORD(switcher.me[0].keyers[2].link_source));
        const row* a = find(r, k_action, 3, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->action_kind, action_kind::chroma_auto);
        // The action carries the keyer selection, so the command works on the keyer the page was
        // built for.
        EXPECT_EQ(a->arg, 2);
    }
    {  // M/E 2 keyer: no key-kind row, the rest bound to M/E 2
        unit_state u;
        u.set(word::conversion_done, 1);
        u.keyer_selection = 6;
        const recorder r = build(u, page::chroma);
        // Row 2, which held the link source for the M/E 1 keyer above, is gone here, and the rows
        // after it keep their numbers instead of moving up.
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 1, 3, 4, 5, 6, 8, 9}));
        EXPECT_EQ(find(r, k_value, 6, 2)->word, MENU_WORD(switcher.me[1].keyers[0].chroma.filter_size));
        // The argument is the overall selection number 6, not the index 0 that this keyer has
        // within M/E 2.
        EXPECT_EQ(find(r, k_action, 3, 0)->arg, 6);
    }
}

TEST(PageRows, PictureInPicturePageByBorderType)
{
    // Each case names the rows that must have buttons for one border style, and what stands in the
    // middle of row 2.
    struct type_case {
        int type;
        std::vector<int> rows;
        int row2_caption;  // 0: no value at row 2 column 1
        int row2_word;
    };
    constexpr int angle = MENU_WORD(switcher.pinp.tile[0].border.light_angle);
    constexpr int corner = MENU_WORD(switcher.pinp.tile[0].border.corner_radius);
    // The lit style of two colours drawing its light alone.
    constexpr int light_only_two_colour = border_style_lit_two_colour + border_style_light_only_shift;
    // The styles differ in groups of rows: no border leaves out 3 to 6, a single colour has 3 and
    // 4, and a second colour adds 5 and 6. The middle of row 2 is the light angle for a lit style,
    // the corner radius for a rounded one and nothing for none or circle.
    for (const auto& c :
         {type_case{border_style_none, {0, 1, 2, 8, 9}, 0, 0},
          type_case{light_only_two_colour, {0, 1, 2, 3, 4, 5, 6, 8, 9}, menu_text::angle, angle},
          type_case{border_style_rounded, {0, 1, 2, 3, 4, 8, 9}, menu_text::corner, corner},
          type_case{border_style_rounded_two_colour, {0, 1, 2, 3, 4, 5, 6, 8, 9}, menu_text::corner, corner},
          type_case{border_style_circle, {0, 1, 2, 3, 4, 8, 9}, 0, 0}}) {
        unit_state u;
        u.set(MENU_WORD(switcher.pinp.tile[0].border.style), c.type);
        const recorder r = build(u, page::pinp);
        EXPECT_EQ(rows_with_buttons(r), c.rows) << "type " << c.type;
        const row* v = find(r, k_value, 2, 1);
        if (c.row2_caption == 0) {
            EXPECT_EQ(v, nullptr) << "type " << c.type;
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->caption, c.row2_caption);
            EXPECT_EQ(v->word, c.row2_word);
        }
        // The title follows the border being on, not the number of buttons: a circle has no middle
        // value in row 2, yet its title spans 3 columns.
        EXPECT_EQ(find(r, k_title, 2)->width, c.type == border_style_none ? 1 : 3);
    }
    {  // a flex-source tile, decimal display on
        unit_state u;
        // Selector 5 leads past the picture-in-picture tiles to tile 1 of the first flex source.
        // The style is set on that same tile, because the page reads it from the selected one.
        u.set(word::pinp_selector, 5);
        u.set(word::decimal_display, 1);
        u.set(MENU_WORD(switcher.flex_source[0].tile[1].border.style), border_style_lit_two_colour);
        const recorder r = build(u, page::pinp);
        EXPECT_EQ(find(r, k_value, 1, 0)->word, MENU_WORD(switcher.flex_source[0].tile[1].space.x));
        // With the decimal display on, the numbers take more room, so the page picks the narrow
        // captions.
        EXPECT_EQ(find(r, k_value, 6, 0)->caption, menu_text::inner_softness_narrow);
        EXPECT_EQ(find(r, k_value, 6, 1)->caption, menu_text::inner_width_narrow);
        // The third watch follows the selector: it is the style word of the tile on show. Watching
        // tile 0 instead would miss a style change that alters the rows.
        EXPECT_EQ(watched(r), (std::vector<int>{word::pinp_selector, word::decimal_display,
                                                MENU_WORD(switcher.flex_source[0].tile[1].border.style)}));
    }
    {  // a selector outside the lookup binds the first tile and writes nothing
        unit_state u;
        u.set(word::pinp_selector, 99);
        const recorder r = build(u, page::pinp);
        EXPECT_EQ(find(r, k_value, 1, 0)->word, MENU_WORD(switcher.pinp.tile[0].space.x));
        // Unlike the keyer page, which corrects a selection it cannot show, this page falls back
        // for its own bindings and leaves the selector as it is.
        EXPECT_EQ(u.writes, 0);
    }
}

TEST(PageRows, FlexSourcePage)
{
    {  // conversion done: the selector and M/E 2's keyers
        unit_state u;
        u.set(word::conversion_done, 1);
        const recorder r = build(u, page::flex);
        ASSERT_NE(find(r, k_list, 0, 0), nullptr);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, lists::flex_sources);
        EXPECT_EQ(find(r, k_title, 6)->caption, menu_text::key_1);
        EXPECT_EQ(find(r, k_list, 6, 0)->word, MENU_WORD(switcher.me[1].keyers[0].fill_source));
        // While the first flex source is shown, column 2 of the keyer rows holds the on-air word.
        // For the second source, checked below, the same place holds the next-transition word.
        EXPECT_EQ(find(r, k_list, 7, 2)->word, MENU_WORD(switcher.me[1].keyers[1].on_air));
        EXPECT_EQ(find(r, k_title, 7)->caption, menu_text::key_2);
    }
    {  // the second flex source
        unit_state u;
        u.set(word::conversion_done, 1);
        u.set(word::flex_selector, 1);
        const recorder r = build(u, page::flex);
        EXPECT_EQ(find(r, k_list, 1, 0)->word, MENU_WORD(switcher.flex_source[1].head.source[0]));
        EXPECT_EQ(find(r, k_list, 2, 0)->word, MENU_WORD(switcher.flex_source[0].head.source[1]));
        // Tile switches start at row 2, so the tile index is the row less 2: row 2 holds tile 0
        // and row 5 holds tile 3.
        EXPECT_EQ(find(r, k_list, 2, 1)->word, MENU_WORD(switcher.flex_source[1].tile[0].on));
        EXPECT_EQ(find(r, k_list, 5, 1)->word, MENU_WORD(switcher.flex_source[1].tile[3].on));
        EXPECT_EQ(find(r, k_list, 6, 2)->word, MENU_WORD(switcher.me[1].next_transition.key_1));
        EXPECT_EQ(find(r, k_list, 7, 2)->word, MENU_WORD(switcher.me[1].next_transition.key_2));
    }
    {  // small model: its sources, no selector, never the second source
        unit_state u;
        u.variant = 1;
        u.set(word::conversion_done, 1);
        // Set on purpose although this model has one flex source: the page must ignore a leftover
        // selector value.
        u.set(word::flex_selector, 1);
        const recorder r = build(u, page::flex);
        EXPECT_EQ(find(r, k_list, 0, 0), nullptr);
        EXPECT_EQ(find(r, k_list, 1, 0)->word, MENU_WORD(switcher.flex_source[0].head.source[0]));
        EXPECT_EQ(find(r, k_list, 1, 0)->list, lists::sources_without_flex_small);
        EXPECT_EQ(find(r, k_list, 7, 1)->list, lists::sources_without_flex_small);
    }
    {  // extended menus off: the second source is never bound
        unit_state u;
        u.set(word::extended_menus, 0);
        u.set(word::flex_selector, 1);
        const recorder r = build(u, page::flex);
        EXPECT_EQ(find(r, k_list, 2, 1)->word, MENU_WORD(switcher.flex_source[0].tile[0].on));
        // With the conversion not done and extended menus off, this place holds the key switch of
        // the flex source's own head and not a word of an M/E 2 keyer.
        EXPECT_EQ(find(r, k_list, 6, 2)->word, MENU_WORD(switcher.flex_source[0].head.key_on));
    }
}

TEST(PageRows, InputsPageFormatsAndModels)
{
    struct input_case {
        int variant, input, format_list, select_list;
    };
    // The cases stand on both sides of each limit: the third format comes with input index 8 on
    // the main model, where 7 still has two, and with index 4 on the small one, where 3 still has
    // two.
    for (const auto c :
         {input_case{0, 0, lists::hdmi_modes, lists::inputs}, input_case{0, 7, lists::hdmi_modes, lists::inputs},
          input_case{0, 8, lists::hdmi_modes_with_convert, lists::inputs},
          input_case{1, 3, lists::hdmi_modes, lists::inputs_small},
          input_case{1, 4, lists::hdmi_modes_with_convert, lists::inputs_small}}) {
        unit_state u;
        u.variant = c.variant;
        u.set(word::input_selector, c.input);
        const recorder r = build(u, page::inputs);
        EXPECT_EQ(find(r, k_list, 0, 2)->list, c.format_list) << "input " << c.input;
        EXPECT_EQ(menu_pages::selection_list_size(c.format_list),
                  c.format_list == lists::hdmi_modes_with_convert ? 3 : 2);
        EXPECT_EQ(find(r, k_list, 0, 0)->list, c.select_list);
        // Inputs lie one after another with a fixed stride, so the word of input 7 is that of
        // input 0 plus 7 times input_slot_words.
        EXPECT_EQ(find(r, k_list, 0, 1)->word, MENU_WORD(inputs.input[0].presence_mode) + input_slot_words * c.input);
        EXPECT_EQ(find(r, k_list, 6, 0)->list, c.variant ? lists::input_numbers_small : lists::input_numbers);
        EXPECT_EQ(find(r, k_list, 7, 0)->list, c.variant ? lists::audio_sources_small : lists::audio_sources);
    }
    {  // scaled HDMI format: a second row under the title
        unit_state u;
        u.set(word::input_selector, 3);
        u.set(MENU_WORD(inputs.input[3].hdmi.mode), hdmi_input_zoom);
        const recorder r = build(u, page::inputs);
        // The title of row 0 covers both rows. Row 1 still has a title entry of its own, hidden
        // and with offset -1, which points one row up to the visible one.
        EXPECT_EQ(find(r, k_title, 0)->height, 2);
        const row* t = find(r, k_title, 1);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->hidden);
        EXPECT_EQ(t->offset, -1);
        EXPECT_EQ(find(r, k_value, 1, 0)->word, MENU_WORD(inputs.input[3].hdmi.zoom));
        EXPECT_EQ(find(r, k_value, 1, 2)->word, MENU_WORD(inputs.input[3].hdmi.position.y));
        // The format is watched on the selected input, since changing it adds or removes row 1.
        EXPECT_EQ(watched(r), (std::vector<int>{word::input_selector, MENU_WORD(inputs.input[3].hdmi.mode),
                                                word::input_source_selector}));
    }
}

TEST(PageRows, OutputsPageOnEachLine)
{
    {  // line 4: the fixed outputs are left out
        unit_state u;
        u.product_line = 4;
        const recorder r = build(u, page::outputs);
        // Column 1 of row 1 stays on this line, which shows that single buttons are left out and
        // not the whole row.
        EXPECT_NE(find(r, k_list, 1, 1), nullptr);
        EXPECT_EQ(find(r, k_list, 1, 2), nullptr);
        EXPECT_EQ(find(r, k_list, 2, 1), nullptr);
        EXPECT_EQ(find(r, k_list, 2, 2), nullptr);
        EXPECT_EQ(find(r, k_list, 2, 0)->caption, menu_text::hdmi);
        EXPECT_EQ(find(r, k_list, 2, 0)->word, MENU_WORD(outputs.hdmi_out[0].source));
        EXPECT_EQ(find(r, k_list, 0, 0)->list, lists::output_sources);
    }
    {  // small model
        unit_state u;
        u.variant = 2;
        const recorder r = build(u, page::outputs);
        // Row 3 is missing and the rows after it keep their numbers. The first title still spans 4
        // rows, so it covers the gap as well.
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 1, 2, 4, 5, 7, 8, 9}));
        EXPECT_EQ(find(r, k_list, 1, 0)->word, MENU_WORD(outputs.hdmi_out[0].source));
        EXPECT_EQ(find(r, k_list, 2, 0)->word, MENU_WORD(outputs.hdmi_colour_mode));
        EXPECT_EQ(find(r, k_title, 3), nullptr);
        EXPECT_EQ(find(r, k_title, 0)->height, 4);
        EXPECT_EQ(find(r, k_list, 5, 0)->caption, menu_text::mode);
        EXPECT_EQ(find(r, k_list, 5, 0)->list, lists::multiviewer_layouts_small);
        EXPECT_EQ(find(r, k_list, 5, 1), nullptr);
        EXPECT_EQ(find(r, k_list, 5, 2)->word, MENU_WORD(outputs.multi_image[0].swap_large));
        EXPECT_EQ(find(r, k_list, 0, 0)->list, lists::output_sources_small);
        EXPECT_EQ(find(r, k_list, 9, 0)->list, lists::gpi_triggers_small);
    }
    {  // conversion done, extended menus off
        unit_state u;
        u.set(word::conversion_done, 1);
        u.set(word::extended_menus, 0);
        const recorder r = build(u, page::outputs);
        // The longer source list depends on the conversion alone and is used here although
        // extended menus are off.
        EXPECT_EQ(find(r, k_list, 2, 2)->list, lists::output_sources_two_flex);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 1, 2, 3, 5, 6}));
    }
}

TEST(PageRows, AudioPageUsesPooledLists)
{
    {
        unit_state u;
        const recorder r = build(u, page::audio);
        // A change in how many lists the page takes from the pool is visible only in this count,
        // since the rows do not record it.
        EXPECT_EQ(r.pooled_lists, 4);
    }
    unit_state u;
    u.variant = 1;
    const recorder r = build(u, page::audio);
    EXPECT_EQ(r.pooled_lists, 5);
    EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(find(r, k_list, 0, 1)->list, lists::programme_audio_modes_small);
    EXPECT_EQ(find(r, k_list, 2, 0)->word, MENU_WORD(audio.routing_option));
    EXPECT_EQ(find(r, k_list, 2, 0)->list, lists::routing_options);
    EXPECT_EQ(find(r, k_list, 4, 0)->list, lists::transition_laws);
    EXPECT_EQ(find(r, k_list, 6, 0)->list, lists::aux_audio_modes_small);
    EXPECT_EQ(find(r, k_value, 6, 2)->word, MENU_WORD(audio.aux_delay));
}

TEST(PageRows, FilesPageByKind)
{
    {
        unit_state u;
        // The number and the save button share row 3, and the save action is bound to the memory
        // target, so a command reaches the memory code and not a media file.
        u.set(word::file_kind, kind_memories);
        const recorder r = build(u, page::files);
        EXPECT_EQ(find(r, k_action, 1, 1)->action_kind, action_kind::memory_load);
        EXPECT_EQ(find(r, k_action, 1, 1)->target, t_memory);
        EXPECT_EQ(find(r, k_action, 3, 1)->action_kind, action_kind::memory_save);
        EXPECT_EQ(find(r, k_action, 3, 1)->second, menu_text::save_memory);
        EXPECT_EQ(find(r, k_value, 3, 0)->word, word::memory_number);
        EXPECT_EQ(r.panel_kind, info_panel_kind::none);
        EXPECT_EQ(watched(r), (std::vector<int>{word::memory_change_count, word::file_kind}));
    }
    {
        unit_state u;
        u.set(word::file_kind, kind_clips);
        const recorder r = build(u, page::files);
        EXPECT_EQ(find(r, k_action, 1, 0)->action_kind, action_kind::clip_load);
        EXPECT_EQ(find(r, k_action, 1, 2)->action_kind, action_kind::clip_settings_dialog);
        // Opening the dialog acts on no file, so it has no target, unlike the load action beside
        // it.
        EXPECT_EQ(find(r, k_action, 1, 2)->target, t_nothing);
        EXPECT_EQ(find(r, k_value, 1, 1)->word, MENU_WORD(files.clip.number));
        EXPECT_EQ(find(r, k_action, 5, 0)->action_kind, action_kind::clip_clear);
        EXPECT_EQ(find(r, k_action, 5, 2)->action_kind, action_kind::clip_delete);
        EXPECT_EQ(r.panel_kind, info_panel_kind::clip_icons);
        EXPECT_EQ(watched(r), (std::vector<int>{MENU_WORD(files.clip.change_count), word::file_kind}));
    }
    // Both logo kinds share one layout and one load action. The argument tells them apart, and the
    // number, buffer, captions and panel have to follow the kind together.
    for (int kind : {kind_logos, kind_ani_logos}) {
        unit_state u;
        u.set(word::file_kind, kind);
        u.set(word::extended_menus, 0);
        const recorder r = build(u, page::files);
        const bool ani = kind == kind_ani_logos;
        EXPECT_EQ(find(r, k_title, 1)->caption, ani ? menu_text::load_ani_logo : menu_text::load_logo);
        EXPECT_EQ(find(r, k_action, 1, 0)->action_kind, action_kind::logo_load);
        EXPECT_EQ(find(r, k_action, 1, 0)->arg, kind);
        EXPECT_EQ(find(r, k_value, 1, 1)->word, ani ? MENU_WORD(files.ani_logo.number) : MENU_WORD(files.logo.number));
        EXPECT_EQ(find(r, k_list, 1, 2)->word, ani ? MENU_WORD(files.ani_logo.buffer) : MENU_WORD(files.logo.buffer));
        EXPECT_EQ(find(r, k_list, 1, 2)->list, lists::logo_buffers);
        EXPECT_EQ(find(r, k_action, 5, 0)->caption, ani ? menu_text::clear_ani_logo : menu_text::clear_logo);
        EXPECT_EQ(find(r, k_action, 5, 2), nullptr) << "delete only with extended menus";
        // The keyer position is the same word for both kinds, as it belongs to the logo keyer and
        // not to a file.
        EXPECT_EQ(find(r, k_value, 8, 1)->word, MENU_WORD(switcher.logo_keyer[1].position.y));
        EXPECT_EQ(r.panel_kind, ani ? info_panel_kind::ani_logo_icons : info_panel_kind::logo_icons);
        // The change count of the shown kind is watched first. The file kind comes second, since a
        // new kind changes the whole page.
        EXPECT_EQ(watched(r),
                  (std::vector<int>{ani ? MENU_WORD(files.ani_logo.change_count) : MENU_WORD(files.logo.change_count),
                                    word::file_kind}));
    }
    {  // layouts: the import row only, when a stick has them
        unit_state u;
        u.set(word::file_kind, kind_multiviewer);
        // Sets just the bit of this kind, so the row appears only if the page asks about the kind
        // that is selected.
        u.stick_kinds = 1 << kind_multiviewer;
        const recorder r = build(u, page::files);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0, 9}));
        EXPECT_EQ(find(r, k_action, 9, 0)->action_kind, action_kind::usb_import);
        EXPECT_EQ(find(r, k_action, 9, 0)->arg, kind_multiviewer);
        EXPECT_EQ(find(r, k_title, 9)->caption, menu_text::usb);
        EXPECT_EQ(r.panel_kind, info_panel_kind::none);
    }
    {  // no import row without extended menus, and no probe either
        unit_state u;
        u.set(word::file_kind, kind_stills);
        u.stick_kinds = 0x3f;
        u.set(word::extended_menus, 0);
        const recorder r = build(u, page::files);
        EXPECT_EQ(find(r, k_action, 9, 0), nullptr);
        // The setting has to be tested before the stick. Asking first and dropping the answer
        // would give the same rows but fail here.
        EXPECT_EQ(u.import_probes, 0);
        EXPECT_EQ(find(r, k_action, 6, 2), nullptr);
    }
    {  // small model stills
        unit_state u;
        u.variant = 1;
        const recorder r = build(u, page::files);
        EXPECT_EQ(find(r, k_list, 1, 2)->list, lists::still_buffers_small);
        EXPECT_EQ(find(r, k_list, 5, 1)->list, lists::still_buffers_small);
    }
    {  // a file kind outside the list: row 0 only
        unit_state u;
        // The mask has no bit 17, and no branch of the page knows this kind. Row 0 stays, so the
        // user can still choose a valid one.
        u.set(word::file_kind, 17);
        u.stick_kinds = 0x3f;
        const recorder r = build(u, page::files);
        EXPECT_EQ(rows_with_buttons(r), (std::vector<int>{0}));
    }
}

TEST(PageRows, SetupPage)
{
    // The standards 0, 1 and 2 each have a list of secondary formats, while 3 and 11 stand for
    // those without one.
    for (int standard : {0, 1, 2, 3, 11}) {
        unit_state u;
        u.set(word::video_standard, standard);
        const recorder r = build(u, page::setup);
        const row* l = find(r, k_list, 2, 0);
        if (standard <= 2) {
            ASSERT_NE(l, nullptr);
            // The list number is computed, for example standard 2 gives secondary_formats_60 + 2,
            // so these three lists must keep consecutive numbers in the order of the standards.
            EXPECT_EQ(l->list, lists::secondary_formats_60 + standard);
        } else {
            EXPECT_EQ(l, nullptr);
        }
    }
    {
        unit_state u;
        u.variant = 1;
        // The recorder is a temporary here, so the pointer may only be compared with null within
        // this expression and never kept.
        EXPECT_EQ(find(build(u, page::setup), k_list, 2, 0), nullptr);
    }
    {  // a stick with software: the upgrade replaces the network actions
        unit_state u;
        u.stick_software = true;
        // A build number of 3 is what brings the temperature value into column 2 of row 8. It
        // stands there beside the upgrade action.
        u.set(word::build_number, 3);
        const recorder r = build(u, page::setup);
        EXPECT_EQ(find(r, k_title, 8)->caption, menu_text::software);
        EXPECT_EQ(find(r, k_action, 8, 0)->action_kind, action_kind::software_upgrade);
        EXPECT_EQ(find(r, k_action, 8, 0)->second, menu_text::software_upgrade);
        EXPECT_EQ(find(r, k_action, 8, 1), nullptr);
        EXPECT_EQ(find(r, k_value, 8, 2)->word, MENU_WORD(status.fpga_temperature[1]));
        EXPECT_EQ(r.panel_kind, info_panel_kind::system_info);
    }
    {
        unit_state u;
        u.set(word::extended_menus, 0);
        const recorder r = build(u, page::setup);
        // Row 8 loses its actions and its temperature together, because both belong to the
        // extended menus.
        EXPECT_EQ(find(r, k_action, 8, 0), nullptr);
        EXPECT_EQ(find(r, k_value, 8, 2), nullptr);
        // The extended-menus switch is among the watches even while it is off, so turning it on
        // rebuilds the page.
        EXPECT_EQ(watched(r), (std::vector<int>{MENU_WORD(system.menu_style), MENU_WORD(system.menu_key_mode),
                                                word::extended_menus, word::menu_language}));
    }
}

TEST(PageRows, PagesOutsideTheTableBuildNothing)
{
    // The value just below the first page, the one just past the last and the largest byte. The
    // rows must be empty altogether, so not even a watch is registered for such a page.
    for (int page : {-1, 10, 255}) {
        unit_state u;
        EXPECT_TRUE(build(u, page).rows.empty());
    }
}

}  // namespace
