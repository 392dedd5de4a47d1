// Import of user files from the USB stick into the unit's user data.
//
// The import tree on the stick is
// "/home/tarvos2/usb/Quellaron/qx7400/user_data/import" with the unit's own
// layout below it ("mems", "stills", "clips", "logos", "ani_logos",
// "multiv"). Everything runs synchronously in the caller's thread (the menu
// thread); progress goes to the first multiviewer's status line.
#pragma once

#include <string>

#include "board/unit_paths.h"

namespace usb_import {

// File kinds (the catalogue's types).
constexpr int memories = 0;
constexpr int stills = 1;
constexpr int clips = 2;
constexpr int logos = 3;
constexpr int ani_logos = 4;
constexpr int layouts = 5;

constexpr const char* stick_root = unit_paths::usb_import_dir;
constexpr const char* unit_root = unit_paths::user_data_dir;
constexpr int max_frames = 150;

// Sub-kinds of gen_file_name: which file of an item.
enum sub_kind { mem_file, mem_name, input_names, pic, mini, name, info, layout_txt };

// "<root>/<kind dir>/<pattern>" of item number (and frame, for clip and
// animated-logo pictures; frame < 0 picks the unframed pattern). "" for a
// combination that names no file.
std::string gen_file_name(const std::string& root, int type, sub_kind sub, int number, int frame = -1);

}  // namespace usb_import

// Mounts the stick, tells whether its import tree holds the kind's directory
// and unmounts it again. type 0 to 5; false for any other.
bool mount_usb_import(int type);

// Mounts the stick and imports every item of the kind it holds; unmounts
// afterwards. False when there is no stick, import tree or kind directory
// (nothing copied, nothing posted), and when any item failed. An imported
// item replaces the unit's item whole, or, when one of its files fails to
// copy or to go in, leaves it as it was: the console names the item and
// the step that failed, the status line shows it (message 36 {type,
// number}) and the import goes on with the next item.
[[nodiscard]] bool import_user_files(int type);

// Copies one multiviewer layout (the stick must be mounted). True when the
// layout file was copied.
[[nodiscard]] bool import_data_multiv(int number);
