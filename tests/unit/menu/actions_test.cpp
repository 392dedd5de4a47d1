// The action buttons' work: command blocks written and waited on within a
// bound, mailbox messages, defaults and the input-name files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "board/vxproc_message_handler.h"
#include "state/control_tree.h"
#include "state/switcher_state.h"
#include "menu/menu_actions.h"
#include "menu/menu_page_rows.h"
#include "remote/chroma_auto.h"
#include "store/block_requests.h"

namespace {

using namespace std::chrono_literals;
using menu_actions::outcome;
using menu_pages::action_target;

// Runs the menu's button actions against a state the test owns, while a thread plays whoever
// answers them. run() passes kind, target and argument to run_action, which writes a command word,
// posts a mailbox message or calls a hook; the test then checks the outcome, the state and what
// drain() finds in the mailbox. Waiting actions block their caller, so a test that expects an
// answer starts the thread before run(). That thread fills seen without a lock, so tests join it
// before reading the vector. Mailbox, limits and poll clock are shared by all tests, and the
// fixture sets them anew.
struct Actions : ::testing::Test {
    void SetUp() override
    {
        vxproc_message_handler::initialise();
        state = std::make_unique<switcher_state>();
        tree = std::make_unique<CTarvos_Control>(state.get(), &keyer);
        tree->restore_defaults();
        // limits() hands out shared settings, so a short bound set by one test would still hold in
        // the next without these lines.
        menu_actions::limits().command_block_ms = 2000;
        menu_actions::limits().chroma_auto_ms = 2000;
    }
    void TearDown() override
    {
        // A test that leaves early through an ASSERT skips its own join, and destroying a joinable
        // std::thread ends the whole program. The thread also uses the state, so it must be over
        // before the members go.
        if (processor.joinable())
            processor.join();
        // Takes back the clock that the late-answer test installs, so that other tests wait in
        // real time.
        chroma_auto::set_poll_clock(chroma_auto::real_clock());
        vxproc_message_handler::initialise();
    }

    // Plays the processor of a command block: marks it busy, records the
    // command, answers with the result after a short while.
    // running: a command already in the block that the processor is still
    // working on (it answers only what the action writes).
    void answer(int32_t* command, int32_t* busy, int32_t* result, int32_t with, int commands = 1, int32_t running = 0)
    {
        processor = std::thread([=, this] {
            for (int n = 0; n < commands; ++n) {
                // Every command gets its own two seconds. If the action writes nothing, the thread
                // still ends and the join returns.
                const auto end = std::chrono::steady_clock::now() + 2s;
                auto waiting = [&] {
                    const int32_t c = __atomic_load_n(command, __ATOMIC_RELAXED);
                    // In the first round the command already running counts as nothing new. With
                    // running = 1, the thread waits through 1 and 0 and takes the 4 the action
                    // writes. From the second round on, any non-zero word is taken.
                    return c == 0 || (n == 0 && running != 0 && c == running);
                };
                while (waiting() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(100us);
                const int32_t c = __atomic_load_n(command, __ATOMIC_RELAXED);
                if (c == 0)
                    return;
                seen.push_back(c);
                // These are plain int32_t words shared with the thread that runs the action, hence
                // the atomic built-ins. The command word is cleared last, once result and busy are
                // set, because its zero marks the block as free and is what the next round starts
                // from.
                __atomic_store_n(busy, 1, __ATOMIC_RELAXED);
                std::this_thread::sleep_for(5ms);
                __atomic_store_n(result, with, __ATOMIC_RELAXED);
                __atomic_store_n(busy, 0, __ATOMIC_RELAXED);
                __atomic_store_n(command, 0, __ATOMIC_RELAXED);
            }
        });
    }

    outcome run(int kind, action_target t, int32_t arg)
    {
        return menu_actions::run_action(kind, {static_cast<int32_t>(t), arg}, *tree, nullptr, nullptr);
    }

    std::vector<mailbox_message> drain()
    {
        std::vector<mailbox_message> out;
        // take_message_if needs an id, so ids 1 to 40 are tried in turn. A message outside that
        // range ends the drain and stays pending, and the cap of 64 keeps a mailbox that does not
        // empty from hanging the test.
        for (int guard = 0; guard < 64 && vxproc_message_handler::pending() > 0; ++guard) {
            mailbox_message m{};
            bool got = false;
            for (int id = 1; id <= 40 && !got; ++id)
                got = take_message_if(id, &m);
            if (!got)
                break;
            out.push_back(m);
        }
        return out;
    }

    std::unique_ptr<switcher_state> state;
    std::atomic<int32_t> keyer{0};
    // Holds pointers to state and keyer. Members are destroyed in reverse order, so declaring the
    // tree after both makes it go first.
    std::unique_ptr<CTarvos_Control> tree;
    std::thread processor;
    std::vector<int32_t> seen;
};

TEST_F(Actions, MediaAndMemoryCommandsAreWrittenAndAnswered)
{
    struct command_case {
        int kind;
        action_target target;
        int arg;
        int32_t expected_command;
        bool settings_changed;
    };
    // Each row pairs a button with the command number its block must receive: kind 5 writes 4 to
    // the still block and kind 8 writes 2 to the memory block. Only kind 3 also announces changed
    // settings.
    for (const auto c : {command_case{3, action_target::media_block, 1, 1, true},
                         command_case{4, action_target::media_block, 1, 2, false},
                         command_case{5, action_target::media_block, 1, 4, false},
                         command_case{7, action_target::memory_block, 0, 1, false},
                         command_case{8, action_target::memory_block, 0, 2, false}}) {
        seen.clear();
        auto& f = state->files;
        const bool memory = c.target == action_target::memory_block;
        int32_t* cmd = memory ? &f.memory.command : &f.still.command;
        int32_t* busy = memory ? &f.memory.busy : &f.still.busy;
        int32_t* result = memory ? &f.memory.result : &f.still.result;
        answer(cmd, busy, result, 0);
        EXPECT_EQ(run(c.kind, c.target, c.arg), outcome::done) << "kind " << c.kind;
        processor.join();
        EXPECT_EQ(seen, (std::vector<int32_t>{c.expected_command})) << "kind " << c.kind;
        EXPECT_EQ(*cmd, 0);
        // Draining in every round keeps the message of kind 3 from being counted in the rounds
        // after it.
        const auto msgs = drain();
        EXPECT_EQ(msgs.size(), c.settings_changed ? 1u : 0u);
        if (c.settings_changed) {
            EXPECT_EQ(msgs[0].id, msg_settings_changed);
        }
    }
}

TEST_F(Actions, ResultOneIsAFailureThatTheLoadAndSaveButtonsShow)
{
    // The final 1 is the result word the thread answers with. The action turns it into failed,
    // where the 0 used in the previous test becomes done.
    answer(&state->files.memory.command, &state->files.memory.busy, &state->files.memory.result, 1);
    EXPECT_EQ(run(7, action_target::memory_block, 0), outcome::failed);
    EXPECT_TRUE(menu_actions::shows_failure(3));
    EXPECT_TRUE(menu_actions::shows_failure(4));
    EXPECT_TRUE(menu_actions::shows_failure(7));
    EXPECT_TRUE(menu_actions::shows_failure(8));
    EXPECT_FALSE(menu_actions::shows_failure(21));
}

TEST_F(Actions, AnUnansweredCommandGivesUpAtItsBoundAndIsWithdrawn)
{
    // No thread answers in this test, so both runs wait out their 60 ms.
    menu_actions::limits().command_block_ms = 60;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run(4, action_target::media_block, menu_pages::kind_logos), outcome::timed_out);
    const auto took = std::chrono::steady_clock::now() - t0;
    // Only the lower limit is checked; a loaded host can stretch the wait by any amount.
    EXPECT_GE(took, 60ms);
    EXPECT_EQ(state->files.logo.command, 0) << "nobody started it: withdrawn";

    // A command its processor is working on stays for the processor to clear.
    state->files.clip.busy = 1;
    EXPECT_EQ(run(5, action_target::media_block, menu_pages::kind_clips), outcome::timed_out);
    EXPECT_EQ(state->files.clip.command, 4);
}

// With the block's taker: at its bound the menu withdraws its command when
// nobody has started it (it reads withdrawn: failed), and otherwise waits
// for the command to end and answers as it ended.
TEST_F(Actions, AtItsBoundTheMenusOwnCommandIsWithdrawnOrAnswersAsItEnds)
{
    // Started after the menu's write, the command ends half a bound past the
    // menu's first bound and half a bound before its second.
    constexpr auto bound = 2000ms;
    menu_actions::limits().command_block_ms = bound.count();
    // Both rounds expect failed but get there differently. Without a taker the command is
    // withdrawn and the result stays 0; with one it runs to finish(1), about 3000 ms in, between
    // the bounds at 2000 and 4000 ms. The result word and ran tell the two apart.
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "not started");
        memory_command_block& m = state->files.memory;
        block_requests q;
        q.bind({&m.number, nullptr, &m.command, &m.busy, &m.result}, "Memory");
        // The number has to reach both sides: the taker compares its request with 12, and
        // last_command_number() must report 12 in either round.
        m.number = 12;
        std::atomic<bool> ran{false};
        if (started)
            processor = std::thread([&] {
                block_request r;
                while (!q.start(r))
                    std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(bound * 3 / 2);
                ran = r.number == 12;
                q.finish(1);
            });
        EXPECT_EQ(run(8, action_target::memory_block, 0), outcome::failed);
        if (processor.joinable())
            processor.join();
        EXPECT_EQ(ran.load(), started);
        EXPECT_EQ(menu_actions::last_command_number(), 12);
        block_request r;
        EXPECT_FALSE(q.start(r)) << "nothing of the menu's is left";
        EXPECT_EQ(m.result, started ? 1 : 0) << "a withdrawal changes no result word";
        // The queue is local to the round and points into the state's block, so it lets go before
        // the next round binds a new one to the same words. Clearing result and command gives that
        // round a clean start.
        q.unbind();
        m.result = 0;
        m.command = 0;
    }
}

TEST_F(Actions, ClearAndDeleteCancelARunningLoadFirst)
{
    // With a load running, the action first writes 4 to cancel it, then its own command: 5 to
    // clear (kinds 12 and 15) or 3 to delete (13 and 16). Kinds below 15 work on the clip block,
    // the others on the animated logo's.
    for (const auto& [kind, second] : {std::pair{12, 5}, std::pair{13, 3}, std::pair{15, 5}, std::pair{16, 3}}) {
        seen.clear();
        const bool clips = kind < 15;
        auto& b = clips ? state->files.clip : state->files.ani_logo;
        b.command = 1;  // a load in progress
        // Two commands are expected, and the trailing 1 tells the thread that the load already in
        // the block is not one of them.
        answer(&b.command, &b.busy, &b.result, 0, 2, 1);
        EXPECT_EQ(run(kind, action_target::media_block, clips ? 2 : 4), outcome::done);
        processor.join();
        EXPECT_EQ(seen, (std::vector<int32_t>{4, second})) << "kind " << kind;
        const auto msgs = drain();
        ASSERT_EQ(msgs.size(), 1u);
        // One message for the whole action, although two commands were sent.
        EXPECT_EQ(msgs[0].id, msg_settings_changed);
    }
    // Nothing running: only the clear.
    seen.clear();
    answer(&state->files.clip.command, &state->files.clip.busy, &state->files.clip.result, 0);
    EXPECT_EQ(run(12, action_target::media_block, 2), outcome::done);
    processor.join();
    EXPECT_EQ(seen, (std::vector<int32_t>{5}));
}

// No thread answers here, so done together with a command word still at 1 shows that the action
// returned without waiting. The argument picks the block: 2 is clip, 3 logo and 4 animated logo,
// with kind 14 serving both logos.
TEST_F(Actions, LoadsThatDoNotWait)
{
    EXPECT_EQ(run(11, action_target::media_block, 2), outcome::done);
    EXPECT_EQ(state->files.clip.command, 1);
    EXPECT_EQ(run(14, action_target::media_block, 3), outcome::done);
    EXPECT_EQ(state->files.logo.command, 1);
    EXPECT_EQ(run(14, action_target::media_block, 4), outcome::done);
    EXPECT_EQ(state->files.ani_logo.command, 1);
}

TEST_F(Actions, MessagesPostedByTheActions)
{
    struct message_case {
        int kind;
        action_target target;
        int arg;
        int32_t id, w1;
    };
    // The grab message must carry this 3 as w1, not its argument 79. The flex setup, by contrast,
    // sends its argument 4 on unchanged.
    state->status.menu_selector_9 = 3;
    for (const auto c : {message_case{6, action_target::control, 79, msg_grab_program, 3},
                         message_case{10, action_target::memory_block, 0, msg_save_system_memory, 0},
                         message_case{24, action_target::network_group, 0, msg_save_system_memory, 0},
                         message_case{25, action_target::nothing, 0, msg_clip_settings_save, 0},
                         message_case{30, action_target::number, 4, msg_flex_quick_setup, 4}}) {
        EXPECT_EQ(run(c.kind, c.target, c.arg), outcome::done) << "kind " << c.kind;
        const auto msgs = drain();
        ASSERT_EQ(msgs.size(), 1u) << "kind " << c.kind;
        EXPECT_EQ(msgs[0].id, c.id);
        EXPECT_EQ(msgs[0].w1, c.w1);
        EXPECT_EQ(msgs[0].w2, 0);
    }
    // Out of range or unknown: nothing.
    EXPECT_EQ(run(30, action_target::number, 6), outcome::nothing);
    EXPECT_EQ(run(9, action_target::nothing, 0), outcome::nothing);
    EXPECT_EQ(run(99, action_target::nothing, 0), outcome::nothing);
    // The outcome alone would not reveal a message posted by a rejected action, so the mailbox is
    // checked too.
    EXPECT_TRUE(drain().empty());
}

TEST_F(Actions, FactoryDefaultsAndNetworkReset)
{
    // Any value other than the default will do, since the check below only asks that 7 is gone.
    // The video standard is set for the opposite purpose: it must survive.
    state->switcher.me[0].wipe.pattern = 7;
    state->system.video_standard = 2;
    EXPECT_EQ(run(21, action_target::control_tree, 0), outcome::done);
    EXPECT_NE(state->switcher.me[0].wipe.pattern, 7);
    EXPECT_EQ(state->system.video_standard, 2) << "the system section is kept";
    auto msgs = drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].id, msg_mv1_reset_names);

    state->system.network.address = 0x0a000001;
    state->system.network.mask = 0xff000000;
    EXPECT_EQ(run(23, action_target::network_group, 0), outcome::done);
    // Compared as unsigned, because both expected words have the top bit set and would be negative
    // as int32_t.
    EXPECT_EQ(static_cast<uint32_t>(state->system.network.address), 0xc0a86465u);
    EXPECT_EQ(static_cast<uint32_t>(state->system.network.mask), 0xffffff00u);
    msgs = drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].id, msg_save_system_memory);
    EXPECT_EQ(msgs[0].w1, 0);
}

TEST_F(Actions, DeleteInputNamesRemovesEveryFile)
{
    // VXSIM_ROOT must be set, as a path cannot be built from the null pointer getenv would return.
    // The files lie under that root, while the message checked below names the path without it.
    const std::filesystem::path mems = std::filesystem::path(std::getenv("VXSIM_ROOT")) / "home/tarvos2/user_data/mems";
    std::filesystem::create_directories(mems);
    std::ofstream(mems / "input_names.mem") << "x";
    // Three numbered files exist and the other numbers are left out on purpose, so the action
    // meets both cases. The file vx001.mem shares only the extension and must survive.
    for (const char* n : {"input_names000.mem", "input_names005.mem", "input_names012.mem", "vx001.mem"})
        std::ofstream(mems / n) << "x";
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(22, action_target::control_tree, 0), outcome::done);
    // Capturing ends before the checks, so that the report of a failed check is not swallowed.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(mems / "input_names.mem"));
    EXPECT_FALSE(std::filesystem::exists(mems / "input_names000.mem"));
    EXPECT_FALSE(std::filesystem::exists(mems / "input_names012.mem"));
    EXPECT_TRUE(std::filesystem::exists(mems / "vx001.mem"));
    // Number 001 was not created, so its deletion fails and is reported, yet the action still
    // answers done. The next check reads the reverse: no complaint about 005, which did exist.
    EXPECT_NE(out.find("Can't delete file /home/tarvos2/user_data/mems/input_names001.mem"), std::string::npos);
    EXPECT_EQ(out.find("input_names005.mem"), std::string::npos);
    const auto msgs = drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].id, msg_mv1_reset_names);
}

TEST_F(Actions, ChromaKeyerAutoWaitsForItsAnswer)
{
    processor = std::thread([] {
        mailbox_message m{};
        // Polls for about two seconds at most. If no start arrives, m keeps its zeros and the
        // check on w1 fails instead of the thread hanging.
        for (int i = 0; i < 2000 && !take_message_if(msg_chroma_auto_start, &m); ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(m.w1, 5);
        post_message(msg_chroma_auto_done);
    });
    EXPECT_EQ(run(20, action_target::number, 5), outcome::done);
    processor.join();
    // Zero pending shows that the action took the done message itself and left nothing for a later
    // wait to mistake for its own.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

// The setup's wait on a clock the test moves on: an answer can come an hour
// after its start without living through it. pauses counts the wait's polls.
struct hour_late_clock {
    static inline std::atomic<int> hours{0};
    static inline std::atomic<int> pauses{0};
    static std::chrono::steady_clock::time_point now()
    {
        return std::chrono::steady_clock::now() + std::chrono::hours(hours.load());
    }
    static void pause()
    {
        // Sleeps in real time and counts afterwards, so a higher count means a pause that has
        // ended.
        std::this_thread::sleep_for(1ms);
        ++pauses;
    }
};

// On a busy host the worker may take the setup up only once the menu has
// given up, and then drops it: it posts nothing. One it started takes its
// answer however late (an hour on the setup's clock), so the next setup
// reads its own. Tried with a limit doubling from 50 ms until the setup
// started before the menu gave up.
TEST_F(Actions, ChromaKeyerAutoGivesUpAndALateAnswerIsStillTaken)
{
    chroma_auto::set_poll_clock({hour_late_clock::now, hour_late_clock::pause});
    bool started = false;
    // Gives eight tries, from 50 to 6400 ms. The first uses keyers 1 and 101, the second 2 and
    // 102, so each start message shows which try and which setup it belongs to.
    for (int32_t keyer = 1, limit = 50; !started && limit <= 6400; ++keyer, limit *= 2) {
        menu_actions::limits().chroma_auto_ms = limit;
        // Nobody answers yet, as the thread starts only below, so this run times out whether or
        // not the worker took it up.
        EXPECT_EQ(run(20, action_target::number, keyer), outcome::timed_out);
        // The setup answers every start it is given an hour on, once the
        // wait has read its clock since.
        std::atomic<bool> stop{false};
        std::vector<int32_t> starts;
        processor = std::thread([&] {
            const auto end = std::chrono::steady_clock::now() + 30s;
            mailbox_message m{};
            while (!stop.load() && std::chrono::steady_clock::now() < end) {
                if (!take_message_if(msg_chroma_auto_start, &m)) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                starts.push_back(m.w1);
                ++hour_late_clock::hours;
                const int polled = hour_late_clock::pauses.load();
                // Two more pauses are needed: the first may belong to a poll that read the clock
                // before the hour was added, while the second follows a read made after it. Only
                // then is the answer late on the wait's own clock.
                while (hour_late_clock::pauses.load() < polled + 2 && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(1ms);
                post_message(msg_chroma_auto_done);
            }
        });
        // The worker takes the next setup only once it has ended or dropped
        // the one given up on.
        menu_actions::limits().chroma_auto_ms = 10000;
        EXPECT_EQ(run(20, action_target::number, 100 + keyer), outcome::done) << "the next setup reads its own answer";
        // Stopping only after the second run has returned leaves the thread there to answer both
        // starts. The join then makes starts readable here.
        stop = true;
        processor.join();
        // The first recorded keyer tells which case occurred. On the first try, {1, 101} means the
        // abandoned setup had been started, and {101} that it was dropped; the latter leads to
        // another try with twice the limit.
        started = !starts.empty() && starts.front() == keyer;
        const std::vector<int32_t> expected =
            started ? std::vector<int32_t>{keyer, 100 + keyer} : std::vector<int32_t>{100 + keyer};
        EXPECT_EQ(starts, expected);
        EXPECT_EQ(vxproc_message_handler::pending(), 0) << "the late answer must not stay at the head";
    }
    EXPECT_TRUE(started) << "the worker took no setup up in time";
}

TEST_F(Actions, UsbActionsWithoutTheirHooksDoNothing)
{
    // Empties the hooks first, since they are shared and could be left from elsewhere. Without
    // them the probes say false and both USB actions answer nothing.
    menu_actions::usb() = {};
    EXPECT_FALSE(menu_actions::probe_usb_import(1));
    EXPECT_FALSE(menu_actions::probe_usb_software());
    EXPECT_EQ(run(31, action_target::nothing, 0), outcome::nothing);
    EXPECT_EQ(run(32, action_target::number, 2), outcome::nothing);

    int imported = -1;
    bool upgraded = false;
    menu_actions::usb().import_files = [&](int kind, command_proc_heap_client*) {
        imported = kind;
        return true;
    };
    menu_actions::usb().upgrade = [&](command_proc_client*) { upgraded = true; };
    EXPECT_EQ(run(32, action_target::number, 2), outcome::done);
    EXPECT_EQ(imported, 2);
    // Argument 6 is refused even with the hook in place, so the range check does not depend on it.
    EXPECT_EQ(run(32, action_target::number, 6), outcome::nothing);
    EXPECT_EQ(run(31, action_target::nothing, 0), outcome::done);
    EXPECT_TRUE(upgraded);
    // The hooks hold references to locals of this test, so they must be removed before it returns.
    menu_actions::usb() = {};
}

}  // namespace
