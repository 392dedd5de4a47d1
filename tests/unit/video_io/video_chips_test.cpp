// Start-up and standard change: the EDID and receiver set-up each receiver
// holds, store bases; HDMI outputs: transmitter set-up, standard rows,
// colour modes, the secondary output; reference detection and genlock.
#include <cstring>
#include <sstream>
#include <vector>

#include "video_io/hdmi_outputs.h"
#include "tests/unit/video_io/video_io_fixture.h"
#include "unit/case_names.h"

namespace {

using case_names::PrintTo;

using namespace video_io_test;

// Tokens are separated by white space, and std::stoul throws on one that does not start as a hex
// number, so a typing error of that kind ends the test instead of shifting the bytes.
std::vector<uint8_t> hex(const std::string& text)
{
    std::istringstream in(text);
    std::vector<uint8_t> out;
    for (std::string b; in >> b;)
        out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    return out;
}

// The 1080 image with "nn" as blanks and "cc" as 00.
const char* const edid_1080_text = "00 FF FF FF FF FF FF 00 45 92 00 74 01 00 00 00 "
                                   "1E 1C 01 03 81 46 27 78 0A 1E AC 98 59 56 85 28 "
                                   "29 52 57 00 00 00 01 01 01 01 01 01 01 01 01 01 "
                                   "01 01 01 01 01 01 F3 39 80 18 71 38 2D 40 58 2C "
                                   "45 00 C4 8E 21 00 00 1E 01 1D 80 18 71 1C 16 20 "
                                   "58 2C 25 00 81 49 00 00 00 9E 00 00 00 FC 00 56 "
                                   "58 20 20 20 20 20 20 20 20 20 20 20 00 00 00 FD "
                                   "00 17 3D 0D 2E 11 00 0A 20 20 20 20 20 20 01 00 "
                                   "02 03 1A 71 47 10 1F 05 14 04 13 03 23 09 04 07 "
                                   "83 00 00 00 65 03 0C 00 10 00 00 00 00 00 00 00 "
                                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                   "00 00 00 00 00 00 00 FF 00 0A 20 20 20 20 20 20 "
                                   "20 20 20 20 20 20 00 00 00 FF 00 0A 20 20 20 20 "
                                   "20 20 20 20 20 20 20 20 00 00 00 FF 00 0A 20 20 "
                                   "20 20 20 20 20 20 20 20 20 20 00 00 00 00 00 00 "
                                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 EE";

// Builds the 256 bytes a receiver should hold. Exactly nine characters of the model name are
// copied, with no look at the string's end, so shorter names have to be padded with spaces.
std::vector<uint8_t> expected_edid(bool is_720, const char* model)
{
    std::vector<uint8_t> e = hex(edid_1080_text);
    if (is_720) {
        const auto a = hex("1A 1D 00 72 51 D0 1E 20 6E 28 55 00 C4 8E 21 00 00 1E 00 00 00 18 00 1C");
        std::copy(a.begin(), a.end(), e.begin() + 54);
        const auto b = hex("02 03 1A 71 47 84 13 00 00 00 00 00");
        std::copy(b.begin(), b.end(), e.begin() + 128);
        // The last byte closes the second block. The seven replaced bytes that differ add up to 98
        // in the 1080 image and 151 here, 53 more, so the checksum drops by 53 from 0xEE to 0xB9.
        e[255] = 0xB9;
    }
    std::memcpy(e.data() + 98, model, 9);
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += e[size_t(i)];
    // The 128 bytes of the first block have to add up to 0 modulo 256. This has to come after the
    // 720 bytes and the name, as both change the sum.
    e[127] = static_cast<uint8_t>(-sum);
    return e;
}

// Receivers 0 and 1 sit on bus 2, receivers 2 and 3 on bus 1. The second of each pair answers one
// 7-bit address higher, which is what rx_odd adds.
constexpr int rx_bus[4] = {2, 2, 1, 1};
constexpr int rx_odd[4] = {0, 1, 0, 1};

// Reads the simulated chip directly and not through the driver, so the result is what arrived over
// I2C.
std::vector<uint8_t> receiver_edid(int n)
{
    std::vector<uint8_t> out;
    for (unsigned r = 0; r < 256; ++r)
        out.push_back(static_cast<uint8_t>(vxsim::i2c_reg(rx_bus[n], 0x36 + rx_odd[n], r)));
    return out;
}

class Chips : public VideoIoTest {};

struct model_case {
    int product_line, variant;
    const char* name;
};

class EdidModels : public VideoIoTest, public ::testing::WithParamInterface<model_case> {};

// Runs through start-up and two standard changes, so the image is seen going from 1080 to 720 and
// back. The model name has to survive each rewrite, and with it the checksum has to be worked out
// anew.
TEST_P(EdidModels, EveryReceiverHoldsTheImageOfTheStandardWithTheModelName)
{
    const model_case& c = GetParam();
    const std::string console = start(c.product_line, c.variant);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(receiver_edid(n), expected_edid(false, c.name)) << "receiver " << n;
    EXPECT_TRUE(contains(console, "EDID Checksum 1080p: Old: 0x00, New: 0x"));
    EXPECT_TRUE(contains(console, "HDMI chips: in 0 ok, in 1 ok, in 2 ok, in 3 ok\n"));

    change_standard(std_720p50);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(receiver_edid(n), expected_edid(true, c.name)) << "receiver " << n;
    change_standard(std_1080i59_94);
    EXPECT_EQ(receiver_edid(3), expected_edid(false, c.name));
}

INSTANTIATE_TEST_SUITE_P(Models, EdidModels,
                         ::testing::Values(model_case{3, 0, "QX-7400  "}, model_case{3, 1, "QX-6800  "},
                                           model_case{3, 2, "QX-6800RT"}, model_case{4, 0, "PL-7400  "},
                                           model_case{4, 2, "PL-7400  "}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants each one unique. The model names contain hyphens
                             // and spaces, and one occurs twice, so line and variant numbers are
                             // used.
                             return "line" + std::to_string(info.param.product_line) + "_variant" +
                                    std::to_string(info.param.variant);
                         });

TEST_F(Chips, ReceiversHoldTheirSubMapsAndConfiguration)
{
    start();
    // {7-bit address of an even receiver, register, value}
    const std::vector<uint8_t> config = hex("4C 01 06 4C 02 F0 4C 03 81 4C 04 62 4C 05 2C 26 B5 03 22 7B 05 4C 0B 44 "
                                            "4C 0C 42 4C 14 7F 4C 15 80 4C 06 A1 4C 19 80 4C 33 40 22 BA 01 32 40 81 "
                                            "34 9B 03 34 C1 01 34 C2 01 34 C3 01 34 C4 01 34 C5 01 34 C6 01 34 C7 01 "
                                            "34 C8 01 34 C9 01 34 CA 01 34 CB 01 34 CC 01 34 00 08 34 02 03 34 83 FC "
                                            "34 6F 0C 34 85 1F 34 87 70 34 8D 04 34 8E 1E 34 1A 8A 34 57 DA 34 58 01 "
                                            "34 75 10 34 90 04 34 91 1E "
                                            // after the configuration
                                            "4C 20 F0 34 6C 56 32 52 20 32 70 9E 32 74 03");
    // The list is read in threes; a lost or extra byte would shift every later entry, so the
    // length is settled first.
    ASSERT_EQ(config.size(), 3u * 48u);
    // These registers hold the bus addresses of the sub-maps in 8-bit form: 0x80 is the 7-bit 0x40
    // used in the list above. One address higher in 7 bits is two higher in 8 bits, hence the 2 *
    // rx_odd below.
    const std::vector<uint8_t> submaps = hex("F4 80 F5 7C F8 4C F9 64 FA 6C FB 68 FD 44");
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE("receiver " + std::to_string(n));
        for (size_t k = 0; k < submaps.size(); k += 2)
            EXPECT_EQ(vxsim::i2c_reg(rx_bus[n], 0x4C + rx_odd[n], submaps[k]), submaps[k + 1] + 2 * rx_odd[n]);
        // Reads the registers once all set-up is over, so it is the final values that count and
        // not the order of the writes.
        for (size_t k = 0; k < config.size(); k += 3)
            EXPECT_EQ(vxsim::i2c_reg(rx_bus[n], config[k] + rx_odd[n], config[k + 1]), config[k + 2])
                << std::hex << int(config[k]) << ":" << int(config[k + 1]);
    }
}

TEST_F(Chips, StoreBasesAtStartUpKeepTheOrderOfTheirWriters)
{
    start();
    for (int i = 0; i < 12; ++i) {
        // Word 7970 (input 9) and 7986 take the HDMI output's base after it.
        const uint32_t s = i == 9 ? switcher_store_address(52) : switcher_store_address(2 * i);
        // Each base appears twice in both images, once plain and once with bit 21 set. Switcher
        // bases advance by 2 per input, input bases by 4, and the second input word sits 5 words
        // on for each input.
        EXPECT_EQ(image->Reg1[7961 + i], s) << i;
        EXPECT_EQ(image->Reg1[7977 + i], s | (1u << 21)) << i;
        EXPECT_EQ(image->Reg0[326 + i], input_store_address(4 * i)) << i;
        EXPECT_EQ(image->Reg0[348 + 5 * i], input_store_address(4 * i) | (1u << 21)) << i;
    }
    EXPECT_EQ(state->outputs.multi_image[0].label_source[0], 23);
    EXPECT_EQ(state->outputs.multi_image[0].label_source[3], 19);
    EXPECT_EQ(state->inputs.input[15].proc_amp.white_level, 100.0f);
}

// Mode 2 goes with the 1080p rates, 1 with 625i and 0 with 1080i. The cases run one after another
// on the same controller, so every step is a real change of mode.
TEST_F(Chips, StandardChangeSetsTheSdiModeWords)
{
    start();
    const struct {
        int standard;
        uint32_t mode;
    } cases[] = {{std_1080p50, 2}, {std_625i50, 1}, {std_1080i59_94, 0}, {std_1080p59_94, 2}};
    for (const auto& c : cases) {
        const std::string console = change_standard(c.standard);
        EXPECT_EQ(image->Reg0[17], c.mode) << c.standard;
        // The eight mode words on this side are 7810 to 7817; this one just before them keeps its
        // 13 whatever the standard.
        EXPECT_EQ(image->Reg1[7809], 13u);
        for (int k = 1; k <= 8; ++k) {
            EXPECT_EQ(image->Reg0[17 + k], c.mode);
            EXPECT_EQ(image->Reg1[7809 + k], c.mode);
        }
        EXPECT_EQ(image->Reg1[7818], 0u) << "the word after the block";
        EXPECT_TRUE(contains(console, "Set_output_stds, 3g_mode: " + std::to_string(c.mode == 2 ? 1 : 0) +
                                          ", sd_mode: " + std::to_string(c.mode == 1 ? 1 : 0)));
    }
}

// --- HDMI outputs -----------------------------------------------------------------

constexpr int tx_bus[3] = {1, 1, 2};
// Transmitters 0 and 2 share the address 0x39 on different buses, so a transfer has to be matched
// by bus and address together.
constexpr int tx_addr[3] = {0x39, 0x3D, 0x39};

// Register writes to transmitter n in the I2C log, as {register, value}.
std::vector<std::pair<int, int>> tx_writes(int n)
{
    std::vector<std::pair<int, int>> out;
    // Only acknowledged two-byte writes count: a register select for a read is left out, and so is
    // everything sent to a chip that does not answer.
    for (const auto& t : vxsim::i2c_log())
        if (!t.read && t.acked && t.bus == tx_bus[n] && t.address == tx_addr[n] && t.data.size() == 2)
            out.emplace_back(t.data[0], t.data[1]);
    return out;
}

// A lone last byte is dropped, which is why callers check the number of pairs where it matters.
std::vector<std::pair<int, int>> pairs(const std::string& text)
{
    const auto b = hex(text);
    std::vector<std::pair<int, int>> out;
    for (size_t k = 0; k + 1 < b.size(); k += 2)
        out.emplace_back(b[k], b[k + 1]);
    return out;
}

// These 65 writes are compared as a sequence with the log, so their order is part of the
// expectation.
const char* const transmitter_setup =
    "41 10 D6 C0 98 03 99 02 9A E0 9C 30 9D 61 A2 A4 A3 A4 A5 44 AB 40 BA 60 D0 00 D1 FF DE 9C E0 D0 "
    "E4 60 F9 00 15 21 16 99 17 66 18 46 40 80 48 00 49 A8 4C 00 55 20 56 08 56 28 AF 06 01 00 02 18 "
    "03 00 0A 03 0B 2E 0C 00 73 01 14 0B 12 20 96 20 FA 00 18 AC 19 53 1A 08 1B 00 1C 00 1D 00 1E 19 "
    "1F D6 20 1C 21 56 22 08 23 00 24 1E 25 88 26 02 27 91 28 1F 29 FF 2A 08 2B 00 2C 0E 2D 85 2E 18 "
    "2F BE";

// The 42 writes of row 7, without the end pair that makes the table's own count 43. Register 0x4A
// occurs twice, first C0 and then 80, and the later value has to win.
const char* const row_720p50 = "41 12 98 03 9A E0 9C 30 9D 01 A2 A4 A3 A4 E0 D0 F9 00 15 22 16 1C 17 06 "
                               "30 6E 31 02 32 80 33 14 34 05 35 40 36 D9 37 0A 38 00 39 2D 3A 00 "
                               "D7 6E D8 02 D9 80 DA 14 DB 05 BA 60 44 79 48 00 4A C0 3B 40 3C 13 55 11 57 04 "
                               "56 A8 4A 80 AF 16 D0 00 D5 00 97 40";

// Has to come after both set-up and row, because it rewrites registers they have just set: 0x16
// goes from 1C in the row to 1D, 0x57 from 04 to 84.
const char* const colour_mode_0 = "16 1D 18 AC 55 11 56 A8 57 84 59 00";

TEST_F(Chips, DisplayPluggedDuringA720p50StandardGetsTheSetUpThenRowSeven)
{
    start();
    change_standard(std_720p50);
    sim("hdmi 1 unplugged");
    sim("hdmi 2 unplugged");
    sim("hdmi 3 unplugged");
    for (int f = 0; f < 3; ++f)
        outputs_field();
    // The output has to be seen as gone before it is plugged in again, otherwise there is no new
    // connection to react to.
    EXPECT_EQ(io->hdmi_connected()[1], 0);
    sim("hdmi 2 plugged");
    vxsim::clear_i2c_log();
    std::string console;
    for (int f = 0; f < 3; ++f)
        console += outputs_field();
    EXPECT_TRUE(contains(console, "HPD detected - initialising hdmi out[1]\n")) << console;
    EXPECT_TRUE(contains(console, "Init HDMI Out 1 Done\n"));
    EXPECT_TRUE(contains(console, "new hdmi out std, hdmi: 1\n"));
    // 65 set-up writes, 42 of the row and 6 of the colour mode: 113 in all, and nothing before,
    // between or after them.
    auto want = pairs(transmitter_setup);
    ASSERT_EQ(want.size(), 65u);
    const auto row = pairs(row_720p50);
    want.insert(want.end(), row.begin(), row.end());
    const auto colour = pairs(colour_mode_0);
    want.insert(want.end(), colour.begin(), colour.end());
    EXPECT_EQ(tx_writes(1), want);
    EXPECT_EQ(io->hdmi_connected()[1], 1);
    // Three fields ran since the plug, yet the set-up happened once.
    EXPECT_EQ(io->hdmi_out_init_count(1), 1u);
    EXPECT_TRUE(tx_writes(0).empty());
}

// Works on the tables alone, with no board started. The returned count includes the end pair, so
// the last real write is at n - 2. Register 0x3C differs from row to row and shows that the right
// one was fetched.
TEST_F(Chips, RowsFollowTheHardwareStandard)
{
    hdmi_pair p[hdmi_out_tables::max_row_pairs];
    // Row 0 has no register 0x35; row 2 writes 0x57 twice; every row ends {255, 0}.
    const struct {
        int row;
        int count;
        int v;
    } rows[] = {{0, 42, 0x10}, {1, 43, 0x05}, {2, 44, 0x1F}, {3, 43, 0x14},
                {4, 43, 0x22}, {5, 43, 0x21}, {6, 43, 0x04}, {7, 43, 0x13}};
    for (const auto& r : rows) {
        const int n = hdmi_out_tables::transmitter_row(r.row, p);
        EXPECT_EQ(n, r.count) << r.row;
        EXPECT_EQ(p[n - 1].reg, 255);
        bool has_35 = false;
        for (int k = 0; k < n; ++k) {
            has_35 = has_35 || p[k].reg == 0x35;
            if (p[k].reg == 0x3C) {
                EXPECT_EQ(p[k].value, r.v) << r.row;
            }
        }
        EXPECT_EQ(has_35, r.row != 0);
    }
    // Hardware standards 1 and 2 swap rows, 3 to 7 keep their number, and 8 to 10 share row 0 with
    // standard 0. A negative standard falls back to row 0 as well.
    const int want_rows[11] = {0, 2, 1, 3, 4, 5, 6, 7, 0, 0, 0};
    for (int h = 0; h < 11; ++h)
        EXPECT_EQ(hdmi_out_tables::row_for_standard(h), want_rows[h]) << h;
    EXPECT_EQ(hdmi_out_tables::row_for_standard(-3), 0);
}

// Hot plug decides about the set-up but not about the colour mode: transmitter 2 is unplugged and
// still gets the same six writes as the others.
TEST_F(Chips, ColourModeRewritesEveryTransmitterConnectedOrNot)
{
    start();
    sim("hdmi 3 unplugged");
    for (int f = 0; f < 3; ++f)
        outputs_field();
    vxsim::clear_i2c_log();
    state->outputs.hdmi_colour_mode = 1;
    for (int f = 0; f < 3; ++f)
        outputs_field();
    const auto mode_1 = pairs("16 9D 18 4C 55 31 56 A8 57 84 59 00");
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(tx_writes(n), mode_1) << "transmitter " << n;
    // A raw colour mode out of range is mode 0.
    vxsim::clear_i2c_log();
    state->outputs.hdmi_colour_mode = 77;
    for (int f = 0; f < 3; ++f)
        outputs_field();
    EXPECT_EQ(tx_writes(2), pairs(colour_mode_0));
    // With 77 still stored nothing more is sent. The bounded mode is what counts as a change, so a
    // bad raw value does not cause writes on every field.
    vxsim::clear_i2c_log();
    for (int f = 0; f < 3; ++f)
        outputs_field();
    EXPECT_TRUE(tx_writes(0).empty());
}

TEST_F(Chips, SdStandardDrivesTheTransmittersWithRowZero)
{
    start();
    for (int f = 0; f < 3; ++f)
        outputs_field();
    change_standard(std_625i50);
    vxsim::clear_i2c_log();
    const std::string console = outputs_field();
    EXPECT_TRUE(contains(console, "new hdmi out std, hdmi: 0\n")) << console;
    const auto w = tx_writes(0);
    // Row 0 has 42 pairs with the end mark, so 41 writes have to be there before the loop indexes
    // them.
    ASSERT_GE(w.size(), 41u);
    hdmi_pair p[hdmi_out_tables::max_row_pairs];
    const int n = hdmi_out_tables::transmitter_row(0, p);
    // Stops one short of n, as the end pair is never sent to the chip.
    for (int k = 0; k + 1 < n; ++k)
        EXPECT_EQ(w[size_t(k)], std::make_pair(p[k].reg, p[k].value)) << k;
}

TEST_F(Chips, UnansweredTransmitterStillGetsEveryWriteAndKeepsItsState)
{
    start();
    // Bus 1, address 0x3D is transmitter 1.
    vxsim::set_i2c_chip_present(1, 0x3D, false);
    std::string console;
    for (int f = 0; f < 3; ++f)
        console += outputs_field();
    EXPECT_FALSE(io->transmitter_healthy(1));
    EXPECT_EQ(io->hdmi_connected()[1], 0) << "never seen";
    EXPECT_FALSE(contains(console, "initialising hdmi out[1]"));
    // Set-up on a chip that does not answer: all 65 writes are tried.
    vxsim::clear_i2c_log();
    ::testing::internal::CaptureStdout();
    // Called directly, since without an answer no connection is seen and the field processing
    // never gets as far as the set-up. The result is false although the whole list is sent and the
    // closing message printed.
    EXPECT_FALSE(io->init_hdmi_out(&board(), 1, image->Reg1));
    console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(console, "Init HDMI Out 1 Done\n"));
    size_t tries = 0;
    // Counted here and not with tx_writes, which leaves out writes without an acknowledge and
    // would find none.
    for (const auto& t : vxsim::i2c_log())
        tries += !t.read && t.bus == 1 && t.address == 0x3D && t.data.size() == 2;
    EXPECT_EQ(tries, 65u);
    // The simulated chips do not belong to this test object, so the one taken away is put back.
    vxsim::set_i2c_chip_present(1, 0x3D, true);
}

TEST_F(Chips, SecondaryOutputSwitchRestartsThePllOnceAndHoldsTheTimingWord)
{
    start();
    change_standard(std_1080p50);
    state->system.secondary_output_format = 1;  // 720p
    // The timing word is built from this one: its low five bits are replaced and the rest kept.
    // 0x1234567F becomes 0x12345660 plus 9 for 720p or plus 3 for 1080i, so the odd pattern shows
    // that the upper bits come through.
    image->Reg1[7863] = 0x1234567F;
    outputs_field();
    uint32_t* block = image->Reg1 + 7998;
    EXPECT_EQ(block[40], 4u | 8u | 1u);
    EXPECT_EQ(block[53], 0x12345660u + 9u);
    // A 720p50 line has 1980 samples and is stored as -(1980 - 1); the 2640 of 1080i50 give the
    // -2639 further down.
    EXPECT_EQ(static_cast<int32_t>(block[43]), -1979) << "configuration 7";
    for (int f = 0; f < 3; ++f)
        outputs_field();

    state->system.secondary_output_format = 2;  // 1080i
    std::string console = outputs_field();
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n') > 0, true);
    size_t restarts = 0;
    // Counts every occurrence in this one field's output, since a second restart in the same field
    // would be as wrong as none.
    for (size_t at = console.find("gtx pll restart"); at != std::string::npos;
         at = console.find("gtx pll restart", at + 1))
        ++restarts;
    EXPECT_EQ(restarts, 1u);
    EXPECT_EQ(block[53], 0x12345660u + 3u);
    EXPECT_EQ(block[40], 4u | 1u);
    EXPECT_EQ(static_cast<int32_t>(block[43]), -2639) << "configuration 3";
    EXPECT_EQ(block[16], 539u);
    // The new timing word shows on the field of the switch, is then held at 0 for exactly 200
    // fields and comes back on the next one. No further restart may happen during the hold.
    for (int f = 1; f <= 200; ++f) {
        console = outputs_field();
        ASSERT_EQ(block[53], 0u) << "field " << f;
        ASSERT_FALSE(contains(console, "gtx pll restart"));
    }
    outputs_field();
    EXPECT_EQ(block[53], 0x12345660u + 3u);

    // Format 0 turns it off, with one restart.
    state->system.secondary_output_format = 0;
    console = outputs_field();
    EXPECT_TRUE(contains(console, "gtx pll restart"));
    EXPECT_EQ(block[40], 0u);
    EXPECT_FALSE(reg1_bit(7959, 9));
    // Off is a state like the others: the restart belongs to the change, and the following field
    // stays quiet.
    EXPECT_FALSE(contains(outputs_field(), "gtx pll restart"));
}

// Sources go through a table of codes: inputs 5 and 1 become 4 and 0, while 22 becomes 27 and 28
// becomes 16. The code of each SDI output lands in two words two apart, 53 with 55 and 54 with 56.
TEST_F(Chips, OutputCrosspointsTakeTheSourceCodes)
{
    start();
    state->outputs.aux_source[0] = 5;
    state->outputs.aux_source[3] = 99;  // raw value outside the table: black
    state->outputs.sdi_source[0] = 22;
    state->outputs.sdi_source[1] = 1;
    state->outputs.hdmi_out[2].source = 28;
    outputs_field();
    EXPECT_EQ(image->Reg1[97], 4u);
    EXPECT_EQ(image->Reg1[100], 31u);
    EXPECT_EQ(image->Reg1[53], 27u);
    EXPECT_EQ(image->Reg1[55], 27u);
    EXPECT_EQ(image->Reg1[54], 0u);
    EXPECT_EQ(image->Reg1[56], 0u);
    EXPECT_EQ(image->Reg1[59], 16u);
    EXPECT_EQ(state->outputs.hdmi_out[0].mode, 1);
}

// --- reference and genlock ------------------------------------------------------

class Genlock : public VideoIoTest {
protected:
    // Output standard s with line and field counts n and m.
    void output(int s, int32_t n, int32_t m)
    {
        // The line and field counts are stored negative and one short, so -2199 and -1124 mean
        // 2200 samples and 1125 lines. They are written after the standard change, directly into
        // the image the genlock reads.
        start();
        change_standard(s);
        image->Reg0[3] = static_cast<uint32_t>(n);
        image->Reg0[5] = static_cast<uint32_t>(m);
        state->system.genlock.on = 1;
    }
    // Runs up to limit fields; the field on which the clock generator was
    // loaded (0 when never) and the console.
    int run(int limit, std::string* console = nullptr)
    {
        int loaded = 0;
        ::testing::internal::CaptureStdout();
        // The genlock call stands left of the &&, so it runs on every field; the test for loaded
        // merely keeps the first field number.
        for (int f = 1; f <= limit; ++f)
            if (io->process_genlock(&state->system.genlock, image->Reg0) && loaded == 0)
                loaded = f;
        std::fflush(stdout);
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (console != nullptr)
            *console = text;
        return loaded;
    }
};

TEST_F(Genlock, InterlacedReferenceLocksAProgressiveOutputOfTheSameRate)
{
    output(std_1080p59_94, -2199, -1124);
    sim("reference 4");
    std::string console;
    // No lock in the first 20 fields, nor before the reference has held
    // for more than 20 fields of filtered periods.
    EXPECT_EQ(run(56, &console), 0);
    EXPECT_EQ(image->Reg0[27], 0x20u);
    const int loaded = run(10, &console);
    EXPECT_GT(loaded, 0);
    EXPECT_EQ(io->reference_standard(), 4);
    EXPECT_TRUE(contains(console, "doing si5355 set config[6]\n")) << console;
    EXPECT_EQ(image->Reg0[27], 0x25u);
    EXPECT_EQ(image->Reg0[28], 0u);
    // The target is -1709, and words 29 and 30 put a window of 10 on either side of it: -1719 and
    // -1699. Word 31 repeats the vertical target of word 14, -1123.
    EXPECT_EQ(reg0_int(13), -2199 + 100 + 390);
    EXPECT_EQ(reg0_int(14), -1124 + 1);
    EXPECT_EQ(reg0_int(29), -2199 + 490 - 10);
    EXPECT_EQ(reg0_int(30), -2199 + 490 + 10);
    EXPECT_EQ(reg0_int(31), -1123);
    EXPECT_EQ(image->Reg0[32], 2u);
    // Loaded once while the reference stays.
    EXPECT_EQ(run(30, &console), 0);
}

TEST_F(Genlock, RepeatedPeriodIsTheEarlierRow)
{
    EXPECT_EQ(reference_genlock::reference_row(5925.926f), 3);
    EXPECT_EQ(reference_genlock::reference_row_standard(3), 3);
    EXPECT_EQ(reference_genlock::reference_row(5931.0f), 4);
    EXPECT_EQ(reference_genlock::reference_row(5928.9f), -1) << "between rows";
    EXPECT_EQ(reference_genlock::reference_row(12705.0f), 12) << "wider tolerance";
    EXPECT_EQ(reference_genlock::reference_row(0.0f), -1);
    output(std_1080p60, -2199, -1124);
    sim("reference 9");  // 1080p30 has the period of 1080i60
    run(80);
    EXPECT_EQ(io->reference_standard(), 3);
    EXPECT_EQ(image->Reg0[27], 5u | 0x20u);
}

TEST_F(Genlock, RejectedOrMismatchedReferencesNeverEngage)
{
    const struct {
        int output, reference, detected;
        uint32_t flags;
    } cases[] = {
        {std_1080i60, std_720p60, 6, 0x20},              // same rate, rejected pair
        {std_1080i50, std_1080i59_94, 4, 0x20},          // rate family differs
        {std_1080p50, -1, 16, 0x20},                     // no reference
        {std_1080p60, std_1080p60, 0, 0x40 | 0x10 | 5},  // control: locks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // A new controller for each case, so that filters and a reference found earlier do not
        // carry over. It has to be in place before output(), which starts it.
        io = std::make_unique<video_io_controller>();
        output(c.output, -2199, -1124);
        sim(c.reference < 0 ? std::string("reference none") : "reference " + std::to_string(c.reference));
        const int loaded = run(90);
        // Bits 0 and 2 of the flags stand for an engaged genlock, so the same column says whether
        // the clock generator must have been loaded.
        EXPECT_EQ(loaded != 0, (c.flags & 5u) != 0);
        EXPECT_EQ(io->reference_standard(), c.detected);
        EXPECT_EQ(image->Reg0[27], c.flags);
    }
}

TEST_F(Genlock, LostReferenceIsDroppedAfterTwentyFieldsWithoutACandidate)
{
    output(std_1080p59_94, -2199, -1124);
    sim("reference 4");
    run(80);
    ASSERT_EQ(io->reference_standard(), 4);
    sim("reference none");
    run(1);
    // One field without a signal changes nothing yet. After 30 more the result is 16, the value
    // for no reference, and the flags fall from engaged back to 0x20.
    EXPECT_EQ(io->reference_standard(), 4) << "the filters still see it";
    run(30);
    EXPECT_EQ(io->reference_standard(), 16);
    EXPECT_EQ(image->Reg0[27], 0x20u);
}

// A stored phase outside the raster moves by one raster length per field, not all the way: -9999
// becomes -7799, which is still outside. 2199 stays, 2200 becomes 0. The output words 13 and 14
// have to be within the raster at once, even for the int32_t limits.
TEST_F(Genlock, PhasesWrapIntoTheRasterAndEveryLoopEnds)
{
    const struct {
        int32_t h, v, h_after, v_after;
    } cases[] = {
        {-9999, 0, -9999 + 2200, 0},
        {9999, 9999, 9999 - 2200, 9999 - 1125},
        {2199, -1124, 2199, -1124},
        {2200, 1125, 0, 0},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::min() + 2200, std::numeric_limits<int32_t>::max() - 1125},
    };
    output(std_1080i50, -2199, -1124);
    // The phases are wrapped with genlock switched off as well.
    state->system.genlock.on = 0;
    for (const auto& c : cases) {
        state->system.genlock.h_phase = c.h;
        state->system.genlock.v_phase = c.v;
        run(1);
        EXPECT_EQ(state->system.genlock.h_phase, c.h_after);
        EXPECT_EQ(state->system.genlock.v_phase, c.v_after);
        EXPECT_LE(reg0_int(13), 0);
        EXPECT_GE(reg0_int(13), -2199);
        EXPECT_LE(reg0_int(14), 0);
        EXPECT_GE(reg0_int(14), -1124);
    }
    // A line count that is no count at all still ends.
    image->Reg0[3] = 5;
    // A positive line count and a zero field count leave no raster length to step by. That run
    // returns at all is the main check here; a loop waiting for the phase to fit would hang.
    image->Reg0[5] = 0;
    run(1);
    EXPECT_EQ(state->system.genlock.source, 0);
}

}  // namespace
