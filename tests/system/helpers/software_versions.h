// Software versions for system tests: signed with build/sign_version and the
// test key, sent and installed over a command link as a panel sends them,
// and the unit's software root read back whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "panel/panel_client.h"

namespace vxtest {

struct version_files {
    uint32_t word = 0;
    std::string dir_name;                                    // "v1.2.3.4"
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes; the manifest and signature last
};

inline std::string file_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string version_dir_name(uint32_t v)
{
    return "v" + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
           std::to_string((v & 255) / 10) + "." + std::to_string((v & 255) % 10);
}

// The files (in order; "vxproc" executable) in scratch/<version dir>, signed.
// An empty dir_name tells that the signing failed.
inline version_files make_signed_version(const std::filesystem::path& scratch, uint32_t word,
                                         const std::vector<std::pair<std::string, std::string>>& files)
{
    namespace fs = std::filesystem;
    version_files v;
    v.word = word;
    const fs::path dir = scratch / version_dir_name(word);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        fs::permissions(dir / name, name == "vxproc" ? fs::perms(0755) : fs::perms(0644));
    }
    const std::string sign = std::string(VX_TOOLS_DIR) + "/sign_version --key '" + VX_SOURCE_DIR +
                             "/tools/keys/test_version_key.pem' '" + dir.string() + "' >/dev/null 2>&1";
    if (std::system(sign.c_str()) != 0)
        return v;
    v.dir_name = dir.filename().string();
    v.files = files;
    for (const char* name : {"manifest", "manifest.sig"})
        v.files.emplace_back(name, file_bytes(dir / name));
    return v;
}

// One software file: open, blocks, close, each answered ok.
inline bool send_software_file(panel::command_link& link, uint32_t version, const std::string& name,
                               const std::string& bytes)
{
    std::vector<uint8_t> reply;
    if (!link.call(16, {version, name == "vxproc" ? 1u : 0u}, reply, name + std::string(1, '\0')))
        return false;
    uint32_t seq = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 16000, ++seq) {
        const std::string piece = bytes.substr(at, 16000);
        if (!link.call(6, {static_cast<uint32_t>(piece.size()), seq}, reply, piece))
            return false;
    }
    return link.call(4, {}, reply);
}

inline bool install_version(panel::command_link& link, uint32_t version)
{
    std::vector<uint8_t> reply;
    return link.call(17, {version}, reply);
}

// Sends every file of the version, then asks for the install.
inline bool send_and_install(panel::command_link& link, const version_files& v)
{
    for (const auto& [name, bytes] : v.files)
        if (!send_software_file(link, v.word, name, bytes))
            return false;
    return install_version(link, v.word);
}

// Every entry under dir, by relative name: a file's mode and bytes, a
// link's target, or "dir". Links are not followed.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(dir).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "dir";
        } else {
            struct stat st {};
            ::stat(it->path().c_str(), &st);
            out[rel] = std::to_string(st.st_mode & 0777) + " " + file_bytes(it->path());
        }
    }
    return out;
}

}  // namespace vxtest
