/*
 * Tests system_driver against the virtual board, from construction through register and block
 * requests to the GPIO lines. Most tests call the shared driver and then read what the board
 * recorded: request logs and counts, FPGA words, line levels and captured output. The construction
 * test builds drivers of its own around power cycles, and the death tests run failing calls in a
 * forked child because the driver ends the process. Levels and modes set on the shared board
 * persist, so tests put them back before they finish.
 */
#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"

using board_test::board;
using board_test::BoardTest;

namespace {

// Steps of 7 make neighbouring words differ, so a shifted or repeated word is noticed: base 0x100
// gives 0x100, 0x107, 0x10E. A count of 0 gives an empty vector.
std::vector<uint32_t> counting_words(int n, uint32_t base)
{
    std::vector<uint32_t> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = base + static_cast<uint32_t>(i) * 7u;
    return w;
}

// Copies the matching records in the order in which they were issued.
std::vector<vxsim::RequestRecord> of_kind(vxsim::Request kind)
{
    std::vector<vxsim::RequestRecord> out;
    for (const auto& r : vxsim::request_log())
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

// ---- construction -----------------------------------------------------------

TEST(SystemDriverConstruction, PreparesEveryLineAndOpensTheKernelDriver)
{
    // Starts from a board with nothing exported, so the lines found prepared below are this
    // constructor's work.
    vxsim::power_cycle();
    testing::internal::CaptureStdout();
    {
        system_driver driver;
        // Taken while the driver still exists, since the checks that follow look at the live board
        // as well as the text.
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_TRUE(vxsim::gpio_exported(176));
        EXPECT_TRUE(vxsim::gpio_is_output(176));
        for (int i = 0; i < system_driver::gpio_line_count; ++i) {
            const auto& line = system_driver::gpio_info[i];
            EXPECT_TRUE(vxsim::gpio_exported(line.number)) << line.number;
            EXPECT_EQ(vxsim::gpio_is_output(line.number), line.output) << line.number;
            // A level of 0 could also be a line nobody touched; the write count shows that the
            // driver did set it.
            EXPECT_GE(vxsim::gpio_write_count(line.number), 1u) << line.number;
            EXPECT_EQ(vxsim::gpio_output_level(line.number), 0) << line.number;
            const std::string text =
                "gpio_info[" + std::to_string(i) + "]: gpio_num: " + std::to_string(line.number) + "\n";
            EXPECT_NE(out.find(text), std::string::npos) << text;
        }
        // The reset line is the first line the board sees, exported and
        // driven as an output before the table's first line.
        const std::vector<int> exports = vxsim::gpio_export_log();
        EXPECT_EQ(exports.size(), std::size_t(system_driver::gpio_line_count) + 1);
        ASSERT_GE(exports.size(), 2u);
        EXPECT_EQ(exports[0], 176);
        EXPECT_EQ(exports[1], system_driver::gpio_info[0].number);
        const std::vector<vxsim::GpioEvent> driven = vxsim::gpio_log();
        ASSERT_FALSE(driven.empty());
        EXPECT_EQ(driven.front().gpio, 176);
        EXPECT_EQ(driven.front().level, 0);
        // The table's lines are all announced before the driver reports the levels it reads.
        EXPECT_LT(out.find("gpio_info[0]"), out.find("GPIO Read: GPIO_PSU_ADC_MOD: "));
        EXPECT_NE(out.find("GPIO Read: GPIO_EIM_D26_MOD: "), std::string::npos);
        EXPECT_NE(out.find("GPIO Read: GPIO_EIM_D27_MOD: "), std::string::npos);
        EXPECT_NE(out.find("Opening Tarvos Kernel Driver ... ok!\n"), std::string::npos);
        EXPECT_EQ(vxsim::gpio_output_level(176), 0);  // FPGAs held in reset until bring-up

        // The object works: a register write reaches the FPGA.
        vxsim::set_fpga_configured(1, true);
        vxsim::reset_request_counts();
        // A register is reached in two steps: its address, twice the word index, goes to the
        // FPGA's base, then the value goes to base + 0x10000. Address 10 therefore selects word 5.
        driver.write_fpga(1u << 20, 10, false);
        driver.write_fpga((1u << 20) + 0x10000, 0x1234, true);
        EXPECT_EQ(vxsim::fpga_word(1, 5), 0x1234u);
        EXPECT_EQ(vxsim::request_counts().write, 2u);
    }
    // Keep the shared object pointed at a board in its power-on state, with
    // the lines its construction prepared prepared again (the power cycle
    // took them away; later tests of this process drive them).
    vxsim::power_cycle();
    testing::internal::CaptureStdout();
    {
        system_driver again;
    }
    testing::internal::GetCapturedStdout();
}

// Death tests fork without re-executing the program (qemu-arm cannot exec a
// target binary). With the field clock stopped, no board thread holds a
// board lock at the fork.
class SystemDriverDeath : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        // Builds the shared driver in the parent, so the forked child inherits it and does not
        // construct one inside the tested statement.
        board();
        // Saved so that TearDown can restart whichever field clock was running.
        mode_ = vxsim::field_mode();
        vxsim::set_field_mode(vxsim::FieldMode::none);
    }
    void TearDown() override { vxsim::set_field_mode(mode_); }
    vxsim::FieldMode mode_ = vxsim::FieldMode::none;
};

TEST_F(SystemDriverDeath, MissingKernelDriverEndsWithStatusMinusOne)
{
    // An exit status keeps only its low eight bits, so -1 is seen as 255. The kernel driver is
    // removed in the child alone; the parent's board keeps it.
    EXPECT_EXIT(
        {
            vxsim::set_kernel_driver_present(false);
            system_driver driver;
        },
        testing::ExitedWithCode(255), "");
}

TEST_F(SystemDriverDeath, FailedRequestsEndWithStatusMinusOne)
{
    // FPGA 7 does not exist: the kernel driver refuses every request to it.
    EXPECT_EXIT(board().write_fpga(7u << 20, 0, false), testing::ExitedWithCode(255), "");
    uint32_t v = 0;
    EXPECT_EXIT(board().read_fpga(7u << 20, &v, true), testing::ExitedWithCode(255), "");
    uint32_t words[4] = {};
    // The block calls take the FPGA number itself, while the single-word calls take it inside the
    // address, from bit 20 up.
    EXPECT_EXIT(board().write_fpga_block(7, words, 4), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(board().read_fpga_block(7, words, 4), testing::ExitedWithCode(255), "");
}

// ---- register requests --------------------------------------------------------

TEST_F(BoardTest, TraceOnPrintsOneLinePerRegisterWrite)
{
    board().set_trace(true);
    testing::internal::CaptureStdout();
    board().write_fpga((1u << 20) + 0x10000, 0xA5A5A5FAu, true);
    const std::string out = testing::internal::GetCapturedStdout();
    // The driver is shared, so trace left on would print into later tests. The silent write below
    // confirms that it is off.
    board().set_trace(false);
    EXPECT_EQ(out, "system_driver::write_fpga: addr: 0x00110000, data: 0xa5a5a5fa, access32: 1\n");
    EXPECT_EQ(vxsim::request_counts().write, 1u);

    testing::internal::CaptureStdout();
    board().write_fpga(1u << 20, 0, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BoardTest, ReadReturnsTheRegisterValue)
{
    vxsim::set_fpga_word(0, 20, 0xDEADBEEFu);
    // Address 40 selects word 20 of FPGA 0. The read then fetches the selected word from offset
    // 0x10000.
    board().write_fpga(0, 40, false);
    uint32_t v = 0;
    board().read_fpga(0x10000, &v, true);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

class BlockChunking : public BoardTest, public ::testing::WithParamInterface<int> {};

TEST_P(BlockChunking, WritesInChunksOfAtMost2048ToOneAddress)
{
    const int n = GetParam();
    const auto words = counting_words(n, 0x100);
    vxproc_fpga_lock();
    // write_fpga_block sends no address of its own, so the start word must be set beforehand,
    // under the same lock as the block. The counters are reset afterwards to leave this address
    // write out; the check for zero single writes relies on that.
    vxproc_write_addr(1, 0);
    vxsim::reset_request_counts();
    board().write_fpga_block(1, words.data(), n);
    vxproc_fpga_unlock();

    std::vector<uint32_t> counts;
    for (const auto& r : of_kind(vxsim::Request::write_block)) {
        counts.push_back(r.count);
        // Each chunk goes to the same address; the FPGA moves on through its words by itself, as
        // the comparison at the end shows.
        EXPECT_EQ(r.address, 1u << 20);
    }
    std::vector<uint32_t> expected;
    // 2049 words become 2048 and 1, 8065 become three times 2048 and 1921, and 0 gives no request
    // at all.
    for (int left = n; left > 0; left -= 2048)
        expected.push_back(static_cast<uint32_t>(left < 2048 ? left : 2048));
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(vxsim::request_counts().write, 0u);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(vxsim::fpga_word(1, static_cast<size_t>(i)), words[static_cast<size_t>(i)]) << i;
}

TEST_P(BlockChunking, ReadsChunkByChunkWithoutOverrunningTheBuffer)
{
    const int n = GetParam();
    const auto words = counting_words(n, 0x5000);
    for (int i = 0; i < n; ++i)
        vxsim::set_fpga_word(1, static_cast<size_t>(i), words[static_cast<size_t>(i)]);
    // Guard words on both sides of the caller's buffer.
    std::vector<uint32_t> buffer(static_cast<size_t>(n) + 2, 0xCAFEF00Du);
    vxproc_fpga_lock();
    vxproc_write_addr(1, 0);
    vxsim::reset_request_counts();
    board().read_fpga_block(1, buffer.data() + 1, n);
    vxproc_fpga_unlock();

    // The last chunk has to shrink to what is left. For 2049 words, a second read of a full 2048
    // would run over the guard behind the buffer.
    EXPECT_EQ(buffer.front(), 0xCAFEF00Du);
    EXPECT_EQ(buffer.back(), 0xCAFEF00Du);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(buffer[static_cast<size_t>(i) + 1], words[static_cast<size_t>(i)]) << i;
    // Division rounded up: 0 gives 0, 2048 gives 1, 2049 gives 2 and 8065 gives 4.
    unsigned expected_requests = static_cast<unsigned>((n + 2047) / 2048);
    EXPECT_EQ(vxsim::request_counts().read_block, expected_requests);
}

// The edges of the chunk size: nothing, a single word, exactly one chunk, one word more, and
// several chunks with a short last one.
INSTANTIATE_TEST_SUITE_P(Counts, BlockChunking, ::testing::Values(0, 1, 2048, 2049, 8065));

TEST_F(BoardTest, FieldWaitIssuesTheFieldRequest)
{
    // The paced clock may release the request before this thread sees it
    // waiting, so stop polling once the waiter is back.
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        board().wait_field_interrupt();
        returned = true;
    });
    while (vxsim::field_waiters() == 0 && !returned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // If no paced clock releases the waiter, this delivery does; otherwise the join would wait
    // forever.
    vxsim::deliver_field();
    waiter.join();
    // One wait is one request, whichever delivery released it.
    EXPECT_EQ(vxsim::request_counts().field, 1u);
}

// ---- GPIO ---------------------------------------------------------------------

TEST_F(BoardTest, GpioReadsTheLevelOfTheLine)
{
    vxsim::gpio_drive(168, 1);
    EXPECT_EQ(board().get_gpio(168), 1);
    vxsim::gpio_drive(168, 0);
    EXPECT_EQ(board().get_gpio(168), 0);
    // Takes the outside drive off the line so that it does not reach later tests.
    vxsim::gpio_release(168);
}

TEST_F(BoardTest, GpioWithoutValueFileReadsAsReleased)
{
    // Never exported: no value file. A 0 would read as a held active-low button.
    testing::internal::CaptureStderr();
    EXPECT_EQ(board().get_gpio(250), 1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith("gpio/value (get): "));
}

TEST_F(BoardTest, GpioFailuresReturnTheNegativeResult)
{
    testing::internal::CaptureStderr();
    EXPECT_LT(board().set_gpio(250, 1), 0);
    EXPECT_LT(board().set_gpio_direction(250, true), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, testing::HasSubstr("gpio/value: "));
    EXPECT_THAT(err, testing::HasSubstr("gpio/direction: "));
}

TEST_F(BoardTest, OutputsDriveTheirLines)
{
    // set_gpi_out drives GPIO 4, as the level checks show.
    board().set_gpi_out(1);
    board().set_gpio_19(5);  // any non-zero level is high
    EXPECT_EQ(vxsim::gpio_output_level(4), 1);
    EXPECT_EQ(vxsim::gpio_output_level(19), 1);
    board().set_gpi_out(0);
    board().set_gpio_19(0);
    EXPECT_EQ(vxsim::gpio_output_level(4), 0);
    EXPECT_EQ(vxsim::gpio_output_level(19), 0);
}

TEST_F(BoardTest, ProductSwitchAndBoardIdAreThreeBitCodes)
{
    // GPIO 20 = 1, 21 = 1, 93 = 0 is code 3.
    vxsim::gpio_drive(20, 1);
    vxsim::gpio_drive(21, 1);
    vxsim::gpio_drive(93, 0);
    EXPECT_EQ(board().get_product_switch(), 3);
    // GPIO 21 is still high from the first code, so the bits are 0 + 2 + 4 = 6.
    vxsim::gpio_drive(20, 0);
    vxsim::gpio_drive(93, 1);
    EXPECT_EQ(board().get_product_switch(), 6);
    for (int g : {20, 21, 93})
        vxsim::gpio_release(g);
    // Covers every code three bits can hold, 0 to 7.
    for (int code = 0; code < 8; ++code) {
        vxsim::set_product_switch(code);
        EXPECT_EQ(board().get_product_switch(), code);
    }
    vxsim::set_product_switch(0);

    // Board id: GPIO 175, 205, 101 as bits 0, 1, 2.
    board().set_gpio(175, 1);
    board().set_gpio(205, 0);
    board().set_gpio(101, 1);
    EXPECT_EQ(board().get_board_id(), 5);
    for (int g : {175, 205, 101})
        board().set_gpio(g, 0);
    EXPECT_EQ(board().get_board_id(), 0);
    EXPECT_EQ(board().get_version(), 0);
}

}  // namespace
