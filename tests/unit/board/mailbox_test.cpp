/*
 * Exercises a 64-place message queue, the table of handles that stand in for pointers inside
 * messages, and an event flag that threads wait on. A take succeeds only when the oldest message
 * has the id asked for, so an unclaimed message holds up those behind it. File messages carry
 * integer handles; resolving such a message gives the pointers back and frees their places. Queue
 * and handle table are shared by the whole process, so the tests on them reset that state at their
 * start and end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "board/vxproc_event.h"
#include "board/vxproc_message_handler.h"

namespace {

// Resets the queue on both sides of a test, so messages left by a failed test do not reach the
// next one, with or without this fixture.
class Mailbox : public ::testing::Test {
protected:
    void SetUp() override { vxproc_message_handler::initialise(); }
    void TearDown() override { vxproc_message_handler::initialise(); }
};

TEST_F(Mailbox, HoldsSixtyFourAndRefusesTheSixtyFifthKeepingOrder)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(post_message(msg_settings_changed, i));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(post_message(msg_reboot, 99));
    const std::string out = testing::internal::GetCapturedStdout();
    // The message is named by its number, and msg_reboot is 20. A refused post leaves the 64
    // queued messages as they were.
    EXPECT_NE(out.find("message 20 dropped"), std::string::npos) << out;
    EXPECT_EQ(vxproc_message_handler::pending(), 64);

    mailbox_message m{};
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(take_message_if(msg_settings_changed, &m));
        EXPECT_EQ(m.w1, i);
    }
    // The refused message must not turn up once there is room again.
    EXPECT_FALSE(take_message_if(msg_reboot, &m));
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

TEST_F(Mailbox, KeepsPostingOrderAcrossTheWrap)
{
    // Three rounds of 50 move both indices past 63 at different points.
    int next_post = 0, next_take = 0;
    // The rounds end after 50, 100 and 150 messages, which is 50, 36 and 22 modulo 64, so the wrap
    // falls inside the second and the third round. The negated second word shows that both words
    // stay with their message.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i, ++next_post)
            ASSERT_TRUE(post_message(msg_menu_command, next_post, -next_post));
        mailbox_message m{};
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(take_message_if(msg_menu_command, &m));
            EXPECT_EQ(m.w1, next_take);
            EXPECT_EQ(m.w2, -next_take);
            ++next_take;
        }
    }
}

// 64 posts and 64 takes bring both positions of a 64-place ring back to the start, where full and
// empty look alike if only positions are compared. The failing drop at the end shows that no old
// message comes back.
TEST_F(Mailbox, AfterSixtyFourPostsAndTakesTheNextMessageIsAlone)
{
    mailbox_message m{};
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(post_message(msg_user_files_changed));
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(drop_message_if(msg_user_files_changed));
    ASSERT_TRUE(post_message(msg_flex_quick_setup, 3));
    ASSERT_TRUE(take_message_if(msg_flex_quick_setup, &m));
    EXPECT_EQ(m.w1, 3);
    EXPECT_FALSE(drop_message_if(msg_flex_quick_setup));
}

// The menu command is second in line and cannot be taken until the settings message ahead of it is
// dropped. The failed take neither removes nor reorders anything.
TEST_F(Mailbox, HeadOfLineBlocksOtherTakers)
{
    ASSERT_TRUE(post_message(msg_settings_changed));
    ASSERT_TRUE(post_message(msg_menu_command, 10, 0));
    mailbox_message m{-1, -1, -1, -1, -1};
    EXPECT_FALSE(take_message_if(msg_menu_command, &m));
    EXPECT_EQ(m.id, -1) << "a failed take leaves the caller's record alone";
    EXPECT_EQ(vxproc_message_handler::pending(), 2);
    EXPECT_TRUE(drop_message_if(msg_settings_changed));
    ASSERT_TRUE(take_message_if(msg_menu_command, &m));
    EXPECT_EQ(m.w1, 10);
}

// The record starts out as -1 throughout, so the zeros in w3 and w4 must have come from the
// message.
TEST_F(Mailbox, BuildersZeroTheWordsNotGiven)
{
    ASSERT_TRUE(post_message(msg_capture_picture, 2, 7));
    mailbox_message m{-1, -1, -1, -1, -1};
    ASSERT_TRUE(take_message_if(msg_capture_picture, &m));
    EXPECT_EQ(m.id, 32);
    EXPECT_EQ(m.w1, 2);
    EXPECT_EQ(m.w2, 7);
    EXPECT_EQ(m.w3, 0);
    EXPECT_EQ(m.w4, 0);
}

// The numbers are spelled out so that an id added or removed in the middle, which would shift
// those after it, fails here.
TEST_F(Mailbox, IdsKeepTheirNumbers)
{
    EXPECT_EQ(msg_menu_command, 1);
    EXPECT_EQ(msg_mv2_reset_names, 12);
    EXPECT_EQ(msg_file_close, 17);
    EXPECT_EQ(msg_memory_file_write, 18);
    EXPECT_EQ(msg_memory_file_write_sync, 19);
    EXPECT_EQ(msg_reboot, 20);
    EXPECT_EQ(msg_chroma_auto_start, 22);
    EXPECT_EQ(msg_grab_save_next, 30);
    EXPECT_EQ(msg_user_files_changed, 35);
}

TEST_F(Mailbox, MemoryFileWriteTravelsAsHandles)
{
    // The file pointer is made from the second element, so it differs from the image pointer and a
    // mix-up of the two would show.
    int image[4] = {};
    FILE* file = reinterpret_cast<FILE*>(&image[1]);  // never dereferenced
    ASSERT_TRUE(post_memory_file_write(true, file, image, 47, 25));
    // One handle for the file and one for the image.
    EXPECT_EQ(mailbox_handles::in_use(), 2);
    mailbox_message m{};
    // The first argument was true, so the message went out under the sync id, 19, and asking for
    // 18 finds nothing.
    EXPECT_FALSE(take_message_if(msg_memory_file_write, &m));
    ASSERT_TRUE(take_message_if(msg_memory_file_write_sync, &m));
    const memory_file_write w = resolve_file_message(m);
    EXPECT_EQ(w.file, file);
    EXPECT_EQ(w.image, image);
    EXPECT_EQ(w.first, 47);
    EXPECT_EQ(w.count, 25);
    EXPECT_EQ(mailbox_handles::in_use(), 0);
    // A handle resolves once only.
    EXPECT_EQ(resolve_file_message(m).file, nullptr);
}

// Both posts meet a full queue. Any handle attached for them has to be released again, because no
// taker will ever resolve it, and each refusal would otherwise use up places in the table.
TEST_F(Mailbox, RefusedFileWriteGivesItsHandlesBack)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(post_message(msg_settings_changed));
    int image = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(post_memory_file_write(false, reinterpret_cast<FILE*>(&image), &image, 0, 1));
    EXPECT_FALSE(post_file_close(reinterpret_cast<FILE*>(&image)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mailbox_handles::in_use(), 0);
}

TEST(MailboxHandles, UnknownAndOutOfRangeHandlesNameNothing)
{
    mailbox_handles::clear();
    // 0 means no handle. It comes back for a null pointer as well as for a full table.
    EXPECT_EQ(mailbox_handles::attach(nullptr), 0);
    // The table is empty, so even 1 and the capacity itself name nothing; the other values are
    // zero, negative or past the end.
    for (int32_t h : {0, -1, 1, mailbox_handles::capacity, mailbox_handles::capacity + 1, INT32_MAX})
        EXPECT_EQ(mailbox_handles::detach(h), nullptr) << h;
    int x = 0;
    // The same pointer gets a place of its own on each call, so this loop fills the table.
    for (int i = 0; i < mailbox_handles::capacity; ++i)
        ASSERT_NE(mailbox_handles::attach(&x), 0);
    EXPECT_EQ(mailbox_handles::attach(&x), 0) << "a full table gives no handle";
    mailbox_handles::clear();
}

// A copy of a message kept past its taking must not resolve to the file of a
// later message that reused the slot.
TEST(MailboxHandles, StaleHandleOfAReusedSlotNamesNothing)
{
    mailbox_handles::clear();
    int first = 0, second = 0;
    const int32_t old_handle = mailbox_handles::attach(&first);
    ASSERT_GT(old_handle, 0);
    EXPECT_EQ(mailbox_handles::detach(old_handle), &first);
    const int32_t new_handle = mailbox_handles::attach(&second);
    ASSERT_GT(new_handle, 0);
    // The first place is free again by now and may be reused, but the number handed out must still
    // be a new one.
    EXPECT_NE(new_handle, old_handle);
    EXPECT_EQ(mailbox_handles::detach(old_handle), nullptr);
    EXPECT_EQ(mailbox_handles::in_use(), 1) << "the stale handle freed nothing";
    EXPECT_EQ(mailbox_handles::detach(new_handle), &second);

    // The same through whole messages: a copy of a taken message 18.
    FILE* file = reinterpret_cast<FILE*>(&first);  // never dereferenced
    ASSERT_TRUE(post_memory_file_write(false, file, &first, 0, 1));
    mailbox_message taken{};
    ASSERT_TRUE(take_message_if(msg_memory_file_write, &taken));
    EXPECT_EQ(resolve_file_message(taken).file, file);
    ASSERT_TRUE(post_memory_file_write(false, reinterpret_cast<FILE*>(&second), &second, 0, 1));
    const memory_file_write stale = resolve_file_message(taken);
    EXPECT_EQ(stale.file, nullptr);
    EXPECT_EQ(stale.image, nullptr);
    // Both handles belong to the second message, and resolving the stale copy must not have
    // released them.
    EXPECT_EQ(mailbox_handles::in_use(), 2);
    // The second message is still queued with its handles attached, so both the table and the
    // queue need emptying here.
    mailbox_handles::clear();
    vxproc_message_handler::initialise();
}

TEST_F(Mailbox, ConcurrentPostersLoseNothing)
{
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        // Goes on after stop until the queue is empty, so messages still waiting at that moment
        // are counted too.
        while (!stop || vxproc_message_handler::pending() > 0)
            if (drop_message_if(msg_settings_changed))
                ++taken;
    });
    std::thread posters[4];
    std::atomic<int> posted{0};
    for (auto& t : posters)
        t = std::thread([&] {
            // Four threads make 8000 attempts. A post refused by a full queue is not repeated, and
            // only accepted ones are counted, so the totals must match whatever the timing.
            for (int i = 0; i < 2000; ++i)
                if (post_message(make_message(msg_settings_changed)))
                    ++posted;
                else
                    std::this_thread::yield();
        });
    testing::internal::CaptureStdout();
    for (auto& t : posters)
        t.join();
    // Set only after the posters have been joined. Any earlier, the taker could find the queue
    // empty and leave while messages were still to come.
    stop = true;
    taker.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken.load(), posted.load());
}

// Events: every wait in these tests is bounded.
using namespace std::chrono_literals;

TEST(Event, SetBeforeWaitReturnsAtOnceAndStaysSet)
{
    vxproc_event e;
    e.initialise();
    e.set();
    // A wait of zero length just reports whether the flag is set.
    EXPECT_TRUE(e.wait_for(0ms));
    EXPECT_TRUE(e.is_set()) << "a wait leaves the flag set";
    e.wait();  // must not block
    e.reset();
    EXPECT_FALSE(e.wait_for(30ms));
}

// The worker stays in its wait until set(), bounded to 5 seconds. Should it start late, the test
// still holds, because the flag stays set until the worker resets it.
TEST(Event, SetFromAnotherThreadWakesTheWaiter)
{
    vxproc_event e;
    e.initialise();
    std::atomic<bool> woke{false};
    std::thread worker([&] {
        if (e.wait_for(5s)) {
            e.reset();
            woke = true;
        }
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke.load());
    e.set();
    worker.join();
    EXPECT_TRUE(woke.load());
    EXPECT_FALSE(e.is_set());
}

// The flag is set first, so the timed-out wait shows that initialise() cleared it.
TEST(Event, InitialiseClearsTheFlag)
{
    vxproc_event e;
    e.set();
    e.initialise();
    EXPECT_FALSE(e.wait_for(10ms));
}

}  // namespace
