// The panels some menu pages draw besides their buttons: the system
// information line (model, software, FPGA, keyboard-panel and OS versions)
// and three picture icons (previous, current and next still, clip, logo or
// animated logo) with their numbers and names.
//
// A page owns one info_panel_page, fills in what it shows (set_info_panel
// on the page sets kind and data) and calls draw_info_panel whenever it
// draws. Everything runs on the menu thread; thumbnails and names are read
// from their files on every draw.
#pragma once

#include <cstdint>
#include <cstdio>

class vxproc_menu_gadget_driver;
class CVX_Version_Info;
class CControl_Object;

// Panel kinds of a page.
namespace info_panel_kind {
constexpr int none = 0;
constexpr int system_info = 1;
constexpr int still_icons = 3;
constexpr int clip_icons = 4;
constexpr int logo_icons = 5;
constexpr int ani_logo_icons = 6;
}  // namespace info_panel_kind

// Picture kinds of the icon panels and their files.
namespace picture_kind {
constexpr int still = 1;
constexpr int clip = 2;
constexpr int logo = 3;
constexpr int ani_logo = 4;
}  // namespace picture_kind

constexpr int icon_width = 192;
constexpr int icon_height = 108;
constexpr int icon_pixels = icon_width * icon_height;  // 20,736
constexpr int mini_icon_width = 96;
constexpr int mini_icon_height = 54;
constexpr int mini_icon_pixels = mini_icon_width * mini_icon_height;  // 5,184
constexpr int picture_name_units = 16;

// What a page hands the panels. The icon buffer keeps the last thumbnail
// read: a short version-1 file overwrites only its start.
struct info_panel_page {
    vxproc_menu_gadget_driver* gadget = nullptr;  // the overlay renderer
    int product_line = 0;                         // the page's copy: 3 or 4
    int panel_kind = info_panel_kind::none;
    // Kind 1: the version information group (software, FPGA, keyboard and
    // model variant words are read through its controls).
    const CVX_Version_Info* version = nullptr;
    // Kinds 3 to 6: the first control of the page's group, the number
    // selected on the page (the current icon).
    const CControl_Object* number = nullptr;
    uint32_t icon[icon_pixels] = {};  // 0x00RRGGBB
};

// By the page's kind: system information, the icons (picture kind = panel
// kind - 2), or nothing.
void draw_info_panel(info_panel_page& page);
void draw_system_info(info_panel_page& page);
void draw_picture_icons(info_panel_page& page, int kind);
// Loads a thumbnail into page.icon; returns its version (0: 96 x 54, 1:
// 192 x 108). A missing file zeroes the whole buffer and gives 0.
int read_mini_picture(info_panel_page& page, int kind, int number);
// The name of a picture: at most 16 characters, then zeros up to and
// including out[16], so out is always a terminated string; empty when the
// file is missing.
void read_picture_name(info_panel_page& page, int kind, int number, wchar_t out[picture_name_units + 1]);
// Bytes in an open file; leaves it at its start. -1 when it cannot seek.
long file_size(FILE* f);
