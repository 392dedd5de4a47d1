// A command block's requests as its requesters write them through the
// record's words: each taken with the number and buffer of its moment, the
// same command written twice taken twice, a number alone taking nothing,
// and the words telling each requester the truth.
#include <gtest/gtest.h>

#include <ostream>

#include "state/command_words.h"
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

// Each requester's packets: what it writes and what it reads of the block.
struct words_seen {
    int32_t command, busy, result;
    bool operator==(const words_seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const words_seen& w)
{
    return o << "{command " << w.command << ", busy " << w.busy << ", result " << w.result << "}";
}

class BlockRequestsAnswers : public BlockRequests {
protected:
    static constexpr int32_t a = command_words::requester::panel(0);
    static constexpr int32_t b = command_words::requester::panel(1);
    static constexpr int32_t menu = command_words::requester::menu;
    // One packet [number, command] of a requester.
    void send(int32_t who, int32_t number, int32_t command)
    {
        const command_words::packet p(who);
        write_number(number);
        write_command(command);
    }
    void send_command(int32_t who, int32_t command)
    {
        const command_words::packet p(who);
        write_command(command);
    }
    words_seen read(int32_t who)
    {
        const command_words::packet p(who);
        return {state_int(*state_, STATE_WORD_OF(files.clip.command)),
                state_int(*state_, STATE_WORD_OF(files.clip.busy)),
                state_int(*state_, STATE_WORD_OF(files.clip.result))};
    }
    words_seen shared() { return {block().command, block().busy, block().result}; }
    block_request run(int32_t result)
    {
        block_request r;
        EXPECT_TRUE(q_.start(r));
        q_.finish(result);
        return r;
    }
};

TEST_F(BlockRequestsAnswers, EachRequesterReadsItsOwnCommandsAnswerAtOnce)
{
    block().result = 5;
    send(a, 3, 2);
    send(b, 4, 1);
    EXPECT_EQ(read(a), (words_seen{2, 0, 5})) << "busy as the block has it until the processor looks";
    EXPECT_EQ(read(b), (words_seen{1, 0, 5}));
    EXPECT_EQ(read(menu), shared()) << "one that wrote nothing reads the words as they are";
    EXPECT_EQ(run(0).number, 3);
    EXPECT_EQ(read(a), (words_seen{0, 0, 0})) << "done, whatever waits behind it";
    EXPECT_EQ(read(b), (words_seen{1, 1, 5}));
    EXPECT_EQ(shared(), (words_seen{1, 1, 0}));
    EXPECT_EQ(run(1).number, 4);
    EXPECT_EQ(read(a), (words_seen{0, 0, 0})) << "another's failure is not its own";
    EXPECT_EQ(read(b), (words_seen{0, 0, 1}));
    EXPECT_EQ(shared(), (words_seen{0, 0, 1}));
}

// The number a packet wrote goes with its command, whatever another
// requester writes between its pairs.
TEST_F(BlockRequestsAnswers, APacketsNumberAndBufferGoWithItsCommand)
{
    {
        const command_words::packet p(a);
        write_number(3);
        write(STATE_WORD_OF(files.clip.buffer), 1);
        send(b, 7, 3);  // lands between the two pairs
        write_command(2);
    }
    send_command(menu, 1);  // alone: the block's number at its moment
    block_request r = run(0);
    EXPECT_EQ(r.number, 7);
    EXPECT_EQ(r.command, 3);
    r = run(0);
    EXPECT_EQ(r.number, 3);
    EXPECT_EQ(r.buffer, 1);
    EXPECT_EQ(r.command, 2);
    r = run(0);
    EXPECT_EQ(r.number, 7);
    EXPECT_EQ(r.command, 1);
}

TEST_F(BlockRequestsAnswers, ARefusedOrWithdrawnCommandReadsNotDoneToItsRequesterOnly)
{
    struct step {
        const char* what;
        bool fill;  // the block holds capacity when it is written
        int32_t withdrawer;
        int32_t result;
    };
    for (const step& c : {step{"refused", true, 0, block_requests::result_refused},
                          step{"withdrawn by itself", false, a, block_requests::result_withdrawn},
                          step{"another's write of 0", false, b, 0}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        testing::internal::CaptureStdout();
        send(menu, 1, 1);  // started: cannot be withdrawn
        block_request first;
        ASSERT_TRUE(q_.start(first));
        for (std::size_t k = 1; c.fill && k < block_requests::capacity; ++k)
            send(menu, 1, 1);
        send(a, 9, 2);
        if (c.withdrawer != 0)
            send_command(c.withdrawer, 0);
        send_command(menu, 0);
        (void)testing::internal::GetCapturedStdout();
        if (c.result != 0) {
            EXPECT_EQ(read(a), (words_seen{0, 0, c.result}));
            EXPECT_EQ(shared().result, 0) << "nobody else's result word changes";
        } else {
            EXPECT_EQ(read(a).command, 2) << "only the writer's own commands are withdrawn";
        }
        q_.finish(0);
        // The started one ran and answers its requester, unless its others
        // were withdrawn.
        EXPECT_EQ(read(menu), (words_seen{0, 0, c.fill ? block_requests::result_withdrawn : 0}));
        block_request r;
        EXPECT_EQ(q_.start(r), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(r.number, 9);
            q_.finish(0);
            EXPECT_EQ(read(a), (words_seen{0, 0, 0}));
        }
        q_.unbind();
    }
}

// A requester alone reads what the block's words say, step by step.
TEST_F(BlockRequestsAnswers, ALoneRequesterReadsTheBlocksWords)
{
    const auto same = [&](const char* when) { EXPECT_EQ(read(a), shared()) << when; };
    block().result = 1;
    send(a, 3, 1);
    same("written");
    block_request r;
    ASSERT_TRUE(q_.start(r));
    same("running");
    ASSERT_TRUE(q_.request(5, 0, 1));
    send_command(a, 4);  // cancels the running load
    same("cancelled");
    q_.finish(block_requests::result_kept);
    same("ended, the unit's own waits");
    ASSERT_TRUE(q_.start(r));
    q_.finish(0);
    same("idle");
    send(a, 2, 3);
    ASSERT_TRUE(q_.start(r));
    q_.finish(0);
    same("done again");
}

// A new panel on a slot goes by the old one's name: it reads the words as
// they are, and the old one's command answers neither of them.
TEST_F(BlockRequestsAnswers, ANewPanelOnTheSlotReadsNothingOfTheOneBefore)
{
    send(a, 3, 1);
    command_words::forget(a);
    EXPECT_EQ(read(a), shared());
    send(a, 4, 3);
    EXPECT_EQ(run(1).number, 3);
    EXPECT_EQ(read(a), (words_seen{3, 1, 0})) << "its own command still waits";
    EXPECT_EQ(run(0).number, 4);
    EXPECT_EQ(read(a), (words_seen{0, 0, 0}));
}

}  // namespace
