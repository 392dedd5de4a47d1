// make_usb_stick: fills a folder (a USB stick, or VXSIM_USB of the virtual
// board) with what the unit imports or installs from a stick.
//
//   make_usb_stick import --from USER_DATA --stick DIR [--memories 1,2] [--stills 5]
//                  [--clips 3] [--logos 0] [--ani-logos 1] [--layouts 0]
//     copies those items of a unit's user data ("/home/tarvos2/user_data" of
//     a unit, with its mems, stills, clips, ... folders) into the stick's
//     import tree.
//
//   make_usb_stick software --key KEY.pem --version 0x01020022 [--kernel 0x0]
//                  --stick DIR [--exec NAME]... FILE...
//     copies the files into the stick's software tree, signs their manifest
//     for the version and writes "file_list.txt". A file is executable when
//     named by --exec or when it has an execute bit.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "board/unit_paths.h"
#include "remote/software_manifest.h"
#include "usb/file_list.h"
#include "usb/usb_import.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, which matters because the software branch hashes and
// signs what it reads here. A file that cannot be opened gives false and leaves out unchanged. An
// empty file gives an empty string and true, since the failbit that an empty insertion sets on the
// string stream is not looked at.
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

// Flushing before the stream is tested makes an error in the buffered tail, such as a full stick,
// show in the result. A failed open also ends as false, because the stream keeps its failed state
// through the write.
bool write_file(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out.flush());
}

// Copies the files of item n that the unit has; false when its main file is missing.
bool copy_item(const std::string& from, const std::string& to, int type, int n, int& files)
{
    using namespace usb_import;
    // Pairs of file kind and frame number, with -1 for a file that has no frame. For stills, logos
    // and layouts the first pair is the main file, so the order within those lists matters.
    std::vector<std::pair<sub_kind, int>> subs;
    switch (type) {
    case memories: subs = {{mem_file, -1}, {mem_name, -1}, {input_names, -1}}; break;
    case stills:
    case logos: subs = {{pic, -1}, {mini, -1}, {name, -1}}; break;
    case clips:
    case ani_logos:
        subs = {{mini, -1}, {name, -1}, {info, -1}};
        // Tries each possible frame rather than stopping at the first gap, so a clip with frames
        // 0, 1 and 3 has all three copied.
        for (int f = 0; f < max_frames; ++f)
            subs.push_back({pic, f});
        break;
    default: subs = {{layout_txt, -1}}; break;
    }
    bool main_found = false;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const fs::path src = gen_file_name(from, type, subs[i].first, n, subs[i].second);
        const fs::path dst = gen_file_name(to, type, subs[i].first, n, subs[i].second);
        // A missing side file, such as a name or a thumbnail, is no error: the item just goes
        // without it.
        if (!fs::is_regular_file(src))
            continue;
        // An item counts as present by one file: a memory by mem_file, a clip or animated logo by
        // frame 0, the rest by the first pair of their list. A clip's first pair is its mini
        // picture, so position alone would not do for it.
        const bool is_main = (type == memories && subs[i].first == mem_file) ||
                             ((type == clips || type == ani_logos) && subs[i].second == 0) ||
                             (type != memories && type != clips && type != ani_logos && i == 0);
        main_found = main_found || is_main;
        fs::create_directories(dst.parent_path());
        // Replacing existing files lets the tool run again on the same stick. Files there from an
        // earlier run that have no new copy are left in place.
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
        ++files;
    }
    return main_found;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Makes the import tree or the software tree of a USB stick"};
    // Exactly one subcommand has to be given, which is why a run that is not import can be taken
    // as software further down.
    app.require_subcommand(1);

    std::string stick, from;
    // The index doubles as the item type handed to copy_item, so the order here has to agree with
    // dirs below and with the type values of usb_import.
    std::vector<int> items[6];
    CLI::App* imp = app.add_subcommand("import", "copy unit items into the stick's import tree");
    imp->add_option("--from", from, "a unit's user-data folder (home/tarvos2/user_data)")->required();
    imp->add_option("--stick", stick, "the stick's folder")->required();
    imp->add_option("--memories", items[0], "memory numbers")->delimiter(',');
    imp->add_option("--stills", items[1], "still numbers")->delimiter(',');
    imp->add_option("--clips", items[2], "clip numbers")->delimiter(',');
    imp->add_option("--logos", items[3], "logo numbers")->delimiter(',');
    imp->add_option("--ani-logos", items[4], "animated logo numbers")->delimiter(',');
    imp->add_option("--layouts", items[5], "multiviewer layout numbers")->delimiter(',');

    std::string key_path, version_text, kernel_text = "0";
    std::vector<std::string> files, exec_names;
    CLI::App* sw = app.add_subcommand("software", "write a signed software tree with its file list");
    sw->add_option("--key", key_path, "Ed25519 private key (PEM)")->required();
    sw->add_option("--version", version_text, "version word, hexadecimal (0x01020022 is v1.2.3.4)")
        ->required()
        ->check(tools::hex_word());
    sw->add_option("--kernel", kernel_text, "kernel version word, hexadecimal")->check(tools::hex_word());
    // Shares its variable with the import option. The two cannot clash, as one run parses one
    // subcommand.
    sw->add_option("--stick", stick, "the stick's folder")->required();
    sw->add_option("--exec", exec_names, "names of files that are executable");
    sw->add_option("files", files, "the version's files")->required();
    // A result of 0 or more is the exit status of a run that ends here; a negative one means go
    // on.
    if (const int end = tools::parse_command_line(app, "make_usb_stick", argc, argv); end >= 0)
        return end;

    // The filesystem calls and stoul report failure by throwing, so one handler turns their errors
    // into a message and status 1.
    try {
        if (imp->parsed()) {
            // Joined as plain text: no separator is put between the two parts.
            const std::string to = stick + unit_paths::stick_import_dir.c_str();
            static const char* const dirs[6] = {unit_paths::mems_folder,      unit_paths::stills_folder,
                                                unit_paths::clips_folder,     unit_paths::logos_folder,
                                                unit_paths::ani_logos_folder, unit_paths::multiv_folder};
            int copied = 0;
            for (int type = 0; type < 6; ++type) {
                if (!items[type].empty())
                    fs::create_directories(fs::path(to) / dirs[type]);
                for (int n : items[type]) {
                    // The range test comes first, so a number outside 0 to 999 is not turned into
                    // a file name. The first item that fails ends the run, and what was copied
                    // before it stays on the stick.
                    if (n < 0 || n > 999 || !copy_item(from, to, type, n, copied)) {
                        std::cerr << "make_usb_stick: " << dirs[type] << " item " << n << " is not in " << from << "\n";
                        return 1;
                    }
                }
            }
            std::printf("import tree %s: %d files\n", to.c_str(), copied);
            return 0;
        }

        // Base 16 takes the text with or without 0x: "10" and "0x10" both give 16.
        const uint32_t version = static_cast<uint32_t>(std::stoul(version_text, nullptr, 16));
        const uint32_t kernel = static_cast<uint32_t>(std::stoul(kernel_text, nullptr, 16));
        const fs::path dir = fs::path(stick) / "Quellaron/software/qx7400";
        fs::create_directories(dir);
        std::vector<software_manifest::entry> entries;
        std::vector<file_list::file_entry> listed;
        for (const std::string& f : files) {
            const fs::path src(f);
            // The software folder is flat: build/bin/app is stored as app, and --exec is compared
            // with that bare name.
            const std::string name = src.filename().string();
            std::string bytes;
            if (!software_manifest::plain_file_name(name) || name.size() > file_list::max_name ||
                !read_file(src, bytes)) {
                std::cerr << "make_usb_stick: cannot take " << f << "\n";
                return 1;
            }
            bool executable = false;
            for (const std::string& e : exec_names)
                executable = executable || e == name;
            // The mode is read from the source because write_file copies contents alone. The
            // execute bit reaches the unit through the manifest and the list, not through the mode
            // of the copy.
            const auto perms = fs::status(src).permissions();
            executable =
                executable ||
                (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
            if (!write_file(dir / name, bytes)) {
                std::cerr << "make_usb_stick: cannot write " << (dir / name) << "\n";
                return 1;
            }
            // Size and digest come from the same buffer that was just written, so they describe
            // the copy even if the source file changes meanwhile.
            entries.push_back({name, bytes.size(),
                               executable ? software_manifest::executable_mode : software_manifest::plain_mode,
                               software_manifest::sha256_hex(bytes)});
            listed.push_back({name, executable});
        }
        std::string key, signature;
        // The files are on the stick by now. A key that fails here or at signing leaves them
        // there, with no new manifest, signature or list written.
        if (!read_file(key_path, key)) {
            std::cerr << "make_usb_stick: cannot read " << key_path << "\n";
            return 1;
        }
        // The signature covers this exact text, and the same string is written out below. Changing
        // it in between, even by a line end, would make the signature fail.
        const std::string manifest = software_manifest::format(version, entries);
        if (!software_manifest::sign(key, manifest, signature)) {
            std::cerr << "make_usb_stick: " << key_path << " is no Ed25519 private key\n";
            return 1;
        }
        // These two go into the list but not into the manifest, which can hold neither its own
        // digest nor that of a signature made from it.
        listed.push_back({software_manifest::manifest_name, false});
        listed.push_back({software_manifest::signature_name, false});
        // The order counts: the list is written last, after all the files it names, and a failed
        // write stops the ones after it.
        if (!write_file(dir / software_manifest::manifest_name, manifest) ||
            !write_file(dir / software_manifest::signature_name, signature) ||
            !write_file(dir / unit_paths::upgrade_file_list.c_str(), file_list::make(version, kernel, listed))) {
            std::cerr << "make_usb_stick: cannot write the manifest or the list\n";
            return 1;
        }
        // Counts the files given on the command line, without the manifest, signature and list.
        std::printf("software tree %s: version 0x%08x, %zu files\n", dir.string().c_str(),
                    static_cast<unsigned>(version), files.size());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make_usb_stick: " << e.what() << "\n";
        return 1;
    }
}
