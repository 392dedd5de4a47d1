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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/bitstream_format.h"

namespace bs = vxsim::bitstream;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make_bitstream [--words N] [--only NAME] [--corrupt|--wrong-fpga|--truncated|--bad-magic] DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t words = bs::default_payload_words;
    bs::Fault fault = bs::Fault::none;
    std::string only, dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--words" && i + 1 < argc) {
            long n = std::strtol(argv[++i], nullptr, 0);
            if (n < 1 || n > long(bs::max_payload_words)) return usage();
            words = uint32_t(n);
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--corrupt") {
            fault = bs::Fault::corrupt;
        } else if (a == "--wrong-fpga") {
            fault = bs::Fault::wrong_fpga;
        } else if (a == "--truncated") {
            fault = bs::Fault::truncated;
        } else if (a == "--bad-magic") {
            fault = bs::Fault::bad_magic;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (dir.empty()) {
            dir = a;
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    bool wrote = false;
    for (const bs::FileSpec& f : bs::files) {
        if (!only.empty() && only != f.name) continue;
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
