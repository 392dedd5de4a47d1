// The serial line of a booted unit, from its peer end: a keyboard panel and
// an edit controller drive the bank and read lamps and status back.
//
// One stepped unit: fields come only when the test steps them, so the
// link's start and the fader's ramp are counted exactly.
#include <gtest/gtest.h>

#include <string>

#include "system/serial_peer.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
using bytes = serial_peer::bytes;

const bytes ACK = {0x01, 0x80};

::testing::AssertionResult step(const vxsim_unit& unit, int n)
{
    const std::string reply = unit.command("step " + std::to_string(n), 120s);
    if (reply != "ok")
        return ::testing::AssertionFailure() << "step " << n << ": " << reply;
    return ::testing::AssertionSuccess();
}

TEST(SerialPanel, PanelAndEditControllerDriveTheBankFromThePeerLink)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_wait::serial_line_ok, 10s)) << unit.console_tail();
    EXPECT_EQ(unit.command("serial"), "speed=19200 cs8=1 parenb=1 parodd=1 cstopb=0 raw=1");
    // Created at FIFO 10, then lowered to 8.
    EXPECT_NE(unit.command("policy").find("serial_thread SCHED_FIFO 8"), std::string::npos) << unit.command("policy");

    serial_peer panel((unit.root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(panel.ok());

    // Before the 40th field nothing is read.
    ASSERT_TRUE(step(unit, 30));
    ASSERT_TRUE(panel.send({0x02, 0x00, 0x41}));
    EXPECT_TRUE(panel.receive(4, 300ms).empty());
    ASSERT_TRUE(step(unit, 15));
    const bytes first = panel.receive(4);
    ASSERT_EQ(first.size(), 4u) << unit.console_tail();
    EXPECT_EQ((bytes{first.begin(), first.begin() + 3}), (bytes{0x03, 0x00, 0xC1}));

    // Crosspoints: program 18 (internal 30), preset 5; read back.
    EXPECT_EQ(panel.ask({0x03, 0x00, 0xC1, 18}, 2), ACK);
    EXPECT_EQ(panel.ask({0x03, 0x00, 0xC2, 5}, 2), ACK);
    EXPECT_EQ(panel.ask({0x02, 0x00, 0x41}, 4), (bytes{0x03, 0x00, 0xC1, 18}));
    EXPECT_EQ(panel.ask({0x02, 0x00, 0x42}, 4), (bytes{0x03, 0x00, 0xC2, 5}));

    // A keyer button: pressed on, its lamp lit, the status byte shows it.
    EXPECT_EQ(panel.ask({0x03, 0x00, 0xC6, 0x52}, 2), ACK);
    EXPECT_EQ(panel.ask({0x03, 0x00, 0x46, 0x52}, 4), (bytes{0x03, 0x00, 0xC6, 0x52}));
    const bytes status = panel.ask({0x03, 0x00, 0x6E, 0x00}, 10);
    ASSERT_EQ(status.size(), 10u);
    EXPECT_EQ((bytes{status.begin(), status.begin() + 3}), (bytes{0x09, 0x00, 0xEE}));
    EXPECT_EQ(status[3 + 0] & 0x1f, 18);
    EXPECT_EQ(status[3 + 1] & 0x1f, 5);
    EXPECT_TRUE(status[3 + 4] & 0x02) << "keyer 1 on";
    EXPECT_EQ(panel.ask({0x03, 0x00, 0x6E, 0x02}, 2), ACK) << "nothing changed since";

    // Edit controller: rate 125 frames without starting; read it back.
    EXPECT_EQ(panel.ask({0x05, 0x00, 0xCC, 0x01, 0x02, 0x05}, 2), ACK);
    const bytes rate = panel.ask({0x02, 0x00, 0x4C}, 6);
    ASSERT_EQ(rate.size(), 6u);
    EXPECT_EQ(rate[3] & 0x0f, 1);
    EXPECT_EQ((bytes{rate.begin() + 4, rate.end()}), (bytes{0x02, 0x05}));
    EXPECT_TRUE(rate[3] & 0x20) << "keyer 1's next flag flipped by its press";

    // Its fader reports: at 0, then two fields later at full scale; the
    // M/E fader gets there in four field steps (two fields + 2).
    EXPECT_EQ(panel.ask({0x05, 0x00, 0x6E, 0x02, 0x00, 0x00}, 2), ACK);
    ASSERT_TRUE(step(unit, 2));
    EXPECT_EQ(panel.ask({0x05, 0x00, 0x6E, 0x02, 0xF0, 0xFF}, 2), ACK);
    ASSERT_TRUE(step(unit, 3));
    const bytes part = panel.ask({0x03, 0x01, 0x45, 0x00}, 6);
    ASSERT_EQ(part.size(), 6u);
    EXPECT_NEAR(part[4] | part[5] << 8, 49140, 2) << "three quarters of the way";
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(panel.ask({0x03, 0x01, 0x45, 0x00}, 6), (bytes{0x05, 0x00, 0xC5, 0x00, 0xF0, 0xFF}));
    // A fader at 100 completes the mix: program and preset change places.
    ASSERT_TRUE(step(unit, 3));
    EXPECT_EQ(panel.ask({0x02, 0x00, 0x41}, 4), (bytes{0x03, 0x00, 0xC1, 5}));
    EXPECT_EQ(panel.ask({0x02, 0x00, 0x42}, 4), (bytes{0x03, 0x00, 0xC2, 18}));

    // A status request that waits for the next field is answered.
    EXPECT_EQ(panel.ask({0x03, 0x00, 0x6E, 0x01}, 10).size(), 10u);

    // GPIO 19 follows parameter 1.0.22 written by id.
    EXPECT_EQ(panel.ask({0x0A, 0x00, 0xF0, 0x16, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, 2), ACK);
    ASSERT_TRUE(step(unit, 1));
    EXPECT_EQ(unit.command("gpio 19"), "1");

    // A zero count byte, then a frame in two writes close together
    // (serial_frames_test pauses between the bytes, below and above the
    // line's gap).
    EXPECT_EQ(panel.ask({0x00}, 2), (bytes{0x01, 0x88}));
    ASSERT_TRUE(panel.send({0x03, 0x00, 0xC1}));
    EXPECT_EQ(panel.ask({0x07}, 2), ACK);
    EXPECT_EQ(panel.ask({0x02, 0x00, 0x41}, 4), (bytes{0x03, 0x00, 0xC1, 7}));
}

}  // namespace
