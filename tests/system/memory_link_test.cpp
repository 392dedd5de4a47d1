// Memories of a running unit driven the way a panel drives them: the memory
// command block's words written and read over the TCP command link, the
// memory files in the unit's root, and the unit killed and started again.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/memory_files.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::id;
using vxtest::vxsim_unit;

// The memory command block.
const uint32_t mem_number = id(8, 0);
const uint32_t mem_command = id(8, 1);
uint32_t load_option(uint32_t k) { return id(8, 5 + k); }

// Two settings a partial recall treats apart: a switcher-section word and
// the M/E 1 program source.
const uint32_t me1_word = id(2, 0);
const uint32_t program_source = id(2, 148);

constexpr uint32_t cmd_load = 1, cmd_save = 2, cmd_delete = 3;

const std::string mems = "/home/tarvos2/user_data/mems/";

std::string read_host(const vxtest::fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using vxtest::memory_value;

class MemoryLink : public ::testing::Test {
protected:
    void boot(vxsim_unit& unit, bool fresh = true)
    {
        ASSERT_TRUE(fresh ? unit.start() : unit.restart()) << unit.error();
        ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();
        ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), 60s)) << unit.console_tail();
        connect(unit);
    }
    void connect(const vxsim_unit& unit)
    {
        link_.close();
        const int port = panel::request_slot(unit.address());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link_.connect(unit.address(), port + 1));
    }

    void set(const std::vector<panel::pair>& values) { ASSERT_TRUE(link_.set_values(values)); }
    uint32_t get(uint32_t which)
    {
        std::vector<panel::pair> got;
        EXPECT_TRUE(link_.get_values({which}, got));
        return got.empty() ? 0xffffffffu : got[0].value;
    }

    // A requester's block command: number, then command, then wait for the
    // command word to go back to 0; the result.
    uint32_t block_command(uint32_t number, uint32_t command)
    {
        return vxtest::memory_block_command(link_, number, command);
    }

    panel::command_link link_;
};

TEST_F(MemoryLink, SaveRecallByLoadOptionsAndDelete)
{
    vxsim_unit unit({});
    boot(unit);

    struct row {
        const char* what;
        std::vector<uint32_t> options;  // load options set before the save
        bool me1_back;
        bool source_back;
    };
    const row rows[] = {
        {"full recall", {}, true, true},
        {"sources only", {0, 1}, false, true},
        {"switcher section, sources kept", {0, 3}, true, false},
        {"both", {0, 1, 3}, true, true},
    };
    uint32_t saved_me1 = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<panel::pair> options;
        for (uint32_t k = 0; k < 10; ++k)
            options.push_back({load_option(k), 0});
        for (uint32_t k : r.options)
            options[k].value = 1;
        set(options);
        ++saved_me1;
        set({{me1_word, saved_me1}, {program_source, 3}});
        ASSERT_EQ(block_command(5, cmd_save), 0u) << unit.console_tail();
        const std::string file = read_host(unit.host_path(mems + "vx005.mem"));
        EXPECT_EQ(memory_value(file, me1_word), saved_me1);
        EXPECT_EQ(memory_value(file, program_source), 3u);

        // The options come from the memory, not from the block.
        for (auto& o : options)
            o.value = 0;
        set(options);
        set({{me1_word, 777}, {program_source, 6}});
        ASSERT_EQ(block_command(5, cmd_load), 0u) << unit.console_tail();
        EXPECT_EQ(get(me1_word), r.me1_back ? saved_me1 : 777u);
        EXPECT_EQ(get(program_source), r.source_back ? 3u : 6u);
    }

    // Saving a user memory arms the auto-save, which writes memory 0 with
    // the settings of that moment. (The auto-saves the saves above armed
    // are over, with their cooldown, once 150 fields have passed without
    // another "Auto Save".)
    const auto fields = [&] { return vxtest::parse_requests(unit.command("requests")).field; };
    std::size_t saves = unit.count(console_line::auto_save.text());
    unsigned long quiet_from = fields();
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            if (unit.count(console_line::auto_save.text()) != saves) {
                saves = unit.count(console_line::auto_save.text());
                quiet_from = fields();
            }
            return fields() >= quiet_from + 150;
        },
        120s));
    set({{load_option(0), 0}, {me1_word, 4242}});
    ASSERT_EQ(block_command(5, cmd_save), 0u);
    std::optional<uint32_t> auto_saved;
    vxtest::eventually([&] {
        auto_saved = memory_value(read_host(unit.host_path(mems + "vx000.mem")), me1_word);
        return auto_saved == 4242u;
    });
    EXPECT_EQ(auto_saved, 4242u) << unit.console_tail();

    EXPECT_EQ(block_command(5, cmd_delete), 0u);
    EXPECT_FALSE(vxtest::fs::exists(unit.host_path(mems + "vx005.mem")));
    EXPECT_EQ(block_command(5, cmd_load), 1u) << "a deleted memory does not load";

    // Out of range for a requester: the system memory and beyond.
    EXPECT_EQ(block_command(1000, cmd_delete), 1u);
    EXPECT_EQ(block_command(1000, cmd_save), 1u);
}

// A save killed at any moment leaves the whole old memory or the whole new
// one, and the restarted unit recalls it.
TEST_F(MemoryLink, KilledDuringASaveRestartsWithAWholeMemory)
{
    vxsim_unit unit({});
    boot(unit);
    set({{load_option(0), 0}, {me1_word, 1}});
    ASSERT_EQ(block_command(5, cmd_save), 0u);

    std::mt19937 rng(19);
    uint32_t old_value = 1;
    for (uint32_t round = 2; round < 6; ++round) {
        SCOPED_TRACE(round);
        set({{me1_word, round}});
        ASSERT_TRUE(link_.set_values({{mem_number, 5}}));
        ASSERT_TRUE(link_.set_values({{mem_command, cmd_save}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
        unit.kill_now();

        const std::string file = read_host(unit.host_path(mems + "vx005.mem"));
        const auto held = memory_value(file, me1_word);
        ASSERT_TRUE(held == old_value || held == round) << "file of " << file.size() << " bytes";

        boot(unit, false);
        set({{me1_word, 999}});
        ASSERT_EQ(block_command(5, cmd_load), 0u) << unit.console_tail();
        EXPECT_EQ(get(me1_word), *held);
        old_value = *held;
    }
}

// Holding the reset button saves the system memory and reboots; the unit
// started again in the same root comes back with the system settings of the
// save.
TEST_F(MemoryLink, SystemSaveRebootsAndTheSettingsComeBack)
{
    const uint32_t video_standard = id(1, 0), auto_save = id(1, 18);
    vxsim_unit unit({});
    boot(unit);
    set({{video_standard, 8}, {auto_save, 0}});
    ASSERT_EQ(get(video_standard), 8u);
    ASSERT_EQ(unit.command("press 174"), "ok");
    const auto status = unit.wait_exit(120s);
    ASSERT_TRUE(status) << unit.console_tail();
    EXPECT_EQ(*status, 0);
    const std::string file = read_host(unit.host_path(mems + "system.mem"));
    EXPECT_EQ(memory_value(file, video_standard), 8u) << unit.console_tail();
    EXPECT_EQ(memory_value(file, auto_save), 0u);

    boot(unit, false);
    EXPECT_EQ(get(video_standard), 8u) << unit.console_tail();
    EXPECT_EQ(get(auto_save), 0u);
}

}  // namespace
