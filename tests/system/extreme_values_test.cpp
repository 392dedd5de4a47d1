// Every parameter id set through the command link to extreme words (the
// integer edges and, as floats, NaN, the infinities and +/-1e30), one
// parameter group at a time with fields run after each group, on two models
// in a progressive and an interlaced standard. The unit must still step its
// fields, answer its links and show no sanitizer report afterwards.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "state/parameter_map.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::vxsim_unit;

const uint32_t id_video_standard = make_parameter_id(1, 0, 0);

uint32_t float_word(float f) { return std::bit_cast<uint32_t>(f); }

struct extreme {
    const char* name;
    uint32_t word;
};

const std::vector<extreme>& extremes()
{
    static const std::vector<extreme> list = {
        {"0", 0u},
        {"-1", 0xffffffffu},
        {"INT32_MIN", 0x80000000u},
        {"INT32_MAX", 0x7fffffffu},
        {"NaN", float_word(std::numeric_limits<float>::quiet_NaN())},
        {"+inf", float_word(std::numeric_limits<float>::infinity())},
        {"-inf", float_word(-std::numeric_limits<float>::infinity())},
        {"+1e30", float_word(1e30f)},
        {"-1e30", float_word(-1e30f)},
    };
    return list;
}

// The enumeration's ids by group.
std::map<int, std::vector<uint32_t>> ids_by_group()
{
    std::map<int, std::vector<uint32_t>> out;
    for (const parameter_entry& e : parameter_map::instance().entries())
        if (e.present())
            out[parameter_group(e.id)].push_back(e.id);
    return out;
}

// A console line a sanitizer (or the C++ runtime) writes when it finds a fault.
bool fault_line(const std::string& l)
{
    return l.find("runtime error:") != std::string::npos || l.find("Sanitizer") != std::string::npos ||
           l.find("terminate called") != std::string::npos;
}

struct setup {
    int sw6;
    const char* model;
    uint32_t standard;
    const char* standard_name;
};

void PrintTo(const setup& s, std::ostream* os) { *os << s.model << " " << s.standard_name; }

class ExtremeValues : public ::testing::TestWithParam<setup> {};

TEST_P(ExtremeValues, EveryIdAtEveryExtremeLeavesTheUnitRunning)
{
    const setup& s = GetParam();
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}, {"VXSIM_SW6", std::to_string(s.sw6)}};
    opt.menu_files = true;
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for("Initialisation done ...", vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_EQ(unit.command("step 2"), "ok") << unit.console_tail();

    const int port = panel::request_slot(unit.address());
    ASSERT_GT(port, 0);
    panel::command_link link;
    ASSERT_TRUE(link.connect(unit.address(), port + 1));

    auto run_fields = [&](unsigned n) { return unit.command("step " + std::to_string(n), 60s); };
    ASSERT_TRUE(link.set_values({{id_video_standard, s.standard}}));
    ASSERT_EQ(run_fields(4), "ok");

    const auto groups = ids_by_group();
    ASSERT_GE(groups.size(), 10u);
    for (const extreme& x : extremes()) {
        for (const auto& [group, ids] : groups) {
            SCOPED_TRACE(std::string(x.name) + " in group " + std::to_string(group));
            // A request holds at most a few thousand pairs; 500 a time.
            for (size_t at = 0; at < ids.size(); at += 500) {
                std::vector<panel::pair> values;
                for (size_t k = at; k < ids.size() && k < at + 500; ++k)
                    values.push_back({ids[k], x.word});
                ASSERT_TRUE(link.set_values(values)) << unit.console_tail();
            }
            ASSERT_EQ(run_fields(2), "ok") << "the field job hangs or the unit is gone\n" << unit.console_tail();
            // The rest of the sweep runs in the standard under test.
            ASSERT_TRUE(link.set_values({{id_video_standard, s.standard}})) << unit.console_tail();
            ASSERT_EQ(run_fields(2), "ok") << unit.console_tail();
        }
    }

    // Still answering: every link, the field clock, and nothing reported.
    std::vector<panel::pair> got;
    ASSERT_TRUE(link.get_values({id_video_standard}, got)) << unit.console_tail();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, s.standard);
    EXPECT_EQ(run_fields(30), "ok") << unit.console_tail();
    EXPECT_GT(panel::request_slot(unit.address()), 0) << "the control port answers";
    EXPECT_FALSE(unit.wait_exit(0ms).has_value()) << unit.console_tail();
    for (const std::string& l : unit.lines())
        EXPECT_FALSE(fault_line(l)) << l;
}

INSTANTIATE_TEST_SUITE_P(Models, ExtremeValues,
                         ::testing::Values(setup{0, "QX7400", 1, "1080p59_94"}, setup{0, "QX7400", 5, "1080i50"},
                                           setup{2, "QX6800", 1, "1080p59_94"}, setup{2, "QX6800", 5, "1080i50"}),
                         [](const ::testing::TestParamInfo<setup>& i) {
                             return std::string(i.param.model) + "_" + i.param.standard_name;
                         });

}  // namespace
