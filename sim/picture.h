// Pictures of what the virtual switcher FPGA would put on screen, decoded
// from its registers and frame store (the `png` command of the control
// socket and its C++ side for tests).
//
// The menu overlay: the output raster of the standard in register word 0
// (code in bits 0-3), a neutral background, and the menu window composited
// over it when flags bit 0 is set. The window is Reg1 words 7738 to 7741
// (x0, x1, y0, y1 inclusive; lines of each field on interlaced rasters);
// its pixels come from the bank whose frame-store address (units of 256
// words) is Reg1 word 7990, laid out as the renderer writes them:
// progressive 1152 x 512, 720p 768 x 341 (packed rows, three 20-bit pixels
// in two words), interlaced rasters in line pairs of 1,536 words (canvas
// line 2r + f on line r of field f). A pixel's key 0 is shown half mixed
// with the background, any other key solid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxsim {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;         // 3 bytes a pixel, row after row
    uint32_t at(int x, int y) const;  // 0xRRGGBB
};

struct OverlayView {
    int raster_width = 1920;
    int raster_height = 1080;
    bool interlaced = false;
    enum Layout { progressive, scaled, interlaced_pairs } layout = progressive;
    bool visible = false;       // flags bit 0
    bool field_window = false;  // flags bit 2
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint32_t plane_address = 0;  // frame-store units
};

OverlayView overlay_view();
// The overlay pixel (20 bits) the FPGA reads for window position (cx, cy)
// (field line pairs counted as canvas lines on interlaced rasters); 0
// outside the stored plane.
uint32_t overlay_plane_pixel(int cx, int cy);
Picture overlay_picture();
// The YCbCr of an overlay pixel as the picture shows it solid.
uint32_t overlay_pixel_rgb(uint32_t pixel);
constexpr uint32_t picture_background_a = 0x505050;
constexpr uint32_t picture_background_b = 0x5c5c5c;

// A multiviewer output (0 MV1, 1 MV2) as its register block and label
// memory describe it: every window that its group's on mask shows, where
// its window words place it, filled with a flat tone per channel and the
// channel number (small tiles), its frame, and its label decoded from the
// label memory (two bits a pixel; slots at or past register 0x4000 on the
// next page). Large window 1 carries the status line of MV1.
Picture multiviewer_picture(int mv);
// The 2-bit coverage of label pixel (x, y) of a slot (y 0 the top row).
int multiviewer_label_pixel(int mv, int slot, int x, int y, bool is_720p);
// YCbCr (8-bit, video levels) to 0xRRGGBB, BT.709.
uint32_t ycbcr_rgb(double y8, double cb8, double cr8);

// False (with the reason) when libpng is missing or the file cannot be written.
bool write_png(const Picture& picture, const std::string& path, std::string* error);

// `png overlay FILE` of the control socket; FILE absolute or under root.
std::string png_overlay_command(const std::vector<std::string>& args, const std::string& root);
// `png mv1 FILE` / `png mv2 FILE`.
std::string png_multiviewer_command(const std::vector<std::string>& args, const std::string& root);

}  // namespace vxsim
