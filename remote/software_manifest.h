// The signed manifest that shows a software version's files complete and
// authentic before "current" is switched to it.
//
// A version directory holds "manifest" and "manifest.sig" besides its files.
// "manifest" is text:
//   vxproc software manifest 1
//   version 0x%08x
//   file <sha-256, 64 lowercase hex> <mode, 3 octal digits> <size> <name>
// with one file line per file, sorted by name; "manifest.sig" is the 64-byte
// Ed25519 signature of the manifest's bytes. The unit holds only the public
// key (PEM).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace software_manifest {

constexpr const char* manifest_name = "manifest";
constexpr const char* signature_name = "manifest.sig";
constexpr std::size_t signature_size = 64;
constexpr std::size_t max_manifest_size = 1 << 20;
// Modes the unit gives uploaded files.
constexpr unsigned executable_mode = 0755;
constexpr unsigned plain_mode = 0644;

struct entry {
    std::string name;
    uint64_t size = 0;
    unsigned mode = 0;
    std::string sha256;  // lowercase hex
};

// One plain file name: 1 to 255 bytes, no "/" and no NUL, not "." or "..".
bool plain_file_name(const std::string& name);

// "v%d.%d.%d.%d" of a version word: top byte, next byte, low byte / 10 and
// low byte mod 10.
std::string version_dir_name(uint32_t version);

std::string format(uint32_t version, std::vector<entry> entries);
// False for anything but the exact form above (duplicate or non-plain names
// included).
[[nodiscard]] bool parse(const std::string& text, uint32_t& version, std::vector<entry>& entries);

std::string hex(const uint8_t* bytes, std::size_t n);
// SHA-256 of bytes in memory, as hex.
std::string sha256_hex(const std::string& bytes);

// The Ed25519 signature of message with a PEM private key (the signing
// tool and tests; the unit only verifies).
[[nodiscard]] bool sign(const std::string& private_key_pem, const std::string& message, std::string& signature);

// Checks the version directory (a firmware path) against its manifest,
// signature and the public key file. why says what failed.
[[nodiscard]] bool verify_directory(const std::string& dir, uint32_t version, const std::string& key_path,
                                    std::string& why);

}  // namespace software_manifest
