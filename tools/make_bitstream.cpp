// Writes the virtual FPGAs' bitstreams (format: sim/bitstream_format.h).
//
//   make_bitstream [options] DIR
//
// writes "tarvos2x_input_ic.bit", "tarvos2x_switcher_ic.bit" and
// "tarvos2x_switcher_b_ic.bit" into DIR. Options, for tests:
//   --words N        payload words per stream (default 16384)
//   --only NAME      write only that one of the three files
//   --corrupt        flip a payload bit (the CRC-32 no longer matches)
//   --wrong-fpga     mark each stream for the other FPGA
//   --truncated      cut each stream in half
//   --bad-magic      spoil the magic word
// A spoiled stream never raises DONE on the virtual FPGA.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/command_line.h"
#include "sim/bitstream_format.h"

namespace bs = vxsim::bitstream;

int main(int argc, char** argv)
{
    CLI::App app{"Writes the virtual FPGAs' bitstreams tarvos2x_input_ic.bit, tarvos2x_switcher_ic.bit and "
                 "tarvos2x_switcher_b_ic.bit into a folder (a unit root)"};
    uint32_t words = bs::default_payload_words;
    std::string only, dir;
    app.add_option("--words", words, "payload words per stream")
        ->check(CLI::Range(uint32_t(1), uint32_t(bs::max_payload_words)))
        ->capture_default_str();
    app.add_option("--only", only, "write only that one of the three files");
    bool corrupt = false, wrong_fpga = false, truncated = false, bad_magic = false;
    auto* c = app.add_flag("--corrupt", corrupt, "flip a payload bit (the CRC-32 no longer matches)");
    auto* w = app.add_flag("--wrong-fpga", wrong_fpga, "mark each stream for the other FPGA");
    auto* t = app.add_flag("--truncated", truncated, "cut each stream in half");
    auto* m = app.add_flag("--bad-magic", bad_magic, "spoil the magic word");
    c->excludes(w, t, m);
    w->excludes(t, m);
    t->excludes(m);
    app.add_option("dir", dir, "the folder to write into")->required();
    if (const int end = tools::parse_command_line(app, "make_bitstream", argc, argv); end >= 0)
        return end;

    const bs::Fault fault = corrupt      ? bs::Fault::corrupt
                            : wrong_fpga ? bs::Fault::wrong_fpga
                            : truncated  ? bs::Fault::truncated
                            : bad_magic  ? bs::Fault::bad_magic
                                         : bs::Fault::none;
    bool wrote = false;
    for (const bs::FileSpec& f : bs::files) {
        if (!only.empty() && only != f.name)
            continue;
        std::string path = dir + "/" + f.name;
        std::vector<uint8_t> bytes = bs::file_bytes(f.fpga, f.variant, f.version, words, fault);
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "make_bitstream: cannot write %s\n", path.c_str());
            return 1;
        }
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (std::fclose(out) != 0 || !ok) {
            std::fprintf(stderr, "make_bitstream: cannot write %s\n", path.c_str());
            return 1;
        }
        wrote = true;
    }
    if (!wrote) {
        std::fprintf(stderr, "make_bitstream: no file named %s\n", only.c_str());
        return 1;
    }
    return 0;
}
