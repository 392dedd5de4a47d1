// A still driver on the virtual board with its own state record and raster,
// and helpers to make picture files in the unit's user-data folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "unit/board/board_fixture.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "store/frame_store.h"
#include "store/picture_file.h"
#include "store/vxproc_still_driver.h"

namespace still_test {

using board_test::board;

// Raster per hardware standard, as main_driver would set it.
inline video_format raster(int hw)
{
    video_format f{};
    switch (hw) {
    case hw_1080i60:
    case hw_1080i50: f.width = 1920, f.height = 1080, f.interlaced = true; break;
    case hw_720p60:
    case hw_720p50: f.width = 1280, f.height = 720; break;
    case hw_625i: f.width = 720, f.height = 576, f.interlaced = true, f.sd = true; break;
    case hw_525i: f.width = 720, f.height = 488, f.interlaced = true, f.sd = true; break;
    // Any other value, hw_1080p60 and hw_1080p50 among them, gets the progressive 1080 raster with
    // both flags left false by the value initialisation.
    default: f.width = 1920, f.height = 1080; break;
    }
    // Height over width: 3/4 for SD and 9/16 otherwise.
    f.aspect = f.sd ? 0.75f : 0.5625f;
    return f;
}

// A store-word sample pattern that differs per line and sample (10 bits).
inline uint32_t pattern(int line, int sample) { return static_cast<uint32_t>(line * 7 + sample * 3 + 1) & 0x3FEu; }

inline std::vector<uint32_t> pattern_line(int line)
{
    std::vector<uint32_t> w(line_store_words, 0);
    // Three 10-bit samples go into each word, so 1,280 words hold 3,840 samples, a chroma and a Y
    // for each of 1,920 pixels. The pattern's mask 0x3FE keeps bit 0 clear, so no chroma sample
    // looks key-coded.
    for (int s = 0; s < 3 * line_store_words; ++s)
        set_store_sample(w.data(), s, pattern(line, s));
    return w;
}

inline std::string host(const std::string& board_path) { return vxsim::host_path(board_path); }

inline void write_bytes(const std::string& board_path, const std::vector<uint8_t>& bytes)
{
    const std::string p = host(board_path);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void append_words(std::vector<uint8_t>& out, const uint32_t* w, std::size_t n)
{
    // The old size must be read before the resize, as it is the byte offset where the new words
    // start. n counts words, not bytes.
    const std::size_t at = out.size();
    out.resize(at + n * 4);
    std::memcpy(out.data() + at, w, n * 4);
}

inline std::vector<uint8_t> header_bytes(uint32_t word0, uint32_t h0, uint32_t h1 = 0)
{
    // Five words, 20 bytes. The low byte of word0 is the version and the next byte the
    // compression, h0 holds the picture code, and h1 = 1 marks a keyed picture.
    const uint32_t h[5] = {word0, h0, h1, 0, 0};
    std::vector<uint8_t> out;
    append_words(out, h, 5);
    return out;
}

// A raw 1080p file of the pattern.
inline std::vector<uint8_t> pattern_1080p_file(uint32_t h1 = 0)
{
    std::vector<uint8_t> out = header_bytes(2, picture_code_1080p, h1);
    for (int l = 0; l < picture_lines; ++l) {
        const auto w = pattern_line(l);
        append_words(out, w.data(), w.size());
    }
    return out;
}

// The same picture as run-length clusters, one cluster per six pixels.
inline std::vector<uint8_t> pattern_1080p_compressed()
{
    std::vector<uint8_t> out = header_bytes(2 | 1 << 8, picture_code_1080p);
    for (int l = 0; l < picture_lines; ++l) {
        const auto w = pattern_line(l);
        // Four words are twelve samples, hence six pixels. With a repeat count of 1 a line takes
        // 320 clusters of 16 bytes, 5,120 bytes, exactly as many as the raw line.
        for (int k = 0; k < line_store_words; k += 4) {
            uint8_t c[16];
            encode_cluster(&w[k], 1, c);
            out.insert(out.end(), c, c + 16);
        }
    }
    return out;
}

// 720p pair-word pattern.
inline uint32_t pair_pattern(int line, int word)
{
    return ((line * 5 + word * 2) & 0x3FFu) | ((line + word * 3 + 64) & 0x3FFu) << 16;
}

inline std::vector<uint8_t> pattern_720p_file()
{
    std::vector<uint8_t> out = header_bytes(2, picture_code_720p);
    std::vector<uint32_t> line(1280);
    for (int l = 0; l < 720; ++l) {
        for (int w = 0; w < 1280; ++w)
            line[w] = pair_pattern(l, w);
        append_words(out, line.data(), line.size());
    }
    return out;
}

inline std::string still_path(int n)
{
    // Numbers are padded to three digits, so still 5 becomes still005.pic.
    char b[96];
    std::snprintf(b, sizeof b, "/home/tarvos2/user_data/stills/still%03d.pic", n);
    return b;
}

// Gives null if the file can't be opened; otherwise the caller must close it.
inline FILE* open_board(const std::string& board_path) { return std::fopen(host(board_path).c_str(), "rb"); }

// Base for tests that drive a real still driver against the simulated store. A test sets a command
// in state->files.still, calls field_and_run and then reads the result, the store or the work
// buffer.
class StillDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        vxproc_fpga_driver_reset_state();
        vxsim::set_fpga_configured(vxsim::input_fpga, true);
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true);
        vxproc_message_handler::initialise();
        // These flags are static, so a value set by one test would still hold in the next if it
        // were not cleared here.
        still_driver_takers::status_line = false;
        still_driver_takers::auto_save = false;
        still_driver_takers::capture = false;
        // Must exist before use_standard, which hands the new driver pointers into it.
        state = std::make_unique<switcher_state>();
        use_standard(hw_1080p60);
    }

    void use_standard(int hw)
    {
        format = raster(hw);
        product.variant = variant;
        // The driver is built on the first call, from SetUp. Later calls change the raster and the
        // standard on the same driver, so a test can switch rasters midway.
        if (!driver) {
            driver = std::make_unique<vxproc_still_driver>();
            driver->initialise(&context, &state->files, &state->inputs, state.get(), block, false);
        }
        driver->set_standard(hardware_standard_row_of(hw));
    }

    // One field: the per-field step and then, as the thread would, the handlers.
    void field_and_run()
    {
        driver->process_field(&state->files.still, &state->files.clip, block);
        driver->run_commands();
    }

    std::vector<uint32_t> store(int fpga, int frame, std::size_t count, uint64_t word_offset = 0)
    {
        // The frame base counts blocks of 256 words, while word_offset counts single words from
        // the start of the frame.
        return vxsim::store_words(static_cast<unsigned>(fpga),
                                  uint64_t(store_frame_base(fpga, frame)) * 256u + word_offset, count);
    }

    int variant = 0;
    video_format format{};
    aspect_geometry geometry{};
    product_id product{};
    // Holds the addresses of the three members above, so use_standard can assign to them without
    // rebuilding the context.
    driver_context context{&format, &geometry, &product};
    std::unique_ptr<switcher_state> state;
    uint32_t block[128] = {};
    // Declared last so that it is destroyed first, while the state, context and block it was given
    // pointers to still exist.
    std::unique_ptr<vxproc_still_driver> driver;
};

}  // namespace still_test
