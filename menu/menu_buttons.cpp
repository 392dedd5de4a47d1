/*
 * Draws the buttons of a menu, steps the controls they are bound to, and tells when a shown value
 * has gone out of date. A bound button paints its body and caption first and then puts the value
 * into the rectangle that step hands back. Cached values link the drawing side to the change
 * watch: cache_value() records what the control holds, and stale() or check() compares against it
 * later. Both refresh the cache when they report, so a change is reported once and not on every
 * pass.
 */
#include "menu/menu_buttons.h"

#include <clocale>
#include <locale.h>

#include "state/controls.h"
#include "render/language_table.h"

namespace {

// Tint targets on the 10-bit video scale; 512 is the chroma midpoint, so a body is tinted towards
// a plain grey level without a colour cast.
constexpr int tint_dark = 64;
constexpr int tint_light = 960;
constexpr int tint_neutral = 512;

// The process locale may use another decimal mark; the menu texts never do.
class c_numeric_scope {
public:
    c_numeric_scope()
    {
        // Made once, on first use, and kept for the life of the process, because every later scope
        // switches to the same object.
        static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        // uselocale() acts on the calling thread alone, so other threads keep their decimal mark.
        // If the locale could not be made, previous_ stays 0 and the destructor restores nothing.
        if (c_locale != static_cast<locale_t>(0))
            previous_ = uselocale(c_locale);
    }
    ~c_numeric_scope()
    {
        if (previous_ != static_cast<locale_t>(0))
            uselocale(previous_);
    }
    // A copy would restore the old locale a second time, at the wrong moment.
    c_numeric_scope(const c_numeric_scope&) = delete;
    c_numeric_scope& operator=(const c_numeric_scope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

std::string menu_value_text(const CControl_Object& c, int precision)
{
    // A control that is neither int nor float shows nothing.
    if (c.is_int() != 0 && c.is_int() != 1)
        return {};
    // Must stand before the formatting call; the old locale comes back when the function returns,
    // after the text is built.
    c_numeric_scope scope;
    std::string text = format_control_value(c, precision);
    // Caps the length: a text of 130 characters keeps its first 100, a shorter one is untouched.
    if (text.size() > 100)
        text.resize(100);
    return text;
}

// ---- Cmenu_button ----------------------------------------------------------------------

void Cmenu_button::increase(bool) {}
void Cmenu_button::decrease(bool) {}
void Cmenu_button::press(bool&) {}
void Cmenu_button::commit(bool) {}

void Cmenu_button::set_rect(int x, int y, int width, int height)
{
    // The offset is added at the time of the call, so a later set_offset() does not move the
    // button. With offset 300, x 10 is stored as 310.
    rect = gadget_rect{x + x_offset, y + y_offset, width, height};
}

void Cmenu_button::fill_body(int entry, int tint_y, int amount)
{
    renderer->fill_gradient(rect, entry, tint_y, tint_neutral, tint_neutral, amount);
}

// Leaves 8 units free on the left and 6 on the right: a button 100 wide gets a text area from 8 to
// 94.
gadget_rect Cmenu_button::text_rect() const { return gadget_rect{rect.x + 8, rect.y, rect.width - 14, rect.height}; }

void Cmenu_button::draw()
{
    // A hidden button still shows while it is selected.
    if (renderer == nullptr || (hidden && !selected))
        return;
    if (selected)
        fill_body(selected_body, tint_dark, 64);
    else
        fill_body(normal_body, tint_light, 128);
    renderer->draw_text(get_language_string(caption), rect, alignment, selected ? selected_text : normal_text);
}

// ---- Cmenu_bound_button -----------------------------------------------------------------

void Cmenu_bound_button::draw_body_and_caption(gadget_rect& value_rect, int& text_colour)
{
    // Editing is tested first, since a button can be highlighted and edited at once and the edit
    // colours must win.
    if (editing)
        fill_body(edit_body, tint_dark, 96);
    else if (selected)
        fill_body(selected_body, tint_dark, 64);
    else
        fill_body(normal_body, tint_light, 128);
    // Both outputs are set even when the caption is not shown, because the callers draw the value
    // with them.
    value_rect = text_rect();
    text_colour = editing ? edit_text : selected ? selected_text : normal_text;
    if (show_caption)
        renderer->draw_text(get_language_string(caption), value_rect, 0, text_colour);
}

// Compares and refreshes in one go: with 5 cached, a first call with 7 gives true and a second
// call with 7 gives false.
bool Cmenu_bound_button::int_changed(int32_t v)
{
    if (v == cached_int.load(std::memory_order_relaxed))
        return false;
    cached_int.store(v, std::memory_order_relaxed);
    return true;
}

// ---- Cmenu_value_button -----------------------------------------------------------------

void Cmenu_value_button::increase(bool fine)
{
    CControl_Object* c = bound();
    if (c == nullptr)
        return;
    // The fine flag matters for floats alone: a float step of 0.5 becomes 0.05, while an int
    // control moves by its whole step. Any other is_int() result changes nothing.
    if (c->is_int() == 1)
        c->step_up_int(c->step_int());
    else if (c->is_int() == 0)
        c->step_up_float(c->step_float() * (fine ? 0.1f : 1.0f));
}

void Cmenu_value_button::decrease(bool fine)
{
    CControl_Object* c = bound();
    if (c == nullptr)
        return;
    if (c->is_int() == 1)
        c->step_down_int(c->step_int());
    else if (c->is_int() == 0)
        c->step_down_float(c->step_float() * (fine ? 0.1f : 1.0f));
}

void Cmenu_value_button::commit(bool) {}

void Cmenu_value_button::draw(int precision)
{
    if (renderer == nullptr)
        return;
    gadget_rect tr{0, 0, 0, 0};
    int text = 0;
    draw_body_and_caption(tr, text);
    // The value goes to the right edge of the rectangle whose left edge holds the caption.
    if (CControl_Object* c = bound())
        renderer->draw_text(CStdStr(menu_value_text(*c, precision)), tr, 2, text);
}

void Cmenu_value_button::cache_value()
{
    CControl_Object* c = bound();
    if (c == nullptr)
        return;
    // The choice between the int and the float cache must match the one in stale(), or the
    // comparison would read a cache that was never filled.
    if (c->is_int())
        cached_int.store(c->get_int(), std::memory_order_relaxed);
    else
        cached_float.store(c->get_float(), std::memory_order_relaxed);
}

bool Cmenu_value_button::stale()
{
    // An inactive button leaves here before its control or cache is touched.
    if (!is_active())
        return false;
    CControl_Object* c = bound();
    if (c == nullptr)
        return false;
    if (c->is_int())
        return int_changed(c->get_int());
    const float v = c->get_float();
    const float was = cached_float.load(std::memory_order_relaxed);
    // Bit-wise change: a NaN that stays NaN is not a change every field.
    if (v == was || (v != v && was != was))
        return false;
    cached_float.store(v, std::memory_order_relaxed);
    return true;
}

// ---- Cmenu_list_button -------------------------------------------------------------------

void Cmenu_list_button::commit(bool) {}

int Cmenu_list_button::entry_count() const
{
    if (list == nullptr)
        return 0;
    const int n = list->count;
    // Keeps the loops inside the entry array: a count of -1 gives 0, a count of 40 gives 32.
    return n < 0 ? 0 : n > selection_list::max_entries ? selection_list::max_entries : n;
}

void Cmenu_list_button::next(bool)
{
    CControl_Object* c = bound();
    const int n = entry_count();
    if (c == nullptr || n == 0)
        return;
    const int32_t v = c->get_int();
    for (int i = 0; i < n; ++i) {
        if (list->entry[i].value == v) {
            // Stops at the last entry and does not wrap: with values 10, 20, 30 a control at 20
            // goes to 30, and at 30 it is set to 30 again.
            c->set_int(list->entry[i + 1 < n ? i + 1 : i].value);
            return;
        }
    }
    // The control holds a value the list does not name, so stepping starts from the first entry.
    c->set_int(list->entry[0].value);
}

void Cmenu_list_button::previous(bool)
{
    CControl_Object* c = bound();
    const int n = entry_count();
    if (c == nullptr || n == 0)
        return;
    const int32_t v = c->get_int();
    for (int i = 0; i < n; ++i) {
        if (list->entry[i].value == v) {
            // The mirror of next(): the first entry is the stop, and 10 stays 10.
            c->set_int(list->entry[i > 0 ? i - 1 : 0].value);
            return;
        }
    }
    c->set_int(list->entry[0].value);
}

void Cmenu_list_button::draw()
{
    if (renderer == nullptr)
        return;
    gadget_rect tr{0, 0, 0, 0};
    int text = 0;
    draw_body_and_caption(tr, text);
    CControl_Object* c = bound();
    if (c == nullptr)
        return;
    const int32_t v = c->get_int();
    const int n = entry_count();
    for (int i = 0; i < n; ++i) {
        if (list->entry[i].value == v) {
            // With a caption on the left the entry's name goes right; alone in the cell it is
            // centred. A value that matches no entry leaves the cell without a name.
            renderer->draw_text(get_language_string(list->entry[i].caption), tr, show_caption ? 2 : 1, text);
            return;
        }
    }
}

void Cmenu_list_button::cache_value()
{
    if (CControl_Object* c = bound())
        cached_int.store(c->get_int(), std::memory_order_relaxed);
}

bool Cmenu_list_button::stale()
{
    if (!is_active())
        return false;
    CControl_Object* c = bound();
    if (c == nullptr)
        return false;
    return int_changed(c->get_int());
}

// ---- watch_item ----------------------------------------------------------------------------

void watch_item::cache_value()
{
    CControl_Object* c = control.load(std::memory_order_relaxed);
    if (c == nullptr)
        return;
    if (c->is_int())
        cached_int.store(c->get_int(), std::memory_order_relaxed);
    else
        cached_float.store(c->get_float(), std::memory_order_relaxed);
}

bool watch_item::check(int& out_id)
{
    // Set first, so that each return of false leaves 0 in out_id.
    out_id = 0;
    CControl_Object* c = control.load(std::memory_order_relaxed);
    if (c == nullptr)
        return false;
    if (c->is_int()) {
        const int32_t v = c->get_int();
        if (v == cached_int.load(std::memory_order_relaxed))
            return false;
        cached_int.store(v, std::memory_order_relaxed);
    } else {
        const float v = c->get_float();
        const float was = cached_float.load(std::memory_order_relaxed);
        if (v == was || (v != v && was != was))
            return false;
        cached_float.store(v, std::memory_order_relaxed);
    }
    out_id = id.load(std::memory_order_relaxed);
    return true;
}

void watch_item::clear()
{
    // The control pointer and both caches keep their contents; only the flag and the id are taken
    // back.
    active.store(false, std::memory_order_relaxed);
    id.store(0, std::memory_order_relaxed);
}
