// The menu's texts by id: three languages of 840 texts read at menu
// start-up from "language.txt" (UTF-16LE, one line per id, three columns).
#pragma once

#include <cstdio>

#include "vxproc_menu_system/stdstring.h"

constexpr int language_text_count = 840;
constexpr int language_count = 3;

// Allocates the table and reads "language.txt".
void load_language_table();
// False when the file cannot be opened; the table then stays empty.
bool load_language_file(const char* path);
// The same from an open file, which it closes.
void load_language_stream(FILE* f);
// Entry of the current language; "" for an id outside 0..839.
CStdStr get_language_string(int id);

// The language index (the menu pump writes the setting here every field);
// any value is kept and bounded when a text is looked up.
void set_language_index(int index);
int language_index();
