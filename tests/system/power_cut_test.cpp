// Power cuts: the unit killed with SIGKILL in the middle of a memory save,
// a still upload (build/vxpanel upload) and a signed software install over
// the command link, then started again in the same root. Every file the
// work touched must be the old one or the new one, byte for byte, and the
// unit must boot and answer.
//
// Then items of several files (a still's picture and thumbnail, a memory
// and its input names, an imported still or clip), their saves and imports
// cut by the virtual board at each step (`fault ... cut`) or failed at it
// (`fault ... EIO`): once the unit has started again each item is wholly the
// old one or wholly the new one, and a save that reported success holds
// the new one. Two writers of one still at once leave one writer's still.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/memory_files.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/software_versions.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/still_files.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::id;
using vxtest::save;
using vxtest::send_and_install;
using vxtest::slurp;
using vxtest::version_files;
using vxtest::vxsim_unit;
using vxtest::fs::path;
namespace fs = vxtest::fs;

const uint32_t mem_number = id(8, 0), mem_command = id(8, 1);
const uint32_t me1_word = id(2, 0);
constexpr uint32_t cmd_save = 2;
constexpr uint32_t type_still = 1;
constexpr uint32_t read_name_file = 11;  // VX_COMMAND_READ_NAME_FILE

const std::string memory_file = "/home/tarvos2/user_data/mems/vx005.mem";
const std::string still_file = "/home/tarvos2/user_data/stills/still012.pic";
const std::string software = "/home/tarvos2/software";

using vxtest::memory_value;  // the value a whole memory file holds for an id

using vxtest::still_picture;

// Waits for a (re)started unit to boot and connects a command link to it.
// The console since the last start-up, without the field clock's lines that
// would push the set-up's own lines (the late-ports line among them) out of
// a failure message.
std::string startup_trace(const vxsim_unit& unit)
{
    const std::vector<std::string> lines = unit.lines();
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(console_line::initialisation_done.text(), 0) == 0)
            from = i;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(console_line::field_interrupt_wait.starts(), 0) != 0)
            out += lines[i] + "\n";
    return out;
}

void connect_booted(vxsim_unit& unit, panel::command_link& link)
{
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, 60s)) << startup_trace(unit);
    link.close();
    int port = 0;
    vxtest::eventually([&] { return (port = panel::request_slot(unit.address())) > 0; });
    ASSERT_GT(port, 0);
    ASSERT_TRUE(link.connect(unit.address(), port + 1));
}

class PowerCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxsim_unit::options opt;
        opt.files["/home/tarvos2/config/software_key.pem"] =
            slurp(path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem");
        unit_ = std::make_unique<vxsim_unit>(opt);
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_NO_FATAL_FAILURE(booted());
        scratch_ = unit_->root() / "scratch";
        fs::create_directories(scratch_);
    }

    void booted() { ASSERT_NO_FATAL_FAILURE(connect_booted(*unit_, link_)); }

    // Kills the unit after `delay`, lets the work end, starts it again.
    void cut_and_restart(std::chrono::microseconds delay, std::thread& work)
    {
        std::this_thread::sleep_for(delay);
        unit_->kill_now();
        work.join();
        ASSERT_TRUE(unit_->restart()) << unit_->error();
        ASSERT_NO_FATAL_FAILURE(booted());
    }

    // vxpanel upload of a still as a person would send it.
    bool vxpanel_upload(const path& file)
    {
        const std::string program = std::string(VX_TOOLS_DIR) + "/vxpanel";
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), "--host", unit_->address().c_str(), "upload", "1", "12",
                  file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool block_save(panel::command_link& link, uint32_t value)
    {
        return link.set_values({{me1_word, value}, {mem_number, 5}}) && link.set_values({{mem_command, cmd_save}});
    }

    // A version signed with the test key, its files as the unit must hold them.
    version_files make_version(uint32_t last)
    {
        std::mt19937 rng(last);
        std::string program(1500000, '\0');
        for (char& c : program)
            c = static_cast<char>(rng());
        const version_files v = vxtest::make_signed_version(
            scratch_, 1u << 24 | last,
            {{"vxproc", program}, {"language.txt", "texts of version " + std::to_string(last)}});
        EXPECT_FALSE(v.dir_name.empty()) << "sign_version failed";
        return v;
    }

    std::string current_target() const
    {
        std::error_code ec;
        return fs::read_symlink(unit_->host_path(software + "/current"), ec).filename().string();
    }

    std::unique_ptr<vxsim_unit> unit_;
    panel::command_link link_;
    path scratch_;
};

TEST_F(PowerCut, EveryFileIsOldOrNewAfterACutDuringSavesUploadsAndInstalls)
{
    std::mt19937 rng(28);

    // The old files, each written once without a cut.
    uint32_t memory_marker = 1000;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(block_save(link_, memory_marker));
    std::string old_memory;
    vxtest::eventually([&] {
        old_memory = slurp(unit_->host_path(memory_file));
        return memory_value(old_memory, me1_word) == memory_marker;
    });
    const auto save_time = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(memory_value(old_memory, me1_word), memory_marker);

    const std::string stills[2] = {still_picture(0x20080200u), still_picture(0x3ff003ffu)};
    save(scratch_ / "a.pic", stills[0]);
    save(scratch_ / "b.pic", stills[1]);
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(vxpanel_upload(scratch_ / "a.pic"));
    const auto upload_time = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(slurp(unit_->host_path(still_file)), stills[0]);
    int still_now = 0;

    const version_files versions[2] = {make_version(1), make_version(2)};
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_and_install(link_, versions[0]));
    const auto install_time = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(current_target(), versions[0].dir_name);
    int version_now = 0;

    std::printf("uncut: save %lld ms, upload %lld ms, install %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(save_time).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(upload_time).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(install_time).count()));
    // The cut of the n-th round of a kind falls at about (n + 1) / 2 of the
    // time the work took uncut, so that both outcomes come up.
    auto cut_time = [&](std::chrono::steady_clock::duration d, int round) {
        const double us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        const double part = (round / 3 + 1) / 2.0 + static_cast<double>(rng() % 200) / 1000.0 - 0.1;
        return std::chrono::microseconds(static_cast<long>(us * part));
    };

    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        switch (round % 3) {
        case 0: {  // a memory save
            const uint32_t next = 2000 + static_cast<uint32_t>(round);
            std::thread work([&] { block_save(link_, next); });
            ASSERT_NO_FATAL_FAILURE(cut_and_restart(cut_time(save_time, round), work));
            const std::string now = slurp(unit_->host_path(memory_file));
            if (now != old_memory)
                ASSERT_EQ(memory_value(now, me1_word), next) << "neither the old memory nor the new one";
            else
                EXPECT_EQ(memory_value(now, me1_word), memory_marker);
            std::printf("round %d: save cut, %s memory\n", round, now != old_memory ? "new" : "old");
            if (now != old_memory)
                memory_marker = next;
            old_memory = now;
            break;
        }
        case 1: {  // a still upload
            const int other = 1 - still_now;
            std::thread work([&] { vxpanel_upload(scratch_ / (other == 0 ? "a.pic" : "b.pic")); });
            ASSERT_NO_FATAL_FAILURE(cut_and_restart(cut_time(upload_time, round), work));
            const std::string now = slurp(unit_->host_path(still_file));
            ASSERT_TRUE(now == stills[0] || now == stills[1])
                << "a still of " << now.size() << " bytes that is neither upload";
            std::printf("round %d: upload cut, %s still\n", round, (now == stills[0] ? 0 : 1) == other ? "new" : "old");
            still_now = now == stills[0] ? 0 : 1;
            break;
        }
        default: {  // a software install: the other version, or once the one in use again
            const int other = round == 5 ? version_now : 1 - version_now;
            panel::command_link* link = &link_;
            std::thread work([&, link] { send_and_install(*link, versions[other]); });
            ASSERT_NO_FATAL_FAILURE(cut_and_restart(cut_time(install_time, round), work));
            const std::string target = current_target();
            ASSERT_TRUE(target == versions[0].dir_name || target == versions[1].dir_name)
                << "current names \"" << target << "\"";
            std::printf("round %d: install cut, %s version\n", round,
                        (target == versions[0].dir_name ? 0 : 1) == other ? "new" : "old");
            version_now = target == versions[0].dir_name ? 0 : 1;
            // What current names is whole, and each version directory there
            // is is its signed version exactly; nothing staged is left.
            for (const auto& [name, content] : versions[version_now].files)
                EXPECT_EQ(slurp(unit_->host_path(software + "/current/" + name)), content) << name;
            for (const version_files& v : versions) {
                const path dir = unit_->host_path(software + "/" + v.dir_name);
                if (!fs::exists(dir))
                    continue;
                std::map<std::string, std::string> want;
                for (const auto& [name, content] : v.files)
                    want[name] = (name == "vxproc" ? "493 " : "420 ") + content;
                EXPECT_TRUE(vxtest::tree_of(dir) == want) << v.dir_name << " is not the signed version";
            }
            for (const auto& e : fs::directory_iterator(unit_->host_path(software))) {
                EXPECT_NE(e.path().filename().string().rfind(".staging", 0), 0u) << e.path();
                EXPECT_NE(e.path().filename().string(), ".current.new") << "the link of a cut switch stays";
            }
            break;
        }
        }
        // Nothing half-written stays behind after the boot.
        for (const std::string& dir : std::vector<std::string>{"/home/tarvos2/user_data/stills", software + "/v1.0.0.1",
                                                               software + "/v1.0.0.2"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(unit_->host_path(dir), ec))
                EXPECT_NE(e.path().filename().string().rfind(".upload", 0), 0u) << e.path();
        }
        // The restarted unit answers on its command link.
        std::vector<panel::pair> got;
        ASSERT_TRUE(link_.get_values({me1_word}, got)) << unit_->console_tail();
    }
}

// ---- items of several files ---------------------------------------------------------

constexpr uint32_t still_group = 10, mem_group = 8;
const std::string stills_dir = "/home/tarvos2/user_data/stills";
const std::string mems_dir = "/home/tarvos2/user_data/mems";
const std::string stick_tree = "Quellaron/qx7400/user_data/import";

// No temporary, commit record or old file kept aside stays in a folder.
void expect_nothing_of_the_units_own(const path& dir)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        const bool old_temp = n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0;
        EXPECT_FALSE(n.rfind(".vxtmp-", 0) == 0 || n.rfind(".vxcommit-", 0) == 0 || old_temp) << e.path();
    }
}

class PowerCutItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        work_ = fs::temp_directory_path() / ("item-cut-" + std::to_string(getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_ / "stick");
        vxsim_unit::options opt;
        opt.env["VXSIM_USB"] = (work_ / "stick").string();
        opt.menu_files = true;
        unit_ = std::make_unique<vxsim_unit>(opt);
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_NO_FATAL_FAILURE(booted());
    }
    void TearDown() override
    {
        unit_.reset();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    void booted()
    {
        ASSERT_NO_FATAL_FAILURE(connect_booted(*unit_, link_));
        // No auto-save of memory 0 in the middle of the work.
        ASSERT_TRUE(link_.set_values({{id(1, 18), 0}}));
    }

    void restart()
    {
        unit_->wait_exit(10s);
        ASSERT_TRUE(unit_->restart()) << unit_->error();
        ASSERT_NO_FATAL_FAILURE(booted());
    }

    bool cut_since(std::size_t mark, std::chrono::milliseconds wait = 0ms) const
    {
        return unit_
            ->wait_line([](const std::string& l) { return l.rfind(console_line::power_cut_prefix, 0) == 0; }, mark,
                        wait)
            .has_value();
    }

    // A command of a command block (group g: number, buffer or none, command,
    // busy, result); its result, or -1 when the unit ended on the way (cut).
    int block_command(uint32_t g, uint32_t number, uint32_t command, std::vector<panel::pair> extra = {})
    {
        const bool media = g != mem_group;
        const uint32_t f_command = media ? 2 : 1, f_busy = media ? 3 : 2, f_result = media ? 4 : 3;
        const std::size_t mark = unit_->line_count();
        extra.push_back({id(g, 0), number});
        extra.push_back({id(g, f_result), 4});
        if (!link_.set_values(extra) || !link_.set_values({{id(g, f_command), command}}))
            return cut_since(mark, 10s) ? -1 : -2;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<panel::pair> got;
            if (!link_.get_values({id(g, f_command), id(g, f_busy), id(g, f_result)}, got) || got.size() != 3)
                return cut_since(mark, 10s) ? -1 : -2;
            if (got[0].value == 0 && got[1].value == 0 && got[2].value != 4)
                return static_cast<int>(got[2].value);
            std::this_thread::sleep_for(20ms);
        }
        return -2;
    }
    int still_command(uint32_t command, uint32_t number, uint32_t buffer)
    {
        return block_command(still_group, number, command, {{id(still_group, 1), buffer}});
    }

    std::string unit_file(const std::string& board_path) const { return slurp(unit_->host_path(board_path)); }
    std::pair<std::string, std::string> still_pair(int n) const
    {
        char b[64];
        std::snprintf(b, sizeof b, "%s/still%03d", stills_dir.c_str(), n);
        return {unit_file(std::string(b) + ".pic"), unit_file(std::string(b) + ".mini")};
    }

    path work_;
    std::unique_ptr<vxsim_unit> unit_;
    panel::command_link link_;
};

// A still save through the panel's still block, cut at every file call it
// makes in turn, and failed at every one in turn: picture and thumbnail
// stay a pair, old or new, and success means new.
TEST_F(PowerCutItems, AStillSaveCutOrFailedAtEachStepKeepsPictureAndThumbnailTogether)
{
    save(unit_->host_path(stills_dir + "/still001.pic"), still_picture(0x20080200u));
    save(unit_->host_path(stills_dir + "/still002.pic"), still_picture(0x3ff003ffu));
    ASSERT_EQ(still_command(1, 1, 0), 0) << unit_->console_tail();
    ASSERT_EQ(still_command(2, 12, 0), 0) << unit_->console_tail();
    const auto old_still = still_pair(12);
    ASSERT_EQ(still_command(1, 2, 0), 0);
    ASSERT_EQ(still_command(2, 13, 0), 0);
    const auto new_still = still_pair(13);
    ASSERT_NE(old_still, new_still);
    ASSERT_FALSE(new_still.second.empty());

    std::set<std::string> outcomes;
    for (int failing = 0; failing < 2; ++failing) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE((failing ? "failed at step " : "cut at step ") + std::to_string(step));
            ASSERT_LT(step, 40) << "the save never got through";
            if (step > 1) {
                ASSERT_EQ(still_command(1, 2, 0), 0) << "buffer 0 holds the new picture again";
            }
            ASSERT_EQ(
                unit_->command("fault any " + std::to_string(step) + (failing ? " EIO" : " cut") + " user_data/stills"),
                "ok");
            const int result = still_command(2, 12, 0);
            ASSERT_NE(result, -2) << unit_->console_tail();
            if (result == -1) {
                ASSERT_NO_FATAL_FAILURE(restart());
            } else {
                EXPECT_EQ(unit_->command("fault clear"), "ok");
            }
            const auto now = still_pair(12);
            ASSERT_TRUE(now == old_still || now == new_still)
                << "a picture of " << now.first.size() << " bytes with a thumbnail of " << now.second.size();
            if (result == 0) {
                EXPECT_EQ(now, new_still) << "a save that reports success holds the new still";
            }
            if (result == 1) {
                EXPECT_EQ(now, old_still) << "a save that reports failure keeps the old still";
            }
            expect_nothing_of_the_units_own(unit_->host_path(stills_dir));
            outcomes.insert(std::string(failing ? "failed " : "cut ") + (now == new_still ? "new" : "old"));
            const bool through = result == 0;
            if (now == new_still) {
                // The old still again for the next step.
                ASSERT_EQ(still_command(1, 1, 0), 0);
                ASSERT_EQ(still_command(2, 12, 0), 0);
                ASSERT_EQ(still_pair(12), old_still);
            }
            if (through)
                break;
        }
    }
    // Both sides of the point of no return were cut, and failures were undone.
    EXPECT_EQ(outcomes, (std::set<std::string>{"cut old", "cut new", "failed old", "failed new"}));
}

// A memory save (memory 5 with the first multiviewer's names) cut at each
// rename and link of its commit, and failed at each step: the memory file and
// its input-name file are always of one save.
TEST_F(PowerCutItems, AMemorySaveCutOrFailedKeepsTheMemoryAndItsInputNamesTogether)
{
    auto saved = [&](uint32_t marker, const std::u16string& first_name) {
        if (!link_.set_name(1, first_name) || !link_.set_values({{me1_word, marker}}))
            return -2;
        return block_command(mem_group, 5, cmd_save);
    };
    // {marker of vx005.mem, first name in input_names005.mem}
    auto now = [&] {
        const std::string names = unit_file(mems_dir + "/input_names005.mem");
        std::u16string first;
        if (names.size() >= 36) {
            uint32_t len = 0;
            std::memcpy(&len, names.data(), 4);
            for (uint32_t i = 0; i < len && i < 16; ++i)
                first += static_cast<char16_t>(static_cast<uint8_t>(names[4 + 2 * i]) |
                                               static_cast<uint8_t>(names[5 + 2 * i]) << 8);
        }
        return std::make_pair(memory_value(unit_file(mems_dir + "/vx005.mem"), me1_word).value_or(0), first);
    };
    ASSERT_EQ(saved(1000, u"OLD"), 0) << unit_->console_tail();
    const auto old_memory = now();
    ASSERT_EQ(old_memory, std::make_pair(1000u, std::u16string(u"OLD")));
    const auto new_memory = std::make_pair(2000u, std::u16string(u"NEW"));

    std::set<std::string> outcomes;
    const struct {
        const char* call;
        const char* action;
    } kinds[] = {{"rename", "cut"}, {"link", "cut"}, {"unlink", "cut"}, {"any", "EIO"}};
    for (const auto& k : kinds) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(k.call) + " " + std::to_string(step) + " " + k.action);
            ASSERT_LT(step, 40);
            ASSERT_EQ(unit_->command(std::string("fault ") + k.call + " " + std::to_string(step) + " " + k.action +
                                     " user_data/mems"),
                      "ok");
            const int result = saved(2000, u"NEW");
            ASSERT_NE(result, -2) << unit_->console_tail();
            if (result == -1) {
                ASSERT_NO_FATAL_FAILURE(restart());
            } else {
                EXPECT_EQ(unit_->command("fault clear"), "ok");
            }
            const auto got = now();
            ASSERT_TRUE(got == old_memory || got == new_memory) << got.first;
            if (result >= 0) {
                EXPECT_EQ(got, result == 0 ? new_memory : old_memory) << "result " << result;
            }
            expect_nothing_of_the_units_own(unit_->host_path(mems_dir));
            outcomes.insert(std::string(result == -1 ? "cut " : "failed ") + (got == new_memory ? "new" : "old"));
            if (got == new_memory) {
                ASSERT_EQ(saved(1000, u"OLD"), 0);
                ASSERT_EQ(now(), old_memory);
            }
            if (result == 0)
                break;
        }
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"cut old", "cut new", "failed old", "failed new"}));
}

// The files of an item in a folder: every name that starts with a prefix.
std::map<std::string, std::string> item_files(const path& dir, const std::vector<std::string>& prefixes)
{
    std::map<std::string, std::string> f;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        for (const std::string& p : prefixes)
            if (n.rfind(p, 0) == 0)
                f[n] = slurp(e.path());
    }
    return f;
}

// Deletes of a memory (with its name and input names), a still, a clip, a
// logo and an animated logo, each cut at every step in turn: once the unit
// has started again the item is wholly there or wholly gone (the clip's
// settings file stays either way), so nothing of it is left for a later
// item of that number to show; the uncut delete reports success.
TEST_F(PowerCutItems, ADeleteCutAtEachStepLeavesTheItemWhollyThereOrWhollyGone)
{
    using files = std::map<std::string, std::string>;
    const struct {
        const char* dir;
        uint32_t group, number, command;
        std::vector<std::string> prefixes;
        files item;
        files kept;  // what a delete leaves of it
        // clang-format off
    } kinds[] = {
        {"mems", mem_group, 5, 3, {"vx005.", "input_names005."},
         {{"vx005.mem", "memory"}, {"vx005.name", "name"}, {"input_names005.mem", "input names"}}, {}},
        {"stills", still_group, 12, 4, {"still012."},
         {{"still012.pic", "picture"}, {"still012.mini", "thumbnail"}, {"still012.name", "name"}}, {}},
        {"clips", 13, 3, 3, {"clip003"},
         {{"clip003_000.pic", "frame 0"}, {"clip003_001.pic", "frame 1"}, {"clip003.mini", "thumbnail"},
          {"clip003.name", "name"}, {"clip003.info", "settings"}},
         {{"clip003.info", "settings"}}},
        {"logos", 15, 4, 3, {"logo004."},
         {{"logo004.pic", "picture"}, {"logo004.mini", "thumbnail"}, {"logo004.name", "name"}}, {}},
        {"ani_logos", 17, 6, 3, {"ani_logo006"},
         {{"ani_logo006_000.pic", "frame 0"}, {"ani_logo006_001.pic", "frame 1"}, {"ani_logo006.mini", "thumbnail"},
          {"ani_logo006.name", "name"}},
         {}},
    };
    // clang-format on
    std::set<std::string> outcomes;
    for (const auto& k : kinds) {
        const path dir = unit_->host_path("/home/tarvos2/user_data/" + std::string(k.dir));
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(k.dir) + ": cut at step " + std::to_string(step));
            ASSERT_LT(step, 40) << "the delete never got through";
            for (const auto& [n, c] : item_files(dir, k.prefixes))
                fs::remove(dir / n);
            for (const auto& [n, c] : k.item)
                save(dir / n, c);
            ASSERT_EQ(unit_->command("fault any " + std::to_string(step) + " cut user_data/" + k.dir), "ok");
            const std::vector<panel::pair> buffer =
                k.group == mem_group ? std::vector<panel::pair>{} : std::vector<panel::pair>{{id(k.group, 1), 0}};
            const int result = block_command(k.group, k.number, k.command, buffer);
            ASSERT_NE(result, -2) << unit_->console_tail();
            if (result == -1) {
                ASSERT_NO_FATAL_FAILURE(restart());
            } else {
                EXPECT_EQ(unit_->command("fault clear"), "ok");
            }
            const files now = item_files(dir, k.prefixes);
            ASSERT_TRUE(now == k.item || now == k.kept) << "an item of " << now.size() << " files, part deleted";
            expect_nothing_of_the_units_own(dir);
            outcomes.insert(std::string(k.dir) + (now == k.item ? " there" : " gone"));
            if (result >= 0) {
                EXPECT_EQ(result, 0) << unit_->console_tail();
                EXPECT_EQ(now, k.kept) << "a delete that reports success leaves nothing of the item";
                break;
            }
        }
    }
    for (const auto& k : kinds)
        for (const char* o : {" there", " gone"})
            EXPECT_EQ(outcomes.count(k.dir + std::string(o)), 1u) << k.dir << o;
}

// The storage turns read-only (EROFS at every call) from one step of a
// save of memory 5 on, for each step in turn: the save fails, and until
// the storage is writable again a recall of memory 5 either gives one
// whole memory or fails with result 1 and a console line, leaving the
// settings as they were; never the new settings with the old input names.
// Once it is writable, the recall puts the old memory back first.
TEST_F(PowerCutItems, AMemoryWhoseSaveCouldNotBeUndoneIsNeverRecalledMixed)
{
    auto saved = [&](uint32_t marker, const std::u16string& first_name) {
        if (!link_.set_name(1, first_name) || !link_.set_values({{me1_word, marker}}))
            return -2;
        return block_command(mem_group, 5, cmd_save);
    };
    auto live = [&] {
        std::vector<panel::pair> got;
        std::u16string name;
        const bool ok = link_.get_values({me1_word}, got) && got.size() == 1 && link_.get_name(1, name);
        return std::make_pair(ok ? got[0].value : 0u, name);
    };
    const auto old_memory = std::make_pair(1000u, std::u16string(u"OLD"));
    const auto new_memory = std::make_pair(2000u, std::u16string(u"NEW"));
    const auto unchanged = std::make_pair(3000u, std::u16string(u"LIVE"));
    ASSERT_EQ(saved(1000, u"OLD"), 0) << unit_->console_tail();
    std::set<std::string> outcomes;
    for (int from = 1;; ++from) {
        SCOPED_TRACE("read-only from step " + std::to_string(from));
        ASSERT_LT(from, 40) << "the save never got through";
        // Armed last first: each fails its own call once, so together they
        // fail every call from `from` on.
        for (int k = from + 60; k >= from; --k)
            ASSERT_EQ(unit_->command("fault any " + std::to_string(k) + " EROFS user_data/mems"), "ok");
        const int save_result = saved(2000, u"NEW");
        ASSERT_TRUE(save_result == 0 || save_result == 1) << unit_->console_tail();
        ASSERT_TRUE(link_.set_name(1, u"LIVE") && link_.set_values({{me1_word, 3000}}));
        const std::size_t mark = unit_->line_count();
        const int recall = block_command(mem_group, 5, 1);
        const auto got = live();
        if (recall == 0) {
            EXPECT_TRUE(got == old_memory || got == new_memory)
                << "recalled settings " << got.first << " with other input names";
            outcomes.insert(got == new_memory ? "new" : "old");
        } else {
            EXPECT_EQ(recall, 1);
            EXPECT_EQ(got, unchanged) << "a failed recall changes nothing";
            EXPECT_TRUE(unit_->wait_line(
                [](const std::string& l) {
                    return l.find(console_line::item_unsettled.text("mems/vx005")) != std::string::npos;
                },
                mark, 10s))
                << unit_->console_tail();
            // Its name file is not read either: {8, 0}, not a name.
            std::vector<uint8_t> reply;
            EXPECT_FALSE(link_.call(read_name_file, {0, 5}, reply));
            EXPECT_TRUE(reply.size() == 8 && panel::word_at(reply, 1) == 0) << "a name of an unsettled memory was read";
            outcomes.insert("refused");
        }
        // Writable again: the recall settles the memory first.
        EXPECT_EQ(unit_->command("fault clear"), "ok");
        ASSERT_EQ(block_command(mem_group, 5, 1), 0) << unit_->console_tail();
        EXPECT_EQ(live(), save_result == 0 ? new_memory : old_memory) << "save result " << save_result;
        if (save_result == 0)
            break;
        if (live() != old_memory) {
            ASSERT_EQ(saved(1000, u"OLD"), 0);
        }
    }
    EXPECT_EQ(outcomes.count("refused"), 1u) << "no step left the memory unsettled";
}

// Commit records that name something outside their folder ("/", ".."),
// name links, or are links themselves: start-up refuses each, names it on
// the console and touches nothing it names.
TEST_F(PowerCutItems, StartUpRefusesRecordsThatNameLinksOrNamesOutsideTheFolder)
{
    unit_->stop();
    const path mems = unit_->host_path(mems_dir);
    const path config = unit_->host_path("/home/tarvos2/config");
    const path outside = unit_->root() / "scratch";
    fs::create_directories(outside);
    auto fnv = [](const std::string& t) {
        uint32_t h = 2166136261u;
        for (unsigned char c : t) {
            h ^= c;
            h *= 16777619u;
        }
        return h;
    };
    auto record = [&](const std::string& key, const std::string& steps) {
        const std::string t = "vxcommit 1 " + key + "\n" + steps;
        char end[32];
        std::snprintf(end, sizeof end, "end %08x\n", static_cast<unsigned>(fnv(t)));
        return t + end;
    };
    save(config / "x", "config x");
    save(config / "secret", "secret");
    save(config / "secret2", "secret 2");
    // A "/.." name beside an empty folder of the temporaries' form.
    fs::create_directories(mems / ".vxtmp-1-a-");
    save(mems / ".vxcommit-1-a", record("mems/vx006", "put .vxtmp-1-a-/../../../config/x vx006.mem -\n"));
    // An aside inside a link to the config folder.
    fs::create_directory_symlink(config, mems / ".vxtmp-2-a-");
    save(mems / ".vxtmp-3-a-vx007.mem", "new");
    save(mems / ".vxcommit-2-a", record("mems/vx007", "put .vxtmp-3-a-vx007.mem vx007.mem .vxtmp-2-a-/secret\n"));
    // An aside that is a link.
    fs::create_symlink(config / "secret2", mems / ".vxtmp-4-a-vx008.mem");
    save(mems / ".vxtmp-5-a-vx008.mem", "new");
    save(mems / ".vxcommit-4-a", record("mems/vx008", "put .vxtmp-5-a-vx008.mem vx008.mem .vxtmp-4-a-vx008.mem\n"));
    // A record that is a link to one outside.
    save(mems / "vx009.mem", "the user's memory 9");
    save(mems / ".vxtmp-7-a-vx009.mem", "new");
    save(mems / ".vxtmp-8-a-vx009.mem", "planted");
    save(outside / "record", record("mems/vx009", "put .vxtmp-7-a-vx009.mem vx009.mem .vxtmp-8-a-vx009.mem\n"));
    fs::create_symlink(outside / "record", mems / ".vxcommit-6-a");

    ASSERT_TRUE(unit_->restart()) << unit_->error();
    ASSERT_TRUE(unit_->wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout))
        << unit_->console_tail();
    for (const char* r : {".vxcommit-1-a", ".vxcommit-2-a", ".vxcommit-4-a", ".vxcommit-6-a"}) {
        const std::string line = console_line::refused_commit_record.starts((mems_dir + "/" + r).c_str());
        EXPECT_TRUE(unit_->wait_line([&](const std::string& l) { return l.rfind(line, 0) == 0; }, 0, 10s))
            << r << unit_->console_tail(80);
    }
    unit_->stop();
    EXPECT_EQ(slurp(config / "x"), "config x");
    EXPECT_EQ(slurp(config / "secret"), "secret");
    EXPECT_EQ(slurp(config / "secret2"), "secret 2");
    EXPECT_TRUE(fs::is_symlink(mems / ".vxtmp-2-a-")) << "the link itself is not the unit's to follow";
    for (const char* n : {"vx006.mem", "vx007.mem", "vx008.mem"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(mems / n))) << n;
    EXPECT_EQ(slurp(mems / "vx009.mem"), "the user's memory 9");
    EXPECT_TRUE(fs::exists(outside / "record"));
}

// The USB import (usb_action, as the menu's button runs it) of still 12
// (picture, thumbnail, name) and of clip 3 (2 frames over the unit's 5),
// cut at each rename and link, and failed at each step: after the start-up
// each item is wholly the unit's old one or wholly the stick's.
TEST_F(PowerCutItems, AnImportCutOrFailedAtEachStepLeavesEachItemWhole)
{
    unit_->stop();
    const path user = unit_->host_path("/home/tarvos2/user_data");
    const path stick = work_ / "stick" / stick_tree;
    using files = std::map<std::string, std::string>;
    const files old_still = {
        {"still012.pic", "old picture"}, {"still012.mini", "old thumbnail"}, {"still012.name", "old name"}};
    const files new_still = {{"still012.pic", "new picture"}, {"still012.mini", "new thumbnail"}};
    files old_clip = {
        {"clip003.mini", "old thumbnail"}, {"clip003.name", "old name"}, {"clip003.info", "old settings"}};
    for (int f = 0; f < 5; ++f)
        old_clip["clip003_00" + std::to_string(f) + ".pic"] = "old frame " + std::to_string(f);
    const files new_clip = {{"clip003.mini", "new thumbnail"},
                            {"clip003.name", "new name"},
                            {"clip003_000.pic", "new frame 0"},
                            {"clip003_001.pic", "new frame 1"}};
    for (const auto& [n, c] : new_still)
        save(stick / "stills" / n, c);
    for (const auto& [n, c] : new_clip)
        save(stick / "clips" / n, c);
    auto put_old = [&] {
        for (const char* d : {"stills", "clips"})
            for (const auto& e : fs::directory_iterator(user / d))
                fs::remove(e.path());
        for (const auto& [n, c] : old_still)
            save(user / "stills" / n, c);
        for (const auto& [n, c] : old_clip)
            save(user / "clips" / n, c);
    };
    auto item = [&](const char* dir, const std::string& prefix) {
        files f;
        for (const auto& e : fs::directory_iterator(user / dir)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) == 0)
                f[n] = slurp(e.path());
        }
        return f;
    };
    auto import = [&](int type, const std::string& fault) {
        const std::string cmd = "VXSIM_ROOT='" + unit_->root().string() + "' VXSIM_USB='" + (work_ / "stick").string() +
                                "' VXSIM_FAULT='" + fault + "' " + VX_TOOLS_DIR + "/usb_action import " +
                                std::to_string(type) + " >" + (work_ / "import.log").string() + " 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    std::set<std::string> outcomes;
    const struct {
        int type;
        const char* dir;
        const char* prefix;
        const files* was;
        const files* next;
        const char* call;
        const char* action;
    } rounds[] = {
        {1, "stills", "still012", &old_still, &new_still, "rename", "cut"},
        {2, "clips", "clip003", &old_clip, &new_clip, "rename", "cut"},
        {1, "stills", "still012", &old_still, &new_still, "unlink", "cut"},
        {2, "clips", "clip003", &old_clip, &new_clip, "unlink", "cut"},
        {1, "stills", "still012", &old_still, &new_still, "any", "EIO"},
        {2, "clips", "clip003", &old_clip, &new_clip, "any", "EIO"},
    };
    for (const auto& r : rounds) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(r.dir) + ": " + r.call + " " + std::to_string(step) + " " + r.action);
            ASSERT_LT(step, 60);
            put_old();
            const int status = import(r.type, std::string(r.call) + " " + std::to_string(step) + " " + r.action +
                                                  " user_data/" + r.dir);
            const std::string log = slurp(work_ / "import.log");
            const bool cut = log.find(console_line::power_cut_prefix) != std::string::npos;
            if (!cut) {
                // A failed step is named on the console, and the import says it failed.
                ASSERT_TRUE(status == 0 || status == 1) << log;
                if (status == 1) {
                    EXPECT_NE(
                        log.find(std::string("Import: ") + (r.type == 1 ? "still 12" : "clip 3") + " not imported: "),
                        std::string::npos)
                        << log;
                    EXPECT_NE(log.find("usb_action: import failed"), std::string::npos) << log;
                    EXPECT_EQ(item(r.dir, r.prefix), *r.was) << "failed: the old item stays";
                } else {
                    EXPECT_EQ(item(r.dir, r.prefix), *r.next) << "done: the new item is in";
                }
            }
            // Start-up finishes or undoes what the import left.
            ASSERT_TRUE(unit_->restart()) << unit_->error();
            ASSERT_TRUE(unit_->wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout))
                << unit_->console_tail();
            unit_->stop();
            const files now = item(r.dir, r.prefix);
            ASSERT_TRUE(now == *r.was || now == *r.next) << log << unit_->console_tail();
            expect_nothing_of_the_units_own(user / r.dir);
            outcomes.insert(std::string(r.dir) + (cut ? " cut " : " failed ") + (now == *r.next ? "new" : "old"));
            if (!cut && status == 0)
                break;
        }
    }
    for (const char* o : {"stills cut old", "stills cut new", "clips cut old", "clips cut new", "stills failed old",
                          "clips failed old"})
        EXPECT_EQ(outcomes.count(o), 1u) << o;
}

// Two writers of still 12 at once: the USB import from the Files page and a
// panel's save of still buffer 0. Each reports success, and the still ends
// as one writer's whole still. Then an import whose rename fails: the
// menu's action says it failed and the console names the still.
TEST_F(PowerCutItems, AnImportAndAPanelSaveOfOneStillAtOnceLeaveOneWritersWholeStill)
{
    vxtest::menu_driver menu(*unit_, link_);
    const path stick = work_ / "stick" / stick_tree;
    const std::string stick_pic = still_picture(0x11111111u);
    save(stick / "stills/still012.pic", stick_pic);
    save(stick / "stills/still012.mini", std::string(82948, 'm'));
    save(unit_->host_path(stills_dir + "/still002.pic"), still_picture(0x3ff003ffu));
    ASSERT_TRUE(link_.set_values({{id(1, 20), 1}}));  // extended menus: the import is offered
    ASSERT_TRUE(menu.idle());
    ASSERT_EQ(still_command(1, 2, 0), 0);
    ASSERT_EQ(still_command(2, 13, 0), 0);
    const auto saved_still = still_pair(13);
    const auto imported_still = std::make_pair(stick_pic, std::string(82948, 'm'));

    // The Files page, the stills kind, down to the import (row 9).
    auto import_action = [&](bool answer) {
        const std::vector<int> pick = {6, 3, 3, 3, 3, 3, 3, 2, 6};
        return menu.open_page(8) && menu.keys(pick) && menu.keys({1, 5}) && menu.keys({3, 3, 3, 3, 3}) &&
               (!answer || menu.keys({6, 12}));
    };
    std::set<std::string> seen;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(import_action(false));
        // The first writer to flush its picture is held up, so the other
        // surely writes meanwhile.
        ASSERT_EQ(unit_->command("fault fsync 1 wait3000 still012.pic"), "ok");
        const std::size_t mark = unit_->line_count();
        // The import's Yes and the save's command go out together.
        int save_result = -3;
        std::thread saver([&] {
            panel::command_link other;
            int port = panel::request_slot(unit_->address());
            if (port > 0 && other.connect(unit_->address(), port + 1) &&
                other.set_values({{id(10, 0), 12}, {id(10, 1), 0}, {id(10, 4), 4}}) &&
                other.set_values({{id(10, 2), 2}})) {
                std::vector<panel::pair> got;
                for (int i = 0; i < 3000; ++i) {
                    if (other.get_values({id(10, 2), id(10, 3), id(10, 4)}, got) && got.size() == 3 &&
                        got[0].value == 0 && got[1].value == 0 && got[2].value != 4) {
                        save_result = static_cast<int>(got[2].value);
                        break;
                    }
                    std::this_thread::sleep_for(20ms);
                }
            }
        });
        ASSERT_TRUE(menu.keys({6, 12}));
        saver.join();
        ASSERT_TRUE(menu.idle());
        EXPECT_EQ(save_result, 0) << "the panel's save reports its own success";
        EXPECT_TRUE(menu.seen_since(mark, console_line::file_import.text(1)));
        EXPECT_FALSE(menu.seen_since(mark, console_line::file_import_failed.text(1))) << unit_->console_tail(40);
        EXPECT_FALSE(menu.seen_since(mark, console_line::import_not_imported.starts("still", 12)))
            << unit_->console_tail(40);
        const auto now = still_pair(12);
        ASSERT_TRUE(now == saved_still || now == imported_still)
            << "a still of " << now.first.size() << " bytes with a thumbnail of " << now.second.size();
        seen.insert(now == saved_still ? "save" : "import");
        expect_nothing_of_the_units_own(unit_->host_path(stills_dir));
        ASSERT_EQ(still_command(1, 2, 0), 0);
    }
    std::printf("two writers: the still ended as the %s's\n",
                seen.size() == 2 ? "one or the other" : seen.begin()->c_str());

    // An import whose picture cannot be renamed in.
    ASSERT_EQ(unit_->command("fault rename 1 EIO still012.pic"), "ok");
    const std::size_t mark = unit_->line_count();
    const auto before = still_pair(12);
    ASSERT_TRUE(import_action(true));
    ASSERT_TRUE(menu.idle());
    EXPECT_TRUE(menu.seen_since(mark, console_line::import_not_imported.text("still", 12, "cannot rename into place")))
        << unit_->console_tail(40);
    EXPECT_TRUE(menu.seen_since(mark, console_line::file_import_failed.text(1))) << unit_->console_tail(40);
    EXPECT_EQ(still_pair(12), before);
}
}  // namespace
