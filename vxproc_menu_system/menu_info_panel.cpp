#include "vxproc_menu_system/tarvos_menu.h"

// The information panels (version information, media previews) come with
// the pages that set them.
void draw_menu_info_panel(CTarvos_Menu&) {}
