// The audio driver on the virtual board: its own state record and register
// image, the board's audio chips and the audio the input FPGA measures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/register_image.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "video_io/audio_driver.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "tests/unit/mix_effect/bank_fixture.h"

namespace audio_test {

// One board object for the whole program, as in the unit.
using bank_test::board;

// Writes to one chip since the log was cleared: {register, value} pairs.
inline std::vector<std::pair<int, int>> chip_writes(int bus, int address)
{
    std::vector<std::pair<int, int>> out;
    for (const vxsim::I2cTransfer& t : vxsim::i2c_log())
        if (t.bus == bus && t.address == address && !t.read && t.data.size() == 2)
            out.emplace_back(t.data[0], t.data[1]);
    return out;
}

// The last value written to a register, -1 when none.
inline int last_write(int bus, int address, int reg)
{
    int v = -1;
    for (const auto& [r, value] : chip_writes(bus, address))
        if (r == reg)
            v = value;
    return v;
}

constexpr int dsp = 0x4A;
constexpr int converter = 0x4C;

class Audio : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        for (int n = 1; n <= 17; ++n)
            vxsim::clear_input_audio(n);
        vxsim::set_i2c_chip_present(0, dsp, true);
        vxsim::set_i2c_reg(0, dsp, 20, 0);
        audio_section& a = s->audio;
        a.programme_audio_mode = 1;
        a.master_audio = 1;
        a.programme_transition_law = 1;
        for (int n = 0; n < 16; ++n)
            s->inputs.input[n].input_number = n + 1;
        s->switcher.me[0].program_source = 1;
        s->switcher.me[0].preset_source = 2;
        s->switcher.me[0].next_transition.background = 1;
    }

    // Starts the driver for a model and hardware standard, chips set up
    // unless told otherwise.
    void start(int variant = 0, int hw = 0, bool chips = true)
    {
        ::testing::internal::CaptureStdout();
        drv->initialise(3, variant, nullptr, &board(), image->Reg0, r_block());
        drv->set_standard(hardware_standard_row_of(hw), false, image->Reg0 + 57, r_block());
        if (chips)
            drv->init_chips(&board());
        std::fflush(stdout);
        startup_text = ::testing::internal::GetCapturedStdout();
        vxsim::clear_i2c_log();
    }
    uint32_t* r_block() { return image->Reg1 + 7820; }
    void field(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            drv->process_field(&board(), &s->switcher, &s->inputs, &s->audio, connected, image->Reg0, r_block());
    }
    // SDI or HDMI input slot i has a picture; its audio as the board says.
    void present(int i) { s->inputs.input[i].status.present = 1; }
    uint32_t reg0(int w) const { return image->Reg0[w]; }
    int32_t sreg0(int w) const { return static_cast<int32_t>(image->Reg0[w]); }
    uint32_t reg1(int w) const { return image->Reg1[w]; }

    std::unique_ptr<audio_driver> drv = std::make_unique<audio_driver>();
    std::unique_ptr<switcher_state> s = std::make_unique<switcher_state>();
    std::unique_ptr<register_image> image = std::make_unique<register_image>();
    uint8_t connected[3] = {1, 1, 1};
    std::string startup_text;
};

}  // namespace audio_test
