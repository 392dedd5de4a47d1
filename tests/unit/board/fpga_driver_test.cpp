/*
 * Drives the FPGA access functions against the simulator and compares the requests it logged with
 * expected lists. Low-level cases look at raw port writes through writes(), while reset and PLL
 * cases use direct_writes, which turns the log into page, index and data steps that can be
 * filtered by page. Calls on the primitives are bracketed by the fpga lock, except where a case
 * checks the warning given without it. Further cases cover the temperature averaging, the
 * frame-store addresses, and the batched writers, which must match one write at a time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "unit/case_names.h"

using board_test::board;
using board_test::BoardTest;
using board_test::direct_write;
using board_test::direct_writes;
using board_test::direct_writes_to;

namespace {

// One logged write, reduced to the fields the expected lists spell out. The defaulted comparison
// lets whole vectors be checked with EXPECT_EQ, order included.
struct single {
    uint32_t address;
    uint32_t data;
    uint32_t access32;
    bool operator==(const single&) const = default;
};
// Lets gtest print readable values when a comparison fails. The stream goes back to decimal
// afterwards, so later output on it is not left in hex.
std::ostream& operator<<(std::ostream& os, const single& s)
{
    return os << std::hex << "{0x" << s.address << ", 0x" << s.data << ", " << s.access32 << "}" << std::dec;
}

// Keeps the single writes in log order and drops reads and block writes, so a test that cares
// about those must look at the request counts or the log itself.
std::vector<single> writes()
{
    std::vector<single> out;
    for (const auto& r : vxsim::request_log())
        if (r.kind == vxsim::Request::write)
            out.push_back({r.address, r.data, r.access32});
    return out;
}

TEST_F(BoardTest, DirectPageWriteIsFourRequests)
{
    vxproc_fpga_lock();
    vxproc_direct_page_write(1, 0x8000, 0, 2);
    vxproc_fpga_unlock();
    // FPGA 1 sits at 1 << 20, with its address port at offset 0 and its data port at offset
    // 0x10000. The page write first selects 0xc000 and stores the page 0x8000 there, then selects
    // 0x8000 plus index 0 and stores the value 2.
    const uint32_t a = 1u << 20, d = (1u << 20) + 0x10000;
    EXPECT_EQ(writes(), (std::vector<single>{{a, 0xc000, 0}, {d, 0x8000, 0}, {a, 0x8000, 0}, {d, 2, 0}}));
    EXPECT_EQ(vxsim::request_log().size(), 4u);
    EXPECT_EQ(vxsim::fpga_transceiver_reset(1), 2u);
}

// The page write accounts for the first four requests. The read adds one to select the register
// and one on the data port, so the read itself is entry 5. Its result is masked to 16 bits before
// the comparison.
TEST_F(BoardTest, DirectReadSelectsTheRegisterThenReadsTheDataPort)
{
    vxsim::set_fpga_status(0, 4, 0x0101);
    vxproc_fpga_lock();
    vxproc_direct_page_write(0, direct_page::status, 0, fpga_status_index::version);
    EXPECT_EQ(vxproc_direct_read(0, 0) & 0xFFFFu, 0x0101u);
    vxproc_fpga_unlock();
    const auto log = vxsim::request_log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[5].kind, vxsim::Request::read);
    EXPECT_EQ(log[5].address, 0x10000u);
    EXPECT_EQ(log[5].access32, 1u);
    EXPECT_EQ(log[5].address_reg, 0x8000u);
    // Takes the override away again, so the value set above does not stay in the simulator.
    vxsim::clear_fpga_status(0, 4);
}

// Missing the lock is reported but does not block the access: the lines are printed and the writes
// still reach the simulator. A register write warns twice, once for the address and once for the
// data.
TEST_F(BoardTest, AccessWithoutTheLockWarnsAndIsPerformed)
{
    testing::internal::CaptureStdout();
    vxproc_write_reg(1, 0x20, 0x12345678u, true);
    vxproc_fpga_write32(1, 0xFFFFFFFFu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("vxproc_write_addr: Unsafe fpga access, fpga: 1, addr: 0x00000020\n"));
    EXPECT_THAT(out, testing::HasSubstr("vxproc_write_data: Unsafe fpga access, fpga: 1, data: 0x12345678\n"));
    EXPECT_THAT(out, testing::HasSubstr("vxproc_fpga_write32: Unsafe fpga access, fpga: 1, data: 0xffffffff\n"));
    // Register addresses count in 16-bit steps and the simulator in 32-bit words, so address 0x20
    // is word 0x10. The bare data write that followed did not replace it.
    EXPECT_EQ(vxsim::fpga_word(1, 0x10), 0x12345678u);
    // Two requests for the register write, address and data, plus one for the bare data write.
    EXPECT_EQ(vxsim::request_counts().write, 3u);

    // The same kind of write under the lock must print nothing at all.
    testing::internal::CaptureStdout();
    vxproc_fpga_lock();
    vxproc_write_reg(1, 0x20, 1, true);
    vxproc_fpga_unlock();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Fixes the exact text and order of the trace. Enabling a page is a register write to 0xc000, so
// the caller's line comes first, followed by a primitive line and a driver line for the address
// and again for the data. The lock is held, as otherwise warnings would mix with the trace.
TEST_F(BoardTest, TraceLinesOfThePrimitives)
{
    vxproc_set_trace(true);
    testing::internal::CaptureStdout();
    vxproc_fpga_lock();
    vxproc_direct_enable_set(0, 0x4000);
    vxproc_fpga_unlock();
    const std::string out = testing::internal::GetCapturedStdout();
    vxproc_set_trace(false);
    EXPECT_EQ(out, "vxproc_direct_enable_set: fpga: 0, enable: 0x4000\n"
                   "vxproc_write_addr: fpga: 0, addr: 0xc000\n"
                   "system_driver::write_fpga: addr: 0x00000000, data: 0x0000c000, access32: 0\n"
                   "vxproc_write_data: fpga: 0, data: 0x4000, access32: 0\n"
                   "system_driver::write_fpga: addr: 0x00010000, data: 0x00004000, access32: 0\n");
}

// The address is set once with a single write and the three words follow in one block request.
// Address 200 is word 100, so the words land in 100 to 102.
TEST_F(BoardTest, WriteBlockSetsTheAddressThenSendsTheWords)
{
    std::vector<uint32_t> words = {7, 8, 9};
    vxproc_fpga_lock();
    vxproc_write_block(1, 200, words.data(), 3);
    vxproc_fpga_unlock();
    EXPECT_EQ(vxsim::fpga_word(1, 100), 7u);
    EXPECT_EQ(vxsim::fpga_word(1, 102), 9u);
    EXPECT_EQ(vxsim::request_counts().write, 1u);
    EXPECT_EQ(vxsim::request_counts().write_block, 1u);
}

// The driver keeps a copy of the last control value for each FPGA, so writing FPGA 1 must leave
// the copy for FPGA 0 at 0. The call is made without the lock and must not leave it held.
TEST_F(BoardTest, ControlCopyFollowsEveryControlWrite)
{
    vxproc_write_control(1, 0x55);
    EXPECT_EQ(vxproc_read_control(1), 0x55);
    EXPECT_EQ(vxproc_read_control(0), 0);
    EXPECT_EQ(vxsim::fpga_control(1), 0x55u);
    EXPECT_FALSE(vxproc_fpga_lock_held());
}

TEST_F(BoardTest, SoftResetsWriteTheControlSequence)
{
    vxproc_soft_resets();
    const auto w = direct_writes_to(direct_writes(vxsim::request_log()), direct_page::control);
    // Fields are FPGA, page, index and data. Each step writes FPGA 1 before FPGA 0 and only clears
    // bits: the low two go first, then 0x3C. FPGA 1 ends with 0xC0 still set, FPGA 0 with nothing.
    EXPECT_EQ(w, (std::vector<direct_write>{{1, 0x4000, 0, 0xFF},
                                            {0, 0x4000, 0, 0x3F},
                                            {1, 0x4000, 0, 0xFC},
                                            {0, 0x4000, 0, 0x3C},
                                            {1, 0x4000, 0, 0xC0},
                                            {0, 0x4000, 0, 0}}));
    EXPECT_EQ(vxproc_read_control(1), 0xC0);
    EXPECT_EQ(vxproc_read_control(0), 0);
}

// The transceiver reset steps through 2, 3, 2, 0, writing FPGA 1 and then FPGA 0 at each value.
// The PLL restart and bring-up tests expect this same list.
const std::vector<direct_write> gtx_sequence = {
    {1, 0x8000, 0, 2}, {0, 0x8000, 0, 2}, {1, 0x8000, 0, 3}, {0, 0x8000, 0, 3},
    {1, 0x8000, 0, 2}, {0, 0x8000, 0, 2}, {1, 0x8000, 0, 0}, {0, 0x8000, 0, 0},
};

TEST_F(BoardTest, TransceiverResetSwitcherThenInput)
{
    gtx_reset();
    EXPECT_EQ(direct_writes(vxsim::request_log()), gtx_sequence);
}

// Another thread's register sequence must not land between the steps: the
// whole reset runs under one hold of the fpga lock.
TEST_F(BoardTest, TransceiverResetHoldsTheLockAcrossItsWaits)
{
    std::atomic<bool> stop{false};
    std::atomic<int> writes_done{0};
    std::thread other([&] {
        while (!stop.load()) {
            vxproc_write_control(0, 0x3C);
            ++writes_done;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The reset starts only once the other thread is known to be writing. Otherwise it could
    // finish before there was any competition for the lock.
    while (writes_done.load() == 0)
        std::this_thread::yield();
    gtx_reset();
    // One write may already have been under way when the count was read. Waiting for two more
    // guarantees that at least one began after the reset returned, so the other thread was still
    // running past the end of it.
    const int after = writes_done.load();
    while (writes_done.load() < after + 2)
        std::this_thread::yield();
    stop = true;
    other.join();

    const auto all = direct_writes(vxsim::request_log());
    // These start values mean nothing found: without a matching write, first stays at the size of
    // the list and the assertion below stops the test before the range loop runs.
    size_t first = all.size(), last = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].page == direct_page::gtx_reset) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, all.size());
    EXPECT_EQ(direct_writes_to(all, direct_page::gtx_reset), gtx_sequence);
    // Between the first and last reset step the log may hold nothing but reset steps. A control
    // write from the other thread in this range would mean the lock was dropped during a wait.
    for (size_t i = first; i <= last; ++i)
        EXPECT_EQ(all[i].page, static_cast<uint32_t>(direct_page::gtx_reset)) << "step " << i;
}

TEST_F(BoardTest, PllRestartSequenceAndControlAfterIt)
{
    // The restart builds on the current control value, so a known one is set first: 0xC0 with 0x32
    // added gives the 0xF2 expected below.
    vxproc_write_control(1, 0xC0);
    // This also empties the request log, which keeps the preparing write out of the expected list.
    vxsim::reset_request_counts();
    gtx_pll_restart();
    const auto all = direct_writes(vxsim::request_log());
    // FPGA 0 drops 0x30 and then 0x02. FPGA 1 follows and drops 0x30, 0x40 and 0x02 in turn, so it
    // ends at 0x80 with one bit of its earlier value cleared for good.
    EXPECT_EQ(direct_writes_to(all, direct_page::control), (std::vector<direct_write>{{1, 0x4000, 0, 0xF2},
                                                                                      {0, 0x4000, 0, 0x32},
                                                                                      {0, 0x4000, 0, 2},
                                                                                      {0, 0x4000, 0, 0},
                                                                                      {1, 0x4000, 0, 0xC2},
                                                                                      {1, 0x4000, 0, 0x82},
                                                                                      {1, 0x4000, 0, 0x80}}));
    EXPECT_EQ(direct_writes_to(all, direct_page::gtx_reset), gtx_sequence);
    // The transceiver reset comes last.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), gtx_sequence.back());
    EXPECT_EQ(vxproc_read_control(1), 0x80);
    EXPECT_EQ(vxproc_read_control(0), 0);
}

TEST_F(BoardTest, BringupPulsesTheResetLineThenResets)
{
    // Starts with the line low, so the high level checked afterwards must come from the bring-up.
    // This write is made before the count is taken and is not part of the two.
    board().set_gpio(176, 0);
    const unsigned before = vxsim::gpio_write_count(176);
    vxproc_fpga_bringup();
    EXPECT_EQ(vxsim::gpio_write_count(176) - before, 2u);
    EXPECT_EQ(vxsim::gpio_output_level(176), 1);
    const auto all = direct_writes(vxsim::request_log());
    // Six control writes are the length of the soft reset sequence checked above.
    EXPECT_EQ(direct_writes_to(all, direct_page::control).size(), 6u);
    EXPECT_EQ(direct_writes_to(all, direct_page::gtx_reset), gtx_sequence);
}

// Initialises after the fpga lock has already been used and released, then nests the fpga lock
// inside the still lock. A lock left taken would hang here rather than fail an expectation.
TEST_F(BoardTest, InitialiseLeavesTheLocksUsable)
{
    vxproc_fpga_lock();
    vxproc_fpga_unlock();
    vxproc_fpga_driver_initialise();
    vxproc_still_lock();
    vxproc_fpga_lock();
    EXPECT_TRUE(vxproc_fpga_lock_held());
    vxproc_fpga_unlock();
    vxproc_still_unlock();
    EXPECT_FALSE(vxproc_fpga_lock_held());
}

// ---- temperatures -------------------------------------------------------------

TEST_F(BoardTest, TemperatureReadsIndex10OnInputAnd9OnSwitcher)
{
    float in = 0, sw = 0;
    vxproc_fpga_temperatures(&in, &sw);
    EXPECT_EQ(vxsim::fpga_status_index(0), 10u);
    EXPECT_EQ(vxsim::fpga_status_index(1), 9u);
}

// The average is updated on each call, but the outputs are written only on every 21st one,
// starting with the first. The other calls must leave the caller's variables alone, which the -99
// marker shows.
TEST_F(BoardTest, TemperaturePublishesOnCall1And22Only)
{
    vxsim::set_fpga_temperature_raw(0, 0x9C40);  // 2500: 34.45 degrees
    vxsim::set_fpga_temperature_raw(1, 0xA000);  // 2560: 41.84 degrees
    // The reading is in the upper 12 bits of the raw word: 0x9C40 shifted right by four is 2500,
    // and 2500 * 503.975 / 4096 - 273.15 gives 34.45.
    const double t_in = 2500 * 503.975 / 4096 - 273.15;
    const double t_sw = 2560 * 503.975 / 4096 - 273.15;
    // The expected averages start from zero with no seeding from the first reading, so this test
    // needs the driver's averages and call counter in their initial state.
    float avg_in = 0, avg_sw = 0;
    for (int call = 1; call <= 43; ++call) {
        float in = -99.0f, sw = -99.0f;
        vxproc_fpga_temperatures(&in, &sw);
        avg_in = static_cast<float>(0.9 * avg_in + 0.1 * t_in);
        avg_sw = static_cast<float>(0.9 * avg_sw + 0.1 * t_sw);
        if (call == 1 || call == 22 || call == 43) {
            EXPECT_FLOAT_EQ(in, static_cast<float>(std::floor(avg_in * 10.0) * 0.1)) << call;
            EXPECT_FLOAT_EQ(sw, static_cast<float>(std::floor(avg_sw * 10.0) * 0.1)) << call;
        } else {
            EXPECT_EQ(in, -99.0f) << call;
            EXPECT_EQ(sw, -99.0f) << call;
        }
        if (call == 1) {
            // 0.1 * 34.45 is 3.445, and cutting to one decimal gives 3.4.
            EXPECT_FLOAT_EQ(in, 3.4f);  // a tenth of the true value, cut, not rounded
        }
    }
    vxsim::set_fpga_temperature_raw(0, 0x9C40);
    vxsim::set_fpga_temperature_raw(1, 0x9C40);
}

// ---- frame-store arithmetic -----------------------------------------------------

TEST(FrameStore, AddressesAndSize)
{
    // Switcher frames are 5404 apart and input frames 8192. The products are formed in unsigned
    // arithmetic and wrap: INT_MAX gives 0xFFFFEAE4, and frame -1 of the input store gives
    // 0xFFFFE000.
    EXPECT_EQ(switcher_store_address(0), 0u);
    EXPECT_EQ(switcher_store_address(3), 3u * 5404u);
    EXPECT_EQ(switcher_store_frame_size(), 5404u);
    EXPECT_EQ(input_store_address(2), 16384u);
    // A raw frame number from the settings record must not overflow.
    EXPECT_EQ(switcher_store_address(INT_MAX), static_cast<uint32_t>(INT_MAX) * 5404u);
    EXPECT_EQ(input_store_address(-1), 0u - 8192u);
}

}  // namespace

// The batched word writes against one vxproc_write_reg per pair: the same
// requests in the same order, and the same console lines, with the lock
// held or not and the trace on or off.
struct pairs_case {
    const char* name;
    bool locked;
    bool trace;
    bool access32;
};
using case_names::PrintTo;

class WritePairs : public BoardTest, public ::testing::WithParamInterface<pairs_case> {};

TEST_P(WritePairs, SameRequestsAndLinesAsOneWriteAtATime)
{
    const pairs_case c = GetParam();
    // Address and value alternate, four pairs in all. The addresses are deliberately neither
    // sorted nor adjacent, so a batch that reordered them would show up in the comparison.
    const uint32_t pairs[] = {30, 0x12345678u, 16000, 0xFFFFFFFFu, 40, 0x1234u, 2, 0};
    const int count = 4;
    // Runs the same pairs in one of the two ways from a cleared log. Capture begins after the lock
    // is taken and ends before it is released, so the text compared comes from the writes alone.
    auto run = [&](bool batched, std::string* lines) {
        vxsim::reset_request_counts();
        vxproc_set_trace(c.trace);
        if (c.locked)
            vxproc_fpga_lock();
        ::testing::internal::CaptureStdout();
        if (batched) {
            vxproc_write_pairs(fpga_switcher, pairs, count, c.access32);
        } else {
            for (int k = 0; k < count; ++k)
                vxproc_write_reg(fpga_switcher, static_cast<int>(pairs[2 * k]), pairs[2 * k + 1], c.access32);
        }
        *lines = ::testing::internal::GetCapturedStdout();
        if (c.locked)
            vxproc_fpga_unlock();
        vxproc_set_trace(false);
        return writes();
    };
    std::string one_lines, batch_lines;
    const auto one = run(false, &one_lines);
    const auto batch = run(true, &batch_lines);
    // Each pair costs an address and a data request, eight in total. Checking this first keeps two
    // empty logs from passing as equal.
    ASSERT_EQ(one.size(), 2u * count);
    EXPECT_EQ(batch, one);
    EXPECT_EQ(batch_lines, one_lines);
    // Silence is expected only with the lock held and the trace off, since a missing lock brings
    // warnings and the trace brings its own lines.
    EXPECT_EQ(one_lines.empty(), c.locked && !c.trace);
    // Address 16000 is word 8000. With 16-bit access only the low half of the value arrives,
    // leaving 0xFFFF.
    EXPECT_EQ(vxsim::fpga_word(fpga_switcher, 8000), 0xFFFFFFFFu & (c.access32 ? 0xFFFFFFFFu : 0xFFFFu));
}

INSTANTIATE_TEST_SUITE_P(Modes, WritePairs,
                         ::testing::Values(pairs_case{"locked", true, false, true},
                                           pairs_case{"locked_16bit", true, false, false},
                                           pairs_case{"traced", true, true, true},
                                           pairs_case{"unlocked", false, false, true},
                                           pairs_case{"unlocked_traced", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer keeps the order across its batches and sends the rest when it
// goes out of scope.
TEST_F(BoardTest, RegisterWriterSendsEveryWriteInOrder)
{
    std::vector<single> expected;
    {
        vxproc_fpga_guard guard;
        // Must be declared after the guard: destruction runs in reverse, so the writer sends its
        // remaining writes while the lock is still held.
        vxproc_register_writer out(fpga_input, true);
        for (int w = 0; w < 300; ++w) {
            out.write(2 * w, 0xA0000000u + static_cast<uint32_t>(w));
            // An address request is logged with access32 0 even though the writer was opened for
            // 32-bit data, which shows as 1 on the data request.
            expected.push_back({0, 2u * static_cast<uint32_t>(w), 0});
            expected.push_back({0x10000u, 0xA0000000u + static_cast<uint32_t>(w), 1});
        }
    }
    EXPECT_EQ(writes(), expected);
}
