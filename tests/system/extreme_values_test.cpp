// Every parameter id set through the command link to extreme words (the
// integer edges and, as floats, NaN, the infinities and +/-1e30), one
// parameter group at a time with fields run after each group, on two models
// in a progressive and an interlaced standard; and every id at once through
// the real-time link, one word after another. The unit must still step its
// fields, answer its links and show no sanitizer report afterwards.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "panel/panel_client.h"
#include "state/parameter_map.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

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

// A unit whose fields run only when stepped, with the menu files.
vxsim_unit::options stepped_unit(int sw6)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}, {"VXSIM_SW6", std::to_string(sw6)}};
    opt.menu_files = true;
    return opt;
}

// Boots the unit and runs its first fields; the real-time port of the slot
// it hands out, or 0 (with the failure reported).
int boot_with_slot(vxsim_unit& unit)
{
    if (!unit.start()) {
        ADD_FAILURE() << unit.error();
        return 0;
    }
    if (!unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout) ||
        unit.command("step 2") != "ok") {
        ADD_FAILURE() << unit.console_tail();
        return 0;
    }
    const int port = panel::request_slot(unit.address());
    if (port <= 0)
        ADD_FAILURE() << "no slot: " << port;
    return port > 0 ? port : 0;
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
    vxsim_unit unit(stepped_unit(s.sw6));
    const int port = boot_with_slot(unit);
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

// Every id to one word through the real-time link, 1,000 pairs a packet and
// 30 fields after each packet, then every id to the next word. The first
// sweep leaves the media blocks with a load command and their busy words
// set, and the next one changes the video standard: the field job waited
// 5 s for each load that no one ran. One model: the waits are the same on
// every model.
TEST(ExtremeValuesRealtime, SweepsOfEveryIdNeverStopTheFieldJob)
{
    vxsim_unit unit(stepped_unit(0));
    const int port = boot_with_slot(unit);
    ASSERT_GT(port, 0);
    panel::realtime_link rt;
    ASSERT_TRUE(rt.connect(unit.address(), port));

    std::vector<uint32_t> ids;
    for (const parameter_entry& e : parameter_map::instance().entries())
        if (e.present())
            ids.push_back(e.id);
    // One field, and the exchange it releases.
    auto field = [&](const std::vector<panel::pair>& send) {
        std::vector<panel::pair> got;
        return unit.command("step 1", 60s) == "ok" && rt.exchange(got, send, 60000);
    };
    const std::pair<uint32_t, uint32_t> sweeps[] = {{1, 0x7fffffffu}, {0, 1}, {1, 0x007fffffu}};
    for (const auto& [first, second] : sweeps) {
        for (const uint32_t word : {first, second}) {
            SCOPED_TRACE("every id to " + std::to_string(word));
            for (size_t at = 0; at < ids.size(); at += 1000) {
                std::vector<panel::pair> values;
                for (size_t k = at; k < ids.size() && k < at + 1000; ++k)
                    values.push_back({ids[k], word});
                ASSERT_TRUE(field(values)) << unit.console_tail();
                for (int f = 0; f < 30; ++f)
                    ASSERT_TRUE(field({})) << unit.console_tail();
            }
        }
    }

    EXPECT_EQ(unit.command("step 30", 60s), "ok") << unit.console_tail();
    EXPECT_FALSE(unit.wait_exit(0ms).has_value()) << unit.console_tail();
    for (const std::string& l : unit.lines()) {
        EXPECT_EQ(l.find("did not stop"), std::string::npos) << "the field job waited out a cancel: " << l;
        EXPECT_FALSE(fault_line(l)) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ExtremeValues,
                         ::testing::Values(setup{0, "QX7400", 1, "1080p59_94"}, setup{0, "QX7400", 5, "1080i50"},
                                           setup{2, "QX6800", 1, "1080p59_94"}, setup{2, "QX6800", 5, "1080i50"}),
                         [](const ::testing::TestParamInfo<setup>& i) {
                             return std::string(i.param.model) + "_" + i.param.standard_name;
                         });

}  // namespace
