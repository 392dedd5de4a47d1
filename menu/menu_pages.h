// The menu's pages 1 to 9 (page 0, the start page, is in menu_page_start.h).
// Each lays out its rows from the manager's pools in build, reading the
// current state, so it shows only the rows that apply. The rows themselves
// are in menu_page_rows.cpp.
#pragma once

#include "menu/menu_page_binder.h"
#include "menu/tarvos_menu.h"

// A page whose rows come from menu_pages::build_page.
class menu_rows_page : public CTarvos_Menu {
public:
    explicit menu_rows_page(int index) : index_(index) {}
    void build(CTarvos_Control* tree) override;

protected:
    // True on the build that a select runs (the reset cleared the watch
    // items), false on the rebuilds of a refresh.
    bool opened() const;
    virtual void probe_stick(menu_pages::tree_inputs&, bool /*opened*/) {}

    int index_;
    menu_pages::owned_lists lists_;
};

class CMenu_qx7400_Keyer final : public menu_rows_page {
public:
    CMenu_qx7400_Keyer() : menu_rows_page(1) {}
};

class CMenu_qx7400_Chroma final : public menu_rows_page {
public:
    CMenu_qx7400_Chroma() : menu_rows_page(2) {}
};

class CMenu_PinP final : public menu_rows_page {
public:
    CMenu_PinP() : menu_rows_page(3) {}
};

class CMenu_FlexSrc final : public menu_rows_page {
public:
    CMenu_FlexSrc() : menu_rows_page(4) {}
};

class CMenu_Inputs final : public menu_rows_page {
public:
    CMenu_Inputs() : menu_rows_page(5) {}
};

class CMenu_Outputs final : public menu_rows_page {
public:
    CMenu_Outputs() : menu_rows_page(6) {}
};

class CMenu_Audio final : public menu_rows_page {
public:
    CMenu_Audio() : menu_rows_page(7) {}
};

// Probes the stick for the shown file kind when the page is opened or the
// operator picks another kind, not on every rebuild.
class CMenu_Files final : public menu_rows_page {
public:
    CMenu_Files() : menu_rows_page(8) {}

private:
    void probe_stick(menu_pages::tree_inputs& in, bool opened) override;
    int probed_kind_ = -1;
    bool stick_has_kind_ = false;
};

// Probes the stick for a software folder when the page is opened.
class CMenu_Setup final : public menu_rows_page {
public:
    CMenu_Setup() : menu_rows_page(9) {}

private:
    void probe_stick(menu_pages::tree_inputs& in, bool opened) override;
    bool stick_has_software_ = false;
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
