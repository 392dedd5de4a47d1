// Where software versions arrive and how one becomes a version directory.
//
// A version never arrives in place: its files go into a staging directory
// ".staging<link>.<n>" of the software root that belongs to one link (or
// one USB upgrade) and one version. The install checks the staged tree
// completely against the manifest and signature that came with it; only a
// tree that passes is renamed whole into place as "v%d.%d.%d.%d" (an
// earlier directory of that version is swapped out in the same step and
// removed), and then "current" is switched in one rename. A refused tree is
// removed. Staging directories that a power cut left behind are removed at
// start-up, before any link opens.
#pragma once

#include <cstdint>
#include <string>

namespace software_install {

constexpr const char* software_root = "/home/tarvos2/software";
constexpr const char* staging_prefix = ".staging";

// A new, empty staging directory for link; its path in dir.
[[nodiscard]] bool make_staging(unsigned link, std::string& dir);

// Checks the staged tree against its signed manifest for version, moves it
// into place and points "current" at it. Whatever the outcome, staged is
// gone afterwards. why says what failed.
[[nodiscard]] bool install(const std::string& staged, uint32_t version, const std::string& key_path, std::string& why);

// Removes a staging directory and what it holds (no link is followed).
void remove_tree(const std::string& path);

// Start-up: removes every staging directory of the software root.
void remove_abandoned_staging();

}  // namespace software_install
