// Modal dialogs drawn in a framed box over the centre of the menu canvas,
// and their controller: its own pools, cursor state and the four dialog
// pages. While a dialog is open every menu key goes to it.
#pragma once

#include <array>
#include <cstdint>

#include "state/controls.h"
#include "menu/menu_action_button.h"
#include "menu/menu_buttons.h"
#include "menu/menu_page_binder.h"
#include "menu/tarvos_menu.h"

class CTarvos_Control;
class command_proc_client;
class command_proc_heap_client;
class vxproc_menu_gadget_driver;

// Dialog types (menu commands 11, 14, 15 and 16).
namespace dialog_type {
constexpr int confirm = 0;
constexpr int network = 3;
constexpr int clip_settings = 4;
constexpr int set_standard = 5;
}  // namespace dialog_type

class CDialog_Confirm final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;

private:
    menu_pages::owned_lists lists_;
};

class CDialog_Network final : public CTarvos_Menu {
public:
    CDialog_Network();
    void build(CTarvos_Control* tree) override;
    // Writes the address mode and the octets back into their words.
    void finish_up() override;

    std::array<int32_t, 4> address_octet{};
    std::array<int32_t, 4> mask_octet{};
    int32_t address_mode = 1;
    std::array<CInt_Control, 4> address_control;
    std::array<CInt_Control, 4> mask_control;
    CInt_Control address_mode_control;
    CTarvos_Control* tree = nullptr;

private:
    static CControl_Object* octet(void* self, int32_t word);
    menu_pages::owned_lists lists_;
};

class CDialog_Clip_Settings final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;

private:
    menu_pages::owned_lists lists_;
};

class CDialog_Set_Standard final : public CTarvos_Menu {
public:
    void build(CTarvos_Control* tree) override;

private:
    menu_pages::owned_lists lists_;
};

class dialog_controller {
public:
    static constexpr int title_pool = 10;
    static constexpr int button_pool = 32;
    static constexpr int watch_pool = 10;

    dialog_controller();
    ~dialog_controller();
    dialog_controller(const dialog_controller&) = delete;
    dialog_controller& operator=(const dialog_controller&) = delete;

    void initialise(CTarvos_Control* tree, int product_line, int variant, vxproc_menu_gadget_driver* renderer);
    // opener: the page's action button that asked (never null here; the
    // menu thread resolves the reference first).
    void open(int type, Cmenu_action_button* opener);
    bool is_open() const { return open_; }
    void yes();
    void no();
    void draw();

    void key_menu();
    void key_up();
    void key_down();
    void key_left();
    void key_right();
    void key_select();
    void reset_to_default();

    // The dialog page shown (null while none was opened).
    CTarvos_Menu* current() const { return current_; }
    int type() const { return type_; }
    int cursor_state() const { return cursor_state_; }
    gadget_rect box() const { return box_; }

    // The opener's action, copied at the opening (null: none open).
    const action_request* opener() const { return open_ ? &opener_ : nullptr; }

private:
    void close();
    CTarvos_Menu* page_of(int type);
    Cmenu_action_button* confirming_button();

    command_proc_client* client_ = nullptr;
    command_proc_heap_client* heap_client_ = nullptr;
    CTarvos_Menu* current_ = nullptr;
    int product_line_ = 0;
    int variant_ = 0;
    CTarvos_Control* tree_ = nullptr;
    vxproc_menu_gadget_driver* renderer_ = nullptr;

    menu_pool_set<title_pool, button_pool, watch_pool> pools_;

    int cursor_state_ = 0;
    int type_ = 0;
    bool open_ = false;
    gadget_rect box_{0, 0, 0, 0};
    action_request opener_;
    int opener_second_caption_ = 0;

    CDialog_Confirm confirm_;
    CDialog_Network network_;
    CDialog_Clip_Settings clip_settings_;
    CDialog_Set_Standard set_standard_;
};
