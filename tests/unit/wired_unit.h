// The wired unit on the virtual board: the unit's program-wide state reset
// before and after each test and both FPGAs configured (wired_unit_test),
// and with it the engine, main_driver, over a state record and register
// image of the test's own (engine_unit_test). The engine's console is kept
// out of the test's output unless a helper returns it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/register_image.h"
#include "board/register_upload.h"
#include "board/vxproc_message_handler.h"
#include "engine/main_driver.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "unit/unit_board.h"

namespace unit_test {

// The switcher FPGA's status word that tells a frame's first field (0) from
// its second (1).
inline constexpr int frame_status_word = 6;

class wired_unit_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        main_driver::reset_unit_state();
        vxproc_message_handler::initialise();
        vxsim::set_fpga_configured(vxsim::input_fpga, true, 0x11);
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true, 0x22);
    }
    void TearDown() override
    {
        vxsim::clear_fpga_status(vxsim::switcher_fpga, frame_status_word);
        main_driver::reset_unit_state();
        vxproc_message_handler::initialise();
    }
};

class engine_unit_test : public wired_unit_test {
protected:
    // The settings a started unit has that the field-job tests rely on: M/E 1
    // cuts from source 1 to source 2 on its background, inputs 1..16 numbered.
    void bank_defaults()
    {
        mix_effect& me1 = state->switcher.me[0];
        me1.program_source = 1;
        me1.preset_source = 2;
        me1.next_transition.background = 1;
        for (int n = 0; n < 16; ++n)
            state->inputs.input[n].input_number = n + 1;
    }

    // The engine's initialise; its console.
    std::string start(int product_line = 3, int variant = 0)
    {
        ::testing::internal::CaptureStdout();
        engine->initialise(&board(), product_line, variant, nullptr, state.get(), image.get());
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // The field job's standard check; its console.
    std::string check_standard(int standard)
    {
        ::testing::internal::CaptureStdout();
        engine->check_standard(standard, image.get());
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // The engine's part of one field job; its console.
    std::string process_field()
    {
        ::testing::internal::CaptureStdout();
        engine->process_field(&board(), state.get(), image.get());
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // One field job's engine part and upload, as the unit runs them: the
    // first upload goes whole, later ones by changed words, then the
    // delayed ranges.
    void process_and_upload_field()
    {
        process_field();
        upload_register_images(*image, !first_upload);
        upload_delayed_ranges(*image, main_driver::format().interlaced);
        first_upload = false;
    }

    // The switcher FPGA's frame status for the next field.
    static void frame_status(bool first_of_frame)
    {
        vxsim::set_fpga_status(vxsim::switcher_fpga, frame_status_word, first_of_frame ? 0u : 1u);
    }

    std::unique_ptr<main_driver> engine = std::make_unique<main_driver>();
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    bool first_upload = true;
};

}  // namespace unit_test
