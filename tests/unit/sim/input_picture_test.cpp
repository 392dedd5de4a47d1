// Pictures on the inputs: the live frames of the input FPGA and the
// switcher FPGA's capture, in every layout the grabs read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/picture.h"
#include "sim/virtual_board.h"

namespace {

constexpr uint64_t switcher_frame = 5404u * 256u;
constexpr uint64_t input_frame = 8192u * 256u;
// Capture addresses count units of 256 words: 42 * 5404 = 226,968 units, which is word 58,103,808
// of the store. The register takes the units, store_words() the words.
constexpr uint32_t grab_units = 42u * 5404u;
constexpr std::size_t capture_control = 7959, capture_source = 60, capture_address = 7969;

// A word packs three 10-bit samples, lowest bits first. Sample 601 is in word 200 at bit 10. The
// index is not checked against the vector's size.
uint32_t sample(const std::vector<uint32_t>& w, std::size_t s) { return (w[s / 3] >> (10 * (s % 3))) & 0x3FFu; }

// Green over grey, 64 x 36.
std::string write_picture()
{
    vxsim::Picture p;
    p.width = 64;
    p.height = 36;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const bool top = y < 18;
            p.rgb.push_back(top ? 0 : 128);
            p.rgb.push_back(top ? 255 : 128);
            p.rgb.push_back(top ? 0 : 128);
        }
    // The process id keeps test programs that run at the same time from sharing the file.
    const std::string path = "/tmp/vx_input_picture_" + std::to_string(getpid()) + ".png";
    std::string why;
    if (!vxsim::write_png(p, path, &why))
        return "";
    return path;
}

struct yc {
    uint32_t cb, y, cr;
};
// BT.709 in 10-bit video range: luma is 64 + 876 x 0.7152 = 690.5, rounded to 691. Chroma is
// centred on 512, which is why grey has 512 twice.
constexpr yc green{167, 691, 105};
constexpr yc grey{512, 504, 512};  // 64 + 876 x 128 / 255

// Four samples, Cb Y Cr Y, make two pixels, so first_sample must be a multiple of 4. Both luma
// samples are compared with the same value, which holds only inside a flat area. One step of
// tolerance allows for rounding.
void expect_near(const std::vector<uint32_t>& w, std::size_t first_sample, const yc& c, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(int(sample(w, first_sample)), int(c.cb), 1);
    EXPECT_NEAR(int(sample(w, first_sample + 1)), int(c.y), 1);
    EXPECT_NEAR(int(sample(w, first_sample + 2)), int(c.cr), 1);
    EXPECT_NEAR(int(sample(w, first_sample + 3)), int(c.y), 1);
}

// Source numbers start at 0, so input 2 is source 1. Source and address are set before the control
// word starts the capture. Control passes through 0 because the previous call left 0x100 there.
void capture(uint32_t source)
{
    vxsim::set_fpga_word(vxsim::switcher_fpga, capture_source, source);
    vxsim::set_fpga_word(vxsim::switcher_fpga, capture_address, grab_units);
    vxsim::set_fpga_word(vxsim::switcher_fpga, capture_control, 0);
    vxsim::set_fpga_word(vxsim::switcher_fpga, capture_control, 0x100);
}

class InputPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = write_picture();
        // The skip keeps the test body from running, but gtest still calls TearDown, hence its own
        // check for an empty path.
        if (path.empty())
            GTEST_SKIP() << "no libpng";
        vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 0);
        ASSERT_EQ(vxsim::control_command("input 2 picture " + path), "ok");
    }
    void TearDown() override
    {
        // The picture belongs to the board and would outlast this fixture, so it is taken off
        // before its file is deleted.
        vxsim::control_command("input 2 picture none");
        if (!path.empty())
            std::remove(path.c_str());
    }
    std::string path;
};

TEST_F(InputPicture, CaptureWritesTheStillLayoutOfEachRaster)
{
    // 1080p: lines of 1,280 words.
    capture(1);
    auto w = vxsim::store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, 1280u * 1080u);
    // A line has 1920 pixels of two samples, 3840 samples or 1280 words. Sample 100 * 3840 + 600 =
    // 384,600 is in word 128,200.
    expect_near(w, 100 * 3840 + 600, green, "1080p line 100");
    expect_near(w, 1000 * 3840 + 1200, grey, "1080p line 1000");

    // 1080i: 256-word blocks of field 0 and field 1 in turn.
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 2);
    capture(1);
    w = vxsim::store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, 1280u * 1080u);
    expect_near(w, ((10 * 5 + 1) * 2 + 1) * 768, green, "1080i field 1 line 10 (picture line 21)");
    expect_near(w, ((500 * 5 + 3) * 2 + 0) * 768, grey, "1080i field 0 line 500 (picture line 1000)");

    // 720p: one stream of samples.
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 4);
    capture(1);
    // A 720p line has 2560 samples, which is not a whole number of words, so lines follow each
    // other without padding: 720 * 2560 / 3 = 614,400 words, the 2560 * 240 read here.
    w = vxsim::store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, 2560u * 240u);
    expect_near(w, 50 * 2560 + 100, green, "720p line 50");
    expect_near(w, 700 * 2560 + 100, grey, "720p line 700");
}

TEST_F(InputPicture, LiveFramesHoldBothPicturesAndOtherSourcesCaptureBlack)
{
    // Input 2's live frame 4, blocks 2b and 2b + 1 of 1080p.
    auto live = vxsim::store_words(vxsim::input_fpga, 4 * input_frame, 1280u * 1080u * 2);
    // The same block count as for 1080i, but the last term now picks the first or second picture
    // instead of the field.
    expect_near(live, ((100 * 5 + 1) * 2 + 0) * 768, green, "live, first picture");
    expect_near(live, ((100 * 5 + 1) * 2 + 1) * 768, green, "live, second picture");
    expect_near(live, ((1000 * 5 + 1) * 2 + 1) * 768, grey, "live, bottom");

    capture(31);  // black
    auto w = vxsim::store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, 1280u);
    expect_near(w, 0, yc{512, 64, 512}, "black");
    capture(5);  // input 6 has no picture
    w = vxsim::store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, 1280u);
    expect_near(w, 0, yc{512, 64, 512}, "no picture");

    // SD captures nothing.
    vxsim::set_store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, {0x12345678u});
    // The marker word was placed at the capture address first; finding it unchanged shows that
    // nothing was written.
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 8);
    capture(1);
    EXPECT_EQ(vxsim::store_words(vxsim::switcher_fpga, uint64_t(grab_units) * 256, 1)[0], 0x12345678u);
    vxsim::set_fpga_word(vxsim::switcher_fpga, 0, 0);
    (void)switcher_frame;
}

TEST(InputPictureCommand, BadArgumentsAreRefused)
{
    EXPECT_EQ(vxsim::control_command("input 13 picture x.png").rfind("error: usage", 0), 0u);
    EXPECT_EQ(vxsim::control_command("input 0 picture x.png").rfind("error: usage", 0), 0u);
    // The input number is valid here, so the command gets as far as the file and answers with a
    // different error.
    EXPECT_EQ(vxsim::control_command("input 2 picture /nonexistent/x.png").rfind("error: cannot read", 0), 0u);
}

}  // namespace
