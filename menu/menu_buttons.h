// The visible elements of a menu page or dialog: a caption button (main
// column, titles), a value button bound to a numeric control, a list button
// bound to an integer control through a list of named values, and the
// invisible watch item that makes a page rebuild when a control that shapes
// it changes. The action button is in menu_action_button.h.
//
// The field thread's change watch reads the active flags, the bound
// controls and the cached values while the menu thread rebuilds the page:
// those words are relaxed atomics, and a build fills an entry before it
// raises the count that covers it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "render/vxproc_menu_gadget_driver.h"

class CControl_Object;

// {caption id, spare, value}; a static table ends with caption id 0.
struct selection_entry {
    int32_t caption;
    int32_t spare;
    int32_t value;
};
static_assert(sizeof(selection_entry) == 12, "selection_entry layout");

struct selection_list {
    static constexpr int max_entries = 32;
    int32_t count;
    selection_entry entry[max_entries];
};
static_assert(sizeof(selection_list) == 388, "selection_list layout");

// Palette entries of the pools.
namespace menu_colour {
constexpr int selected_body = 2;
constexpr int selected_text = 6;
constexpr int normal_body = 4;
constexpr int normal_text = 15;
constexpr int edit_body = 1;
constexpr int edit_text = 6;
constexpr int lit_body = 1;
constexpr int running_body = 3;
constexpr int lit_text = 6;
}  // namespace menu_colour

// The value text of a control in the menu's display formats, always in the
// "C" numeric locale. precision: the decimal-display setting (nonzero on).
std::string menu_value_text(const CControl_Object& c, int precision);

// No virtual destructor: buttons live in fixed pools and are never
// deleted through the base.
class Cmenu_button {
public:
    Cmenu_button() = default;
    ~Cmenu_button() = default;
    Cmenu_button(const Cmenu_button&) = delete;
    Cmenu_button& operator=(const Cmenu_button&) = delete;

    // Virtual operations, in slot order; all do nothing here.
    virtual void increase(bool fine);
    virtual void decrease(bool fine);
    virtual void press(bool& enter_editing);
    virtual void commit(bool accept);

    // x and y have the offsets added.
    void set_rect(int x, int y, int width, int height);
    void set_offset(int x, int y)
    {
        x_offset = x;
        y_offset = y;
    }
    void set_width(int width) { rect.width = width; }
    void set_alignment(int a) { alignment = a; }
    void set_selected_colours(int body, int text)
    {
        selected_body = body;
        selected_text = text;
    }
    void set_normal_colours(int body, int text)
    {
        normal_body = body;
        normal_text = text;
    }
    void set_renderer(vxproc_menu_gadget_driver* r) { renderer = r; }

    // Caption buttons: main column and titles.
    void draw();

    bool is_active() const { return active.load(std::memory_order_relaxed); }
    void set_active(bool on) { active.store(on, std::memory_order_relaxed); }

    int id = 0;
    bool selected = false;  // selected (captions) or highlighted (the cursor is on it)
    std::atomic<bool> active{false};
    int caption = 0;
    int row = 0;
    int width_columns = 3;
    int height_rows = 1;
    int row_offset = 0;
    bool hidden = false;
    vxproc_menu_gadget_driver* renderer = nullptr;
    int selected_body = menu_colour::selected_body;
    int selected_text = menu_colour::selected_text;
    int normal_body = menu_colour::normal_body;
    int normal_text = menu_colour::normal_text;
    gadget_rect rect{0, 0, 0, 0};
    int x_offset = 0;
    int y_offset = 0;
    int alignment = 1;  // 0 left, 1 centred, 2 right

protected:
    // Body by state, tinted towards black (Y 64) or white (Y 960).
    void fill_body(int entry, int tint_y, int amount);
    // The rectangle the value and list texts go in.
    gadget_rect text_rect() const;
};

// What the value and the list button share: the bound control, the cell,
// the editing state and colours, and the cached value the field thread's
// change watch compares.
class Cmenu_bound_button : public Cmenu_button {
public:
    void set_edit_colours(int body, int text)
    {
        edit_body = body;
        edit_text = text;
    }
    CControl_Object* bound() const { return control.load(std::memory_order_relaxed); }

    std::atomic<CControl_Object*> control{nullptr};
    int column = 0;
    bool show_caption = true;
    bool editing = false;
    int edit_body = menu_colour::edit_body;
    int edit_text = menu_colour::edit_text;
    std::atomic<int32_t> cached_int{0};

protected:
    // The body by state and the caption; out: the value's rectangle and
    // text colour.
    void draw_body_and_caption(gadget_rect& value_rect, int& text_colour);
    // An int value against the cache (refreshed); true when it changed.
    bool int_changed(int32_t v);
};

class Cmenu_value_button final : public Cmenu_bound_button {
public:
    void increase(bool fine) override;
    void decrease(bool fine) override;
    void commit(bool accept) override;

    void draw(int precision);
    void cache_value();
    // Field thread: the control holds another value than the cache (which
    // is refreshed). False for an inactive button.
    bool stale();

    std::atomic<float> cached_float{0.0f};
};

class Cmenu_list_button final : public Cmenu_bound_button {
public:
    // Slots 0 and 1: next and previous entry.
    void increase(bool fine) override { next(fine); }
    void decrease(bool fine) override { previous(fine); }
    void commit(bool accept) override;

    void next(bool fine);
    void previous(bool fine);
    void draw();
    void cache_value();
    bool stale();

    const selection_list* list = nullptr;

private:
    int entry_count() const;
};

class watch_item {
public:
    watch_item() = default;
    watch_item(const watch_item&) = delete;
    watch_item& operator=(const watch_item&) = delete;

    void cache_value();
    // The control holds another value than the cache (refreshed); out id is
    // the item's id then, else 0. Does not look at the active flag.
    bool check(int& out_id);
    void clear();

    std::atomic<CControl_Object*> control{nullptr};
    std::atomic<int32_t> id{0};
    std::atomic<bool> active{false};
    std::atomic<int32_t> cached_int{0};
    std::atomic<float> cached_float{0.0f};
};
