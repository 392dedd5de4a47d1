// The video signals around the board, set from the control socket:
//   input N STD | input N none     input N (1 to 12) carries standard STD (0 to 13)
//   hdmi N plugged | unplugged     a display on HDMI output N (1 to 3), or none
//   reference STD | reference none the reference input's signal
//   edid N FILE                    the 256 EDID bytes HDMI receiver N (1 to 4) holds, to FILE
//   input N picture FILE|none      a PNG as input N's live picture (sim/input_pictures.cpp)
// SDI inputs 1 to 8 answer through the input FPGA's status read-back (item
// 16 i + 3: the receiver's format word); HDMI inputs 9 to 12 through their
// receiver's lock and the FPGA's raster measurement (items 128 k + 7, 23,
// 39, 55: total line length, field period in 27 MHz clocks, active width,
// active lines per field). The reference answers at item 9 as its period
// count less one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/board.h"

namespace vxsim::detail {

namespace {

constexpr int standards = 14;

// The SDI receiver's format word per standard: bits 0-2 locked, bit 3 SD,
// bit 4 HD, bit 5 3G, bit 6 level A, bits 7-10 and 11-14 the family and
// rate codes, bit 15 progressive picture in an interlaced transport.
uint32_t sdi_word(int s)
{
    auto hd = [](uint32_t a, uint32_t b, bool p) { return 7u | 1u << 4 | a << 7 | b << 11 | (p ? 1u << 15 : 0u); };
    auto g3 = [](uint32_t b) { return 7u | 1u << 5 | 1u << 6 | b << 11; };
    switch (s) {
    case 0: return g3(7);
    case 1: return g3(6);
    case 2: return g3(5);
    case 3: return hd(0, 7, false);
    case 4: return hd(0, 6, false);
    case 5: return hd(0, 5, false);
    case 6: return hd(1, 11, false);
    case 7: return hd(1, 10, false);
    case 8: return hd(1, 9, false);
    case 9: return hd(0, 7, true);
    case 10: return hd(0, 6, true);
    case 11: return hd(0, 5, true);
    case 12: return 7u | 1u << 3 | 8u << 7;
    case 13: return 7u | 1u << 3 | 9u << 7;
    default: return 0;
    }
}

struct raster {
    uint32_t line_length, field_period, width, lines;
};
constexpr raster rasters[standards] = {
    {2200, 450000, 1920, 1080}, {2200, 450450, 1920, 1080}, {2640, 540000, 1920, 1080}, {2200, 450000, 1920, 540},
    {2200, 450450, 1920, 540},  {2640, 540000, 1920, 540},  {1650, 450000, 1280, 720},  {1650, 450450, 1280, 720},
    {1980, 540000, 1280, 720},  {2200, 900000, 1920, 1080}, {2200, 900900, 1920, 1080}, {2640, 1080000, 1920, 1080},
    {858, 450450, 720, 243},    {864, 540000, 720, 288},
};

// Reference period counts by standard, as the input FPGA's counter gives them.
constexpr uint32_t reference_counts[standards] = {2963, 2966, 3556, 5926, 5932, 7111,  4444,
                                                  4449, 5333, 5926, 5932, 7111, 12711, 12800};

constexpr int hdmi_items[4] = {7, 23, 39, 55};

bool number(const std::string& s, long& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// A standard number, or -1 for "none"; false when neither.
bool standard_arg(const std::string& s, int& out)
{
    if (s == "none") {
        out = -1;
        return true;
    }
    long v = 0;
    if (!number(s, v) || v < 0 || v >= standards)
        return false;
    out = int(v);
    return true;
}

void set_input(int input, int s)
{
    if (input < 8) {
        if (s < 0)
            clear_fpga_status(input_fpga, uint32_t(16 * input + 3));
        else
            set_fpga_status(input_fpga, uint32_t(16 * input + 3), sdi_word(s));
        return;
    }
    const int k = input - 8;
    for (int item = 0; item < 4; ++item) {
        const uint32_t index = uint32_t(128 * k + hdmi_items[item]);
        if (s < 0) {
            clear_fpga_status(input_fpga, index);
            continue;
        }
        const raster& r = rasters[s];
        const uint32_t v[4] = {r.line_length, r.field_period, r.width, r.lines};
        set_fpga_status(input_fpga, index, v[item]);
    }
    set_hdmi_rx_locked(k, s >= 0);
}

constexpr int rx_bus[4] = {2, 2, 1, 1};
constexpr int rx_address[4] = {0x4C, 0x4D, 0x4C, 0x4D};

std::string write_edid(Board& b, int receiver, const std::string& file)
{
    const int bus = rx_bus[receiver];
    const int map = b.i2c.peek(bus, rx_address[receiver], 0xFA);
    if (map <= 0)
        return "error: receiver " + std::to_string(receiver + 1) + " does not answer";
    unsigned char bytes[256];
    for (unsigned r = 0; r < 256; ++r) {
        const int v = b.i2c.peek(bus, map >> 1, r);
        if (v < 0)
            return "error: no EDID memory on receiver " + std::to_string(receiver + 1);
        bytes[r] = static_cast<unsigned char>(v);
    }
    const std::string path = file[0] == '/' ? file : b.root_ + "/" + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return "error: cannot write " + file;
    const bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    if (std::fclose(f) != 0 || !ok)
        return "error: cannot write " + file;
    return "ok";
}

}  // namespace

// "" when the command is not one of these.
std::string input_picture_command(Board& b, int input, const std::string& file);  // sim/input_pictures.cpp

std::string video_command(Board& b, const std::vector<std::string>& t)
{
    const std::string& c = t[0];
    long n = 0;
    int s = 0;
    if (c == "input" && t.size() == 4 && t[2] == "picture") {
        if (!number(t[1], n) || n < 1 || n > 12 || t[3].empty())
            return "error: usage: input N picture FILE|none (N 1 to 12)";
        return input_picture_command(b, int(n - 1), t[3]);
    }
    if (c == "input") {
        if (t.size() != 3 || !number(t[1], n) || n < 1 || n > 12 || !standard_arg(t[2], s))
            return "error: usage: input N STD|none (N 1 to 12, STD 0 to 13)";
        set_input(int(n - 1), s);
        return "ok";
    }
    if (c == "hdmi") {
        if (t.size() != 3 || !number(t[1], n) || n < 1 || n > 3 || (t[2] != "plugged" && t[2] != "unplugged"))
            return "error: usage: hdmi N plugged|unplugged (N 1 to 3)";
        set_hdmi_tx_hotplug(int(n - 1), t[2] == "plugged");
        return "ok";
    }
    if (c == "reference") {
        if (t.size() != 2 || !standard_arg(t[1], s))
            return "error: usage: reference STD|none (STD 0 to 13)";
        if (s < 0)
            clear_fpga_status(input_fpga, 9);
        else
            set_fpga_status(input_fpga, 9, reference_counts[s] - 1);
        return "ok";
    }
    if (c == "edid") {
        if (t.size() != 3 || !number(t[1], n) || n < 1 || n > 4)
            return "error: usage: edid N FILE (N 1 to 4)";
        return write_edid(b, int(n - 1), t[2]);
    }
    return "";
}

// Status items of the input FPGA that the video models answer.
bool video_status_index(unsigned fpga, uint32_t index)
{
    if (fpga != input_fpga)
        return false;
    if (index < 128 && index % 16 == 3)
        return true;
    const uint32_t item = index % 128;
    return index < 512 && (item == 7 || item == 23 || item == 39 || item == 55);
}

}  // namespace vxsim::detail
