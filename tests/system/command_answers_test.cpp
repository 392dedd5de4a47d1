// Several requesters on one command block, each told the truth about its
// own command: a packet's number goes with its command whatever another
// panel writes at the same instant, a quick command reads done at once
// whatever another's held one does, and a command that never runs (refused
// by a full block, withdrawn by its own requester) never reads done.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "board/console_lines.h"
#include "panel/panel_client.h"
#include "system/helpers/basics.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/item_unit.h"
#include "system/helpers/memory_files.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/still_files.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"

namespace {

using namespace std::chrono_literals;
using vxtest::id;
using vxtest::save;
using vxtest::serial_peer;
using vxtest::vxsim_unit;
namespace fs = vxtest::fs;

const std::string user_data = "/home/tarvos2/user_data";
const std::string stick_tree = "Quellaron/qx7400/user_data/import";
constexpr uint32_t cmd_load = 1, cmd_save = 2;
// What a requester reads of its command that did not run.
constexpr int refused = 2, withdrawn = 4;

struct block {
    const char* name;
    uint32_t group;
    bool media;
    uint32_t remove;      // its delete command
    const char* pattern;  // an item's first file, by number
    uint32_t number() const { return id(group, 0); }
    uint32_t buffer() const { return id(group, 1); }
    uint32_t command() const { return id(group, media ? 2 : 1); }
    uint32_t busy() const { return id(group, media ? 3 : 2); }
    uint32_t result() const { return id(group, media ? 4 : 3); }
    std::string item(int n) const
    {
        char path[96];
        std::snprintf(path, sizeof path, pattern, n);
        return user_data + path;
    }
};
const block memories{"memories", 8, false, 3, "/mems/vx%03d.mem"};
const block stills{"stills", 10, true, 4, "/stills/still%03d.pic"};
const block clips{"clips", 13, true, 3, "/clips/clip%03d_000.pic"};
const block logos{"logos", 15, true, 3, "/logos/logo%03d.pic"};
const block ani_logos{"animated logos", 17, true, 3, "/ani_logos/ani_logo%03d_000.pic"};
const uint32_t auto_save = id(1, 18);

class CommandAnswers : public vxtest::item_unit_test {
protected:
    void boot(vxsim_unit::options opt)
    {
        ASSERT_NO_FATAL_FAILURE(item_unit_test::boot(std::move(opt)));
        ASSERT_NO_FATAL_FAILURE(until_ports());
    }
    // One packet: number (and buffer 0), then the command.
    static std::vector<panel::pair> packet(const block& b, uint32_t number, uint32_t command)
    {
        std::vector<panel::pair> p = {{b.number(), number}};
        if (b.media)
            p.push_back({b.buffer(), 0});
        p.push_back({b.command(), command});
        return p;
    }
    struct words {
        int command = -1, busy = -1, result = -1;
    };
    static words read(panel::command_link& link, const block& b)
    {
        std::vector<panel::pair> got;
        words w;
        if (link.get_values({b.command(), b.busy(), b.result()}, got) && got.size() == 3)
            w = {static_cast<int>(got[0].value), static_cast<int>(got[1].value), static_cast<int>(got[2].value)};
        return w;
    }
    // The link's command's result once it reads done; -1 when not within
    // limit.
    static int answer(panel::command_link& link, const block& b, std::chrono::milliseconds limit)
    {
        int result = -1;
        vxtest::eventually(
            [&] {
                const words w = read(link, b);
                if (w.command == 0 && w.busy == 0)
                    result = w.result;
                return result >= 0;
            },
            limit);
        return result;
    }
    bool exists(const std::string& board_path) { return fs::exists(unit_->host_path(board_path)); }
    // Past the start-up's auto-loads, which write their own commands.
    void settled(panel::command_link& link)
    {
        ASSERT_TRUE(unit_->wait_for(console_line::delayed_still_auto_load.text(), 60s)) << unit_->console_tail();
        ASSERT_TRUE(link.set_values({{auto_save, 0}}));
        for (const block* b : {&memories, &stills, &clips, &logos, &ani_logos})
            ASSERT_TRUE(vxtest::eventually([&] { return read(link, *b).busy == 0; }, 60s)) << b->name;
    }
    // usb_action importing kind type from one of the test's sticks, held
    // inside the commit of folder's record and stopped; it is writers_.back().
    void stop_inside_commit(int type, const std::string& folder, const std::string& record,
                            const std::string& stick = "stick")
    {
        const fs::path log = work_ / (stick + "-" + folder + ".log");
        const pid_t p = vxtest::start_import(unit_->root(), work_ / stick, type,
                                             "rename 1 wait99999 user_data/" + folder, log, false);
        ASSERT_GT(p, 0);
        writers_.push_back(p);
        ASSERT_TRUE(vxtest::eventually(
            [&] { return fs::exists(unit_->host_path(user_data + "/" + folder + "/" + record)); }, 60s))
            << vxtest::slurp(log);
        ASSERT_EQ(kill(p, SIGSTOP), 0);
    }
    // A unit with memories of these numbers (and its menu's files), a
    // stick with another memory 5, and three links past the start-up.
    void three_panels(std::initializer_list<int> numbers, bool menu, panel::command_link& a, panel::command_link& b,
                      panel::command_link& c)
    {
        vxsim_unit::options opt;
        opt.menu_files = menu;
        for (int n : numbers)
            opt.files[memories.item(n)] = vxtest::memory_file({});
        ASSERT_NO_FATAL_FAILURE(boot(opt));
        fs::remove_all(work_ / "stick");
        save(work_ / "stick" / stick_tree / "mems/vx005.mem", "memory 5 again");
        for (panel::command_link* l : {&a, &b, &c})
            ASSERT_NO_FATAL_FAILURE(connect(*l));
        ASSERT_NO_FATAL_FAILURE(settled(a));
    }
    void let_writers_go()
    {
        for (pid_t p : writers_)
            vxtest::kill_now(p);
        writers_.clear();
    }
};

// Two panels each send one packet [number, command] to the same block at
// the same instant, many times over: each command runs on its own packet's
// number, so both items are deleted and each panel reads success.
TEST_F(CommandAnswers, TwoPacketsAtOneInstantEachRunOnTheirOwnNumber)
{
    constexpr int rounds = 40, first = 100;
    const block* blocks[] = {&memories, &stills, &clips, &logos, &ani_logos};
    vxsim_unit::options opt;
    for (const block* b : blocks)
        for (int n = first; n < first + 2 * rounds; ++n)
            opt.files[b->item(n)] = "item";
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_NO_FATAL_FAILURE(settled(a));
    for (const block* k : blocks) {
        SCOPED_TRACE(k->name);
        for (int round = 0; round < rounds; ++round) {
            const int na = first + 2 * round, nb = na + 1;
            std::atomic<int> ready{0};
            std::atomic<bool> sent_b{false};
            std::thread other([&] {
                const auto p = packet(*k, static_cast<uint32_t>(nb), k->remove);
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                sent_b = b.set_values(p);
            });
            const auto p = packet(*k, static_cast<uint32_t>(na), k->remove);
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            const bool sent_a = a.set_values(p);
            other.join();
            ASSERT_TRUE(sent_a && sent_b.load());
            EXPECT_EQ(answer(a, *k, 60s), 0) << "round " << round << "\n" << unit_->console_tail();
            EXPECT_EQ(answer(b, *k, 60s), 0) << "round " << round;
            ASSERT_FALSE(exists(k->item(na)) || exists(k->item(nb)))
                << "round " << round << ": " << na << (exists(k->item(na)) ? " kept" : " deleted") << ", " << nb
                << (exists(k->item(nb)) ? " kept" : " deleted") << "\n"
                << unit_->console_tail();
        }
    }
}

// Panel A's quick command, then panel B's command of an item a stopped
// import holds: A reads its own success at once, while B's still waits,
// and B's outcome later does not change what A reads.
TEST_F(CommandAnswers, AQuickCommandReadsItsOwnAnswerWhileAnothersHeldOneWaits)
{
    const struct {
        const char* name;
        block b;
        uint32_t quick_number, quick_command;
        uint32_t held_number;
        int type;
        const char* folder;
        const char* record;
    } cases[] = {
        {"a still save, then a held still's load", stills, 41, cmd_save, 12, 1, "stills", ".vxcommit-still012"},
        {"a memory save, then a held memory's recall", memories, 8, cmd_save, 5, 0, "mems", ".vxcommit-vx005"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vxsim_unit::options opt;
        opt.files[user_data + "/stills/still012.pic"] = vxtest::still_picture(12);
        opt.files[user_data + "/mems/vx005.mem"] = "memory 5";
        ASSERT_NO_FATAL_FAILURE(boot(opt));
        fs::remove_all(work_ / "stick");
        save(work_ / "stick" / stick_tree / "stills/still012.pic", vxtest::still_picture(33));
        save(work_ / "stick" / stick_tree / "mems/vx005.mem", "memory 5 again");
        panel::command_link a, b;
        ASSERT_NO_FATAL_FAILURE(connect(a));
        ASSERT_NO_FATAL_FAILURE(connect(b));
        ASSERT_NO_FATAL_FAILURE(settled(a));
        ASSERT_NO_FATAL_FAILURE(stop_inside_commit(c.type, c.folder, c.record));
        ASSERT_TRUE(a.set_values(packet(c.b, c.quick_number, c.quick_command)));
        ASSERT_TRUE(b.set_values(packet(c.b, c.held_number, cmd_load)));
        // B's load starts waiting only once A's command is done, and waits
        // 30 s: well before then A reads its own end.
        EXPECT_EQ(answer(a, c.b, 25s), 0) << "A's own command is done\n" << unit_->console_tail();
        EXPECT_EQ(read(b, c.b).command, static_cast<int>(cmd_load)) << "B's waits for its item";
        let_writers_go();
        EXPECT_GE(answer(b, c.b, 60s), 0) << unit_->console_tail();
        EXPECT_EQ(read(a, c.b).result, 0) << "B's outcome is not A's";
        unit_.reset();
    }
}

// A command refused by a full block, and one its own requester withdraws,
// read not done to their requester: each its own result, and the item is
// left as it was. Another requester's write of 0 withdraws nothing of it.
TEST_F(CommandAnswers, ARefusedOrWithdrawnCommandReadsNotDone)
{
    const struct {
        const char* name;
        bool fill;       // 32 commands wait when A writes its own
        bool withdraws;  // A writes 0 before its command starts
        bool third;      // a third requester writes 0
        int result;      // what A reads
        bool deleted;    // memory 9 afterwards
    } cases[] = {{"refused by a full block", true, false, false, refused, false},
                 {"withdrawn by its requester", false, true, false, withdrawn, false},
                 {"a third requester's 0", false, false, true, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel::command_link a, b, holder;
        ASSERT_NO_FATAL_FAILURE(three_panels({5, 6, 9}, false, a, b, holder));
        ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005"));
        const std::size_t mark = unit_->line_count();
        ASSERT_TRUE(holder.set_values(packet(memories, 5, memories.remove)));
        ASSERT_TRUE(unit_
                        ->wait_line(
                            [](const std::string& l) {
                                return l.rfind(console_line::memory_held_not_now.starts(5), 0) == 0 ||
                                       l.rfind(console_line::memory_held_when_free.starts(5), 0) == 0;
                            },
                            mark, 30s)
                        .has_value())
            << unit_->console_tail();
        // Recalls of memory 6 behind it, each of which succeeds.
        for (std::size_t k = 1; c.fill && k < 32; ++k)
            ASSERT_TRUE(b.set_values(packet(memories, 6, cmd_load)));
        ASSERT_TRUE(a.set_values(packet(memories, 9, memories.remove)));
        if (c.fill) {
            EXPECT_TRUE(unit_->wait_for("Memory block: 32 commands wait, command 3 not taken", 25s, mark))
                << unit_->console_tail();
        }
        if (c.withdraws) {
            ASSERT_TRUE(a.set_values({{memories.command(), 0}}));
        }
        if (c.third) {
            ASSERT_TRUE(b.set_values({{memories.command(), 0}}));
        }
        if (c.result != 0) {
            const words w = read(a, memories);
            EXPECT_EQ(w.command, 0);
            EXPECT_EQ(w.busy, 0);
            EXPECT_EQ(w.result, c.result) << "not done, at once";
        } else {
            EXPECT_EQ(read(a, memories).command, static_cast<int>(memories.remove)) << "A's command still waits";
        }
        let_writers_go();
        EXPECT_GE(answer(holder, memories, 60s), 0) << unit_->console_tail();
        EXPECT_EQ(answer(a, memories, 60s), c.result) << unit_->console_tail();
        EXPECT_TRUE(vxtest::eventually([&] { return read(b, memories).busy == 0; }, 60s));
        EXPECT_EQ(exists(memories.item(9)), !c.deleted) << unit_->console_tail();
        unit_.reset();
    }
}

// The serial line's memory store (DA) is answered by its own outcome: made
// at once, it is acknowledged while a panel's recall of a held memory,
// written after it, still waits, and that recall's failure is not its.
TEST_F(CommandAnswers, TheSerialLinesStoreIsAnsweredByItsOwnOutcome)
{
    vxsim_unit::options opt;
    opt.files[memories.item(5)] = vxtest::memory_file({});
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    save(work_ / "stick" / stick_tree / "mems/vx005.mem", "memory 5 again");
    panel::command_link b;
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_NO_FATAL_FAILURE(settled(b));
    serial_peer line((unit_->root() / "dev/ttymxc1.peer").string());
    ASSERT_TRUE(line.ok());
    ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005"));
    // The store's flush takes a second: the recall is written meanwhile.
    ASSERT_EQ(unit_->command("fault fsync 1 wait1000 vx042"), "ok");
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(line.send({0x03, 0x00, 0xDA, 42}));
    ASSERT_TRUE(unit_->wait_for("Protocol Style: Writing mem, size: 1559", 30s, mark)) << unit_->console_tail();
    ASSERT_TRUE(b.set_values(packet(memories, 5, cmd_load)));
    const serial_peer::bytes ack = {0x01, 0x80};
    // Well within the 30 s the held recall waits, from the store's end on.
    EXPECT_EQ(line.receive(2, 25s), ack) << "its own store was made\n" << unit_->console_tail();
    EXPECT_EQ(read(b, memories).command, static_cast<int>(cmd_load)) << "the recall still waits\n"
                                                                     << unit_->console_tail(100);
    EXPECT_TRUE(exists(memories.item(42)));
    let_writers_go();
    EXPECT_GE(answer(b, memories, 60s), 0) << unit_->console_tail();
}

// Two panels write their memory commands before the unit has run a field
// (its field clock stepped, its start-up held before its own timer runs
// one): both commands run once the fields come, each on its own number,
// and each panel reads its own outcome.
TEST_F(CommandAnswers, CommandsWrittenBeforeTheFirstFieldAreEachTheirRequestersOwn)
{
    vxsim_unit::options opt;
    opt.env = {{"VXSIM_FIELDS", "stepped"}, {"VXSIM_FAULT", "thread 1 wait99999 field_interrupt_thread"}};
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    panel::command_link a, b;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    ASSERT_NO_FATAL_FAILURE(connect(b));
    ASSERT_TRUE(a.set_values({{auto_save, 0}}));
    ASSERT_TRUE(a.set_values(packet(memories, 8, cmd_save)));
    ASSERT_TRUE(b.set_values(packet(memories, 50, cmd_load)));  // there is no memory 50
    ASSERT_LE(vxtest::field_jobs(*unit_), 1u) << "no field has come yet: the field thread waits for its first";
    EXPECT_EQ(read(a, memories).command, static_cast<int>(cmd_save));
    EXPECT_EQ(read(b, memories).command, static_cast<int>(cmd_load));
    words wa, wb;
    EXPECT_TRUE(vxtest::eventually(
        [&] {
            if (unit_->command("step 1", 60s) != "ok")
                return false;
            wa = read(a, memories);
            wb = read(b, memories);
            return wa.command == 0 && wa.busy == 0 && wb.command == 0 && wb.busy == 0;
        },
        120s))
        << unit_->console_tail();
    EXPECT_EQ(wa.result, 0) << "A's save is made";
    EXPECT_EQ(wb.result, 1) << "B's recall of no memory fails";
    EXPECT_TRUE(exists(memories.item(8))) << unit_->console_tail();
}

// Panel B writes a still save on its real-time link, panel A a held
// still's load after it: once B's save is done, B's real-time link is sent
// its own command's end at once while A's load still waits, and its command
// link (the same panel) reads it done too. B's save waits for a writer of
// its own until A's load is taken: the two links' packets reach the unit in
// no order of their own.
TEST_F(CommandAnswers, ThePanelsRealTimeLinkIsSentItsOwnCommandsEnd)
{
    vxsim_unit::options opt;
    opt.files[stills.item(12)] = vxtest::still_picture(12);
    ASSERT_NO_FATAL_FAILURE(boot(opt));
    save(work_ / "stick" / stick_tree / "stills/still012.pic", vxtest::still_picture(33));
    save(work_ / "stick41" / stick_tree / "stills/still041.pic", vxtest::still_picture(41));
    panel::command_link a, b;
    panel::realtime_link b_rt;
    ASSERT_NO_FATAL_FAILURE(connect(a));
    int port = 0;
    ASSERT_TRUE(vxtest::eventually([&] { return (port = panel::request_slot(unit_->address())) > 0; }));
    ASSERT_TRUE(b_rt.connect(unit_->address(), port));
    ASSERT_TRUE(b.connect(unit_->address(), port + 1));
    ASSERT_NO_FATAL_FAILURE(settled(a));
    ASSERT_NO_FATAL_FAILURE(stop_inside_commit(1, "stills", ".vxcommit-still012"));
    ASSERT_NO_FATAL_FAILURE(stop_inside_commit(1, "stills", ".vxcommit-still041", "stick41"));
    const pid_t b_writer = writers_.back();
    // A busy host may leave the link without a field for a while.
    constexpr int field_wait_ms = 60000;
    std::vector<panel::pair> got;
    const auto sent = [&](uint32_t word, uint32_t value) {
        return std::any_of(got.begin(), got.end(),
                           [&](const panel::pair& p) { return p.id == word && p.value == value; });
    };
    // Past the link's full refresh: from here on it is sent what changes.
    ASSERT_TRUE(vxtest::eventually([&] { return b_rt.exchange(got, {}, field_wait_ms) && got.empty(); }, 60s));
    const std::size_t mark = unit_->line_count();
    ASSERT_TRUE(b_rt.exchange(got, packet(stills, 41, cmd_save), field_wait_ms));
    ASSERT_TRUE(unit_->wait_for(console_line::held_change_waits.text("Still", 41, "saved"), 25s, mark))
        << unit_->console_tail();
    ASSERT_TRUE(a.set_values(packet(stills, 12, cmd_load)));
    EXPECT_EQ(read(a, stills).command, static_cast<int>(cmd_load)) << "A's load waits behind B's save";
    EXPECT_EQ(read(b, stills).command, static_cast<int>(cmd_save)) << "B's save waits for its writer";
    // B's save runs once its writer is gone; A's load then waits for its
    // own, 30 s before it gives up, and on the words as they are the link
    // would read A's load until then.
    vxtest::kill_now(b_writer);
    writers_.pop_back();
    words a_then;
    EXPECT_TRUE(vxtest::eventually(
        [&] {
            if (!b_rt.exchange(got, {}, field_wait_ms) || !sent(stills.command(), 0))
                return false;
            a_then = read(a, stills);
            return true;
        },
        25s))
        << "B's real-time link is told its own save is done\n"
        << unit_->console_tail();
    EXPECT_EQ(a_then.command, static_cast<int>(cmd_load)) << "A's load still waits\n" << unit_->console_tail();
    EXPECT_EQ(answer(b, stills, 25s), 0) << "and so is its command link\n" << unit_->console_tail();
    let_writers_go();
    EXPECT_GE(answer(a, stills, 60s), 0) << unit_->console_tail();
}

#if VX_SYSTEM_PNG
// The menu's memory Save, pressed behind two held saves (it gives up at its
// bound, before the block starts it) or into a full block (refused): its
// button shows red, as its own command did not run, and nothing is saved
// under its number; the mark goes once the block shows another number.
TEST_F(CommandAnswers, TheMenusSaveThatDidNotRunShowsRedAndSavesNothing)
{
    const struct {
        const char* name;
        bool full;
        int number;
    } cases[] = {{"behind held saves", false, 7}, {"into a full block", true, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel::command_link a, b, keys_link;
        ASSERT_NO_FATAL_FAILURE(three_panels({5, 6}, true, a, b, keys_link));
        vxtest::menu_driver menu(*unit_, keys_link);
        // The Files page, memories, the cursor on Save (row 3, column 1).
        ASSERT_TRUE(menu.open_page(8));
        ASSERT_TRUE(menu.keys({6, 3, 3, 3, 3, 3, 3, 6, 1, 5, 3, 3, 5}));
        ASSERT_NO_FATAL_FAILURE(stop_inside_commit(0, "mems", ".vxcommit-vx005"));
        const std::size_t mark = unit_->line_count();
        if (c.full) {
            ASSERT_TRUE(a.set_values(packet(memories, 5, memories.remove)));
            for (int k = 1; k < 32; ++k)
                ASSERT_TRUE(b.set_values(packet(memories, 6, cmd_load)));
        } else {
            ASSERT_TRUE(a.set_values(packet(memories, 5, cmd_save)));
            ASSERT_TRUE(unit_->wait_for("Protocol Style: Writing mem, size: 1559", 30s, mark)) << unit_->console_tail();
            ASSERT_TRUE(b.set_values(packet(memories, 5, cmd_save)));
        }
        ASSERT_TRUE(a.set_values({{memories.number(), static_cast<uint32_t>(c.number)}}));
        ASSERT_TRUE(menu.idle());
        // Yes on the Confirm dialog: the menu thread waits for its command.
        std::atomic<bool> pressed{false};
        std::thread press([&] { pressed = menu.keys({6, 12}); });
        const std::string gave_up = c.full ? "Memory block: 32 commands wait, command 2 not taken"
                                           : "Cmenu_action_button: memory save command 2 not answered in";
        EXPECT_TRUE(unit_->wait_line([&](const std::string& l) { return l.rfind(gave_up, 0) == 0; }, mark, 90s))
            << unit_->console_tail();
        let_writers_go();
        press.join();
        ASSERT_TRUE(pressed.load());
        EXPECT_TRUE(vxtest::eventually([&] { return read(a, memories).busy == 0; }, 90s)) << unit_->console_tail();
        ASSERT_TRUE(menu.idle());
        vxtest::picture shown;
        ASSERT_TRUE(menu.overlay(shown, std::string("menu_save_not_run_") + (c.full ? "full" : "behind") + ".png"));
        const auto red = [&](const vxtest::picture& p) {
            const uint32_t px = menu.canvas(p, 488 + 215 + 100, 8 + 150 + 4);
            const int r = int(px >> 16), g = int(px >> 8 & 0xff), bl = int(px & 0xff);
            return r > g + 40 && r > bl + 40;
        };
        EXPECT_TRUE(red(shown)) << "the Save button shows its command did not run\n" << unit_->console_tail();
        EXPECT_FALSE(exists(memories.item(c.number))) << "nothing saved as memory " << c.number;
        // Another number shown: the mark was the other item's.
        ASSERT_TRUE(a.set_values({{memories.number(), 9}}));
        ASSERT_TRUE(menu.keys({4}));
        vxtest::picture other;
        ASSERT_TRUE(
            menu.overlay(other, std::string("menu_save_other_number_") + (c.full ? "full" : "behind") + ".png"));
        EXPECT_FALSE(red(other)) << "the mark stays beside another number";
        unit_.reset();
    }
}
#endif

}  // namespace
