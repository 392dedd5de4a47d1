// Every hardware column of the three timing tables as the FPGAs hold them:
// a unit booted with the standard in its system memory, its field clock
// stepped, both register spaces read back through the control socket and
// compared with the tests' own copy of the tables (timing_table_expected.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "system/helpers/memory_files.h"
#include "system/vxsim_unit.h"
#include "unit/engine/timing_table_expected.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::vxsim_unit;

// A system memory holding only the video standard.
std::string system_memory(uint32_t standard)
{
    return vxtest::memory_file({{0x00010000, standard}});  // 1.0.0 video standard
}

std::vector<uint32_t> read_words(const vxsim_unit& unit, int fpga)
{
    const vxtest::fs::path file = unit.root() / ("regs" + std::to_string(fpga) + ".bin");
    const std::string reply = unit.command("regs " + std::to_string(fpga) + " " + file.string());
    EXPECT_EQ(reply, "ok");
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

struct column_case {
    int standard;  // an integer-rate standard that selects the column
    int column;
};

void PrintTo(const column_case& c, std::ostream* os) { *os << "standard " << c.standard << " column " << c.column; }

// 14 (a placeholder raster) is column 10.
const column_case column_cases[] = {
    {0, 0}, {2, 1}, {3, 2}, {5, 3}, {9, 4}, {11, 5}, {6, 6}, {8, 7}, {13, 8}, {12, 9}, {14, 10},
};
static_assert(std::size(column_cases) == hardware_standard_count, "a case for every hardware column");

// Table words that later steps of every field own, so the FPGA never holds
// the table's value: the video I/O countdown (Reg1 7819), the genlock phase
// words (Reg0 13, 14) and input 1's format word (Reg0 347).
bool owned_by_a_later_step(int fpga, int word)
{
    return (fpga == 1 && word == 7819) || (fpga == 0 && (word == 13 || word == 14 || word == 347));
}

class TimingReadBack : public ::testing::TestWithParam<column_case> {};

TEST_P(TimingReadBack, FpgasHoldTheTableColumn)
{
    const column_case c = GetParam();
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    opt.files = {{"/home/tarvos2/user_data/mems/system.mem", system_memory(static_cast<uint32_t>(c.standard))}};
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit.console_tail();
    // The first field applies the standard and sends both images whole; the
    // next ones run the per-field job over them.
    ASSERT_EQ(unit.command("step 3", 120s), "ok") << unit.console_tail();
    // A line may follow another thread's unfinished one ("... ok!" later).
    const auto seen = [&](const std::string& text) {
        const auto ends_with = [&](const std::string& l) {
            return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
        };
        return unit.wait_line(ends_with, 0, 60s).has_value();
    };
    ASSERT_TRUE(seen(console_line::set_standard.text(c.standard))) << unit.console_tail();
    ASSERT_TRUE(seen(console_line::hard_standard.text(c.column))) << unit.console_tail();

    const std::vector<uint32_t> reg1 = read_words(unit, 1);
    const std::vector<uint32_t> reg0 = read_words(unit, 0);
    ASSERT_EQ(reg1.size(), 8065u);
    ASSERT_EQ(reg0.size(), 957u);
    for (const auto& row : expected_table_a) {
        if (owned_by_a_later_step(1, row.target))
            continue;
        EXPECT_EQ(static_cast<int32_t>(reg1[row.target]), row.value[c.column]) << "Reg1 " << row.target;
    }
    for (const auto& row : expected_table_b) {
        if (owned_by_a_later_step(0, row.target))
            continue;
        EXPECT_EQ(static_cast<int32_t>(reg0[row.target]), row.value[c.column]) << "Reg0 " << row.target;
    }
    for (int record : expected_table_c_records)
        for (const auto& row : expected_table_c)
            EXPECT_EQ(static_cast<int32_t>(reg1[record + row.target]), row.value[c.column])
                << "Reg1 " << record << " + " << row.target;
}

INSTANTIATE_TEST_SUITE_P(AllColumns, TimingReadBack, ::testing::ValuesIn(column_cases),
                         [](const auto& info) { return "column_" + std::to_string(info.param.column); });

}  // namespace
