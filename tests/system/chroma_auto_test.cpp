// The chroma keyer auto setup from outside: a green-screen picture put on an
// input with the control socket, the auto command on the TCP command link,
// and the keyer words read back by parameter id.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "test_pictures.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

// The command-line tool that turns the raw picture file into a PNG; VX_TOOLS_DIR has to be defined
// by the build.
const std::string vxpicture = std::string(VX_TOOLS_DIR) + "/vxpicture";

constexpr uint32_t cmd_chroma_keyer_auto = 20;
constexpr uint32_t reply_ok = 1;
constexpr uint32_t id_video_standard = 0x00010000;  // 1.0.0

// M/E 1 keyer 1 (group 2, instance 0) and the colour matte.
uint32_t me1(uint32_t field) { return 0x00020000u | field; }
// Each id is the group and instance base with the field number in the low bits: field 20 gives
// 0x00020014.
const uint32_t id_fill_source = me1(20);
const uint32_t id_key_source = me1(21);
const uint32_t id_key_level = me1(22);
const uint32_t id_key_mode = me1(25);
const uint32_t id_key_type = me1(27);
const uint32_t id_chroma_on = me1(32);
const uint32_t id_hue = me1(33);
const uint32_t id_saturation = me1(34);
const uint32_t id_value = me1(35);
const uint32_t id_acceptance = me1(36);
const uint32_t id_ramp_end = me1(37);
const uint32_t id_ramp_start = me1(38);
const uint32_t id_sector = me1(39);
const uint32_t id_inner_share = me1(40);
const uint32_t id_mask_top = me1(46);
const uint32_t id_matte_hue = me1(192);
const uint32_t id_matte_value = me1(194);

// Parameters travel as 32-bit words, so a real value is sent as its bit pattern and not converted
// to an integer. real() is the inverse.
uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float real(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// 10-bit BT.709 video levels of an RGB colour (0 to 1).
void ycbcr(double r, double g, double b, uint32_t& y, uint32_t& cb, uint32_t& cr)
{
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which keep both differences within
    // half a unit either way. Any grey gives 512 for both; the screen colour 0.16, 0.70, 0.27
    // gives y 549, cb 375, cr 288.
    const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    y = uint32_t(std::lround(64 + 876 * l));
    cb = uint32_t(std::lround(512 + 896 * (b - l) / 1.8556));
    cr = uint32_t(std::lround(512 + 896 * (r - l) / 1.5748));
}

// A raw 1080p picture file: a green screen with a lit grey-brown subject
// standing in its middle and a darker floor band.
std::string green_screen_file()
{
    // Five header words, then 1280 words a line: 1920 pixels make 3840 samples, packed three to a
    // word. The words must start at zero because the samples are ORed in.
    std::vector<uint32_t> w(5 + 1280u * 1080u, 0);
    w[0] = 2;
    for (int line = 0; line < 1080; ++line)
        for (int x = 0; x < 1920; x += 2) {
            double r = 0.16, g = 0.70, b = 0.27;  // the screen
            const int dx = x - 960, dy = line - 560;
            if (dx * dx / 4 + dy * dy / 9 < 200 * 200 / 4 || (std::abs(dx) < 60 && line > 200 && line < 380))
                r = 0.62, g = 0.48, b = 0.40;  // the subject
            // Scaling all three components alike darkens the band without changing its hue.
            if (line > 960)
                r *= 0.6, g *= 0.6, b *= 0.6;
            uint32_t y, cb, cr;
            ycbcr(r, g, b, y, cb, cr);
            // Two neighbouring pixels share one cb and cr, and here the same luma too, which is
            // why x steps by two.
            const uint32_t samples[4] = {cb, y, cr, y};
            for (int k = 0; k < 4; ++k) {
                const std::size_t s = std::size_t(line) * 3840 + std::size_t(x) * 2 + std::size_t(k);
                w[5 + s / 3] |= samples[k] << (10 * (s % 3));
            }
        }
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

// One simulated unit and one command link serve all the tests, since booting is slow. Keyer
// settings therefore carry over from test to test, and each test calls prepare() first.
class ChromaAuto : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unit_ = new vxsim_unit({});
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, vxtest::boot_timeout))
            << unit_->console_tail();
        const fs::path dir = unit_->root() / "pictures";
        fs::create_directories(dir);
        {
            // The inner block closes the stream, so the whole file is written out before the
            // converter opens it.
            const std::string bytes = green_screen_file();
            std::ofstream o(dir / "green.pic", std::ios::binary);
            o.write(bytes.data(), std::streamsize(bytes.size()));
        }
        const std::string cmd = vxpicture + " png " + (dir / "green.pic").string() + " " +
                                (dir / "green.png").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        link_ = new panel::command_link;
        // The slot request returns the port of the real-time link, or nothing above zero on
        // failure; the command link is on the port after it.
        const int port = panel::request_slot(unit_->address());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link_->connect(unit_->address(), port + 1));
        // The unit answers the auto command when its grab and analysis are
        // done, which a busy machine makes slow; it gives up after 30 s.
        link_->set_reply_timeout(60000);
        // Marked before the change is sent, so that only a console line printed after it can end
        // the wait.
        const std::size_t from = unit_->line_count();
        ASSERT_TRUE(link_->set_values({{id_video_standard, 2}}));  // 1080p50
        ASSERT_TRUE(unit_->wait_for(console_wait::set_standard_1080p50, 30s, from)) << unit_->console_tail();
        ASSERT_EQ(unit_->command("input 3 picture " + (dir / "green.png").string()), "ok");
    }
    static void TearDownTestSuite()
    {
        delete link_;
        delete unit_;
        link_ = nullptr;
        unit_ = nullptr;
    }
    void SetUp() override
    {
        // A suite set-up that stopped early can leave these null; the test then fails here instead
        // of using them.
        ASSERT_NE(unit_, nullptr);
        ASSERT_NE(link_, nullptr);
    }

    static uint32_t get(uint32_t id)
    {
        // A failed read returns all ones, which as a float is NaN and so fails every comparison
        // made through get_f().
        std::vector<panel::pair> got;
        if (!link_->get_values({id}, got) || got.size() != 1)
            return 0xFFFFFFFFu;
        return got[0].value;
    }
    static float get_f(uint32_t id) { return real(get(id)); }

    // The auto command for a keyer number; the reply status.
    static uint32_t run_auto(uint32_t keyer)
    {
        std::vector<uint8_t> reply;
        // The status is the second word of the reply, so anything under 8 bytes counts as failed.
        if (!link_->call(cmd_chroma_keyer_auto, {keyer}, reply) || reply.size() < 8)
            return 0xFFFFFFFFu;
        return panel::word_at(reply, 1);
    }

    // A keyer with the chroma settings a test can tell apart from the
    // setup's, on fill source `fill`.
    static void prepare(uint32_t fill)
    {
        ASSERT_TRUE(link_->set_values({{id_fill_source, fill},
                                       {id_key_source, 5},
                                       {id_key_type, 1},
                                       {id_key_mode, 0},
                                       {id_key_level, bits(40.0f)},
                                       {id_chroma_on, 1},
                                       {id_hue, bits(7.0f)},
                                       {id_saturation, bits(33.0f)},
                                       {id_value, bits(7.0f)},
                                       {id_acceptance, bits(7.0f)},
                                       {id_ramp_end, bits(7.0f)},
                                       {id_ramp_start, bits(5.0f)},
                                       {id_sector, bits(7.0f)},
                                       {id_inner_share, bits(7.0f)}}));
    }

    static void expect_common()
    {
        // Exact comparison is right here: these are fixed settings, none of them computed from the
        // picture.
        EXPECT_EQ(get_f(id_acceptance), 160.0f);
        EXPECT_EQ(get_f(id_sector), 160.0f);
        EXPECT_EQ(get_f(id_inner_share), 3.0f);
        EXPECT_EQ(get(id_key_mode), 2u);
        EXPECT_EQ(get(id_key_type), 0u);
        EXPECT_EQ(get_f(id_key_level), 100.0f);
        EXPECT_EQ(get(id_chroma_on), 1u);
        // The saturation is still what prepare() wrote, so the setup must leave it alone.
        EXPECT_EQ(get_f(id_saturation), 33.0f);
    }

    static vxsim_unit* unit_;
    static panel::command_link* link_;
};

vxsim_unit* ChromaAuto::unit_ = nullptr;
panel::command_link* ChromaAuto::link_ = nullptr;

TEST_F(ChromaAuto, GreenScreenOnTheFillSourceGivesAGreenKey)
{
    prepare(3);
    ASSERT_TRUE(link_->set_values({{id_mask_top, bits(10.0f)}}));
    const std::size_t from = unit_->line_count();
    ASSERT_EQ(run_auto(0), reply_ok);
    ASSERT_TRUE(unit_->wait_for(console_line::chroma_pixels_done.text(), 10s, from)) << unit_->console_tail();
    EXPECT_TRUE(unit_->wait_for(console_wait::chroma_mask_full_picture, 1s, from));

    const float hue = get_f(id_hue);
    // By the usual formula the screen's hue is 120 + 60 * 0.11 / 0.54, about 132 degrees, well
    // inside this band.
    EXPECT_GT(hue, 100.0f);
    EXPECT_LT(hue, 160.0f);
    // The screen's luma (about 62 % of white) is found from below by the
    // sixteenth steps: a clear value, well above black.
    const float value = get_f(id_value);
    EXPECT_GT(value, 20.0f);
    EXPECT_LT(value, 80.0f);
    // The ramp follows the screen's distance from grey in 8-bit chroma.
    uint32_t y, cb, cr;
    ycbcr(0.16, 0.70, 0.27, y, cb, cr);
    // Dropping two bits gives 8-bit chroma around 128: 375 becomes 93 and 288 becomes 72, so u is
    // -35 and v is -56. Their length, 66.0, divided by 1.28 makes 51.6 on a scale where 128 is
    // 100.
    const double u = int(cb >> 2) - 128, v = int(cr >> 2) - 128;
    const double r = std::sqrt(u * u + v * v) / 1.28;
    EXPECT_NEAR(get_f(id_ramp_end), r, 2.0);
    EXPECT_EQ(get_f(id_ramp_start), 10.0f);
    expect_common();

    // The captured frame, kept for a look when asked.
    EXPECT_EQ(unit_->command("png store 1 42 " + test_pictures::path("chroma_grab.png", unit_->root()).string()), "ok");
}

TEST_F(ChromaAuto, SourceZeroAndTheMatteGetTheirFixedSettings)
{
    prepare(0);
    ASSERT_EQ(run_auto(0), reply_ok);
    EXPECT_EQ(get_f(id_hue), 0.0f);
    EXPECT_EQ(get_f(id_value), 0.0f);
    EXPECT_EQ(get_f(id_ramp_end), 10.0f);
    EXPECT_EQ(get_f(id_ramp_start), -10.0f);
    expect_common();

    prepare(17);
    // Neither value matches what prepare() wrote, so finding them in the keyer shows that they
    // came from the matte.
    ASSERT_TRUE(link_->set_values({{id_matte_hue, bits(210.0f)}, {id_matte_value, bits(55.0f)}}));
    // Marked after the first test's capture, whose console line would otherwise be found below.
    const std::size_t from = unit_->line_count();
    ASSERT_EQ(run_auto(0), reply_ok);
    EXPECT_EQ(get_f(id_hue), 210.0f);
    EXPECT_EQ(get_f(id_value), 55.0f);
    EXPECT_EQ(get_f(id_ramp_end), 80.0f);
    EXPECT_EQ(get_f(id_ramp_start), 10.0f);
    expect_common();
    // No capture for the fixed settings.
    const std::string grab = console_line::grab_key_buffer.starts();
    // A passing run waits the full 200 ms, as it is the absence of the line that is checked.
    EXPECT_FALSE(unit_->wait_line([&](const std::string& l) { return l.rfind(grab, 0) == 0; }, from, 200ms));
}

TEST_F(ChromaAuto, InvalidKeyerNumberChangesNothing)
{
    // The prepared values differ from the setup's results, so a run that touched this keyer would
    // show.
    prepare(3);
    const std::vector<uint32_t> ids = {id_fill_source, id_key_type, id_key_mode,   id_key_level,
                                       id_hue,         id_value,    id_acceptance, id_ramp_end,
                                       id_ramp_start,  id_sector,   id_inner_share};
    std::vector<uint32_t> before;
    for (uint32_t id : ids)
        before.push_back(get(id));
    // The reply is ok even for a refused number, so the console line is what proves the refusal.
    for (uint32_t k : {4u, 5u, 9u}) {
        const std::size_t from = unit_->line_count();
        ASSERT_EQ(run_auto(k), reply_ok);
        EXPECT_TRUE(unit_->wait_for(console_line::chroma_invalid_keyer.text(k), 5s, from)) << unit_->console_tail();
    }
    // Raw words are compared, so even a change of one bit in a real value counts.
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(get(ids[i]), before[i]) << std::hex << ids[i];
}

}  // namespace
