// A command block's requests as its requesters write them through the
// record's words: each taken with the number and buffer of its moment, the
// same command written twice taken twice, a number alone taking nothing,
// and the words telling each requester the truth.
#include <gtest/gtest.h>

#include "state/controls.h"
#include "state/switcher_state.h"
#include "store/block_requests.h"

namespace {

class BlockRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_ = std::make_unique<switcher_state>();
        media_command_block& b = state_->files.clip;
        q_.bind({&b.number, &b.buffer, &b.command, &b.busy, &b.result}, "Clip", 4);
    }
    // A requester's write through the record, as a panel's value is written.
    void write(std::size_t word, int32_t v) { set_state_int(*state_, word, v); }
    void write_number(int32_t n) { write(STATE_WORD_OF(files.clip.number), n); }
    void write_command(int32_t c) { write(STATE_WORD_OF(files.clip.command), c); }
    media_command_block& block() { return state_->files.clip; }

    std::unique_ptr<switcher_state> state_;
    block_requests q_;
};

TEST_F(BlockRequests, EachCommandRunsOnceOnTheNumberWrittenBeforeIt)
{
    write_number(3);
    write_command(3);
    block_request r;
    ASSERT_TRUE(q_.start(r));
    EXPECT_EQ(r.number, 3);
    EXPECT_EQ(block().busy, 1);
    // A second requester: a number alone, then the same command on another.
    write_number(6);
    write_number(4);
    write_command(3);
    block_request again;
    ASSERT_TRUE(q_.start(again));
    EXPECT_EQ(again.serial, r.serial) << "the running one stays first";
    EXPECT_EQ(again.number, 3);
    q_.finish(0);
    EXPECT_EQ(block().command, 3) << "the second requester's command is not done";
    EXPECT_EQ(block().busy, 1);
    ASSERT_TRUE(q_.start(r));
    EXPECT_EQ(r.number, 4);
    EXPECT_EQ(r.command, 3);
    q_.finish(1);
    EXPECT_EQ(block().command, 0);
    EXPECT_EQ(block().busy, 0);
    EXPECT_EQ(block().result, 1);
    EXPECT_FALSE(q_.start(r));
}

TEST_F(BlockRequests, TheUnitsOwnRequestsLeaveTheRequestersWordsAlone)
{
    write_number(4);
    ASSERT_TRUE(q_.request(3, 0, 1));
    write_command(3);
    block().result = 7;
    block_request r;
    ASSERT_TRUE(q_.start(r));
    EXPECT_TRUE(r.own);
    EXPECT_EQ(r.number, 3);
    q_.finish(0);
    EXPECT_EQ(block().number, 4);
    EXPECT_EQ(block().command, 3);
    EXPECT_EQ(block().result, 7) << "the unit's own answers no requester";
    ASSERT_TRUE(q_.start(r));
    EXPECT_FALSE(r.own);
    EXPECT_EQ(r.number, 4);
    q_.finish(block_requests::result_kept);
    EXPECT_EQ(block().result, 7);
    EXPECT_EQ(block().command, 0);
}

TEST_F(BlockRequests, AWithdrawalDropsOnlyWhatHasNotStartedAndACancelStopsTheRunningLoad)
{
    write_number(3);
    write_command(1);
    write_command(0);  // withdrawn before it started
    block_request r;
    EXPECT_FALSE(q_.start(r));
    write_command(1);
    ASSERT_TRUE(q_.start(r));
    write_command(0);  // too late: the load runs
    EXPECT_EQ(block().command, 1);
    write_command(4);
    EXPECT_TRUE(q_.cancelled());
    q_.finish(0);
    EXPECT_FALSE(q_.start(r)) << "the cancel is no command of its own";
    EXPECT_EQ(block().command, 0);
}

// The menu writes the command word through its control: taken the same way,
// the same command twice included.
TEST_F(BlockRequests, TheMenusControlWritesAreTakenAsRequests)
{
    CInt_Control command(&block().command, 0, 0, 0, 5, false);
    write_number(3);
    command.set_int(1);
    write_number(4);
    command.set_int(1);
    block_request r;
    ASSERT_TRUE(q_.start(r));
    EXPECT_EQ(r.number, 3);
    q_.finish(0);
    ASSERT_TRUE(q_.start(r));
    EXPECT_EQ(r.number, 4);
    q_.finish(0);
    EXPECT_FALSE(q_.start(r));
}

// A peer that writes commands without waiting for them fills the block up
// to its capacity; beyond it a command is refused (said), not kept.
TEST_F(BlockRequests, CommandsBeyondTheCapacityAreRefusedWithALine)
{
    testing::internal::CaptureStdout();
    for (std::size_t k = 0; k <= block_requests::capacity; ++k) {
        write_number(static_cast<int32_t>(k));
        write_command(3);
    }
    EXPECT_FALSE(q_.request(99, 0, 1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Clip block: 32 commands wait, command 3 not taken"), std::string::npos) << out;
    std::size_t ran = 0;
    block_request r;
    while (q_.start(r)) {
        EXPECT_EQ(r.number, static_cast<int32_t>(ran));
        q_.finish(0);
        ++ran;
    }
    EXPECT_EQ(ran, block_requests::capacity);
    EXPECT_EQ(block().command, 0);
}

TEST_F(BlockRequests, AWriteStraightIntoTheWordIsTakenAtTheNextLook)
{
    q_.unbind();
    media_command_block& b = block();
    b.number = 9;
    q_.bind({&b.number, &b.buffer, &b.command, &b.busy, &b.result}, "Clip", 4);
    command_words::unwatch(&b.command);
    b.command = 5;
    q_.catch_up();
    block_request r;
    ASSERT_TRUE(q_.start(r));
    EXPECT_EQ(r.command, 5);
    EXPECT_EQ(r.number, 9);
}

}  // namespace
