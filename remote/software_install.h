// Where software versions arrive and how one becomes a version directory.
//
// A version never arrives in place: its files go into a staging directory
// ".staging<link>.<n>" of the software root that belongs to one link (or
// one USB upgrade) and one version. The install checks the staged tree
// completely against the manifest and signature that came with it; only a
// tree that passes is renamed whole into place as "v%d.%d.%d.%d" (an
// earlier directory of that version is swapped out in the same step and
// removed), and then "current" is switched in one rename. A refused tree is
// removed. What a power cut left of this work in the software root (staging
// directories, uploads to the root, the new link not yet renamed) is removed
// at start-up, before any link opens; a version directory is never touched.
#pragma once

#include <cstdint>
#include <string>

#include "board/unit_paths.h"

namespace software_install {

constexpr const char* software_root = unit_paths::software_dir;
constexpr const char* staging_prefix = ".staging";
// An upload's temporary: "<prefix><link>.<n>" beside the file it becomes.
constexpr const char* upload_prefix = ".upload";
// "current" to be, before its rename over "current".
constexpr const char* current_temp_name = ".current.new";

// Whether name is "<prefix><digits>.<digits>": a name only the unit gives.
bool unit_temp_name(const std::string& name, const char* prefix);

// A new, empty staging directory for link; its path in dir.
[[nodiscard]] bool make_staging(unsigned link, std::string& dir);

// Checks the staged tree against its signed manifest for version, moves it
// into place and points "current" at it. Whatever the outcome, staged is
// gone afterwards. why says what failed.
[[nodiscard]] bool install(const std::string& staged, uint32_t version, const std::string& key_path, std::string& why);

// Removes a staging directory and what it holds (no link is followed).
void remove_tree(const std::string& path);

// Start-up: removes, in the software root only, the staging directories,
// the uploads and the unfinished link that a cut left, each by its name.
void remove_leftovers();

}  // namespace software_install
