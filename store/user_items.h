// The user items whose files change together (board/file_io.h,
// item_change): a still (picture, thumbnail, name), a clip or an animated
// logo (frames, thumbnail, name, settings), a logo, a memory with its name
// and input names, the system memory with its input names, a multiviewer
// layout. Every writer of an item commits under the item's key.
#pragma once

#include <string>

namespace user_items {

// "<folder>/<stem>" of the item a file under the user data belongs to:
// "stills/still012", "clips/clip003" (for every frame too), "mems/vx005"
// (also for "input_names005.mem"), "mems/system" (for "system.mem" and
// "input_names.mem"). The folder and file name of the path otherwise.
std::string key_of(const std::string& path);

}  // namespace user_items
