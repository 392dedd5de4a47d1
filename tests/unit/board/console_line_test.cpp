// A declared console line: its format is refused when it does not take its
// arguments' types, it prints as the text the tests wait on (and with its
// newline), and its start and its matcher find it with any arguments.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "board/console_line.h"
#include "board/console_lines.h"

namespace {

using console_line::line;
using console_line::detail::format_fits;

// A format that does not fit fails to build; these are the checks it runs.
static_assert(format_fits<>("Initialisation done ..."));
// To printf, "% d" is a conversion with a space flag, so this text would read an argument that
// nobody passes.
static_assert(!format_fits<>("100% done"));
static_assert(format_fits<int>("try %d"));
static_assert(format_fits<int, const char*>("Memory %d: %s"));
static_assert(format_fits<std::size_t>("%zu bytes"));
static_assert(format_fits<long>("%ld bytes"));
static_assert(format_fits<int>("100%% of %d"));
static_assert(!format_fits<int>("try %s"));
// The type itself has to agree, not just its kind: a long is refused for %d, as an int is for %zu
// below.
static_assert(!format_fits<long>("%d bytes"));
static_assert(!format_fits<int>("%zu bytes"));
// The counts must agree both ways. An argument left over is refused too, though printf itself
// would ignore it.
static_assert(!format_fits<int>("%d and %d"));
static_assert(!format_fits<int, int>("only %d"));
static_assert(!format_fits<const char*>("%d"));

constexpr line<> plain{"Starting background process"};
constexpr line<int, int> pair{"add_menu_command: command: %d, param: %d"};
// Begins with a conversion, so no fixed text comes before its first argument.
constexpr line<const char*, int> named{"%s[%d]: Client connected."};
constexpr line<int> percent{"100%% of %d"};

// Runs print with stdout captured and returns what it wrote. gtest allows one stdout capture at a
// time, so print must not start another.
std::string printed(auto&& print)
{
    ::testing::internal::CaptureStdout();
    print();
    // stdio may still hold the text in its buffer; it has to reach the captured descriptor before
    // the capture is read.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST(ConsoleLine, PrintsItsTextAndANewline)
{
    EXPECT_EQ(plain.text(), "Starting background process");
    EXPECT_EQ(printed([] { plain.print(); }), plain.text() + "\n");
    EXPECT_EQ(pair.text(7, -12), "add_menu_command: command: 7, param: -12");
    EXPECT_EQ(printed([] { pair.print(7, -12); }), pair.text(7, -12) + "\n");
    EXPECT_EQ(named.text("PanelControlComms", 8), "PanelControlComms[8]: Client connected.");
    EXPECT_EQ(percent.text(3), "100% of 3");
    EXPECT_EQ(printed([] { percent.print(3); }), "100% of 3\n");
}

TEST(ConsoleLine, StartsUpToTheConversionAfterItsArguments)
{
    EXPECT_EQ(pair.starts(), "add_menu_command: command: ");
    // One argument fills the first %d, and the start ends just before the second: "command: 7,
    // param: ".
    EXPECT_EQ(pair.starts(7), "add_menu_command: command: 7, param: ");
    // An empty start fits any line, so this one can be told apart by its start only once the name
    // is given.
    EXPECT_EQ(named.starts(), "");
    EXPECT_EQ(named.starts("PanelCommandComms"), "PanelCommandComms[");
    // The %% is fixed text that comes out as one percent sign; the start runs on past it to %d.
    EXPECT_EQ(percent.starts(), "100% of ");
}

TEST(ConsoleLine, MatchesItsLinesOnly)
{
    // The whole line has to fit: a missing number, a missing full stop or text after the end is
    // refused. A string argument may hold pieces of the format, as "a]: b" does in "a]: b[3]".
    const struct {
        const char* text;
        bool pair;
        bool named;
    } cases[] = {
        {"add_menu_command: command: 7, param: 9", true, false},
        {"add_menu_command: command: -1, param: 0", true, false},
        {"add_menu_command: command: 7, param: ", false, false},
        {"add_menu_command: command: 7, param: 9 more", false, false},
        {"add_menu_command: command: x, param: 9", false, false},
        {"PanelControlComms[8]: Client connected.", false, true},
        {"RealTimePanelComms[2]: Client connected.", false, true},
        {"a]: b[3]: Client connected.", false, true},
        {"PanelControlComms[]: Client connected.", false, false},
        {"PanelControlComms[8]: Client connected", false, false},
    };
    // Each text is tried on both lines, so neither may claim the other's.
    for (const auto& c : cases) {
        EXPECT_EQ(pair.matches(c.text), c.pair) << c.text;
        EXPECT_EQ(named.matches(c.text), c.named) << c.text;
    }
    // Matching is against the printed text, where %% has become a single percent sign.
    EXPECT_TRUE(percent.matches("100% of 3"));
    EXPECT_FALSE(percent.matches("100%% of 3"));
}

// The firmware's lines as the tests and the tools have always read them.
TEST(ConsoleLine, DeclaredLinesReadAsBefore)
{
    // The expected texts are written out in full, so rewording a declaration fails here.
    EXPECT_EQ(console_line::comms_starting.text(console_line::control_comms, 8), "PanelControlComms (8) starting");
    EXPECT_EQ(console_line::held_load_given_up.text("Clip", 3, 30),
              "Clip 3 stayed held by another writer for 30 s: not loaded, what was loaded stays");
    EXPECT_EQ(console_line::chroma_auto_result.text("done"), "Cmenu_action_button::do_chroma_keyer_auto - done");
    EXPECT_EQ(console_line::removed_unfinished_write.text("/x.tmp"), "Removed unfinished write /x.tmp");
    EXPECT_EQ(console_line::item_locks_kept_beside.text("/tmp/l", "ENOSPC"),
              "Item locks: cannot keep them in /tmp/l (ENOSPC): each item's lock is kept beside the item");
}

}  // namespace
