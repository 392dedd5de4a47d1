#include "menu/info_panels.h"
#include "menu/tarvos_menu.h"

// The panel a page set with set_info_panel, drawn after its buttons. The
// panel's record (with its ~83 KB icon buffer) is taken on the page's first
// panel draw and kept with the page, so only the pages that show a panel
// hold one.
void draw_menu_info_panel(CTarvos_Menu& page)
{
    const int kind = page.info_kind;
    if (kind == info_panel_kind::none || page.renderer == nullptr)
        return;
    if (page.info_panel == nullptr)
        page.info_panel = new info_panel_page();
    info_panel_page& p = *page.info_panel;
    p.gadget = page.renderer;
    p.product_line = page.product_line;
    p.panel_kind = kind;
    p.version = nullptr;
    p.number = nullptr;
    if (kind == info_panel_kind::system_info)
        p.version = static_cast<const CVX_Version_Info*>(page.info_data);
    else
        p.number = static_cast<const CControl_Object*>(page.info_data);
    draw_info_panel(p);
}
