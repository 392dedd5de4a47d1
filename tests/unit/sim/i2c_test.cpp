// The I2C buses: I2C_RDWR with one write message, or a write then a read, as
// the I2C layer's i2c_driver makes them.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>

#include "board_io.h"

using namespace simtest;

namespace {

int set_reg(int fd, uint16_t addr, uint8_t reg, uint8_t value)
{
    uint8_t buf[2] = {reg, value};
    i2c_msg m{addr, 0, 2, buf};
    i2c_rdwr_ioctl_data d{&m, 1};
    return os::ioctl(fd, I2C_RDWR, &d);
}

int get_reg(int fd, uint16_t addr, uint8_t reg, uint8_t& out)
{
    uint8_t r = reg;
    i2c_msg m[2] = {{addr, 0, 1, &r}, {addr, I2C_M_RD, 1, &out}};
    i2c_rdwr_ioctl_data d{m, 2};
    return os::ioctl(fd, I2C_RDWR, &d);
}

class I2c : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxsim::power_cycle();
        for (int b = 0; b < 3; ++b) {
            fd[b] = os::open(("/dev/i2c-" + std::to_string(b)).c_str(), O_RDWR);
            ASSERT_GE(fd[b], 0);
        }
    }
    void TearDown() override
    {
        for (int f : fd)
            os::close(f);
    }
    int fd[3] = {-1, -1, -1};
};

TEST_F(I2c, WriteThenReadBack)
{
    EXPECT_EQ(set_reg(fd[0], 0x4C, 0x10, 0x5A), 1);  // audio converter
    uint8_t v = 0;
    EXPECT_EQ(get_reg(fd[0], 0x4C, 0x10, v), 2);
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(vxsim::i2c_reg(0, 0x4C, 0x10), 0x5A);
    EXPECT_EQ(vxsim::control_command("i2c 0 0x4c 0x10"), "0x5a");
    auto log = vxsim::i2c_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(log[0].read);
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x10, 0x5A}));
    EXPECT_TRUE(log[2].read);
}

TEST_F(I2c, AbsentAddressFailsWithEnxio)
{
    errno = 0;
    EXPECT_EQ(set_reg(fd[0], 0x20, 0, 0), -1);
    EXPECT_EQ(errno, ENXIO);
    uint8_t v = 0x77;
    EXPECT_EQ(get_reg(fd[2], 0x50, 0, v), -1);
    EXPECT_EQ(v, 0x77);  // nothing read
    EXPECT_FALSE(vxsim::i2c_log().back().acked);
    EXPECT_EQ(vxsim::control_command("i2c 0 0x20 0"), "error: no chip at 0x20 on bus 0");
    // A chip pulled off the bus stops answering.
    vxsim::set_i2c_chip_present(1, 0x39, false);
    EXPECT_EQ(set_reg(fd[1], 0x39, 0x41, 0x10), -1);
    vxsim::set_i2c_chip_present(1, 0x39, true);
    EXPECT_EQ(set_reg(fd[1], 0x39, 0x41, 0x10), 1);
}

TEST_F(I2c, TransmittersAnswerLikeAHealthyChip)
{
    uint8_t v = 0;
    for (int b : {1, 2}) {
        ASSERT_EQ(get_reg(fd[b], 0x39, 0x42, v), 2);
        EXPECT_TRUE(v & 0x40);  // hot plug
        ASSERT_EQ(get_reg(fd[b], 0x39, 0x96, v), 2);
        EXPECT_EQ(v, 0xC0);
    }
    ASSERT_EQ(get_reg(fd[1], 0x3D, 0x00, v), 2);
    EXPECT_EQ(v, 0x13);
    vxsim::set_hdmi_tx_hotplug(1, false);
    ASSERT_EQ(get_reg(fd[1], 0x3D, 0x42, v), 2);
    EXPECT_FALSE(v & 0x40);
    EXPECT_EQ(set_reg(fd[1], 0x3D, 0x42, 0xFF), 1);  // the state bits are read-only
    ASSERT_EQ(get_reg(fd[1], 0x3D, 0x42, v), 2);
    EXPECT_FALSE(v & 0x40);
}

TEST_F(I2c, ClockGeneratorBehindItsPageRegister)
{
    // si5344 register 0x0B24 = 0xD8: page 0x0B, then register 0x24.
    EXPECT_EQ(set_reg(fd[2], 0x68, 0x01, 0x0B), 1);
    EXPECT_EQ(set_reg(fd[2], 0x68, 0x24, 0xD8), 1);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x68, 0x0B24), 0xD8);
    EXPECT_EQ(vxsim::control_command("i2c 2 0x68 0x0b24"), "0xd8");
    uint8_t v = 0;
    EXPECT_EQ(set_reg(fd[2], 0x68, 0x01, 0x00), 1);
    EXPECT_EQ(get_reg(fd[2], 0x68, 0x02, v), 2);
    EXPECT_EQ(v, 0x44);  // part number 5344
    EXPECT_EQ(get_reg(fd[2], 0x68, 0x24, v), 2);
    EXPECT_EQ(v, 0x00);  // page 0 register 0x24, not 0x0B24
}

TEST_F(I2c, ReceiverSubMapsAndEdid)
{
    // Receiver 1 (bus 2, odd): EDID map at 7-bit 0x37, HDMI map at 0x35.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(set_reg(fd[2], 0x37, uint8_t(i), uint8_t(i ^ 0x5A)), 1);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x37, 0x08), 0x08 ^ 0x5A);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x36, 0x08), 0);  // receiver 0's EDID is its own
    uint8_t v = 0xFF;
    ASSERT_EQ(get_reg(fd[2], 0x35, 0x07, v), 2);
    EXPECT_EQ(v & 0xA0, 0);  // no source locked
    vxsim::set_hdmi_rx_locked(1, true);
    ASSERT_EQ(get_reg(fd[2], 0x35, 0x07, v), 2);
    EXPECT_EQ(v & 0xA0, 0xA0);
    // Moving a sub-map: main-map register FA (EDID) of receiver 0 to 8-bit 0x70.
    EXPECT_EQ(set_reg(fd[2], 0x4C, 0xFA, 0x70), 1);
    EXPECT_TRUE(vxsim::i2c_present(2, 0x38));
    EXPECT_FALSE(vxsim::i2c_present(2, 0x36));
    // Releasing the reset line (GPIO 9) resets receivers 0 and 1.
    gpio_output(9, 0);
    gpio_set(9, 1);
    EXPECT_TRUE(vxsim::i2c_present(2, 0x36));
    EXPECT_EQ(vxsim::i2c_reg(2, 0x37, 0x08), 0);
}

// A chip held in reset by its GPIO line is silent on the bus until the line
// is released, and then starts from its reset state.
struct reset_line_case {
    const char* name;
    int gpio;
    int bus;
    uint16_t address;  // a chip on that line
    uint8_t reg;
    std::vector<std::pair<int, uint16_t>> others;  // chips on other lines: they keep answering
};
void PrintTo(const reset_line_case& c, std::ostream* os) { *os << c.name; }

class ResetLine : public I2c, public ::testing::WithParamInterface<reset_line_case> {};

TEST_P(ResetLine, HeldChipsDoNotAnswerUntilReleased)
{
    const reset_line_case& c = GetParam();
    ASSERT_EQ(set_reg(fd[c.bus], c.address, c.reg, 0x5A), 1);
    gpio_output(c.gpio, 0);
    uint8_t v = 0;
    errno = 0;
    EXPECT_EQ(get_reg(fd[c.bus], c.address, c.reg, v), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(set_reg(fd[c.bus], c.address, c.reg, 0x33), -1);
    EXPECT_FALSE(vxsim::i2c_present(c.bus, c.address));
    for (const auto& [bus, address] : c.others)
        EXPECT_TRUE(vxsim::i2c_present(bus, address)) << bus << " " << address;
    gpio_set(c.gpio, 1);
    ASSERT_EQ(get_reg(fd[c.bus], c.address, c.reg, v), 2);
    EXPECT_NE(v, 0x5A) << "released from reset, not where it was left";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ResetLine,
    ::testing::Values(reset_line_case{"receivers_0_1", 9, 2, 0x4D, 0x08, {{1, 0x4C}, {0, 0x4A}, {2, 0x68}}},
                      reset_line_case{"receivers_2_3", 203, 1, 0x4C, 0x08, {{2, 0x4C}, {1, 0x39}}},
                      reset_line_case{"audio", 175, 0, 0x4C, 0x10, {{2, 0x4C}, {1, 0x4D}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(I2c, AudioDspCoefficientMemory)
{
    // Write coefficient 7 = 0x100000, then read it back (audio driver).
    for (auto [r, v] : {std::pair<int, int>{0, 1}, {2, 7}, {4, 0x10}, {5, 0x00}, {6, 0x00}, {1, 1}}) {
        ASSERT_EQ(set_reg(fd[0], 0x4A, uint8_t(r), uint8_t(v)), 1);
    }
    uint8_t status = 0xFF;
    ASSERT_EQ(get_reg(fd[0], 0x4A, 1, status), 2);
    EXPECT_EQ(status, 0);
    for (auto [r, v] : {std::pair<int, int>{0, 1}, {2, 7}, {1, 2}})
        ASSERT_EQ(set_reg(fd[0], 0x4A, uint8_t(r), uint8_t(v)), 1);
    uint8_t a = 0, b = 0, c = 0;
    get_reg(fd[0], 0x4A, 8, a);
    get_reg(fd[0], 0x4A, 9, b);
    get_reg(fd[0], 0x4A, 10, c);
    EXPECT_EQ(uint32_t(a) << 16 | uint32_t(b) << 8 | c, 0x100000u);
}

TEST_F(I2c, MissingBusNode)
{
    vxsim::set_i2c_bus_present(1, false);
    EXPECT_EQ(os::open("/dev/i2c-1", O_RDWR), -1);
    vxsim::set_i2c_bus_present(1, true);
    EXPECT_EQ(os::open("/dev/i2c-3", O_RDWR), -1);
}

}  // namespace
