// The panel and edit-controller protocol over a fake line: framing, reads
// and writes, rates, status bytes, parameters by id, firmware transfer,
// memories, buttons and lamps, analog controls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>

#include "board/console_lines.h"
#include "board/vxproc_message_handler.h"
#include "platform/os.h"
#include "tests/unit/remote/panel_line.h"

namespace {

using namespace std::chrono_literals;

// Indexes of 32-bit words in the record, as panel_bench::word() and set() take them. Those built
// with STATE_WORD_OF follow the record's layout by themselves; the plain numbers here and in the
// tests have to be changed by hand when the layout moves.
constexpr std::size_t program = STATE_WORD_OF(switcher.me[0].program_source);
constexpr std::size_t preset = STATE_WORD_OF(switcher.me[0].preset_source);
constexpr std::size_t type = STATE_WORD_OF(switcher.me[0].transition_type);
constexpr std::size_t pattern = STATE_WORD_OF(switcher.me[0].wipe.pattern);
constexpr std::size_t effect = STATE_WORD_OF(switcher.work_block[work_block_push_pattern]);
constexpr std::size_t fader = STATE_WORD_OF(switcher.me[0].wipe.transition_position);
constexpr std::size_t border = STATE_WORD_OF(switcher.me[0].wipe.border_on);
// First words of the four M/E keyer blocks, 35 words apart. The first word is the on flag; the
// tests below reach the rest by offset: 1 is the fill source, 2 the key source, 3 and 4 the bus
// link and its source, 8 and 10 the words the linear buttons set.
constexpr std::size_t key_on[4] = {125, 160, 195, 230};
constexpr std::size_t next_bg = STATE_WORD_OF(switcher.me[0].next_transition.background);
// The four keyer flags lie directly behind the background flag, in keyer order, so they are
// counted on from it.
constexpr std::size_t next_key[4] = {next_bg + 1, next_bg + 2, next_bg + 3, next_bg + 4};
constexpr std::size_t dsk_on[2] = {STATE_WORD_OF(switcher.dsk[0].on_air), STATE_WORD_OF(switcher.dsk[1].on_air)};
constexpr std::size_t dsk_next[2] = {STATE_WORD_OF(switcher.dsk_transition.dsk_1),
                                     STATE_WORD_OF(switcher.dsk_transition.dsk_2)};
constexpr std::size_t me_command = STATE_WORD_OF(transitions.engine[0].command);
constexpr std::size_t me_rate = STATE_WORD_OF(transitions.engine[0].rate);
constexpr std::size_t me_state = STATE_WORD_OF(transitions.engine[0].state);
constexpr std::size_t dsk_command = STATE_WORD_OF(transitions.engine[1].command);
constexpr std::size_t dsk_rate = STATE_WORD_OF(transitions.engine[1].rate);
constexpr std::size_t ftb_command = STATE_WORD_OF(transitions.engine[2].command);
constexpr std::size_t ftb_rate = STATE_WORD_OF(transitions.engine[2].rate);
constexpr std::size_t ftb_on = STATE_WORD_OF(switcher.fade_to_black.on);
constexpr std::size_t mem_number = STATE_WORD_OF(files.memory.number);
constexpr std::size_t mem_command = STATE_WORD_OF(files.memory.command);
constexpr std::size_t mem_busy = STATE_WORD_OF(files.memory.busy);
constexpr std::size_t mem_result = STATE_WORD_OF(files.memory.result);
constexpr std::size_t mem_option_0 = STATE_WORD_OF(files.memory.load_options[0]);
constexpr std::size_t aux_1 = STATE_WORD_OF(outputs.aux_source[0]);
constexpr std::size_t input_map_flag = STATE_WORD_OF(inputs.block.renumbering_on);
// Inputs count from 1 and have blocks of 31 words from word 1577, with the assignment in the
// block's last word: input 3 gives 1577 + 62 + 30 = 1669.
constexpr std::size_t assignment(int input) { return 1577 + 31 * (input - 1) + 30; }
constexpr std::size_t freeze(int input) { return 1577 + 31 * (input - 1) + 14; }

// --- framing ----------------------------------------------------------------------------

TEST(PanelFraming, ZeroCountDiscardsWaitingInputAndAnswers0188)
{
    panel_bench b;
    // A frame is a count, an address, a command and data, where the count covers what follows it:
    // 02 00 41 is a whole read. Behind a count of 0 there is no telling where a frame starts, so
    // this read is thrown away with the zero and gets no answer of its own.
    b.line.in = {0x00, 0x02, 0x00, 0x41};
    b.protocol.gvg_build_command();
    EXPECT_EQ(b.line.out, (bytes{0x01, 0x88}));
    EXPECT_EQ(b.line.discards, 1);
    b.line.out.clear();
    // An answer carries the command with its top bit set, 41 becoming C1, and address 0. That it
    // comes here shows that the discard left no half frame behind.
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x41}), (bytes{0x03, 0x00, 0xC1, 0x00})) << "the next frame is whole";
}

TEST(PanelFraming, FramesSplitAcrossPassesAreJoined)
{
    panel_bench b;
    b.set(program, 5);
    EXPECT_TRUE(b.exchange({0x02}).empty());
    EXPECT_TRUE(b.exchange({0x00}).empty());
    // The 41 completes the 02 and 00 kept from the two passes before, and the same pass goes on to
    // the second read: two answers, program 5 and preset 0, in the order asked.
    EXPECT_EQ(b.exchange({0x41, 0x02, 0x00, 0x42}), (bytes{0x03, 0x00, 0xC1, 0x05, 0x03, 0x00, 0xC2, 0x00}));
}

TEST(PanelFraming, AFrameCutShortIsDroppedOnceTheLineIsQuietForTheGap)
{
    panel_bench b;
    b.set(program, 4);
    // Pauses below the gap at every byte boundary: the frame is whole.
    for (uint8_t byte : {0x03, 0x00, 0xC1}) {
        // No answer may come before the fourth byte, since the count of 3 is not yet met. pause()
        // also runs a pass, so the receiver does see the line quiet here, only for less than the
        // gap.
        EXPECT_TRUE(b.exchange({byte}).empty());
        b.pause(30ms);
    }
    EXPECT_EQ(b.exchange({0x07}), ACK);
    EXPECT_EQ(b.word(program), 7);

    // A receiver held up past the gap, which never saw the line quiet, cannot
    // tell the writer's pause from its own delay: the bytes it finds waiting
    // belong to the frame, however late it reads them. It runs them once the
    // line has settled, so that nothing still coming is missed.
    EXPECT_TRUE(b.exchange({0x03, 0x00, 0xC1}).empty());
    // The clock is moved directly and not with pause(), which would run a pass and let the
    // receiver see the quiet line. This way the time has gone by unseen, as it does for a thread
    // that was held up.
    b.line.clock += 3 * gvg::frame_gap;
    EXPECT_TRUE(b.exchange({0x09}).empty());
    EXPECT_EQ(b.word(program), 7);
    // The completed frame is held back until the line has been quiet for gvg::held_settle as well,
    // so the answer and the new value 9 appear only with this pass.
    EXPECT_EQ(b.settle(), ACK);
    EXPECT_EQ(b.word(program), 9);

    // Seen quiet for the gap: the head is dropped, and what follows is framed
    // afresh.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(b.exchange({0x03, 0x00, 0xC1}).empty());
    // An empty pass at the end of the gap is what drops the three bytes. Without it the 05 that
    // follows would complete the frame and set program to 5.
    b.pause(gvg::frame_gap);
    // Standing alone, 05 announces five more bytes. They do not come, so the next quiet gap drops
    // it too, which is the partial frame of 1 byte the console reports below.
    EXPECT_TRUE(b.exchange({0x05}).empty()) << "the tail alone is a frame's count";
    b.pause(gvg::frame_gap);
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x41}), (bytes{0x03, 0x00, 0xC1, 0x09}));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("dropped a partial frame of 3 bytes"), std::string::npos) << console;
    EXPECT_NE(console.find("dropped a partial frame of 1 bytes"), std::string::npos) << console;
    EXPECT_EQ(b.word(program), 9);
}

// A line whose bytes come at given times, and a serial thread that is held
// off its core at a given time: inside a read (after the read, before it
// looks at the clock) or between two passes.
struct held_line final : fake_panel_line {
    // Must be in order of time, since only the front is looked at. The base's queue is not used:
    // this line overrides read_byte().
    std::deque<std::pair<std::chrono::steady_clock::time_point, uint8_t>> arriving;
    std::chrono::steady_clock::time_point hold_at{};
    std::chrono::microseconds hold{};
    bool hold_inside_read = false;
    bool held = false;

    // Happens once: held stays set, so later passes run at normal speed. The hold is nothing but a
    // jump of the clock, which makes bytes due meanwhile readable at the next look.
    void hold_if_due()
    {
        if (!held && clock >= hold_at) {
            held = true;
            clock += hold;
        }
    }
    bool read_byte(uint8_t* b) override
    {
        // Settled before the hold below moves the clock. A byte that comes due during the hold is
        // therefore not returned by this read: the caller is told there is none, and then finds a
        // clock that says much time has passed. That is the case a receiver could take for a quiet
        // line.
        const bool got = !arriving.empty() && arriving.front().first <= clock;
        if (got) {
            *b = arriving.front().second;
            arriving.pop_front();
        }
        if (hold_inside_read)
            hold_if_due();
        return got;
    }
};

// A serial thread held off longer than the gap while a frame arrives, whole
// or with pauses under the gap: the bytes that waited meanwhile are read
// before quiet is judged, so the frame is answered and nothing is dropped.
TEST(PanelFraming, AThreadHeldOffPastTheGapDropsNoFrameTheLineKeptWhole)
{
    using std::chrono::microseconds;
    // At 19,200 baud, 11 bits a byte.
    constexpr microseconds byte_time{573};
    // The count is 2 + 20 * 4 = 82, and the count byte itself makes 83. An id goes out low byte
    // first, so 94 00 02 00 is 2.0.148, with 0x94 being 148. Each answer value is 4, which the
    // loop below stores as the program source.
    bytes read_20;  // 20 reads of the program source by id: 83 bytes
    bytes answer_20 = {82, 0x00, 0xF0};
    read_20 = {82, 0x00, 0x70};
    for (int i = 0; i < 20; ++i) {
        read_20.insert(read_20.end(), {0x94, 0x00, 0x02, 0x00});
        answer_20.insert(answer_20.end(), {4, 0, 0, 0});
    }
    // The head and the first 8 ids are 3 + 8 * 4 = 35 bytes. The copied count still says 82, so it
    // is set to 34 afterwards, here and in the answer.
    bytes read_8(read_20.begin(), read_20.begin() + 35);  // 8 reads: 35 bytes
    read_8[0] = 34;
    bytes answer_8(answer_20.begin(), answer_20.begin() + 35);
    answer_8[0] = 34;

    // A peer that does not wait for answers: program writes ending in 7.
    // 300 of them are more than the receiver holds.
    bytes writes;
    bytes acks;
    bytes writes_300;
    bytes acks_300;
    for (int i = 0; i < 300; ++i) {
        // The values stay within 0 to 11, which the protocol stores unchanged. The write before
        // the last carries 298 % 12 = 10, so a final program source of 7 proves that the last
        // write ran, and ran last.
        const uint8_t v = i == 299 ? 7 : static_cast<uint8_t>(i % 12);
        writes_300.insert(writes_300.end(), {0x03, 0x00, 0xC1, v});
        acks_300.insert(acks_300.end(), ACK.begin(), ACK.end());
        // The last nine writes also make the short run: 36 bytes, about 21 ms on the line, and it
        // ends in the same 7.
        if (i >= 291) {
            writes.insert(writes.end(), {0x03, 0x00, 0xC1, v});
            acks.insert(acks.end(), ACK.begin(), ACK.end());
        }
    }
    // Writes and reads back, 7 bytes a pair: the line keeps going for well
    // over what the receiver holds after it is back, and never pauses.
    bytes write_read_300;
    bytes answers_300;
    for (int i = 0; i < 300; ++i) {
        const uint8_t v = i == 299 ? 7 : static_cast<uint8_t>(i % 12);
        write_read_300.insert(write_read_300.end(), {0x03, 0x00, 0xC1, v, 0x02, 0x00, 0x41});
        // The read behind each write has to return that write's value, so a pair that is lost,
        // doubled or run out of order shows in the answers and not only in the final state.
        answers_300.insert(answers_300.end(), {0x01, 0x80, 0x03, 0x00, 0xC1, v});
    }

    // A run of bytes without a pause: at is when the first one arrives, and the others follow one
    // byte time apart.
    struct part {
        microseconds at;
        bytes b;
    };
    // hold_at and the parts' times count from the start of the case. With inside_read the hold
    // falls into read_byte(), otherwise between two passes.
    struct held_case {
        const char* what;
        std::vector<part> parts;
        microseconds hold_at;
        microseconds hold;
        bool inside_read;
        bytes answer;
    };
    // The first case in numbers: 03 00 are in after 0.6 ms, the hold lasts from 30 to 130 ms, and
    // C1 07 arrive from 50 ms on. By the clock the line seems quiet for about 129 ms, though its
    // real pause was 50 ms. The 300 writes take 1200 * 0.573 = 688 ms, so the 700 ms hold finds
    // them waiting together.
    const held_case cases[] = {
        {"held 100 ms in a read inside a 50 ms pause",
         {{0ms, {0x03, 0x00}}, {50ms, {0xC1, 0x07}}},
         30ms,
         100ms,
         true,
         ACK},
        {"held 100 ms in a read inside a 70 ms pause",
         {{0ms, {0x03}}, {70ms, {0x00, 0xC1, 0x07}}},
         60ms,
         100ms,
         true,
         ACK},
        {"held 100 ms between passes over a 30 ms pause",
         {{0ms, {0x03, 0x00}}, {30ms, {0xC1, 0x07}}},
         10ms,
         100ms,
         false,
         ACK},
        {"held 180 ms in a 35-byte frame sent whole", {{0ms, read_8}}, 5ms, 180ms, false, answer_8},
        {"held 180 ms in an 83-byte frame sent whole", {{0ms, read_20}}, 20ms, 180ms, false, answer_20},
        {"held 180 ms in a read in an 83-byte frame", {{0ms, read_20}}, 20ms, 180ms, true, answer_20},
        {"held 180 ms over writes sent back to back", {{0ms, writes}}, 2ms, 180ms, false, acks},
        {"held 700 ms over 300 writes sent back to back", {{0ms, writes_300}}, 2ms, 700ms, false, acks_300},
        {"held 180 ms in 300 writes and reads sent back to back",
         {{0ms, write_read_300}},
         2ms,
         180ms,
         false,
         answers_300},
        {"held 180 ms over a frame of a silent group", {{0ms, {0x02, 0x00, 0x31}}}, 1ms, 180ms, false, {}},
    };
    for (const held_case& c : cases) {
        // Only the record of this bench is used. The protocol under test is a second one, built
        // below on the held line over the same record, so results are read through b while b's own
        // line stays idle.
        panel_bench b;
        b.set(program, 4);
        const auto start = b.line.clock;
        held_line line;
        line.clock = start;
        serial_panel_protocol protocol(line, *b.state, {});
        for (const part& p : c.parts)
            for (std::size_t i = 0; i < p.b.size(); ++i)
                line.arriving.emplace_back(start + p.at + byte_time * static_cast<int>(i), p.b[i]);
        line.hold_at = start + c.hold_at;
        line.hold = c.hold;
        line.hold_inside_read = c.inside_read;
        // A second is enough for the short cases. The 300 writes and reads are 2100 bytes and take
        // about 1.2 s, so the loop runs on until 100 ms after the last byte has arrived.
        const auto until = std::max(start + 1s, line.arriving.back().first + 100ms);

        testing::internal::CaptureStdout();
        // The serial thread: a pass, then 100 us asleep, for a second or
        // until the line is done.
        while (line.clock < until) {
            protocol.gvg_build_command();
            // The line does the hold itself when it belongs inside a read; between passes it has
            // to be done here, after the receiver has returned.
            if (!c.inside_read)
                line.hold_if_due();
            line.clock += 100us;
        }
        const std::string console = testing::internal::GetCapturedStdout();
        // Without this a hold that never came due would let the case pass as an ordinary transfer.
        EXPECT_TRUE(line.held) << c.what;
        EXPECT_EQ(line.out, c.answer) << c.what;
        EXPECT_EQ(console.find("dropped a partial frame"), std::string::npos) << c.what << "\n" << console;
        // These four answers belong to cases that write the program source, ending in 7. The read
        // cases and the silent one leave it at 4.
        if (c.answer == ACK || c.answer == acks || c.answer == acks_300 || c.answer == answers_300) {
            EXPECT_EQ(b.word(program), 7) << c.what;
        }
    }
}

// A serial thread held off past the gap while a cut frame, or a stray byte,
// and the peer's next frame 100 or 150 ms later both wait: whatever the
// receiver makes of them, the next frame runs as sent or nothing runs.
TEST(PanelFraming, AThreadHeldOffOverACutFrameAndTheNextRunsNoWrongValue)
{
    using std::chrono::microseconds;
    constexpr microseconds byte_time{573};
    // Keyer 3's block starts at word 195 and its key source is 2 words in: word 197, written by
    // command C3 with address 2.
    constexpr std::size_t key_3_key = 195 + 2;
    // cut arrives first and frame after the pause. answer and effect are what the frame does when
    // it runs alone: the bytes sent back, and the record words it changes with their new values.
    struct fault_case {
        const char* what;
        bytes cut;
        bytes frame;
        bytes answer;
        std::vector<std::pair<std::size_t, int32_t>> effect;
        // Set where the waiting bytes can be split in two ways. 05 00 C1 followed by 06 00 70 03
        // 00 C1 05 also reads as a whole frame 05 00 C1 06 00 70 and a whole write of 5 behind it.
        // Nothing in the bytes tells which was sent, so running neither is accepted there.
        bool may_run_nothing;
    };
    // What must not happen, by the first case: 03 00 C1 and 03 00 C1 05 wait together. Framed from
    // the front they give 03 00 C1 03, a valid write of program 3 that nobody sent. Likewise DA
    // without its number would take the 02 of the read behind it and store memory 2.
    const fault_case cases[] = {
        {"C1 without its source", {0x03, 0x00, 0xC1}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"C1 without its command", {0x03, 0x00, 0x05}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"C1 without its address", {0x03, 0xC1, 0x05}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"C3 to keyer 3 without its source",
         {0x03, 0x02, 0xC3},
         {0x03, 0x02, 0xC3, 0x05},
         ACK,
         {{key_3_key, 5}},
         false},
        {"stray 07", {0x07}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"stray 80", {0x80}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"stray 03", {0x03}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"stray 04, the frame's length", {0x04}, {0x03, 0x00, 0xC1, 0x05}, ACK, {{program, 5}}, false},
        {"a cut frame that a read by id completes into two",
         {0x05, 0x00, 0xC1},
         {0x06, 0x00, 0x70, 0x03, 0x00, 0xC1, 0x05},
         {0x06, 0x00, 0xF0, 0, 0, 0, 0},
         {},
         true},
        {"DA without its number, then a read",
         {0x03, 0x00, 0xDA},
         {0x02, 0x00, 0x41},
         {0x03, 0x00, 0xC1, 4},
         {},
         false},
        {"DB without its number, then a read",
         {0x03, 0x00, 0xDB},
         {0x02, 0x00, 0x42},
         {0x03, 0x00, 0xC2, 6},
         {},
         false},
        {"DB without its number, then a write",
         {0x03, 0x00, 0xDB},
         {0x03, 0x00, 0xC2, 0x05},
         ACK,
         {{preset, 5}},
         false},
        // No store answers here: asked for memory 7, the withdrawn command
        // answers NAK.
        {"DA without its number, resent", {0x03, 0x00, 0xDA}, {0x03, 0x00, 0xDA, 0x07}, NAK, {{mem_number, 7}}, false},
    };
    // The cut read and the thread held between passes, held in the read of
    // the cut's last byte, or held before the cut came; the thread back once
    // the next frame is all there, or while it arrives byte by byte.
    enum class hold_kind { after_cut, in_cut, before_cut };
    // Each case runs with both pauses, the three places of the hold, and the thread coming back
    // after each possible number of the next frame's bytes, so a half-arrived frame is tried at
    // each of its boundaries.
    for (const fault_case& c : cases)
        for (const auto resend : {100ms, 150ms})
            for (const hold_kind kind : {hold_kind::after_cut, hold_kind::in_cut, hold_kind::before_cut})
                for (std::size_t arrived = 1; arrived <= c.frame.size(); ++arrived) {
                    const std::string what =
                        std::string(c.what) + ", next frame after " + std::to_string(resend.count()) + " ms, held " +
                        (kind == hold_kind::after_cut ? "after"
                         : kind == hold_kind::in_cut  ? "in"
                                                      : "before") +
                        " the cut, back " +
                        (arrived == c.frame.size() ? std::string("after the next frame")
                                                   : "with " + std::to_string(arrived) + " bytes of it there");
                    serial_panel_limits quick;
                    // The resent DA asks a store that nobody plays here, so it lasts until this
                    // limit. The short wait keeps the many combinations of that case quick.
                    quick.memory_wait = 50ms;
                    panel_bench b({}, quick);
                    // Start values that differ from the 5 and 7 the right frames write, and from
                    // the 3 or 2 a wrongly joined frame would, so either result can be told from
                    // nothing having run.
                    b.set(program, 4);
                    b.set(preset, 6);
                    b.set(mem_number, 9);
                    const auto start = b.line.clock;
                    held_line line;
                    line.clock = start;
                    serial_panel_protocol protocol(line, *b.state, {}, quick);
                    // For a hold that begins before the cut, the cut comes at 10 ms and the hold
                    // starts at 5 ms. Otherwise the cut comes at once.
                    const microseconds cut_at = kind == hold_kind::before_cut ? 10ms : 0ms;
                    for (std::size_t i = 0; i < c.cut.size(); ++i)
                        line.arriving.emplace_back(start + cut_at + byte_time * static_cast<int>(i), c.cut[i]);
                    for (std::size_t i = 0; i < c.frame.size(); ++i)
                        line.arriving.emplace_back(start + cut_at + resend + byte_time * static_cast<int>(i),
                                                   c.frame[i]);
                    // Held in the cut: the moment its last byte is due, 1146 us for three bytes
                    // and 0 for a single one, so the read that returns this byte is the one that
                    // stalls. The other two kinds are held from 5 ms on.
                    const microseconds hold_at =
                        kind == hold_kind::in_cut ? byte_time * static_cast<int>(c.cut.size() - 1) : microseconds(5ms);
                    // With the cut at 0, a resend after 100 ms and two bytes there, the hold is
                    // 100000 + 573 + 286 - 5000 = 95859 us. The thread is back at 100.86 ms, after
                    // the second byte at 100.57 and before the third at 101.15.
                    line.hold_at = start + hold_at;
                    // Back half a byte time after the last byte it finds.
                    line.hold =
                        arrived == c.frame.size()
                            ? microseconds(resend + 25ms)
                            : cut_at + resend + byte_time * static_cast<int>(arrived - 1) + byte_time / 2 - hold_at;
                    line.hold_inside_read = kind == hold_kind::in_cut;

                    const std::unique_ptr<switcher_state> before = std::make_unique<switcher_state>(*b.state);
                    // The record as it must look afterwards: the state before, with the frame's
                    // own words changed. Comparing whole records also catches a wrong write to a
                    // word the case does not name.
                    const std::unique_ptr<switcher_state> right = std::make_unique<switcher_state>(*b.state);
                    for (const auto& [w, v] : c.effect)
                        set_state_int(*right, w, v);
                    testing::internal::CaptureStdout();
                    while (line.clock < start + 1s) {
                        protocol.gvg_build_command();
                        if (!line.hold_inside_read)
                            line.hold_if_due();
                        line.clock += 100us;
                    }
                    const std::string console = testing::internal::GetCapturedStdout();
                    EXPECT_TRUE(line.held) << what;
                    // Both have to fit, the answer and the whole record. For DA this includes the
                    // memory command being back at 0, since effect lists only the memory number.
                    const bool ran_right =
                        line.out == c.answer && std::memcmp(right.get(), b.state.get(), sizeof(switcher_state)) == 0;
                    const bool ran_nothing = std::memcmp(before.get(), b.state.get(), sizeof(switcher_state)) == 0;
                    EXPECT_TRUE(ran_right || (c.may_run_nothing && ran_nothing))
                        << what << (ran_nothing ? ": nothing ran" : ": another value ran") << ", program "
                        << b.word(program) << ", preset " << b.word(preset) << ", memory " << b.word(mem_number);
                    if (ran_right) {
                        // When the frame ran as sent, the cut bytes must have been dropped and
                        // reported with their exact number: 3 for the cut frames, 1 for the stray
                        // bytes.
                        EXPECT_NE(console.find(console_line::partial_frame_dropped.text(c.cut.size())),
                                  std::string::npos)
                            << what << "\n"
                            << console;
                    }
                }
}

// A lost, stray or extra byte, then a peer that waits 150 ms without an
// answer: its next frame is answered as whole and nothing else ran.
TEST(PanelFraming, AfterALostOrStrayByteAndAPauseTheNextFrameIsAnsweredAlone)
{
    // Program and preset sources (2.0.148, 2.0.149) by id.
    const bytes read_70 = {0x0A, 0x00, 0x70, 0x94, 0x00, 0x02, 0x00, 0x95, 0x00, 0x02, 0x00};
    struct fault_case {
        // before is the damaged start and frame the request sent after the pause. Each frame is a
        // read, so its answer shows the state without changing it.
        const char* what;
        bytes before;
        bytes frame;
        bytes answer;
    };
    // Why the doubled count byte answers nothing: 03 03 00 C1 makes a whole frame with address 3
    // and command 00, which belongs to a silent group. The 05 left over is taken as a count and
    // waits for more until the pause drops it.
    const fault_case cases[] = {
        {"C1 without its source", {0x03, 0x00, 0xC1}, {0x02, 0x00, 0x41}, {0x03, 0x00, 0xC1, 4}},
        {"DA without its number", {0x03, 0x00, 0xDA}, {0x02, 0x00, 0x42}, {0x03, 0x00, 0xC2, 6}},
        {"DB without its number", {0x03, 0x00, 0xDB}, {0x02, 0x00, 0x41}, {0x03, 0x00, 0xC1, 4}},
        {"stray 80", {0x80}, {0x02, 0x00, 0x41}, {0x03, 0x00, 0xC1, 4}},
        {"stray 05", {0x05}, {0x02, 0x00, 0x41}, {0x03, 0x00, 0xC1, 4}},
        {"stray FF", {0xFF}, {0x02, 0x00, 0x41}, {0x03, 0x00, 0xC1, 4}},
        {"doubled count byte", {0x03, 0x03, 0x00, 0xC1, 0x05}, {0x02, 0x00, 0x41}, {0x03, 0x00, 0xC1, 4}},
        {"70 read restarted", {0x0A, 0x00, 0x70, 0x94, 0x00}, read_70, {0x0A, 0x00, 0xF0, 4, 0, 0, 0, 6, 0, 0, 0}},
    };
    for (const fault_case& c : cases) {
        serial_panel_limits quick;
        quick.memory_wait = 50ms;
        panel_bench b({}, quick);
        b.set(program, 4);
        b.set(preset, 6);
        const switcher_state before = *b.state;
        EXPECT_TRUE(b.exchange(c.before).empty()) << c.what;
        // The pause includes a pass, so the receiver sees the quiet line and lets go of the
        // unfinished bytes before the next frame is put on it.
        b.pause(150ms);
        EXPECT_EQ(b.exchange(c.frame), c.answer) << c.what;
        // Neither the damaged bytes nor the read may change a word. A write pieced together from
        // the two, such as 03 00 C1 02, would show here even if the answer happened to fit.
        EXPECT_EQ(std::memcmp(&before, b.state.get(), sizeof before), 0) << c.what;
    }
}

TEST(PanelFraming, ResetReceiverForgetsAHalfFrame)
{
    panel_bench b;
    EXPECT_TRUE(b.exchange({0x05, 0x00, 0xCC}).empty());
    // The three bytes before still wait for three more, and 02 00 48 is just three bytes. Without
    // the reset they would complete a CC rate frame instead of being answered as a read.
    b.protocol.reset_receiver();
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x48}), (bytes{0x03, 0x00, 0xC8, 0x00}));
}

// Commands whose frame is shorter than their data: NAK and nothing changes.
TEST(PanelFraming, ShortFramesAnswerNakAndActOnNothing)
{
    // The counts agree with the bytes sent, so each of these is a whole frame to the receiver.
    // What is short is the data its command needs, and that has to be noticed before anything is
    // acted on.
    const bytes cases[] = {
        {0x01, 0x00},                    // no command byte
        {0x02, 0x00, 0xC1},              // program source without its byte
        {0x03, 0x00, 0xC5, 0x00},        // analog write without its value
        {0x04, 0x00, 0xCC, 0x81, 0x02},  // rate with two of three digits
        {0x03, 0x00, 0xE0, 0x01},        // assignment without its value
        {0x02, 0x00, 0xDB},              // recall without a number
        {0x02, 0x00, 0x6E},              // status without flags
        {0x02, 0x00, 0x6B},              // firmware without sub-command
        {0x02, 0x00, 0xFB},              // toggle without a button
        {0x04, 0x00, 0xFD, 0x81, 0x00},
        {0x02, 0x00, 0x45},
    };
    for (const bytes& frame : cases) {
        panel_bench b;
        const switcher_state before = *b.state;
        EXPECT_EQ(b.exchange(frame), NAK)
            << "frame of " << frame.size() << " bytes, command " << std::hex << (frame.size() > 2 ? frame[2] : 0);
        EXPECT_EQ(std::memcmp(&before, b.state.get(), sizeof before), 0);
        // A fader move goes to the line as a ramp and not into the record, so the comparison above
        // would not show it.
        EXPECT_TRUE(b.line.ramps.empty());
    }
}

TEST(PanelFraming, UnknownCommandsAnswerNakOrNothingByGroup)
{
    // The high half of the command decides: in groups 4, 7, C, D and F an unknown command gets
    // NAK, in the other groups listed here it gets silence. A peer waiting for an answer from a
    // silent group therefore runs into its own time limit.
    const std::pair<uint8_t, bytes> cases[] = {
        {0x40, NAK}, {0x49, NAK}, {0x4F, NAK}, {0x71, NAK}, {0x7F, NAK}, {0xC0, NAK}, {0xC9, NAK},
        {0xCF, NAK}, {0xD0, NAK}, {0xDF, NAK}, {0xF1, NAK}, {0xFF, NAK}, {0x00, {}},  {0x15, {}},
        {0x2A, {}},  {0x3F, {}},  {0x55, {}},  {0x65, {}},  {0x6A, {}},  {0x80, {}},  {0x9C, {}},
        {0xAB, {}},  {0xBF, {}},  {0xE5, {}},  {0xEF, {}},
    };
    for (const auto& [command, answer] : cases) {
        panel_bench b;
        EXPECT_EQ(b.exchange({0x03, 0x00, command, 0x01}), answer) << std::hex << int(command);
    }
}

// --- sources ----------------------------------------------------------------------------

TEST(PanelSources, WritesMapProtocolToInternalAndReadsMapBack)
{
    // {protocol written, internal stored}
    const std::pair<uint8_t, int32_t> writes[] = {{0, 0},   {7, 7},   {12, 12}, {13, 17}, {15, 19},
                                                  {17, 21}, {18, 30}, {19, 19}, {20, 0},  {255, 0}};
    for (const auto& [p, internal] : writes) {
        panel_bench b;
        // A value that none of the writes stores, so the cases that expect 0 show that a 0 was
        // written and not merely left.
        b.set(program, 99);
        EXPECT_EQ(b.exchange({0x03, 0x00, 0xC1, p}), ACK);
        EXPECT_EQ(b.word(program), internal) << "protocol " << int(p);
    }
    // {internal, read back}
    const std::pair<int32_t, uint8_t> reads[] = {{0, 0},   {12, 12}, {17, 13}, {19, 15},  {21, 17},
                                                 {30, 18}, {14, 14}, {25, 25}, {-1, 0xFF}};
    // Not simply the write table turned round: internal 19 reads as 15, though protocol 19 is
    // stored as 19. Values without a protocol number, such as 14 and 25, come back as they are,
    // and -1 as its low byte FF.
    for (const auto& [internal, p] : reads) {
        panel_bench b;
        b.set(preset, internal);
        EXPECT_EQ(b.exchange({0x02, 0x00, 0x42}), (bytes{0x03, 0x00, 0xC2, p})) << "internal " << internal;
    }
}

TEST(PanelSources, KeyBusesFollowTheAddressByte)
{
    // The address picks the keyer: 0 to 3 are the M/E keyers and 4 and 5 the downstream ones,
    // whose blocks start at 468 and 503.
    const std::size_t keyer_block[6] = {125, 160, 195, 230, 468, 503};
    for (uint8_t address = 0; address < 6; ++address) {
        panel_bench b;
        EXPECT_EQ(b.exchange({0x03, address, 0xC3, 0x0D}), ACK);  // key source 13 -> 17
        EXPECT_EQ(b.exchange({0x03, address, 0xC4, 0x04}), ACK);  // fill source 4
        EXPECT_EQ(b.word(keyer_block[address] + 2), 17) << int(address);
        EXPECT_EQ(b.word(keyer_block[address] + 1), 4);
        // The answer has address 0 whichever keyer was asked, so a reader has to remember its own
        // question.
        EXPECT_EQ(b.exchange({0x02, address, 0x43}), (bytes{0x03, 0x00, 0xC3, 0x0D}));
        EXPECT_EQ(b.exchange({0x02, address, 0x44}), (bytes{0x03, 0x00, 0xC4, 0x04}));
    }
    panel_bench b;
    const switcher_state before = *b.state;
    // ACK says here that the frame was understood, not that something was written: the write for
    // address 6 is dropped and its read gives 0.
    EXPECT_EQ(b.exchange({0x03, 0x06, 0xC3, 0x05}), ACK);
    EXPECT_EQ(std::memcmp(&before, b.state.get(), sizeof before), 0) << "address 6 names no keyer";
    EXPECT_EQ(b.exchange({0x02, 0x06, 0x43}), (bytes{0x03, 0x00, 0xC3, 0x00}));
}

// --- transitions and rates -----------------------------------------------------------------

TEST(PanelRates, MeRateStartsWithoutTouchingFlagsOrSetsThemWithoutStarting)
{
    panel_bench b;
    b.set(next_bg, 0);
    b.set(next_key[0], 1);
    b.set(next_key[1], 1);
    // The first data byte holds flags above and the hundreds digit below: 0x81 is bit 7, start,
    // and digit 1. With 2 and 5 the rate is 125. With the start bit set the next-transition bits
    // are not taken over, so a panel can start what is already set up.
    EXPECT_EQ(b.exchange({0x05, 0x00, 0xCC, 0x81, 0x02, 0x05}), ACK);
    EXPECT_EQ(b.word(me_rate), 125);
    EXPECT_EQ(b.word(me_command), 1);
    EXPECT_EQ(b.word(next_bg), 0);
    EXPECT_EQ(b.word(next_key[0]), 1);
    EXPECT_EQ(b.word(next_key[1]), 1);

    // No transition engine runs here to take the command, so it is cleared by hand. Otherwise the
    // check below could not tell an old start from a new one.
    b.set(me_command, 0);
    // 0x40 has the start bit clear, so its flag bits count: bit 6 is the background, and the keyer
    // bits below it are 0 and clear the two flags set before.
    EXPECT_EQ(b.exchange({0x05, 0x00, 0xCC, 0x40, 0x00, 0x00}), ACK);
    EXPECT_EQ(b.word(me_rate), 1) << "0 is clamped to 1";
    EXPECT_EQ(b.word(next_bg), 1);
    EXPECT_EQ(b.word(next_key[0]), 0);
    EXPECT_EQ(b.word(next_key[1]), 0);
    EXPECT_EQ(b.word(me_command), 0);

    // The digits are not checked one by one: 15 * 100 + 15 * 10 + 15 = 1665, and the sum is
    // limited.
    EXPECT_EQ(b.exchange({0x05, 0x00, 0xCC, 0x0F, 0x0F, 0x0F}), ACK);
    EXPECT_EQ(b.word(me_rate), 999) << "digits above 9 are clamped to 999";
}

TEST(PanelRates, DownstreamAndFadeToBlackRatesAndTheirReads)
{
    panel_bench b;
    b.set(dsk_next[0], 1);
    // 0x90 is start and bit 4, the second downstream keyer, and the digits 0, 3, 0 make 30. Unlike
    // the M/E rate, this command takes its next flags over even when it starts.
    EXPECT_EQ(b.exchange({0x05, 0x00, 0xCD, 0x90, 0x03, 0x00}), ACK);
    EXPECT_EQ(b.word(dsk_rate), 30);
    EXPECT_EQ(b.word(dsk_next[0]), 0) << "bits 5 and 4 always taken";
    EXPECT_EQ(b.word(dsk_next[1]), 1);
    EXPECT_EQ(b.word(dsk_command), 1);

    // The digits 2, 4, 7 without bit 7 set the rate and start nothing, which is why the fade to
    // black command stays 0.
    EXPECT_EQ(b.exchange({0x05, 0x00, 0xFD, 0x02, 0x04, 0x07}), ACK);
    EXPECT_EQ(b.word(ftb_rate), 247);
    EXPECT_EQ(b.word(ftb_command), 0);
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x7D}), (bytes{0x05, 0x00, 0xFD, 2, 4, 7}));

    b.set(me_rate, 125);
    b.set(next_bg, 1);
    b.set(next_key[1], 1);
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x4A}), (bytes{0x03, 0x00, 0xCA, 0x05}));
    // 0x51 is bit 6 for the background, bit 4 for keyer 2 and the hundreds digit 1 of 125. The
    // same flags read through 4A are 05, bits 0 and 2: the two commands order them differently.
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x4C}), (bytes{0x05, 0x00, 0xCC, 0x51, 2, 5}));
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x4D}), (bytes{0x05, 0x00, 0xCD, 0x50, 3, 0}));
    // A negative rate, as only a raw write can leave it, must not spill into the flag bits: the
    // digits become 0 while the 0x50 of the flags stays.
    b.set(me_rate, -40);
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x4C}), (bytes{0x05, 0x00, 0xCC, 0x50, 0, 0})) << "raw rates stay digits";
}

TEST(PanelRates, PatternsAndNextTransitionBits)
{
    // Numbers 1 to 32 are patterns of transition type 1, and 100 to 123 are effects of type 3
    // counted from 0, so 123 stores 23. Numbers outside both ranges are answered with ACK and
    // change nothing.
    const struct {
        uint8_t p;
        int32_t pattern, effect, type;
    } cases[] = {{1, 1, 0, 1}, {32, 32, 0, 1}, {100, 0, 0, 3}, {123, 0, 23, 3},
                 {0, 0, 0, 9}, {33, 0, 0, 9},  {99, 0, 0, 9},  {124, 0, 0, 9}};
    for (const auto& c : cases) {
        panel_bench b;
        // 9 is a type that no pattern number sets, so a case that leaves it shows that the write
        // was ignored.
        b.set(type, 9);
        EXPECT_EQ(b.exchange({0x03, 0x00, 0xC8, c.p}), ACK);
        EXPECT_EQ(b.word(pattern), c.pattern) << int(c.p);
        EXPECT_EQ(b.word(effect), c.effect) << int(c.p);
        EXPECT_EQ(b.word(type), c.type) << int(c.p);
    }
    panel_bench b;
    // 05 is bit 0 for the background and bit 2 for keyer 2. Keyer 1, bit 1, is cleared.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xCA, 0x05}), ACK);
    EXPECT_EQ(b.word(next_bg), 1);
    EXPECT_EQ(b.word(next_key[0]), 0);
    EXPECT_EQ(b.word(next_key[1]), 1);
}

// --- panel queries and settings ---------------------------------------------------------------

TEST(PanelQueries, FirstInputQueryNumbersInputsOnceAndAssignmentsClamp)
{
    panel_bench b;
    // Assigned before the first query and lost with it: the query numbers inputs 1 to 12 in order
    // and sets the flag word, and only then answers. Input 13 is left at 0.
    b.set(assignment(3), 9);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x60, 0x03}), (bytes{0x04, 0x00, 0xE0, 3, 3}));
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(b.word(assignment(i)), i);
    EXPECT_EQ(b.word(assignment(13)), 0);
    EXPECT_EQ(b.word(input_map_flag), 1);

    EXPECT_EQ(b.exchange({0x04, 0x00, 0xE0, 0x03, 0x07}), ACK);
    // The flag set by the first query keeps the second from numbering again; otherwise the 7 just
    // written would be back to 3.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x60, 0x03}), (bytes{0x04, 0x00, 0xE0, 3, 7})) << "numbered only once";
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x60, 0x00}), (bytes{0x04, 0x00, 0xE0, 1, 1})) << "0 counts as 1";
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x60, 0x40}), (bytes{0x04, 0x00, 0xE0, 12, 12})) << "above 12 as 12";

    // Both values are limited on their own: input 32 counts as 12, and assignment 200 becomes 16.
    EXPECT_EQ(b.exchange({0x04, 0x00, 0xE0, 0x20, 0xC8}), ACK);
    EXPECT_EQ(b.word(assignment(12)), 16) << "input 12, assignment clamped to the control's 16";
}

TEST(PanelQueries, AuxSourcesModelAndPanelReport)
{
    panel_bench b;
    // The command's low digit picks the output: E2 writes the second aux word and E4 the fourth.
    // The read 62 goes with E2.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xE2, 0x09}), ACK);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xE4, 0x20}), ACK);
    EXPECT_EQ(b.word(aux_1 + 1), 9);
    EXPECT_EQ(b.word(aux_1 + 3), 0) << "above 31 counts as 0";
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x62}), (bytes{0x03, 0x00, 0xE2, 0x09}));
    EXPECT_EQ(b.exchange({0x02, 0x00, 0x6F}), (bytes{0x03, 0x00, 0xEF, 0x00}));

    serial_panel_model small;
    small.small_model = true;
    panel_bench s(small);
    EXPECT_EQ(s.exchange({0x02, 0x00, 0x6F}), (bytes{0x03, 0x00, 0xEF, 0x01}));

    // The second byte is split: its high half is the model code 1, and its low half goes above the
    // first byte, giving 1 * 256 + 7 = 0x107. The version is kept in the protocol and in the
    // record's status alike.
    EXPECT_EQ(b.exchange({0x04, 0x00, 0xEC, 0x07, 0x11}), ACK);
    EXPECT_EQ(b.protocol.panel_software_version(), 0x107);
    EXPECT_EQ(b.state->status.keyboard_version, 0x107);
    EXPECT_EQ(b.protocol.panel_model_code(), 1);
}

// --- status -----------------------------------------------------------------------------------

TEST(PanelStatus, ChangeOnlyRequestsAnswerAckUntilSomethingChanges)
{
    panel_bench b;
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6E, 0x02}), ACK) << "the last bytes sent start as zeros";
    b.set(program, 2);
    // Three head bytes and seven status bytes, with a count of 9. Sending them also stores them as
    // the last ones sent, which is why the two requests after this get ACK.
    const bytes full = b.exchange({0x03, 0x00, 0x6E, 0x02});
    ASSERT_EQ(full.size(), 10u);
    EXPECT_EQ((bytes{full.begin(), full.begin() + 3}), (bytes{0x09, 0x00, 0xEE}));
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6E, 0x02}), ACK);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6E, 0x02}), ACK);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6E, 0x00}).size(), 10u) << "without bit 1 always the bytes";
    b.set(preset, 4);
    const bytes changed = b.exchange({0x03, 0x00, 0x6E, 0x02});
    ASSERT_EQ(changed.size(), 10u);
    // Index 4 is the second status byte, behind count, address and command; it carries the preset
    // source.
    EXPECT_EQ(changed[4], 0x04);
    EXPECT_EQ(b.line.field_waits, 0);
    b.exchange({0x03, 0x00, 0x6E, 0x03});
    EXPECT_EQ(b.line.field_waits, 1) << "bit 0 waits for the next field";
}

TEST(PanelStatus, FaderReportStartsARampOnlyInFiveByteFrames)
{
    panel_bench b;
    // The value comes low byte first: F0 FF is 65520, full scale and so 100, and F8 7F is 32760,
    // half of it. In the last frame the high byte is missing, so no position can be made from it
    // and the fader stays where it is.
    b.exchange({0x05, 0x00, 0x6E, 0x00, 0xF0, 0xFF});
    b.exchange({0x05, 0x00, 0x6E, 0x00, 0xF8, 0x7F});
    b.exchange({0x04, 0x00, 0x6E, 0x00, 0xF0});
    ASSERT_EQ(b.line.ramps.size(), 2u);
    EXPECT_FLOAT_EQ(b.line.ramps[0], 100.0f);
    EXPECT_NEAR(b.line.ramps[1], 50.0f, 0.01f);
}

TEST(PanelStatus, BytesCarryTheBankState)
{
    panel_bench b;
    b.set(program, 30);  // protocol 18
    b.set(103, 5);       // system setting 1.0.21
    b.set(preset, 3);
    b.set(freeze(3), 1);  // preset's input frozen
    b.set(pattern, 105);  // above 99: less 36
    b.set(272, 1);        // M/E flag 2.0.146
    b.set(next_bg, 1);
    // A keyer's state after the transition is its on flag turned over when its next flag is set:
    // off with next ends on, on without next stays on, and on with next ends off.
    b.set(next_key[0], 1);  // keyer 1 off, next: on after
    b.set(key_on[1], 1);    // keyer 2 on, no next: on after
    b.set(dsk_on[0], 1);
    b.set(dsk_next[0], 1);  // off after
    b.set(type, 1);
    b.set(1573, 1);  // logo keyer 2
    b.set(STATE_WORD_OF(transitions.engine[1].state), 2);
    b.state->status.grab_save_active = 1;
    b.set(border, 1);
    b.setf(546, 0.0f);   // fade level 0 with flag 196 clear: lamp off
    b.set(me_rate, 25);  // preset 2 at 50 Hz
    b.set(80, 2);
    b.set(271, 1);  // M/E flag 2.0.145
    b.set(me_state, 2);
    b.line.shown = true;

    uint8_t s[7];
    // Called directly, without a frame: it fills exactly seven bytes from the record, the
    // protocol's own state and the line's menu_shown().
    b.protocol.build_status_bytes(s);
    // The source takes the low five bits and the setting the three above: 18 + 5 * 32 = 178.
    // Internal source 30 fits into five bits only through its protocol number 18.
    EXPECT_EQ(s[0], 18 | 5 << 5);
    EXPECT_EQ(s[1], 3);
    EXPECT_EQ(s[2], (105 - 36) | 0x80);
    EXPECT_EQ(s[3], 0x01 | 0x02 | 0x04 | 0x80);
    EXPECT_EQ(s[4], 0x04 | 0x20);
    EXPECT_EQ(s[5], 0x01 | 0x08 | 0x20 | 0x40 | 0x80);
    EXPECT_EQ(s[6], (2 << 1) | 0x10 | 0x20 | 0x40);

    // With type 3 the third byte tells the effect and not the pattern: 7 + 64 = 71, while the
    // pattern word still holds 105. The 64 keeps effects apart from patterns.
    b.set(type, 3);
    b.set(effect, 7);
    b.set(545, 1);  // flag 196 set: lamp lit at level 0
    b.protocol.build_status_bytes(s);
    EXPECT_EQ(s[2], (7 + 64) | 0x80);
    EXPECT_EQ(s[6] & 1, 1);
}

TEST(PanelStatus, LinkedKeyerFillBlinksOnTheBusEightReportsInSixteen)
{
    panel_bench b;
    b.set(program, 6);
    b.set(key_on[0] + 3, 1);   // keyer 1 bus link
    // The link takes hold because the program source is this same 6. The fill is then reported in
    // place of the program: internal 19, which is protocol 15.
    b.set(key_on[0] + 4, 6);   // linked to source 6
    b.set(key_on[0] + 1, 19);  // its fill, protocol 15
    int substituted = 0;
    for (int i = 0; i < 16; ++i) {
        // Every call counts as a report and moves the blink on, so it must be called once a round.
        // Reports 0 to 7 show the bus as it is and 8 to 15 the fill, with bit 5 of the second byte
        // set.
        uint8_t s[7];
        b.protocol.build_status_bytes(s);
        const bool sub = (s[1] & 0x20) != 0;
        EXPECT_EQ(sub, i >= 8) << "report " << i;
        EXPECT_EQ(s[0] & 0x1f, sub ? 15 : 6);
        substituted += sub;
    }
    EXPECT_EQ(substituted, 8);
}

TEST(PanelStatus, FirmwareUpdateDueComparesVersionsOfTheSameWidth)
{
    // An update is due when the file is newer than the panel, neither version is 0, and the model
    // code fits the switcher: 0 for the large model, 1 for the small one. 0x108 against 0x1108 is
    // not compared at all, as one has three digits and the other four.
    const struct {
        bool small;
        int model_code, panel, file;
        bool due;
    } cases[] = {
        {false, 0, 0x107, 0x108, true}, {false, 0, 0x108, 0x108, false}, {false, 0, 0x108, 0x1108, false},
        {false, 0, 0, 0x108, false},    {false, 0, 0x107, 0, false},     {false, 1, 0x107, 0x108, false},
        {true, 1, 0x107, 0x108, true},  {true, 0, 0x107, 0x108, false},
    };
    for (const auto& c : cases) {
        serial_panel_model m;
        m.small_model = c.small;
        panel_bench b(m);
        // Sent first, since this frame reports a version along with the model code, here 0. The
        // version set afterwards replaces it.
        b.exchange({0x04, 0x00, 0xEC, 0x00, static_cast<uint8_t>(c.model_code << 4)});
        b.protocol.set_panel_software_version(c.panel);
        b.protocol.set_firmware_file_version(c.file);
        uint8_t s[7];
        b.protocol.build_status_bytes(s);
        EXPECT_EQ((s[6] & 0x80) != 0, c.due) << std::hex << c.panel << " vs " << c.file;
    }
}

// --- values by parameter id ---------------------------------------------------------------------

bytes le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(PanelParameters, ReadsAndWritesByIdSkippingIdsThatDoNotResolve)
{
    panel_bench b;
    b.set(program, 0x01020304);
    b.setf(fader, 42.5f);
    // The count 0x0E is 2 + 3 * 4, for three ids. The third one names nothing but still has its
    // place in the answer, with value 0, so the values stay in step with the ids asked.
    bytes read = {0x0E, 0x00, 0x70};
    for (uint32_t id : {make_parameter_id(2, 0, 148), make_parameter_id(2, 0, 1), 0x00ff00ffu})
        for (uint8_t x : le(id))
            read.push_back(x);
    bytes want = {0x0E, 0x00, 0xF0};
    for (uint32_t v : {0x01020304u, std::bit_cast<uint32_t>(42.5f), 0u})
        for (uint8_t x : le(v))
            want.push_back(x);
    EXPECT_EQ(b.exchange(read), want);

    // Pairs of id and value, 2 + 2 * 8 = 18 bytes behind the count. The second pair names nothing:
    // it is passed over, and the frame is still answered with ACK.
    bytes write = {0x12, 0x00, 0xF0};
    for (uint32_t x : {make_parameter_id(2, 0, 149), 11u, 0x00ff00ffu, 5u})
        for (uint8_t y : le(x))
            write.push_back(y);
    const switcher_state before = *b.state;
    EXPECT_EQ(b.exchange(write), ACK);
    EXPECT_EQ(b.word(preset), 11);
    // Puts the one expected change back, so the whole record can be compared with its copy and a
    // stray write anywhere shows.
    set_state_int(*b.state, preset, 0);
    EXPECT_EQ(std::memcmp(&before, b.state.get(), sizeof before), 0) << "nothing else written";

    // A count that leaves a partial id: only whole ids are read.
    EXPECT_EQ(b.exchange({0x05, 0x00, 0x70, 0x94, 0x00, 0x02}), (bytes{0x02, 0x00, 0xF0}));
}

// --- keyboard firmware transfer --------------------------------------------------------------------

void write_root_file(const char* name, const std::vector<uint8_t>& data)
{
    FILE* f = os::fopen(name, "wb");
    // Ends only this helper when it fails; the test that called it goes on and then fails at its
    // first read.
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

TEST(PanelFirmware, OpenReadBlocksCloseAndRefusals)
{
    // 200 bytes make one full block of 128 and a rest of 72. With i * 7 taken to 8 bits no byte
    // value occurs twice, so a block sent from the wrong place cannot match.
    std::vector<uint8_t> image(200);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    write_root_file("firmware_qx7400.bin", image);

    panel_bench b;
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x01}), NAK) << "no file open";
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x02}), NAK);
    // The data byte is the sub-command: 0 opens, 1 reads the next block, 2 closes. Reading and
    // closing before this are refused because no file is open.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x00}), ACK);
    const bytes first = b.exchange({0x03, 0x00, 0x6B, 0x01});
    ASSERT_EQ(first.size(), 3u + 128);
    EXPECT_EQ((bytes{first.begin(), first.begin() + 3}), (bytes{130, 0x00, 0xEB}));
    EXPECT_EQ((bytes{first.begin() + 3, first.end()}), (bytes{image.begin(), image.begin() + 128}));
    const bytes second = b.exchange({0x03, 0x00, 0x6B, 0x01});
    ASSERT_EQ(second.size(), 3u + 72);
    // 74 is the two bytes of address and command and the 72 left of the file. The count gives the
    // block's size, so the rest is not filled up to 128.
    EXPECT_EQ(second[0], 74);
    EXPECT_EQ((bytes{second.begin() + 3, second.end()}), (bytes{image.begin() + 128, image.end()}));
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x01}), (bytes{0x02, 0x00, 0xEB})) << "the end: an empty block";
    // An unknown sub-command is refused but leaves the file open, as the close that follows is
    // still accepted.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x03}), NAK);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x02}), ACK);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x02}), NAK);
    os::unlink("firmware_qx7400.bin");
    EXPECT_EQ(b.exchange({0x03, 0x00, 0x6B, 0x00}), NAK) << "missing file";
}

TEST(PanelFirmware, EachModelSendsItsFileToItsPanelOnly)
{
    // The file depends on the model and on the code the panel reported: code 0 belongs to the
    // large model and 1 to the small one. A null file stands for no update, which is also the
    // answer for the small model with rt set.
    const struct {
        bool small, rt;
        int code;
        const char* file;
    } cases[] = {{false, false, 0, "firmware_qx7400.bin"},
                 {false, false, 1, nullptr},
                 {true, false, 1, "firmware_qx6800.bin"},
                 {true, false, 0, nullptr},
                 {true, true, 1, nullptr}};
    for (const auto& c : cases) {
        serial_panel_model m{c.small, c.rt};
        panel_bench b(m);
        // The panel has to report itself first; the high half of the last byte is the model code
        // the choice goes by.
        b.exchange({0x04, 0x00, 0xEC, 0x01, static_cast<uint8_t>(c.code << 4)});
        const char* f = b.protocol.firmware_file_for_panel();
        if (c.file == nullptr)
            EXPECT_EQ(f, nullptr);
        else
            EXPECT_STREQ(f, c.file);
    }
}

// --- memories ---------------------------------------------------------------------------------------

// Plays the memory store: takes a command, answers with result.
struct fake_store {
    fake_store(switcher_state& s, int32_t result, int32_t* seen)
        : t([&s, result, seen, this] {
              while (!stop) {
                  if (state_int(s, mem_command) != 0) {
                      seen[0] = state_int(s, mem_command);
                      seen[1] = state_int(s, mem_number);
                      seen[2] = state_int(s, mem_option_0);
                      // The result goes in before the command is cleared. The cleared command
                      // tells the waiting protocol that the store is done, so the other order
                      // could let it read an old result.
                      set_state_int(s, mem_result, result);
                      set_state_int(s, mem_command, 0);
                      // One command and the thread is done; a second command in the same scope
                      // would stay unanswered.
                      return;
                  }
                  std::this_thread::sleep_for(1ms);
              }
          })
    {}
    // Also ends a store that was given no command. The thread uses the record and seen, so both
    // must outlive this object.
    ~fake_store()
    {
        stop = true;
        t.join();
    }
    // Declared before t on purpose: members are set up in this order, and the thread reads stop as
    // soon as it starts.
    std::atomic<bool> stop{false};
    std::thread t;
};

TEST(PanelMemories, StoreAndRecallAnswerWhatTheStoreReports)
{
    const struct {
        uint8_t command;
        int32_t result;
        bytes answer;
        int32_t store_command;
        int32_t option_0;
    } cases[] = {{0xDA, 0, ACK, 2, 0}, {0xDA, 1, NAK, 2, 0}, {0xDB, 0, ACK, 1, 7}, {0xDB, 3, NAK, 1, 7}};
    for (const auto& c : cases) {
        panel_bench b;
        b.set(mem_option_0, 7);
        int32_t seen[3] = {};
        {
            // The inner scope joins the store's thread before seen is read, so the checks below
            // need no lock.
            fake_store store(*b.state, c.result, seen);
            EXPECT_EQ(b.exchange({0x03, 0x00, c.command, 0x07}), c.answer) << std::hex << int(c.command);
        }
        EXPECT_EQ(seen[0], c.store_command);
        EXPECT_EQ(seen[1], 7);
        EXPECT_EQ(seen[2], c.option_0) << "a save clears load option 0, a recall leaves it";
    }
}

TEST(PanelMemories, BusyOrPendingStoreAndSilentStoreAnswerNak)
{
    panel_bench busy;
    // A store at work refuses new commands at once, without a wait: the short limits are set only
    // for the silent case further down.
    busy.set(mem_busy, 1);
    EXPECT_EQ(busy.exchange({0x03, 0x00, 0xDB, 0x07}), NAK);
    EXPECT_EQ(busy.word(mem_command), 0) << "nothing started";

    panel_bench pending;
    pending.set(mem_command, 2);
    pending.set(mem_number, 9);
    EXPECT_EQ(pending.exchange({0x03, 0x00, 0xDB, 0x07}), NAK);
    EXPECT_EQ(pending.word(mem_number), 9) << "someone else's command is left alone";

    serial_panel_limits quick;
    quick.memory_wait = 50ms;
    panel_bench silent({}, quick);
    // 0 is what a successful store leaves. Since it is there from the start, NAK shows that the
    // protocol goes by the command being taken and not by the result word alone.
    silent.set(mem_result, 0);
    EXPECT_EQ(silent.exchange({0x03, 0x00, 0xDA, 0x03}), NAK) << "no store answered: no success";
    EXPECT_EQ(silent.word(mem_command), 0) << "the unanswered command is withdrawn";
}

TEST(PanelMemories, PageJumpsInsideThePageTableOnly)
{
    const std::pair<uint8_t, bool> cases[] = {{0x00, true},  {0x09, true}, {0x0A, false}, {0x0F, false}, {0x71, true},
                                              {0x81, false}, {0x35, true}, {0xB5, true},  {0xC5, false}, {0xF4, true}};
    for (const auto& [param, goes] : cases) {
        panel_bench b;
        // The answer is ACK in either case, so only the menu queue tells a jump from a parameter
        // outside the page table.
        EXPECT_EQ(b.exchange({0x03, 0x00, 0xDE, param}), ACK);
        if (goes)
            EXPECT_EQ(b.line.menu, (std::vector<std::pair<int, int>>{{7, param}})) << std::hex << int(param);
        else
            EXPECT_TRUE(b.line.menu.empty()) << std::hex << int(param);
    }
    panel_bench b;
    EXPECT_EQ(b.exchange({0x02, 0x00, 0xDC}), ACK);
    EXPECT_EQ(b.exchange({0x04, 0x00, 0xDD, 1, 2}), ACK);
}

// --- buttons and lamps --------------------------------------------------------------------------------

TEST(PanelButtons, OnWithNextPressReleaseAndToggle)
{
    panel_bench b;
    // Button 0x0D switches downstream keyer 1 on, and its next flag turns over with it. On and
    // next go from 0, 0 to 1, 1, so the state after the coming transition is still off, as it was
    // before the press.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xC6, 0x0D}), ACK);
    EXPECT_EQ(b.word(dsk_on[0]), 1);
    EXPECT_EQ(b.word(dsk_next[0]), 1);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xC6, 0x0D}), ACK);
    EXPECT_EQ(b.word(dsk_next[0]), 1) << "no change of on: no flip";
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xC7, 0x0D}), ACK);
    EXPECT_EQ(b.word(dsk_on[0]), 0);
    EXPECT_EQ(b.word(dsk_next[0]), 0);
    // FB toggles, so the same frame sent twice has to end where it began, with the next flag
    // following both times.
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xFB, 0x53}), ACK);
    EXPECT_EQ(b.word(key_on[1]), 1);
    EXPECT_EQ(b.word(next_key[1]), 1);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xFB, 0x53}), ACK);
    EXPECT_EQ(b.word(key_on[1]), 0);
    EXPECT_EQ(b.word(next_key[1]), 0);
}

TEST(PanelButtons, ActionsTable)
{
    struct expect_word {
        std::size_t word;
        int32_t value;
    };
    // Actions are 0 for release, 1 for press and 2 for toggle, as the border button 0x2D shows:
    // press sets its flag, release clears it, toggle turns it over.
    const struct {
        uint8_t button;
        int action;
        std::vector<expect_word> before;
        // The words that must differ from before. The next buttons ask for a state after the
        // transition: 0x1E pressed with keyer 1 already on needs no change, so next is 0; released
        // it asks for off, so next is 1. An empty list means that nothing may change.
        std::vector<expect_word> after;
    } cases[] = {
        {0x05, 0, {}, {{program, 5}}},
        {0x0A, 1, {}, {{program, 18}}},
        {0x13, 1, {}, {{preset, 3}}},
        {0x19, 2, {}, {{preset, 17}}},
        {0x24, 1, {}, {{126, 4}, {127, 4}}},
        {0x29, 1, {}, {{126, 17}, {127, 17}}},
        {0x0B, 1, {{dsk_next[1], 1}}, {{me_command, 1}, {dsk_command, 1}}},
        {0x0B, 1, {}, {{me_command, 1}, {dsk_command, 0}}},
        {0x4A, 1, {{dsk_next[0], 1}}, {{me_command, 5}, {dsk_command, 5}}},
        {0x0C, 1, {}, {{dsk_command, 1}}},
        {0x0E, 1, {}, {{type, 1}}},
        {0x2C, 1, {}, {{type, 2}}},
        {0x45, 1, {}, {{type, 3}}},
        {0x0F, 1, {{type, 3}}, {{type, 0}}},
        {0x1D, 1, {}, {{272, 1}}},
        {0x1D, 0, {{272, 1}}, {{272, 0}}},
        {0x1E, 1, {{dsk_on[0], 1}}, {{dsk_next[0], 0}}},
        {0x1E, 0, {{dsk_on[0], 1}}, {{dsk_next[0], 1}}},
        {0x46, 2, {{dsk_next[0], 1}}, {{dsk_next[0], 0}}},
        {0x47, 1, {}, {{dsk_next[1], 1}}},
        {0x49, 1, {{key_on[0], 1}}, {{next_key[0], 0}}},
        {0x4B, 1, {}, {{next_key[1], 1}}},
        {0x50, 0, {{key_on[2], 1}}, {{next_key[2], 1}}},
        {0x51, 1, {}, {{next_key[3], 1}}},
        {0x1F, 1, {}, {{ftb_on, 1}, {ftb_command, 1}}},
        {0x2D, 1, {}, {{border, 1}}},
        {0x2D, 0, {{border, 1}}, {{border, 0}}},
        {0x2D, 2, {{border, 1}}, {{border, 0}}},
        {0x2E, 2, {}, {{479, 2}}},
        {0x2F, 1, {}, {{478, 1}}},
        {0x30, 1, {}, {{pattern, 1}, {type, 1}}},
        {0x34, 1, {}, {{pattern, 28}, {type, 0}}},
        {0x3A, 1, {}, {{pattern, 32}, {type, 1}}},
        {0x3F, 1, {}, {{pattern, 4}}},
        {0x48, 1, {}, {{next_bg, 1}}},
        {0x4C, 1, {}, {{271, 1}}},
        {0x55, 1, {}, {{key_on[3], 1}, {next_key[3], 1}}},
        {0x57, 1, {{80, 2}}, {{me_rate, 12}, {dsk_rate, 12}}},
        {0x58, 1, {{80, 3}}, {{me_rate, 30}, {dsk_rate, 30}}},
        {0x59, 1, {{80, 13}}, {{me_rate, 50}, {dsk_rate, 50}}},
        // 1080p25 is a 50 Hz standard as well.
        {0x59, 1, {{80, 11}}, {{me_rate, 50}, {dsk_rate, 50}}},
        {0x57, 1, {{80, 11}}, {{me_rate, 12}, {dsk_rate, 12}}},
        {0x59, 1, {{80, 10}}, {{me_rate, 60}, {dsk_rate, 60}}},
        {0x5E, 1, {}, {{1570, 1}}},
        {0x5F, 2, {}, {{1573, 1}}},
        {0x5A, 1, {}, {{135, 2}}},
        {0x5A, 1, {{135, 2}}, {{135, 0}}},
        {0x5B, 1, {{135, 2}}, {{135, 3}}},
        {0x6C, 1, {}, {{133, 1}}},
        {0x6E, 1, {}, {{133, 2}}},
        {0x2B, 1, {}, {}},
        {0x56, 1, {}, {}},
        {0x70, 1, {}, {}},
        {0xFF, 2, {}, {}},
    };
    for (const auto& c : cases) {
        panel_bench b;
        for (const auto& w : c.before)
            b.set(w.word, w.value);
        switcher_state want = *b.state;
        for (const auto& w : c.after)
            set_state_int(want, w.word, w.value);
        b.protocol.panel_button_action(c.button, c.action);
        // Compared word by word over the whole record, so an effect the table does not list fails
        // too and is named by its word. That makes a new side effect of a button a change to this
        // table.
        for (std::size_t w = 0; w < switcher_state_words; ++w)
            EXPECT_EQ(state_int(*b.state, w), state_int(want, w))
                << "button 0x" << std::hex << int(c.button) << " action " << c.action << ", word " << std::dec << w;
    }
}

TEST(PanelButtons, KeyerSelectionDrivesLinearButtons)
{
    panel_bench b;
    b.protocol.panel_button_action(0x6A, button_press);  // downstream keyer 1
    // Selections count from 0 through the four M/E keyers, so downstream keyer 1 is number 4 and
    // the linear buttons now work on the block at word 468.
    EXPECT_EQ(b.protocol.keyer_selection(), 4);
    EXPECT_TRUE(b.protocol.panel_button_lamp(0x6A));
    EXPECT_FALSE(b.protocol.panel_button_lamp(0x68));
    b.protocol.panel_button_action(0x6C, button_press);
    b.protocol.panel_button_action(0x5B, button_press);
    EXPECT_EQ(b.word(468 + 8), 1);
    EXPECT_EQ(b.word(468 + 10), 3);
    // On an M/E keyer this button stores 2. Here the 1 of the press before has to stay, and with
    // it the lamp of 0x6C.
    b.protocol.panel_button_action(0x6E, button_press);
    EXPECT_EQ(b.word(468 + 8), 1) << "linear mode 2 only for the M/E keyers";
    EXPECT_TRUE(b.protocol.panel_button_lamp(0x5B));
    EXPECT_TRUE(b.protocol.panel_button_lamp(0x6C));
}

TEST(PanelButtons, FreezeStepsTheAssignedInput)
{
    panel_bench b;
    b.set(program, 3);
    // The freeze follows the assignment: program shows input 3, input 3 is assigned to 1, so the
    // state steps through 1, 2 and 0 in input 1's block.
    b.set(assignment(3), 1);
    for (int32_t want : {1, 2, 0, 1}) {
        b.protocol.panel_button_action(0x5C, button_press);
        EXPECT_EQ(b.word(freeze(1)), want);
        EXPECT_EQ(b.protocol.panel_button_lamp(0x5C), want != 0);
    }
    EXPECT_EQ(b.word(freeze(3)), 0);
    b.set(assignment(3), 40);  // raw out of range: nothing
    // Source 13 lies beyond the twelve inputs that are numbered and assigned, so the preset button
    // has nothing to freeze either.
    b.set(preset, 13);
    const switcher_state before = *b.state;
    b.protocol.panel_button_action(0x5C, button_press);
    b.protocol.panel_button_action(0x5D, button_press);
    EXPECT_EQ(std::memcmp(&before, b.state.get(), sizeof before), 0);
}

TEST(PanelButtons, MenuKeysQueueMenuCommands)
{
    panel_bench b;
    for (uint8_t key = 0x60; key <= 0x66; ++key)
        b.exchange({0x03, 0x00, 0xFB, key});
    // Command 7 is left out of the row: it is the page jump of DE, which needs a parameter, so the
    // seventh key goes to 8.
    const std::vector<std::pair<int, int>> want = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 0}};
    EXPECT_EQ(b.line.menu, want);
}

TEST(PanelButtons, LampReadsAnswerC6WhenLitAndC7WhenNot)
{
    panel_bench b;
    b.set(program, 4);
    b.set(next_key[2], 1);
    const struct {
        uint8_t button;
        bool lit;
    } cases[] = {{0x04, true}, {0x05, false}, {0x4D, true},  {0x4C, true}, {0x4B, false}, {0x1B, false},
                 {0x0F, true}, {0x1F, true},  {0x56, false}, {0x68, true}, {0x57, false}, {0xFE, false}};
    for (const auto& c : cases) {
        // Here the answer's command byte is the result and no echo: C6 for lit, C7 for dark,
        // whether 46 or 47 asked. With nothing chosen yet keyer 1 is selected, so 0x68 is lit.
        EXPECT_EQ(b.exchange({0x03, 0x00, 0x46, c.button}), (bytes{0x03, 0x00, uint8_t(c.lit ? 0xC6 : 0xC7), c.button}))
            << std::hex << int(c.button);
        EXPECT_EQ(b.exchange({0x03, 0x00, 0x47, c.button})[2], c.lit ? 0xC6 : 0xC7);
    }
}

TEST(PanelButtons, GrabsArePostedOnlyWhileTheStillDriverTakesThem)
{
    vxproc_message_handler::initialise();
    panel_bench b;
    b.state->status.menu_selector_9 = 3;
    // A static switch shared by the whole process, so it is set on both paths and put back to
    // false before the checks.
    serial_panel_protocol::set_grab_taker_running(false);
    b.protocol.panel_button_action(0x1C, button_press);
    b.protocol.panel_button_action(0x4F, button_release);
    EXPECT_EQ(vxproc_message_handler::pending(), 0) << "no taker: nothing may jam the mailbox";

    serial_panel_protocol::set_grab_taker_running(true);
    b.protocol.panel_button_action(0x1C, button_press);
    b.protocol.panel_button_action(0x4F, button_press);
    // The press before posts nothing and this toggle posts one save. The empty mailbox after the
    // two takes below proves both.
    b.protocol.panel_button_action(0x4F, button_toggle);
    serial_panel_protocol::set_grab_taker_running(false);
    mailbox_message m{};
    ASSERT_TRUE(take_message_if(msg_grab_program, &m));
    EXPECT_EQ(m.w1, 3);
    EXPECT_TRUE(take_message_if(msg_grab_save_next, &m)) << "on toggle, not on press";
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

TEST(PanelButtons, ChromaAutoWaitsForItsAnswerAndDropsALateOne)
{
    vxproc_message_handler::initialise();
    {
        panel_bench b;
        b.protocol.panel_button_action(0x69, button_press);  // keyer 2
        std::thread auto_setup([] {
            mailbox_message m{};
            // Tries for about two seconds and then gives up, so a start that never comes fails the
            // check on m.w1 instead of hanging the join.
            for (int i = 0; i < 2000 && !take_message_if(msg_chroma_auto_start, &m); ++i)
                std::this_thread::sleep_for(1ms);
            // The start carries the keyer counted from 0, so keyer 2 is 1.
            EXPECT_EQ(m.w1, 1);
            post_message(msg_chroma_auto_done);
        });
        // Returns only when the other thread's answer has come or the wait has run out; the empty
        // mailbox afterwards shows that the answer was consumed.
        b.protocol.panel_button_action(0x4E, button_press);
        auto_setup.join();
        EXPECT_EQ(vxproc_message_handler::pending(), 0);
    }
    serial_panel_limits quick;
    quick.chroma_wait = 30ms;
    panel_bench b({}, quick);
    b.protocol.panel_button_action(0x4E, button_press);
    // Nobody took the start, so it still lies in the mailbox after the button gave up. It is taken
    // out here as the setup would, before the answer is posted too late.
    ASSERT_TRUE(drop_message_if(msg_chroma_auto_start));
    post_message(msg_chroma_auto_done);  // the late answer
    // An ordinary receiver pass with nothing on the line is enough to clear the late answer away.
    b.protocol.gvg_build_command();
    EXPECT_EQ(vxproc_message_handler::pending(), 0) << "a late answer must not stay at the head";
}

// --- analog controls -------------------------------------------------------------------------------------

TEST(PanelAnalog, WritesScaleTheValueAndReadsScaleBack)
{
    // Most controls scale by 65520 over their range: 32760 is half, so a hue of 180, and 13104 is
    // a fifth, so 20. Gain has its own full scale of 4095. The last row lies past the wrap: 65535
    // - 65504 = 31, stored as about 0.015, which reads back as 31.
    const struct {
        uint8_t address, control;
        uint16_t v;
        std::size_t word;
        float x;
        uint16_t read_back;
    } cases[] = {
        {1, 11, 4095, 132, 1.0f, 4095},                         // keyer 1 gain
        {2, 11, 2048, 167, 2048.0f / 4095, 2048},               // keyer 2 gain
        {1, 20, 32760, 541, 180.0f, 32760},                     // downstream colour hue
        {2, 25, 65520, 118, 100.0f, 65520},                     // wipe colour saturation (either address)
        {0, 8, 32760, 474, 50.0f, 32760},                       // downstream keyer 1 clip
        {3, 12, 13104, 516, 20.0f, 13104},                      // downstream keyer 2 matte value
        {1, 10, 0x3FF8, 131, 0x3FF8 * 200.0f / 65504, 0x3FF8},  // signed, positive
        // Signed values wrap at 65,504, not 65,536: what reads back differs.
        {1, 10, 0xC008, 131, 0xC008 * 200.0f / 65504 - 200, 0xC029},
        {1, 17, 0x7FF0, 109, 0x7FF0 * 32.0f / 65504, 0x7FF0},
        {2, 18, 0xFFFF, 108, 0xFFFF * 32.0f / 65504 - 32, 31},
    };
    for (const auto& c : cases) {
        panel_bench b;
        // The value goes low byte first behind the control number; the count of 5 covers address,
        // command, control and the two value bytes.
        EXPECT_EQ(b.exchange({0x05, c.address, 0xC5, c.control, uint8_t(c.v), uint8_t(c.v >> 8)}), ACK);
        EXPECT_NEAR(b.fword(c.word), c.x, 1e-4f) << int(c.address) << "/" << int(c.control);
        EXPECT_EQ(b.exchange({0x03, c.address, 0x45, c.control}),
                  (bytes{0x05, 0x00, 0xC5, c.control, uint8_t(c.read_back), uint8_t(c.read_back >> 8)}))
            << int(c.address) << "/" << int(c.control);
    }
}

TEST(PanelAnalog, ReadsLimitRawValuesAndUnknownControlsChangeNothing)
{
    panel_bench b;
    // Raw words can hold what no panel could write. Unsigned controls read at most 0xFFF0; signed
    // ones lie between 0x7FF0 and 0x8000.
    b.setf(132, 1000.0f);
    EXPECT_EQ(b.exchange({0x03, 0x01, 0x45, 11}), (bytes{0x05, 0x00, 0xC5, 11, 0xF0, 0xFF}));
    b.setf(131, 500.0f);
    EXPECT_EQ(b.exchange({0x03, 0x01, 0x45, 10}), (bytes{0x05, 0x00, 0xC5, 10, 0xF0, 0x7F}));
    b.setf(131, -500.0f);
    EXPECT_EQ(b.exchange({0x03, 0x01, 0x45, 10}), (bytes{0x05, 0x00, 0xC5, 10, 0x00, 0x80}));
    // A NaN fails every ordered comparison, so limits made of comparisons alone may let it
    // through. It has to read as 0.
    b.setf(131, std::nanf(""));
    EXPECT_EQ(b.exchange({0x03, 0x01, 0x45, 10}), (bytes{0x05, 0x00, 0xC5, 10, 0x00, 0x00}));

    const switcher_state before = *b.state;
    for (const bytes& f : {bytes{0x05, 0x04, 0xC5, 11, 1, 2}, bytes{0x05, 0x01, 0xC5, 8, 1, 2},
                           bytes{0x05, 0x00, 0xC5, 13, 1, 2}, bytes{0x05, 0x03, 0xC5, 0, 1, 2}})
        EXPECT_EQ(b.exchange(f), ACK);
    // Compares bits and not floats, so the NaN still in word 131 equals its own copy.
    EXPECT_EQ(std::memcmp(&before, b.state.get(), sizeof before), 0);
    // An address without such a control still gets a full answer, with the control number repeated
    // and value 0.
    EXPECT_EQ(b.exchange({0x03, 0x07, 0x45, 11}), (bytes{0x05, 0x00, 0xC5, 11, 0, 0}));
    EXPECT_TRUE(b.line.ramps.empty());

    // Control 0 with address 2 is the fader, while address 3 was ignored above. 0x7FF8 is 32760 of
    // 65520, so the ramp's target is 50.
    EXPECT_EQ(b.exchange({0x05, 0x02, 0xC5, 0, 0xF8, 0x7F}), ACK);
    ASSERT_EQ(b.line.ramps.size(), 1u) << "the fader control moves by a ramp";
    EXPECT_NEAR(b.line.ramps[0], 50.0f, 0.01f);
}

TEST(PanelReset, F2ClearsFaderSourcesAndKeyers)
{
    panel_bench b;
    b.setf(fader, 60.0f);
    // Keyer 3 is set along with the words the reset clears, to show that it reaches only the first
    // two M/E keyers and the downstream ones.
    for (std::size_t w : {program, preset, key_on[0], key_on[1], dsk_on[0], dsk_on[1], key_on[2]})
        b.set(w, 3);
    EXPECT_EQ(b.exchange({0x02, 0x00, 0xF2}), ACK);
    EXPECT_EQ(b.fword(fader), 0.0f);
    for (std::size_t w : {program, preset, key_on[0], key_on[1], dsk_on[0], dsk_on[1]})
        EXPECT_EQ(b.word(w), 0) << w;
    EXPECT_EQ(b.word(key_on[2]), 3);
    EXPECT_EQ(b.exchange({0x03, 0x00, 0xFE, 0x09}), ACK);
}

}  // namespace
