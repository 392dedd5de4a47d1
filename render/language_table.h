// The menu's texts by id: three languages of 840 texts read at menu
// start-up from "language.txt" (UTF-16LE, one line per id, three columns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/stdstring.h"

constexpr int language_text_count = 840;
constexpr int language_count = 3;

// Allocates the table and reads "language.txt".
void load_language_table();
// A real table is some hundred kilobytes; its lines are short.
constexpr std::size_t max_language_bytes = 2u << 20;
constexpr std::size_t max_line_units = 4096;

// False when the file is missing, is no regular file of at most
// max_language_bytes, or has a line of more than max_line_units units
// (the reason is printed); the table is then empty.
[[nodiscard]] bool load_language_file(const char* path);
// The same from the file's bytes; false with the reason in why.
[[nodiscard]] bool load_language_data(const uint8_t* data, std::size_t size, std::string& why);
// Entry of the current language; "" for an id outside 0..839.
CStdStr get_language_string(int id);

// The language index (the menu pump writes the setting here every field);
// any value is kept and bounded when a text is looked up.
void set_language_index(int index);
