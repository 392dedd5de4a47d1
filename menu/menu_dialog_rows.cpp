/*
 * Describes what each dialog contains and where it sits, and does the arithmetic for addresses and
 * video standards. The build functions only issue title, value, list and action calls on the
 * page_rows they are given, so the caller decides what a word is bound to. Nothing here keeps
 * state between calls. Row and column numbers are those the cursor later moves over, so a moved
 * button also changes the path of the arrow keys.
 */
#include "menu/menu_dialog_rows.h"

#include <iterator>

#include "menu/menu_action_button.h"
#include "render/menu_text.h"

namespace menu_dialogs {

using menu_pages::action_target;

// The type numbers have a gap: 1 and 2 lie between the confirm and network types but are refused.
bool valid_type(int type)
{
    return type == type_confirm || type == type_network || type == type_clip_settings || type == type_set_standard;
}

box dialog_box(int type, int canvas_width, int canvas_height)
{
    // Boxes are placed around the canvas centre. On 1920 x 1080 the centre is 960, 540, so the
    // confirm box starts at 620, 412.
    const int cx = canvas_width / 2;
    const int cy = canvas_height / 2;
    switch (type) {
    case type_confirm: return {cx - 340, cy - 128, 680, 256};
    case type_network: return {cx - 550, cy - 200, 1100, 400};
    case type_clip_settings: return {cx - 450, cy - 150, 900, 300};
    // Starts as high as the clip settings box but is 32 taller, so it reaches 182 below the centre
    // instead of 150.
    case type_set_standard: return {cx - 450, cy - 150, 900, 332};
    default: return {0, 0, 0, 0};
    }
}

title_style dialog_title_style(int type)
{
    if (type == type_confirm)
        return {0, 420};
    return {1, 200};
}

void build_confirm(menu_pages::page_rows& r)
{
    r.title(1, menu_text::confirm);
    r.action(action_kind::dialog_yes, 0, menu_text::yes, menu_text::yes, true, 2, 0, action_target::nothing, 0, false);
    r.action(action_kind::dialog_no, 0, menu_text::no, menu_text::yes, true, 2, 1, action_target::nothing, 0, false);
}

void build_network(menu_pages::page_rows& r)
{
    r.title(1, menu_text::network);
    r.title(2, menu_text::address, false, 1, 1);
    r.list(menu_text::address, false, 2, 0, address_mode_word, menu_pages::network_mode_list);
    r.title(3, menu_text::ip_address);
    // The words count down from the base: columns 0 to 3 get -100 to -103 here, and the mask row
    // below gets -104 to -107.
    for (int i = 0; i < 4; ++i)
        r.value(menu_text::network, false, 3, i, octet_word_base - i);
    r.title(4, menu_text::subnet_mask);
    for (int i = 0; i < 4; ++i)
        r.value(menu_text::network, false, 4, i, octet_word_base - 4 - i);
    r.action(action_kind::dialog_no, 0, menu_text::cancel, menu_text::cancel, true, 6, 1, action_target::nothing, 0,
             false);
    // The kind, not the caption, makes this the confirming button: the controller looks for
    // dialog_yes, whether it reads Save or Yes.
    r.action(action_kind::dialog_yes, 0, menu_text::save, menu_text::save, true, 6, 2, action_target::nothing, 0,
             false);
}

void build_clip_settings(menu_pages::page_rows& r)
{
    r.title(1, menu_text::clip_settings);
    r.value(menu_text::in, true, 2, 0, menu_pages::word::clip_in);
    r.value(menu_text::cue, true, 2, 1, menu_pages::word::clip_cue);
    r.value(menu_text::out, true, 2, 2, menu_pages::word::clip_out);
    r.action(action_kind::dialog_no, 0, menu_text::cancel, menu_text::cancel, true, 4, 1, action_target::nothing, 0,
             false);
    r.action(action_kind::dialog_yes, 0, menu_text::save, menu_text::save, true, 4, 2, action_target::nothing, 0,
             false);
}

void build_set_standard(menu_pages::page_rows& r)
{
    r.title(1, menu_text::video_standard);
    for (int s = 0; s < offered_standard_count; ++s) {
        // Taken from the same function that the opened dialog uses to place its cursor, so the
        // cursor lands on the button of the standard in force.
        const cell c = standard_cell(s);
        const int caption = standard_caption(s);
        r.action(action_kind::set_value, s, caption, caption, true, c.row, c.column, action_target::control,
                 menu_pages::word::video_standard, true);
    }
}

void split_octets(std::int32_t address, std::int32_t octets[4])
{
    const auto a = static_cast<std::uint32_t>(address);
    for (int i = 0; i < 4; ++i)
        octets[i] = static_cast<std::int32_t>((a >> (24 - 8 * i)) & 0xffu);
}

std::int32_t join_octets(const std::int32_t octets[4])
{
    std::uint32_t a = 0;
    // Each octet is cut to 8 bits before it is added, so a larger number cannot spill into its
    // neighbours. 255, 255, 255, 0 becomes 0xFFFFFF00, which reads as -256 in the signed result.
    for (int i = 0; i < 4; ++i)
        a = a << 8 | (static_cast<std::uint32_t>(octets[i]) & 0xffu);
    return static_cast<std::int32_t>(a);
}

int standard_caption(std::int32_t standard)
{
    // Indexed by the standard's number, so the order of the entries matters; the assertion below
    // checks only how many there are.
    static constexpr int captions[] = {menu_text::std_1080p60, menu_text::std_1080p59_94, menu_text::std_1080p50,
                                       menu_text::std_1080i60, menu_text::std_1080i59_94, menu_text::std_1080i50,
                                       menu_text::std_720p60,  menu_text::std_720p59_94,  menu_text::std_720p50,
                                       menu_text::std_1080p30, menu_text::std_1080p29_97, menu_text::std_1080p25};
    static_assert(std::size(captions) == offered_standard_count, "a caption for every offered standard");
    if (standard < 0 || standard >= offered_standard_count)
        return menu_text::video_standard;
    return captions[standard];
}

cell standard_cell(std::int32_t standard)
{
    if (standard < 0 || standard >= offered_standard_count)
        return {-1, 0};
    // Three to a row, starting at row 2 under the title: standard 7 gives row 4, column 1, and
    // standard 11 gives row 5, column 2.
    return {static_cast<int>(standard / 3 + 2), static_cast<int>(standard % 3)};
}

}  // namespace menu_dialogs
