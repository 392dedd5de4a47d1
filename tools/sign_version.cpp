// sign_version: writes and signs the manifest of a software version
// directory, so that the unit installs it.
//
//   sign_version --key KEY.pem [--version 0x01020022] DIR
//
// Every regular file of DIR (but the manifest and its signature) is listed
// with its size, SHA-256 and the mode the unit gives it (0755 when any
// execute bit is set, else 0644). The version defaults to the one DIR's name
// spells ("v1.2.3.4").
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "remote/software_manifest.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. Only a failed open returns false, and out then keeps what it
// held. An empty file gives an empty string and true: inserting nothing sets the fail bit of s,
// which is not looked at.
bool read_file(const fs::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Replaces what the file held. The flush comes before the result is taken, so that an error in
// writing out buffered bytes counts too, not only one in filling the buffer.
bool write_file(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out.flush());
}

bool version_of_name(const std::string& name, uint32_t& version)
{
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(name.c_str(), "v%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 25 ||
        d > 9 || c * 10 + d > 255)
        return false;
    version = a << 24 | b << 16 | (c * 10 + d);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Writes and signs the manifest of a software version directory"};
    std::string key_path, version_text, dir;
    app.add_option("--key", key_path, "Ed25519 private key (PEM)")->required();
    app.add_option("--version", version_text, "version word, hexadecimal (default: from DIR's name)")
        ->check(tools::hex_word());
    app.add_option("dir", dir, "the version directory")->required();
    if (const int end = tools::parse_command_line(app, "sign_version", argc, argv); end >= 0)
        return end;

    uint32_t version = 0;
    // A given --version wins, and the directory's name is then not looked at. Without it DIR must
    // end in the name itself: after a trailing slash filename() is empty and the run ends with
    // status 2.
    if (!version_text.empty()) {
        version = static_cast<uint32_t>(std::stoul(version_text, nullptr, 16));
    } else if (!version_of_name(fs::path(dir).filename().string(), version)) {
        std::cerr << "sign_version: give --version; " << dir << " is not named vA.B.C.D\n";
        return 2;
    }

    std::vector<software_manifest::entry> entries;
    std::error_code ec;
    // If the directory cannot be opened, ec is set and the iterator equals the end, so the loop is
    // skipped and the test after it reports the error.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name == software_manifest::manifest_name || name == software_manifest::signature_name)
            continue;
        // is_regular_file() follows links, so a link to a file needs the second test. A
        // subdirectory ends the run as well, rather than being left out of the manifest unnoticed.
        if (!e.is_regular_file() || e.is_symlink()) {
            std::cerr << "sign_version: " << name << " is not a plain file\n";
            return 1;
        }
        std::string bytes;
        if (!read_file(e.path(), bytes)) {
            std::cerr << "sign_version: cannot read " << name << "\n";
            return 1;
        }
        const auto perms = fs::status(e.path()).permissions();
        const bool executable =
            (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
        // Size and hash come from the same bytes in memory, so they agree with each other.
        entries.push_back({name, bytes.size(),
                           executable ? software_manifest::executable_mode : software_manifest::plain_mode,
                           software_manifest::sha256_hex(bytes)});
    }
    if (ec) {
        std::cerr << "sign_version: cannot list " << dir << ": " << ec.message() << "\n";
        return 1;
    }

    std::string key, signature;
    if (!read_file(key_path, key)) {
        std::cerr << "sign_version: cannot read " << key_path << "\n";
        return 1;
    }
    // The signature is made over this exact string, which is also what gets written. Signing comes
    // before both writes, so a bad key leaves the directory as it was.
    const std::string manifest = software_manifest::format(version, entries);
    if (!software_manifest::sign(key, manifest, signature)) {
        std::cerr << "sign_version: " << key_path << " is no Ed25519 private key\n";
        return 1;
    }
    if (!write_file(fs::path(dir) / software_manifest::manifest_name, manifest) ||
        !write_file(fs::path(dir) / software_manifest::signature_name, signature)) {
        std::cerr << "sign_version: cannot write the manifest\n";
        return 1;
    }
    std::printf("signed %s: version 0x%08x, %zu files\n", dir.c_str(), static_cast<unsigned>(version), entries.size());
    return 0;
}
