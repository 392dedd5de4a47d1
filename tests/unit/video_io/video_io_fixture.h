// The video I/O controller alone on the virtual board: its own state
// record, register images and raster, signals set through the board's
// control commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/register_image.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "video_io/video_io_controller.h"
#include "state/video_standards.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "unit/wired_unit.h"

namespace video_io_test {

using unit_test::board;

inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// ASSERT_EQ returns from this function alone, so after a refused command the calling test still
// runs on, with the failure recorded.
inline void sim(const std::string& command) { ASSERT_EQ(vxsim::control_command(command), "ok") << command; }

// GoogleTest builds a new fixture object for each test, so controller, state and image start
// fresh. SetUp leaves the controller uninitialised; start() is what hands it the board and the
// context.
class VideoIoTest : public unit_test::wired_unit_test {
protected:
    void SetUp() override
    {
        wired_unit_test::SetUp();
        // Signals are set explicitly here, so that no test depends on what an earlier one left
        // connected.
        for (int n = 1; n <= 12; ++n)
            sim("input " + std::to_string(n) + " none");
        sim("reference none");
        for (int n = 1; n <= 3; ++n)
            sim("hdmi " + std::to_string(n) + " plugged");
        set_standard(std_1080i50);
    }

    // The raster the controller reads through its context.
    void set_standard(int s)
    {
        // The fields are overwritten in place because the context holds the address of format; an
        // already initialised controller thus needs no new pointer.
        const video_standard_row& row = video_standard_row_of(s);
        format.width = row.width;
        format.height = row.height;
        format.inv_width = 1.0f / row.width;
        format.inv_height = 1.0f / row.height;
        format.aspect = row.aspect;
        format.rate_family = row.rate_family;
        format.interlaced = row.interlaced;
        format.sd = row.sd;
    }

    // initialise with the console it printed.
    std::string start(int product_line = 3, int variant = 0)
    {
        // Assigned before initialise, which reaches the product through the context's pointer.
        product = {product_line, variant};
        ::testing::internal::CaptureStdout();
        // The images go in as Reg1, Reg0 here, the reverse of set_output_standard and
        // process_inputs.
        io->initialise(&board(), &context, &state->inputs, &state->outputs, image->Reg1, image->Reg0);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    std::string change_standard(int s)
    {
        // The raster changes first, so the controller already finds the new one in its context
        // during the call.
        set_standard(s);
        const video_standard_row& row = video_standard_row_of(s);
        ::testing::internal::CaptureStdout();
        io->set_output_standard(row.timing(), row.rate_1001 == flag_set, image->Reg0, image->Reg1);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // Nothing is captured here, unlike in outputs_field(), so any console text reaches the test's
    // own output.
    void inputs_field() { io->process_inputs(&state->inputs, image->Reg0, image->Reg1); }
    void inputs_fields(int n)
    {
        for (int i = 0; i < n; ++i)
            inputs_field();
    }
    std::string outputs_field()
    {
        ::testing::internal::CaptureStdout();
        io->process_outputs(&state->system, &state->outputs, image->Reg1);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // Bits count from the least significant: with a word of 0x5, bit 2 reads true and bit 1 false.
    bool reg0_bit(int word, int bit) const { return ((image->Reg0[word] >> bit) & 1u) != 0; }
    bool reg1_bit(int word, int bit) const { return ((image->Reg1[word] >> bit) & 1u) != 0; }
    // Reads the word as two's complement, so 0xFFFFFFFF gives -1.
    int32_t reg0_int(int word) const { return static_cast<int32_t>(image->Reg0[word]); }

    video_format format = {};
    product_id product = {3, 0};
    aspect_geometry geometry = {};
    // Holds the addresses of the three members above. Declared before io, they and the context are
    // destroyed after the controller.
    driver_context context{&format, &geometry, &product};
    std::unique_ptr<video_io_controller> io = std::make_unique<video_io_controller>();
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
};

}  // namespace video_io_test
