// A writer that is slow or stopped holds up only the item it changes: the
// field job keeps its fields, start-up ends and opens its ports, and the
// commands for other items are done; a command for the held item waits for
// it. A clip load never plays two versions of a clip, a second requester's
// command in a busy media block runs after the first, and start-up removes
// the temporaries of any process that does not run now, whatever has its
// pid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "board/console_lines.h"
#include "system/helpers/item_unit.h"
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
constexpr block memories{8, false}, stills{10, true}, clips{13, true}, logos{15, true};
const uint32_t auto_save = id(1, 18), video_standard = id(1, 0);
const uint32_t clip_valid = id(4, 4), clip_frames = id(4, 7);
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
        ASSERT_TRUE(unit_->wait_for(console_line::delayed_still_auto_load, 60s)) << unit_->console_tail();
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

    // usb_action importing kind `type` from stick, held inside its commit (its
    // record written, the item's lock taken) and then stopped.
    void stop_inside_commit(int type, const std::string& folder, const std::string& record, const fs::path& stick)
    {
        const pid_t p = vxtest::start_import(unit_->root(), stick, type, "rename 1 wait99999 user_data/" + folder,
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
        EXPECT_TRUE(unit_->wait_for(user_data + record + console_line::item_changed_elsewhere_suffix, 10s))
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

    // A load of the held clip gives up after its bound (or a standard change
    // stops it at once), the fields go on, and the standard change's
    // auto-load of the held clip holds up no other load.
    ASSERT_TRUE(request(link, clips, 3, cmd_load));
    const std::size_t mark = unit_->line_count();
    const uint32_t standard = value(link, video_standard) == 2 ? 5 : 2;
    ASSERT_TRUE(link.set_values({{video_standard, standard}}));
    EXPECT_TRUE(unit_->wait_for(console_line::set_standard_prefix + std::to_string(standard), 30s, mark))
        << unit_->console_tail();
    EXPECT_GE(answer(link, clips, 10s), 0) << unit_->console_tail();
    const unsigned long before = fields();
    EXPECT_TRUE(vxtest::eventually([&] { return fields() >= before + 25; }, 30s)) << fields() << " " << before << "\n"
                                                                                  << unit_->console_tail();
    EXPECT_EQ(unit_->count(console_line::cancelled_load_did_not_stop), 0u) << unit_->console_tail();
    // The standard change's own load of the remembered clip is over before
    // clip 4 is asked for, so that it cannot load over clip 4.
    EXPECT_TRUE(unit_->wait_line(
        [](const std::string& l) {
            return l == console_line::auto_load_clip || l == console_line::auto_load_clip_skip;
        },
        mark, 30s))
        << unit_->console_tail();
    EXPECT_GE(answer(link, clips, 30s), 0) << unit_->console_tail();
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
                return l.find(std::string("vx005.name") + console_line::item_held_not_written_suffix) !=
                       std::string::npos;
            },
            name_mark, 10s))
            << unit_->console_tail();
    }

    // The recall of memory 5 waits for its writer, and is done once it is gone.
    const std::size_t held_mark = unit_->line_count();
    ASSERT_TRUE(request(link, memories, 5, cmd_load));
    EXPECT_TRUE(unit_->wait_line(
        [](const std::string& l) {
            return l.find(std::string("Memory 5") + console_line::memory_held_suffix) != std::string::npos;
        },
        held_mark, 10s))
        << unit_->console_tail();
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
    char name[64];
    for (int f = 0; f < old_frames; ++f) {
        std::snprintf(name, sizeof name, "/clips/clip003_%03d.pic", f);
        opt.files[user_data + name] = clip_frame(frame_word(1, f));
    }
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

    // The load runs (at least 20 ms a frame) when the import starts, and the
    // import's commit lands while it runs.
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(request(link, clips, 3, cmd_load));
    ASSERT_TRUE(unit_->wait_for(console_line::clip_3_load_frame_1, 30s, mark)) << unit_->console_tail();
    const pid_t p = vxtest::start_import(unit_->root(), work_ / "stick", 2, "", work_ / "import.log");
    ASSERT_GT(p, 0);
    writers_.push_back(p);
    ASSERT_GE(answer(link, clips, 60s), 0) << unit_->console_tail();
    EXPECT_EQ(vxtest::finish(p), 0) << slurp(work_ / "import.log") << unit_->console_tail();
    writers_.clear();

    const uint32_t count = value(link, clip_frames);
    ASSERT_EQ(value(link, clip_valid), 1u) << unit_->console_tail(200);
    ASSERT_TRUE(count == old_frames || count == new_frames) << count << "\n" << unit_->console_tail();
    const uint32_t version = count == old_frames ? 1 : 2;
    for (int f = 0; f < static_cast<int>(count); ++f)
        EXPECT_EQ(store_head(f), std::vector<uint32_t>(4, frame_word(version, f)))
            << "store frame " << f << " of a clip of " << count << "\n"
            << (f == 0 ? unit_->console_tail(200) : std::string());
}

// Panel A loads clip 3; while it loads, panel B writes a delete of clip 3
// into the same block and waits for its answer: the delete is done after
// the load, and B reads its own result.
TEST_F(ItemLocks, ASecondRequesterOnTheClipBlockHasItsCommandRunAfterTheFirst)
{
    vxsim_unit::options opt;
    char name[64];
    for (int f = 0; f < 40; ++f) {
        std::snprintf(name, sizeof name, "/clips/clip003_%03d.pic", f);
        opt.files[user_data + name] = clip_frame(frame_word(1, f));
    }
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_NO_FATAL_FAILURE(after_auto_load(a));
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(request(a, clips, 3, cmd_load));
    ASSERT_TRUE(unit_->wait_for(console_line::clip_3_load_frame_1, 30s, mark)) << unit_->console_tail();
    ASSERT_TRUE(b.set_values({{clips.result(), 7}}));
    ASSERT_TRUE(request(b, clips, 3, cmd_delete));
    EXPECT_EQ(answer(b, clips, 60s), 0) << unit_->console_tail();
    EXPECT_FALSE(fs::exists(unit_->host_path(user_data + "/clips/clip003_000.pic"))) << unit_->console_tail();
    // The console may come a little after the files.
    EXPECT_TRUE(unit_->wait_for(console_line::clip_delete_command, 30s, mark)) << unit_->console_tail();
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
        EXPECT_NE(unit_->count(console_line::removed_unfinished_write_prefix + stills + n), 0u)
            << unit_->console_tail();
    }
    EXPECT_TRUE(fs::exists(unit_->host_path(stills + kept))) << kept;
}

}  // namespace
