// Writers of one item in two processes: two runs of usb_action importing
// one clip from two sticks, and usb_action importing a still while a panel
// saves the same still on the running unit. Each writer's temporaries are
// its own and the commits take turns: every writer reports success and the
// item ends as the later commit's, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"
#include "system/helpers/item_unit.h"
#include "system/helpers/still_files.h"
#include "system/helpers/usb_action_process.h"
#include "system/helpers/basics.h"

namespace {

using namespace std::chrono_literals;
using vxtest::id;
using vxtest::save;
using vxtest::slurp;
using vxtest::vxsim_unit;
namespace fs = vxtest::fs;
using files = std::map<std::string, std::string>;

const std::string stick_tree = "Quellaron/qx7400/user_data/import";

using vxtest::still_picture;

// The files of dir whose names start with prefix.
files item(const fs::path& dir, const std::string& prefix)
{
    files f;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0)
            f[n] = slurp(e.path());
    }
    return f;
}

using vxtest::finish;
using vxtest::start_import;

class ItemWriters : public vxtest::item_unit_test {};

// Two imports of clip 3 from two sticks at once; the first is held up
// while it copies, so the second copies and commits meanwhile.
TEST_F(ItemWriters, TwoImportsOfOneClipInTwoProcessesLeaveOneSticksWholeClip)
{
    ASSERT_NO_FATAL_FAILURE(boot({}));
    unit_->stop();
    const fs::path clips = unit_->host_path("/home/tarvos2/user_data/clips");
    files sticks[2];
    for (int s = 0; s < 2; ++s) {
        const std::string who = s == 0 ? "first" : "second";
        sticks[s]["clip003.mini"] = who + " thumbnail";
        sticks[s]["clip003.name"] = who + " name";
        for (int f = 0; f < (s == 0 ? 3 : 5); ++f)
            sticks[s]["clip003_00" + std::to_string(f) + ".pic"] = who + " frame " + std::to_string(f);
        for (const auto& [n, c] : sticks[s])
            save(work_ / ("stick" + std::to_string(s)) / stick_tree / "clips" / n, c);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path logs[2] = {work_ / "first.log", work_ / "second.log"};
        const pid_t first = start_import(unit_->root(), work_ / "stick0", 2, "create 3 wait2500 clip003", logs[0]);
        ASSERT_GT(first, 0);
        // The first has copied its thumbnail and name when it asks for frame 0.
        ASSERT_TRUE(vxtest::eventually([&] {
            for (const auto& e : fs::directory_iterator(clips)) {
                const std::string n = e.path().filename().string();
                if (n.size() > 20 && n.compare(n.size() - 20, 20, "-import-clip003.name") == 0)
                    return true;
            }
            return false;
        }));
        const pid_t second = start_import(unit_->root(), work_ / "stick1", 2, "", logs[1]);
        ASSERT_GT(second, 0);
        const int status[2] = {finish(first), finish(second)};
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(status[s], 0) << slurp(logs[s]);
            EXPECT_NE(slurp(logs[s]).find("usb_action: import done"), std::string::npos) << slurp(logs[s]);
        }
        const files now = item(clips, "clip003");
        EXPECT_TRUE(now == sticks[0] || now == sticks[1]) << "a clip of " << now.size() << " files, mixed";
        for (const auto& e : fs::directory_iterator(clips)) {
            const std::string n = e.path().filename().string();
            EXPECT_FALSE(n.rfind(".vxtmp-", 0) == 0 || n.rfind(".vxcommit-", 0) == 0) << n;
        }
    }
}

// usb_action imports still 12 and is held up between the renames of its
// commit; a panel saves still 12 on the running unit meanwhile. Both
// report success, and still 12 is the later writer's whole still.
TEST_F(ItemWriters, AnImportAndASaveOfOneStillInTwoProcessesTakeTurns)
{
    vxsim_unit::options opt;
    const std::string stills_dir = "/home/tarvos2/user_data/stills";
    opt.files[stills_dir + "/still002.pic"] = still_picture(0x3ff003ffu);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    ASSERT_NO_FATAL_FAILURE(until_ports());
    panel::command_link link;
    ASSERT_NO_FATAL_FAILURE(connect(link));
    ASSERT_TRUE(link.set_values({{id(1, 18), 0}}));  // no auto-save meanwhile

    // Still block: number, buffer, command, busy, result.
    auto still_command = [&](uint32_t command, uint32_t number) {
        if (!link.set_values({{id(10, 0), number}, {id(10, 1), 0}, {id(10, 4), 4}}) ||
            !link.set_values({{id(10, 2), command}}))
            return -2;
        int result = -1;
        vxtest::eventually([&] {
            std::vector<panel::pair> got;
            if (link.get_values({id(10, 2), id(10, 3), id(10, 4)}, got) && got.size() == 3 && got[0].value == 0 &&
                got[1].value == 0 && got[2].value != 4)
                result = static_cast<int>(got[2].value);
            return result >= 0;
        });
        return result;
    };
    const fs::path stills = unit_->host_path(stills_dir);
    ASSERT_EQ(still_command(1, 2), 0) << unit_->console_tail();
    ASSERT_EQ(still_command(2, 13), 0) << unit_->console_tail();
    const files saved = {{"still012.pic", slurp(stills / "still013.pic")},
                         {"still012.mini", slurp(stills / "still013.mini")}};
    const fs::path stick = work_ / "stick" / stick_tree / "stills";
    const std::string stick_pic = still_picture(0x11111111u);
    save(stick / "still012.pic", stick_pic);
    save(stick / "still012.mini", std::string(82948, 'm'));

    const fs::path log = work_ / "import.log";
    const pid_t import = start_import(unit_->root(), work_ / "stick", 1, "rename 2 wait5000 still012", log);
    ASSERT_GT(import, 0);
    // The stick's picture is in: the import now waits before its thumbnail.
    ASSERT_TRUE(vxtest::eventually([&] { return slurp(stills / "still012.pic") == stick_pic; }, 60s)) << slurp(log);
    const int save_result = still_command(2, 12);
    EXPECT_EQ(finish(import), 0) << slurp(log);
    EXPECT_NE(slurp(log).find("usb_action: import done"), std::string::npos) << slurp(log);
    EXPECT_EQ(save_result, 0) << unit_->console_tail();
    const files now = item(stills, "still012");
    EXPECT_TRUE(now == saved) << "still 12 of " << now.size() << " files is not the panel's saved still"
                              << (now.count("still012.mini") != 0 && now.at("still012.mini") == std::string(82948, 'm')
                                      ? " (the stick's thumbnail)"
                                      : "");
}

}  // namespace
