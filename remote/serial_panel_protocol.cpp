/*
 * Serves a control panel on a serial line: gathers bytes into frames that open with a count, runs
 * each frame as a command on the switcher state and writes the answer back. gvg_build_command is
 * the entry and has to be called again and again, because a quiet line is noticed only there.
 * gvg_interpret_command picks a group method by the high nibble of the command byte, and the group
 * methods reach the state through parameter ids or keyer word offsets. Some commands wait on the
 * calling thread while nobody reads the line; bytes that pile up meanwhile are held until their
 * frame boundaries can be judged.
 */
#include "board/console_lines.h"
#include "remote/serial_panel_protocol.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "board/file_io.h"
#include "board/saturate.h"
#include "board/unit_paths.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "remote/chroma_auto.h"
#include "remote/menu_keys.h"
#include "platform/os.h"
#include "state/command_words.h"
#include "state/switcher_state.h"

namespace {

constexpr parameter_id P(uint32_t group, uint32_t instance, uint32_t field)
{
    return make_parameter_id(group, instance, field);
}

// M/E 1, downstream keyers, fade to black.
constexpr parameter_id wipe_pattern = P(2, 0, 0);
constexpr parameter_id fader = P(2, 0, 1);
constexpr parameter_id border_on = P(2, 0, 9);
// Index k means the same keyer here, in next_keyer and in the first four entries of keyer_block;
// the status bits and the button rows rely on that order.
constexpr parameter_id keyer_on[4] = {P(2, 0, 19), P(2, 0, 49), P(2, 0, 79), P(2, 0, 109)};
constexpr parameter_id keyer_1_fill = P(2, 0, 20);
constexpr parameter_id keyer_1_key = P(2, 0, 21);
constexpr parameter_id next_background = P(2, 0, 139);
constexpr parameter_id next_keyer[4] = {P(2, 0, 140), P(2, 0, 141), P(2, 0, 142), P(2, 0, 143)};
constexpr parameter_id next_no_swap = P(2, 0, 145);
constexpr parameter_id next_reverse = P(2, 0, 146);
constexpr parameter_id program_source = P(2, 0, 148);
constexpr parameter_id preset_source = P(2, 0, 149);
constexpr parameter_id transition_type = P(2, 0, 150);
constexpr parameter_id effect_pattern = P(2, 0, 151);
constexpr parameter_id dsk_1_on = P(2, 0, 153);
constexpr parameter_id dsk_1_setting_161 = P(2, 0, 161);
constexpr parameter_id dsk_1_setting_162 = P(2, 0, 162);
constexpr parameter_id dsk_2_on = P(2, 0, 171);
constexpr parameter_id dsk_1_next = P(2, 0, 189);
constexpr parameter_id dsk_2_next = P(2, 0, 190);
constexpr parameter_id ftb_on = P(2, 0, 195);
constexpr parameter_id ftb_black = P(2, 0, 196);
constexpr parameter_id ftb_level = P(2, 0, 197);
constexpr parameter_id logo_1_on = P(2, 4, 0);
constexpr parameter_id logo_2_on = P(2, 4, 3);
constexpr parameter_id system_setting_23 = P(1, 0, 21);  // state word 103
constexpr parameter_id video_standard = P(1, 0, 0);
constexpr parameter_id input_map_flag = P(4, 0, 2);
constexpr parameter_id aux_source[4] = {P(5, 0, 0), P(5, 0, 1), P(5, 0, 2), P(5, 0, 3)};

// Transition engines.
constexpr parameter_id me_command = P(7, 0, 0);
constexpr parameter_id me_state = P(7, 0, 2);
constexpr parameter_id me_rate = P(7, 0, 3);
constexpr parameter_id dsk_command = P(7, 0, 5);
constexpr parameter_id dsk_state = P(7, 0, 7);
constexpr parameter_id dsk_rate = P(7, 0, 8);
constexpr parameter_id ftb_command = P(7, 0, 10);
constexpr parameter_id ftb_rate = P(7, 0, 13);

// Memory command block.
constexpr parameter_id memory_number = P(8, 0, 0);
// Nonzero while a command is pending. memory_command writes it last and then waits for it to
// return to 0.
constexpr parameter_id memory_command_word = P(8, 0, 1);
constexpr parameter_id memory_busy = P(8, 0, 2);
constexpr parameter_id memory_result = P(8, 0, 3);
constexpr parameter_id memory_load_option_0 = P(8, 0, 5);

constexpr int memory_load = 1;
constexpr int memory_save = 2;

// Inputs 1 to 16.
constexpr parameter_id input_assignment(int input) { return P(3, 0, static_cast<uint32_t>(16 * (input - 1) + 8)); }
// Each input owns 16 fields in a row: the freeze of input 1 is field 6, that of input 16 is field
// 246. Callers keep input within 1 to 16, since 0 would wrap to a huge field number.
constexpr parameter_id input_freeze(int input) { return P(3, 0, static_cast<uint32_t>(16 * (input - 1) + 6)); }
constexpr int32_t assignment_min = 0;
constexpr int32_t assignment_max = 16;

// First words of the keyers the address byte names: M/E 1 keyers 1 to 4,
// downstream keyers 1 and 2.
constexpr std::size_t keyer_block[6] = {125, 160, 195, 230, 468, 503};
// Offsets from a keyer's first word: the fill of the second keyer is word 160 + 1 = 161. They
// bypass the parameter map and must follow the layout of the state.
constexpr std::size_t keyer_fill_word = 1;
constexpr std::size_t keyer_key_word = 2;
constexpr std::size_t keyer_link_word = 3;
constexpr std::size_t keyer_link_source_word = 4;
constexpr std::size_t keyer_linear_mode_word = 8;
constexpr std::size_t keyer_linear_setting_word = 10;

// Indexed by button code minus 0x30, so button 0x34 selects pattern 28. The lamps read the same
// table.
constexpr uint8_t wipe_buttons[16] = {1, 2, 5, 6, 28, 27, 3, 17, 19, 29, 32, 18, 20, 25, 26, 4};

// Analog controls: the set (addresses 1 and 2: M/E 1, 0 and 3: downstream),
// the control number, the field of the first and second keyer, the scale,
// and for signed controls the range that wraps below zero.
struct analog_control {
    bool downstream;
    uint8_t number;
    // Indexed by the which of find_analog. A control that is not kept per keyer lists one id
    // twice, so both addresses reach it.
    parameter_id id[2];
    float scale;
    // Width of the signed range. With 200, a scaled value above 100 has 200 taken off, so 150
    // means -50.
    float wrap;  // 0 unsigned
    // Set for a control that goes through start_fader_ramp instead of being written to its field.
    bool ramp;
};

// Turns a raw value into the field's unit: 65520 becomes 100, and 32760 becomes 50.
constexpr float scale_100 = 100.0f / 65520.0f;
constexpr float scale_360 = 360.0f / 65520.0f;
constexpr float scale_gain = 1.0f / 4095.0f;
constexpr float scale_s200 = 200.0f / 65504.0f;
constexpr float scale_s32 = 32.0f / 65504.0f;

// Numbers repeat between the two sets, 10 and 11 for example, so a lookup has to match both the
// set and the number.
constexpr analog_control analog_table[] = {
    {false, 0, {P(2, 0, 1), P(2, 0, 1)}, scale_100, 0, true},
    {false, 10, {P(2, 0, 23), P(2, 0, 53)}, scale_s200, 200, false},
    {false, 11, {P(2, 0, 24), P(2, 0, 54)}, scale_gain, 0, false},
    {false, 12, {P(2, 0, 38), P(2, 0, 68)}, scale_s200, 200, false},
    {false, 13, {P(2, 0, 37), P(2, 0, 67)}, scale_s200, 200, false},
    {false, 17, {P(2, 0, 3), P(2, 0, 3)}, scale_s32, 32, false},
    {false, 18, {P(2, 0, 2), P(2, 0, 2)}, scale_s32, 32, false},
    {false, 20, {P(2, 0, 192), P(2, 0, 192)}, scale_360, 0, false},
    {false, 23, {P(2, 0, 33), P(2, 0, 63)}, scale_360, 0, false},
    {false, 24, {P(2, 0, 10), P(2, 0, 10)}, scale_360, 0, false},
    {false, 25, {P(2, 0, 11), P(2, 0, 11)}, scale_100, 0, false},
    {false, 26, {P(2, 0, 12), P(2, 0, 12)}, scale_100, 0, false},
    {false, 27, {P(2, 0, 194), P(2, 0, 194)}, scale_100, 0, false},
    {false, 29, {P(2, 0, 5), P(2, 0, 5)}, scale_100, 0, false},
    {false, 30, {P(2, 0, 8), P(2, 0, 8)}, scale_100, 0, false},
    {false, 31, {P(2, 0, 193), P(2, 0, 193)}, scale_100, 0, false},
    {true, 8, {P(2, 0, 157), P(2, 0, 175)}, scale_100, 0, false},
    {true, 9, {P(2, 0, 158), P(2, 0, 176)}, scale_gain, 0, false},
    {true, 10, {P(2, 0, 163), P(2, 0, 181)}, scale_360, 0, false},
    {true, 11, {P(2, 0, 164), P(2, 0, 182)}, scale_100, 0, false},
    {true, 12, {P(2, 0, 165), P(2, 0, 183)}, scale_100, 0, false},
};

// The control and which of its two fields the address selects; null for
// an address or number outside the table.
const analog_control* find_analog(int address, int control, int* which)
{
    // Addresses 1 and 2 give index 0 and 1 of the first set, addresses 0 and 3 give index 0 and 1
    // of the downstream set. which is filled before the number is looked up, so it counts only
    // together with a non-null result.
    bool downstream;
    if (address == 1 || address == 2) {
        downstream = false;
        *which = address - 1;
    } else if (address == 0 || address == 3) {
        downstream = true;
        *which = address == 0 ? 0 : 1;
    } else {
        return nullptr;
    }
    for (const analog_control& c : analog_table)
        if (c.downstream == downstream && c.number == control)
            return &c;
    return nullptr;
}

// The menu's page table: ten pages; pages 1 and 2 take a keyer selection
// 0 to 7, page 3 a picture-in-picture selector 0 to 7, page 5 an input 0
// to 11 in their sub-index.
bool page_jump_valid(int param)
{
    // The page is in the low nibble, the sub-index in the high one: 0x73 is page 3 with sub-index
    // 7 and passes, 0x83 has 8 and fails. Pages without a sub-index accept any high nibble.
    const int page = param & 15;
    const int sub = (param >> 4) & 15;
    if (page > 9)
        return false;
    if (page == 1 || page == 2 || page == 3)
        return sub <= 7;
    if (page == 5)
        return sub <= 11;
    return true;
}

// One flag for the whole process, not one per protocol object. The grab buttons post their
// messages only while it is set; otherwise messages would be posted with nobody to take them.
std::atomic<bool> grab_taker{false};

// Three decimal digits of a rate, for the rate reads.
void rate_digits(int32_t rate, uint8_t* out)
{
    // The clamp keeps the first digit below 10: 25 gives 0, 2, 5, and 1200 is shown as 999.
    const int32_t r = std::clamp<int32_t>(rate, 0, 999);
    out[0] = static_cast<uint8_t>(r / 100);
    out[1] = static_cast<uint8_t>(r / 10 % 10);
    out[2] = static_cast<uint8_t>(r % 10);
}

// The rate of CC, CD and FD: three digits in the low nibbles.
int32_t frame_rate(uint8_t b3, uint8_t b4, uint8_t b5)
{
    // The masks strip the flag bits that share byte 3 with the first digit. A nibble may be above
    // 9, so the sum can pass 999 and needs the upper clamp; a rate of 0 becomes 1.
    const int32_t r = (b3 & 0x0f) * 100 + (b4 & 0x0f) * 10 + (b5 & 0x0f);
    return std::clamp<int32_t>(r, 1, 999);
}

uint32_t le32(const uint8_t* p)
{
    // Joined byte by byte, so p may be unaligned inside a frame and the host's byte order does not
    // matter: 01 02 00 00 gives 0x0201.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Codes 13 to 17 stand for internal sources 17 to 21, hence the shift by 4, and 18 stands for 30.
// A code outside the listed ones becomes source 0.
int32_t gvg_source_to_internal(int protocol)
{
    if (protocol >= 0 && protocol <= 12)
        return protocol;
    if (protocol >= 13 && protocol <= 17)
        return protocol + 4;
    if (protocol == 18)
        return 30;
    if (protocol == 19)
        return 19;
    return 0;
}

// Undoes the shift: 17 goes out as 13 and 30 as 18. Other values pass unchanged, so a caller with
// fewer bits for the code has to mask it, as build_status_bytes does.
int32_t gvg_source_to_protocol(int32_t internal)
{
    if (internal >= 17 && internal <= 21)
        return internal - 4;
    if (internal == 30)
        return 18;
    return internal;
}

// looked_at_ starts at the present moment; otherwise the very first byte would look as if it had
// waited unread.
serial_panel_protocol::serial_panel_protocol(serial_panel_io& io, switcher_state& state, serial_panel_model model,
                                             serial_panel_limits limits)
    : io_(io), state_(state), model_(model), limits_(limits), looked_at_(io.now())
{}

// A transfer that was never closed leaves its file open, and this object owns it.
serial_panel_protocol::~serial_panel_protocol()
{
    if (firmware_ != nullptr)
        std::fclose(firmware_);
}

void serial_panel_protocol::set_grab_taker_running(bool running) { grab_taker.store(running); }

// --- words by parameter id -------------------------------------------------------

int32_t serial_panel_protocol::get_int(parameter_id id) const
{
    // An id that does not resolve reads as 0, which a caller cannot tell from a stored 0.
    std::size_t w = 0;
    return parameter_map::instance().resolve(id, w) ? state_int(state_, w) : 0;
}

float serial_panel_protocol::get_float(parameter_id id) const
{
    std::size_t w = 0;
    return parameter_map::instance().resolve(id, w) ? state_float(state_, w) : 0.0f;
}

// A write to an id that does not resolve is dropped, and the caller is not told.
void serial_panel_protocol::set_int(parameter_id id, int32_t v)
{
    std::size_t w = 0;
    if (parameter_map::instance().resolve(id, w))
        set_state_int(state_, w, v);
}

void serial_panel_protocol::set_float(parameter_id id, float v)
{
    std::size_t w = 0;
    if (parameter_map::instance().resolve(id, w))
        set_state_float(state_, w, v);
}

// --- receiving ----------------------------------------------------------------------

void serial_panel_protocol::stop_holding()
{
    // These three belong together: where holding began, where the bytes that had waited end, and
    // whether a byte came since the last judgement. They describe what is in buffer_, so they must
    // go whenever those bytes do.
    held_from_.reset();
    held_waiting_end_.reset();
    held_unjudged_ = false;
}

// Forgets the gathered bytes without the console line that drop_buffered prints.
void serial_panel_protocol::reset_receiver()
{
    buffered_ = 0;
    stop_holding();
}

void serial_panel_protocol::drop_buffered()
{
    // Printed first, because the next line clears the number it reports.
    console_line::partial_frame_dropped.print(buffered_);
    buffered_ = 0;
    stop_holding();
}

void serial_panel_protocol::drop_partial_frame_after_quiet(std::chrono::steady_clock::time_point read_at)
{
    // Held bytes that judge_held_bytes could not read as frames are cleared here too, once the gap
    // has passed.
    if (buffered_ == 0 || read_at - last_byte_at_ < gvg::frame_gap)
        return;
    // A lost byte or a stray one: what was gathered is no frame, and the
    // peer's next frame must not complete it.
    drop_buffered();
}

namespace {

// The groups a panel or an edit controller sends commands of.
bool panel_group(uint8_t command)
{
    // The groups have to match those gvg_interpret_command dispatches, or held bytes would be
    // judged by other rules than they are run by.
    switch (command >> 4) {
    case 0x4:
    case 0x6:
    case 0x7:
    case 0xC:
    case 0xD:
    case 0xE:
    case 0xF: return true;
    default: return false;
    }
}

// How a reading takes frames: the framer takes any count, a reading that
// dropped a head only frames with an address and a command; the framer's
// own reading first keeps to the groups a peer sends.
enum class take { framer, peer_group, head_dropped };

// Where a frame starting at p ends within n bytes, or 0 when none does.
std::size_t frame_end(const uint8_t* b, std::size_t n, std::size_t p, take t)
{
    // The byte at p counts the bytes after it, so the frame takes one more: a count of 2 at place
    // 1 ends at 4. A count of 0 is no frame in any reading. 0 can serve as the failure value
    // because a real end lies beyond p.
    const std::size_t c = b[p];
    if (c < (t == take::head_dropped ? 2u : 1u) || p + c + 1 > n)
        return 0;
    // A frame with a count of 1 has no command byte; b[p + 2] would belong to the next frame or
    // lie beyond n, so c < 2 is tested first.
    return t == take::framer || c < 2 || panel_group(b[p + 2]) ? p + c + 1 : 0;
}

// Whether the frames from p end exactly at n.
bool whole_from(const uint8_t* b, std::size_t n, std::size_t p, take t)
{
    // Each frame is at least two bytes long, so the walk moves on and ends.
    while (p < n) {
        p = frame_end(b, n, p, t);
        if (p == 0)
            return false;
    }
    return true;
}

// Bytes that came while the receiver was away may hide a pause it never
// saw: a cut frame or a stray byte, then a whole frame. Each way of reading
// them as commands a peer sends, ending exactly at the last byte, is
// possible: from the first byte (one-byte frames too, which answer NAK), or
// after dropping a head (from `from` on). The frames from the first place
// every possible reading passes through are the same in all of them; that
// place is returned (n when they share none). With no such reading, bytes
// the framer takes whole from the first byte are its (frames of silent
// groups do nothing); else nothing is returned.
std::optional<std::size_t> agreed_start(const uint8_t* b, std::size_t n, std::size_t from)
{
    static_assert(gvg::held_bytes_max < 0xffff, "readings per place");
    // whole[p]: the frames from p, with a head dropped before p, end at n.
    bool whole[gvg::held_bytes_max + 1] = {};
    whole[n] = true;
    // Runs backwards, so whole[q] is known before a frame ending at q asks for it. In 05 02 00 41
    // place 1 is whole: its three bytes end at 4 and carry command 41.
    for (std::size_t p = n; p-- > 0;) {
        const std::size_t q = frame_end(b, n, p, take::head_dropped);
        whole[p] = q != 0 && whole[q];
    }
    bool on_first[gvg::held_bytes_max + 1] = {};
    std::size_t readings = 0;
    // Counts as one reading, and on_first marks each place it passes, the end included.
    if (whole_from(b, n, 0, take::peer_group)) {
        readings = 1;
        for (std::size_t p = 0; p < n; p = frame_end(b, n, p, take::peer_group))
            on_first[p] = true;
        on_first[n] = true;
    }
    // The reading from the first byte stands for its own later frames.
    uint16_t passes[gvg::held_bytes_max + 1] = {};
    std::size_t last_start = 0;
    for (std::size_t p = 0; p < n; ++p) {
        // No pause was missed before from, so no dropped head can end earlier; place 0 is left to
        // the reading above. Each start found here is one more reading.
        if (p >= std::max<std::size_t>(from, 1) && whole[p] && !on_first[p]) {
            ++passes[p];
            ++readings;
            last_start = p;
        }
        // Places are visited in rising order and frames end further on, so passes[p] is complete
        // when it is handed on. Only whole places get a count, so frame_end does not return 0
        // here.
        if (passes[p] > 0)
            passes[frame_end(b, n, p, take::head_dropped)] += passes[p];
    }
    if (readings == 0)
        return whole_from(b, n, 0, take::framer) ? std::optional<std::size_t>(0) : std::nullopt;
    // Before last_start some reading has not begun yet. All readings end at n, so the search stops
    // there at the latest. In 05 02 00 41 the only reading starts at 1, so m is 1 and just the
    // leading 05 is dropped.
    std::size_t m = last_start;
    while (passes[m] + (on_first[m] ? 1u : 0u) != readings)
        ++m;
    return m;
}

}  // namespace

// Runs the held bytes as frames, or returns false and leaves them in place when no reading fits. A
// start equal to n also gives true: the readings share nothing, so the bytes are dropped and no
// command runs.
bool serial_panel_protocol::judge_held_bytes()
{
    const std::size_t n = buffered_;
    const std::optional<std::size_t> start = agreed_start(buffer_, n, held_from_.value_or(0));
    if (!start)
        return false;
    // The frames run from a copy after the receiver has been emptied, so whatever a command does
    // to the receiver cannot disturb the frames still to run.
    uint8_t frames[gvg::held_bytes_max];
    std::copy(buffer_, buffer_ + n, frames);
    if (*start > 0) {
        // Makes drop_buffered report only the dropped head, not all the held bytes.
        buffered_ = *start;
        drop_buffered();
    }
    buffered_ = 0;
    stop_holding();
    // No length check is needed: agreed_start has followed these same counts to an end exactly at
    // n.
    for (std::size_t p = *start; p < n; p += frames[p] + 1u)
        gvg_interpret_command(frames + p, frames[p] + 1u);
    return true;
}

// A frame that was coming in when the receiver came back is all there once
// the line has been quiet for the settle time; or, from a peer that sends
// without pausing, once more than a frame came after the bytes that waited.
bool serial_panel_protocol::held_settled(std::chrono::steady_clock::time_point read_at) const
{
    // While held_waiting_end_ is unset the difference in the second test is 0, so only quiet can
    // settle the matter.
    return read_at - last_byte_at_ >= gvg::held_settle ||
           buffered_ - held_waiting_end_.value_or(buffered_) >= gvg::frame_buffer_size - 1;
}

// Drains the line and runs each frame as soon as its last byte is in, returning at the first empty
// read. looked_at_ moves only on an empty read, so a command that takes longer than frame_gap
// inside this loop makes the bytes after it count as held too.
void serial_panel_protocol::gvg_build_command()
{
    drop_stale_chroma_done();
    for (;;) {
        // Only a read that finds the line empty shows quiet, and only up to
        // the moment it began: this thread may be held up at any point, and
        // a byte that waited meanwhile is read as part of its frame.
        const auto before = io_.now();
        uint8_t b = 0;
        if (!io_.read_byte(&b)) {
            // The first empty read after holding began marks where the piled-up bytes end; bytes
            // beyond that mark came while the line was being read.
            if (held_from_ && !held_waiting_end_)
                held_waiting_end_ = buffered_;
            // At most one judgement per new byte. After a failed one the bytes stay, so later
            // bytes may still complete a frame, or the quiet check below drops them.
            if (held_from_ && held_unjudged_ && held_settled(before)) {
                held_unjudged_ = false;
                (void)judge_held_bytes();
            }
            drop_partial_frame_after_quiet(before);
            looked_at_ = before;
            return;
        }
        // Taken after the read: never earlier than the byte came.
        last_byte_at_ = io_.now();
        // Away from the line for the gap: a pause may lie before this byte.
        if (last_byte_at_ - looked_at_ >= gvg::frame_gap) {
            // The earliest such place is kept, because a dropped head may end there or at any
            // later place.
            if (!held_from_)
                held_from_ = buffered_;
            // More bytes have waited unread, so their end has to be found again.
            held_waiting_end_.reset();
        }
        buffer_[buffered_++] = b;
        // True only for the first byte of a frame, since gathering goes on only behind a nonzero
        // count. Waiting input is thrown away before the special answer goes out.
        if (buffer_[0] == 0) {
            std::printf("gvg_build_command: zero length\n");
            io_.discard_input();
            std::printf("gvg_build_command: send zero length ack\n");
            reply(gvg::zero_count_ack, sizeof gvg::zero_count_ack);
            buffered_ = 0;
            stop_holding();
            continue;
        }
        // While holding, bytes are only collected: reaching the count in buffer_[0] proves nothing
        // when that byte may be the rest of a broken frame.
        if (held_from_) {
            held_unjudged_ = true;
            // A line that never paused: what is held is no reading, and the
            // bytes after it may start anywhere in a frame.
            if (buffered_ == gvg::held_bytes_max && !judge_held_bytes()) {
                drop_buffered();
                held_from_ = 0;
            }
            continue;
        }
        // count + 1 is at most 256: the buffer never fills.
        if (buffered_ == static_cast<std::size_t>(buffer_[0]) + 1) {
            // The count is cleared before the command runs, so the next byte starts a new frame; n
            // carries the length on.
            const std::size_t n = buffered_;
            buffered_ = 0;
            gvg_interpret_command(buffer_, n);
        }
    }
}

void serial_panel_protocol::reply(const uint8_t* bytes, std::size_t n)
{
    // Replies are best-effort: a byte the line refuses is dropped.
    for (std::size_t i = 0; i < n; ++i)
        (void)io_.write_byte(bytes[i]);
}

void serial_panel_protocol::data_reply(uint8_t command, const uint8_t* data, std::size_t n)
{
    // The count covers the address, the command and the data: a read of 41 that finds source 5
    // answers 03 00 C1 05. n may be at most 253, or the count byte would wrap.
    uint8_t head[3] = {static_cast<uint8_t>(n + 2), 0x00, static_cast<uint8_t>(command | 0x80)};
    reply(head, 3);
    reply(data, n);
}

// The rate reads (4C, 4D, 7D): three digits, the first one's high nibble
// carrying flags.
void serial_panel_protocol::rate_reply(uint8_t command, parameter_id rate, int flags)
{
    // A digit fits the low nibble, which leaves room for the flags above it: rate 25 with flags 5
    // goes out as 50 02 05 in hex.
    uint8_t d[3];
    rate_digits(get_int(rate), d);
    d[0] = static_cast<uint8_t>(d[0] + (flags << 4));
    data_reply(command, d, 3);
}

// The rate writes (CC, CD, FD): the rate from bytes 3 to 5, then the
// transition when byte 3's top bit asks for it.
void serial_panel_protocol::set_rate(parameter_id rate, parameter_id go, const uint8_t* f)
{
    // The rate is stored before the go word, so it is in place when the transition is asked for.
    set_int(rate, frame_rate(f[3], f[4], f[5]));
    if (f[3] & 0x80)
        set_int(go, 1);
}

// --- executing ----------------------------------------------------------------------

void serial_panel_protocol::gvg_interpret_command(const uint8_t* frame, std::size_t length)
{
    if (frame == nullptr || length < 1)
        return;
    // The count says how many bytes the frame holds; never read past it.
    const std::size_t n = std::min<std::size_t>(frame[0], length - 1);
    // With fewer than two bytes there is an address at best and no command to dispatch.
    if (n < 2) {
        reply_nak();
        return;
    }
    // A frame is one request of the serial line: its number goes with its
    // command, and it reads its own command's answer.
    const command_words::packet request(command_words::requester::serial_line);
    // The group method sends the answer itself. A group not listed gets none at all, whereas an
    // unknown command of group 4, 7, C, D or F gets a NAK.
    switch (frame[2] >> 4) {
    case 0x4: group_4(frame, n); break;
    case 0x6: group_6(frame, n); break;
    case 0x7: group_7(frame, n); break;
    case 0xC: group_c(frame, n); break;
    case 0xD: group_d(frame, n); break;
    case 0xE: group_e(frame, n); break;
    case 0xF: group_f(frame, n); break;
    default: break;  // silent groups
    }
}

// n is the count byte: the frame's data bytes are 3 .. n.
#define NEED(bytes)                                                                                                    \
    do {                                                                                                               \
        if (n < 2 + (bytes)) {                                                                                         \
            reply_nak();                                                                                               \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

// Answers reads and leaves the state as it is. Where a command needs data, NEED comes first: on a
// short frame it sends the NAK and returns from this method.
void serial_panel_protocol::group_4(const uint8_t* f, std::size_t n)
{
    const uint8_t cmd = f[2];
    const int address = f[1];
    uint8_t d[4] = {};
    switch (cmd) {
    case 0x41:
        d[0] = static_cast<uint8_t>(gvg_source_to_protocol(get_int(program_source)));
        data_reply(cmd, d, 1);
        return;
    case 0x42:
        d[0] = static_cast<uint8_t>(gvg_source_to_protocol(get_int(preset_source)));
        data_reply(cmd, d, 1);
        return;
    case 0x43:
    case 0x44: {
        const std::size_t word = cmd == 0x43 ? keyer_key_word : keyer_fill_word;
        // An address above 5 has no entry in keyer_block; it answers 0 instead of reading outside
        // the table.
        d[0] = address <= 5
                   ? static_cast<uint8_t>(gvg_source_to_protocol(state_int(state_, keyer_block[address] + word)))
                   : 0;
        data_reply(cmd, d, 1);
        return;
    }
    case 0x45: {
        NEED(1);
        // Goes out low byte first behind the control number: 0x1234 becomes 34 12.
        const uint16_t v = analog_read(address, f[3]);
        d[0] = f[3];
        d[1] = static_cast<uint8_t>(v & 0xff);
        d[2] = static_cast<uint8_t>(v >> 8);
        data_reply(cmd, d, 3);
        return;
    }
    case 0x46:
    case 0x47: {
        NEED(1);
        d[0] = f[3];
        // The lamp is told by the command of the answer, C6 for lit and C7 for dark, whichever of
        // 46 and 47 was asked.
        data_reply(panel_button_lamp(f[3]) ? 0x46 : 0x47, d, 1);
        return;
    }
    case 0x48:
        d[0] = static_cast<uint8_t>(get_int(wipe_pattern));
        data_reply(cmd, d, 1);
        return;
    case 0x4A:
    case 0x4C:
    case 0x4D: {
        // Bit 2 is the background, bits 1 and 0 are the first two keyers. 4A sends them as they
        // are; rate_reply moves them to bits 6 to 4, where CC expects them.
        const int bits = (get_int(next_background) != 0 ? 4 : 0) | (get_int(next_keyer[0]) != 0 ? 2 : 0) |
                         (get_int(next_keyer[1]) != 0 ? 1 : 0);
        if (cmd == 0x4A) {
            d[0] = static_cast<uint8_t>(bits);
            data_reply(cmd, d, 1);
            return;
        }
        rate_reply(cmd, cmd == 0x4C ? me_rate : dsk_rate, bits);
        return;
    }
    default: reply_nak(); return;
    }
}

void serial_panel_protocol::group_6(const uint8_t* f, std::size_t n)
{
    const uint8_t cmd = f[2];
    uint8_t d[2] = {};
    switch (cmd) {
    case 0x60: {
        NEED(1);
        // A number outside 1 to 12 moves to the nearer end, and the reply names the input really
        // read: a request for 0 answers for input 1.
        const int k = std::clamp<int>(f[3], 1, 12);
        // While the flag is 0, inputs 1 to 12 are first assigned to themselves, so the reply comes
        // from a filled map. Once the flag is set, reads leave the assignments alone.
        if (get_int(input_map_flag) == 0) {
            for (int i = 1; i <= 12; ++i)
                set_int(input_assignment(i), i);
            set_int(input_map_flag, 1);
        }
        d[0] = static_cast<uint8_t>(k);
        d[1] = static_cast<uint8_t>(get_int(input_assignment(k)));
        data_reply(cmd, d, 2);
        return;
    }
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x64:
        if (cmd == 0x61)
            std::printf("Aux1 Read\n");
        d[0] = static_cast<uint8_t>(get_int(aux_source[cmd - 0x61]));
        data_reply(cmd, d, 1);
        return;
    case 0x6B:
        NEED(1);
        firmware_transfer(f[3]);
        return;
    case 0x6E:
        NEED(1);
        status_request(f, n);
        return;
    case 0x6F:
        d[0] = model_.small_model ? 1 : 0;
        data_reply(cmd, d, 1);
        return;
    default: return;  // silent
    }
}

void serial_panel_protocol::group_7(const uint8_t* f, std::size_t n)
{
    const uint8_t cmd = f[2];
    switch (cmd) {
    case 0x70: {
        // A count byte of at most 255 leaves room for 63 ids, and their values make a reply count
        // of 254, which still fits one byte. Bytes after the last whole id are ignored.
        const std::size_t k = std::min<std::size_t>((n - 2) / 4, 63);
        uint8_t values[63 * 4];
        for (std::size_t i = 0; i < k; ++i) {
            parameter_value v{};
            (void)parameter_map::instance().get(state_, le32(f + 3 + 4 * i), v);  // {id, 0} when unknown
            // Low byte first, the same order in which le32 reads the ids.
            for (int b = 0; b < 4; ++b)
                values[4 * i + b] = static_cast<uint8_t>(v.value >> (8 * b));
        }
        data_reply(cmd, values, 4 * k);
        return;
    }
    case 0x7D: rate_reply(cmd, ftb_rate, 0); return;
    default: reply_nak(); return;
    }
}

// A case that breaks out of the switch is acknowledged at the end; short frames and unknown
// commands return early with a NAK. An ACK therefore does not prove a change: C3 with address 9
// writes nothing and still gets one.
void serial_panel_protocol::group_c(const uint8_t* f, std::size_t n)
{
    const uint8_t cmd = f[2];
    const int address = f[1];
    switch (cmd) {
    case 0xC1:
    case 0xC2:
        NEED(1);
        set_int(cmd == 0xC1 ? program_source : preset_source, gvg_source_to_internal(f[3]));
        break;
    case 0xC3:
    case 0xC4:
        NEED(1);
        if (address <= 5)
            set_state_int(state_, keyer_block[address] + (cmd == 0xC3 ? keyer_key_word : keyer_fill_word),
                          gvg_source_to_internal(f[3]));
        break;
    case 0xC5:
        NEED(3);
        analog_write(address, f[3], static_cast<uint16_t>(f[4] | f[5] << 8));
        break;
    case 0xC6:
    case 0xC7:
        NEED(1);
        panel_button_action(f[3], cmd == 0xC6 ? button_press : button_release);
        break;
    case 0xC8: {
        NEED(1);
        const int p = f[3];
        // Wipe patterns keep their number, while 100 to 123 become effect patterns 0 to 23 and
        // select the other transition type. Another number changes nothing and is still
        // acknowledged.
        if (p >= wipe_pattern_first && p <= wipe_pattern_last) {
            set_int(wipe_pattern, p);
            set_int(transition_type, transition_wipe);
        } else if (p >= 100 && p <= 123) {
            set_int(effect_pattern, p - 100);
            set_int(transition_type, transition_push_squeeze);
        }
        break;
    }
    case 0xCA:
        NEED(1);
        // The bit order of the 4A answer: a value of 5 selects the background and the second
        // keyer.
        set_int(next_background, (f[3] >> 2) & 1);
        set_int(next_keyer[0], (f[3] >> 1) & 1);
        set_int(next_keyer[1], f[3] & 1);
        break;
    case 0xCC: {
        NEED(3);
        const uint8_t b3 = f[3];
        // With these three bits clear the next flags stay as they are, so a panel can send a rate
        // alone. 0xC0 selects only the background and, through set_rate, starts the transition.
        if (b3 & 0x70) {
            set_int(next_background, (b3 >> 6) & 1);
            set_int(next_keyer[0], (b3 >> 5) & 1);
            set_int(next_keyer[1], (b3 >> 4) & 1);
        }
        set_rate(me_rate, me_command, f);
        break;
    }
    case 0xCD: {
        NEED(3);
        const uint8_t b3 = f[3];
        // Unlike CC, this writes both flags each time, so clear bits deselect the keyers.
        set_int(dsk_1_next, (b3 >> 5) & 1);
        set_int(dsk_2_next, (b3 >> 4) & 1);
        set_rate(dsk_rate, dsk_command, f);
        break;
    }
    default: reply_nak(); return;
    }
    reply_ack();
}

void serial_panel_protocol::group_d(const uint8_t* f, std::size_t n)
{
    switch (f[2]) {
    case 0xDA:
    case 0xDB:
        NEED(1);
        // The answer depends on the result of the memory command, so this call blocks for as long
        // as memory_command waits.
        if (memory_command(f[3], f[2] == 0xDA ? memory_save : memory_load))
            reply_ack();
        else
            reply_nak();
        return;
    case 0xDC:
    case 0xDD: reply_ack(); return;
    case 0xDE:
        NEED(1);
        // A page that fails the check is not passed on, but the frame is acknowledged all the
        // same.
        if (page_jump_valid(f[3]))
            io_.menu_command(menu_command_code::go_to_page, f[3]);
        reply_ack();
        return;
    default: reply_nak(); return;
    }
}

void serial_panel_protocol::group_e(const uint8_t* f, std::size_t n)
{
    const uint8_t cmd = f[2];
    switch (cmd) {
    case 0xE0: {
        NEED(2);
        const int k = std::clamp<int>(f[3], 1, 12);
        // Both numbers are clamped, not refused: input 20 with assignment 40 sets input 12 to 16.
        set_int(input_assignment(k), std::clamp<int32_t>(f[4], assignment_min, assignment_max));
        reply_ack();
        return;
    }
    case 0xE1:
    case 0xE2:
    case 0xE3:
    case 0xE4:
        NEED(1);
        // A number above 31 selects source 0. The value is stored without translation, and 61 to
        // 64 read it back the same way.
        set_int(aux_source[cmd - 0xE1], f[3] > 31 ? 0 : f[3]);
        reply_ack();
        return;
    case 0xEC: {
        NEED(2);
        // Low byte first: 34 12 makes 0x1234, so version 0x234 and model code 1. The code picks
        // the firmware file, and both values decide whether an update is due.
        const int word = f[4] << 8 | f[3];
        panel_software_version_ = word & 0xfff;
        state_.status.keyboard_version = panel_software_version_;
        panel_model_code_ = f[4] >> 4;
        reply_ack();
        return;
    }
    default: return;  // silent
    }
}

void serial_panel_protocol::group_f(const uint8_t* f, std::size_t n)
{
    switch (f[2]) {
    case 0xF0: {
        // An id and its value take 8 bytes, so one frame carries up to 31 pairs; a cut pair at the
        // end is ignored.
        const std::size_t k = (n - 2) / 8;
        for (std::size_t i = 0; i < k; ++i)
            (void)parameter_map::instance().set(state_,
                                                {le32(f + 3 + 8 * i), le32(f + 7 + 8 * i)});  // unknown ids skipped
        break;
    }
    case 0xF2:
        // Clears the fader, both buses and four on flags. The next flags are not touched, and as
        // after() combines the two, the lamps for the coming state may change as well.
        set_float(fader, 0.0f);
        set_int(program_source, 0);
        set_int(preset_source, 0);
        set_int(keyer_on[0], 0);
        set_int(keyer_on[1], 0);
        set_int(dsk_1_on, 0);
        set_int(dsk_2_on, 0);
        break;
    case 0xFB:
        NEED(1);
        panel_button_action(f[3], button_toggle);
        break;
    case 0xFD:
        NEED(3);
        set_rate(ftb_rate, ftb_command, f);
        break;
    case 0xFE: break;
    default: reply_nak(); return;
    }
    reply_ack();
}

#undef NEED

// --- memories ---------------------------------------------------------------------------

bool serial_panel_protocol::memory_command(int number, int command)
{
    // The store is busy with someone's command: refused, whatever this
    // line's own view says.
    std::size_t busy_word = 0;
    // Without the busy word nothing tells whether the store is free, so the command is refused.
    if (!parameter_map::instance().resolve(memory_busy, busy_word))
        return false;
    int32_t busy = 0;
    std::memcpy(&busy, reinterpret_cast<const unsigned char*>(&state_) + busy_word * 4, 4);
    if (busy != 0 || get_int(memory_command_word) != 0)
        return false;
    // Number and option are written before the command word, so they are already in place when a
    // command shows there.
    set_int(memory_number, number);
    if (command == memory_save)
        set_int(memory_load_option_0, 0);
    set_int(memory_command_word, command);

    // The answer is the store's own result for this line's command, however
    // long a slow flash holds it.
    const auto start = std::chrono::steady_clock::now();
    // The command word going back to 0 is the sign that the store has finished. The line is not
    // read meanwhile; if the wait outlasts frame_gap, gvg_build_command holds the bytes that came.
    // Without memory_wait there is no time limit.
    while (get_int(memory_command_word) != 0) {
        if (limits_.memory_wait && std::chrono::steady_clock::now() - start >= *limits_.memory_wait) {
            // Withdrawn when the store has not started on it.
            set_int(memory_command_word, 0);
            std::printf("gvg: memory command %d of memory %d timed out\n", command, number);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Looked at only after the command word has cleared, so it belongs to this command; 0 means
    // success.
    return get_int(memory_result) == 0;
}

// --- chroma keyer auto and grabs ---------------------------------------------------------

void serial_panel_protocol::chroma_keyer_auto()
{
    std::printf("Chroma keyer auto\n");
    // Waits on this thread, so the serial line goes unread until start_and_wait returns.
    switch (chroma_auto::start_and_wait(keyer_selection_, limits_.chroma_wait)) {
    case chroma_auto::result::done: console_line::chroma_auto_result.print("done"); return;
    case chroma_auto::result::given_up:
        // Its answer may still come: it must not stay at the head.
        ++stale_chroma_done_;
        std::printf("Chroma keyer auto: no answer, given up\n");
        return;
    case chroma_auto::result::not_started:
        // Nothing will answer.
        std::printf("Chroma keyer auto: no answer, given up\n");
        return;
    }
}

void serial_panel_protocol::drop_stale_chroma_done()
{
    // Called at the start of each gvg_build_command and takes away at most one late answer per
    // call. With the counter at 0 the messages are left alone, so an answer still wanted is not
    // removed.
    if (stale_chroma_done_ > 0 && drop_message_if(msg_chroma_auto_done))
        --stale_chroma_done_;
}

// --- analog controls ------------------------------------------------------------------------

void serial_panel_protocol::analog_write(int address, int control, uint16_t v)
{
    int which = 0;
    const analog_control* c = find_analog(address, control, &which);
    // An unknown address or control number is ignored here, and C5 acknowledges it all the same.
    if (c == nullptr)
        return;
    float x;
    if (c->wrap != 0) {
        // The upper half of the raw range stands for negative values: 49128 on the 200 scale gives
        // 150, and taking off 200 leaves -50.
        x = static_cast<float>(v) * c->scale;
        if (x > c->wrap / 2)
            x -= c->wrap;
    } else {
        x = static_cast<float>(v) * c->scale;
    }
    // The fader is handed to the ramp instead of being written to its field; a fader value inside
    // a status request goes the same way.
    if (c->ramp)
        io_.start_fader_ramp(x);
    else
        set_float(c->id[which], x);
}

uint16_t serial_panel_protocol::analog_read(int address, int control) const
{
    int which = 0;
    const analog_control* c = find_analog(address, control, &which);
    if (c == nullptr)
        return 0;
    const float x = get_float(c->id[which]);
    // Undoes the scaling: a field of 25 on the 200 scale gives 8188.
    const int32_t v = round_to_int(x / c->scale);
    // A negative value keeps its sign in the 16-bit result, so -1 goes out as 0xFFFF. Unsigned
    // controls stop at 0 instead.
    if (c->wrap != 0)
        return static_cast<uint16_t>(std::clamp<int32_t>(v, -32768, 0x7ff0));
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65520));
}

// --- status ---------------------------------------------------------------------------------

int serial_panel_protocol::rate_preset(int k) const
{
    const int32_t s = get_int(video_standard);
    // Every 50 Hz standard, the progressive ones included.
    const int base = video_standard_row_of(s).rate_family == 50 ? 50 : 60;
    // Whole division: the 60 family gives 15, 30 and 60, the 50 family 12, 25 and 50.
    switch (k) {
    case 1: return base / 4;
    case 2: return base / 2;
    case 3: return base;
    default: return 0;
    }
}

int serial_panel_protocol::rate_preset_index(int32_t rate) const
{
    // The search compares exact values, so in the 50 family 25 gives 2, while 24 matches no preset
    // and gives 0.
    for (int k = 1; k <= 3; ++k)
        if (rate == rate_preset(k))
            return k;
    return 0;
}

bool serial_panel_protocol::firmware_update_due() const
{
    // The panel reports 12 bits of its version: compare the file's in the
    // same width, or a wider file version would always look different.
    const int unit_code = model_.small_model ? 1 : 0;
    // A version of 0 on either side gives false, and so does a panel whose model code is not this
    // unit's. Otherwise any difference counts, a lower file version too.
    return panel_model_code_ == unit_code && panel_software_version_ != 0 && firmware_file_version_ != 0 &&
           (panel_software_version_ & gvg::version_mask) != (firmware_file_version_ & gvg::version_mask);
}

bool serial_panel_protocol::freeze_lit(int32_t source) const
{
    return source >= 1 && source <= 12 && get_int(input_freeze(source)) != 0;
}

// Builds the bytes a status request answers with. This is no plain read: each call moves
// status_counter_ on, so an extra call would speed up the blinking.
void serial_panel_protocol::build_status_bytes(uint8_t out[gvg::status_byte_count])
{
    const int32_t program = get_int(program_source);
    const int32_t preset = get_int(preset_source);
    // The code gets the low five bits, because the bits above carry other flags in both bytes.
    uint8_t program_shown = static_cast<uint8_t>(gvg_source_to_protocol(program) & 0x1f);
    uint8_t preset_shown = static_cast<uint8_t>(gvg_source_to_protocol(preset) & 0x1f);
    bool program_fill = false;
    bool preset_fill = false;

    // Bus buttons of a linked keyer blink between the two sources.
    if (status_counter_ & 0x08) {
        // Bit 3 of the counter makes this run for eight calls and rest for eight. When two linked
        // keyers name the same source, the fill of the later one is shown.
        for (int k = 0; k < 4; ++k) {
            const std::size_t base = keyer_block[k];
            if (state_int(state_, base + keyer_link_word) == 0)
                continue;
            const int32_t link = state_int(state_, base + keyer_link_source_word);
            const uint8_t fill =
                static_cast<uint8_t>(gvg_source_to_protocol(state_int(state_, base + keyer_fill_word)) & 0x1f);
            if (program == link) {
                program_shown = fill;
                program_fill = true;
            }
            if (preset == link) {
                preset_shown = fill;
                preset_fill = true;
            }
        }
    }
    ++status_counter_;

    out[0] = static_cast<uint8_t>(program_shown | (get_int(system_setting_23) & 7) << 5);
    out[1] = static_cast<uint8_t>(preset_shown | (program_fill ? 0x20 : 0) | (preset_fill ? 0x40 : 0));

    int pattern;
    // Effects are shown from 64 on, and wipe numbers from 100 on drop by 36 into the same range:
    // effect 0 and wipe 100 both show 64. That leaves bit 7 free for the reverse flag.
    if (get_int(transition_type) == transition_push_squeeze) {
        pattern = get_int(effect_pattern) + 64;
    } else {
        pattern = get_int(wipe_pattern);
        if (pattern > 99)
            pattern -= 36;
    }
    out[2] = static_cast<uint8_t>((pattern & 0x7f) | (get_int(next_reverse) != 0 ? 0x80 : 0));

    uint8_t b3 = get_int(next_background) != 0 ? 1 : 0;
    uint8_t b4 = 0;
    for (int k = 0; k < 4; ++k) {
        // Byte 3 tells what will be on after the next transition, byte 4 what is on now; both
        // place keyer k at bit k + 1.
        if (after(next_keyer[k], keyer_on[k]))
            b3 |= static_cast<uint8_t>(2 << k);
        if (get_int(keyer_on[k]) != 0)
            b4 |= static_cast<uint8_t>(2 << k);
    }
    if (after(dsk_1_next, dsk_1_on))
        b3 |= 0x20;
    if (after(dsk_2_next, dsk_2_on))
        b3 |= 0x40;
    if (freeze_lit(preset))
        b3 |= 0x80;
    if (get_int(dsk_1_on) != 0)
        b4 |= 0x20;
    if (get_int(dsk_2_on) != 0)
        b4 |= 0x40;
    if (freeze_lit(program))
        b4 |= 0x80;
    out[3] = b3;
    out[4] = b4;

    uint8_t b5 = static_cast<uint8_t>(get_int(transition_type) & 3);
    if (get_int(logo_1_on) != 0)
        b5 |= 0x04;
    if (get_int(logo_2_on) != 0)
        b5 |= 0x08;
    if (get_int(dsk_state) == 2)
        b5 |= 0x20;
    if (state_.status.grab_save_active != 0)
        b5 |= 0x40;
    if (get_int(border_on) != 0)
        b5 |= 0x80;
    out[5] = b5;

    const float level = get_float(ftb_level);
    // ftb_black turns the test round: while it is 0 the lamp is lit at a level above 0, otherwise
    // only at exactly 0.
    const bool ftb_lamp = get_int(ftb_black) == 0 ? level > 0.0f : level == 0.0f;
    uint8_t b6 = ftb_lamp ? 1 : 0;
    // The index runs from 0 to 3 and fills bits 1 and 2; 0 stands for a rate that is no preset.
    b6 |= static_cast<uint8_t>(rate_preset_index(get_int(me_rate)) << 1);
    if (get_int(next_no_swap) != 0)
        b6 |= 0x10;
    if (get_int(me_state) == 2)
        b6 |= 0x20;
    if (io_.menu_shown())
        b6 |= 0x40;
    if (firmware_update_due())
        b6 |= 0x80;
    out[6] = b6;
}

void serial_panel_protocol::status_request(const uint8_t* f, std::size_t n)
{
    const uint8_t flags = f[3];
    // The wait comes before the status is built, so the bytes show the state as it is after the
    // wait.
    if (flags & 1)
        io_.wait_next_field();
    // Exactly three data bytes mean that a fader value follows the flags, low byte first: F8 7F is
    // 32760 and gives 50.
    if (n == 5) {
        const int v = f[4] + 256 * f[5];
        io_.start_fader_ramp(static_cast<float>(v) * 100.0f / 65520.0f);
    }
    uint8_t now[gvg::status_byte_count];
    build_status_bytes(now);
    // Compared with the bytes of the previous request. With flag 2 an unchanged status costs only
    // an ACK, but the blinking of a linked keyer counts as a change.
    const bool changed = !std::equal(now, now + gvg::status_byte_count, last_status_);
    std::copy(now, now + gvg::status_byte_count, last_status_);
    if ((flags & 2) && !changed)
        reply_ack();
    else
        data_reply(0x6E, now, gvg::status_byte_count);
}

// --- keyboard firmware ------------------------------------------------------------------------

const char* serial_panel_protocol::firmware_file_for_panel() const
{
    // Null means that no file suits the panel, and firmware_transfer then answers NAK. A small
    // unit serves only model code 1, and not when rt_model is set; other units serve only code 0.
    if (model_.small_model) {
        if (panel_model_code_ == 1 && !model_.rt_model)
            return unit_paths::small_panel_firmware_file;
        return nullptr;
    }
    return panel_model_code_ == 0 ? unit_paths::panel_firmware_file.c_str() : nullptr;
}

// Sub-command 0 opens the file, 1 sends the next block and 2 closes it. The open file is the only
// state between them, so 1 and 2 get a NAK unless a 0 has succeeded before.
void serial_panel_protocol::firmware_transfer(int sub_command)
{
    switch (sub_command) {
    case 0: {
        // A panel that starts over reads from the beginning again. The old file has to be closed
        // first, or its handle would be lost.
        if (firmware_ != nullptr) {
            std::fclose(firmware_);
            firmware_ = nullptr;
        }
        if (const char* name = firmware_file_for_panel()) {
            // Only a regular file of a firmware image's size: a device
            // would feed the panel for ever.
            file_io::read_result why = file_io::read_result::ok;
            firmware_ = file_io::open_for_reading(name, gvg::firmware_max_bytes, why);
        }
        if (firmware_ != nullptr)
            reply_ack();
        else
            reply_nak();
        return;
    }
    case 1: {
        if (firmware_ == nullptr) {
            reply_nak();
            return;
        }
        uint8_t block[gvg::firmware_block];
        // Each call goes on where the last one stopped. At the end of the file c is 0 and the
        // reply carries no data; the file stays open until it is closed or opened anew.
        const std::size_t c = std::fread(block, 1, sizeof block, firmware_);
        data_reply(0x6B, block, c);
        return;
    }
    case 2:
        if (firmware_ == nullptr) {
            reply_nak();
            return;
        }
        std::fclose(firmware_);
        firmware_ = nullptr;
        reply_ack();
        return;
    default: reply_nak(); return;
    }
}

// --- keyboard panel buttons --------------------------------------------------------------------

void serial_panel_protocol::set_field(parameter_id id, int action)
{
    // Toggle turns any nonzero value into 0. The other actions store the value of the action
    // itself.
    if (action == button_toggle)
        set_int(id, get_int(id) != 0 ? 0 : 1);
    else
        set_int(id, action);
}

// Switches a keyer now without changing how the next transition leaves it: on and next change
// together, so after() gives the same result as before. On 0 with next 1 becomes on 1 with next 0.
void serial_panel_protocol::on_with_next(parameter_id on, parameter_id next, int action)
{
    const auto flip = [this](parameter_id id) { set_int(id, get_int(id) != 0 ? 0 : 1); };
    if (action == button_toggle) {
        flip(on);
        flip(next);
        return;
    }
    // When the keyer already is as asked, neither flag may move: flipping next alone would change
    // the outcome of the transition.
    if ((get_int(on) != 0) != (action != 0)) {
        set_int(on, action);
        flip(next);
    }
}

// The action names the state wanted after the transition, and next is worked out from it: a keyer
// that is on and shall stay on gets 0, one that is on and shall go off gets 1. The on flag is only
// read.
void serial_panel_protocol::next_from_on(parameter_id next, parameter_id on, int action)
{
    if (action == button_toggle)
        set_int(next, get_int(next) != 0 ? 0 : 1);
    else
        set_int(next, (action != 0) != (get_int(on) != 0) ? 1 : 0);
}

// A set next flag means that the transition changes the keyer, so the coming state is on with next
// applied: on 1 and next 1 give false. next_from_on solves the same relation for next.
bool serial_panel_protocol::after(parameter_id next, parameter_id on) const
{
    return (get_int(next) != 0) != (get_int(on) != 0);
}

void serial_panel_protocol::step_freeze(int32_t source)
{
    if (source < 1 || source > 12)
        return;
    // The freeze belongs to the assigned input, not to the bus source: with source 3 assigned to
    // 7, the freeze of input 7 is stepped. An assignment of 0 leaves nothing to freeze.
    const int32_t a = get_int(input_assignment(source));
    if (a < 1 || a > 16)
        return;
    const int32_t m = get_int(input_freeze(a));
    // Steps 0, 1, 2 and back to 0; an unexpected value also returns to 0.
    set_int(input_freeze(a), m == 0 ? 1 : m == 1 ? 2 : 0);
}

void serial_panel_protocol::panel_button_action(int button, int action)
{
    // A helper returns true when the button is its own, which ends the chain. Their codes do not
    // overlap, so the order has no effect as long as a new code goes into one helper only.
    if (row_button(button, action) || transition_button(button, action) || keyer_flag_button(button, action) ||
        selected_keyer_button(button))
        return;
    other_button(button, action);
}

// The rows: bus sources, wipe patterns, keyers on, rate presets, menu keys
// and the keyer selection.
bool serial_panel_protocol::row_button(int button, int action)
{
    // The rows of buttons; index counts from the row's first button.
    struct button_row {
        int first;
        int last;
        // A plain function pointer: the lambdas below can capture nothing, so the object comes in
        // as p.
        void (*press)(serial_panel_protocol& p, int index, int action);
    };
    // A bus row: sources 0 to 8, then 17 and 18.
    static constexpr auto bus_source = [](int i) -> int32_t { return i <= 8 ? i : i == 9 ? 17 : 18; };
    // Both ends of a range belong to it, and the ranges do not overlap. A code between them, such
    // as 0x0B, is left to the next helper.
    static constexpr button_row rows[] = {
        {0x00, 0x0A, [](serial_panel_protocol& p, int i, int) { p.set_int(program_source, bus_source(i)); }},
        {0x10, 0x1A, [](serial_panel_protocol& p, int i, int) { p.set_int(preset_source, bus_source(i)); }},
        {0x20, 0x2A,
         [](serial_panel_protocol& p, int i, int) {
             // Fill and key take the same source, and the lamps of this row look at the fill
             // alone.
             p.set_int(keyer_1_fill, bus_source(i));
             p.set_int(keyer_1_key, bus_source(i));
         }},
        {0x30, 0x3F,
         [](serial_panel_protocol& p, int i, int) {
             p.set_int(wipe_pattern, wipe_buttons[i]);
             // Patterns 1, 2 and 32 also select the wipe transition; the other buttons of the row
             // leave the transition type as it is.
             if (i == 0x00 || i == 0x01 || i == 0x0A)
                 p.set_int(transition_type, transition_wipe);
         }},
        {0x52, 0x55,
         [](serial_panel_protocol& p, int i, int action) { p.on_with_next(keyer_on[i], next_keyer[i], action); }},
        {0x57, 0x59,
         [](serial_panel_protocol& p, int i, int) {
             // Presets count from 1 and the row from 0, so button 0x57 gives preset 1, a rate of
             // 15 in the 60 family.
             const int rate = p.rate_preset(i + 1);
             p.set_int(me_rate, rate);
             p.set_int(dsk_rate, rate);
         }},
        // Menu keys: menu, up, down, left, right, select, in the codes' order.
        {0x60, 0x65, [](serial_panel_protocol& p, int i, int) { p.io_.menu_command(menu_command_code::menu + i, 0); }},
        {0x68, 0x6B,
         [](serial_panel_protocol& p, int i, int) {
             // Indexes into keyer_block: the first two M/E keyers, then the two downstream ones.
             // panel_button_lamp has an equal table that must change together with this one.
             static constexpr int selection[4] = {0, 1, 4, 5};
             p.keyer_selection_ = selection[i];
         }},
    };
    for (const button_row& r : rows) {
        if (button >= r.first && button <= r.last) {
            r.press(*this, button - r.first, action);
            return true;
        }
    }
    return false;
}

// Transition type, its commands and the next-transition flags.
bool serial_panel_protocol::transition_button(int button, int action)
{
    const bool dsk_next_set = get_int(dsk_1_next) != 0 || get_int(dsk_2_next) != 0;
    switch (button) {
    case 0x0B:
        set_int(me_command, 1);
        if (get_int(dsk_1_next) == 1 || get_int(dsk_2_next) == 1)
            set_int(dsk_command, 1);
        return true;
    case 0x0C: set_int(dsk_command, 1); return true;
    case 0x0E: set_int(transition_type, transition_wipe); return true;
    case 0x0F: set_int(transition_type, transition_mix); return true;
    case 0x1D: set_int(next_reverse, get_int(next_reverse) != 0 ? 0 : 1); return true;
    case 0x1F:
        set_int(ftb_on, 1);
        set_int(ftb_command, 1);
        return true;
    case 0x2C: set_int(transition_type, transition_clip); return true;
    case 0x2D: set_field(border_on, action); return true;
    case 0x45: set_int(transition_type, transition_push_squeeze); return true;
    case 0x48: set_field(next_background, action); return true;
    case 0x4A:
        set_int(me_command, 5);
        if (dsk_next_set)
            set_int(dsk_command, 5);
        return true;
    case 0x4C: set_field(next_no_swap, action); return true;
    default: return false;
    }
}

// The downstream keyers, the keyers' next flags and the logos.
bool serial_panel_protocol::keyer_flag_button(int button, int action)
{
    switch (button) {
    case 0x0D: on_with_next(dsk_1_on, dsk_1_next, action); return true;
    case 0x1B: on_with_next(dsk_2_on, dsk_2_next, action); return true;
    case 0x1E:
    case 0x46: next_from_on(dsk_1_next, dsk_1_on, action); return true;
    case 0x2E: set_int(dsk_1_setting_162, action); return true;
    case 0x2F: set_int(dsk_1_setting_161, action); return true;
    case 0x47: next_from_on(dsk_2_next, dsk_2_on, action); return true;
    case 0x49: next_from_on(next_keyer[0], keyer_on[0], action); return true;
    case 0x4B: next_from_on(next_keyer[1], keyer_on[1], action); return true;
    case 0x50: next_from_on(next_keyer[2], keyer_on[2], action); return true;
    case 0x51: next_from_on(next_keyer[3], keyer_on[3], action); return true;
    case 0x5E: set_field(logo_1_on, action); return true;
    case 0x5F: set_field(logo_2_on, action); return true;
    default: return false;
    }
}

// The linear key settings of the selected keyer.
bool serial_panel_protocol::selected_keyer_button(int button)
{
    // The clamp keeps the index within the six entries of keyer_block.
    const std::size_t selected = keyer_block[std::clamp(keyer_selection_, 0, 5)];
    switch (button) {
    case 0x5A:
    case 0x5B: {
        const int32_t v = button == 0x5A ? 2 : 3;
        const std::size_t w = selected + keyer_linear_setting_word;
        // Choosing the value already set clears it, and choosing the other one replaces it: from
        // 2, button 0x5B gives 3, and 0x5B again gives 0.
        set_state_int(state_, w, state_int(state_, w) == v ? 0 : v);
        return true;
    }
    case 0x6C: set_state_int(state_, selected + keyer_linear_mode_word, 1); return true;
    case 0x6D: set_state_int(state_, selected + keyer_linear_mode_word, 0); return true;
    case 0x6E:
        // Mode 2 is written only for selections 0 and 1. The button counts as handled for the
        // others as well.
        if (keyer_selection_ == 0 || keyer_selection_ == 1)
            set_state_int(state_, selected + keyer_linear_mode_word, 2);
        return true;
    default: return false;
    }
}

// Grabs, the chroma-key setup, freezes and the menu's reset.
void serial_panel_protocol::other_button(int button, int action)
{
    switch (button) {
    case 0x1C:
        std::printf("Grab PGM to Still Command\n");
        if (grab_taker.load())
            post_message(msg_grab_program, state_.status.menu_selector_9);
        break;
    case 0x4E: chroma_keyer_auto(); break;
    case 0x4F:
        // Acts on release and toggle but not on press, so a press followed by its release saves
        // once.
        if (action != button_press) {
            std::printf("Save Grab Command\n");
            if (grab_taker.load())
                post_message(msg_grab_save_next);
        }
        break;
    case 0x5C: step_freeze(get_int(program_source)); break;
    case 0x5D: step_freeze(get_int(preset_source)); break;
    case 0x66: io_.menu_command(menu_command_code::reset_to_default, 0); break;
    default: break;
    }
}

// Tells whether a button's lamp is lit, for reads 46 and 47, without changing anything. Whole
// ranges are tested first, then the switch takes single codes; a code found in neither is dark.
bool serial_panel_protocol::panel_button_lamp(int button) const
{
    const int32_t program = get_int(program_source);
    const int32_t preset = get_int(preset_source);
    const int32_t type = get_int(transition_type);
    const std::size_t selected = keyer_block[std::clamp(keyer_selection_, 0, 5)];

    if (button >= 0x00 && button <= 0x08)
        return program == button;
    // The last two buttons of a bus row stand for 17 and 18, as bus_source in row_button has them.
    if (button == 0x09 || button == 0x0A)
        return program == (button == 0x09 ? 17 : 18);
    if (button >= 0x10 && button <= 0x18)
        return preset == button - 0x10;
    if (button == 0x19 || button == 0x1A)
        return preset == (button == 0x19 ? 17 : 18);
    if (button >= 0x20 && button <= 0x2A) {
        const int32_t s = button <= 0x28 ? button - 0x20 : button == 0x29 ? 17 : 18;
        return get_int(keyer_1_fill) == s;
    }
    if (button >= 0x30 && button <= 0x3F)
        return get_int(wipe_pattern) == wipe_buttons[button - 0x30];
    if (button >= 0x46 && button <= 0x49)
        return after(next_keyer[0], keyer_on[0]);
    if (button == 0x4B)
        return after(next_keyer[1], keyer_on[1]);
    if (button >= 0x4C && button <= 0x50)
        return after(next_keyer[2], keyer_on[2]);
    if (button == 0x51)
        return after(next_keyer[3], keyer_on[3]);
    if (button >= 0x52 && button <= 0x55)
        return get_int(keyer_on[button - 0x52]) != 0;
    // Both sides run from 1 to 3. A rate that is no preset has index 0 and lights none of the
    // three.
    if (button >= 0x57 && button <= 0x59)
        return rate_preset_index(get_int(me_rate)) == button - 0x56;
    if (button >= 0x68 && button <= 0x6B) {
        static constexpr int selection[4] = {0, 1, 4, 5};
        return keyer_selection_ == selection[button - 0x68];
    }

    switch (button) {
    case 0x0B: return get_int(me_command) == 1;
    case 0x0C: return get_int(dsk_command) == 1;
    case 0x0D: return get_int(dsk_1_on) != 0;
    case 0x0E: return type == transition_wipe;
    case 0x0F: return type == transition_mix;
    case 0x1D: return get_int(next_reverse) != 0;
    case 0x1F: return get_float(ftb_level) == 0.0f;
    case 0x2C: return type == transition_clip;
    case 0x2D: return get_int(border_on) != 0;
    case 0x2E: return get_int(dsk_1_setting_162) != 0;
    case 0x2F: return get_int(dsk_1_setting_161) > 0;
    case 0x45: return type == transition_push_squeeze;
    case 0x5A: return state_int(state_, selected + keyer_linear_setting_word) == 2;
    case 0x5B: return state_int(state_, selected + keyer_linear_setting_word) == 3;
    case 0x5C: {
        // Goes from the source to its assigned input and then to that input's freeze, as
        // step_freeze does. 0 stands for no input and keeps the lamp dark.
        const int32_t a = program >= 1 && program <= 12 ? get_int(input_assignment(program)) : 0;
        return a >= 1 && a <= 16 && get_int(input_freeze(a)) != 0;
    }
    case 0x5D: {
        const int32_t a = preset >= 1 && preset <= 12 ? get_int(input_assignment(preset)) : 0;
        return a >= 1 && a <= 16 && get_int(input_freeze(a)) != 0;
    }
    case 0x5E: return get_int(logo_1_on) != 0;
    case 0x5F: return get_int(logo_2_on) != 0;
    case 0x6C: return state_int(state_, selected + keyer_linear_mode_word) == 1;
    case 0x6D: return state_int(state_, selected + keyer_linear_mode_word) == 0;
    case 0x6E: return state_int(state_, selected + keyer_linear_mode_word) == 2;
    default: return false;
    }
}
