// The audio the input FPGA measures: per-input audio status, meter words and
// the HDMI receivers' audio flag, set through the API and the control socket.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "sim/virtual_board.h"

namespace {

class SimAudio : public ::testing::Test {
protected:
    void SetUp() override { vxsim::power_cycle(); }
    void TearDown() override { vxsim::power_cycle(); }
    static uint32_t status(uint32_t index) { return vxsim::fpga_status(vxsim::input_fpga, index); }
    // The peak in the low half and the trough in the high half.
    static int peak(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
    static int trough(uint32_t w) { return static_cast<int16_t>(w >> 16); }
};

TEST_F(SimAudio, NoAudioUntilAnInputCarriesSome)
{
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(status(16 * i + 5), 0u) << i;
    for (uint32_t j = 0; j < 16; ++j) {
        EXPECT_EQ(status(32 * j + 8), 0u) << j;
        EXPECT_EQ(status(32 * j + 24), 0u) << j;
    }
    EXPECT_EQ(status(1000), 0u);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x4C, 0x60) & 0x02, 0);
}

TEST_F(SimAudio, LevelsGiveTheSwingOfASine)
{
    struct row {
        float dbfs;
        int peak;
    } rows[] = {{0.0f, 32767}, {6.0f, 32767}, {-6.0f, 16422}, {-20.0f, 3277}, {-60.0f, 33}, {-200.0f, 0}};
    for (const row& r : rows) {
        vxsim::set_input_audio(3, r.dbfs);
        const uint32_t left = status(32 * 2 + 8);
        EXPECT_EQ(peak(left), r.peak) << r.dbfs;
        EXPECT_EQ(trough(left), -r.peak) << r.dbfs;
        EXPECT_EQ(status(32 * 2 + 24), left) << r.dbfs;
        EXPECT_EQ(status(16 * 2 + 5), 0x33u) << r.dbfs;
    }
    vxsim::clear_input_audio(3);
    EXPECT_EQ(status(16 * 2 + 5), 0u);
    EXPECT_EQ(status(32 * 2 + 8), 0u);
    // The seventeenth channel answers at its own items.
    vxsim::set_input_audio(17, -20.0f);
    EXPECT_EQ(peak(status(1000)), 3277);
    EXPECT_EQ(peak(status(1016)), 3277);
    // Not a meter or audio status item: no answer from the audio.
    EXPECT_EQ(status(16 * 8 + 5), 0u);
}

TEST_F(SimAudio, HdmiInputsReportAudioThroughTheirReceiver)
{
    vxsim::set_input_audio(9, -10.0f);   // receiver 0: bus 2, 0x4C
    vxsim::set_input_audio(12, -10.0f);  // receiver 3: bus 1, 0x4D
    EXPECT_EQ(vxsim::i2c_reg(2, 0x4C, 0x60) & 0x02, 0x02);
    EXPECT_EQ(vxsim::i2c_reg(1, 0x4D, 0x60) & 0x02, 0x02);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x4D, 0x60) & 0x02, 0);
    EXPECT_NE(status(32 * 8 + 8), 0u);
    vxsim::clear_input_audio(9);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x4C, 0x60) & 0x02, 0);
}

TEST_F(SimAudio, ControlCommand)
{
    EXPECT_EQ(vxsim::control_command("audio 2"), "none");
    EXPECT_EQ(vxsim::control_command("audio 2 -20"), "ok");
    EXPECT_EQ(vxsim::control_command("audio 2"), "-20.0");
    EXPECT_EQ(peak(status(32 + 8)), 3277);
    EXPECT_EQ(vxsim::control_command("audio 2 none"), "ok");
    EXPECT_EQ(vxsim::control_command("audio 2"), "none");
    for (const char* bad : {"audio", "audio 0 -20", "audio 18 -20", "audio x -20", "audio 2 loud", "audio 2 nan",
                            "audio 2 -20 3", "audio 2 -20dB"}) {
        EXPECT_EQ(vxsim::control_command(bad).rfind("error: ", 0), 0u) << bad;
    }
}

}  // namespace
