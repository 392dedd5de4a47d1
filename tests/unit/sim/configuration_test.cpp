// Programming the virtual FPGAs as the FPGA loader does: PROG pulse and mode pins
// through sysfs GPIO, the transformed words through block requests, the
// finishing words through the address port, INIT and DONE read back.
#include <gtest/gtest.h>

#include <cstdio>

#include "board_io.h"
#include "sim/bitstream_format.h"

using namespace simtest;
namespace bs = vxsim::bitstream;

namespace {

// Loads generated bitstreams into the two virtual FPGAs and checks the pins, the reported state
// and the registers afterwards. Most tests go through load, which writes the stream to a file,
// pulses PROG, sends the words and returns INIT in bit 0 and DONE in bit 1, so 3 means success.
// The pin tables are indexed by FPGA number. The fixture power-cycles the board before each test,
// because a configured FPGA takes a block as register data and no longer as a stream.
const int prog_pin[2] = {36, 37}, init_pin[2] = {168, 167}, done_pin[2] = {32, 33};

// Writes the file through the seam, then loads it as the firmware's loader does.
int load(unsigned fpga, const std::vector<uint8_t>& bytes)
{
    std::string name = unique("test_stream.bit");
    FILE* out = os::fopen(name.c_str(), "wb");
    if (!out)
        return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    int fd = open_tarvos();
    gpio_output(0, 0);
    // This pin must be high: WrongModePinsRefuseTheStream drives it low and the stream is refused.
    gpio_output(110, 1);
    gpio_output(18, 0);
    // The pin starts low as it becomes an output, then goes high, low and high again. The low
    // level clears the FPGA, and the words follow the last rise.
    gpio_output(prog_pin[fpga], 0);
    gpio_set(prog_pin[fpga], 1);
    gpio_set(prog_pin[fpga], 0);
    gpio_set(prog_pin[fpga], 1);

    FILE* in = os::fopen(name.c_str(), "rb");
    int c;
    // Skips the header up to the first 0xFF. That byte and the three after it are read but not
    // sent, so the words start on the byte behind them. With no 0xFF in the file, the list stays
    // empty.
    while ((c = std::fgetc(in)) != EOF && c != 0xFF) {
    }
    for (int i = 0; i < 3; ++i)
        std::fgetc(in);
    std::vector<uint32_t> words;
    uint8_t b[4];
    // A rest of fewer than four bytes is dropped.
    while (std::fread(b, 1, 4, in) == 4)
        words.push_back(bs::transform(b));
    std::fclose(in);
    os::unlink(name.c_str());
    write_block(fd, fpga, words.data(), words.size());
    // All ones are the same before and after the word transform, so these words go out as they
    // are.
    for (int i = 0; i < 100; ++i)
        fpga_write(fd, fpga, fpga_address_port, 0xFFFFFFFF, true);
    // Both pins belong to the FPGA, so they are made inputs before they are read.
    for (int pin : {init_pin[fpga], done_pin[fpga]}) {
        gpio_export(pin);
        gpio_direction(pin, false);
    }
    // The shift binds tighter than the or. INIT high with DONE low gives 1, and a failed read of
    // -1 can never give 3.
    int status = gpio_get(init_pin[fpga]) | gpio_get(done_pin[fpga]) << 1;
    os::close(fd);
    return status;
}

class Configuration : public ::testing::Test {
protected:
    void SetUp() override { vxsim::power_cycle(); }
};

TEST(BitstreamFormat, WordTransformOfPart1104)
{
    // The transform reverses the bits of each byte and swaps the 16-bit halves. 01 02 04 08
    // becomes 80 40 20 10, and the swap makes that 0x20108040.
    const uint8_t b[4] = {0x01, 0x02, 0x04, 0x08};
    EXPECT_EQ(bs::transform(b), 0x20108040u);
    EXPECT_EQ(bs::file_word(0x20108040u), 0x01020408u);
    const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bs::transform(ff), 0xFFFFFFFFu);
    // file_word has to undo sent_word for any word; these four are samples.
    for (uint32_t w : {0u, 1u, 0x56585342u, 0xDEADBEEFu})
        EXPECT_EQ(bs::file_word(bs::sent_word(w)), w);
    // The array also holds a terminator, so the length is given as 9.
    const uint8_t text[] = "123456789";
    EXPECT_EQ(bs::crc32_update(0, text, 9), 0xCBF43926u);  // the CRC-32 check value
}

TEST_F(Configuration, ValidStreamProgramsTheFpga)
{
    EXPECT_FALSE(vxsim::fpga_config(0).done);
    EXPECT_EQ(load(0, bs::file_bytes(0, 0, 0x0101, 3000)), 3);
    vxsim::ConfigState s = vxsim::fpga_config(0);
    EXPECT_TRUE(s.configured);
    EXPECT_EQ(s.state, "done");
    EXPECT_EQ(s.version, 0x0101u);
    EXPECT_EQ(vxsim::gpio_level(168), 1);
    EXPECT_EQ(vxsim::gpio_level(32), 1);
    // The other FPGA is untouched.
    EXPECT_FALSE(vxsim::fpga_config(1).done);
    EXPECT_EQ(vxsim::gpio_level(33), 0);

    // The switcher stream, variant b, on FPGA 1.
    EXPECT_EQ(load(1, bs::file_bytes(1, 1, 0x0302, 2049)), 3);
    EXPECT_EQ(vxsim::fpga_config(1).variant, 1u);
    int fd = open_tarvos();
    // Status item 4 answers with the version that the stream carried.
    EXPECT_EQ(status_read(fd, 1, 4), 0x0302u);
    // Once configured, a block is register data from the address register.
    uint32_t w[2] = {5, 6};
    // Addresses count two per 32-bit word, so address 20 is word 10 and the second value lands in
    // word 11.
    write_addr(fd, 1, 20);
    write_block(fd, 1, w, 2);
    EXPECT_EQ(vxsim::fpga_word(1, 10), 5u);
    EXPECT_EQ(vxsim::fpga_word(1, 11), 6u);
    os::close(fd);
}

TEST_F(Configuration, ThreeFilesOfTheToolEachFitTheirFpga)
{
    for (const auto& f : bs::files) {
        // The FPGA must be unconfigured again before each file, since files can share one.
        vxsim::power_cycle();
        EXPECT_EQ(load(f.fpga, bs::file_bytes(f.fpga, f.variant, f.version, 1000)), 3) << f.name;
        EXPECT_EQ(vxsim::fpga_config(f.fpga).version, f.version);
    }
}

TEST_F(Configuration, CorruptStreamLeavesDoneLow)
{
    // The stream is sent to its end, and only the checksum gives the damage away.
    EXPECT_NE(load(1, bs::file_bytes(1, 0, 0x0201, 3000, bs::Fault::corrupt)), 3);
    EXPECT_EQ(vxsim::gpio_level(33), 0);
    EXPECT_EQ(vxsim::fpga_config(1).error, "CRC-32 mismatch");
}

// The loads follow each other without a power cycle, so each one relies on the PROG pulse in load
// to clear the error before it.
TEST_F(Configuration, WrongFpgaTruncatedOrBadMagicFail)
{
    EXPECT_NE(load(0, bs::file_bytes(1, 0, 0x0201, 500)), 3);
    EXPECT_NE(vxsim::fpga_config(0).error.find("for FPGA 1"), std::string::npos);
    EXPECT_NE(load(0, bs::file_bytes(0, 0, 0x0101, 500, bs::Fault::truncated)), 3);
    EXPECT_EQ(vxsim::fpga_config(0).done, false);
    EXPECT_NE(load(0, bs::file_bytes(0, 0, 0x0101, 500, bs::Fault::bad_magic)), 3);
    // A good stream after failures still programs.
    EXPECT_EQ(load(0, bs::file_bytes(0, 0, 0x0101, 500)), 3);
}

TEST_F(Configuration, ProgLowClearsAConfiguredFpga)
{
    ASSERT_EQ(load(0, bs::file_bytes(0, 0, 0x0101, 100)), 3);
    int fd = open_tarvos();
    // Address 8 is word 4, the word that must read 0 once PROG is low.
    write_reg(fd, 0, 8, 99);
    // The low level alone clears the FPGA; no rise is needed.
    gpio_set(prog_pin[0], 0);
    EXPECT_FALSE(vxsim::fpga_config(0).done);
    EXPECT_EQ(vxsim::fpga_word(0, 4), 0u);
    EXPECT_EQ(vxsim::gpio_level(32), 0);
    os::close(fd);
}

TEST_F(Configuration, WrongModePinsRefuseTheStream)
{
    // load would drive this pin high, so the test makes the PROG rise and sends the words itself.
    gpio_output(110, 0);  // not configuration mode 0
    int fd = open_tarvos();
    gpio_output(prog_pin[1], 0);
    gpio_set(prog_pin[1], 1);
    auto words = bs::stream_words(1, 0, 0x0201, 10);
    // The words go one by one through the address port, which takes a stream as the block request
    // does. sent_word puts each into the form that load gets from the file's bytes.
    for (uint32_t w : words)
        fpga_write(fd, 1, fpga_address_port, bs::sent_word(w), true);
    fpga_write(fd, 1, fpga_address_port, 0xFFFFFFFF, true);
    EXPECT_FALSE(vxsim::fpga_config(1).done);
    // Reported as an error, so a refused stream differs from an FPGA still waiting for one.
    EXPECT_EQ(vxsim::fpga_config(1).state, "error");
    os::close(fd);
}

}  // namespace
