// The start-up memories of a booted unit, seen from outside: memory files
// placed in the unit's root before the boot, its console, the switcher
// FPGA's crosspoint word and the folders it makes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system/helpers/memory_files.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"

namespace {

using namespace std::chrono_literals;
using vxtest::boot_timeout;
using vxtest::parse_hex;
using vxtest::vxsim_unit;

using vxtest::memory_file;

constexpr uint32_t id_video_standard = 0x00010000;  // 1.0.0
constexpr uint32_t id_auto_save = 0x00010012;       // 1.0.18
constexpr uint32_t id_program_source = 0x00020094;  // 2.0.148: M/E 1 program
constexpr uint32_t id_partial_recall = 0x00080005;  // 8.0.5: load option 0
constexpr uint32_t id_recall_sources = 0x00080006;  // 8.0.6: load option 1
constexpr uint32_t std_720p50 = 8;                  // not the unit's default

const std::string mems = "/home/tarvos2/user_data/mems/";

std::string read_host(const vxtest::fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l == text)
            return true;
    return false;
}

// Boots a stepped unit with the given files and waits until it has loaded
// its start-up memories and runs.
void boot(vxsim_unit& unit)
{
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::loaded_startup_memories.text(), boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), 60s)) << unit.console_tail();
}

// Enough fields for a frame start to take the crosspoints in.
void run_fields(const vxsim_unit& unit) { ASSERT_EQ(unit.command("step 4", 120s), "ok"); }

TEST(MemoryStore, UnitStartsWithItsSystemMemoryAndTheAutoSaveMemory)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    // The auto-save memory recalls its sources only, so the rest of the
    // switcher keeps the defaults it needs to show them.
    opt.files = {
        {mems + "system.mem", memory_file({{id_video_standard, std_720p50}, {id_auto_save, 1}})},
        {mems + "vx000.mem", memory_file({{id_partial_recall, 1}, {id_recall_sources, 1}, {id_program_source, 6}})},
        {mems + "input_names.mem", std::string(576, '\0')}};
    vxsim_unit unit(opt);
    boot(unit);
    run_fields(unit);

    const auto lines = unit.lines();
    EXPECT_FALSE(has_line(lines, console_line::memory_read_fail.text())) << unit.console_tail(200);
    // (The console may reach the test after the step's answer, and the line
    // may follow another thread's unfinished one.)
    const std::string standard_line = console_line::set_standard.text(8);
    EXPECT_TRUE(
        unit.wait_line([&](const std::string& l) { return l.find(standard_line) != std::string::npos; }, 0, 60s))
        << "the system memory's standard applies";
    // Program source 6 crosses point code 5 on the switcher FPGA.
    EXPECT_EQ(parse_hex(unit.command("reg 1 33")), 5u) << unit.console_tail(80);

    const std::string policy = unit.command("policy");
    EXPECT_NE(policy.find("file_command_proc SCHED_OTHER 0"), std::string::npos) << policy;
    for (const char* dir : {"/home/tarvos2/usb", "/home/tarvos2/software", "/home/tarvos2/user_data/stills",
                            "/home/tarvos2/user_data/multiv"})
        EXPECT_TRUE(vxtest::fs::is_directory(unit.host_path(dir))) << dir;
}

TEST(MemoryStore, TornOrForeignStartUpFilesAreRefusedAndLeftAsTheyWere)
{
    const std::string foreign = memory_file({{id_video_standard, std_720p50}}, 0x00010002);
    std::string torn = memory_file({{id_partial_recall, 1}, {id_recall_sources, 1}, {id_program_source, 6}});
    torn.resize(torn.size() - 3);
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}};
    opt.files = {{mems + "system.mem", foreign}, {mems + "vx000.mem", torn}};
    vxsim_unit unit(opt);
    boot(unit);
    run_fields(unit);

    const auto lines = unit.lines();
    EXPECT_TRUE(has_line(lines, console_line::memory_read_fail.text())) << unit.console_tail(200);
    EXPECT_TRUE(has_line(lines, "vxmem_read: /home/tarvos2/user_data/mems/vx000.mem is cut short - memory "
                                "read not done..."))
        << unit.console_tail(200);
    EXPECT_FALSE(has_line(lines, console_line::set_standard.text(8)));
    const auto code = parse_hex(unit.command("reg 1 33"));
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 5u);
    EXPECT_NE(*code, 6u);
    EXPECT_EQ(read_host(unit.host_path(mems + "system.mem")), foreign);
    EXPECT_EQ(read_host(unit.host_path(mems + "vx000.mem")), torn);
}

}  // namespace
