// Memory files for system tests, built and read from outside the unit: a
// type word, four header words (the last one the software version), then
// {parameter id, raw value} pairs, every word little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"

namespace vxtest {

inline constexpr uint32_t memory_file_type = 3;
inline constexpr uint32_t memory_header_0 = 0x00C90008;
inline constexpr uint32_t memory_header_1 = 0x00010001;
inline constexpr uint32_t memory_header_2 = 1;
inline constexpr uint32_t memory_software_version = 0x01030013;
inline constexpr std::size_t memory_head_bytes = 5 * 4;

inline void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// Word k of a file's bytes.
inline uint32_t word_of(const std::string& bytes, std::size_t k)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[4 * k + std::size_t(i)]);
    return v;
}

// A memory file as the unit writes one, holding these pairs; header_1 may
// be given to make one the unit refuses.
inline std::string memory_file(const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                               uint32_t header_1 = memory_header_1)
{
    std::string out;
    for (uint32_t w : {memory_file_type, memory_header_0, header_1, memory_header_2, memory_software_version})
        put32(out, w);
    for (const auto& [id, value] : pairs) {
        put32(out, id);
        put32(out, value);
    }
    return out;
}

// The value a memory file holds for a parameter id; nullopt when the file
// is not a whole memory or lacks the id.
inline std::optional<uint32_t> memory_value(const std::string& bytes, uint32_t wanted)
{
    if (bytes.size() < memory_head_bytes || (bytes.size() - memory_head_bytes) % 8 != 0 ||
        word_of(bytes, 0) != memory_file_type)
        return std::nullopt;
    for (std::size_t k = 5; k + 1 < bytes.size() / 4; k += 2)
        if (word_of(bytes, k) == wanted)
            return word_of(bytes, k + 1);
    return std::nullopt;
}

// A requester's memory block command over a command link: number, then
// command, then a wait for the command word to go back to 0; the result, or
// memory_not_done when the link failed or the unit never finished.
inline constexpr uint32_t memory_not_done = 4;  // a result the unit never gives
inline uint32_t memory_block_command(panel::command_link& link, uint32_t number, uint32_t command)
{
    constexpr uint32_t mem_number = 8u << 16, mem_command = 8u << 16 | 1, mem_result = 8u << 16 | 3;
    if (!link.set_values({{mem_number, number}, {mem_result, memory_not_done}}) ||
        !link.set_values({{mem_command, command}}))
        return memory_not_done;
    uint32_t result = memory_not_done;
    eventually([&] {
        std::vector<panel::pair> got;
        if (!link.get_values({mem_command, mem_result}, got) || got.size() != 2)
            return true;
        result = got[0].value == 0 ? got[1].value : memory_not_done;
        return result != memory_not_done;
    });
    return result;
}

}  // namespace vxtest
