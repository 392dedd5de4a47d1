// The EDID images the HDMI receivers present: one for the 1080 rasters and
// one for the 720p rasters, each a base block and one CEA extension. Only
// the model name and the base block's checksum are computed; every other
// byte is fixed (sources rely on the exact images).
#pragma once

#include <cstdint>

namespace edid {

constexpr int size = 256;
constexpr int model_name_offset = 98;
constexpr int model_name_length = 9;
constexpr int checksum_offset = 127;

// The images as built in, model name blank and checksum 0.
extern const uint8_t image_1080[size];
// A function: the engine copies it during static initialisation.
const uint8_t* image_720();

// Nine characters, space padded.
const char* model_name(int product_line, int variant);
// Two's complement of the sum of bytes 0 to 126.
uint8_t base_checksum(const uint8_t* image);
// Writes the name into the image and returns the new checksum (not yet
// stored).
uint8_t set_model_name(uint8_t* image, const char* name);

}  // namespace edid
