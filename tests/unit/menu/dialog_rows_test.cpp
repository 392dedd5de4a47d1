// The dialogs' boxes, rows and arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "menu/menu_dialog_rows.h"

namespace {

using namespace menu_dialogs;

// Runs the dialog builders and checks what they emit against literal rows. This recorder stands in
// as the page: its overrides append each call to a vector, so a test makes a fresh one, passes it
// to one build function and compares the vectors in call order. Values are kept as {row, column,
// word}, lists as {row, word, list} and actions as {kind, value, caption, second, row, column,
// confirm}. The box, octet and cell tests call the arithmetic functions directly instead.
struct counter final : menu_pages::page_rows {
    void title(int, int caption, bool, int, int, int) override { titles.push_back(caption); }
    void value(int, bool, int row, int col, std::int32_t word) override { values.push_back({row, col, word}); }
    void list(int caption, bool show, int row, int, std::int32_t word, int list, bool) override
    {
        lists.push_back({row, word, list});
        // The caption is fixed here because it is not stored: a builder that emits a list row
        // under another caption fails inside this override, not in the test body.
        EXPECT_EQ(caption, 773);
        EXPECT_FALSE(show);
    }
    void action(int kind, int value, int caption, int second, bool, int row, int col, menu_pages::action_target,
                std::int32_t, bool confirm) override
    {
        actions.push_back({kind, value, caption, second, row, col, confirm ? 1 : 0});
    }
    void watch(std::int32_t) override { ++watches; }
    void info_panel(int, std::int32_t) override {}
    std::vector<int> titles;
    std::vector<std::vector<int>> values, lists, actions;
    int watches = 0;
};

TEST(DialogRows, BoxesOnTheMenuCanvas)
{
    struct box_case {
        int type, x, y, w, h;
    };
    for (const auto c :
         {box_case{0, 236, 128, 680, 256}, box_case{3, 26, 56, 1100, 400}, box_case{4, 126, 106, 900, 300},
          box_case{5, 126, 106, 900, 332}, box_case{1, 0, 0, 0, 0}, box_case{2, 0, 0, 0, 0}, box_case{6, 0, 0, 0, 0}}) {
        // Boxes are centred on 1152 x 512: type 0 gives (1152 - 680) / 2 = 236 and (512 - 256) / 2
        // = 128. Type 5 is the exception, since its 332 lines would centre at 90 but it keeps type
        // 4's top at 106.
        const box b = dialog_box(c.type, 1152, 512);
        EXPECT_EQ((std::vector<int>{b.x, b.y, b.width, b.height}), (std::vector<int>{c.x, c.y, c.w, c.h}))
            << "type " << c.type;
        // A zero width in the table marks a type with no dialog, for which valid_type must be
        // false.
        EXPECT_EQ(valid_type(c.type), c.w != 0);
    }
    EXPECT_EQ(dialog_title_style(0).alignment, 0);
    EXPECT_EQ(dialog_title_style(0).width, 420);
    EXPECT_EQ(dialog_title_style(5).alignment, 1);
    EXPECT_EQ(dialog_title_style(3).width, 200);
}

TEST(DialogRows, ConfirmHasYesThenNo)
{
    counter c;
    build_confirm(c);
    EXPECT_EQ(c.titles, (std::vector<int>{835}));
    EXPECT_EQ(c.actions, (std::vector<std::vector<int>>{{0, 0, 836, 836, 2, 0, 0}, {1, 0, 837, 836, 2, 1, 0}}));
}

TEST(DialogRows, NetworkDialogBindsItsOctets)
{
    counter c;
    build_network(c);
    EXPECT_EQ(c.titles, (std::vector<int>{772, 773, 776, 777}));
    ASSERT_EQ(c.values.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(is_octet_word(c.values[i][2]));
        EXPECT_EQ(octet_index(c.values[i][2]), i);
        EXPECT_EQ(c.values[i][0], i < 4 ? 3 : 4);
        // Four octets to a row: i = 5 is row 4, column 1.
        EXPECT_EQ(c.values[i][1], i % 4);
    }
    // The address mode is the dialog's own copy too, not the live word 88.
    EXPECT_EQ(c.lists, (std::vector<std::vector<int>>{{2, address_mode_word, menu_pages::network_mode_list}}));
    EXPECT_FALSE(is_octet_word(address_mode_word));
    // No (kind 1, caption 248) before Save (kind 0, caption 12).
    EXPECT_EQ(c.actions, (std::vector<std::vector<int>>{{1, 0, 248, 248, 6, 1, 0}, {0, 0, 12, 12, 6, 2, 0}}));
    EXPECT_FALSE(is_octet_word(88));
    EXPECT_FALSE(is_octet_word(-2));
}

TEST(DialogRows, OctetsSplitAndJoin)
{
    std::int32_t o[4];
    split_octets(static_cast<std::int32_t>(0xc0a86465u), o);
    EXPECT_EQ((std::vector<int>{o[0], o[1], o[2], o[3]}), (std::vector<int>{192, 168, 100, 101}));
    EXPECT_EQ(static_cast<std::uint32_t>(join_octets(o)), 0xc0a86465u);
    EXPECT_EQ(static_cast<std::uint32_t>(join_octets(mask_defaults)), 0xffffff00u);
    // An octet outside 0..255 cannot spill into its neighbours.
    const std::int32_t wide[4] = {10, 300, -1, 7};
    // Each octet keeps its low byte only: 300 is 0x12c and leaves 0x2c, -1 leaves 0xff.
    EXPECT_EQ(static_cast<std::uint32_t>(join_octets(wide)), 0x0a2cff07u);
}

TEST(DialogRows, SetStandardCells)
{
    counter c;
    build_set_standard(c);
    EXPECT_EQ(c.titles, (std::vector<int>{39}));
    ASSERT_EQ(c.actions.size(), 12u);
    // The captions do not run in step with the cells: cells 6 to 8 take 549 to 551 and cells 9 to
    // 11 go back to 546, so 540 + s would be wrong from cell 6 on.
    const int captions[12] = {540, 541, 542, 543, 544, 545, 549, 550, 551, 546, 547, 548};
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(c.actions[s], (std::vector<int>{2, s, captions[s], captions[s], s / 3 + 2, s % 3, 1}));
        EXPECT_EQ(standard_caption(s), captions[s]);
    }
    EXPECT_EQ(standard_cell(7).row, 4);
    EXPECT_EQ(standard_cell(7).column, 1);
    // Cells outside 0..11 have row -1, and their caption falls back to 39, the dialog's title.
    EXPECT_EQ(standard_cell(12).row, -1);
    EXPECT_EQ(standard_cell(-3).row, -1);
    EXPECT_EQ(standard_caption(13), 39);
}

TEST(DialogRows, ClipSettings)
{
    counter c;
    build_clip_settings(c);
    EXPECT_EQ(c.titles, (std::vector<int>{747}));
    // Words 2387 and 2386 are swapped against their columns, so the order matters.
    EXPECT_EQ(c.values, (std::vector<std::vector<int>>{{2, 0, 2385}, {2, 1, 2387}, {2, 2, 2386}}));
    EXPECT_EQ(c.actions.size(), 2u);
}

}  // namespace
