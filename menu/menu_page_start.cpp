#include "menu/menu_page_start.h"

#include "state/control_tree.h"

namespace {

// Transition type: mix, wipe, and the two effects.
const selection_entry transition_types[] = {
    {284, 0, 0}, {28, 0, 1}, {255, 0, 2}, {237, 0, 3}, {0, 0, 0},
};

}  // namespace

void CMenu_Start::build(CTarvos_Control* tree)
{
    if (tree == nullptr)
        return;
    copy_selection_list(transition_list_, transition_types);

    CVX_Mix_Eff_Ctrl& me = tree->switcher.me[0];
    CVX_Wipe_Ctrl& wipe = me.wipe;
    const bool extended = tree->system.extended_menus.get_int() != 0;

    // Durations of the M/E 1 transition, the downstream keyers and fade to
    // black.
    add_title(0, 238);
    add_value_button(21, 0, 0, tree->transition.engine[0].rate);
    add_value_button(22, 0, 1, tree->transition.engine[1].rate);
    add_value_button(20, 0, 2, tree->transition.engine[2].rate);

    if (extended) {
        add_title(1, 86, false, 1, 1, 0);
        add_list_button(86, false, 1, 0, me.transition_type, &transition_list_);
    }

    // The wipe: pattern, softness and border width.
    const int wipe_row = extended ? 3 : 2;
    add_title(wipe_row, 46);
    add_value_button(28, wipe_row, 0, wipe.pattern);
    add_value_button(59, wipe_row, 1, wipe.softness);
    add_value_button(58, wipe_row, 2, wipe.border_width);
    if (!extended)
        return;

    // The wipe border colour, its position and the downstream matte.
    add_title(4, 63);
    add_value_button(16, 4, 0, wipe.colour_1.value);
    add_value_button(14, 4, 1, wipe.colour_1.saturation);
    add_value_button(15, 4, 2, wipe.colour_1.hue);

    add_title(5, 62, false, 2, 1, 0);
    add_value_button(64, 5, 0, wipe.position.x);
    add_value_button(65, 5, 1, wipe.position.y);

    add_title(7, 73);
    add_value_button(16, 7, 0, tree->switcher.dsk_colour.value);
    add_value_button(14, 7, 1, tree->switcher.dsk_colour.saturation);
    add_value_button(15, 7, 2, tree->switcher.dsk_colour.hue);
}

CMenu_Start menu_page_start;
