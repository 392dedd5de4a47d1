// What the serial line needs of the on-screen menu: the keyboard panel's
// menu keys and page jumps go to it, and the panel asks whether it is shown.
// The menu sits above the serial driver, so it is handed down when the unit
// is wired.
#pragma once

// Menu command codes: the keys and commands the menu takes, from the
// keyboard panel, the command link and the unit itself.
namespace menu_command_code {
constexpr int menu = 1;
constexpr int up = 2;
constexpr int down = 3;
constexpr int left = 4;
constexpr int right = 5;
constexpr int select = 6;
static_assert(select - menu == 5, "the keyboard panel's six menu buttons send these in order");
constexpr int go_to_page = 7;  // page in bits 0-3, sub-index in bits 4-7
constexpr int reset_to_default = 8;
constexpr int update = 9;
constexpr int refresh = 10;
constexpr int open_confirm = 11;  // param: the asking button (menu_button_ref)
constexpr int dialog_yes = 12;
constexpr int dialog_no = 13;
constexpr int open_network = 14;  // param: the button
constexpr int open_clip_settings = 15;
constexpr int open_set_standard = 16;
constexpr int set_renderer_standard = 18;  // a hardware standard, or -1
}  // namespace menu_command_code

class menu_keys {
public:
    virtual void add_command(int command, int param) = 0;
    virtual bool is_menu_on() const = 0;

protected:
    ~menu_keys() = default;
};
