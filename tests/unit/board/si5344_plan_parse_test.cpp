// The clock-plan text: every pair a register of the chip's map with an
// 8-bit value; anything else refuses the whole plan.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/si5344_plans.h"

namespace {

// A plan of 318 good pairs with line `at` replaced by `line`.
std::string plan_with(int at, const std::string& line)
{
    std::string text = "# exported\nAddress,Data\n";
    int reg = 2;
    for (int i = 0; i < si5344_config_pairs; ++i, ++reg) {
        if ((reg & 0xFF) == si5344_page_register_low)
            ++reg;
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%04X,0x%02X\r\n", reg, i & 0xFF);
        text += i == at ? line + "\n" : std::string(buf);
    }
    return text;
}

TEST(Si5344PlanText, PairsAreHexRegistersOfTheMapWithByteValues)
{
    struct {
        const char* line;
        bool taken;
    } cases[] = {
        {"0x0073,0x5A", true},   {" 0x0073 , 0x5a \r", true},
        {"0x73,0x5", true},      {"0x0073,0x-1", false},  // found by fuzzing: a sign made the value 0xFFFFFFFF
        {"0x-073,0x01", false},  {"0x0073,0x100", false},
        {"0x00730,0x01", false}, {"0x0073,0x01 x", false},
        {"0x0073 0x01", false},  {"0x0C00,0x01", false},
        {"0x0201,0x01", false},  {"73,1", false},
        {"0x,0x01", false},
    };
    for (const auto& c : cases) {
        si5344_plan plan{};
        std::string why;
        EXPECT_EQ(si5344_parse_plan(plan_with(100, c.line), &plan, &why), c.taken) << c.line << ": " << why;
        if (c.taken)
            EXPECT_LE(plan.pairs[100].value, 0xFFu) << c.line;
        else
            EXPECT_NE(why.find("line 103"), std::string::npos) << c.line << ": " << why;
    }
}

}  // namespace
