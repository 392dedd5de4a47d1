// The user items whose files change together (board/item_changes.h,
// item_change): a still (picture, thumbnail, name), a clip or an animated
// logo (frames, thumbnail, name, settings), a logo, a memory with its name
// and input names, the system memory with its input names, a multiviewer
// layout. Every writer of an item commits under the item's key.
#pragma once

#include <string>

#include "board/file_io.h"
#include "board/item_changes.h"

namespace user_items {

// "<folder>/<stem>" of the item a file under the user data belongs to:
// "stills/still012", "clips/clip003" (for every frame too), "mems/vx005"
// (also for "input_names005.mem"), "mems/system" (for "system.mem" and
// "input_names.mem"). The folder and file name of the path otherwise.
std::string key_of(const std::string& path);

// Before a read of a file of an item: false (said on the console) while a
// change of the item that could neither finish nor be undone stays
// unsettled, or while another writer holds a change of it past
// items::item_wait_bound; the reader then fails as for a missing file.
// Not for a taker that keeps time (it may wait that long).
[[nodiscard]] bool readable(const std::string& path);
// The same for a reader that comes back later: never waits, held while
// another writer holds a change of the item now.
[[nodiscard]] items::read_turn read_turn_now(const std::string& path);

// The frame files a load counts, from 000: every one a delete or an import
// must leave nothing of.
inline constexpr int clip_frame_files = 240;
inline constexpr int ani_logo_frame_files = 200;

}  // namespace user_items
