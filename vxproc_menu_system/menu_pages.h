// The menu's pages 1 to 9 (page 0, the start page, is in menu_page_start.h).
// Each lays out its rows from the manager's pools in build, reading the
// current state, so it shows only the rows that apply.
#pragma once

#include "vxproc_menu_system/tarvos_menu.h"

class CMenu_qx7400_Keyer final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_qx7400_Chroma final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_PinP final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_FlexSrc final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_Inputs final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_Outputs final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_Audio final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_Files final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

class CMenu_Setup final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;
};

// The page objects of the page table (indices 1 to 9), built before main.
extern CMenu_qx7400_Keyer menu_page_keyer;
extern CMenu_qx7400_Chroma menu_page_chroma;
extern CMenu_PinP menu_page_pinp;
extern CMenu_FlexSrc menu_page_flex_src;
extern CMenu_Inputs menu_page_inputs;
extern CMenu_Outputs menu_page_outputs;
extern CMenu_Audio menu_page_audio;
extern CMenu_Files menu_page_files;
extern CMenu_Setup menu_page_setup;
