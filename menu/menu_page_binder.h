// Lays the rows of menu_page_rows.h onto a CTarvos_Menu: words become the
// tree's controls, list numbers the page's own lists, action targets the
// objects the actions work on.
#pragma once

#include <cstdint>

#include "menu/menu_page_rows.h"
#include "menu/tarvos_menu.h"

class CControl_Object;
class CTarvos_Control;

namespace menu_pages {

// The control bound to a record word (or bind_keyer_selection); null when
// the tree has none for it.
CControl_Object* control_of_word(CTarvos_Control& tree, std::int32_t word);

// The state a page build reads, through the tree's controls. What a stick
// holds is what the page last probed (the page decides when to probe).
class tree_inputs final : public page_inputs {
public:
    tree_inputs(CTarvos_Control& tree, int line, int variant_number);
    std::int32_t get_int(std::int32_t word) const override;
    void set_int(std::int32_t word, std::int32_t v) override;
    bool usb_import_present(int kind) override { return kind == stick_kind && stick_import; }
    bool usb_software_present() override { return stick_software; }

    int stick_kind = -1;
    bool stick_import = false;
    bool stick_software = false;

private:
    CTarvos_Control& tree_;
};

// Page-owned lists for the rows that do not use the pooled ones.
struct owned_lists {
    static constexpr int capacity = 24;
    ::selection_list list[capacity];
    int used = 0;
};

class page_binder final : public page_rows {
public:
    // resolve: maps a word the tree does not know (a dialog's own controls);
    // may be null.
    using resolver = CControl_Object* (*)(void* context, std::int32_t word);
    page_binder(CTarvos_Menu& page, CTarvos_Control& tree, owned_lists& lists, resolver resolve = nullptr,
                void* context = nullptr);

    void title(int row, int caption, bool hidden, int width, int height, int offset) override;
    void value(int caption, bool show_caption, int row, int column, std::int32_t word) override;
    void list(int caption, bool show_caption, int row, int column, std::int32_t word, int list_number,
              bool pooled) override;
    void action(int kind, int value, int caption, int second_caption, bool show_caption, int row, int column,
                action_target target, std::int32_t arg, bool confirm) override;
    void watch(std::int32_t word) override;
    void info_panel(int kind, std::int32_t arg) override;

    // Rows whose control could not be found (none in a correct build).
    int unbound = 0;

private:
    CControl_Object* control(std::int32_t word);

    CTarvos_Menu& page_;
    CTarvos_Control& tree_;
    owned_lists& lists_;
    resolver resolve_;
    void* context_;
};

// Runs the rows of page 0 to 9 onto the page.
void bind_page(int index, CTarvos_Menu& page, CTarvos_Control& tree, owned_lists& lists, tree_inputs& in);

}  // namespace menu_pages
