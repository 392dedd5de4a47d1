// Every hardware column of the three timing tables, reached through the user
// standard that selects it, against the tests' own copy of the tables
// (timing_table_expected.h).
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <ostream>

#include "board/register_image.h"
#include "engine/main_driver.h"
#include "state/video_standards.h"
#include "unit/engine/timing_table_expected.h"

namespace {

struct column_case {
    int standard;  // an integer-rate standard, so the mode word is the column's own
    int column;
};

void PrintTo(const column_case& c, std::ostream* os) { *os << "standard " << c.standard << " column " << c.column; }

// "No standard" (16 and raw values) also lands in column 2; 14 is column 10.
const column_case column_cases[] = {
    {0, 0}, {2, 1}, {3, 2}, {5, 3}, {9, 4}, {11, 5}, {6, 6}, {8, 7}, {13, 8}, {12, 9}, {14, 10},
};
static_assert(std::size(column_cases) == hardware_standard_count, "a case for every hardware column");

class TimingColumn : public ::testing::TestWithParam<column_case> {
protected:
    void SetUp() override { main_driver::reset_unit_state(); }
    void TearDown() override { main_driver::reset_unit_state(); }
};

TEST_P(TimingColumn, RegistersHoldTheTableColumn)
{
    const column_case c = GetParam();
    auto engine = std::make_unique<main_driver>();
    auto image = std::make_unique<register_image>();
    // Start from another column's values, so a word left unwritten shows.
    const int other = c.column == 7 ? 0 : 7;
    engine->set_video_format(video_standard_row_of(c.column == 7 ? 0 : 8));
    engine->hard_standard(video_standard_row_of(c.column == 7 ? 0 : 8), image.get());
    ASSERT_EQ(engine->get_hardware_standard(), other);

    engine->set_video_format(video_standard_row_of(c.standard));
    engine->hard_standard(video_standard_row_of(c.standard), image.get());
    ASSERT_EQ(engine->get_hardware_standard(), c.column);

    for (const auto& row : expected_table_a) {
        EXPECT_EQ(static_cast<int32_t>(image->Reg1[row.target]), row.value[c.column]) << "Reg1 " << row.target;
    }
    for (const auto& row : expected_table_b) {
        EXPECT_EQ(static_cast<int32_t>(image->Reg0[row.target]), row.value[c.column]) << "Reg0 " << row.target;
    }
    for (int record : expected_table_c_records) {
        for (const auto& row : expected_table_c) {
            EXPECT_EQ(static_cast<int32_t>(image->Reg1[record + row.target]), row.value[c.column])
                << "Reg1 " << record << " + " << row.target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllColumns, TimingColumn, ::testing::ValuesIn(column_cases),
                         [](const auto& info) { return "column_" + std::to_string(info.param.column); });

}  // namespace
