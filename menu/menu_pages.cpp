/*
 * Turns a page build into bound rows: the tree's current values are gathered, a page may add what
 * it finds on the USB stick, and the binder lays out the rows from both. Probe answers are kept in
 * the page object, so rebuilds caused by a refresh can reuse them.
 */
#include "menu/menu_pages.h"

#include "state/control_tree.h"
#include "menu/menu_actions.h"

bool menu_rows_page::opened() const
{
    // A select resets the page, which clears the watch items; a rebuild
    // keeps them. Every page that probes has watch items.
    return pools.watches == nullptr || pools.watch_count == 0 ||
           !pools.watches[0].active.load(std::memory_order_relaxed);
}

void menu_rows_page::build(CTarvos_Control* tree)
{
    if (tree == nullptr)
        return;
    menu_pages::tree_inputs in(*tree, product_line, variant);
    // Must come before bind_page, which reads the stick results from in; opened() also has to see
    // the watch items as the reset left them.
    probe_stick(in, opened());
    menu_pages::bind_page(index_, *this, *tree, lists_, in);
}

void CMenu_Files::probe_stick(menu_pages::tree_inputs& in, bool was_opened)
{
    const int kind = in.get_int(menu_pages::word::file_kind);
    const bool offered = in.get_int(menu_pages::word::extended_menus) != 0 && kind >= menu_pages::kind_memories &&
                         kind <= menu_pages::kind_multiviewer;
    if (!offered) {
        // Forgetting the kind forces a new probe when the same kind is offered again, even on a
        // rebuild.
        probed_kind_ = -1;
        stick_has_kind_ = false;
    } else if (was_opened || kind != probed_kind_) {
        probed_kind_ = kind;
        stick_has_kind_ = menu_actions::probe_usb_import(kind);
    }
    in.stick_kind = probed_kind_;
    in.stick_import = stick_has_kind_;
}

void CMenu_Setup::probe_stick(menu_pages::tree_inputs& in, bool was_opened)
{
    // Rebuilds keep the answer from the last opening, initially false.
    if (was_opened)
        stick_has_software_ = menu_actions::probe_usb_software();
    in.stick_software = stick_has_software_;
}

CMenu_qx7400_Keyer menu_page_keyer;
CMenu_qx7400_Chroma menu_page_chroma;
CMenu_PinP menu_page_pinp;
CMenu_FlexSrc menu_page_flex_src;
CMenu_Inputs menu_page_inputs;
CMenu_Outputs menu_page_outputs;
CMenu_Audio menu_page_audio;
CMenu_Files menu_page_files;
CMenu_Setup menu_page_setup;
