/*
 * Lays out, draws and steers one menu page or dialog whose buttons come from shared pools. After
 * configure hands over the pools and the renderer, the add_ methods take the next free entry,
 * place it by row and column and widen that row's column range. Cursor moves work on those ranges
 * and then re-mark the buttons; press, increase, decrease and commit go through the one focused
 * button. The counts of value buttons, list buttons and watches are atomics, raised after an entry
 * is filled and zeroed before it is reused, because the field thread reads the entries they cover.
 */
#include "menu/tarvos_menu.h"

#include <cstdio>
#include <cstring>

#include "state/controls.h"
#include "state/video_format.h"
#include "menu/info_panels.h"
#include "menu/menu_action_button.h"
#include "render/vxproc_menu_gadget_driver.h"

namespace {

// Positions on the canvas by layout kind.
constexpr int page_title_x = 253;
constexpr int page_button_x = 488;
constexpr int dialog_title_x = 20;
constexpr int dialog_button_x = 235;
constexpr int top = 8;
constexpr int frame_x = 249;
constexpr int frame_top = 4;
constexpr int frame_extra_width = 233;
constexpr int frame_thickness = 2;

bool valid_row(int row) { return row >= 0 && row < menu_layout::rows; }

}  // namespace

void set_pool_colours(Cmenu_button& b, vxproc_menu_gadget_driver* renderer)
{
    b.set_renderer(renderer);
    b.set_selected_colours(menu_colour::selected_body, menu_colour::selected_text);
    b.set_normal_colours(menu_colour::normal_body, menu_colour::normal_text);
}

void set_pool_colours(Cmenu_value_button& b, vxproc_menu_gadget_driver* renderer)
{
    // The cast picks the Cmenu_button overload; without it the call would resolve to this same
    // function and recurse without end.
    set_pool_colours(static_cast<Cmenu_button&>(b), renderer);
    b.set_edit_colours(menu_colour::edit_body, menu_colour::edit_text);
}

void set_pool_colours(Cmenu_list_button& b, vxproc_menu_gadget_driver* renderer)
{
    set_pool_colours(static_cast<Cmenu_button&>(b), renderer);
    b.set_edit_colours(menu_colour::edit_body, menu_colour::edit_text);
}

void set_pool_colours(Cmenu_action_button& b, vxproc_menu_gadget_driver* renderer)
{
    set_pool_colours(static_cast<Cmenu_button&>(b), renderer);
    b.set_lit_colours(menu_colour::lit_body, menu_colour::running_body, menu_colour::lit_text);
}

CTarvos_Menu::CTarvos_Menu()
    // Not cleared: nothing reads a picture before a panel fills it, and
    // clearing the buffers of every page would touch 3.5 MB at start-up.
    : info_picture(new uint8_t[menu_layout::info_picture_bytes]),
      info_small_picture(new uint8_t[menu_layout::info_small_picture_bytes])
{
    std::memset(pooled_, 0, sizeof pooled_);
    for (int r = 0; r < menu_layout::rows; ++r) {
        // These values mean an empty row: any real column is above -1 and below 999, so the first
        // one noted becomes both ends of the range.
        row_high_column[r] = menu_layout::no_column_high;
        row_low_column[r] = menu_layout::no_column_low;
    }
}

CTarvos_Menu::~CTarvos_Menu()
{
    delete[] info_picture;
    delete[] info_small_picture;
    delete info_panel;
}

// The base page adds no buttons; a derived page calls the row builders here.
void CTarvos_Menu::build(CTarvos_Control*) {}

void CTarvos_Menu::finish_up() { std::puts("CTarvos_Menu::finish_up"); }

// Has to run before build and draw: until then the pool counts are 0, so the add_ methods return
// null, and draw returns at once for want of a renderer.
void CTarvos_Menu::configure(int kind, int line, int var, const menu_pools& p, vxproc_menu_gadget_driver* r)
{
    layout_kind = kind;
    product_line = line;
    variant = var;
    line_3 = line == 3;
    small_model = small_line_3_model(line, var);
    line_4 = line == 4;
    pools = p;
    renderer = r;
}

// ---- row builders -----------------------------------------------------------------------

void CTarvos_Menu::note_cell(int row, int column)
{
    // The overall row range takes in any row given, but a column range exists for rows 0 to 9
    // only. Columns 1 and then 0 in row 2 leave that row with low 0 and high 1.
    if (row > highest_row)
        highest_row = row;
    if (row < lowest_row)
        lowest_row = row;
    if (!valid_row(row))
        return;
    if (column > row_high_column[row])
        row_high_column[row] = column;
    if (column < row_low_column[row])
        row_low_column[row] = column;
}

// The rectangle follows from the cell: on a page, row 2 and column 1 give x = 488 + 215 = 703 and
// y = 8 + 2 * 50 = 108. The callers store the column themselves.
void CTarvos_Menu::place(Cmenu_button& b, int row, int column)
{
    const int x0 = layout_kind == menu_layout::kind_dialog ? dialog_button_x : page_button_x;
    b.row = row;
    b.set_rect(x0 + menu_layout::column_pitch * column, top + menu_layout::row_pitch * row, menu_layout::button_width,
               menu_layout::button_height);
}

// The offset shifts the drawn position alone: b.row keeps the plain row, which is what
// mark_by_cursor compares with the cursor.
void CTarvos_Menu::place_title(Cmenu_button& b, int row, int row_offset)
{
    const int x0 = layout_kind == menu_layout::kind_dialog ? dialog_title_x : page_title_x;
    b.row = row;
    b.set_rect(x0, top + menu_layout::row_pitch * (row + row_offset), menu_layout::button_width,
               menu_layout::button_height);
}

// Returns null when the title pool is used up. Titles do not go through note_cell, so a row with
// only a title is no stop for the cursor.
Cmenu_button* CTarvos_Menu::add_title(int row, int caption, bool hidden, int width_columns, int height_rows,
                                      int row_offset)
{
    if (titles_used >= pools.title_count)
        return nullptr;
    Cmenu_button& b = pools.titles[titles_used++];
    b.caption = caption;
    b.hidden = hidden;
    b.width_columns = width_columns;
    b.height_rows = height_rows;
    b.row_offset = row_offset;
    b.selected = false;
    place_title(b, row, row_offset);
    b.set_active(true);
    return &b;
}

// The next entry of a value or list pool, filled and bound; the count that
// covers it is raised last (the field thread's watch reads up to it).
template <typename Button>
Button* CTarvos_Menu::take_bound(Button* pool, int pool_count, std::atomic<int>& used, int caption, bool show_caption,
                                 int row, int column, CControl_Object& control)
{
    const int n = used.load(std::memory_order_relaxed);
    if (n >= pool_count)
        return nullptr;
    Button& b = pool[n];
    b.caption = caption;
    b.show_caption = show_caption;
    b.column = column;
    b.selected = false;
    b.editing = false;
    place(b, row, column);
    b.control.store(&control, std::memory_order_relaxed);
    b.cache_value();
    b.set_active(true);
    used.store(n + 1, std::memory_order_release);
    note_cell(row, column);
    return &b;
}

Cmenu_value_button* CTarvos_Menu::add_value_button(int caption, bool show_caption, int row, int column,
                                                   CControl_Object& control)
{
    return take_bound(pools.values, pools.value_count, values_used, caption, show_caption, row, column, control);
}

Cmenu_list_button* CTarvos_Menu::add_list_button(int caption, bool show_caption, int row, int column,
                                                 CControl_Object& control, const selection_list* list)
{
    // The list is in place before the cache and the count.
    const int n = list_buttons_used.load(std::memory_order_relaxed);
    // take_bound uses this same entry n, as nothing raises the count in between. With the pool
    // full nothing is written and the result is null.
    if (n < pools.list_count)
        pools.lists[n].list = list;
    return take_bound(pools.lists, pools.list_count, list_buttons_used, caption, show_caption, row, column, control);
}

// The kind is the low half of kind_and_value and the value is the signed high half: 0xffff0003
// gives kind 3 and value -1. Returns null when the action pool is used up.
Cmenu_action_button* CTarvos_Menu::add_action_button(int32_t kind_and_value, int caption, int second_caption,
                                                     bool show_caption, int row, int column, void* object,
                                                     int32_t number)
{
    if (actions_used >= pools.action_count)
        return nullptr;
    Cmenu_action_button& b = pools.actions[actions_used++];
    const uint32_t kv = static_cast<uint32_t>(kind_and_value);
    b.kind = static_cast<int>(kv & 0xffffu);
    b.value = static_cast<int>(static_cast<int16_t>(kv >> 16));
    b.caption = caption;
    b.second_caption = second_caption;
    b.show_caption = show_caption;
    b.column = column;
    b.bound_object = object;
    b.bound_number = number;
    b.confirm = true;
    b.selected = false;
    b.lit = false;
    b.running = false;
    place(b, row, column);
    b.set_active(true);
    note_cell(row, column);
    // For this kind a non-null object must point to a CControl_Object, as the cast is not checked.
    // There is one slot for shown_caption_changed to follow, so a later such button replaces an
    // earlier one.
    if (b.kind == action_kind::set_standard_dialog && object != nullptr) {
        // Value first, then the control that covers it (the field thread
        // reads them in the other order).
        auto* control = static_cast<CControl_Object*>(object);
        caption_value_.store(control->get_int(), std::memory_order_relaxed);
        caption_control_.store(control, std::memory_order_release);
    }
    return &b;
}

// The entry is written relaxed and the count raised with release, so a field thread that sees the
// new count also sees the finished entry. Returns null when the pool is full.
watch_item* CTarvos_Menu::add_watch(CControl_Object& control, int id)
{
    const int n = watches_used.load(std::memory_order_relaxed);
    if (n >= pools.watch_count)
        return nullptr;
    watch_item& w = pools.watches[n];
    w.control.store(&control, std::memory_order_relaxed);
    w.id.store(id, std::memory_order_relaxed);
    w.cache_value();
    w.active.store(true, std::memory_order_relaxed);
    watches_used.store(n + 1, std::memory_order_release);
    return &w;
}

// The count is tested before the table is read, so a table with exactly max_entries entries needs
// no closing one. A null table gives an empty list.
void CTarvos_Menu::copy_selection_list(selection_list& out, const selection_entry* table)
{
    out.count = 0;
    if (table == nullptr)
        return;
    while (out.count < selection_list::max_entries && table[out.count].caption != 0) {
        out.entry[out.count] = table[out.count];
        ++out.count;
    }
}

// The list lives inside the page and reset_counts hands all of them back, so the contents behind
// this pointer hold only until the next rebuild.
const selection_list* CTarvos_Menu::build_selection_list(const selection_entry* table)
{
    if (lists_taken >= menu_layout::pooled_lists) {
        std::puts("CTarvos_Menu::build_selection_list: Too many Selection Lists!");
        return nullptr;
    }
    selection_list& l = pooled_[lists_taken++];
    copy_selection_list(l, table);
    return &l;
}

// ---- model ---------------------------------------------------------------------------------

// f on each value button the page holds, then each list button.
template <typename F>
void CTarvos_Menu::for_each_bound(F f)
{
    // Acquire pairs with the release in take_bound, since values_changed runs this on the field
    // thread. The second loop condition keeps the index inside the pool whatever the count says.
    const int nv = values_used.load(std::memory_order_acquire);
    for (int i = 0; i < nv && i < pools.value_count; ++i)
        f(pools.values[i]);
    const int nl = list_buttons_used.load(std::memory_order_acquire);
    for (int i = 0; i < nl && i < pools.list_count; ++i)
        f(pools.lists[i]);
}

void CTarvos_Menu::reset_counts()
{
    // Counts first: the watch stops reading entries before they change.
    caption_control_.store(nullptr, std::memory_order_release);
    values_used.store(0, std::memory_order_release);
    list_buttons_used.store(0, std::memory_order_release);
    watches_used.store(0, std::memory_order_release);
    lists_taken = 0;
    titles_used = 0;
    actions_used = 0;
    highest_row = 0;
    // From 0 and 999 the first cell noted sets both ends of the row range; until then lowest_row
    // is no valid row and the row moves only re-mark.
    lowest_row = 999;
    for (int r = 0; r < menu_layout::rows; ++r) {
        row_high_column[r] = menu_layout::no_column_high;
        row_low_column[r] = menu_layout::no_column_low;
    }
    info_kind = 0;
    info_data = nullptr;
}

void CTarvos_Menu::reset()
{
    reset_counts();
    cursor_row = 0;
    cursor_column = 0;
    focused = nullptr;
    focused_index = -1;
    // At most the first 32 entries of each button pool are unmarked here. One further in gets
    // fresh marks when a builder takes it, and draw stops at the counts.
    const auto marks = [](int count) { return count < 32 ? count : 32; };
    for (int i = 0; i < pools.title_count && i < 10; ++i) {
        pools.titles[i].set_active(false);
        pools.titles[i].selected = false;
    }
    for (int i = 0; i < marks(pools.value_count); ++i) {
        pools.values[i].set_active(false);
        pools.values[i].selected = false;
        pools.values[i].editing = false;
    }
    for (int i = 0; i < marks(pools.list_count); ++i) {
        pools.lists[i].set_active(false);
        pools.lists[i].selected = false;
        pools.lists[i].editing = false;
    }
    for (int i = 0; i < marks(pools.action_count); ++i) {
        pools.actions[i].set_active(false);
        pools.actions[i].selected = false;
        pools.actions[i].lit = false;
    }
    for (int i = 0; i < pools.watch_count; ++i)
        pools.watches[i].clear();
}

// What is drawn later covers what came before, so the frames go first and the information panel
// last.
void CTarvos_Menu::draw(int precision)
{
    if (renderer == nullptr)
        return;
    const bool page = layout_kind == menu_layout::kind_page;
    // Dialogs get no row frames. A title one row high and three columns wide gets a frame of 3 *
    // 215 + 233 = 878 by 51.
    if (page) {
        for (int i = 0; i < titles_used; ++i) {
            const Cmenu_button& t = pools.titles[i];
            const gadget_rect f{frame_x, frame_top + menu_layout::row_pitch * (t.row + t.row_offset),
                                menu_layout::column_pitch * t.width_columns + frame_extra_width,
                                menu_layout::row_pitch * t.height_rows + 1};
            renderer->draw_frame(f, frame_thickness, 0);
        }
    }
    for (int i = 0; i < titles_used; ++i) {
        Cmenu_button& t = pools.titles[i];
        // Frames 51 high at a pitch of 50 share an edge with their neighbours, so the selected one
        // is drawn after all the plain ones; otherwise the row below would cover its lower edge.
        if (page && t.selected) {
            const gadget_rect f{frame_x, frame_top + menu_layout::row_pitch * (t.row + t.row_offset),
                                menu_layout::column_pitch * t.width_columns + frame_extra_width,
                                menu_layout::row_pitch * t.height_rows + 1};
            renderer->draw_frame(f, frame_thickness, 2);
        }
        t.draw();
    }
    const int nv = values_used.load(std::memory_order_relaxed);
    for (int i = 0; i < nv; ++i)
        pools.values[i].draw(precision);
    const int nl = list_buttons_used.load(std::memory_order_relaxed);
    for (int i = 0; i < nl; ++i)
        pools.lists[i].draw();
    for (int i = 0; i < actions_used; ++i)
        pools.actions[i].draw();
    draw_menu_info_panel(*this);
}

bool CTarvos_Menu::row_has_buttons(int row) const
{
    return valid_row(row) && row_high_column[row] != menu_layout::no_column_high;
}

// A title needs only its row to match, so it stays selected while the cursor moves along the row;
// a button needs row and column. This also clears editing and lit, so a caller that wants them
// must set them afterwards, as focus_at_cursor does.
void CTarvos_Menu::mark_by_cursor()
{
    for (int i = 0; i < titles_used; ++i)
        pools.titles[i].selected = pools.titles[i].row == cursor_row;
    for_each_bound([this](Cmenu_bound_button& b) {
        b.selected = b.row == cursor_row && b.column == cursor_column;
        b.editing = false;
    });
    for (int i = 0; i < actions_used; ++i) {
        Cmenu_action_button& b = pools.actions[i];
        b.selected = b.row == cursor_row && b.column == cursor_column;
        b.lit = false;
    }
}

void CTarvos_Menu::enter()
{
    // On a page without cells lowest_row is still 999, so the cursor matches no button and the
    // column moves leave it where it is.
    cursor_row = lowest_row;
    cursor_column = valid_row(lowest_row) ? row_low_column[lowest_row] : 0;
    mark_by_cursor();
}

// Goes to the next lower row number that has buttons and wraps at the ends. With buttons in rows
// 0, 1 and 3, up from 3 tries the empty row 2 and stops at 1; up from 0 goes to 3.
void CTarvos_Menu::row_up()
{
    if (valid_row(lowest_row) && valid_row(highest_row)) {
        int row = cursor_row;
        // This many tries cover every row of the range at least once, so the search always ends.
        for (int n = 0; n <= highest_row; ++n) {
            // A cursor outside the range, as a rebuild can leave it, comes back in at the highest
            // row.
            row = row == lowest_row || row < lowest_row || row > highest_row ? highest_row : row - 1;
            if (row_has_buttons(row)) {
                cursor_row = row;
                // The column is kept where the new row allows it: column 2 becomes 1 in a row
                // whose columns are 0 to 1.
                if (cursor_column < row_low_column[row])
                    cursor_column = row_low_column[row];
                if (cursor_column > row_high_column[row])
                    cursor_column = row_high_column[row];
                break;
            }
        }
    }
    mark_by_cursor();
}

void CTarvos_Menu::row_down()
{
    if (valid_row(lowest_row) && valid_row(highest_row)) {
        int row = cursor_row;
        for (int n = 0; n <= highest_row; ++n) {
            row = row == highest_row || row < lowest_row || row > highest_row ? lowest_row : row + 1;
            if (row_has_buttons(row)) {
                cursor_row = row;
                if (cursor_column < row_low_column[row])
                    cursor_column = row_low_column[row];
                if (cursor_column > row_high_column[row])
                    cursor_column = row_high_column[row];
                break;
            }
        }
    }
    mark_by_cursor();
}

// Wraps inside the row: with columns 0 to 2, left of 0 is 2. The step is one column number, so
// where the range has a gap the cursor can stand on a cell without a button.
void CTarvos_Menu::column_left()
{
    if (row_has_buttons(cursor_row)) {
        --cursor_column;
        if (cursor_column < row_low_column[cursor_row])
            cursor_column = row_high_column[cursor_row];
    }
    mark_by_cursor();
}

void CTarvos_Menu::column_right()
{
    if (row_has_buttons(cursor_row)) {
        ++cursor_column;
        if (cursor_column > row_high_column[cursor_row])
            cursor_column = row_low_column[cursor_row];
    }
    mark_by_cursor();
}

// Searches the three pools for the cursor's cell. The last match wins, so in a shared cell an
// action goes before a list button and a list button before a value button, and only the winner is
// set editing or lit.
void CTarvos_Menu::focus_at_cursor()
{
    focused = nullptr;
    focused_index = -1;
    int kind = 0;  // 1 value, 2 list, 3 action
    const int nv = values_used.load(std::memory_order_relaxed);
    for (int i = 0; i < nv; ++i)
        if (pools.values[i].row == cursor_row && pools.values[i].column == cursor_column) {
            focused = &pools.values[i];
            focused_index = i;
            kind = 1;
        }
    const int nl = list_buttons_used.load(std::memory_order_relaxed);
    for (int i = 0; i < nl; ++i)
        if (pools.lists[i].row == cursor_row && pools.lists[i].column == cursor_column) {
            focused = &pools.lists[i];
            focused_index = i;
            kind = 2;
        }
    for (int i = 0; i < actions_used; ++i)
        if (pools.actions[i].row == cursor_row && pools.actions[i].column == cursor_column) {
            focused = &pools.actions[i];
            focused_index = i;
            kind = 3;
        }
    if (kind == 1)
        pools.values[focused_index].editing = true;
    else if (kind == 2)
        pools.lists[focused_index].editing = true;
    else if (kind == 3)
        pools.actions[focused_index].lit = true;
}

// The flag starts true and stays so when the cell is empty. If the button clears it, there is
// nothing to edit and the focus is dropped at once; otherwise focused stays set for increase,
// decrease and commit.
bool CTarvos_Menu::press()
{
    focus_at_cursor();
    bool enter_editing = true;
    if (focused != nullptr)
        focused->press(enter_editing);
    if (!enter_editing) {
        mark_by_cursor();
        focused = nullptr;
        focused_index = -1;
    }
    return enter_editing;
}

void CTarvos_Menu::increase(bool fine)
{
    if (focused != nullptr)
        focused->increase(fine);
}

void CTarvos_Menu::decrease(bool fine)
{
    if (focused != nullptr)
        focused->decrease(fine);
}

// column_left clears the editing mark through mark_by_cursor, so focus_at_cursor has to come
// second to set it on the new button.
void CTarvos_Menu::edit_left()
{
    column_left();
    focus_at_cursor();
}

void CTarvos_Menu::edit_right()
{
    column_right();
    focus_at_cursor();
}

// The button gets the answer while it is still focused; mark_by_cursor then ends the editing but
// leaves the button selected.
void CTarvos_Menu::commit(bool accept)
{
    if (focused != nullptr)
        focused->commit(accept);
    mark_by_cursor();
    focused = nullptr;
    focused_index = -1;
}

// Unlike mark_by_cursor this leaves nothing selected, though the cursor keeps its cell.
void CTarvos_Menu::clear_highlight()
{
    for (int i = 0; i < titles_used; ++i)
        pools.titles[i].selected = false;
    for_each_bound([](Cmenu_bound_button& b) {
        b.selected = false;
        b.editing = false;
    });
    for (int i = 0; i < actions_used; ++i) {
        pools.actions[i].selected = false;
        pools.actions[i].lit = false;
    }
    focused = nullptr;
    focused_index = -1;
}

// A negative row means the whole page. Buttons without a bound control are passed over.
void CTarvos_Menu::reset_controls(int row)
{
    for_each_bound([row](Cmenu_bound_button& b) {
        if (row < 0 || b.row == row)
            if (CControl_Object* c = b.bound())
                c->reset_to_default();
    });
}

// ---- field thread --------------------------------------------------------------------------

bool CTarvos_Menu::values_changed()
{
    // Every button's cache is refreshed, changed or not.
    bool changed = false;
    for_each_bound([&changed](auto& b) {
        if (b.stale())
            changed = true;
    });
    return changed;
}

bool CTarvos_Menu::shown_caption_changed()
{
    // Acquire pairs with the release in add_action_button, so the value stored before the control
    // is visible as well.
    CControl_Object* c = caption_control_.load(std::memory_order_acquire);
    if (c == nullptr)
        return false;
    const int32_t v = c->get_int();
    if (v == caption_value_.load(std::memory_order_relaxed))
        return false;
    // Keeping the new value makes later calls return false until the control changes again.
    caption_value_.store(v, std::memory_order_relaxed);
    return true;
}

// The count is read afresh on each call, because a rebuild can set it to 0 in between; an index
// past it gives false and an id of 0.
bool CTarvos_Menu::watch_changed(int index, int& out_id)
{
    out_id = 0;
    if (index < 0 || index >= watch_count() || index >= pools.watch_count)
        return false;
    return pools.watches[index].check(out_id);
}
