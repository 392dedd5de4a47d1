// The pin and reset sequences with their minimum waits, read from the
// virtual board's time-stamped GPIO and request logs: a sequence whose waits
// were dropped, or whose pulse never went low, fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"

using board_test::board;
using board_test::BoardTest;

namespace {

constexpr uint64_t ms = 1'000'000;

// The board stamps its request log only when a reader asks for it.
class StampedRequests : public ::testing::Environment {
public:
    void SetUp() override { vxsim::stamp_requests(true); }
};
[[maybe_unused]] ::testing::Environment* const stamped = ::testing::AddGlobalTestEnvironment(new StampedRequests);

// A time stamp on the board's clock, now (a write of a line nothing watches).
uint64_t board_now()
{
    board().set_gpio(19, 0);
    return vxsim::gpio_log().back().time_ns;
}

std::vector<vxsim::GpioEvent> events_of(const std::vector<int>& lines)
{
    std::vector<vxsim::GpioEvent> out;
    for (const auto& e : vxsim::gpio_log())
        for (int l : lines)
            if (e.gpio == l)
                out.push_back(e);
    return out;
}

TEST_F(BoardTest, ResetPulseIsLowForItsTimeThenWaitsHigh)
{
    board().set_gpio(176, 1);
    vxsim::clear_gpio_log();
    board().reset_fpgas(100);
    const uint64_t after = board_now();
    const auto e = events_of({176});
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].level, 0);
    EXPECT_EQ(e[1].level, 1);
    EXPECT_GE(e[1].time_ns - e[0].time_ns, 100 * ms) << "low for the whole pulse";
    EXPECT_GE(after - e[1].time_ns, 100 * ms) << "high for as long before going on";
}

TEST_F(BoardTest, ProgrammingPinsInOrderWithTheirWaits)
{
    vxsim::set_fpga_configured(1, false);
    vxsim::clear_gpio_log();
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const unsigned char stream[] = {0xFF, 0, 0, 0, 1, 2, 3, 4};
    std::fwrite(stream, 1, sizeof stream, f);
    std::rewind(f);
    testing::internal::CaptureStdout();
    (void)board().program_fpga(f, 1, 0);  // the timing is the test
    testing::internal::GetCapturedStdout();
    std::fclose(f);

    const auto e = events_of({0, 110, 18, 37});
    std::vector<std::pair<int, int>> order;
    for (const auto& x : e)
        order.push_back({x.gpio, x.level});
    ASSERT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {110, 1}, {18, 0}, {37, 1}, {37, 0}, {37, 1}}));
    EXPECT_GE(e[4].time_ns - e[3].time_ns, 20 * ms);
    EXPECT_GE(e[5].time_ns - e[4].time_ns, 20 * ms) << "PROG low for its pulse";
    uint64_t first_block = 0;
    for (const auto& r : vxsim::request_log()) {
        if (r.kind == vxsim::Request::write_block) {
            first_block = r.time_ns;
            break;
        }
    }
    ASSERT_NE(first_block, 0u);
    EXPECT_GE(first_block - e[5].time_ns, 20 * ms) << "the FPGA is given its time after PROG";
    vxsim::set_fpga_configured(1, true);
}

// Register sequences on one direct page: each step at least its wait after
// the one before (steps are the switcher then the input FPGA, back to back).
struct page_sequence_case {
    const char* name;
    std::function<void()> run;
    uint32_t page;
    std::vector<uint64_t> min_gap_ms;  // before each write from the second on
};
void PrintTo(const page_sequence_case& c, std::ostream* os) { *os << c.name; }

class PageSequence : public BoardTest, public ::testing::WithParamInterface<page_sequence_case> {};

TEST_P(PageSequence, StepsKeepTheirWaits)
{
    const page_sequence_case& c = GetParam();
    const uint64_t start = board_now();
    c.run();
    const auto t = board_test::direct_write_times(vxsim::request_log(), c.page);
    ASSERT_EQ(t.size(), c.min_gap_ms.size() + 1);
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_GE(t[i] - t[i - 1], c.min_gap_ms[i - 1] * ms) << "write " << i;
    if (std::string(c.name) == "soft_resets") {
        EXPECT_GE(t[0] - start, 40 * ms) << "a wait before the first step too";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PageSequence,
    ::testing::Values(
        page_sequence_case{"soft_resets", [] { vxproc_soft_resets(); }, direct_page::control, {0, 40, 0, 40, 0}},
        page_sequence_case{"transceiver_reset", [] { gtx_reset(); }, direct_page::gtx_reset, {0, 10, 0, 10, 0, 10, 0}},
        page_sequence_case{"first_field_transceiver_reset",
                           [] { gtx_reset_sequence(1); },
                           direct_page::gtx_reset,
                           {0, 1, 0, 1, 0, 1, 0}},
        // Control: F2 and 32, then 2, 0, C2, 82 and the remembered value, 25 ms apart.
        page_sequence_case{"pll_restart", [] { gtx_pll_restart(); }, direct_page::control, {0, 25, 25, 25, 25, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
