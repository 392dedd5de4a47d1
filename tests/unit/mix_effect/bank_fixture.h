// A mix/effect bank on the virtual board: the switcher driver over its own
// state record and register image, with a raster of its own, uploaded to the
// switcher FPGA model after each field so tests read what the FPGA holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/register_image.h"
#include "board/register_upload.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_standards.h"
#include "mix_effect/vxproc_switcher_driver.h"
#include "mix_effect/vxproc_transition_timer.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "unit/unit_board.h"

namespace bank_test {

using unit_test::board;

// Reg1 word w as the switcher FPGA holds it.
inline uint32_t fpga(int w) { return vxsim::fpga_word(vxsim::switcher_fpga, static_cast<std::size_t>(w)); }

class Bank : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        vxproc_message_handler::initialise();
        vxsim::set_fpga_configured(vxsim::input_fpga, true, 0x11);
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true, 0x22);
        defaults(*state);
    }
    void TearDown() override { vxproc_message_handler::initialise(); }

    // The settings a unit starts with that these tests rely on.
    static void defaults(switcher_state& s)
    {
        mix_effect& me1 = s.switcher.me[0];
        me1.program_source = 1;
        me1.preset_source = 2;
        me1.next_transition.background = 1;
        for (int k = 0; k < 4; ++k)
            me1.keyers[k].fill_source = k + 1;
        for (int n = 0; n < 16; ++n)
            s.inputs.input[n].input_number = n + 1;
        s.switcher.conversion_done = 1;
    }

    // Builds the driver for a model and standard (no field run yet).
    void start(int variant, int standard = std_1080p50)
    {
        product = {3, variant};
        use_standard(standard);
        ::testing::internal::CaptureStdout();
        sw->initialise(&context, &state->switcher, block());
        sw->set_standard(video_standard_row_of(standard).timing(), block());
        sw->set_aspect(format.aspect);
        for (int t = 0; t < 3; ++t)
            timers[t].initialise(&format, &state->transitions.engine[t], positions[t]);
        std::fflush(stdout);
        startup_text = ::testing::internal::GetCapturedStdout();
        first_upload = true;
    }

    void use_standard(int standard)
    {
        const video_standard_row& row = video_standard_row_of(standard);
        format.width = row.width;
        format.height = row.height;
        format.aspect = row.aspect;
        format.interlaced = row.interlaced;
        format.sd = row.sd;
        format.rate_family = row.rate_family;
        format.inv_width = 1.0f / row.width;
        format.inv_height = 1.0f / row.height;
    }

    uint32_t* block() { return image->Reg1 + vxproc_switcher_driver::block_first_word; }

    // One field as the engine runs it: the timers, then the bank; the image
    // goes to the FPGA.
    void field(bool frame_start, bool upload = true)
    {
        const bool take = frame_start || sw->is_progressive();
        for (auto& t : timers)
            t.process(take);
        sw->process_field(frame_start, &board(), &state->switcher, &state->transitions, &state->files.clip,
                          &state->files.clip_points, &state->inputs, &state->outputs, block());
        if (upload) {
            upload_register_images(*image, !first_upload);
            upload_delayed_ranges(*image, format.interlaced);
            first_upload = false;
        }
    }

    // The n-th field (from 1) of the standard in force starts a frame.
    bool frame_start_of(int n) const { return !format.interlaced || n % 2 == 1; }

    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    std::unique_ptr<vxproc_switcher_driver> sw = std::make_unique<vxproc_switcher_driver>();
    vxproc_transition_timer timers[3];
    float* positions[3] = {&state->switcher.me[0].wipe.transition_position, &state->switcher.dsk_transition.position,
                           &state->switcher.fade_to_black.position};
    video_format format{};
    aspect_geometry geometry{};
    product_id product{3, 0};
    driver_context context{&format, &geometry, &product};
    std::string startup_text;
    bool first_upload = true;
};

}  // namespace bank_test
