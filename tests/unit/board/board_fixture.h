// One board object for the test program, built on first use against the
// virtual board, and helpers to read its request log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "sim/virtual_board.h"
#include "unit/unit_board.h"

namespace board_test {

using unit_test::board;

// A write to direct register `reg` of the page selected at that moment.
struct direct_write {
    unsigned fpga;
    uint32_t page;
    uint32_t reg;
    uint32_t data;
    bool operator==(const direct_write&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const direct_write& w)
{
    return os << "{fpga " << w.fpga << " page 0x" << std::hex << w.page << " reg " << w.reg << " data 0x" << w.data
              << std::dec << "}";
}

// Walks the direct-register writes of a request log: fn(write with the page
// it went to, the request's time stamp).
template <class Fn>
void for_each_direct_write(const std::vector<vxsim::RequestRecord>& log, Fn fn)
{
    uint32_t page[2] = {0, 0};
    for (const auto& r : log) {
        if (r.kind != vxsim::Request::write)
            continue;
        const unsigned fpga = r.address >> 20;
        if (fpga > 1 || (r.address & 0xFFFFFu) != fpga_data_port)
            continue;
        if (r.address_reg == 0xc000)
            page[fpga] = r.data;
        else if (r.address_reg >= 0x8000 && r.address_reg < 0xc000)
            fn(direct_write{fpga, page[fpga], r.address_reg - 0x8000, r.data}, r.time_ns);
    }
}

// The direct-register writes in a request log, with the page each went to.
inline std::vector<direct_write> direct_writes(const std::vector<vxsim::RequestRecord>& log)
{
    std::vector<direct_write> out;
    for_each_direct_write(log, [&](const direct_write& w, uint64_t) { out.push_back(w); });
    return out;
}

// When each direct-register write to a page was made (board clock, ns).
inline std::vector<uint64_t> direct_write_times(const std::vector<vxsim::RequestRecord>& log, uint32_t to_page)
{
    std::vector<uint64_t> out;
    for_each_direct_write(log, [&](const direct_write& w, uint64_t t) {
        if (w.page == to_page)
            out.push_back(t);
    });
    return out;
}

inline std::vector<direct_write> direct_writes_to(const std::vector<direct_write>& all, uint32_t page)
{
    std::vector<direct_write> out;
    for (const auto& w : all)
        if (w.page == page)
            out.push_back(w);
    return out;
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board();
        vxproc_set_trace(false);
        vxproc_fpga_driver_reset_state();
        vxsim::set_fpga_configured(vxsim::input_fpga, true);
        vxsim::set_fpga_configured(vxsim::switcher_fpga, true);
        vxsim::reset_request_counts();
    }
};

}  // namespace board_test
