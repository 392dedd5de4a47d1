// Page 0 of the menu: transition durations, the transition type, the wipe,
// and the two mattes and position of the mix/effect bank.
#pragma once

#include "menu/tarvos_menu.h"

class CMenu_Start final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;

private:
    selection_list transition_list_{};
};

extern CMenu_Start menu_page_start;
