// A writer that is slow or stopped holds up only the item it changes: the
// field job keeps its fields, start-up ends and opens its ports, and the
// commands for other items are done; a command for the held item waits for
// it. A clip load never plays two versions of a clip, a second requester's
// command in a busy media block runs after the first, and start-up removes
// the temporaries of any process that does not run now, whatever has its
// pid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"
#include "system/helpers/item_unit.h"
#include "system/helpers/memory_files.h"
#include "system/helpers/console_waits.h"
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

const std::string user_data = "/home/tarvos2/user_data";
const std::string stick_tree = "Quellaron/qx7400/user_data/import";

// A command block's words: number, command, busy, result (the memory block
// has no buffer word; the media blocks have one after the number).
struct block {
    uint32_t group;
    bool media;
    uint32_t number() const { return id(group, 0); }
    uint32_t buffer() const { return id(group, 1); }
    uint32_t command() const { return id(group, media ? 2 : 1); }
    uint32_t busy() const { return id(group, media ? 3 : 2); }
    uint32_t result() const { return id(group, media ? 4 : 3); }
};
constexpr block memories{8, false}, stills{10, true}, clips{13, true}, logos{15, true}, ani_logos{17, true};
const uint32_t auto_save = id(1, 18), video_standard = id(1, 0);
const uint32_t clip_valid = id(4, 4), clip_frames = id(4, 7), clip_number = id(4, 5);
constexpr uint32_t cmd_load = 1, cmd_save = 2, cmd_delete = 3;
constexpr uint32_t write_name_file = 12;  // VX_COMMAND_WRITE_NAME_FILE

std::string words(const std::vector<uint32_t>& w)
{
    std::string out(w.size() * 4, '\0');
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

// A compressed 1080p clip frame whose every store word is `store_word`
// (30 bits): three clusters a line, 768 + 768 + 384 pixels.
std::string clip_frame(uint32_t store_word)
{
    // value's low `bits` bits into the 128-bit cluster c at bit `at`.
    const auto put = [](uint32_t* c, int at, uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i)
            if ((value >> i & 1u) != 0)
                c[(at + i) / 32] |= 1u << ((at + i) % 32);
    };
    std::vector<uint32_t> w = {2u | 1u << 8, 0, 0, 0, 0};
    for (int line = 0; line < 1080; ++line)
        for (uint32_t repeats : {128u, 128u, 64u}) {
            uint32_t c[4] = {};
            for (int k = 0; k < 4; ++k)
                put(c, 30 * k, store_word, 30);
            put(c, 120, repeats - 1, 7);
            w.insert(w.end(), c, c + 4);
        }
    return words(w);
}

// The store word of frame f of one version of a clip.
uint32_t frame_word(uint32_t version, int f) { return version << 20 | 0x400u | static_cast<uint32_t>(f); }

// A 64 x 64 logo.
std::string logo_picture(uint32_t fill)
{
    std::vector<uint32_t> w(5 + 64u * 64u, fill);
    w[0] = 1;
    w[1] = 64u | 64u << 16;
    w[2] = w[3] = w[4] = 0;
    return words(w);
}

// This process as the unit names a running writer in its temporaries: the
// first 16 hex digits of the boot's id, "s", its start in clock ticks.
std::string own_identity()
{
    std::string boot;
    for (char c : slurp("/proc/sys/kernel/random/boot_id"))
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0 && boot.size() < 16)
            boot += c;
    const std::string stat = slurp("/proc/self/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int k = 3; k <= 22; ++k)
        rest >> field;
    return boot + "s" + field;
}

class ItemLocks : public vxtest::item_unit_test {
protected:
    void boot(vxsim_unit::options opt)
    {
        ASSERT_NO_FATAL_FAILURE(item_unit_test::boot(std::move(opt)));
        ASSERT_NO_FATAL_FAILURE(until_ports());
    }

    uint32_t value(panel::command_link& link, uint32_t word)
    {
        std::vector<panel::pair> got;
        EXPECT_TRUE(link.get_values({word}, got));
        return got.size() == 1 ? got[0].value : 0xdeadbeefu;
    }
    unsigned long fields() { return std::strtoul(unit_->command("fields").c_str(), nullptr, 10); }

    // Writes number (and buffer), then the command.
    bool request(panel::command_link& link, const block& b, uint32_t number, uint32_t command, uint32_t buffer = 0)
    {
        std::vector<panel::pair> head = {{b.number(), number}};
        if (b.media)
            head.push_back({b.buffer(), buffer});
        return link.set_values(head) && link.set_values({{b.command(), command}});
    }
    // The block's result once it is idle again; -1 when not within limit.
    int answer(panel::command_link& link, const block& b, std::chrono::milliseconds limit)
    {
        int result = -1;
        vxtest::eventually(
            [&] {
                std::vector<panel::pair> got;
                if (link.get_values({b.command(), b.busy(), b.result()}, got) && got.size() == 3 && got[0].value == 0 &&
                    got[1].value == 0)
                    result = static_cast<int>(got[2].value);
                return result >= 0;
            },
            limit);
        return result;
    }
    int run(panel::command_link& link, const block& b, uint32_t number, uint32_t command, uint32_t buffer = 0,
            std::chrono::milliseconds limit = 60s)
    {
        return request(link, b, number, command, buffer) ? answer(link, b, limit) : -2;
    }

    // Past the start-up's auto-load, which writes its own commands into an
    // idle media block.
    void after_auto_load(panel::command_link& link)
    {
        ASSERT_TRUE(unit_->wait_for(console_line::delayed_still_auto_load.text(), 60s)) << unit_->console_tail();
        const unsigned long at = fields();
        ASSERT_TRUE(vxtest::eventually([&] { return fields() >= at + 5; }, 30s));
        ASSERT_GE(answer(link, clips, 60s), 0) << unit_->console_tail();
    }

    // The first store words of clip frame f.
    std::vector<uint32_t> store_head(int f)
    {
        const fs::path out = work_ / "store.bin";
        const uint64_t at = (70u + static_cast<uint64_t>(f)) * 5404u * 256u;
        EXPECT_EQ(unit_->command("store 1 " + std::to_string(at) + " 4 " + out.string()), "ok");
        const std::string b = slurp(out);
        std::vector<uint32_t> w(b.size() / 4);
        std::memcpy(w.data(), b.data(), w.size() * 4);
        return w;
    }

    // Clip 3's frames 0 to frames - 1, all of one version, among a unit's files.
    static void put_clip_3(vxsim_unit::options& opt, int frames, uint32_t version)
    {
        char name[64];
        for (int f = 0; f < frames; ++f) {
            std::snprintf(name, sizeof name, "/clips/clip003_%03d.pic", f);
            opt.files[user_data + name] = clip_frame(frame_word(version, f));
        }
    }
    // Two panels on the booted unit, past the start-up's auto-load.
    void two_panels(panel::command_link& a, panel::command_link& b)
    {
        ASSERT_NO_FATAL_FAILURE(connect(a));
        ASSERT_NO_FATAL_FAILURE(connect(b));
        ASSERT_NO_FATAL_FAILURE(after_auto_load(a));
    }

    // A load of clip 3 (old_frames of version 1) runs (at least 20 ms a
    // frame) when an import of the stick's clip 3 (new_frames of version 2,
    // with the faults given) starts, and the import's commit lands while it
    // runs: the store holds one whole version, under its own length.
    void import_while_loading(panel::command_link& link, const std::string& fault, int old_frames, int new_frames)
    {
        const std::size_t mark = unit_->line_count();
        ASSERT_TRUE(request(link, clips, 3, cmd_load));
        ASSERT_TRUE(unit_->wait_for(console_wait::clip_3_load_frame_1, 30s, mark)) << unit_->console_tail();
        const pid_t p = vxtest::start_import(unit_->root(), work_ / "stick", 2, fault, work_ / "import.log");
        ASSERT_GT(p, 0);
        writers_.push_back(p);
        ASSERT_GE(answer(link, clips, 60s), 0) << unit_->console_tail();
        EXPECT_EQ(vxtest::finish(p), 0) << slurp(work_ / "import.log") << unit_->console_tail();
        writers_.clear();
        const int count = static_cast<int>(value(link, clip_frames));
        ASSERT_EQ(value(link, clip_valid), 1u) << unit_->console_tail(200);
        ASSERT_TRUE(count == old_frames || count == new_frames) << count << "\n" << unit_->console_tail();
        EXPECT_TRUE(store_holds(count == old_frames ? 1 : 2, count)) << unit_->console_tail(200);
    }

    // The console says, from line `from` on, that a command of memory 5
    // waits for its writer.
    bool memory_5_waits(std::size_t from)
    {
        return unit_
            ->wait_line(
                [](const std::string& l) {
                    return l.rfind(console_line::memory_held_not_now.starts(5), 0) == 0 ||
                           l.rfind(console_line::memory_held_when_free.starts(5), 0) == 0;
                },
                from, 10s)
            .has_value();
    }

    // Clip frames 0 to frames - 1 in the store are all of one version.
    ::testing::AssertionResult store_holds(uint32_t version, int frames)
    {
        for (int f = 0; f < frames; ++f)
            if (store_head(f) != std::vector<uint32_t>(4, frame_word(version, f)))
                return ::testing::AssertionFailure() << "store frame " << f << " is not of version " << version << ": "
                                                     << std::hex << store_head(f)[0];
        return ::testing::AssertionSuccess();
    }
    // Whether file n of a block's kind shows in its existence bitmap.
    bool shown(panel::command_link& link, const block& b, int n)
    {
        const uint32_t bitmap_group = b.group + 1;
        return (value(link, id(bitmap_group, static_cast<uint32_t>(n / 32))) >> (n % 32) & 1u) != 0;
    }

    // usb_action importing kind `type` from stick, held inside its commit (its
    // record written, the item's lock taken) and then stopped.
    // more: further faults of its virtual board.
    void stop_inside_commit(int type, const std::string& folder, const std::string& record, const fs::path& stick,
                            const std::string& more = "")
    {
        const pid_t p = vxtest::start_import(
            unit_->root(), stick, type, "rename 1 wait99999 user_data/" + folder + (more.empty() ? "" : ";" + more),
            work_ / (folder + ".log"), false);
        ASSERT_GT(p, 0);
        writers_.push_back(p);
        ASSERT_TRUE(vxtest::eventually(
            [&] { return fs::exists(unit_->host_path(user_data + "/" + folder + "/" + record)); }, 60s))
            << slurp(work_ / (folder + ".log"));
        ASSERT_EQ(kill(p, SIGSTOP), 0);
    }
};

// Panel A writes memory 5's name while the card holds its rename for 5 s;
// panel B deletes memory 7 meanwhile. The delete is done, and the fields go
// on, while the name write is still held.
TEST_F(ItemLocks, ANameWriteHeldByTheCardHoldsUpNeitherTheFieldsNorADeleteOfAnotherMemory)
{
    vxsim_unit::options opt;
    opt.files[user_data + "/mems/vx007.mem"] = "memory 7";
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_TRUE(b.set_values({{auto_save, 0}}));
    ASSERT_EQ(unit_->command("fault rename 1 wait5000 vx005.name"), "ok");

    std::atomic<bool> a_answered{false};
    bool a_ok = false;
    std::thread writer([&] {
        std::vector<uint32_t> w = {0, 5, 3};  // memory 5, three units
        for (int k = 0; k < 8; ++k)
            w.push_back(k == 0 ? 0x00420041u : k == 1 ? 0x43u : 0u);  // "ABC"
        std::vector<uint8_t> reply;
        a.set_reply_timeout(60000);
        a_ok = a.call(write_name_file, w, reply);
        a_answered = true;
    });
    // The rename is held from the moment its fault is used up.
    EXPECT_TRUE(vxtest::eventually([&] { return unit_->command("fault") == "none"; }, 30s));
    const unsigned long before = fields();
    ASSERT_TRUE(request(b, memories, 7, cmd_delete));
    EXPECT_EQ(answer(b, memories, 30s), 0) << unit_->console_tail();
    const bool deleted_while_held = !a_answered.load();
    EXPECT_TRUE(vxtest::eventually([&] { return fields() >= before + 25 || a_answered.load(); }, 30s));
    const bool fields_while_held = !a_answered.load();
    writer.join();
    EXPECT_TRUE(deleted_while_held) << "the delete of memory 7 waited for the name write of memory 5\n"
                                    << unit_->console_tail();
    EXPECT_TRUE(fields_while_held) << "the fields stopped while the name write was held: " << fields() - before;
    EXPECT_TRUE(a_ok);
    EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/mems/vx007.mem")));
    EXPECT_EQ(slurp(unit_->host_path(user_data + "/mems/vx005.name")).size(), 36u);
}

// Two usb_action imports, of memory 5 and of clip 3, stopped inside their
// commits: a unit starts beside them and opens its ports, deletes, recalls
// and saves other memories, saves a still, loads a logo and another clip,
// and a standard change stops a load of the held clip at once. The recall
// of memory 5 waits until its writer is gone.
TEST_F(ItemLocks, ImportsStoppedInsideTheirCommitsHoldUpOnlyTheirOwnItems)
{
    vxsim_unit::options opt;
    for (int f = 0; f < 3; ++f) {
        opt.files[user_data + "/clips/clip003_00" + std::to_string(f) + ".pic"] = clip_frame(frame_word(1, f));
        opt.files[user_data + "/clips/clip004_00" + std::to_string(f) + ".pic"] = clip_frame(frame_word(4, f));
    }
    opt.files[user_data + "/logos/logo002.pic"] = logo_picture(0x2aaaaaaau);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    {
        panel::command_link link;
        ASSERT_NO_FATAL_FAILURE(connect(link));
        ASSERT_TRUE(link.set_values({{auto_save, 0}}));
        ASSERT_EQ(run(link, memories, 7, cmd_save), 0) << unit_->console_tail();
        ASSERT_EQ(run(link, memories, 8, cmd_save), 0) << unit_->console_tail();
        ASSERT_EQ(run(link, memories, 0, cmd_save), 0) << unit_->console_tail();  // no auto-save at the next start
    }
    unit_->stop();
    const fs::path mems = unit_->host_path(user_data + "/mems");
    const fs::path stick = work_ / "stick" / stick_tree;
    save(stick / "mems/vx005.mem", slurp(mems / "vx008.mem"));
    save(stick / "mems/input_names005.mem", slurp(mems / "input_names008.mem"));
    save(stick / "mems/vx005.name", std::string(36, '\0'));
    for (int f = 0; f < 3; ++f)
        save(stick / ("clips/clip003_00" + std::to_string(f) + ".pic"), clip_frame(frame_word(2, f)));
    ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005", work_ / "stick"));
    ASSERT_NO_FATAL_FAILURE(stop_inside_commit(2, "clips", ".vxcommit-clip003", work_ / "stick"));

    ASSERT_TRUE(unit_->restart()) << unit_->error();
    ASSERT_NO_FATAL_FAILURE(until_ports());
    for (const std::string record : {"/mems/.vxcommit-vx005", "/clips/.vxcommit-clip003"})
        EXPECT_TRUE(unit_->wait_for(console_line::item_changed_elsewhere.text((user_data + record).c_str()), 10s))
            << record << "\n"
            << unit_->console_tail();
    panel::command_link link;
    ASSERT_NO_FATAL_FAILURE(connect(link));
    ASSERT_TRUE(link.set_values({{auto_save, 0}}));
    ASSERT_NO_FATAL_FAILURE(after_auto_load(link));

    // What the stopped writers hold up: nothing of another item.
    EXPECT_EQ(run(link, memories, 7, cmd_delete, 0, 10s), 0) << unit_->console_tail();
    EXPECT_EQ(run(link, memories, 8, cmd_load, 0, 10s), 0) << unit_->console_tail();
    EXPECT_EQ(run(link, memories, 9, cmd_save, 0, 10s), 0) << unit_->console_tail();
    EXPECT_EQ(run(link, stills, 40, cmd_save, 0, 10s), 0) << unit_->console_tail();
    EXPECT_EQ(run(link, logos, 2, cmd_load, 0, 10s), 0) << unit_->console_tail();

    // A load of the held clip waits for its writer (a standard change stops
    // it at once), the fields go on, and the standard change's auto-load of
    // the held clip holds up no other load.
    std::size_t mark = unit_->line_count();
    ASSERT_TRUE(request(link, clips, 3, cmd_load));
    const std::string clip_held = console_line::held_load_waits.text("Clip", 3);
    ASSERT_TRUE(unit_->wait_for(clip_held, 30s, mark)) << unit_->console_tail();
    mark = unit_->line_count();
    const uint32_t standard = value(link, video_standard) == 2 ? 5 : 2;
    ASSERT_TRUE(link.set_values({{video_standard, standard}}));
    EXPECT_TRUE(unit_->wait_for(console_line::set_standard.text(standard), 30s, mark)) << unit_->console_tail();
    EXPECT_GE(answer(link, clips, 10s), 0) << unit_->console_tail();
    const unsigned long before = fields();
    EXPECT_TRUE(vxtest::eventually([&] { return fields() >= before + 25; }, 30s)) << fields() << " " << before << "\n"
                                                                                  << unit_->console_tail();
    EXPECT_EQ(unit_->count(console_line::cancelled_load_did_not_stop.text()), 0u) << unit_->console_tail();
    // The standard change's own load of the remembered clip waits for its
    // writer and gives way to clip 4's load, so that it cannot load over it.
    EXPECT_TRUE(unit_->wait_line(
        [](const std::string& l) {
            return l == console_line::auto_load_clip.text() || l == console_line::auto_load_clip_skip.text();
        },
        mark, 30s))
        << unit_->console_tail();
    EXPECT_GE(run(link, clips, 4, cmd_load, 0, 10s), 0) << unit_->console_tail();
    EXPECT_EQ(value(link, clip_valid), 1u) << unit_->console_tail();

    // A panel's name write of the held memory is refused after the bound,
    // never left waiting for the stopped writer.
    {
        panel::command_link namer;
        ASSERT_NO_FATAL_FAILURE(connect(namer));
        namer.set_reply_timeout(90000);
        std::vector<uint32_t> w = {0, 5, 3};  // memory 5, three units
        for (int k = 0; k < 8; ++k)
            w.push_back(k == 0 ? 0x00420041u : k == 1 ? 0x43u : 0u);  // "ABC"
        std::vector<uint8_t> reply;
        const std::size_t name_mark = unit_->line_count();
        EXPECT_FALSE(namer.call(write_name_file, w, reply));
        EXPECT_TRUE(unit_->wait_line(
            [](const std::string& l) {
                return l.find(console_line::item_held_not_written.text("vx005.name")) != std::string::npos;
            },
            name_mark, 10s))
            << unit_->console_tail();
    }

    // The recall of memory 5 waits for its writer, and is done once it is gone.
    const std::size_t held_mark = unit_->line_count();
    ASSERT_TRUE(request(link, memories, 5, cmd_load));
    EXPECT_TRUE(memory_5_waits(held_mark)) << unit_->console_tail();
    EXPECT_EQ(value(link, memories.command()), cmd_load) << "the command waits in its block";
    for (pid_t p : writers_)
        vxtest::kill_now(p);
    writers_.clear();
    const int recall = answer(link, memories, 20s);
    EXPECT_TRUE(recall == 0 || recall == 1) << recall << "\n" << unit_->console_tail();
    EXPECT_FALSE(fs::exists(mems / ".vxcommit-vx005")) << "the recall settles the memory first";
}

// A stick import replaces clip 3 (120 frames, with 30 new ones) while the
// unit loads it: the store holds one whole version, under its own length.
TEST_F(ItemLocks, AClipReplacedWhileItLoadsLoadsOneWholeVersion)
{
    constexpr int old_frames = 120, new_frames = 30;
    vxsim_unit::options opt;
    put_clip_3(opt, old_frames, 1);
    char name[64];
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link link;
    ASSERT_NO_FATAL_FAILURE(connect(link));
    const fs::path stick = work_ / "stick" / stick_tree;
    for (int f = 0; f < new_frames; ++f) {
        std::snprintf(name, sizeof name, "clips/clip003_%03d.pic", f);
        save(stick / name, clip_frame(frame_word(2, f)));
    }
    save(stick / "clips/clip003.name", std::string(36, '\0'));
    ASSERT_NO_FATAL_FAILURE(after_auto_load(link));

    ASSERT_NO_FATAL_FAILURE(import_while_loading(link, "", old_frames, new_frames));
}

// Panel A loads clip 3; while it loads, panel B writes a delete of clip 3
// into the same block and waits for its answer: the delete is done after
// the load, and B reads its own result.
TEST_F(ItemLocks, ASecondRequesterOnTheClipBlockHasItsCommandRunAfterTheFirst)
{
    vxsim_unit::options opt;
    put_clip_3(opt, 40, 1);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(two_panels(a, b));
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(request(a, clips, 3, cmd_load));
    ASSERT_TRUE(unit_->wait_for(console_wait::clip_3_load_frame_1, 30s, mark)) << unit_->console_tail();
    ASSERT_TRUE(b.set_values({{clips.result(), 7}}));
    ASSERT_TRUE(request(b, clips, 3, cmd_delete));
    EXPECT_EQ(answer(b, clips, 60s), 0) << unit_->console_tail();
    EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/clips/clip003_000.pic"))) << unit_->console_tail();
    // The console may come a little after the files.
    EXPECT_TRUE(unit_->wait_for(console_wait::clip_delete_command, 30s, mark)) << unit_->console_tail();
}

// Temporaries named after a process that runs now but did not make them
// (this test, pid 1), in the old form or with another boot's identity, are
// removed at start-up; only one that names this very process stays.
TEST_F(ItemLocks, StartUpRemovesTemporariesOfAnyProcessThatDoesNotRunNow)
{
    const std::string me = std::to_string(getpid());
    const std::string stills = user_data + "/stills/";
    const std::string removed[] = {
        ".vxtmp-" + me + ".7-still-still005.pic",
        ".vxtmp-1.3-still-still006.pic",
        ".vxtmp-" + me + ".8.0123456789abcdefs42-still-still007.pic",
    };
    const std::string kept = ".vxtmp-" + me + ".9." + own_identity() + "-still-still008.pic";
    vxsim_unit::options opt;
    for (const std::string& n : removed)
        opt.files[stills + n] = std::string(4096, 'x');
    opt.files[stills + kept] = "this process's";
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    for (const std::string& n : removed) {
        EXPECT_FALSE(fs::exists(unit_->host_path(stills + n))) << n;
        EXPECT_NE(unit_->count(console_line::removed_unfinished_write.text((stills + n).c_str())), 0u)
            << unit_->console_tail();
    }
    EXPECT_TRUE(fs::exists(unit_->host_path(stills + kept))) << kept;
}

// Each block's delete of item 5 is held up by the card in its commit. Panel
// B meanwhile writes only the number 6, and then the number 7 and the same
// command: the delete takes item 5 and only it, item 6 stays, and B's
// delete of item 7 runs after, once; each reads its answer.
TEST_F(ItemLocks, ASecondRequesterDuringARunningCommandChangesNothingOfItAndHasItsOwnRunAfter)
{
    const struct {
        const char* name;
        block b;
        uint32_t remove;
        const char* pattern;  // the item file of number n, %03d
    } kinds[] = {
        {"memories", memories, cmd_delete, "/mems/vx%03d.mem"},
        {"stills", stills, 4, "/stills/still%03d.pic"},
        {"clips", clips, cmd_delete, "/clips/clip%03d_000.pic"},
        {"logos", logos, cmd_delete, "/logos/logo%03d.pic"},
        {"animated logos", ani_logos, cmd_delete, "/ani_logos/ani_logo%03d_000.pic"},
    };
    const auto file = [](const char* pattern, int n) {
        char p[64];
        std::snprintf(p, sizeof p, pattern, n);
        return user_data + p;
    };
    vxsim_unit::options opt;
    for (const auto& k : kinds)
        for (int n : {5, 6, 7})
            opt.files[file(k.pattern, n)] = "item " + std::to_string(n);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_TRUE(a.set_values({{auto_save, 0}}));
    ASSERT_NO_FATAL_FAILURE(after_auto_load(a));
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string five = file(k.pattern, 5);
        ASSERT_EQ(unit_->command("fault rename 1 wait3000 " + fs::path(five).filename().string()), "ok");
        ASSERT_TRUE(request(a, k.b, 5, k.remove));
        // The commit is held from the moment its fault is used up.
        ASSERT_TRUE(vxtest::eventually([&] { return unit_->command("fault") == "none"; }, 30s))
            << unit_->console_tail();
        ASSERT_TRUE(b.set_values({{k.b.number(), 6}}));
        ASSERT_TRUE(request(b, k.b, 7, k.remove));
        EXPECT_EQ(answer(a, k.b, 60s), 0) << unit_->console_tail();
        EXPECT_EQ(answer(b, k.b, 60s), 0) << unit_->console_tail();
        EXPECT_FALSE(fs::exists(unit_->host_path(five)));
        EXPECT_TRUE(fs::exists(unit_->host_path(file(k.pattern, 6)))) << "a number written alone runs nothing";
        EXPECT_FALSE(fs::exists(unit_->host_path(file(k.pattern, 7)))) << "the second delete was lost";
        EXPECT_FALSE(shown(a, k.b, 5));
        EXPECT_TRUE(shown(a, k.b, 6)) << "the delete of 5 cleared the bit of 6";
        EXPECT_FALSE(shown(a, k.b, 7));
    }
}

// A delete of memory 5 waits in its block while a stopped import holds the
// memory. Panel B writes only the number 6, then a delete of memory 7: once
// the writer is gone, memory 5 is deleted, then memory 7, and memory 6 stays.
TEST_F(ItemLocks, ASecondRequesterDuringAHeldMemoryCommandChangesNothingOfIt)
{
    vxsim_unit::options opt;
    for (int n : {5, 6, 7})
        opt.files[user_data + "/mems/vx00" + std::to_string(n) + ".mem"] = "memory " + std::to_string(n);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    const fs::path stick = work_ / "stick" / stick_tree;
    save(stick / "mems/vx005.mem", "memory 5 again");
    {
        panel::command_link link;
        ASSERT_NO_FATAL_FAILURE(connect(link));
        ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005", work_ / "stick"));
    }
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_TRUE(a.set_values({{auto_save, 0}}));
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(request(a, memories, 5, cmd_delete));
    ASSERT_TRUE(memory_5_waits(mark)) << unit_->console_tail();
    ASSERT_TRUE(b.set_values({{memories.number(), 6}}));
    const unsigned long at = fields();
    ASSERT_TRUE(vxtest::eventually([&] { return fields() >= at + 10; }, 30s));
    ASSERT_TRUE(request(b, memories, 7, cmd_delete));
    ASSERT_TRUE(vxtest::eventually([&] { return fields() >= at + 20; }, 30s));
    EXPECT_TRUE(fs::exists(unit_->host_path(user_data + "/mems/vx006.mem"))) << unit_->console_tail();
    EXPECT_TRUE(fs::exists(unit_->host_path(user_data + "/mems/vx007.mem"))) << "ran before the held delete";
    for (pid_t p : writers_)
        vxtest::kill_now(p);
    writers_.clear();
    EXPECT_EQ(answer(a, memories, 30s), 0) << unit_->console_tail();
    EXPECT_EQ(answer(b, memories, 30s), 0) << unit_->console_tail();
    EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/mems/vx005.mem"))) << unit_->console_tail();
    EXPECT_TRUE(fs::exists(unit_->host_path(user_data + "/mems/vx006.mem")));
    EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/mems/vx007.mem")));
    EXPECT_TRUE(shown(a, memories, 6));
    EXPECT_FALSE(shown(a, memories, 5));
}

// A save of memory 5 waits on the file thread while a stopped import holds
// the memory, and gives up after the bound; panel B's recall of memory 6,
// written meanwhile, runs after it and reaches the air.
TEST_F(ItemLocks, ARecallWrittenWhileASaveOfAHeldMemoryWaitsRunsAfterIt)
{
    const uint32_t program_source = id(2, 148);
    vxsim_unit::options opt;
    opt.files[user_data + "/mems/vx006.mem"] = vxtest::memory_file({{program_source, 6}});
    opt.files[user_data + "/mems/vx005.mem"] = "memory 5";
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    save(work_ / "stick" / stick_tree / "mems/vx005.mem", "memory 5 again");
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_TRUE(a.set_values({{auto_save, 0}, {program_source, 1}}));
    ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005", work_ / "stick"));
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(request(a, memories, 5, cmd_save));
    ASSERT_TRUE(unit_->wait_for(console_line::memory_writing.text(1559), 30s, mark)) << unit_->console_tail();
    ASSERT_TRUE(request(b, memories, 6, cmd_load));
    EXPECT_EQ(answer(b, memories, 90s), 0) << unit_->console_tail();
    EXPECT_EQ(value(a, memories.result()), 1u) << "A reads its own save's result: not saved\n"
                                               << unit_->console_tail(400);
    EXPECT_EQ(value(b, program_source), 6u) << "the recall never reached the air\n" << unit_->console_tail();
    EXPECT_TRUE(unit_->wait_line(
        [](const std::string& l) { return l.rfind(console_line::memory_not_saved.starts("mems/vx005"), 0) == 0; }, mark,
        0ms))
        << unit_->console_tail();
}

// A load of item 3 waits in its block while a stopped import holds the
// item; panel B writes the same command for item 4 (into the other buffer).
// B's load waits behind the first, and once the writer is gone both run,
// each on its own number.
TEST_F(ItemLocks, ASecondRequesterDuringAHeldLoadHasItsOwnLoadRunAfter)
{
    const uint32_t still_0_number = id(4, 17), still_1_number = id(4, 19), still_1_loaded = id(4, 18);
    const struct {
        const char* name;
        block b;
        int type;  // usb_action's
        const char* folder;
        uint32_t b_buffer;
    } kinds[] = {{"stills", stills, 1, "stills", 1}, {"clips", clips, 2, "clips", 0}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        vxsim_unit::options opt;
        if (k.type == 1) {
            for (int n : {3, 4})
                opt.files[user_data + "/stills/still00" + std::to_string(n) + ".pic"] = vxtest::still_picture(n);
        } else {
            put_clip_3(opt, 3, 1);
            for (int f = 0; f < 3; ++f)
                opt.files[user_data + "/clips/clip004_00" + std::to_string(f) + ".pic"] = clip_frame(frame_word(4, f));
        }
        ASSERT_NO_FATAL_FAILURE(boot(opt));
        fs::remove_all(work_ / "stick");
        const fs::path stick = work_ / "stick" / stick_tree;
        if (k.type == 1)
            save(stick / "stills/still003.pic", vxtest::still_picture(33));
        else
            for (int f = 0; f < 3; ++f)
                save(stick / ("clips/clip003_00" + std::to_string(f) + ".pic"), clip_frame(frame_word(2, f)));
        panel::command_link a, b;
        ASSERT_NO_FATAL_FAILURE(two_panels(a, b));
        const std::string record = std::string(k.type == 1 ? ".vxcommit-still003" : ".vxcommit-clip003");
        ASSERT_NO_FATAL_FAILURE(stop_inside_commit(k.type, k.folder, record, work_ / "stick"));

        const std::size_t mark = unit_->line_count();
        ASSERT_TRUE(request(a, k.b, 3, cmd_load, 0));
        ASSERT_TRUE(unit_->wait_for(k.type == 1 ? console_line::still_load.text(0) : console_line::clip_load.text(3, 0),
                                    30s, mark))
            << unit_->console_tail();
        EXPECT_TRUE(unit_->wait_for(console_line::held_load_waits.text(k.type == 1 ? "Still" : "Clip", 3), 10s, mark))
            << unit_->console_tail();
        ASSERT_TRUE(request(b, k.b, 4, cmd_load, k.b_buffer));
        const unsigned long at = fields();
        ASSERT_TRUE(vxtest::eventually([&] { return fields() >= at + 20; }, 30s));
        EXPECT_EQ(value(b, k.b.command()), cmd_load) << "B's load is not done while the first waits";
        for (pid_t p : writers_)
            vxtest::kill_now(p);
        writers_.clear();
        EXPECT_EQ(answer(b, k.b, 60s) >= 0, true) << unit_->console_tail();
        if (k.type == 1) {
            EXPECT_EQ(value(a, k.b.result()), 0u) << unit_->console_tail();
            EXPECT_EQ(value(a, still_0_number), 3u);
            EXPECT_EQ(value(a, still_1_number), 4u) << unit_->console_tail();
            EXPECT_EQ(value(a, still_1_loaded), 1u);
        } else {
            EXPECT_EQ(value(a, clip_number), 4u) << unit_->console_tail();
            EXPECT_EQ(value(a, clip_valid), 1u);
            EXPECT_TRUE(store_holds(4, 3));
            EXPECT_TRUE(unit_->wait_for(console_line::clip_load_frame.text(3, 2), 0ms, mark)) << "the first load ran";
        }
        unit_.reset();
    }
}

// Panel A's save or delete of item 3 waits in its block while a stopped
// import holds the item. Panel B writes a command into the same block
// behind it and then one into another media block: B's other command is
// done while A's waits, and no stills command is said triggered more than
// once. Once the writer is gone A's command runs and then B's behind it,
// in that order (the still left shows it); left held, A's gives up after
// the bound with the line it always had and answers 1.
TEST_F(ItemLocks, AHeldSaveOrDeleteHoldsUpNoOtherMediaBlockAndKeepsItsPlace)
{
    struct kind_files {
        block b;
        int type;  // usb_action's
        const char* folder;
        const char* what;     // as the console names the kind
        const char* pattern;  // the item's main file, %03d
    };
    const kind_files still_kind{stills, 1, "stills", "Still", "/stills/still%03d.pic"},
        clip_kind{clips, 2, "clips", "Clip", "/clips/clip%03d_000.pic"},
        logo_kind{logos, 3, "logos", "Logo", "/logos/logo%03d.pic"},
        ani_kind{ani_logos, 4, "ani_logos", "Animated logo", "/ani_logos/ani_logo%03d_000.pic"};
    struct order {
        block b;
        uint32_t command;  // 0: none
        uint32_t number;
    };
    constexpr uint32_t still_delete = 4;
    const struct {
        const char* name;
        const kind_files* held;
        uint32_t command;  // A's, of item 3
        order behind;      // B's, in the same block after A's
        order other;       // B's, in another block
        bool released;
        bool item_3_left;  // item 3's main file is there at the end
    } cases[] = {
        {"still save", &still_kind, cmd_save, {stills, still_delete, 3}, {clips, cmd_delete, 4}, true, false},
        {"still delete", &still_kind, still_delete, {stills, cmd_save, 3}, {logos, cmd_load, 4}, true, true},
        {"clip delete", &clip_kind, cmd_delete, {clips, cmd_delete, 5}, {stills, cmd_save, 40}, true, false},
        {"logo delete", &logo_kind, cmd_delete, {logos, cmd_delete, 5}, {ani_logos, cmd_delete, 4}, true, false},
        {"animated logo delete",
         &ani_kind,
         cmd_delete,
         {ani_logos, cmd_delete, 5},
         {clips, cmd_delete, 4},
         true,
         false},
        {"still save left held", &still_kind, cmd_save, {stills, 0, 0}, {logos, cmd_load, 4}, false, true},
    };
    const auto file = [](const kind_files& k, int n) {
        char p[64];
        std::snprintf(p, sizeof p, k.pattern, n);
        return user_data + p;
    };
    const auto picture = [](const kind_files& k, int n) {
        const uint32_t v = static_cast<uint32_t>(n);
        return k.type == 1 ? vxtest::still_picture(v) : k.type == 2 ? clip_frame(frame_word(v, 0)) : logo_picture(v);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kind_files& k = *c.held;
        vxsim_unit::options opt;
        for (const kind_files* each : {&still_kind, &clip_kind, &logo_kind, &ani_kind})
            for (int n : {3, 4, 5})
                opt.files[file(*each, n)] = picture(*each, n);
        ASSERT_NO_FATAL_FAILURE(boot(opt));
        fs::remove_all(work_ / "stick");
        save(work_ / "stick" / stick_tree / fs::path(file(k, 3)).lexically_relative(user_data), picture(k, 33));
        panel::command_link a, b;
        ASSERT_NO_FATAL_FAILURE(two_panels(a, b));
        const std::string stem = fs::path(file(k, 3)).stem().string();
        const std::string key = std::string(k.folder) + "/" + stem.substr(0, stem.find('_', stem.size() - 4));
        ASSERT_NO_FATAL_FAILURE(
            stop_inside_commit(k.type, k.folder, ".vxcommit-" + key.substr(key.find('/') + 1), work_ / "stick"));

        const std::size_t mark = unit_->line_count();
        const char* done = c.command == cmd_save && k.type == 1 ? "saved" : "deleted";
        const std::string given_up = console_line::held_change_given_up.text(k.what, key.c_str(), done, key.c_str());
        ASSERT_TRUE(request(a, k.b, 3, c.command));
        EXPECT_TRUE(unit_->wait_for(console_line::held_change_waits.text(k.what, 3, done), 10s, mark))
            << unit_->console_tail();
        if (c.behind.command != 0) {
            ASSERT_TRUE(request(b, k.b, c.behind.number, c.behind.command));
        }
        EXPECT_EQ(run(b, c.other.b, c.other.number, c.other.command, 0, 90s), 0) << unit_->console_tail();
        EXPECT_FALSE(unit_->wait_for(given_up, 0ms, mark)) << "B's other command waited for the held one";
        EXPECT_TRUE(value(a, k.b.command()) != 0 && value(a, k.b.busy()) == 1)
            << "A's command ended before its item was free\n"
            << unit_->console_tail();
        const std::vector<std::string> lines = unit_->lines_from(mark);
        const auto triggered = std::count(lines.begin(), lines.end(), console_line::triggering_still_command.text());
        const int still_commands = (k.type == 1 ? 2 : 0) + (c.other.b.group == stills.group ? 1 : 0);
        EXPECT_LE(triggered, still_commands) << "a stills command said triggered on every field it waited";

        if (c.released) {
            for (pid_t p : writers_)
                vxtest::kill_now(p);
            writers_.clear();
            EXPECT_EQ(answer(a, k.b, 60s), 0) << unit_->console_tail();
            EXPECT_EQ(answer(b, k.b, 60s), 0) << unit_->console_tail();
            EXPECT_FALSE(unit_->wait_for(given_up, 0ms, mark)) << unit_->console_tail();
            if (k.type != 1) {
                EXPECT_FALSE(fs::exists(unit_->host_path(file(k, 5)))) << "B's command behind it was lost";
            }
        } else {
            EXPECT_EQ(answer(a, k.b, 90s), 1) << unit_->console_tail();
            EXPECT_TRUE(unit_->wait_for(given_up, 10s, mark)) << unit_->console_tail();
        }
        EXPECT_EQ(fs::exists(unit_->host_path(file(k, 3))), c.item_3_left) << unit_->console_tail();
        EXPECT_EQ(shown(a, k.b, 3), c.item_3_left);
        for (pid_t p : writers_)
            vxtest::kill_now(p);
        writers_.clear();
        unit_.reset();
    }
}

// Panel B's still commands, each written while panel A's load of a clip of
// 120 frames keeps the stills thread, with the fields stepped meanwhile:
// the field job says it triggers each once, however many fields it waits.
TEST_F(ItemLocks, AStillCommandWaitingForTheStillsThreadIsSaidTriggeredOnce)
{
    constexpr int frames = 120;
    vxsim_unit::options opt;
    put_clip_3(opt, frames, 1);
    for (int n : {3, 4})
        opt.files[user_data + "/stills/still00" + std::to_string(n) + ".pic"] = vxtest::still_picture(n);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(two_panels(a, b));
    const uint32_t clip_progress = id(13, 6);
    const struct {
        const char* name;
        uint32_t command, number, buffer;
    } commands[] = {{"load", cmd_load, 3, 1}, {"save", cmd_save, 41, 0}, {"delete", 4, 4, 0}, {"clear", 5, 0, 1}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        std::size_t mark = unit_->line_count();
        ASSERT_TRUE(request(a, clips, 3, cmd_load));
        ASSERT_TRUE(unit_->wait_for(console_wait::clip_3_load_frame_1, 30s, mark)) << unit_->console_tail();
        ASSERT_EQ(unit_->command("fieldmode stepped"), "ok");
        mark = unit_->line_count();
        ASSERT_TRUE(request(b, stills, c.number, c.command, c.buffer));
        ASSERT_EQ(unit_->command("step 30", 120s), "ok");
        // The load still runs: every field stepped came while the still
        // command waited for the stills thread.
        const uint32_t progress = value(a, clip_progress);
        ASSERT_EQ(unit_->command("fieldmode paced"), "ok");
        EXPECT_GE(answer(b, stills, 60s), 0) << unit_->console_tail();
        EXPECT_GE(answer(a, clips, 60s), 0) << unit_->console_tail();
        ASSERT_LT((progress & 0xffffu) + 1, progress >> 16) << "the clip load ended before the fields were stepped";
        const std::vector<std::string> lines = unit_->lines_from(mark);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), console_line::triggering_still_command.text()), 1)
            << unit_->console_tail();
    }
}

// Clip 3 (version 1) is on air when an import of version 2 commits: held
// inside its commit and stopped, then let go on; or only slow. A load of
// clip 3 meanwhile waits for the commit: the store keeps playing version 1
// whole (a number written meanwhile changes nothing), and once the import
// is done the load takes version 2, whole.
TEST_F(ItemLocks, ALoadOfTheClipOnAirWaitsForAnImportsCommitAndThenLoadsItsVersion)
{
    constexpr int frames = 10;
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped, then let go on" : "slow");
        vxsim_unit::options opt;
        put_clip_3(opt, frames, 1);
        ASSERT_NO_FATAL_FAILURE(boot(opt));
        panel::command_link a, b;
        ASSERT_NO_FATAL_FAILURE(two_panels(a, b));
        char name[64];
        ASSERT_GE(run(a, clips, 3, cmd_load), 0) << unit_->console_tail();
        ASSERT_EQ(value(a, clip_valid), 1u);
        ASSERT_TRUE(store_holds(1, frames));

        const fs::path stick = work_ / "stick" / stick_tree;
        fs::remove_all(work_ / "stick");
        for (int f = 0; f < frames; ++f) {
            std::snprintf(name, sizeof name, "clips/clip003_%03d.pic", f);
            save(stick / name, clip_frame(frame_word(2, f)));
        }
        const fs::path record = unit_->host_path(user_data + "/clips/.vxcommit-clip003");
        const pid_t p =
            vxtest::start_import(unit_->root(), work_ / "stick", 2,
                                 std::string("rename 1 wait") + (stopped ? "8000" : "3000") + " user_data/clips",
                                 work_ / "import.log", false);
        ASSERT_GT(p, 0);
        writers_.push_back(p);
        ASSERT_TRUE(vxtest::eventually([&] { return fs::exists(record); }, 60s)) << slurp(work_ / "import.log");
        if (stopped) {
            ASSERT_EQ(kill(p, SIGSTOP), 0);
        }

        const std::size_t mark = unit_->line_count();
        ASSERT_TRUE(request(a, clips, 3, cmd_load));
        ASSERT_TRUE(unit_->wait_for(console_line::held_load_waits.text("Clip", 3), 30s, mark)) << unit_->console_tail();
        ASSERT_TRUE(b.set_values({{clips.number(), 4}}));
        EXPECT_EQ(value(a, clip_valid), 1u) << "the clip on air went off while the load waited";
        EXPECT_TRUE(store_holds(1, frames));
        if (stopped) {
            const unsigned long at = fields();
            ASSERT_TRUE(vxtest::eventually([&] { return fields() >= at + 50; }, 30s));
            EXPECT_EQ(value(a, clip_valid), 1u) << unit_->console_tail();
            EXPECT_TRUE(store_holds(1, frames));
            ASSERT_EQ(kill(p, SIGCONT), 0);
        }
        EXPECT_EQ(vxtest::finish(p), 0) << slurp(work_ / "import.log");
        writers_.clear();
        EXPECT_GE(answer(a, clips, 60s), 0) << unit_->console_tail();
        EXPECT_EQ(value(a, clip_valid), 1u) << unit_->console_tail();
        EXPECT_EQ(value(a, clip_number), 3u);
        EXPECT_EQ(value(a, clip_frames), static_cast<uint32_t>(frames));
        EXPECT_TRUE(store_holds(2, frames)) << unit_->console_tail();
        unit_.reset();
    }
}

// The clip auto-load of a standard change of another raster family comes
// between a panel's number write (4) and its delete command: the delete
// takes clip 4, the auto-load loads the remembered clip 3, and neither
// touches the other.
TEST_F(ItemLocks, TheUnitsOwnClipLoadBetweenAPanelsNumberAndCommandTakesNeither)
{
    vxsim_unit::options opt;
    for (int f = 0; f < 5; ++f) {
        opt.files[user_data + "/clips/clip003_00" + std::to_string(f) + ".pic"] = clip_frame(frame_word(1, f));
        opt.files[user_data + "/clips/clip004_00" + std::to_string(f) + ".pic"] = clip_frame(frame_word(4, f));
    }
    opt.env["VXSIM_FIELDS"] = "stepped";
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link link;
    ASSERT_NO_FATAL_FAILURE(connect(link));
    ASSERT_TRUE(link.set_values({{auto_save, 0}}));
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            return unit_->command("step 10", 120s) == "ok" && unit_->line_count() > 0 &&
                   unit_->count(console_line::delayed_still_auto_load.text()) > 0;
        },
        120s));
    const auto step_until_idle = [&] {
        return vxtest::eventually(
            [&] {
                std::vector<panel::pair> got;
                return unit_->command("step 2", 120s) == "ok" &&
                       link.get_values({clips.command(), clips.busy()}, got) && got.size() == 2 && got[0].value == 0 &&
                       got[1].value == 0;
            },
            120s);
    };
    ASSERT_TRUE(step_until_idle()) << unit_->console_tail();
    ASSERT_TRUE(request(link, clips, 3, cmd_load));
    ASSERT_TRUE(step_until_idle()) << unit_->console_tail();
    ASSERT_EQ(value(link, clip_valid), 1u) << unit_->console_tail();

    ASSERT_TRUE(link.set_values({{clips.number(), 4}}));
    const std::size_t mark = unit_->line_count();
    const uint32_t standard = value(link, video_standard) == 2 ? 5 : 2;
    ASSERT_TRUE(link.set_values({{video_standard, standard}}));
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            return unit_->command("step 1", 120s) == "ok" &&
                   unit_->wait_for(console_line::auto_load_clip.text(), 0ms, mark).has_value();
        },
        120s))
        << unit_->console_tail();
    ASSERT_TRUE(link.set_values({{clips.command(), cmd_delete}}));
    ASSERT_TRUE(step_until_idle()) << unit_->console_tail();
    EXPECT_EQ(value(link, clips.result()), 0u);
    EXPECT_TRUE(fs::exists(unit_->host_path(user_data + "/clips/clip003_000.pic"))) << "the clip on air was deleted";
    EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/clips/clip004_000.pic"))) << unit_->console_tail();
    EXPECT_EQ(value(link, clip_number), 3u);
    EXPECT_EQ(value(link, clip_valid), 1u) << unit_->console_tail();
}

// The lock folder cannot keep the items' locks: a file in its place, a
// pipe under clip 3's lock name, or a "/tmp" with no room for a new lock
// file (in the unit and in the imports beside it). The unit says so once,
// naming the folder; a clip replaced by an import while it loads is still
// loaded as one whole version, and an import of memory 5 stopped inside its
// commit holds up no delete of memory 7.
TEST_F(ItemLocks, ALockFolderThatCannotKeepTheLocksIsSaidOnceAndNoClipLoadsMixed)
{
    constexpr int old_frames = 60, new_frames = 30;
    std::string no_room;
    for (int k = 1; k <= 40; ++k)
        no_room += std::string(k > 1 ? ";" : "") + "create 1 ENOSPC vxproc-item-locks";  // every new lock file
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::string fault;
    } states[] = {
        {"a file in its place",
         [](const fs::path& root) {
             fs::create_directories(root / "tmp");
             std::ofstream(root / "tmp/vxproc-item-locks") << "not a folder";
         },
         ""},
        {"a pipe under the lock's name",
         [](const fs::path& root) {
             const fs::path clips_dir = root / "home/tarvos2/user_data/clips";
             struct stat st {};
             ASSERT_EQ(stat(clips_dir.c_str(), &st), 0);
             fs::create_directories(root / "tmp/vxproc-item-locks");
             const std::string name = "home_tarvos2_user_data_clips." + std::to_string(st.st_dev) + "." +
                                      std::to_string(st.st_ino) + "=clip003";
             ASSERT_EQ(mkfifo((root / "tmp/vxproc-item-locks" / name).c_str(), 0644), 0);
         },
         ""},
        {"no room", {}, no_room},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        vxsim_unit::options opt;
        put_clip_3(opt, old_frames, 1);
        for (const char* m : {"/mems/vx005.mem", "/mems/vx007.mem"})
            opt.files[user_data + m] = m;
        char name[64];
        opt.prepare = state.prepare;
        if (!state.fault.empty())
            opt.env["VXSIM_FAULT"] = state.fault;
        ASSERT_NO_FATAL_FAILURE(boot(opt));
        panel::command_link link;
        ASSERT_NO_FATAL_FAILURE(connect(link));
        fs::remove_all(work_ / "stick");
        const fs::path stick = work_ / "stick" / stick_tree;
        for (int f = 0; f < new_frames; ++f) {
            std::snprintf(name, sizeof name, "clips/clip003_%03d.pic", f);
            save(stick / name, clip_frame(frame_word(2, f)));
        }
        save(stick / "mems/vx005.mem", "memory 5 again");
        ASSERT_NO_FATAL_FAILURE(after_auto_load(link));
        ASSERT_NO_FATAL_FAILURE(import_while_loading(link, state.fault, old_frames, new_frames));
        ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005", work_ / "stick", state.fault));
        EXPECT_EQ(run(link, memories, 7, cmd_delete, 0, 10s), 0) << unit_->console_tail();
        EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/mems/vx007.mem")));
        for (pid_t p : writers_)
            vxtest::kill_now(p);
        writers_.clear();
        std::size_t said = 0;
        for (std::size_t i = 0; i < unit_->line_count(); ++i)
            if (unit_->wait_line(
                    [](const std::string& l) {
                        return l.rfind(console_line::item_locks_kept_beside.starts("/tmp/vxproc-item-locks"), 0) == 0;
                    },
                    i, 0ms) == i)
                ++said;
        EXPECT_EQ(said, 1u) << unit_->console_tail();
        unit_.reset();
    }
}

// Two unit roots share one "/tmp": an import on the first, stopped inside
// its commit of clip 3, holds up no load of clip 3 on the second.
TEST_F(ItemLocks, UnitsOnTwoRootsThatShareTheirTmpDoNotLockEachOthersItems)
{
    const fs::path other = work_ / "other";
    fs::create_directories(other / "tmp");
    vxsim_unit::options opt;
    for (int f = 0; f < 3; ++f)
        opt.files[user_data + "/clips/clip003_00" + std::to_string(f) + ".pic"] = clip_frame(frame_word(1, f));
    opt.prepare = [&](const fs::path& root) { fs::create_symlink(other / "tmp", root / "tmp"); };
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    const fs::path stick = work_ / "stick" / stick_tree;
    for (int f = 0; f < 3; ++f)
        save(stick / ("clips/clip003_00" + std::to_string(f) + ".pic"), clip_frame(frame_word(2, f)));
    const pid_t p = vxtest::start_import(other, work_ / "stick", 2, "rename 1 wait99999 user_data/clips",
                                         work_ / "other.log", false);
    ASSERT_GT(p, 0);
    writers_.push_back(p);
    ASSERT_TRUE(
        vxtest::eventually([&] { return fs::exists(other / "home/tarvos2/user_data/clips/.vxcommit-clip003"); }, 60s))
        << slurp(work_ / "other.log");
    ASSERT_EQ(kill(p, SIGSTOP), 0);
    panel::command_link link;
    ASSERT_NO_FATAL_FAILURE(connect(link));
    ASSERT_NO_FATAL_FAILURE(after_auto_load(link));
    const std::size_t mark = unit_->line_count();
    EXPECT_GE(run(link, clips, 3, cmd_load, 0, 10s), 0) << unit_->console_tail();
    EXPECT_EQ(value(link, clip_valid), 1u) << unit_->console_tail();
    EXPECT_FALSE(unit_->wait_for(console_line::held_load_waits.text("Clip", 3), 0ms, mark)) << unit_->console_tail();
    EXPECT_TRUE(store_holds(1, 3));
}

}  // namespace
