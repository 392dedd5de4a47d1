// The top-level driver on the virtual board, in-process: start-up, the
// first and later field jobs, the serial start and the reset button.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/vxproc_fpga_driver.h"
#include "engine/vxproc_driver.h"
#include "sim/bitstream_format.h"
#include "sim/virtual_board.h"
#include "state/switcher_state.h"
#include "menu/menu_system.h"

void remove_private_unit_root();

namespace {

constexpr uint32_t data_port = 0x10000;

// One driver and record for the whole suite: start-up runs once, and the
// threads it starts live until the test program ends.
class DriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        vxsim::ensure_started();
        for (const auto& f : vxsim::bitstream::files) {
            const auto bytes = vxsim::bitstream::file_bytes(f.fpga, f.variant, f.version);
            std::ofstream(vxsim::host_path(f.name), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // The threads start-up leaves running still wait on their events
        // when the program ends; leave before the statics holding those
        // events are destroyed under them.
        std::atexit([] {
            std::fflush(nullptr);
            remove_private_unit_root();
            _exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
        });
        state = new switcher_state{};
        driver = new Cvxproc_driver;
        ::testing::internal::CaptureStdout();
        initialised = driver->initialise(*state, 4, 0, 2);
        startup_console = ::testing::internal::GetCapturedStdout();
        // A 3G standard with its secondary output on (720p from 1080p50):
        // the secondary output set up on the first field stays as it is, so
        // later fields restart no transceiver PLL for it.
        state->system.video_standard = 2;
        state->system.secondary_output_format = 1;
    }

    // Runs n field jobs; the console they printed.
    static std::string jobs(int n)
    {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) {
            driver->field_job(*state);
            ++jobs_run;
            menu_settles();
        }
        return ::testing::internal::GetCapturedStdout();
    }

    // The menu thread runs what a field job handed it (a standard change
    // redraws the menu plane); waiting for it keeps its frame-store writes
    // in the field that caused them.
    static void menu_settles()
    {
        for (int i = 0; i < 5000 && menu_queue::current_command() != 0; ++i)
            usleep(1000);
    }

    // The requests of a log without the menu plane's frame-store writes
    // (page select to a store page and everything until the next select).
    static std::vector<vxsim::RequestRecord> without_store_writes(const std::vector<vxsim::RequestRecord>& log)
    {
        std::vector<vxsim::RequestRecord> out;
        bool store_page = false;
        for (const auto& r : log) {
            if (r.kind == vxsim::Request::write && (r.address & 0xFFFFF) == data_port && r.address_reg == 0xc000)
                store_page = r.data == uint32_t(direct_page::store_address) ||
                             r.data == uint32_t(direct_page::store_control) ||
                             r.data == uint32_t(direct_page::store_data_a);
            if (!store_page)
                out.push_back(r);
        }
        return out;
    }

    static size_t occurrences(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    static inline switcher_state* state = nullptr;
    static inline Cvxproc_driver* driver = nullptr;
    static inline bool initialised = false;
    static inline std::string startup_console;
    static inline int jobs_run = 0;
};

TEST_F(DriverTest, StartUpLoadsBothFpgasAndRecordsTheProduct)
{
    ASSERT_TRUE(initialised) << startup_console;
    EXPECT_EQ(state->status.fpga_load_status, 7);
    EXPECT_EQ(state->status.status_word_2, 0);
    EXPECT_EQ(state->status.product_line, 4);
    EXPECT_EQ(state->status.product_variant, 0);
    EXPECT_EQ(state->status.build_number, 2);
    EXPECT_EQ(state->status.board_version, 0);
    EXPECT_NE(driver->controls(), nullptr);
    EXPECT_EQ(state->files.still.buffer, 0) << "still buffer default is 0 after start-up";
    EXPECT_EQ(occurrences(startup_console, "FPGA load, try "), 1u);
    // Build 2 takes the plain switcher bitstream.
    EXPECT_TRUE(vxsim::fpga_config(vxsim::switcher_fpga).configured);
    EXPECT_EQ(vxsim::fpga_config(vxsim::switcher_fpga).variant, 0u);
    EXPECT_TRUE(vxsim::fpga_config(vxsim::input_fpga).configured);
}

TEST_F(DriverTest, FieldJobsUploadWholeFirstThenChangedWordsAndStartTheSerialLinkOnce)
{
    ASSERT_TRUE(initialised) << startup_console;
    ASSERT_EQ(jobs_run, 0) << "this test needs the first field job";

    // First field: both images whole by block requests, then the fast
    // transceiver reset on both FPGAs.
    vxsim::reset_request_counts();
    jobs(1);
    const auto log = without_store_writes(vxsim::request_log());
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // {address, count}
    size_t last_block = 0;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == vxsim::Request::write_block) {
            blocks.emplace_back(log[i].address, log[i].count);
            last_block = i;
        }
    const std::vector<std::pair<uint32_t, uint32_t>> want_blocks = {
        {1u << 20, 2048}, {1u << 20, 2048}, {1u << 20, 2048}, {1u << 20, 1921}, {0u, 957}};
    EXPECT_EQ(blocks, want_blocks);

    // After the upload: 16-bit data writes to direct register 0 of the
    // transceiver reset page, switcher then input, values 2, 3, 2, 0.
    std::vector<std::pair<uint32_t, uint32_t>> gtx;  // {fpga, value}
    for (size_t i = last_block + 1; i < log.size(); ++i) {
        const auto& r = log[i];
        if (r.kind == vxsim::Request::write && (r.address & 0xFFFFF) == data_port && r.access32 == 0 &&
            r.address_reg == 0x8000)
            gtx.emplace_back(r.address >> 20, r.data);
    }
    const std::vector<std::pair<uint32_t, uint32_t>> want_gtx = {{1, 2}, {0, 2}, {1, 3}, {0, 3},
                                                                 {1, 2}, {0, 2}, {1, 0}, {0, 0}};
    EXPECT_EQ(gtx, want_gtx);
    EXPECT_EQ(vxsim::fpga_transceiver_reset(0), 0u);
    EXPECT_EQ(vxsim::fpga_transceiver_reset(1), 0u);
    EXPECT_EQ(vxsim::fpga_word(vxsim::switcher_fpga, 8062), 0x00C0FFEEu);
    EXPECT_EQ(vxsim::fpga_word(vxsim::input_fpga, 956), 0x00C0FFEEu);
    EXPECT_TRUE(driver->field_event().is_set());

    // Second field: no block request and no fast transceiver reset.
    vxsim::reset_request_counts();
    jobs(1);
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
    size_t page_writes = 0;
    for (const auto& r : vxsim::request_log())
        page_writes += r.kind == vxsim::Request::write && (r.address & 0xFFFFF) == data_port &&
                       r.address_reg == 0xc000 && r.data == 0x8000;
    EXPECT_EQ(page_writes, 0u);

    // The serial link starts on the 40th job, once.
    EXPECT_EQ(occurrences(jobs(37), "Doing delayed serial start"), 0u);
    EXPECT_FALSE(driver->serial().link_enabled());
    EXPECT_EQ(occurrences(jobs(1), "Doing delayed serial start"), 1u);
    EXPECT_TRUE(driver->serial().link_enabled());
    EXPECT_EQ(occurrences(jobs(45), "Doing delayed serial start"), 0u);
}

TEST_F(DriverTest, ResetButtonIsReadOnGpio174ActiveLow)
{
    ASSERT_TRUE(initialised) << startup_console;
    vxsim::gpio_press(174);
    jobs(150);
    EXPECT_EQ(driver->reset_button().counter(), 150);
    jobs(1);
    EXPECT_EQ(driver->reset_button().counter(), -1) << "acted on the 151st held field";
    jobs(20);
    EXPECT_EQ(driver->reset_button().counter(), -1);
    vxsim::gpio_release(174);
    jobs(1);
    EXPECT_EQ(driver->reset_button().counter(), 0);
}

// Data-port writes to direct register 0 of the transceiver reset page:
// {fpga, value}, in request order.
std::vector<std::pair<uint32_t, uint32_t>> transceiver_writes(const std::vector<vxsim::RequestRecord>& log)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    bool page_selected[2] = {false, false};
    for (const auto& r : log) {
        if (r.kind != vxsim::Request::write || (r.address & 0xFFFFF) != data_port)
            continue;
        const uint32_t f = (r.address >> 20) & 1;
        if (r.address_reg == 0xc000)
            page_selected[f] = r.data == 0x8000;
        else if (r.address_reg == 0x8000 && page_selected[f])
            out.emplace_back(f, r.data);
    }
    return out;
}

TEST_F(DriverTest, TimerTickWithoutInterruptsRunsTheJobAndResetsTheTransceivers)
{
    ASSERT_TRUE(initialised) << startup_console;
    if (jobs_run == 0)
        jobs(1);  // past the first field and its own fast reset

    vxsim::reset_request_counts();
    ::testing::internal::CaptureStdout();
    field_timer_tick(*driver, *state);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(console, "Running field job from timer"), 1u);
    EXPECT_EQ(occurrences(console, "waiting for field interrupt"), 0u);
    // The job ran (its delayed ranges alone are 596 words), then the
    // transceiver reset of both FPGAs.
    EXPECT_GE(vxsim::request_counts().write, 2u * 596u);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 2}, {0, 2}, {1, 3}, {0, 3},
                                                             {1, 2}, {0, 2}, {1, 0}, {0, 0}};
    EXPECT_EQ(transceiver_writes(vxsim::request_log()), want);
}

}  // namespace
