// The four dialogs' rows, boxes and the little arithmetic they need,
// apart from the page model that shows them.
#pragma once

#include <cstdint>

#include "menu/menu_page_rows.h"

namespace menu_dialogs {

enum dialog_type : int {
    type_confirm = 0,
    type_network = 3,
    type_clip_settings = 4,
    type_set_standard = 5,
};
bool valid_type(int type);

struct box {
    int x, y, width, height;
};
// The dialog's box on a canvas of this size; {0,0,0,0} for no dialog type.
box dialog_box(int type, int canvas_width, int canvas_height);

// The title button of an opened dialog.
struct title_style {
    int alignment;  // 0 left, 1 centred
    int width;
};
title_style dialog_title_style(int type);

// Row builds. The network dialog's octet buttons bind to these words,
// which the dialog maps to its own octet controls.
constexpr std::int32_t octet_word_base = -100;  // -100..-103 address, -104..-107 mask
inline bool is_octet_word(std::int32_t w) { return w <= octet_word_base && w > octet_word_base - 8; }
inline int octet_index(std::int32_t w) { return octet_word_base - w; }
// The address mode as the dialog offers it: a copy of the dialog's own, so
// that Cancel leaves the setting as it was.
constexpr std::int32_t address_mode_word = octet_word_base - 8;

void build_confirm(menu_pages::page_rows& rows);
void build_network(menu_pages::page_rows& rows);
void build_clip_settings(menu_pages::page_rows& rows);
void build_set_standard(menu_pages::page_rows& rows);

// Octets of an IPv4 word, most significant first, and back.
void split_octets(std::int32_t address, std::int32_t octets[4]);
std::int32_t join_octets(const std::int32_t octets[4]);
constexpr std::int32_t address_defaults[4] = {192, 168, 100, 101};
constexpr std::int32_t mask_defaults[4] = {255, 255, 255, 0};

// The set standard dialog offers standards 0 to 11, three a row.
constexpr int offered_standard_count = 12;
// The caption of an offered standard in the set standard dialog and on the
// Setup page; the others show the standard title (39).
int standard_caption(std::int32_t standard);
// The cell of an offered standard in the set standard dialog (row 2 to 5,
// column 0 to 2); the others give row -1.
struct cell {
    int row, column;
};
cell standard_cell(std::int32_t standard);

}  // namespace menu_dialogs
