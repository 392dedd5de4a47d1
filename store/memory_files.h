// The files of the memory store: memory files ("vxmem"), input-name files,
// ".name" files and the network settings file, with their paths. Every one
// of them is rewritten through file_io (board/file_io.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "board/unit_paths.h"
#include "state/switcher_state.h"

namespace memory_files {

inline constexpr const char* mems_dir = unit_paths::mems_dir;
inline constexpr const char* network_config_path = unit_paths::network_config_path;

// Numbers 1000 and above all name the system memory.
inline constexpr int32_t system_memory = 1000;
inline constexpr int32_t system_memory_hd = 1001;
inline constexpr int32_t system_memory_sd = 1002;

// "vxmem": type, four header words, then {parameter_id, raw value} pairs.
inline constexpr uint32_t vxmem_type = 3;
inline constexpr uint32_t vxmem_header_0 = 0x00C90008;
inline constexpr uint32_t vxmem_header_1 = 0x00010001;
inline constexpr uint32_t vxmem_header_2 = 1;
inline constexpr std::size_t vxmem_head_bytes = 5 * 4;
// No memory is anywhere near this (one holds some 12.5 KB).
inline constexpr std::size_t max_vxmem_bytes = 1 << 20;
// What vxmem_read reports after a good read.
inline constexpr int vxmem_status_ok = 102;

// Name records: u32 length, then 16 UTF-16LE units.
inline constexpr int name_units = 16;
struct name_record {
    uint32_t length;
    uint16_t units[name_units];
};
static_assert(sizeof(name_record) == 36, "a name record is 36 bytes");
inline constexpr int input_name_records = 16;
inline constexpr std::size_t input_names_bytes = input_name_records * sizeof(name_record);

std::string memory_path(int32_t number);       // vx%03d.mem, or system.mem from 1000 on
std::string name_path(int32_t number);         // vx%03d.name; "" from 1000 on (the system has none)
std::string input_names_path(int32_t number);  // input_names%03d.mem, or input_names.mem

// Reads the file at path into image (cleared first). False when it fails:
// no regular file of at most max_vxmem_bytes, a type other than 3, a short
// or mismatching header, no pairs, or a pair cut off at the end (a torn
// write); the state of `image` is then undefined and the reason printed.
// `status` is vxmem_status_ok after a good read and 0 after a failure.
[[nodiscard]] bool vxmem_read(const char* path, switcher_state& image, int& status);

// Type and header, with the software version word.
[[nodiscard]] bool write_vxmem_head(FILE* file, uint32_t software_version);

// The pairs of the parameter map's entries first .. first + count - 1 that
// name a word, values from image. False when a write failed.
[[nodiscard]] bool file_save_mem(const switcher_state& image, int32_t first, int32_t count, FILE* file);

// The older memories' chroma fix-up: a chroma key of M/E 1's first two keyers
// keys in mode 2.
void fix_up_old_keyers(switcher_state& image);

// The network settings file.
struct network_words {
    int32_t mode;  // 1 static, anything else DHCP
    uint32_t address;
    uint32_t mask;
    uint32_t gateway;
};
// Static mode: fills in a missing address, mask and gateway (a gateway
// always inside the subnet). Returns whether it is static mode.
bool apply_network_defaults(network_words& w);
// The file's text for words already through apply_network_defaults.
std::string network_config_text(const network_words& w);

}  // namespace memory_files
