// Tally outputs and the audio start-up of a booted unit, seen from outside:
// register reads, the audio chips over I2C and the audio command of the
// control socket, on a stepped field clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "test_pictures.h"

#if VX_TEST_HAVE_PNG
#include <png.h>
#include "system/helpers/console_waits.h"
#endif

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

::testing::AssertionResult step(const vxsim_unit& unit, int n)
{
    const std::string reply = unit.command("step " + std::to_string(n), 120s);
    if (reply != "ok")
        return ::testing::AssertionFailure() << "step " << n << ": " << reply;
    return ::testing::AssertionSuccess();
}

TEST(TallyAudio, DefaultBusesLightTheirInputsAndAudioStartsAfterFiftyFields)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit.console_tail();

    // Program input 1 on air, preset input 2 on preview from the first field.
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 1 8063")), 0x1u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 8064")), 0x2u);

    // The audio blocks hold their start-up words until the chips are set up.
    ASSERT_TRUE(step(unit, 48));
    EXPECT_EQ(parse_hex(unit.command("reg 0 26")), 0u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0x8000u);
    EXPECT_EQ(parse_hex(unit.command("reg 0 64")), 0u);
    EXPECT_EQ(unit.count(console_line::delayed_audio_init.text()), 0u);

    ASSERT_TRUE(step(unit, 1));
    ASSERT_TRUE(unit.wait_for(console_line::delayed_audio_init.text(), 10s)) << unit.console_tail();
    EXPECT_EQ(unit.command("i2c 0 0x4c 12"), "0x8f");
    EXPECT_EQ(unit.command("i2c 0 0x4a 25"), "0xff");
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 0 26")), 1u);
    // Muted after the first standard change, the master level rising.
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0u);
    ASSERT_TRUE(step(unit, 5));
    EXPECT_EQ(parse_hex(unit.command("reg 0 64")), 1u);
    EXPECT_EQ(parse_hex(unit.command("reg 0 67")), 0x8163u);  // 1080i50, bit 6: running

    // The mute counts 200 fields once the chips are set up; then the records
    // carry the format code.
    ASSERT_TRUE(step(unit, 250 - 56));
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0u);
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 1 7827")), 0x8163u);
    EXPECT_EQ(parse_hex(unit.command("reg 1 7872")), 0x8163u);  // the sixth record

    // The audio command sets what the board reports.
    EXPECT_EQ(unit.command("audio 1 -20"), "ok");
    EXPECT_EQ(unit.command("audio 1"), "-20.0");
    EXPECT_EQ(unit.command("audio 12 none"), "ok");
    EXPECT_EQ(unit.command("audio 18 0").rfind("error: ", 0), 0u);
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(parse_hex(unit.command("reg 1 8063")), 0x1u);

    unit.stop();
}

// The tally outputs: on-air bits (Reg1 8063) and preview bits (8064).
struct lamps {
    uint32_t on_air, preview;
    bool operator==(const lamps&) const = default;
};

void PrintTo(const lamps& l, std::ostream* os) { *os << "{on air " << l.on_air << ", preview " << l.preview << "}"; }

lamps read_lamps(const vxsim_unit& unit)
{
    return {parse_hex(unit.command("reg 1 8063")).value_or(0xDEAD),
            parse_hex(unit.command("reg 1 8064")).value_or(0xDEAD)};
}

vxsim_unit::options stepped()
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    return opt;
}

// Boots the unit with a keyboard panel on its serial peer and steps past
// the 40th field, from which the link reads.
::testing::AssertionResult start_with_panel(vxsim_unit& unit, std::unique_ptr<serial_peer>& panel)
{
    if (!unit.start())
        return ::testing::AssertionFailure() << unit.error();
    if (!unit.wait_for(console_line::initialisation_done.text(), boot_timeout) ||
        !unit.wait_for(console_wait::serial_line_ok, 10s))
        return ::testing::AssertionFailure() << unit.console_tail();
    panel = std::make_unique<serial_peer>((unit.root() / "dev/ttymxc1.peer").string());
    if (!panel->ok())
        return ::testing::AssertionFailure() << "no serial peer";
    return step(unit, 45);
}

// The tally words of sources 3 and 5 (parameters 0.0.12 and 0.0.14) as a
// remote panel reads them.
struct source_words {
    int32_t source_3, source_5;
    bool operator==(const source_words&) const = default;
};

void PrintTo(const source_words& w, std::ostream* os) { *os << "{3: " << w.source_3 << ", 5: " << w.source_5 << "}"; }

source_words read_words(panel::command_link& cmd)
{
    std::vector<panel::pair> got;
    if (!cmd.get_values({12, 14}, got) || got.size() != 2)
        return {-1, -1};
    return {int32_t(got[0].value), int32_t(got[1].value)};
}

// A cut and a mix from a keyboard panel on the serial line move the tally
// outputs and the tally words field by field.
TEST(TallyAudio, CutAndMixFromThePanelMoveTheTallyOutputs)
{
    vxsim_unit unit(stepped());
    std::unique_ptr<serial_peer> link;
    ASSERT_TRUE(start_with_panel(unit, link));
    serial_peer& panel = *link;
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, 30s)) << unit.console_tail();
    panel::command_link cmd;
    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(cmd.connect(unit.address(), port + 1));
    // Bits: 1 preview, 2 in a running transition, 4 on air.
    const source_words words_at_rest{4, 1}, words_swapped{1, 4}, cut_running{4, 2}, mix_running{2, 4};
    std::vector<source_words> words;

    const bytes ack = {0x01, 0x80};
    auto press = [&](uint8_t button) { return panel.ask({0x03, 0x00, 0xC6, button}, 2) == ack; };
    ASSERT_TRUE(press(0x03));         // program 3
    ASSERT_TRUE(press(0x10 + 0x05));  // preset 5
    ASSERT_TRUE(step(unit, 2));
    const lamps at_rest{1u << 2, 1u << 4};
    const lamps swapped{1u << 4, 1u << 2};
    EXPECT_EQ(read_lamps(unit), at_rest);

    // Cut: the lamps change over at the next frame start; on this
    // interlaced standard the cut's first field is the transition at its
    // end (both on air), its second field swaps the buses.
    const lamps running{(1u << 2) | (1u << 4), 0};
    ASSERT_TRUE(press(0x4A));
    std::vector<lamps> seen;
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(step(unit, 1));
        seen.push_back(read_lamps(unit));
        words.push_back(read_words(cmd));
    }
    size_t k = 0;
    while (k < seen.size() && seen[k] == at_rest)
        ++k;
    ASSERT_LE(k, 1u) << ::testing::PrintToString(seen);
    ASSERT_EQ(seen[k], running) << ::testing::PrintToString(seen);
    for (size_t n = k + 1; n < seen.size(); ++n)
        EXPECT_EQ(seen[n], swapped) << "field " << n << ": " << ::testing::PrintToString(seen);
    // The words move on the same fields: source 5 takes part in the
    // transition while 3 is still on air.
    for (size_t n = 0; n < seen.size(); ++n)
        EXPECT_EQ(words[n], n < k    ? words_at_rest
                            : n == k ? cut_running
                                     : words_swapped)
            << "field " << n << ": " << ::testing::PrintToString(words);

    // Mix on the edit controller's fader: both sources on air while it
    // runs, then the buses swap back.
    // Status requests that carry the fader; each answers the panel status.
    EXPECT_EQ(panel.ask({0x05, 0x00, 0x6E, 0x00, 0x00, 0x00}, 10).size(), 10u);
    ASSERT_TRUE(step(unit, 2));
    EXPECT_EQ(panel.ask({0x05, 0x00, 0x6E, 0x00, 0xF0, 0xFF}, 10).size(), 10u);
    seen.clear();
    words.clear();
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(step(unit, 1));
        seen.push_back(read_lamps(unit));
        words.push_back(read_words(cmd));
    }
    size_t first_running = seen.size(), last_running = 0;
    for (size_t n = 0; n < seen.size(); ++n) {
        if (seen[n] == running) {
            first_running = std::min(first_running, n);
            last_running = n;
        }
    }
    ASSERT_LT(first_running, seen.size()) << ::testing::PrintToString(seen);
    for (size_t n = 0; n < first_running; ++n)
        EXPECT_EQ(seen[n], swapped) << "field " << n << ": " << ::testing::PrintToString(seen);
    for (size_t n = first_running; n <= last_running; ++n)
        EXPECT_EQ(seen[n], running) << "field " << n << ": " << ::testing::PrintToString(seen);
    ASSERT_LT(last_running + 1, seen.size()) << ::testing::PrintToString(seen);
    for (size_t n = last_running + 1; n < seen.size(); ++n)
        EXPECT_EQ(seen[n], at_rest) << "field " << n << ": " << ::testing::PrintToString(seen);
    // Now 3 is the incoming source.
    for (size_t n = 0; n < seen.size(); ++n)
        EXPECT_EQ(words[n], n < first_running   ? words_swapped
                            : n <= last_running ? mix_running
                                                : words_at_rest)
            << "field " << n << ": " << ::testing::PrintToString(words);

    unit.stop();
}

// A fade to black pressed on the panel takes the programme audio (the
// external input here, which needs no picture) down to silence.
TEST(TallyAudio, FadeToBlackFromThePanelTakesTheProgrammeAudioDown)
{
    vxsim_unit unit(stepped());
    std::unique_ptr<serial_peer> link;
    ASSERT_TRUE(start_with_panel(unit, link));
    serial_peer& panel = *link;

    const bytes ack = {0x01, 0x80};
    // Programme audio mode (parameter 6.0.0) := 0: the external input.
    ASSERT_EQ(panel.ask({0x0A, 0x00, 0xF0, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}, 2), ack);
    ASSERT_TRUE(step(unit, 75));  // chips at field 50, then the fades in
    auto programme_gain = [&] {
        return parse_hex(unit.command("reg 0 94")).value_or(0) + parse_hex(unit.command("reg 0 95")).value_or(0);
    };
    ASSERT_EQ(programme_gain(), 4096u) << unit.console_tail();
    EXPECT_EQ(parse_hex(unit.command("reg 0 92")), 12u);  // audio input 13

    ASSERT_EQ(panel.ask({0x03, 0x00, 0xC6, 0x1F}, 2), ack);
    std::vector<uint32_t> gains;
    for (int n = 0; n < 400 && (gains.empty() || gains.back() != 0); ++n) {
        ASSERT_TRUE(step(unit, 1));
        gains.push_back(programme_gain());
    }
    ASSERT_FALSE(gains.empty());
    EXPECT_EQ(gains.back(), 0u) << "after " << gains.size() << " fields";
    EXPECT_GT(gains.size(), 2u) << "a fade, not a cut";
    for (size_t n = 1; n < gains.size(); ++n)
        EXPECT_LE(gains[n], gains[n - 1]) << "field " << n;
    // It stays down once the fade has ended in black.
    ASSERT_TRUE(step(unit, 5));
    EXPECT_EQ(programme_gain(), 0u);

    unit.stop();
}

// A display plugged out and in again is set up afresh (its audio enable
// cleared with the rest); the unit switches its HDMI audio back on.
TEST(TallyAudio, HdmiAudioComesBackOnARePluggedDisplay)
{
    vxsim_unit unit(stepped());
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(step(unit, 70));  // chips at 50, audio on some ten fields later
    // Output 2: transmitter 1, bus 1 at 0x3D; register 0x0C the audio enable.
    EXPECT_EQ(unit.command("i2c 1 0x3d 0x0c"), "0x04");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(unit.command("hdmi 2 unplugged"), "ok");
        ASSERT_TRUE(step(unit, 4));
        ASSERT_EQ(unit.command("hdmi 2 plugged"), "ok");
        ASSERT_TRUE(step(unit, 4));
        EXPECT_EQ(unit.command("i2c 1 0x3d 0x0c"), "0x04");
    }
    EXPECT_EQ(unit.count(console_line::hdmi_out_hot_plug.text(1)), 3u);
    unit.stop();
}

// --- the multiviewer's tally frames and audio meters ----------------------------------------

uint32_t reg1(const vxsim_unit& unit, int word)
{
    return parse_hex(unit.command("reg 1 " + std::to_string(word))).value_or(0xDEADBEEF);
}

// MV1: group g word w, and word w of tile t's window record.
constexpr int mv1_block = 1370;
int group_word(int g, int w) { return mv1_block + 3 + 530 * g + w; }
int tile_word(int t, int w) { return mv1_block + 89 + 530 * (t / 4) + 111 * (t % 4) + w; }

struct rgb_picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || unsigned(x) >= width || unsigned(y) >= height)
            return 0xFF000000u;
        const size_t i = (size_t(y) * width + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

bool read_picture(const vxtest::fs::path& file, rgb_picture& out)
{
#if VX_TEST_HAVE_PNG
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str()))
        return false;
    img.format = PNG_FORMAT_RGB;
    out.width = img.width;
    out.height = img.height;
    out.rgb.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
#else
    (void)file;
    (void)out;
    return false;
#endif
}

bool reddish(uint32_t c) { return (c >> 16 & 255) > 150 && (c >> 8 & 255) < 100 && (c & 255) < 100; }
bool greenish(uint32_t c) { return (c >> 8 & 255) > 150 && (c >> 16 & 255) < 120 && (c & 255) < 120; }

// Program 3 and preset 5 frame their tiles red and green; the audio levels
// set on the board move the meters of the tiles that show those inputs, and
// the picture shows both (kept as build/system_mv1_tally_meters.png).
TEST(TallyAudio, MultiviewerShowsTallyFramesAndAudioMeters)
{
    vxsim_unit::options opt = stepped();
    opt.menu_files = true;
    vxsim_unit unit(opt);
    std::unique_ptr<serial_peer> link;
    ASSERT_TRUE(start_with_panel(unit, link));
    serial_peer& panel = *link;
    const bytes ack = {0x01, 0x80};
    ASSERT_EQ(panel.ask({0x03, 0x00, 0xC6, 0x03}, 2), ack);         // program 3
    ASSERT_EQ(panel.ask({0x03, 0x00, 0xC6, 0x10 + 0x05}, 2), ack);  // preset 5
    // SDI inputs 1 and 3 carry 1080i50 with audio.
    for (const char* c : {"input 1 5", "input 3 5", "audio 1 -6", "audio 3 -20"})
        ASSERT_EQ(unit.command(c), "ok") << c;
    // Audio starts at field 50; a meter counts from its 11th field with audio.
    ASSERT_TRUE(step(unit, 40));

    // Frames: tile t shows source t + 1. Grey, red on air, green on preview.
    auto frame = [&](int t) {
        return std::vector<uint32_t>{reg1(unit, tile_word(t, 2)), reg1(unit, tile_word(t, 3)),
                                     reg1(unit, tile_word(t, 4))};
    };
    EXPECT_EQ(frame(0), (std::vector<uint32_t>{125, 128, 128}));
    EXPECT_GT(frame(2)[2], 160u) << "source 3 on air: red";
    EXPECT_LT(frame(4)[1], 128u) << "source 5 on preview: green";
    EXPECT_LT(frame(4)[2], 128u);
    EXPECT_EQ(frame(1), frame(0));

    // Meters on this 1080i raster: level word = int(dB + 60) + 2.
    const uint32_t on_bits = reg1(unit, group_word(0, 29));
    EXPECT_EQ(on_bits & 0xFu, 0x5u) << "tiles 0 and 2 have audio";
    EXPECT_EQ(reg1(unit, group_word(0, 46)), 56u);
    EXPECT_EQ(reg1(unit, group_word(0, 47)), 56u);
    // -20 dBFS measures -20.4 dB (a peak of 3277: bit 11, mantissa 102 / 64).
    EXPECT_EQ(reg1(unit, group_word(0, 46 + 8)), 41u);
    EXPECT_EQ(reg1(unit, group_word(0, 46 + 4)), 4u) << "input 2 without audio";

    // The picture: frames and lit bars where the words put them.
    ASSERT_EQ(unit.command("png mv1 mv1.png"), "ok");
    test_pictures::keep(unit.root() / "mv1.png", "system_mv1_tally_meters.png");
    rgb_picture pic;
    if (read_picture(unit.root() / "mv1.png", pic)) {
        ASSERT_EQ(pic.width, 1920u);
        auto x0 = [&](int t) { return int(int32_t(reg1(unit, tile_word(t, 13)))); };
        auto mid_row = [&](int t) {
            return int(int32_t(reg1(unit, tile_word(t, 15))) + int32_t(reg1(unit, tile_word(t, 16))));
        };
        EXPECT_TRUE(reddish(pic.at(x0(2) + 1, mid_row(2)))) << std::hex << pic.at(x0(2) + 1, mid_row(2));
        EXPECT_TRUE(greenish(pic.at(x0(4) + 1, mid_row(4)))) << std::hex << pic.at(x0(4) + 1, mid_row(4));
        const uint32_t grey = pic.at(x0(0) + 1, mid_row(0));
        EXPECT_FALSE(reddish(grey) || greenish(grey)) << std::hex << grey;
        // Five field lines above the meter's foot, in its left bar (pixels
        // 6 to 9 of the meter): lit for input 1, dark for input 2.
        auto bar = [&](int t) {
            const int w = t % 4;
            const int x = x0(t) + int32_t(reg1(unit, group_word(t / 4, 30 + w))) + 7;
            const int line = int32_t(reg1(unit, tile_word(t, 15))) + int32_t(reg1(unit, group_word(t / 4, 42 + w))) - 5;
            return pic.at(x, 2 * line);
        };
        EXPECT_TRUE(greenish(bar(0))) << std::hex << bar(0);
        EXPECT_FALSE(greenish(bar(1))) << std::hex << bar(1);
    } else {
        ADD_FAILURE() << "no picture to probe (built without libpng?)";
    }

    // A lower level decays an eighth of the way a field; a higher one
    // shows at once; no audio switches the meter off.
    ASSERT_EQ(unit.command("audio 1 -30"), "ok");
    ASSERT_TRUE(step(unit, 1));
    const uint32_t falling = reg1(unit, group_word(0, 46));
    EXPECT_LT(falling, 56u);
    EXPECT_GT(falling, 32u);
    ASSERT_TRUE(step(unit, 40));
    EXPECT_EQ(reg1(unit, group_word(0, 46)), 32u);
    ASSERT_EQ(unit.command("audio 1 -12"), "ok");
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(reg1(unit, group_word(0, 46)), 50u);
    ASSERT_EQ(unit.command("audio 1 none"), "ok");
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(reg1(unit, group_word(0, 29)) & 1u, 0u);

    unit.stop();
}

}  // namespace
