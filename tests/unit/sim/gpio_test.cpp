// sysfs GPIO in memory: outputs record their level, inputs answer what the
// board drives whatever the firmware wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "board_io.h"

using namespace simtest;

namespace {

class Gpio : public ::testing::Test {
protected:
    void SetUp() override { vxsim::power_cycle(); }
};

TEST_F(Gpio, ExportDirectionAndValue) {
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

TEST_F(Gpio, ProductSwitchIgnoresTheFirmwaresWrites) {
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

TEST_F(Gpio, FixedInputsAndTheButton) {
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

TEST_F(Gpio, SysfsRefusesNonsense) {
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
