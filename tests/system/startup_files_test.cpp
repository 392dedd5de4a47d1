// What start-up finds among the unit's files, seen from outside.
//
// Pipes, a folder and a device where user files belong: the unit starts,
// says what it passed over, and loads everything else; its readers (loads,
// downloads, the layout file) refuse them at once too. And after a power cut:
// start-up removes the leftovers of the unit's own work by their names, but
// never a file of an installed version, whatever that file is called.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/software_versions.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::id;
using vxtest::vxsim_unit;
namespace fs = std::filesystem;

const uint32_t memory_bitmap = id(9, 0), still_bitmap = id(11, 0), clip_bitmap = id(14, 0);
const uint32_t still_number = id(10, 0), still_buffer = id(10, 1), still_command = id(10, 2), still_busy = id(10, 3),
               still_result = id(10, 4);
const uint32_t clip_number = id(13, 0), clip_command = id(13, 2), clip_busy = id(13, 3), clip_result = id(13, 4);
const uint32_t mv1_layout = id(5, 4);
constexpr uint32_t type_still = 1;
constexpr uint32_t v1_2_3_4 = (1u << 24) + (2u << 16) + 34;

const std::string user_data = "/home/tarvos2/user_data";
const std::string software = "/home/tarvos2/software";

// A raw 1080p picture file: version 2, a black picture.
std::string raw_picture()
{
    std::string b(20 + 1280u * 1080u * 4u, '\0');
    b[0] = 2;
    return b;
}

bool connect(vxsim_unit& unit, panel::command_link& link)
{
    int port = 0;
    for (int i = 0; i < 100 && port <= 0; ++i) {
        port = panel::request_slot(unit.address());
        if (port <= 0)
            std::this_thread::sleep_for(50ms);
    }
    return port > 0 && link.connect(unit.address(), port + 1);
}

uint32_t get(panel::command_link& link, uint32_t which)
{
    std::vector<panel::pair> got;
    if (!link.get_values({which}, got) || got.size() != 1)
        return 0xFFFFFFFFu;
    return got[0].value;
}

// Writes a load into a media block and waits for its result (-1: none).
int run_load(panel::command_link& link, uint32_t number_id, uint32_t number, uint32_t command_id, uint32_t busy_id,
             uint32_t result_id)
{
    if (!link.set_values({{number_id, number}, {result_id, 4}}) || !link.set_values({{command_id, 1}}))
        return -1;
    for (auto end = vxtest::clock::now() + 60s; vxtest::clock::now() < end; std::this_thread::sleep_for(50ms))
        if (get(link, command_id) == 0 && get(link, busy_id) == 0) {
            // A clip load leaves the result word: its outcome is clip_valid.
            if (command_id == clip_command)
                return get(link, id(4, 4)) == 1 ? 0 : 1;
            if (get(link, result_id) != 4)
                return static_cast<int>(get(link, result_id));
        }
    return -1;
}

void save_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

bool bit(uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

TEST(StartupFiles, PipesAndFoldersAmongTheUserFilesArePassedOverAtOnce)
{
    vxsim_unit::options opt;
    opt.files[user_data + "/mems/vx002.mem"] = "a memory file";
    opt.files[user_data + "/stills/still003.pic"] = raw_picture();
    opt.files[user_data + "/clips/clip003_000.pic"] = raw_picture();
    const std::vector<std::string> pipes = {user_data + "/mems/vx001.mem", user_data + "/stills/still001.pic",
                                            user_data + "/clips/clip001_000.pic", user_data + "/logos/logo001.pic",
                                            user_data + "/multiv/multiv002.txt"};
    opt.prepare = [&](const fs::path& root) {
        for (const std::string& p : pipes) {
            const fs::path host = root / fs::path(p).relative_path();
            fs::create_directories(host.parent_path());
            ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0) << host;
        }
        fs::create_directories(root / fs::path(user_data + "/stills/still002.pic").relative_path());
        fs::create_symlink("/dev/zero", root / fs::path(user_data + "/logos/logo002.pic").relative_path());
    };
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_line::initialisation_done.text(), vxtest::boot_timeout)) << unit.console_tail();
    for (const std::string& p :
         {pipes[0], pipes[1], pipes[2], pipes[3], user_data + "/stills/still002.pic", user_data + "/logos/logo002.pic"})
        EXPECT_TRUE(unit.wait_for(console_line::not_a_regular_file.text(p.c_str()), 1s)) << p;

    panel::command_link link;
    ASSERT_TRUE(connect(unit, link));
    const uint32_t memories = get(link, memory_bitmap), stills = get(link, still_bitmap),
                   clips = get(link, clip_bitmap);
    EXPECT_TRUE(bit(memories, 2) && !bit(memories, 1)) << std::hex << memories;
    EXPECT_TRUE(bit(stills, 3) && !bit(stills, 1) && !bit(stills, 2)) << std::hex << stills;
    EXPECT_TRUE(bit(clips, 3) && !bit(clips, 1)) << std::hex << clips;

    // The loaders refuse the pipes and load the pictures beside them.
    ASSERT_TRUE(link.set_values({{still_buffer, 0}}));
    std::size_t mark = unit.line_count();
    EXPECT_EQ(run_load(link, still_number, 1, still_command, still_busy, still_result), 1);
    EXPECT_TRUE(unit.wait_for(console_line::not_a_regular_file.text(pipes[1].c_str()), 5s, mark))
        << unit.console_tail(20);
    EXPECT_EQ(run_load(link, still_number, 3, still_command, still_busy, still_result), 0);
    EXPECT_EQ(run_load(link, clip_number, 1, clip_command, clip_busy, clip_result), 1);
    EXPECT_EQ(run_load(link, clip_number, 3, clip_command, clip_busy, clip_result), 0);

    // Downloads answer at once.
    std::string data;
    EXPECT_FALSE(link.download(type_still, 1, data));
    std::vector<uint8_t> reply;
    EXPECT_FALSE(link.call(13, {1}, reply)) << "the memory file is a pipe";
    EXPECT_TRUE(link.download(type_still, 3, data));
    EXPECT_EQ(data.size(), raw_picture().size());

    // The field job reads a user layout: a pipe there does not stop it.
    mark = unit.line_count();
    ASSERT_TRUE(link.set_values({{mv1_layout, 12}}));
    EXPECT_TRUE(unit.wait_for(console_line::not_a_regular_file.text(pipes[4].c_str()), 30s, mark))
        << unit.console_tail(20);
    const std::string before = unit.command("fields");
    EXPECT_TRUE(vxtest::eventually([&] { return unit.command("fields") != before; }, 30s));
    EXPECT_EQ(get(link, mv1_layout), 12u);
}

// A version whose files bear names like the unit's own temporaries, then a
// power cut that left the unit's leftovers beside it.
TEST(StartupFiles, ARestartRemovesOnlyWhatTheUnitLeft)
{
    vxsim_unit::options opt;
    opt.files["/home/tarvos2/config/software_key.pem"] =
        vxtest::file_bytes(fs::path(VX_SOURCE_DIR) / "tools/keys/test_version_key.pub.pem");
    vxsim_unit unit(opt);
    ASSERT_TRUE(unit.start()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();
    const fs::path scratch = unit.root() / "scratch";
    fs::create_directories(scratch);
    const vxtest::version_files version =
        vxtest::make_signed_version(scratch, v1_2_3_4,
                                    {{"vxproc", "the program"},
                                     {".upload_policy", "policy"},
                                     {".writeable.conf", "conf"},
                                     {".upload1.2", "named like an upload"},
                                     {".write3", "named like a name file's write"},
                                     {".current.new", "named like the new link"},
                                     {"version.tmp", "named like a product file's write"}});
    ASSERT_FALSE(version.dir_name.empty());
    {
        panel::command_link link;
        ASSERT_TRUE(connect(unit, link));
        ASSERT_TRUE(vxtest::send_and_install(link, version)) << unit.console_tail(20);
    }
    const fs::path root = unit.host_path(software);
    const std::map<std::string, std::string> installed = vxtest::tree_of(root);
    ASSERT_EQ(installed.count("v1.2.3.4/.upload_policy"), 1u);

    // The cut: an upload to the software root, a staging directory, the new
    // link of a switch and a product file's rewrite, each half done.
    unit.kill_now();
    save_file(root / ".upload2.9", "half an upload");
    fs::create_directories(root / ".staging2.5");
    save_file(root / ".staging2.5/vxproc", "half staged");
    fs::create_symlink(root / "v1.2.3.4", root / ".current.new");
    const fs::path config = unit.host_path("/home/tarvos2/config");
    save_file(config / "version.tmp", "Product 3.");
    save_file(config / "version_hw.tmp", "Prod");
    save_file(config / ".vxtmp-3-file-version", "Product 3.");
    save_file(config / "notes.tmp", "not the unit's");

    ASSERT_TRUE(unit.restart()) << unit.error();
    ASSERT_TRUE(unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout)) << unit.console_tail();
    EXPECT_TRUE(vxtest::tree_of(root) == installed) << unit.console_tail(80);
    for (const char* f : {"version.tmp", "version_hw.tmp", ".vxtmp-3-file-version"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(config / f))) << f;
    EXPECT_TRUE(fs::exists(config / "notes.tmp"));
    EXPECT_TRUE(unit.wait_for(console_line::removed_unfinished_link.text((software + "/.current.new").c_str()), 1s));
    EXPECT_EQ(fs::read_symlink(root / "current").filename(), "v1.2.3.4");
}

}  // namespace
