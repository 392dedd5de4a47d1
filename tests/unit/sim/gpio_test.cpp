// sysfs GPIO in memory: outputs record their level, inputs answer what the
// board drives whatever the firmware wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "board_io.h"

using namespace simtest;

namespace {

class Gpio : public ::testing::Test {
protected:
    void SetUp() override { vxsim::power_cycle(); }
};

TEST_F(Gpio, ExportDirectionAndValue)
{
    EXPECT_EQ(os::open("/sys/class/gpio/gpio176/value", O_RDONLY), -1);  // not exported yet
    EXPECT_EQ(gpio_export(176), 0);
    EXPECT_EQ(gpio_export(176), -1);  // already exported: EBUSY, as sysfs
    EXPECT_TRUE(vxsim::gpio_exported(176));
    EXPECT_EQ(gpio_direction(176, true), 0);
    EXPECT_TRUE(vxsim::gpio_is_output(176));
    EXPECT_EQ(gpio_set(176, 1), 0);
    EXPECT_EQ(vxsim::gpio_level(176), 1);
    EXPECT_EQ(gpio_get(176), 1);
    EXPECT_EQ(gpio_set(176, 0), 0);
    EXPECT_EQ(vxsim::gpio_output_level(176), 0);
    EXPECT_EQ(vxsim::control_command("gpio 176"), "0");

    std::vector<std::string> names;
    ASSERT_TRUE(os::list_dir("/sys/class/gpio", names));
    EXPECT_NE(std::find(names.begin(), names.end(), "gpio176"), names.end());
    struct stat st;
    EXPECT_EQ(os::stat("/sys/class/gpio/gpio176", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Direction reads back; fopen works on sysfs too.
    FILE* f = os::fopen("/sys/class/gpio/gpio176/direction", "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buf, "out\n");
}

TEST_F(Gpio, ProductSwitchIgnoresTheFirmwaresWrites)
{
    vxsim::set_product_switch(3);  // bits 0 and 1 set
    for (int n : {20, 21, 93}) {
        gpio_export(n);
        gpio_direction(n, false);
        errno = 0;
        EXPECT_EQ(gpio_set(n, 0), -1);  // a value on an input is refused
        EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(gpio_get(20) | gpio_get(21) << 1 | gpio_get(93) << 2, 3);
    // Even a line wrongly made an output reads what the switch drives.
    gpio_direction(20, true);
    EXPECT_EQ(gpio_set(20, 0), 0);
    EXPECT_EQ(gpio_get(20), 1);
    EXPECT_EQ(vxsim::gpio_output_level(20), 0);
}

TEST_F(Gpio, FixedInputsAndTheButton)
{
    for (int n : {87, 90, 91, 174}) {
        gpio_export(n);
        gpio_direction(n, false);
        gpio_set(n, n == 174 ? 0 : 1);
    }
    EXPECT_EQ(gpio_get(87), 0);
    EXPECT_EQ(gpio_get(90), 0);
    EXPECT_EQ(gpio_get(91), 0);
    EXPECT_EQ(gpio_get(174), 1);  // released
    EXPECT_EQ(vxsim::control_command("press 174"), "ok");
    EXPECT_EQ(gpio_get(174), 0);
    EXPECT_EQ(vxsim::control_command("release 174"), "ok");
    EXPECT_EQ(gpio_get(174), 1);
    EXPECT_EQ(vxsim::control_command("gpio 174 0"), "ok");
    EXPECT_EQ(gpio_get(174), 0);
    vxsim::gpio_release(174);
    // INIT and DONE follow the unconfigured FPGAs.
    for (int n : {168, 167, 32, 33}) {
        gpio_export(n);
        gpio_direction(n, false);
        EXPECT_EQ(gpio_get(n), 0) << n;
    }
    vxsim::set_fpga_configured(1, true);
    EXPECT_EQ(gpio_get(167), 1);
    EXPECT_EQ(gpio_get(33), 1);
}

TEST_F(Gpio, SysfsRefusesNonsense)
{
    errno = 0;
    EXPECT_EQ(sysfs_write("/sys/class/gpio/export", "abc"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sysfs_write("/sys/class/gpio/export", "500"), -1);
    gpio_export(4);
    EXPECT_EQ(sysfs_write("/sys/class/gpio/gpio4/direction", "sideways"), -1);
    EXPECT_EQ(os::open("/sys/class/gpio/gpio4/edge", O_RDONLY), -1);
    EXPECT_EQ(sysfs_write("/sys/class/gpio/unexport", "4"), 0);
    EXPECT_FALSE(vxsim::gpio_exported(4));
}

}  // namespace

namespace {

// GPIO 176 low resets both FPGA designs: their registers and pages go back
// to zero, their configuration stays.
TEST_F(Gpio, ResetLineClearsTheFpgaDesignsNotTheirConfiguration)
{
    vxsim::set_fpga_configured(0, true, 0x11);
    vxsim::set_fpga_configured(1, true, 0x22);
    gpio_output(176, 1);
    vxsim::set_fpga_word(1, 15, 0xABCD);
    vxsim::set_fpga_word(0, 3, 0x1234);
    int fd = open_tarvos();
    ASSERT_GE(fd, 0);
    page_select(fd, 1, 0x4000);
    direct_write(fd, 1, 0, 0xC0);
    EXPECT_EQ(vxsim::fpga_control(1), 0xC0u);

    gpio_set(176, 0);
    EXPECT_EQ(vxsim::fpga_word(1, 15), 0u);
    EXPECT_EQ(vxsim::fpga_word(0, 3), 0u);
    EXPECT_EQ(vxsim::fpga_control(1), 0u);
    EXPECT_EQ(vxsim::fpga_page(1), 0u);
    EXPECT_TRUE(vxsim::fpga_config(0).configured);
    EXPECT_TRUE(vxsim::fpga_config(1).configured);
    EXPECT_EQ(vxsim::fpga_config(1).version, 0x22u);
    gpio_set(176, 1);
    os::close(fd);
}

// Every level the firmware drives is logged in order with a time stamp on
// the same clock as the kernel requests, so waits between them can be read.
TEST_F(Gpio, LevelsAndRequestsCarryTimeStampsOnOneClock)
{
    vxsim::clear_gpio_log();
    vxsim::reset_request_counts();
    vxsim::stamp_requests(true);
    gpio_output(36, 1);
    gpio_set(36, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gpio_set(36, 1);
    gpio_set(36, 1);
    int fd = open_tarvos();
    ASSERT_GE(fd, 0);
    write_addr(fd, 1, 0x10);
    os::close(fd);

    const std::vector<vxsim::GpioEvent> log = vxsim::gpio_log();
    ASSERT_EQ(log.size(), 5u);
    std::vector<int> levels;
    for (const auto& e : log) {
        EXPECT_EQ(e.gpio, 36);
        levels.push_back(e.level);
    }
    // Direction "out" drives low first; a write of the same level is logged too.
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1, 1}));
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].time_ns, log[i].time_ns);
    EXPECT_GE(log[3].time_ns - log[2].time_ns, 20'000'000u);
    const auto requests = vxsim::request_log();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_GE(requests[0].time_ns, log[4].time_ns);
    vxsim::stamp_requests(false);
}

// Unless a reader asked for time stamps, requests carry none (0), and one
// asked for later does not date the requests before it.
TEST_F(Gpio, RequestsCarryTimeStampsOnlyWhenAskedFor)
{
    vxsim::reset_request_counts();
    int fd = open_tarvos();
    ASSERT_GE(fd, 0);
    write_addr(fd, 1, 0x10);
    vxsim::stamp_requests(true);
    write_addr(fd, 1, 0x12);
    vxsim::stamp_requests(false);
    write_addr(fd, 1, 0x14);
    os::close(fd);
    const auto requests = vxsim::request_log();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].time_ns, 0u);
    EXPECT_GT(requests[1].time_ns, 0u);
    EXPECT_EQ(requests[2].time_ns, 0u);
    EXPECT_EQ(requests[2].data, 0x14u);
}

}  // namespace
