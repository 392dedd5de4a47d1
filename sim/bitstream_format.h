// The virtual FPGAs' bitstream format (the project's own), header-only so that
// tools/make_bitstream, the FPGA models and tests share one definition.
//
// File layout:
//   a text preamble without any 0xFF byte (what a .bit header would be),
//   the four bytes FF FF FF FF (the loader stops at the first 0xFF and drops
//   three more bytes, the FPGA loader),
//   then big-endian 32-bit words, each sent by the loader with the word
//   transform of the FPGA loader and undone by the FPGA model:
//     magic   0x56585342 ("VXSB")
//     id      fpga << 24 | variant << 16 | version   (fpga 0 input, 1 switcher;
//             variant 0 "tarvos2x_*_ic.bit", 1 "tarvos2x_switcher_b_ic.bit";
//             version is what status index 4 then reads back)
//     length  number of payload words (1 to max_payload_words)
//     payload length words
//     crc     CRC-32 (IEEE 802.3, as zlib's crc32) of the big-endian bytes of
//             id, length and payload
// The loader's finishing words 0xFFFFFFFF follow; the first one after a
// complete, valid stream for that FPGA raises INIT and DONE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/unit_paths.h"

namespace vxsim::bitstream {

constexpr uint32_t magic = 0x56585342u;
constexpr uint32_t finish_word = 0xFFFFFFFFu;
constexpr uint32_t max_payload_words = 1u << 24;
constexpr uint32_t default_payload_words = 16384;  // 64 KiB: quick under qemu and sanitizers

// The three files of a unit root and what they carry.
struct FileSpec {
    const char* name;
    unsigned fpga;
    unsigned variant;
    uint32_t version;
};
constexpr FileSpec files[3] = {
    {unit_paths::input_bitstream_file, 0, 0, 0x0101},
    {unit_paths::switcher_bitstream_file, 1, 0, 0x0201},
    {unit_paths::switcher_b_bitstream_file, 1, 1, 0x0302},
};

inline uint32_t id_word(unsigned fpga, unsigned variant, uint32_t version)
{
    return (fpga & 0xFFu) << 24 | (variant & 0xFFu) << 16 | (version & 0xFFFFu);
}
inline unsigned id_fpga(uint32_t id) { return id >> 24; }
inline unsigned id_variant(uint32_t id) { return (id >> 16) & 0xFFu; }
inline uint32_t id_version(uint32_t id) { return id & 0xFFFFu; }

constexpr uint8_t reverse_bits_of(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = static_cast<uint8_t>((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    b = static_cast<uint8_t>((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
    return b;
}

// Tables for the words of a stream: the model undoes and checks every one.
struct Tables {
    uint8_t reversed[256];
    uint32_t crc[256];
};
constexpr Tables make_tables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        t.reversed[i] = reverse_bits_of(static_cast<uint8_t>(i));
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t.crc[i] = c;
    }
    return t;
}
inline constexpr Tables tables = make_tables();

inline uint8_t reverse_bits(uint8_t b) { return tables.reversed[b]; }

// the FPGA loader: file bytes b0 b1 b2 b3 are sent as the value whose bytes, lowest
// first, are r(b1), r(b0), r(b3), r(b2).
inline uint32_t transform(const uint8_t b[4])
{
    return uint32_t(reverse_bits(b[1])) | uint32_t(reverse_bits(b[0])) << 8 | uint32_t(reverse_bits(b[3])) << 16 |
           uint32_t(reverse_bits(b[2])) << 24;
}

// The inverse: the big-endian file word (b0 << 24 | b1 << 16 | b2 << 8 | b3)
// that a sent value came from.
inline uint32_t file_word(uint32_t sent)
{
    uint8_t c0 = sent & 0xFFu, c1 = (sent >> 8) & 0xFFu, c2 = (sent >> 16) & 0xFFu, c3 = sent >> 24;
    uint8_t b1 = reverse_bits(c0), b0 = reverse_bits(c1), b3 = reverse_bits(c2), b2 = reverse_bits(c3);
    return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

// The value the loader sends for a big-endian file word.
inline uint32_t sent_word(uint32_t file)
{
    const uint8_t b[4] = {uint8_t(file >> 24), uint8_t(file >> 16), uint8_t(file >> 8), uint8_t(file)};
    return transform(b);
}

// CRC-32 (reflected 0xEDB88320, initial and final 0xFFFFFFFF), continued from crc.
inline uint32_t crc32_update(uint32_t crc, const uint8_t* p, std::size_t n)
{
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = (crc >> 8) ^ tables.crc[(crc ^ p[i]) & 0xFFu];
    return ~crc;
}
inline uint32_t crc32_word(uint32_t crc, uint32_t w)
{
    const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    return crc32_update(crc, b, 4);
}

// Deterministic payload word i of a stream (xorshift of the id and index).
inline uint32_t payload_word(uint32_t id, uint32_t i)
{
    uint32_t x = id * 2654435761u ^ (i + 0x9E3779B9u) * 40503u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// How a stream is spoiled, for tests.
enum class Fault { none, corrupt, wrong_fpga, truncated, bad_magic };

// The big-endian words after the synchronisation bytes.
inline std::vector<uint32_t> stream_words(unsigned fpga, unsigned variant, uint32_t version,
                                          uint32_t payload_words = default_payload_words, Fault fault = Fault::none)
{
    if (payload_words == 0)
        payload_words = 1;
    unsigned id_fpga_field = fault == Fault::wrong_fpga ? (fpga ^ 1u) : fpga;
    uint32_t id = id_word(id_fpga_field, variant, version);
    std::vector<uint32_t> w;
    w.reserve(payload_words + 4);
    w.push_back(fault == Fault::bad_magic ? (magic ^ 0x00010000u) : magic);
    w.push_back(id);
    w.push_back(payload_words);
    uint32_t crc = crc32_word(crc32_word(0, id), payload_words);
    for (uint32_t i = 0; i < payload_words; ++i) {
        uint32_t p = payload_word(id, i);
        crc = crc32_word(crc, p);
        w.push_back(p);
    }
    w.push_back(crc);
    if (fault == Fault::corrupt)
        w[3 + payload_words / 2] ^= 0x00000100u;  // CRC no longer matches
    if (fault == Fault::truncated)
        w.resize(w.size() / 2);
    return w;
}

// The whole file.
inline std::vector<uint8_t> file_bytes(unsigned fpga, unsigned variant, uint32_t version,
                                       uint32_t payload_words = default_payload_words, Fault fault = Fault::none)
{
    char pre[160];
    int n = std::snprintf(pre, sizeof pre, "VXSIM virtual bitstream\nfpga=%u variant=%u version=0x%04x words=%u\n",
                          fpga, variant, unsigned(version & 0xFFFFu), unsigned(payload_words));
    std::vector<uint8_t> out(pre, pre + (n > 0 ? n : 0));
    for (int i = 0; i < 4; ++i)
        out.push_back(0xFF);
    for (uint32_t w : stream_words(fpga, variant, version, payload_words, fault)) {
        out.push_back(uint8_t(w >> 24));
        out.push_back(uint8_t(w >> 16));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

}  // namespace vxsim::bitstream
