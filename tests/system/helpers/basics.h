// What many system tests share: a parameter id by group and field, a file's
// bytes, and a file written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vxtest {

// Instance 0 of field `field` of group `group` (group.0.field).
inline constexpr uint32_t id(uint32_t group, uint32_t field) { return (group << 16) | field; }

// The file's bytes; "" when it cannot be read.
inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes b as the whole file, making its folder first.
inline void save(const std::filesystem::path& p, const std::string& b)
{
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(b.data(), static_cast<std::streamsize>(b.size()));
}

}  // namespace vxtest
