// The chroma-key auto setup's wait, on a clock of the test's own: a setup
// that takes longer than any fixed bound is run in no time.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "board/console_lines.h"
#include "board/vxproc_message_handler.h"
#include "remote/chroma_auto.h"
#include "tests/unit/remote/panel_line.h"

namespace {

using namespace std::chrono_literals;

// The setup as the switcher runs it, driven by the wait's own pauses: the
// first pause takes the start, and the answer comes after answer_after of
// the clock (10 ms a pause).
struct slow_setup {
    static inline std::chrono::steady_clock::time_point now{};
    static inline int pauses = 0;
    static inline int answer_at = 0;
    static inline int started_keyer = -1;

    explicit slow_setup(std::chrono::milliseconds answer_after)
    {
        vxproc_message_handler::initialise();
        now = {};
        pauses = 0;
        answer_at = static_cast<int>(answer_after / 10ms);
        started_keyer = -1;
        chroma_auto::set_poll_clock({[] { return now; }, pause});
    }
    ~slow_setup() { chroma_auto::set_poll_clock(chroma_auto::real_clock()); }

    static void pause()
    {
        now += 10ms;
        ++pauses;
        mailbox_message m{};
        if (take_message_if(msg_chroma_auto_start, &m))
            started_keyer = m.w1;
        if (pauses == answer_at)
            post_message(msg_chroma_auto_done);
    }
};

TEST(ChromaAuto, WaitEndsWithTheSetupAnswerOrItsBound)
{
    const struct {
        std::optional<std::chrono::milliseconds> bound;
        std::chrono::milliseconds answer_after;
        chroma_auto::result expected;
        int pauses;
    } cases[] = {
        {std::nullopt, 20ms, chroma_auto::result::done, 2},
        {std::nullopt, 10min, chroma_auto::result::done, 60000},
        {15s, 10s, chroma_auto::result::done, 1000},
        {15s, 20s, chroma_auto::result::given_up, 1500},
    };
    for (const auto& c : cases) {
        slow_setup setup(c.answer_after);
        EXPECT_EQ(chroma_auto::start_and_wait(3, c.bound), c.expected) << c.answer_after.count();
        EXPECT_EQ(slow_setup::pauses, c.pauses) << c.answer_after.count();
        EXPECT_EQ(slow_setup::started_keyer, 3);
    }
}

TEST(ChromaAuto, FullMailboxIsNotWaitedFor)
{
    slow_setup setup(20ms);
    for (int i = 0; i < vxproc_message_handler::capacity; ++i)
        ASSERT_TRUE(post_message(msg_user_files_changed));
    EXPECT_EQ(chroma_auto::start_and_wait(0), chroma_auto::result::not_started);
    EXPECT_EQ(slow_setup::pauses, 0);
    vxproc_message_handler::initialise();
}

// The panel's chroma auto button waits for the setup however long it takes:
// here longer than the 15 s the button once gave up after.
TEST(ChromaAuto, PanelButtonWaitsForASlowSetupToTheEnd)
{
    slow_setup setup(40s);
    panel_bench b;
    b.protocol.panel_button_action(0x6B, button_press);  // keyer 4
    ::testing::internal::CaptureStdout();
    b.protocol.panel_button_action(0x4E, button_press);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(slow_setup::started_keyer, 5);
    EXPECT_EQ(slow_setup::pauses, 4000);
    EXPECT_EQ(console, "Chroma keyer auto\n" + console_line::chroma_auto_result.text("done") + "\n");
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

}  // namespace
