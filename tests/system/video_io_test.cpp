// Video inputs and outputs of a booted unit, from outside: input signals
// and HDMI displays set on the control socket, presence seen in the input
// FPGA's words, the transmitters' registers, and the EDID each receiver
// holds, parsed by edid-decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::vxsim_unit;

::testing::AssertionResult step(const vxsim_unit& unit, int n)
{
    const std::string reply = unit.command("step " + std::to_string(n), 120s);
    if (reply != "ok")
        return ::testing::AssertionFailure() << "step " << n << ": " << reply;
    return ::testing::AssertionSuccess();
}

bool bit(const vxsim_unit& unit, int fpga, int word, int b)
{
    const auto v = parse_hex(unit.command("reg " + std::to_string(fpga) + " " + std::to_string(word)));
    return v && ((*v >> b) & 1u) != 0;
}

// Input i (0 to 11) present as the input FPGA sees it (live, normal mode),
// and the switcher's absent flag of it.
bool present(const vxsim_unit& unit, int i) { return bit(unit, 0, 324, i); }
bool absent(const vxsim_unit& unit, int i) { return bit(unit, 1, 17 + i, 2); }

std::vector<unsigned char> read_bytes(const vxtest::fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VideoIo : public ::testing::Test {
protected:
    void boot(int sw6)
    {
        vxsim_unit::options opt;
        opt.env = {{"VXSIM_FIELDS", "stepped"}, {"VXSIM_SW6", std::to_string(sw6)}};
        unit = std::make_unique<vxsim_unit>(opt);
        ASSERT_TRUE(unit->start()) << unit->error();
        ASSERT_TRUE(unit->wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit->console_tail();
    }
    std::unique_ptr<vxsim_unit> unit;
};

TEST_F(VideoIo, SdiAndHdmiInputsAppearAfterTenValidFieldsAndVanishAfterOne)
{
    ASSERT_NO_FATAL_FAILURE(boot(0));
    // Before the first field: SDI input 2 carries 1080i59.94, HDMI input 9
    // 1080p60 and HDMI input 10 1080i50.
    ASSERT_EQ(unit->command("input 2 4"), "ok");
    ASSERT_EQ(unit->command("input 9 0"), "ok");
    ASSERT_EQ(unit->command("input 10 5"), "ok");

    ASSERT_TRUE(step(*unit, 9));
    EXPECT_FALSE(present(*unit, 1));
    EXPECT_TRUE(absent(*unit, 1));
    ASSERT_TRUE(step(*unit, 1));
    EXPECT_TRUE(present(*unit, 1));
    EXPECT_FALSE(absent(*unit, 1));
    EXPECT_FALSE(present(*unit, 0));
    EXPECT_TRUE(absent(*unit, 0));

    // One field without signal and it is gone; back after ten again.
    ASSERT_EQ(unit->command("input 2 none"), "ok");
    ASSERT_TRUE(step(*unit, 1));
    EXPECT_FALSE(present(*unit, 1));
    EXPECT_TRUE(absent(*unit, 1));

    // HDMI receiver 0 is first polled for lock on field 21, so input 9 is
    // present from field 30; receiver 1 is polled on field 42.
    ASSERT_TRUE(step(*unit, 18));  // field 29
    EXPECT_FALSE(present(*unit, 8));
    ASSERT_TRUE(step(*unit, 1));  // 30
    EXPECT_TRUE(present(*unit, 8));
    // The raster measured: progressive, 1920 wide (960 clocks); 1080i for
    // input 10 (interlaced format, 1920 clocks).
    EXPECT_EQ(parse_hex(unit->command("reg 0 33")).value_or(0), 1u);
    EXPECT_EQ(parse_hex(unit->command("reg 0 38")).value_or(0), 959u);
    EXPECT_EQ(parse_hex(unit->command("reg 0 39")).value_or(0), 6u);
    EXPECT_EQ(parse_hex(unit->command("reg 0 44")).value_or(0), 1919u);
    ASSERT_TRUE(step(*unit, 20));  // 50
    EXPECT_FALSE(present(*unit, 9));
    ASSERT_TRUE(step(*unit, 1));  // 51
    EXPECT_TRUE(present(*unit, 9));

    // Unplugged: receiver 0 is polled again on field 105 and the input goes
    // on that field.
    ASSERT_EQ(unit->command("input 9 none"), "ok");
    ASSERT_TRUE(step(*unit, 53));  // 104
    EXPECT_TRUE(present(*unit, 8));
    ASSERT_TRUE(step(*unit, 1));  // 105
    EXPECT_FALSE(present(*unit, 8));
    EXPECT_TRUE(absent(*unit, 8));
    EXPECT_TRUE(present(*unit, 9));
}

TEST_F(VideoIo, DisplayPluggedIntoHdmiOutputIsConfigured)
{
    ASSERT_NO_FATAL_FAILURE(boot(0));
    ASSERT_EQ(unit->command("hdmi 2 unplugged"), "ok");
    ASSERT_TRUE(step(*unit, 6));
    // Transmitter 1 (bus 1, 0x3D) was never set up.
    EXPECT_EQ(unit->command("i2c 1 0x3d 0x41"), "0x00");
    EXPECT_EQ(unit->count(console_line::hdmi_out_hot_plug.text(1)), 0u);
    EXPECT_EQ(unit->count(console_line::hdmi_out_hot_plug.text(0)), 1u);

    ASSERT_EQ(unit->command("hdmi 2 plugged"), "ok");
    ASSERT_TRUE(step(*unit, 3));
    EXPECT_TRUE(unit->wait_for(console_wait::hdmi_out_1_hot_plug, 10s)) << unit->console_tail();
    EXPECT_TRUE(unit->wait_for(console_wait::hdmi_out_1_done, 10s));
    // The set-up, then the row of the unit's standard (1080i50).
    EXPECT_EQ(unit->command("i2c 1 0x3d 0xd6"), "0xc0");
    EXPECT_EQ(unit->command("i2c 1 0x3d 0x41"), "0x12");
    EXPECT_EQ(unit->command("i2c 1 0x3d 0x30"), "0x84");
    EXPECT_EQ(unit->command("i2c 1 0x3d 0x33"), "0x08");
    EXPECT_EQ(unit->command("i2c 1 0x3d 0x3c"), "0x14");
    // Colour mode 0 after the row.
    EXPECT_EQ(unit->command("i2c 1 0x3d 0x55"), "0x11");

    // Unplugged and plugged again: set up once more.
    ASSERT_EQ(unit->command("hdmi 2 unplugged"), "ok");
    ASSERT_TRUE(step(*unit, 3));
    ASSERT_EQ(unit->command("hdmi 2 plugged"), "ok");
    ASSERT_TRUE(step(*unit, 3));
    EXPECT_TRUE(vxtest::eventually([&] { return unit->count(console_line::hdmi_out_hot_plug.text(1)) >= 2; }))
        << unit->console_tail();
    EXPECT_EQ(unit->count(console_line::hdmi_out_hot_plug.text(1)), 2u);
}

struct edid_case {
    int sw6;
    const char* model;
};
// Not as raw bytes: they hold a pointer, so the test's name would change
// from build to build.
void PrintTo(const edid_case& c, std::ostream* os) { *os << "sw6 " << c.sw6 << " " << c.model; }

class Edid : public VideoIo, public ::testing::WithParamInterface<edid_case> {};

TEST_P(Edid, EveryReceiverHoldsTheModelsEdidWithValidChecksums)
{
    ASSERT_NO_FATAL_FAILURE(boot(GetParam().sw6));
    const bool have_decoder = std::system("edid-decode --help >/dev/null 2>&1") == 0 ||
                              std::system("command -v edid-decode >/dev/null 2>&1") == 0;
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("receiver " + std::to_string(n));
        const std::string name = "edid" + std::to_string(n) + ".bin";
        ASSERT_EQ(unit->command("edid " + std::to_string(n) + " " + name), "ok");
        const auto bytes = read_bytes(unit->root() / name);
        ASSERT_EQ(bytes.size(), 256u);
        unsigned base = 0, ext = 0;
        for (int i = 0; i < 128; ++i) {
            base += bytes[size_t(i)];
            ext += bytes[size_t(128 + i)];
        }
        EXPECT_EQ(base % 256, 0u);
        EXPECT_EQ(ext % 256, 0u);
        EXPECT_EQ(std::string(bytes.begin() + 95, bytes.begin() + 107), std::string("VX ") + GetParam().model);
        if (!have_decoder)
            continue;
        const std::string out = (unit->root() / (name + ".txt")).string();
        const std::string cmd = "edid-decode " + (unit->root() / name).string() + " > " + out + " 2>&1";
        std::system(cmd.c_str());
        std::ifstream in(out);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find("Manufacturer: QLR"), std::string::npos) << text;
        EXPECT_NE(text.find("Model: 29696"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Display Product Name: 'VX ") + GetParam().model), std::string::npos) << text;
        // A wrong checksum reads "Checksum: 0x.. (should be 0x..)".
        EXPECT_EQ(text.find("should be"), std::string::npos) << text;
        EXPECT_NE(text.find("Block 1, CTA-861 Extension Block"), std::string::npos) << text;
    }
    if (!have_decoder)
        GTEST_SKIP() << "edid-decode is not installed; checksums checked here only";
}

INSTANTIATE_TEST_SUITE_P(Models, Edid,
                         ::testing::Values(edid_case{0, "QX-7400  "}, edid_case{1, "PL-7400  "},
                                           edid_case{2, "QX-6800  "}, edid_case{3, "QX-6800RT"}),
                         [](const auto& info) { return "sw6_" + std::to_string(info.param.sw6); });

}  // namespace
