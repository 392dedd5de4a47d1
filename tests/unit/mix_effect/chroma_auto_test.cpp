// The chroma keyer auto setup: the analysis area, the histogram, the
// analysis of a keyed shot, the worker's direct settings and capture
// request, and the field job's bounds on answers nobody gives or takes.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "state/video_maths.h"
#include "mix_effect/chroma_auto_setup.h"
#include "tests/unit/mix_effect/bank_fixture.h"
#include "unit/mix_effect/chroma_auto_table.h"

namespace {

using bank_test::Bank;

// The seventh value marks an interlaced raster. The two 1080 rasters differ in that flag alone,
// and their expected heights of 1080 and 540 lines show that the area is counted in lines of one
// field.
constexpr video_format raster_1080p{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 50, false, false};
constexpr video_format raster_1080i{1920, 1080, 1.0f / 1920, 1.0f / 1080, 0.5625f, 50, true, false};
constexpr video_format raster_720p{1280, 720, 1.0f / 1280, 1.0f / 720, 0.5625f, 50, false, false};

struct area_case {
    const char* name;
    key_mask mask;
    video_format raster;
    chroma_auto::area expected;  // top, bottom, left, count
};

TEST(ChromaAutoArea, MaskInPercentClampedToThePicture)
{
    // NaN compares false with every number, so an ordinary limit test can let it through into the
    // conversion to an integer. The NaN row pins that it ends at the picture edge.
    const float nan = std::nanf("");
    const area_case cases[] = {
        {"no mask: the whole field", {0, 0, 0, 0, 0}, raster_1080i, {0, 540, 0, 1920}},
        {"mask off still counts", {10, 10, 10, 10, 0}, raster_1080p, {108, 972, 192, 1536}},
        {"1080i top 10 %: field line 54", {0, 0, 10, 10, 1}, raster_1080i, {54, 486, 0, 1920}},
        {"720p left 25 % right 25 %", {25, 25, 0, 0, 1}, raster_720p, {0, 720, 320, 640}},
        {"odd edges fall to even words", {0.1f, 0.1f, 0, 0, 1}, raster_1080p, {0, 1080, 0, 1916}},
        {"negative values stop at the edges", {-50, -50, -50, -50, 1}, raster_1080p, {0, 1080, 0, 1920}},
        {"NaN counts as the edge", {nan, nan, nan, nan, 1}, raster_1080p, {0, 1080, 0, 1920}},
        {"a closed mask is empty", {60, 40, 0, 0, 1}, raster_1080p, {0, 1080, 1920, 0}},
    };
    for (const area_case& c : cases) {
        SCOPED_TRACE(c.name);
        const chroma_auto::area a = chroma_auto::analysis_area(c.mask, c.raster);
        EXPECT_EQ(a.top, c.expected.top);
        EXPECT_EQ(a.bottom, c.expected.bottom);
        EXPECT_EQ(a.count, c.expected.count);
        // Left has no meaning once the count is 0. In the closed mask, 60 % from the left and 40 %
        // from the right meet at word 1152, and the 1920 in that row is not compared.
        if (c.expected.count > 0) {
            EXPECT_EQ(a.left, c.expected.left);
        }
        EXPECT_EQ(a.empty(), c.expected.count == 0 || c.expected.bottom <= c.expected.top);
    }
    // Half of 488 would be 244, so the field height of this raster must come from field_lines and
    // not from halving the height.
    EXPECT_EQ(chroma_auto::field_lines(video_format{720, 488, 0, 0, 0.75f, 59, true, true}), 243);
}

// Pair words of one colour: (Y << 16 | Cb), (Y << 16 | Cr).
std::vector<uint32_t> line_of(int pairs, uint32_t y, uint32_t cb, uint32_t cr)
{
    // A pair takes two words that carry the same luma, so 960 pairs fill the 1920 words of a full
    // line. An area's count is in words and is therefore twice the number of pairs.
    std::vector<uint32_t> w;
    for (int i = 0; i < pairs; ++i) {
        w.push_back(y << 16 | cb);
        w.push_back(y << 16 | cr);
    }
    return w;
}

// Starts every test with allocated and freshly initialised analysis storage. The counts live in
// chroma_auto itself and not in this object, so a test that analyses several pictures has to call
// setup_init again between them.
class ChromaAuto : public Bank {
protected:
    void SetUp() override
    {
        Bank::SetUp();
        chroma_auto::allocate();
        quiet([] { chroma_auto::setup_init(); });
    }

    // Runs f with stdout captured and returns the text. Google Test allows one stdout capture at a
    // time, so calls must not be nested; analyse() below captures by itself and has to be called
    // outside quiet().
    template <typename F>
    std::string quiet(F f)
    {
        ::testing::internal::CaptureStdout();
        f();
        // Moves text still held in the stdio buffer into the capture before it is read.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    chroma_auto::settings analyse()
    {
        chroma_auto::settings s{};
        quiet([&] { s = chroma_auto::analyse(); });
        return s;
    }
};

TEST_F(ChromaAuto, GreyPairsAreSkippedAndIndicesStayEightBit)
{
    // Eight words are four pairs, which is why the counts below are multiples of 4.
    const chroma_auto::area a{0, 1, 0, 8};
    // Both components lie 8 steps from the neutral 128 after the drop to eight bits, and such a
    // pair still counts as grey.
    chroma_auto::count_line(line_of(4, 500, 512 + 4 * 8, 512 - 4 * 8).data(), a);  // Cb8 136, Cr8 120
    EXPECT_EQ(chroma_auto::pairs_counted(), 0);
    // Bits above the sample (a 16-bit word that is not a sample) do not reach the index.
    chroma_auto::count_line(line_of(4, 600, 0xFC00u | 164, 0xFC00u | 104).data(), a);
    EXPECT_EQ(chroma_auto::pairs_counted(), 4);
    // The bin is Cr8 * 256 + Cb8. Here 104 >> 2 is 26 and 164 >> 2 is 41, once the bits from
    // 0xFC00 are masked away. The luma bin adds both words of a pair, 600 + 600, four times.
    EXPECT_EQ(chroma_auto::histogram(chroma_auto::pair_count)[26 * 256 + 41], 4);
    EXPECT_EQ(chroma_auto::histogram(chroma_auto::luma_sum)[26 * 256 + 41], 4 * 1200);
}

TEST_F(ChromaAuto, GreenScreenGivesAGreenHueAndItsLuma)
{
    // A green screen with a grey subject in the middle of each line.
    const ycbcr10 green = hsv_to_ycbcr10(hsv_colour{125.0f, 70.0f, 80.0f});
    std::vector<uint32_t> line = line_of(960, uint32_t(green.y), uint32_t(green.cb), uint32_t(green.cr));
    const std::vector<uint32_t> subject = line_of(200, 700, 512, 512);
    // The subject covers 400 words from word 760, an even offset, so the Cb and Cr order of the
    // pairs is kept. That leaves 960 - 200 = 760 green pairs in a line.
    std::copy(subject.begin(), subject.end(), line.begin() + 760);
    const chroma_auto::area a{0, 1, 0, 1920};
    for (int y = 0; y < 200; ++y)
        chroma_auto::count_line(line.data(), a);
    EXPECT_EQ(chroma_auto::pairs_counted(), 200 * 760);

    const chroma_auto::settings s = analyse();
    EXPECT_NEAR(s.hue, 125.0f, 3.0f);
    // The luma search takes twelve steps of a sixteenth: near, not at, 70.
    const int y_found = hsv_to_ycbcr10(hsv_colour{s.hue, s.value, 80.0f}).y;
    EXPECT_GT(s.value, 20.0f);
    EXPECT_LT(std::abs(y_found - green.y), 300);
    // The ramp end is the distance of the 8-bit chroma from neutral, as a percentage of 128 and at
    // most 90. The ramp start is a fifth of it and at most 10. The tolerances leave room for a
    // peak bin beside the exact colour.
    const double u = (green.cb >> 2) - 128, v = (green.cr >> 2) - 128;
    const float r = std::min(float(std::sqrt(u * u + v * v) / 1.28), 90.0f);
    EXPECT_NEAR(s.ramp_end, r, 1.5f);
    EXPECT_NEAR(s.ramp_start, std::min(r * 0.2f, 10.0f), 0.5f);
}

// Flat key colours: the nine smoothed bins around the colour's are equal and
// the first of them is the peak, one below the colour in Cb and in Cr. The
// keyer's words, bit for bit, as chroma_auto_reference.py worked them out.
TEST_F(ChromaAuto, FlatColoursGiveTheirWorkedOutWordsExactly)
{
    // In the first row Cb 660 and Cr 708 become 165 and 177, and the peak one below is 164 and
    // 176. That is 36 and 48 from neutral, a distance of 60, and 60 / 1.28 = 46.875 for the ramp
    // end, a fifth of which is 9.375. The last row has a distance of 120, or 93.75, and is cut to
    // 90.
    for (const chroma_auto_expected& c : chroma_auto_cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " Cb " << c.cb << " Cr " << c.cr);
        // Begins a new count for this colour, so that the pairs of the row before cannot supply
        // the peak.
        quiet([] { chroma_auto::setup_init(); });
        const chroma_auto::area a{0, 1, 0, 1920};
        const std::vector<uint32_t> line = line_of(960, uint32_t(c.y), uint32_t(c.cb), uint32_t(c.cr));
        for (int y = 0; y < 54; ++y)
            chroma_auto::count_line(line.data(), a);
        keyer k{};
        chroma_auto::write_analysed(k, analyse());
        // Comparing the bits allows no rounding difference at all. The float is streamed after it
        // because the hexadecimal words are hard to read in a failure.
        EXPECT_EQ(std::bit_cast<uint32_t>(k.chroma.colour.hue), c.hue) << k.chroma.colour.hue;
        EXPECT_EQ(std::bit_cast<uint32_t>(k.chroma.colour.value), c.value) << k.chroma.colour.value;
        EXPECT_EQ(std::bit_cast<uint32_t>(k.chroma.ramp_end), c.ramp_end) << k.chroma.ramp_end;
        EXPECT_EQ(std::bit_cast<uint32_t>(k.chroma.ramp_start), c.ramp_start) << k.chroma.ramp_start;
    }
}

// Cb 516 and Cr 508 are 129 and 127 in eight bits, well inside the distance that counts as grey,
// so the histogram has no peak to work from. The fallback leaves the ramp start at 20, above the
// ramp end at 0.
TEST_F(ChromaAuto, PictureWithoutColourGivesThePeakBelowOneSettings)
{
    const chroma_auto::area a{0, 1, 0, 1920};
    for (int y = 0; y < 10; ++y)
        chroma_auto::count_line(line_of(960, 500, 516, 508).data(), a);
    const chroma_auto::settings s = analyse();
    EXPECT_EQ(s.hue, 0.0f);
    EXPECT_EQ(s.value, 0.0f);
    EXPECT_EQ(s.ramp_end, 0.0f);
    EXPECT_EQ(s.ramp_start, 20.0f);
}

TEST_F(ChromaAuto, AnalysedSettingsLeaveTheChromaOnFlagAndSaturation)
{
    // The words are set to values other than the expected ones first, so that a word being reset
    // can be told from one that was zero all along.
    keyer k{};
    k.chroma.on = 1;
    k.chroma.colour.saturation = 42.0f;
    k.chroma.luma_weight_above = 5.0f;
    k.chroma.filter_size = 3;
    k.linear.key_type = 1;
    k.linear.key_level = 20.0f;
    chroma_auto::write_analysed(k, chroma_auto::settings{120.0f, 55.0f, 90.0f, 10.0f});
    EXPECT_EQ(k.chroma.on, 1);
    EXPECT_EQ(k.chroma.colour.hue, 120.0f);
    EXPECT_EQ(k.chroma.colour.value, 55.0f);
    EXPECT_EQ(k.chroma.colour.saturation, 42.0f);
    EXPECT_EQ(k.chroma.hue_acceptance, 160.0f);
    EXPECT_EQ(k.chroma.sector_angle, 160.0f);
    EXPECT_EQ(k.chroma.inner_sector_share, 3.0f);
    EXPECT_EQ(k.chroma.luma_weight_above, 0.0f);
    EXPECT_EQ(k.chroma.filter_size, 0);
    EXPECT_EQ(k.linear.key_mode, 2);
    EXPECT_EQ(k.linear.key_type, 0);
    EXPECT_EQ(k.linear.key_level, 100.0f);
}

// --- the worker's first pass ---------------------------------------------------------

TEST_F(ChromaAuto, InvalidKeyersChangeNothing)
{
    start(0);
    const auto before = std::make_unique<switcher_section>(state->switcher);
    chroma_auto::set_state(chroma_auto::busy);
    // Keyers 0 and 1 belong to the first M/E and 6 and 7 to the second; 4 and 5 fall in the gap
    // between them and are refused like numbers outside the range.
    for (int k : {4, 5, -1, 8, 1 << 30}) {
        const std::string out = quiet([&] { do_chroma_keyer_auto_setup(&state->switcher, k); });
        EXPECT_NE(out.find("do_chroma_keyer_auto_setup: invalid keyer: " + std::to_string(k)), std::string::npos);
    }
    EXPECT_EQ(std::memcmp(before.get(), &state->switcher, sizeof(switcher_section)), 0);
    EXPECT_EQ(chroma_auto::state(), chroma_auto::busy);
    // The function only reports the bad number; it posts no answer, and the state stays busy for
    // its caller to finish.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

// Source 17 takes hue and value from the matte colour with a ramp of 80 to 10, and source 0 takes
// hue 0 with a ramp of 10 to -10. Neither needs a picture, so the state stays busy and no capture
// is requested.
TEST_F(ChromaAuto, SourcesZeroAndTheMatteGetTheirSettingsAtOnce)
{
    start(0);
    state->switcher.dsk_colour = hsv_colour{200.0f, 60.0f, 30.0f};
    keyer& k1 = state->switcher.me[0].keyers[1];
    keyer& k7 = state->switcher.me[1].keyers[1];
    k1.fill_source = 17;
    k7.fill_source = 0;
    k7.linear.key_type = 1;
    chroma_auto::set_state(chroma_auto::busy);
    quiet([&] {
        do_chroma_keyer_auto_setup(&state->switcher, 1);
        do_chroma_keyer_auto_setup(&state->switcher, 7);
    });
    EXPECT_EQ(k1.chroma.colour.hue, 200.0f);
    EXPECT_EQ(k1.chroma.colour.value, 60.0f);
    EXPECT_EQ(k1.chroma.ramp_end, 80.0f);
    EXPECT_EQ(k1.chroma.ramp_start, 10.0f);
    EXPECT_EQ(k7.chroma.colour.hue, 0.0f);
    EXPECT_EQ(k7.chroma.ramp_end, 10.0f);
    EXPECT_EQ(k7.chroma.ramp_start, -10.0f);
    EXPECT_EQ(k7.linear.key_type, 0);
    EXPECT_EQ(k7.chroma.hue_acceptance, 160.0f);
    EXPECT_EQ(chroma_auto::state(), chroma_auto::busy);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
}

TEST_F(ChromaAuto, OtherSourcesAskForACaptureOfTheirCode)
{
    start(0);
    state->switcher.me[1].keyers[0].fill_source = 3;
    chroma_auto::set_state(chroma_auto::busy);
    quiet([&] { do_chroma_keyer_auto_setup(&state->switcher, 6); });
    EXPECT_EQ(chroma_auto::state(), chroma_auto::waiting_capture);
    mailbox_message m{};
    ASSERT_TRUE(take_message_if(msg_capture_picture, &m));
    // Keyer 6 is the first keyer of the second M/E. The request carries the source's crosspoint
    // code, not its number, and w3 names the message that the capture has to answer with.
    EXPECT_EQ(m.w1, 2);
    EXPECT_EQ(m.w2, 2);  // source 3 on the QX-7400
    EXPECT_EQ(m.w3, msg_analysis_captured);
}

// The keyer has an ordinary input as its fill, which would lead to a capture in an HD raster. Here
// its bytes must stay as they were.
TEST_F(ChromaAuto, SdRastersAreAnsweredWithoutACapture)
{
    start(0, std_625i50);
    keyer& k = state->switcher.me[0].keyers[0];
    k.fill_source = 5;
    const keyer before = k;
    chroma_auto::set_state(chroma_auto::busy);
    quiet([&] { do_chroma_keyer_auto_setup(&state->switcher, 0); });
    EXPECT_EQ(chroma_auto::state(), chroma_auto::busy);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    EXPECT_EQ(std::memcmp(&before, &k, sizeof k), 0);
}

// --- the field job's bounds ------------------------------------------------------------

TEST_F(ChromaAuto, ACaptureThatNeverAnswersIsGivenUpAndItsLateAnswerDropped)
{
    start(0);
    chroma_auto::set_state(chroma_auto::waiting_capture);
    quiet([&] {
        // The bound is inclusive: after exactly capture_wait_frames frame starts the job still
        // waits, and the next one gives up, returns to idle and posts the done message.
        for (int i = 0; i < chroma_auto::capture_wait_frames; ++i)
            field(true, false);
    });
    EXPECT_EQ(chroma_auto::state(), chroma_auto::waiting_capture);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);
    quiet([&] { field(true, false); });
    EXPECT_EQ(chroma_auto::state(), chroma_auto::idle);
    mailbox_message m{};
    // The answer has to be taken here, because a done message left in the mailbox would hold back
    // the next request.
    ASSERT_TRUE(take_message_if(msg_chroma_auto_done, &m));

    // The capture answers after all: gone at the next frame start, and the
    // next request goes through.
    post_message(msg_analysis_captured);
    // Keyer 4 is invalid, so the worker finishes this request without needing a capture.
    post_message(msg_chroma_auto_start, 4);
    quiet([&] { field(true, false); });
    EXPECT_EQ(chroma_auto::state(), chroma_auto::busy);
    bool done = false;
    quiet([&] {
        // The worker runs in its own thread, so each pass gives it 2 ms before the next field. The
        // 400 passes stop a worker that hangs from blocking the test.
        for (int i = 0; i < 400 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            field(true, false);
            done = take_message_if(msg_chroma_auto_done, &m);
        }
    });
    EXPECT_TRUE(done);
}

TEST_F(ChromaAuto, ADoneMessageNobodyTakesIsDroppedAfterItsBound)
{
    start(0);
    // Keyer 5 is invalid too, which brings the job to its done message without a capture. That
    // message is left in the mailbox on purpose.
    post_message(msg_chroma_auto_start, 5);
    bool answered = false;
    quiet([&] {
        field(true, false);
        for (int i = 0; i < 400 && chroma_auto::state() != chroma_auto::idle; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            field(true, false);
        }
        // The state is noted before the next request can change it, and checked outside because an
        // ASSERT within the lambda would leave only the lambda.
        answered = chroma_auto::state() == chroma_auto::idle;
        // A request behind the unanswered 24 waits for it.
        post_message(msg_chroma_auto_start, 4);
        for (int i = 0; i < chroma_auto::stale_done_frames - 1; ++i)
            field(true, false);
    });
    ASSERT_TRUE(answered);
    // One frame short of the bound, both the unanswered done message and the waiting request are
    // still there.
    EXPECT_EQ(vxproc_message_handler::pending(), 2);
    quiet([&] {
        field(true, false);
        field(true, false);
    });
    // The 24 went; the request behind it is taken and answered.
    EXPECT_EQ(chroma_auto::state(), chroma_auto::busy);
    EXPECT_FALSE(drop_message_if(msg_chroma_auto_done));
    bool done = false;
    quiet([&] {
        for (int i = 0; i < 400 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            field(true, false);
            done = drop_message_if(msg_chroma_auto_done);
        }
    });
    EXPECT_TRUE(done);
}

}  // namespace
