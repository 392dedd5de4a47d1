// What the serial line needs of the on-screen menu: the keyboard panel's
// menu keys and page jumps go to it, and the panel asks whether it is shown.
// The menu sits above the serial driver, so it is handed down when the unit
// is wired.
#pragma once

class menu_keys {
public:
    virtual void add_command(int command, int param) = 0;
    virtual bool is_menu_on() const = 0;

protected:
    ~menu_keys() = default;
};
