// The audio driver: gains, meters, start-up and standard words, the chips'
// set-up, the master fade, the programme crossfade, aux, presence, meters
// and the HDMI audio enables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/unit/video_io/audio_fixture.h"

namespace {

using audio_test::Audio;
using audio_test::chip_writes;
using audio_test::converter;
using audio_test::dsp;
using audio_test::last_write;

// The first tests check the driver's pure conversions from tables. The others use the Audio
// fixture: simulated inputs and settings are prepared, start() brings the driver up, field() moves
// it on, and the results are read from the register words, the driver's meters and the I2C log.
// Many checks depend on the exact number of fields run, so an added field() call shifts the ones
// after it. Where a test shows that nothing was written, the log is cleared just before.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

TEST(AudioMaths, GainOfALevel)
{
    // Each 6 dB is a factor of two, with a straight line between the steps: 9 dB is 2 * 1.5 = 3.
    // Negative levels are the reciprocal, so -3 dB is 1 / 1.5. From 24 dB up the gain is held at
    // 15.99, and -100 dB, anything lower tried here and NaN give 0.
    struct row {
        float db, gain;
    } rows[] = {
        {30.0f, 15.99f}, {24.0f, 15.99f}, {-100.0f, 0.0f},      {-120.0f, 0.0f}, {nan_f, 0.0f},   {-6.0f, 0.5f},
        {0.0f, 1.0f},    {6.0f, 2.0f},    {-3.0f, 1.0f / 1.5f}, {9.0f, 3.0f},    {-12.0f, 0.25f},
    };
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(audio_driver::gain(r.db), r.gain) << r.db;
}

// Packs a status word with the peak in the low half and the trough in the high half. The casts to
// 16 bits stop a negative value from spreading its sign over the other half: swing(1, -1) is
// 0xFFFF0001.
uint32_t swing(int16_t peak, int16_t trough)
{
    return static_cast<uint32_t>(static_cast<uint16_t>(trough)) << 16 | static_cast<uint16_t>(peak);
}

TEST(AudioMaths, MeterLevelOfAStatusWord)
{
    // A size between 2^n and 2^(n+1) reads 6 * (n - 15 + fraction) dB. For 3072, n is 11 and the
    // fraction 0.5, which gives 6 * -3.5 = -21. A size of 1 would come to -90 and is held at the
    // floor of -58.
    struct row {
        uint32_t word;
        float db;
    } rows[] = {
        {0, -58.0f},  // silence reads the floor
        {swing(32767, -32767), (-1.0f + 63.0f / 64.0f) * 6.0f},
        {swing(2048, -2048), -24.0f},  // 2^11: four bits below full scale
        {swing(3072, -3072), -21.0f},  // continuous between powers of two
        {swing(-2048, 2048), -24.0f},  // an inverted swing reads its size
        {swing(64, -64), -54.0f},
        {swing(1, -1), -58.0f},
    };
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(audio_driver::meter_level(r.word), r.db) << std::hex << r.word;
}

TEST(AudioMaths, FormatCodes)
{
    // The last three rows share 0x8160 with the numbers outside the table, so that code alone
    // doesn't tell a valid row from an invalid one.
    const uint32_t codes[] = {0x817D, 0x817E, 0x8162, 0x8163, 0x8164, 0x8165, 0x8167, 0x8169, 0x8160, 0x8160, 0x8160};
    for (int h = 0; h < 11; ++h)
        EXPECT_EQ(audio_driver::format_code(h), codes[h]) << h;
    EXPECT_EQ(audio_driver::format_code(-1), 0x8160u);
    EXPECT_EQ(audio_driver::format_code(99), 0x8160u);
}

TEST_F(Audio, StartUpWords)
{
    drv->initialise(3, 0, nullptr, &audio_test::board(), image->Reg0, r_block());
    // Pairs of a word index in Reg0 and the value it must hold straight after initialise, before a
    // field has run or a chip has been set up.
    const std::vector<std::pair<int, uint32_t>> a = {{59, 3},      {60, 1},      {61, 1},  {66, 7},       {67, 1},
                                                     {69, 0x5555}, {70, 8},      {71, 10}, {72, 12},      {73, 14},
                                                     {88, 0x4000}, {94, 0x4000}, {95, 0},  {104, 0x4000}, {105, 0},
                                                     {111, 1},     {112, 1},     {139, 1}, {140, 1}};
    for (const auto& [w, v] : a)
        EXPECT_EQ(reg0(w), v) << "Reg0 " << w;
    EXPECT_EQ(reg1(7822), 3u);
    EXPECT_EQ(reg1(7823), 1u);
    // Six records of nine words each begin at word 7827, so the last one begins at 7827 + 45 =
    // 7872. The same three words are checked in each.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(reg1(7827 + 9 * k), 0x8000u) << k;
        EXPECT_EQ(reg1(7829 + 9 * k), 0x5555u) << k;
        EXPECT_EQ(reg1(7835 + 9 * k), 1u) << k;
    }
    // initialise arms a countdown of 50, whereas set_standard arms one of 200.
    EXPECT_EQ(drv->mute_countdown(), 50);
}

TEST_F(Audio, StandardWordsAndFlags)
{
    struct row {
        int hw;
        bool fifty, sd;
        uint32_t rate_class;
    } rows[] = {
        {0, false, false, 1}, {1, true, false, 1}, {2, false, false, 1},  {3, true, false, 1},
        {4, false, false, 1}, {5, true, false, 1}, {6, false, false, 1},  {7, true, false, 1},
        {8, true, true, 0},   {9, false, true, 0}, {10, false, false, 2},
    };
    drv->initialise(3, 0, nullptr, &audio_test::board(), image->Reg0, r_block());
    for (const row& r : rows) {
        // The second argument alternates from row to row and shows up in word 59: 7 when true and
        // 3 when false, a difference of one bit. Note the pointer too: set_standard is given the
        // block from word 57 on, while initialise gets the start of Reg0.
        drv->set_standard(hardware_standard_row_of(r.hw), r.hw % 2 == 0, image->Reg0 + 57, r_block());
        EXPECT_EQ(drv->fifty_hz(), r.fifty) << r.hw;
        EXPECT_EQ(drv->sd(), r.sd) << r.hw;
        EXPECT_EQ(reg0(60), r.rate_class) << r.hw;
        EXPECT_EQ(reg1(7823), r.rate_class) << r.hw;
        EXPECT_EQ(reg0(67), audio_driver::format_code(r.hw)) << r.hw;
        EXPECT_EQ(reg0(59), r.hw % 2 == 0 ? 7u : 3u) << r.hw;
        // The countdown is back at 200 after every change of standard, including a change to
        // another row with the same rate class.
        EXPECT_EQ(drv->mute_countdown(), 200);
    }
}

TEST_F(Audio, ChipSetUp)
{
    ::testing::internal::CaptureStdout();
    drv->initialise(3, 0, nullptr, &audio_test::board(), image->Reg0, r_block());
    // Cleared after initialise, so the log holds the writes of init_chips alone and can be
    // compared as a complete sequence.
    vxsim::clear_i2c_log();
    // The write counter may already have counted earlier writes, so the test compares the
    // difference. Set-up writes the pin twice and leaves it high.
    const unsigned resets = vxsim::gpio_write_count(175);
    drv->init_chips(&audio_test::board());
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "");
    EXPECT_TRUE(drv->chips_initialised());
    EXPECT_EQ(vxsim::gpio_write_count(175) - resets, 2u);
    EXPECT_EQ(vxsim::gpio_output_level(175), 1);

    const std::vector<std::pair<int, int>> conv = chip_writes(0, converter);
    // The order counts here as well as the values. Register 10 is written and then cleared first,
    // and registers 12 and 9 are written both near the start and again at the end.
    const std::vector<std::pair<int, int>> expected = {{10, 0x80}, {10, 0x00}, {12, 0x8F}, {9, 0x04}, {3, 0},
                                                       {4, 0},     {5, 0},     {6, 0},     {1, 0xFF}, {2, 0xFF},
                                                       {16, 0},    {17, 0},    {12, 0x8F}, {9, 0x04}};
    EXPECT_EQ(conv, expected);
    EXPECT_EQ(last_write(0, dsp, 25), 0xFF);
    EXPECT_EQ(last_write(0, dsp, 8), 0x10);

    // The coefficient memory holds the full-size set.
    const std::pair<int, uint32_t> coefs[] = {{0, 0xF00000},  {7, 0x100000}, {14, 0x100000},
                                              {21, 0xF00000}, {1, 0},        {20, 0}};
    // Non-zero words sit at addresses 0, 7, 14 and 21. The zeros at 1 and 20 show that the values
    // did not land one address off.
    for (const auto& [addr, v] : coefs)
        EXPECT_EQ(drv->read_coefficient(&audio_test::board(), addr), v) << addr;
}

TEST_F(Audio, SmallModelSetUp)
{
    ::testing::internal::CaptureStdout();
    drv->initialise(3, 1, nullptr, &audio_test::board(), image->Reg0, r_block());
    vxsim::clear_i2c_log();
    drv->init_chips(&audio_test::board());
    ::testing::internal::GetCapturedStdout();
    // The second converter write is where the models part: 0x20 here against 0x00 in the full-size
    // set-up.
    EXPECT_EQ(chip_writes(0, converter)[1], (std::pair<int, int>{10, 0x20}));
    EXPECT_EQ(last_write(0, converter, 16), 0xFF);  // variant 1 mirrors the mode
    EXPECT_EQ(last_write(0, dsp, 8), 0x01);
    EXPECT_EQ(last_write(0, dsp, 9), 0x02);
    // The small model has its non-zero words at other addresses, 0, 2 and 9 among them, so the two
    // coefficient sets can't be exchanged.
    EXPECT_EQ(drv->read_coefficient(&audio_test::board(), 0), 0xF00000u);
    EXPECT_EQ(drv->read_coefficient(&audio_test::board(), 2), 0x100000u);
    EXPECT_EQ(drv->read_coefficient(&audio_test::board(), 9), 0x100000u);
}

TEST_F(Audio, AbsentDspEndsTheSetAtItsFirstWord)
{
    start();
    // The chip is taken away after start(), so it is the coefficient write that meets the missing
    // chip and not the set-up.
    vxsim::set_i2c_chip_present(0, dsp, false);
    ::testing::internal::CaptureStdout();
    const int result = drv->write_full_coefficients(&audio_test::board());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 255);
    // A coefficient address is sent as two bytes, register 2 and then the address. Counting these
    // shows how far the set got; without an early end the number would grow with every
    // coefficient.
    int address_writes = 0;
    for (const vxsim::I2cTransfer& t : vxsim::i2c_log())
        if (t.address == dsp && !t.read && t.data.size() == 2 && t.data[0] == 2)
            ++address_writes;
    EXPECT_EQ(address_writes, 2);  // the write and its read-back, at address 0 only
}

TEST_F(Audio, NothingMovesBeforeTheChipsAreSetUp)
{
    // With false as the third argument the driver runs without its chips set up. The fields then
    // change nothing: the master level stays at its lower end of -2, and the countdown is still
    // 200 after ten of them.
    start(0, 0, false);
    field(10);
    EXPECT_EQ(reg0(26), 0u);
    EXPECT_FLOAT_EQ(drv->master_level(), -2.0f);
    EXPECT_EQ(reg1(7827), 0x8000u);
    EXPECT_EQ(drv->mute_countdown(), 200);
}

TEST_F(Audio, MasterFadeInAndOut)
{
    start();
    s->audio.master_audio = 1;
    int fields = 0;
    // The level climbs from -2 to 1 in 30 fields, which is 0.1 per field. The bound of 100 ends
    // the loop if the fade never gets there.
    while (drv->master_level() < 1.0f && fields < 100) {
        field();
        ++fields;
    }
    EXPECT_EQ(fields, 30);
    EXPECT_EQ(reg0(26), 1u);
    EXPECT_EQ(reg0(64), 1u);
    EXPECT_EQ(reg0(75), 1u);
    EXPECT_EQ(reg0(67) & 0x40u, 0x40u);
    EXPECT_EQ(s->audio.output_enable[5], 1);
    EXPECT_EQ(s->audio.hdmi_audio_on[2], 1);

    s->audio.master_audio = 0;
    // Both hold the number of the first field in which their signal was seen off, with -1 for not
    // yet. The output enables have to go before word 64 does.
    int enables_off = -1, running_off = -1;
    for (fields = 1; fields <= 40 && drv->master_level() > -2.0f; ++fields) {
        field();
        if (enables_off < 0 && s->audio.output_enable[0] == 0)
            enables_off = fields;
        if (running_off < 0 && reg0(64) == 0)
            running_off = fields;
    }
    // The loop adds one more after the last field it ran, hence the subtraction.
    EXPECT_EQ(fields - 1, 30);
    EXPECT_GT(enables_off, 0);
    EXPECT_LT(enables_off, running_off);
    EXPECT_EQ(reg0(67) & 0x40u, 0u);
}

TEST_F(Audio, MasterResetHoldsFullLevel)
{
    start();
    s->audio.master_audio = 2;
    field(5);
    // Setting 2 does not ramp. After five fields the fade of 0.1 per field would only have come
    // from -2 to -1.5, but the level is already 1.
    EXPECT_FLOAT_EQ(drv->master_level(), 1.0f);
    EXPECT_EQ(reg0(67), 0x41u);
    EXPECT_EQ(reg0(57), 0u);
}

TEST_F(Audio, MuteCountdownThenFormatCode)
{
    start(0, 2);
    // The countdown of 200 runs out in these fields while the format word reads 0. The code of row
    // 2, 0x8162, appears one field later, in the first record and in the last.
    field(200);
    EXPECT_EQ(reg1(7827), 0u);
    EXPECT_EQ(reg1(7827 + 9 * 5), 0u);
    field();
    EXPECT_EQ(reg1(7827), 0x8162u);
    EXPECT_EQ(reg1(7827 + 9 * 5), 0x8162u);
    EXPECT_EQ(reg1(7828), 0u);
}

// Both SDI inputs 1 and 2 with audio, faded in and the level at full.
class Mix : public Audio {
protected:
    void SetUp() override
    {
        Audio::SetUp();
        // set_input_audio counts inputs from 1 and present() from 0, so these four lines prepare
        // the same two inputs.
        vxsim::set_input_audio(1, -20.0f);
        vxsim::set_input_audio(2, -20.0f);
        present(0);
        present(1);
        s->audio.master_audio = 2;
        start();
        // Enough fields for the presence counts and both channels to settle, so the tests below
        // start from steady gains.
        field(40);
    }
    // Gain words of the programme channels 0 and 1.
    uint32_t gain(int channel) const { return reg0(94 + channel); }
};

TEST_F(Mix, SettledChannelsCarryTheBuses)
{
    EXPECT_EQ(sreg0(92), 0);  // program source 1: audio input 1
    EXPECT_EQ(sreg0(93), 1);  // preset source 2
    // 4096 is a gain of 1.0. Channel 0 carries the programme at full level, and channel 1 already
    // has the preset source selected but is silent.
    EXPECT_EQ(gain(0), 4096u);
    EXPECT_EQ(gain(1), 0u);
    EXPECT_EQ(reg0(104), gain(0));
    EXPECT_EQ(reg0(96), 4096u);
    // This bit is set while channel 0 carries the programme. It is clear once a transition has
    // moved the programme to channel 1.
    EXPECT_EQ(reg0(91) & 0x10u, 0x10u);
}

TEST_F(Mix, TransitionLawZeroGapsTheTwoSources)
{
    s->audio.programme_transition_law = 0;
    // Under law 0 the outgoing source falls to nothing between 25 and 50, and the incoming one
    // rises between 50 and 75. At 37.5 that is 4096 * 12.5 / 25 = 2048. At 50 both are silent.
    struct row {
        float position;
        uint32_t outgoing, incoming;
    } rows[] = {
        {0, 4096, 0}, {20, 4096, 0},    {25, 4096, 0}, {37.5f, 2048, 0},
        {50, 0, 0},   {62.5f, 0, 2048}, {75, 0, 4096}, {100, 0, 4096},
    };
    for (const row& r : rows) {
        s->switcher.me[0].wipe.transition_position = r.position;
        field();
        EXPECT_EQ(gain(0), r.outgoing) << r.position;
        EXPECT_EQ(gain(1), r.incoming) << r.position;
    }
    // The linear law crosses over.
    s->audio.programme_transition_law = 1;
    s->switcher.me[0].wipe.transition_position = 25.0f;
    field();
    // Under law 1 the two gains share the full 4096 by position: at 25 the outgoing source keeps
    // three quarters, 3072, and the incoming one has 1024.
    EXPECT_EQ(gain(0), 3072u);
    EXPECT_EQ(gain(1), 1024u);
}

TEST_F(Mix, CompletedTransitionTogglesTheChannelOnce)
{
    mix_effect& me1 = s->switcher.me[0];
    // The cut completes: the sources swap and the background flag is set.
    me1.program_source = 2;
    me1.preset_source = 1;
    me1.background_cut = 0x0101;
    field();
    EXPECT_EQ(drv->programme_selector(), 1);
    // The driver clears the low byte of the flag once it has acted and leaves the high byte alone.
    // The five fields that follow must not toggle the selector again.
    EXPECT_EQ(me1.background_cut, 0x0100);
    field(5);
    EXPECT_EQ(drv->programme_selector(), 1);
    // The new program source stays on channel 1, which faded it in.
    EXPECT_EQ(sreg0(93), 1);
    EXPECT_EQ(gain(1), 4096u);
    EXPECT_EQ(reg0(91) & 0x10u, 0u);
}

TEST_F(Mix, FadeToBlackTakesTheProgrammeDown)
{
    fade_to_black_settings& ftb = s->switcher.fade_to_black;
    ftb.on = 1;
    struct row {
        int32_t black;
        float position;
        uint32_t gain;
    } rows[] = {{0, 0, 4096}, {0, 50, 2048}, {0, 100, 0}, {1, 0, 0}, {1, 75, 3072}};
    for (const row& r : rows) {
        ftb.black = r.black;
        ftb.position = r.position;
        field();
        EXPECT_EQ(gain(0), r.gain) << r.black << " " << r.position;
    }
    // black and position keep their last values, 1 and 75, yet the programme is back at full gain
    // one field after the effect is switched off.
    ftb.on = 0;
    field();
    EXPECT_EQ(gain(0), 4096u);
}

TEST_F(Mix, ChangeOfSourceFadesOutWaitsAndFadesIn)
{
    s->inputs.input[2].audio.delay = 100;  // 4800 samples: 6 steps of 768
    vxsim::set_input_audio(3, -20.0f);
    present(2);
    // Lets the newly present input 3 gather its presence count, which stops at 20, before it is
    // taken to program.
    field(21);
    s->switcher.me[0].program_source = 3;
    std::vector<uint32_t> gains;
    std::vector<int32_t> inputs;
    for (int n = 0; n < 30; ++n) {
        field();
        gains.push_back(gain(0));
        inputs.push_back(sreg0(92));
    }
    // Ten fields down, the new input with its delay, 6 + 5 fields of wait,
    // ten fields up.
    EXPECT_EQ(gains[0], 3686u);
    EXPECT_EQ(gains[9], 0u);
    EXPECT_EQ(inputs[8], 0);
    // The input changes in the very field in which the gain reaches 0, never while the old source
    // can still be heard.
    EXPECT_EQ(inputs[9], 2);
    EXPECT_EQ(reg0(97), 1u);
    EXPECT_EQ(reg0(98), 4800u);
    EXPECT_EQ(reg0(108), 4800u);
    // Indexes 9 to 19 are the eleven silent fields, six for the delay and five fixed. Index 20 is
    // the first step up.
    EXPECT_EQ(gains[10], 0u);
    EXPECT_EQ(gains[19], 0u);
    EXPECT_EQ(gains[20], 409u);
    EXPECT_EQ(gains[28], 3686u);
    EXPECT_EQ(gains[29], 4096u);
}

TEST_F(Mix, AudioSelectionAndItsBounds)
{
    struct row {
        int32_t select;
        int32_t mixer_word;
    } rows[] = {
        {0, 0},    // input_number 1
        {2, 1},    // input 2's audio
        {13, 12},  // the external input
        {-1, -1},  // anything else: no audio
        {14, -1}, {99, -1},
    };
    for (const row& r : rows) {
        s->inputs.input[0].audio.select = r.select;
        // A change needs a fade out, a wait and a fade in. The word is read after 40 fields, when
        // these are over.
        field(40);
        EXPECT_EQ(sreg0(92), r.mixer_word) << r.select;
    }
    // Programme mode 0 is the external audio whatever the source.
    s->inputs.input[0].audio.select = 0;
    s->audio.programme_audio_mode = 0;
    field(40);
    EXPECT_EQ(sreg0(92), 12);
    EXPECT_EQ(sreg0(93), 12);
}

TEST_F(Mix, AuxFollowsTheProgramOrIdles)
{
    s->audio.aux_audio_mode = 0;
    field(40);
    EXPECT_EQ(sreg0(87), 15);  // the idle input 16
    EXPECT_EQ(reg0(88), 4096u);
    s->audio.aux_audio_mode = 1;
    s->audio.aux_level = -6.0f;
    s->audio.aux_delay = 500;  // held at 340 ms: 10 fields out, 26 waiting, 10 in
    // 340 ms is 16320 samples, or 21 whole steps of 768; with the five fixed fields that makes the
    // wait of 26. Together with the two fades it comes to exactly these 46 fields.
    field(46);
    EXPECT_EQ(sreg0(87), 0);
    // The aux level of -6 dB is a gain of 0.5, half of 4096.
    EXPECT_EQ(reg0(88), 2048u);
    EXPECT_EQ(reg0(89), 1u);
    EXPECT_EQ(reg0(90), 340u * 48u);
}

TEST_F(Mix, RawLevelsAndDelaysStayBounded)
{
    s->audio.programme_level = nan_f;
    // The programme delay and the input delay are both at the largest value, so adding them
    // unchecked would overflow. The word must come out as the 340 ms limit, 16320 samples.
    s->audio.programme_delay = INT32_MAX;
    s->inputs.input[0].audio.delay = INT32_MAX;
    s->inputs.input[0].audio.level = 1e30f;
    s->switcher.me[0].wipe.transition_position = nan_f;
    field(3);
    // A NaN level ends as a gain of 0 and must not reach the gain word as an arbitrary number,
    // even with the huge input level beside it.
    EXPECT_EQ(reg0(94), 0u);
    EXPECT_EQ(reg0(98), 340u * 48u);
}

TEST_F(Audio, PresenceCountsAndMeters)
{
    vxsim::set_input_audio(1, -20.0f);
    vxsim::set_input_audio(9, -12.0f);  // HDMI input 1
    present(0);
    present(8);
    const bool hdmi_audio[4] = {true, false, false, false};
    drv->set_hdmi_audio_flags(hdmi_audio);
    start();
    field(10);
    // The two kinds of input count at different speeds: after ten fields the SDI input is at 10,
    // while the HDMI input has already reached the ceiling of 20.
    EXPECT_EQ(s->inputs.input[0].audio_presence_count, 10);
    EXPECT_EQ(s->inputs.input[8].audio_presence_count, 20);
    EXPECT_EQ(drv->channel(0).active, 0);  // the meter wants more than ten good fields
    // A source that isn't metered yet reads -100, which differs from the -58 a metered but silent
    // channel reads.
    EXPECT_FLOAT_EQ(drv->source_left()[0], -100.0f);
    field();
    EXPECT_EQ(drv->channel(0).active, 1);
    EXPECT_NEAR(drv->source_left()[0], -20.0f, 1.0f);
    EXPECT_NEAR(drv->source_right()[0], -20.0f, 1.0f);
    EXPECT_NEAR(drv->source_left()[8], -12.0f, 1.0f);
    field(20);
    EXPECT_EQ(s->inputs.input[0].audio_presence_count, 20);

    // One bad field drops it; one good field brings it back to the mix,
    // the meter only after eleven.
    vxsim::clear_input_audio(1);
    field();
    EXPECT_EQ(s->inputs.input[0].audio_presence_count, 0);
    EXPECT_EQ(drv->channel(0).active, 0);
    vxsim::set_input_audio(1, -20.0f);
    field();
    EXPECT_EQ(s->inputs.input[0].audio_presence_count, 1);

    // A count stored out of range is brought back into it.
    s->inputs.input[0].audio_presence_count = -7;
    field();
    // The stored -7 is first raised to 0, then the good field adds one. Likewise 1000 comes back
    // to the ceiling of 20.
    EXPECT_EQ(s->inputs.input[0].audio_presence_count, 1);
    s->inputs.input[0].audio_presence_count = 1000;
    field();
    EXPECT_EQ(s->inputs.input[0].audio_presence_count, 20);

    // No picture, no audio.
    s->inputs.input[8].status.present = 0;
    field();
    // The input still carries its audio signal here, so the count falls to 0 purely because the
    // picture is marked as gone.
    EXPECT_EQ(s->inputs.input[8].audio_presence_count, 0);
}

TEST_F(Audio, MetersBySourceFollowTheAudioSelection)
{
    vxsim::set_input_audio(3, -30.0f);
    vxsim::set_input_audio(13, -6.0f);  // external: always metered
    present(2);
    // Inputs 1 and 2 have no audio of their own; they borrow that of input 3 and of the external
    // input. Their meters must show the borrowed levels.
    s->inputs.input[0].audio.select = 3;
    s->inputs.input[1].audio.select = 13;
    start();
    // One field more than the eleven that the meter needs before it shows an input.
    field(12);
    EXPECT_NEAR(drv->source_left()[0], -30.0f, 1.0f);
    EXPECT_NEAR(drv->source_left()[1], -6.0f, 1.0f);
    EXPECT_NEAR(drv->source_left()[12], -6.0f, 1.0f);
    EXPECT_EQ(drv->source_active()[3], 0);
    // Index 3 is a source without audio, so it is inactive at -100. Index 16 below is active and
    // silent, so it reads the meter's floor.
    EXPECT_FLOAT_EQ(drv->source_left()[3], -100.0f);
    // A channel of its own with nothing on it reads the floor.
    EXPECT_FLOAT_EQ(drv->source_left()[16], -58.0f);
    EXPECT_EQ(drv->source_active()[16], 1);
}

TEST_F(Audio, HdmiAudioFollowsTheMasterAndTheMonitors)
{
    connected[1] = 0;
    s->audio.master_audio = 2;
    start();
    field();
    // Register 0x0C takes 0x04 for audio on and 0x00 for off. The helper gives -1 when the log
    // holds no write, which is how the checks below show that nothing was sent.
    EXPECT_EQ(last_write(1, 0x39, 0x0C), 0x04);
    EXPECT_EQ(last_write(1, 0x3D, 0x0C), -1);  // no monitor on output 2
    EXPECT_EQ(last_write(2, 0x39, 0x0C), 0x04);
    vxsim::clear_i2c_log();
    field(3);
    EXPECT_EQ(last_write(1, 0x39, 0x0C), -1);  // written on a change only
    connected[1] = 1;
    // Connecting the monitor is a change in itself, so the second output gets its enable now
    // although the master setting stayed the same.
    field();
    EXPECT_EQ(last_write(1, 0x3D, 0x0C), 0x04);
    s->audio.master_audio = 0;
    // The 30 fields are the length of the master fade, after which the enable has to be off.
    field(30);
    EXPECT_EQ(last_write(1, 0x39, 0x0C), 0x00);
}

// A transmitter set up again while it stays connected (its set-up clears
// the audio enable) gets the enable written once more.
TEST_F(Audio, HdmiAudioIsWrittenAgainAfterATransmitterSetUp)
{
    s->audio.master_audio = 2;
    start();
    // One set-up count per output. The driver compares them with those it was last given, so the
    // array is passed again below with the same values to show that this causes no write.
    uint32_t inits[3] = {1, 1, 1};
    drv->note_hdmi_out_inits(inits);
    field();
    ASSERT_EQ(last_write(1, 0x3D, 0x0C), 0x04);
    vxsim::clear_i2c_log();
    drv->note_hdmi_out_inits(inits);
    field();
    EXPECT_EQ(last_write(1, 0x3D, 0x0C), -1) << "unchanged count: nothing to write";
    // Only the second output's count moves on, so just its transmitter at 0x3D gets the enable
    // again; the other two stay untouched.
    inits[1] = 2;
    drv->note_hdmi_out_inits(inits);
    field();
    EXPECT_EQ(last_write(1, 0x3D, 0x0C), 0x04);
    EXPECT_EQ(last_write(1, 0x39, 0x0C), -1);
    EXPECT_EQ(last_write(2, 0x39, 0x0C), -1);
}

TEST_F(Audio, DspModeFollowsTheSettingAndTheRate)
{
    start(0, 1);  // 1080p50: the 50 Hz mode
    field();
    EXPECT_EQ(drv->dsp_mode_applied(), 1);
    EXPECT_EQ(last_write(0, dsp, 1), 14);
    EXPECT_EQ(last_write(0, converter, 1), 0xF3);
    // Setting 1 applies mode 0 although the standard still runs at 50 Hz. Back at setting 0 the
    // mode follows the rate again, as the last step shows.
    s->audio.dsp_mode = 1;
    field();
    EXPECT_EQ(drv->dsp_mode_applied(), 0);
    EXPECT_EQ(last_write(0, dsp, 1), 2);
    EXPECT_EQ(last_write(0, converter, 2), 0xFF);
    vxsim::clear_i2c_log();
    // The log was cleared just before, so a single write to the DSP would already show that the
    // unknown setting had been acted on.
    s->audio.dsp_mode = 7;  // no such mode: unchanged
    field();
    EXPECT_EQ(chip_writes(0, dsp).size(), 0u);
    // 1080p25 runs at 50 Hz too.
    drv->set_standard(hardware_standard_row_of(5), false, image->Reg0 + 57, r_block());
    s->audio.dsp_mode = 0;
    field();
    EXPECT_EQ(drv->dsp_mode_applied(), 1);
}

// The first write to a register since the log was cleared, -1 when none.
int first_write(int bus, int address, int reg)
{
    for (const auto& [r, value] : chip_writes(bus, address))
        if (r == reg)
            return value;
    return -1;
}

TEST_F(Audio, SmallModelDspMonitor)
{
    start(1, 0);
    // The status is read on field 1 and then every 31 fields, on 32 and 63. These 11 fields and
    // the next 20 end on field 31, and the single one after them does the read.
    field(11);  // reads on field 1; the routing option is first applied ten fields later
    vxsim::set_i2c_reg(0, dsp, 20, 0x02);
    vxsim::clear_i2c_log();
    field(20);
    EXPECT_EQ(chip_writes(0, dsp).size(), 0u) << "the status is read every 31 fields";
    field();
    // Status bit 1 set: coefficient set 1.
    EXPECT_EQ(drv->read_coefficient(&audio_test::board(), 1), 0x100000u);

    // A read that fails keeps the last status: no set is rewritten.
    vxsim::set_i2c_chip_present(0, dsp, false);
    vxsim::clear_i2c_log();
    // These 31 fields reach the read on field 63, with the chip gone. Writes to register 2 are
    // counted because each coefficient needs one.
    field(31);
    int coefficient_writes = 0;
    for (const auto& [reg, value] : chip_writes(0, dsp))
        coefficient_writes += reg == 2;
    EXPECT_EQ(coefficient_writes, 0);
    vxsim::set_i2c_chip_present(0, dsp, true);

    // A new routing option takes effect ten fields after a read.
    s->audio.routing_option = 1;
    vxsim::clear_i2c_log();
    // Field 63 was the read, so ten fields later is field 73. These nine end on 72 with nothing
    // written, and the next one applies the option.
    field(9);
    EXPECT_EQ(chip_writes(0, dsp).size(), 0u);
    field();
    EXPECT_EQ(first_write(0, dsp, 1), 64);
    EXPECT_EQ(first_write(0, dsp, 15), 51);
    EXPECT_EQ(first_write(0, dsp, 6), 8);
    EXPECT_EQ(first_write(0, dsp, 7), 4);
    EXPECT_EQ(drv->read_coefficient(&audio_test::board(), 0), 0x100000u);
}

}  // namespace
