// The field clock behind the kernel driver's field request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "board_io.h"

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// A field thread as the firmware's: wait, run a job, wait again.
struct FieldThread {
    std::atomic<unsigned> jobs{0};
    std::atomic<bool> stop{false}, done{false};
    std::thread t;
    explicit FieldThread(std::chrono::milliseconds job = 0ms)
    {
        t = std::thread([this, job] {
            int fd = open_tarvos();
            while (!stop) {
                os::ioctl(fd, field_interrupt_request, nullptr);
                if (stop)
                    break;
                std::this_thread::sleep_for(job);
                ++jobs;
            }
            os::close(fd);
            done = true;
        });
    }
    ~FieldThread()
    {
        stop = true;
        while (!done) {
            vxsim::deliver_field();
            std::this_thread::sleep_for(1ms);
        }
        t.join();
    }
};

TEST(FieldClock, SteppedModeDeliversExactlyTheAskedFields)
{
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    vxsim::power_cycle();
    {
        FieldThread ft(2ms);
        EXPECT_TRUE(vxsim::step_fields(5));
        EXPECT_EQ(ft.jobs.load(), 5u);  // step returns once the thread waits again after job 5
        EXPECT_EQ(vxsim::fields(), 5u);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(ft.jobs.load(), 5u);  // nothing more without a step
        EXPECT_EQ(vxsim::control_command("step 3"), "ok");
        EXPECT_EQ(ft.jobs.load(), 8u);
        EXPECT_EQ(vxsim::control_command("fields"), "8");
        EXPECT_EQ(vxsim::request_counts().field, 9u);  // eight returned, one waiting
    }
    vxsim::set_field_mode(vxsim::FieldMode::paced);
    EXPECT_EQ(vxsim::control_command("step 1"), "error: the field clock is not stepped");
}

TEST(FieldClock, StepWithoutAFieldThreadTimesOut)
{
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    vxsim::power_cycle();
    EXPECT_FALSE(vxsim::step_fields(1, 20ms));
    EXPECT_EQ(vxsim::fields(), 0u);
}

TEST(FieldClock, PacedAtTheStandardsRate)
{
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    vxsim::power_cycle();
    EXPECT_NEAR(vxsim::field_rate(), 59.94, 0.01);  // until the switcher FPGA is set
    vxsim::set_fpga_word(1, 0, 1);                  // 1080p50
    EXPECT_NEAR(vxsim::field_rate(), 50.0, 0.01);
    vxsim::set_fpga_word(1, 0, 0x12);  // 1080i59.94
    EXPECT_NEAR(vxsim::field_rate(), 59.94, 0.01);
    EXPECT_TRUE(vxsim::field_interlaced());
    vxsim::set_fpga_word(1, 0, 7);  // 1080p25
    EXPECT_NEAR(vxsim::field_rate(), 25.0, 0.01);

    vxsim::set_fpga_word(1, 0, 1);  // 50 Hz: 20 ms a field
    FieldThread ft;
    const uint64_t f0 = vxsim::fields();
    const auto t0 = std::chrono::steady_clock::now();
    vxsim::set_field_mode(vxsim::FieldMode::paced);
    // 25 fields come however busy the host is; the time they took says
    // they never come faster than the rate (a host that fell behind may
    // make them later, and catch up by one field at most).
    while (vxsim::fields() - f0 < 25 && std::chrono::steady_clock::now() - t0 < 20s)
        std::this_thread::sleep_for(1ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    const uint64_t n = vxsim::fields() - f0;
    ASSERT_GE(n, 25u) << "paced fields stopped";
    EXPECT_GE(took, (n - 2) * 20ms);
}

TEST(FieldClock, OverrunningJobsMissFieldsInsteadOfQueueingThem)
{
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    vxsim::power_cycle();
    vxsim::set_fpga_word(1, 0, 0);  // 60 Hz
    FieldThread ft(50ms);           // three fields long
    const auto t0 = std::chrono::steady_clock::now();
    vxsim::set_field_mode(vxsim::FieldMode::paced);
    std::this_thread::sleep_for(600ms);
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    const auto took = std::chrono::steady_clock::now() - t0;
    const uint64_t jobs = ft.jobs.load();
    EXPECT_GE(vxsim::fields(), 2 * jobs);
    // A job each 50 ms at most, however long the sleep really lasted.
    EXPECT_LE(jobs, static_cast<uint64_t>(took / 50ms) + 1);
}

TEST(FieldClock, NoneMeansNoInterrupts)
{
    vxsim::set_field_mode(vxsim::FieldMode::none);
    vxsim::power_cycle();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(vxsim::fields(), 0u);
    EXPECT_EQ(vxsim::control_command("fieldmode"), "none");
    EXPECT_EQ(vxsim::control_command("fieldmode stepped"), "ok");
    EXPECT_EQ(vxsim::field_mode(), vxsim::FieldMode::stepped);
}

}  // namespace
