/*
 * Runs the switcher's audio: it sets up the codec and DSP chips over the bus and keeps the FPGA's
 * audio register blocks up to date. initialise fills the blocks with starting values, init_chips
 * resets and loads the chips, and set_standard sets the rate and format words. process_field then
 * does the running work: it takes input presence, moves the master level and three faders, reads
 * the meters and switches the HDMI outputs. Before init_chips has run it stops after presence and
 * the SDI flags. Levels, waits and mutes are counted in calls, so their timing follows the field
 * rate.
 */
#include "video_io/audio_driver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "board/saturate.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "state/switcher_state.h"
#include "state/video_format.h"
#include "state/video_standards.h"

namespace {

// The audio chips' reset line.
constexpr int gpio_audio_reset = 175;
// The DSP's bus and address (as the board's accessors have them); its
// reads go through the bus directly so that a failed read can be told.
constexpr int dsp_bus = 0;
constexpr int dsp_address = 0x4A;

// Words of 24 bits in two's complement: 0x100000 is 2^20 and 0xF00000 is -2^20, the same size with
// opposite sign.
constexpr uint32_t coef_plus = 0x100000;
constexpr uint32_t coef_minus = 0xF00000;

// Control block A, as words from Reg0 word 57.
constexpr int a_reset = 0;       // 57
// Starts as 3; set_standard changes only bit 2, for the 1001 rates, so 3 becomes 7 and back.
constexpr int a_rate = 2;        // 59
constexpr int a_rate_class = 3;  // 60
constexpr int a_running = 7;     // 64
constexpr int a_format = 10;     // 67
constexpr int a_field = 11;      // 68
constexpr int a_pattern = 12;    // 69
constexpr int a_enable = 18;     // 75
// Part of the format word. The 0x8160 base of the format codes has this bit set too, so
// process_field has to clear it again on each field while the master is down.
constexpr uint32_t running_bit = 1u << 6;

// Mixer block B, as words from Reg0 word 86.
constexpr int b_selector = 5;        // 91
constexpr int b_incoming_gain = 10;  // 96
// One word per SDI input, four apart. The low two bits hold the starting value and bit 2 the 3G
// flag.
constexpr int b_sdi_first = 25;      // 111 + 4 i

// Block R (Reg1 7820): header, then six channel records of nine words.
constexpr int r_records = 6;
constexpr int r_record_words = 9;
// Record k starts at word 7 + 9 k, so the sixth covers words 52 to 60.
constexpr int r_first_record = 7;

constexpr int sdi_inputs = 8;
constexpr int video_inputs = 12;
// Ceiling of the presence count. An SDI input climbs to it by one per good field, an HDMI input
// jumps straight to it.
constexpr int presence_full = 20;
// The count must be above this before a meter is read, so an SDI input needs eleven good fields in
// a row.
constexpr int meter_presence = 10;
constexpr int max_delay_ms = 340;
constexpr int samples_per_ms = 48;

// What run_fader does to the level on this field. The fader's state tells the phase: 1 playing, 2
// silent, 3 waiting after a fade-out, 4 fading in, 5 clearing.
enum { act_none = 0, act_fade_in, act_clear, act_fade_out };

void sleep_us(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// Rate class of a hardware standard, as both FPGAs take it.
uint32_t rate_class(const hardware_standard_row& h)
{
    if (h.hd())
        return 1;
    if (h.sd())
        return 0;
    return 2;
}

// The sum is made in 64 bits, so two large delays saturate instead of overflowing.
int32_t add_ms(int32_t a, int32_t b) { return saturate_int32(int64_t{a} + int64_t{b}); }

// Clamped to 0 to 340 ms: 10 ms gives 480 samples, 500 ms gives 340 * 48 = 16320, and a negative
// delay gives 0.
int delay_samples(int32_t ms) { return ms > 0 ? (ms < max_delay_ms ? ms : max_delay_ms) * samples_per_ms : 0; }

struct coefficient {
    int address;
    uint32_t value;
};

}  // namespace

// Meters read as silence until update_meters has run.
audio_driver::audio_driver()
{
    left_.fill(silent_db);
    right_.fill(silent_db);
    source_left_.fill(silent_db);
    source_right_.fill(silent_db);
}

// Gives the level of the physical channel j, before inputs are mapped to their chosen audio
// source. An index out of range reads as silent and inactive.
audio_driver::meter audio_driver::channel(int j) const
{
    if (j < 0 || j >= meters)
        return {silent_db, silent_db, 0};
    return {left_[static_cast<std::size_t>(j)], right_[static_cast<std::size_t>(j)],
            active_[static_cast<std::size_t>(j)]};
}

namespace {
// The low bits of the audio format word, by hardware column; the SD and
// placeholder timings carry none.
struct column_format_code {
    int32_t column;
    uint32_t low;
};
// clang-format off
constexpr column_table<column_format_code> format_codes = {{
    {hw_1080p60, 0x1D}, {hw_1080p50, 0x1E}, {hw_1080i60, 0x02}, {hw_1080i50, 0x03},
    {hw_1080p30, 0x04}, {hw_1080p25, 0x05}, {hw_720p60, 0x07},  {hw_720p50, 0x09},
    {hw_625i, 0x00},    {hw_525i, 0x00},    {hw_other, 0x00},
}};
// clang-format on
static_assert(rows_by_column(format_codes), "one format code per hardware column, in column order");
}  // namespace

// The table is indexed by the column itself, which the assertion on its order makes valid. 1080p60
// gives 0x8160 | 0x1D = 0x817D; a column out of range gives the bare base.
uint32_t audio_driver::format_code(int h)
{
    if (h >= 0 && h < hardware_standard_count)
        return 0x8160u | format_codes[static_cast<std::size_t>(h)].low;
    return 0x8160u;
}

// Turns dB into a factor without a power function: each 6 dB doubles, with a straight line between
// doublings. For -9 dB, t is 1.5, k is 1, p is 2 and m is 2 + 2 * 0.5 = 3, so the result is 1/3.
// The ceiling of 15.99 keeps the gain word, 15.99 * 4096, below 65536.
float audio_driver::gain(float db)
{
    // NaN counts as silence; at 24 dB and up the gain is at its ceiling.
    if (!(db > -100.0f))
        return 0.0f;
    if (db >= 24.0f)
        return 15.99f;
    const float t = std::fabs(db) / 6.0f;
    const int k = static_cast<int>(t);
    const float p = std::ldexp(1.0f, k);
    const float m = p + p * (t - static_cast<float>(k));
    if (db < 0.0f)
        return 1.0f / m;
    return m < 15.99f ? m : 15.99f;
}

// The word holds two signed 16-bit samples; half their difference is measured. With low 24576 and
// high 0, v is 12288, its top bit is 13, the mantissa is (96 - 64) / 64 = 0.5 and the level is (13
// - 15 + 0.5) * 6 = -9 dB.
float audio_driver::meter_level(uint32_t word)
{
    const int16_t low = static_cast<int16_t>(word & 0xFFFFu);
    const int16_t high = static_cast<int16_t>(word >> 16);
    // Kept in 32 bits so that -32768 can be negated; the resulting 32768 reads as 0 dB.
    int32_t v = static_cast<int16_t>((int32_t{low} - int32_t{high}) >> 1);
    // A negative swing reads as its size.
    if (v < 0)
        v = -v;
    int n = 6;
    for (int b = 16; b >= 0; --b) {
        if ((v >> b) & 1) {
            n = b;
            break;
        }
    }
    if (n < 6)
        n = 6;
    if (n > 16)
        n = 16;
    // The shift brings the leading bit to bit 6, giving 64 to 127 and a fraction from 0 to just
    // under 1. Below 64 the fraction goes negative instead, and v = 0 comes to -60 dB before the
    // floor is applied.
    const float mantissa = (static_cast<float>(v >> (n - 6)) - 64.0f) / 64.0f;
    const float db = (static_cast<float>(n - 15) + mantissa) * 6.0f;
    return db < floor_db ? floor_db : db;
}

// --- start-up ----------------------------------------------------------------

void audio_driver::initialise(int product_line, int variant, vxproc_switcher_driver* sw, system_driver*, uint32_t* reg0,
                              uint32_t* r)
{
    // The model must be known before init_chips and the field work, which choose chip values and
    // input mapping by it. Either register pointer may be null; that block is then left alone.
    product_line_ = product_line;
    variant_ = variant;
    small_model_ = small_model(variant);
    switcher_ = sw;

    if (reg0 != nullptr) {
        uint32_t* a = reg0 + block_a;
        a[a_rate] = 3;
        a[a_rate_class] = 1;
        a[4] = 1;
        a[9] = 7;
        a[a_format] = 1;
        a[a_pattern] = 0x5555;
        for (int k = 0; k < 4; ++k)
            a[13 + k] = static_cast<uint32_t>(8 + 2 * k);

        uint32_t* b = reg0 + block_b;
        b[0] = 0;
        b[2] = 0x4000;
        b[b_selector] = 0;
        b[8] = 0x4000;
        b[9] = 0;
        b[18] = 0x4000;
        b[19] = 0;
        b[15] = 0;
        for (int i = 0; i < sdi_inputs; ++i) {
            b[b_sdi_first + 4 * i] = 1;
            b[b_sdi_first + 4 * i + 1] = 1;
        }
    }
    if (r != nullptr) {
        r[2] = 3;
        r[3] = 1;
        r[4] = 1;
        for (int k = 0; k < r_records; ++k) {
            uint32_t* rec = r + r_first_record + r_record_words * k;
            // A starting value only: write_records rewrites words 0 and 1 of the records on each
            // field, while words 2 and 8 stay as set here.
            rec[0] = 0x8000;
            rec[2] = 0x5555;
            rec[8] = 1;
        }
    }
    // write_records sends zero format words for this many fields.
    mute_countdown_ = 50;
}

// The audio chips are set up best-effort: the bus prints a failed transfer
// and the set-up goes on, so the results below are dropped with (void).
bool audio_driver::dsp_read(system_driver* sys, int reg, int* value)
{
    if (sys == nullptr)
        return false;
    return sys->i2c.get_reg(dsp_bus, dsp_address, reg, value);
}

// Loads the address and the three bytes from high to low, then starts the write by putting 1 in
// register 1. Returns 0 when all is well, the chip's status when it is not zero, or 255 when the
// value read back differs. Register 0 is left at 1, so code that wants the ordinary registers must
// set it to 0 first.
int audio_driver::write_coefficient(system_driver* sys, int address, uint32_t v, bool read_back)
{
    (void)sys->audio_dsp_write(0, 1);
    (void)sys->audio_dsp_write(2, address);
    (void)sys->audio_dsp_write(4, static_cast<int>((v >> 16) & 0xFF));
    (void)sys->audio_dsp_write(5, static_cast<int>((v >> 8) & 0xFF));
    (void)sys->audio_dsp_write(6, static_cast<int>(v & 0xFF));
    (void)sys->audio_dsp_write(1, 1);
    int status = 0;
    (void)dsp_read(sys, 1, &status);
    (void)dsp_read(sys, 1, &status);
    if (status != 0) {
        // A line of its own: left open, it would take in the next line any
        // thread prints.
        std::printf("[s%X]\n", static_cast<unsigned>(status));
        return status;
    }
    if (!read_back)
        return 0;
    return read_coefficient(sys, address) == (v & 0xFFFFFFu) ? 0 : 255;
}

// Asks for the word by putting 2 in register 1 and polls until the low two bits clear. After 255
// polls it prints the status and returns whatever the three data registers hold, so a failure
// shows only as a wrong value.
uint32_t audio_driver::read_coefficient(system_driver* sys, int address)
{
    (void)sys->audio_dsp_write(0, 1);
    (void)sys->audio_dsp_write(2, address);
    (void)sys->audio_dsp_write(1, 2);
    int busy = 0;
    bool idle = false;
    for (int n = 0; n < 255 && !idle; ++n) {
        (void)dsp_read(sys, 1, &busy);
        idle = (busy & 3) == 0;
    }
    if (!idle)
        std::printf("(%02X)\n", static_cast<unsigned>(busy & 0xFF));
    int hi = 0, mid = 0, lo = 0;
    (void)dsp_read(sys, 8, &hi);
    (void)dsp_read(sys, 9, &mid);
    (void)dsp_read(sys, 10, &lo);
    return static_cast<uint32_t>((hi & 0xFF) << 16 | (mid & 0xFF) << 8 | (lo & 0xFF));
}

namespace {

// A failed write at address 0 ends a set; later failures do not.
template <typename Write>
int write_set(const coefficient* set, int count, Write write)
{
    // The results are ORed together, so a caller learns that something failed but not which
    // address.
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const int r = write(set[i]);
        result |= r;
        // The sets used here begin with address 0, so a failure there skips the whole rest of the
        // set.
        if (r != 0 && set[i].address == 0)
            break;
    }
    return result;
}

}  // namespace

int audio_driver::write_full_coefficients(system_driver* sys)
{
    // Taken as rows of six addresses, the nonzero words lie on the diagonal: 0, 7, 14 and 21.
    // These writes are read back; those of the small models are not.
    static constexpr coefficient set[] = {
        {0, coef_minus}, {1, 0},  {2, 0},          {3, 0},  {6, 0},  {7, coef_plus}, {8, 0},  {9, 0},
        {12, 0},         {13, 0}, {14, coef_plus}, {15, 0}, {18, 0}, {19, 0},        {20, 0}, {21, coef_minus},
    };
    return write_set(set, static_cast<int>(sizeof set / sizeof set[0]),
                     [&](const coefficient& c) { return write_coefficient(sys, c.address, c.value, true); });
}

// s picks one of two tables, and option turns the sign at address 0, and at 6 too when s is not 0.
// The eight words from address 12 up are zero either way, which fills the array to exactly 16
// entries.
int audio_driver::write_small_coefficients(system_driver* sys, int s, int32_t option)
{
    const uint32_t a = option != 0 ? coef_plus : coef_minus;
    coefficient set[16];
    int n = 0;
    if (s == 0) {
        const coefficient head[] = {{0, a}, {1, 0},         {2, coef_plus}, {3, 0},
                                    {6, 0}, {7, coef_plus}, {8, 0},         {9, coef_plus}};
        for (const coefficient& c : head)
            set[n++] = c;
    } else {
        const coefficient head[] = {{0, a}, {1, coef_plus}, {2, coef_plus}, {3, coef_plus},
                                    {6, a}, {7, coef_plus}, {8, coef_plus}, {9, coef_plus}};
        for (const coefficient& c : head)
            set[n++] = c;
    }
    for (int addr : {12, 13, 14, 15, 18, 19, 20, 21})
        set[n++] = {addr, 0};
    return write_set(set, n, [&](const coefficient& c) { return write_coefficient(sys, c.address, c.value, false); });
}

// Register 0 goes to 0 first because coefficient writes leave it at 1. On a small model with m = 1
// and option 0, registers 1 and 2 get 14 and registers 3 and 4 get 12; with option 1, registers 1
// and 2 get 64 and registers 15 and 22 get 63.
void audio_driver::apply_dsp_mode(system_driver* sys, int m, int32_t option)
{
    (void)sys->audio_dsp_write(0, 0);
    const int d = m == 1 ? 14 : 2;
    const bool alt = small_model_ && option == 1;
    (void)sys->audio_dsp_write(1, alt ? 64 : d);
    (void)sys->audio_dsp_write(2, alt ? 64 : d);
    (void)sys->audio_dsp_write(3, small_model_ ? d - 2 : d);
    (void)sys->audio_dsp_write(4, small_model_ ? d - 2 : d);
    const int w = alt ? (m == 1 ? 63 : 51) : 44;
    (void)sys->audio_dsp_write(15, w);
    (void)sys->audio_dsp_write(22, w);
    (void)sys->audio_dsp_write(23, 44);
    (void)sys->audio_dsp_write(24, 44);
}

void audio_driver::apply_converter_mode(system_driver* sys, int m)
{
    const int v = m == 1 ? 0xF3 : 0xFF;
    (void)sys->audio_codec_write(1, v);
    (void)sys->audio_codec_write(2, v);
    // Of the smaller models only the one without RT (variant 1) takes the
    // mode on registers 16 and 17 too.
    const int mirrored = variant_ == 1 ? v : 0;
    (void)sys->audio_codec_write(16, mirrored);
    (void)sys->audio_codec_write(17, mirrored);
}

// The reset pulse comes first, since the register writes must reach chips that are out of reset
// and settled. The sleeps add up to at least 26.8 ms, so this does not belong in the field path.
void audio_driver::init_chips(system_driver* sys)
{
    if (sys == nullptr)
        return;
    sys->set_gpio(gpio_audio_reset, 0);
    sleep_us(10000);
    sys->set_gpio(gpio_audio_reset, 1);
    sleep_us(10000);

    sleep_us(6000);
    (void)sys->audio_codec_write(10, 0x80);
    sleep_us(400);
    (void)sys->audio_codec_write(10, small_model_ ? 0x20 : 0x00);
    sleep_us(400);
    (void)sys->audio_codec_write(12, 0x8F);
    (void)sys->audio_codec_write(9, 0x04);
    for (int r = 3; r <= 6; ++r)
        (void)sys->audio_codec_write(r, 0x00);
    apply_converter_mode(sys, 0);
    (void)sys->audio_codec_write(12, 0x8F);
    (void)sys->audio_codec_write(9, 0x04);

    // The values -1 and -2 are markers, replaced below by a value that depends on the model. The
    // first entry sets register 0 to 0 for the ones after it.
    static constexpr int dsp_setup[][2] = {
        {0, 0x00},  {25, 0xFF}, {1, 0x02},  {2, 0x02},  {3, 0x02},  {4, 0x02},  {6, 0x20},  {7, 0x20},
        {8, -1},    {9, -2},    {11, 0x44}, {17, 0x50}, {15, 0x2C}, {22, 0x2C}, {23, 0x2C}, {24, 0x2C},
        {32, 0x01}, {33, 0x00}, {34, 0x01}, {35, 0x03}, {38, 0x07}, {39, 0x3F}, {40, 0x00},
    };
    for (const auto& e : dsp_setup) {
        int v = e[1];
        if (v == -1)
            v = small_model_ ? 0x01 : 0x10;
        else if (v == -2)
            v = small_model_ ? 0x02 : 0x10;
        (void)sys->audio_dsp_write(e[0], v);
    }
    if (small_model_)
        (void)write_small_coefficients(sys, 0, 0);
    else
        (void)write_full_coefficients(sys);
    // Set even when transfers failed, as the set-up is best-effort; from here on process_field
    // does its full work.
    chips_initialised_ = true;
}

// The format is remembered even when the register pointers are null, because write_records sends
// it on each field once the mute has run out.
void audio_driver::set_standard(const hardware_standard_row& h, bool rate_1001, uint32_t* a, uint32_t* r)
{
    sd_ = h.sd();
    fifty_hz_ = h.fifty_hz;
    format_code_ = format_code(h.column);
    if (a != nullptr) {
        a[a_rate_class] = rate_class(h);
        a[a_format] = format_code_;
        if (rate_1001)
            a[a_rate] |= 4u;
        else
            a[a_rate] &= ~4u;
    }
    if (r != nullptr)
        r[3] = rate_class(h);
    // A new standard silences the records for 200 fields, and a further change starts the count
    // again.
    mute_countdown_ = 200;
}

// --- per field -----------------------------------------------------------------

void audio_driver::note_hdmi_out_inits(const uint32_t* counts)
{
    if (counts == nullptr)
        return;
    // A changed count makes the output count as switched off, so switch_hdmi_audio sees a
    // difference and writes the enable again if audio should be on.
    for (int i = 0; i < hdmi_outputs; ++i)
        if (counts[i] != hdmi_out_inits_[i]) {
            hdmi_out_inits_[i] = counts[i];
            hdmi_audio_last_[i] = false;
        }
}

// Maps an input to the number of the input whose audio it uses, or to external_input, with 0 for
// none. A select of 0 means the input's own number. On small models 5 to 8 become 9 to 12, so 6
// gives 10.
int audio_driver::audio_source(inputs_section* inputs, int n) const
{
    if (n == external_input)
        return external_input;
    if (n < 1 || n > video_inputs || inputs == nullptr)
        return 0;
    const input_slot& s = inputs->input[n - 1];
    int32_t r = s.audio.select;
    if (r == 0)
        r = s.input_number;
    // Anything but an input's or the external audio is no audio.
    if (r < 1 || r > external_input)
        return 0;
    if (small_model_ && r >= 5 && r <= 8)
        r += 4;
    return r;
}

// Turns an audio mode into an input with its level and delay. When following video the source
// number is used directly; a fixed mode is its input number plus one, so n is mode - 1. An input
// with a presence count of 0 gives input 0, which makes the fader go silent.
audio_driver::target audio_driver::resolve(inputs_section* inputs, int32_t mode, int32_t source) const
{
    int n;
    if (mode == audio_follow_video)
        n = source >= 1 && source <= video_inputs ? source : 0;
    else
        n = mode >= audio_fixed_first && mode <= external_input + 1 ? mode - 1 : 0;
    const int r = audio_source(inputs, n);
    if (mode == audio_external || r == external_input)
        return {external_input, 0.0f, 0};
    // This also catches null inputs, so the slot below can be read.
    if (r == 0)
        return {0, 0.0f, 0};
    const input_slot& s = inputs->input[r - 1];
    return {s.audio_presence_count != 0 ? r : 0, s.audio.level, s.audio.delay};
}

// Moves fader k one step and writes its register words. A change of input is not a jump: the level
// falls by 0.1 per field, current takes the new input at zero, and after the wait the level climbs
// again. A fade-out once begun runs to zero even if the old input is chosen again.
void audio_driver::run_fader(int k, int input, float g, int32_t delay_ms, uint32_t* b)
{
    fader& f = faders_[k];
    if (f.state == 3) {
        if (f.wait > 0)
            --f.wait;
        if (f.wait == 0) {
            // No input means nothing to fade in, so the fader goes to the silent state instead.
            if (f.current != 0) {
                f.action = act_fade_in;
                f.state = 4;
            } else {
                f.action = act_clear;
                f.state = 5;
            }
        }
    } else if (input != f.current) {
        // This applies during a fade-in too, which then turns round from the level it had reached.
        f.action = act_fade_out;
    }

    switch (f.action) {
    case act_fade_in:
        if (f.level < 1.0f) {
            f.level += 0.1f;
            if (f.level > 1.0f)
                f.level = 1.0f;
        } else {
            f.state = 1;
            f.action = act_none;
        }
        break;
    case act_clear:
        f.state = 2;
        f.action = act_none;
        break;
    case act_fade_out:
        f.level -= 0.1f;
        if (f.level <= 0.0f) {
            f.level = 0.0f;
            f.current = input;
            f.state = 3;
            f.action = act_none;
            // The silent wait grows with the delay: 100 ms is 4800 samples, and 4800 / 768 + 5 is
            // 11 fields.
            f.wait = delay_samples(delay_ms) / 768 + 5;
        }
        break;
    default: break;
    }

    // 4096 stands for a gain of 1. A master level below 0 is only a countdown for switching off,
    // so it must give silence and not a negative gain.
    const uint32_t gain_word =
        master_level_ >= 0.0f ? static_cast<uint32_t>(saturate_to_int(f.level * g * 4096.0f * master_level_)) : 0u;
    const uint32_t on = delay_ms > 0 ? 1u : 0u;
    const uint32_t samples = static_cast<uint32_t>(delay_samples(delay_ms));
    // The register counts inputs from 0; no input wraps to all ones.
    const uint32_t source = static_cast<uint32_t>(f.current - 1);
    // Faders 0 and 1 are the two sides of the programme mix, each written to two sets of words ten
    // apart. Fader 2 is the aux mix.
    if (k == 0) {
        b[8] = b[18] = gain_word;
        b[6] = b[16] = source;
        b[11] = b[21] = on;
        b[12] = b[22] = samples;
    } else if (k == 1) {
        b[9] = b[19] = gain_word;
        b[7] = b[17] = source;
        b[13] = b[23] = on;
        b[14] = b[24] = samples;
    } else {
        b[2] = gain_word;
        b[1] = source;
        b[3] = on;
        b[4] = samples;
    }
}

void audio_driver::update_presence(inputs_section* inputs)
{
    {
        vxproc_fpga_guard lock;
        for (int i = 0; i < sdi_inputs; ++i) {
            input_slot& s = inputs->input[i];
            // Audio status bits 0, 1, 4 and 5 of the input's status item.
            const bool ok = s.status.present != 0 && (vxproc_read_status(fpga_input, 16 * i + 5) & 0x33u) == 0x33u;
            if (!ok) {
                s.audio_presence_count = 0;
            } else {
                // One bad field drops the count to 0, while good fields raise it by one up to 20.
                const int32_t c = s.audio_presence_count;
                s.audio_presence_count = c < 0 ? 1 : (c < presence_full ? c + 1 : presence_full);
            }
        }
    }
    // Must follow the SDI loop: on small models the HDMI counts are copied to the slots from index
    // 4, over what that loop has just put there.
    for (int k = 0; k < hdmi_inputs; ++k) {
        input_slot& s = inputs->input[8 + k];
        const bool audio = hdmi_audio_flags_ != nullptr && hdmi_audio_flags_[k];
        s.audio_presence_count = s.status.present != 0 && audio ? presence_full : 0;
        if (small_model_)
            inputs->input[4 + k].audio_presence_count = s.audio_presence_count;
    }
}

// The first pass reads the channels, the second hands each input the levels of its chosen source.
// They cannot be merged, since an input may take its audio from a channel with a higher index.
// Channels past the video inputs count as active.
void audio_driver::update_meters(inputs_section* inputs)
{
    for (int j = 0; j < meters; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        const bool active = j >= video_inputs || inputs->input[j].audio_presence_count > meter_presence;
        if (!active) {
            left_[u] = right_[u] = silent_db;
            active_[u] = 0;
            continue;
        }
        uint32_t l, r;
        {
            // Taken for each channel and not for the whole loop, so other users of the FPGA can
            // get in between.
            vxproc_fpga_guard lock;
            l = vxproc_read_status(fpga_input, j < 16 ? 32 * j + 8 : 1000);
            r = vxproc_read_status(fpga_input, j < 16 ? 32 * j + 24 : 1016);
        }
        left_[u] = meter_level(l);
        right_[u] = meter_level(r);
        active_[u] = 1;
    }
    for (int j = 0; j < meters; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        int c = j;
        if (j < video_inputs)
            c = audio_source(inputs, j + 1) - 1;
        if (c < 0) {
            source_left_[u] = source_right_[u] = silent_db;
            source_active_[u] = 0;
        } else {
            const std::size_t v = static_cast<std::size_t>(c);
            source_left_[u] = left_[v];
            source_right_[u] = right_[v];
            source_active_[u] = active_[v];
        }
    }
}

// Spreads the bus work over the fields: the status is read once in 31 calls, and a changed routing
// option is looked for when the count passes 20, on a different field.
void audio_driver::dsp_monitor(system_driver* sys, audio_section* audio)
{
    const int32_t option = audio->routing_option;
    if (monitor_count_ <= 0) {
        (void)sys->audio_dsp_write(0, 0);
        // A failed read keeps the last status.
        int v = monitor_bit_ << 1;
        (void)dsp_read(sys, 20, &v);
        const int bit = (v >> 1) & 1;
        if (bit != monitor_bit_) {
            monitor_bit_ = bit;
            (void)write_small_coefficients(sys, bit, option);
        }
        monitor_count_ = 30;
    } else {
        --monitor_count_;
    }
    if (monitor_count_ == 20 && option != monitor_option_) {
        // The coefficients go last because writing them leaves register 0 at 1, where registers 6
        // and 7 need it at 0.
        monitor_option_ = option;
        (void)sys->audio_dsp_write(0, 0);
        apply_dsp_mode(sys, dsp_mode_selected_, option);
        (void)sys->audio_dsp_write(6, option != 0 ? 8 : 0x20);
        (void)sys->audio_dsp_write(7, option != 0 ? 4 : 0x20);
        (void)write_small_coefficients(sys, monitor_bit_, option);
    }
}

// sys and hdmi_connected may be null; without sys the chip writes are skipped. The order matters:
// presence comes before the mix, which drops absent inputs, and the master level before both the
// mix and the HDMI switching, which use it.
void audio_driver::process_field(system_driver* sys, switcher_section* sw, inputs_section* inputs, audio_section* audio,
                                 const uint8_t* hdmi_connected, uint32_t* reg0, uint32_t* r)
{
    if (sw == nullptr || inputs == nullptr || audio == nullptr || reg0 == nullptr || r == nullptr)
        return;
    uint32_t* a = reg0 + block_a;
    uint32_t* b = reg0 + block_b;

    reg0[reg0_chips_ready] = chips_initialised_ ? 1u : 0u;
    update_presence(inputs);
    for (int i = 0; i < sdi_inputs; ++i) {
        uint32_t& w = b[b_sdi_first + 4 * i];
        const uint32_t flag = state_low_byte(inputs->input[i].status.sdi_3g) != 0 ? 4u : 0u;
        w = (w & 3u) | flag;
    }
    if (!chips_initialised_)
        return;

    const bool on = follow_master(audio, a);
    // The block is stopped only here, well after the sound has gone at 0 and the outputs at -1.
    if (master_level_ < -1.5f) {
        a[a_running] = 0;
        a[a_format] &= ~running_bit;
    } else {
        a[a_running] = 1;
        a[a_pattern] = 0x5555;
        a[a_enable] = 1;
        a[a_format] |= running_bit;
        mix_programme(sw, inputs, audio, b);
    }

    update_meters(inputs);
    select_dsp_mode(sys, audio);
    write_records(a, r);
    switch_hdmi_audio(sys, audio, hdmi_connected, on);

    if (small_model_ && sys != nullptr)
        dsp_monitor(sys, audio);
}

// The level moves by 0.1 per field between -2 and 1, and the part below 0 gives the switching its
// order. Going down, sound ends at 0, outputs go off below -1 and the block stops below -1.5;
// going up, the same happens in reverse. A setting of 2 jumps to full at once, and an unknown one
// holds the level.
bool audio_driver::follow_master(audio_section* audio, uint32_t* a)
{
    switch (audio->master_audio) {
    case 0:
        master_level_ -= 0.1f;
        if (master_level_ < -2.0f)
            master_level_ = -2.0f;
        break;
    case 1:
        master_level_ += 0.1f;
        if (master_level_ > 1.0f)
            master_level_ = 1.0f;
        break;
    case 2:
        a[a_reset] = 0;
        a[a_format] = 1;
        master_level_ = 1.0f;
        break;
    default: break;
    }
    const bool on = master_level_ >= -1.0f;
    // The enable fields are overwritten on each call, so a value set elsewhere lasts only until
    // the next field.
    for (int32_t& e : audio->output_enable)
        e = on ? 1 : 0;
    for (int32_t& e : audio->hdmi_audio_on)
        e = on ? 1 : 0;
    return on;
}

void audio_driver::mix_programme(switcher_section* sw, inputs_section* inputs, audio_section* audio, uint32_t* b)
{
    const mix_effect& me1 = sw->me[0];
    // Sources 21 and 30 stand for the first source of a flex_source entry. The checks run in this
    // order, so a 21 that leads to 30 is followed once more.
    auto flex = [&](int32_t s) {
        if (s == 21)
            s = sw->flex_source[0].head.source[0];
        if (s == 30)
            s = sw->flex_source[1].head.source[0];
        return s;
    };
    const int32_t sa = flex(me1.program_source);
    // Without the background in the next transition both sides carry the programme source, so the
    // sound does not change as the transition moves.
    const int32_t sb = flex(me1.next_transition.background != 0 ? me1.preset_source : me1.program_source);
    const target ta = resolve(inputs, audio->programme_audio_mode, sa);
    const target tb = resolve(inputs, audio->programme_audio_mode, sb);
    const float ga = gain(audio->programme_level + ta.level);
    const float gb = gain(audio->programme_level + tb.level);
    const int32_t da = add_ms(audio->programme_delay, ta.delay);
    const int32_t db = add_ms(audio->programme_delay, tb.delay);

    mix_effect& bank = sw->me[0];
    // After a cut the two faders swap roles: the one that already held the incoming source becomes
    // the programme side, so no fade is needed. The request is cleared so that it acts once.
    if (state_low_byte(bank.background_cut) != 0) {
        selector_ ^= 1;
        set_state_low_byte(bank.background_cut, 0);
    }
    const float p = me1.wipe.transition_position / 100.0f;
    float wa, wb;
    // With law 1, or the same input on both sides, the weights always add up to 1, so a shared
    // input keeps its level. Otherwise the old sound fades out before the new one comes in: p =
    // 0.3 gives wa = 0.8 and wb = 0, and p = 0.6 gives wa = 0 and wb = 0.4.
    if (audio->programme_transition_law == 1 || ta.input == tb.input) {
        wa = 1.0f - p;
        wb = p;
    } else if (p < 0.25f) {
        wa = 1.0f;
        wb = 0.0f;
    } else if (p < 0.5f) {
        wa = 1.0f - (p - 0.25f) * 4.0f;
        wb = 0.0f;
    } else if (p < 0.75f) {
        wa = 0.0f;
        wb = (p - 0.5f) * 4.0f;
    } else {
        wa = 0.0f;
        wb = 1.0f;
    }
    const fade_to_black_settings& ftb = sw->fade_to_black;
    if (ftb.on != 0)
        wa *= ftb.black != 0 ? ftb.position / 100.0f : (100.0f - ftb.position) / 100.0f;
    run_fader(selector_, ta.input, wa * ga, da, b);
    run_fader(1 - selector_, tb.input, wb * gb, db, b);
    // Keeps the low four bits and sets bit 4 when fader 0 is the programme side.
    b[b_selector] = (b[b_selector] & 0xFu) | (selector_ == 0 ? 0x10u : 0u);
    // The incoming side's gain without the transition weight, or 0 when it has no input.
    b[b_incoming_gain] = tb.input != 0 ? static_cast<uint32_t>(saturate_to_int(gb * 4096.0f)) : 0u;

    if (audio->aux_audio_mode != audio_external) {
        const target aux = resolve(inputs, audio->aux_audio_mode, sa);
        run_fader(2, aux.input, gain(audio->aux_level + aux.level), add_ms(audio->aux_delay, aux.delay), b);
    } else {
        run_fader(2, idle_input, gain(0.0f), 0, b);
    }
}

// An unknown setting keeps the present choice. The chips are written only on a change, and without
// sys the change stays pending for a later field.
void audio_driver::select_dsp_mode(system_driver* sys, audio_section* audio)
{
    if (audio->dsp_mode == audio_dsp_by_standard)
        dsp_mode_selected_ = fifty_hz_ ? 1 : 0;
    else if (audio->dsp_mode == audio_dsp_mode_0)
        dsp_mode_selected_ = 0;
    else if (audio->dsp_mode == audio_dsp_mode_1)
        dsp_mode_selected_ = 1;
    if (dsp_mode_selected_ != dsp_mode_applied_ && sys != nullptr) {
        dsp_mode_applied_ = dsp_mode_selected_;
        apply_dsp_mode(sys, dsp_mode_selected_, audio->routing_option);
        apply_converter_mode(sys, dsp_mode_selected_);
    }
}

void audio_driver::write_records(uint32_t* a, uint32_t* r)
{
    a[a_field] = 0;
    r[0] = 0;
    for (int k = 0; k < r_records; ++k)
        r[r_first_record + r_record_words * k + 1] = 0;
    uint32_t record_0 = format_code_;
    // While the countdown runs the records get 0 in place of the format code: after set_standard
    // that is 200 fields, and the code follows on the next.
    if (mute_countdown_ > 0) {
        --mute_countdown_;
        record_0 = 0;
    }
    for (int k = 0; k < r_records; ++k)
        r[r_first_record + r_record_words * k] = record_0;
}

// Writes to a transmitter only when its state changes. An unplugged output is remembered as off
// without a write, so plugging it in again counts as a change and turns its audio on if it is
// wanted.
void audio_driver::switch_hdmi_audio(system_driver* sys, const audio_section* audio, const uint8_t* hdmi_connected,
                                     bool on)
{
    for (int i = 0; i < hdmi_outputs; ++i) {
        const bool connected = hdmi_connected != nullptr && hdmi_connected[i] != 0;
        const bool enabled = audio->hdmi_audio_on[i] != 0 && connected && on;
        if (enabled != hdmi_audio_last_[i] && connected && sys != nullptr)
            (void)sys->hdmi_tx_write(i, 0x0C, enabled ? 0x04 : 0x00);
        hdmi_audio_last_[i] = enabled;
    }
}
