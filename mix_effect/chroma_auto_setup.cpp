/*
 * Finds the dominant colour of a picture and sets a chroma keyer to it. field_step, run by the
 * field job, takes a start message and wakes a worker thread, which runs
 * do_chroma_keyer_auto_setup. A fill with a known colour is settled in that one pass; otherwise
 * the worker asks for a capture and returns, and a second pass counts the picture into histograms,
 * finds the peak and writes the keyer. s_state tells the passes apart, and the worker reports by
 * message so that field_step can go back to idle and post the final answer.
 */
#include "mix_effect/chroma_auto_setup.h"
#include "board/console_lines.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/saturate.h"
#include "state/video_maths.h"
#include "board/vxproc_event.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "mix_effect/vxproc_switcher_driver.h"
#include "platform/os.h"
#include "store/frame_store.h"
#include "store/vxproc_still_driver.h"

namespace chroma_auto {

namespace {

constexpr double pi = 3.141592;

// Shared by the field job and the worker; the mailbox and the worker event
// order the hand-over.
std::atomic<int> s_state{idle};
std::atomic<int> s_keyer{0};
std::atomic<switcher_section*> s_section{nullptr};
std::atomic<vxproc_switcher_driver*> s_driver{nullptr};
std::atomic<vxproc_still_driver*> s_still{nullptr};

// Field-job side only.
int s_capture_wait = 0;
int s_stale_captures = 0;  // 23s of captures given up on, still to come
int s_done_age = -1;       // frame starts since the last 24, -1 none pending

// Allocated once and kept: the worker may still read them when a driver goes away.
int32_t* s_histograms[3] = {nullptr, nullptr, nullptr};
int32_t s_pairs = 0;
// One expanded line of pair words.
uint32_t s_line[line_buffer_words];

// Never destroyed: the worker waits on it until the process ends.
vxproc_event& worker_event()
{
    static vxproc_event* event = new vxproc_event;
    return *event;
}
std::once_flag worker_started;
pthread_t worker_handle;

// Rows are cr and columns are cb. There is no range check, so both must be 0 to histogram_size -
// 1.
int32_t& at(int32_t* h, int cr, int cb) { return h[cr * histogram_size + cb]; }

// Degrees of the chroma vector (u, v): atan(v / u), in the half plane of u.
double hue_of(double u, double v)
{
    if (u == 0.0)
        return 0.0;
    // The arctangent alone covers only -90 to 90. For u = -10 and v = 10 it gives -45, and adding
    // 180 makes 135; for u = 10 and v = -10 adding 360 makes 315.
    double h = std::atan(v / u) * 180.0 / pi;
    if (u < 0.0)
        h += 180.0;
    else if (v < 0.0)
        h += 360.0;
    return h;
}

void common_settings(keyer& k)
{
    chroma_key& c = k.chroma;
    c.luma_weight_above = 0.0f;
    c.luma_weight_below = 0.0f;
    c.key_kind = 0;
    c.hue_acceptance = 160.0f;
    c.sector_angle = 160.0f;
    c.inner_sector_share = 3.0f;
    k.linear.key_mode = key_mode_chroma;
    if (k.linear.key_type == key_type_separate)
        k.linear.key_type = key_type_self;
    k.linear.key_level = 100.0f;
}

void* switcher_command_thread(void*)
{
    for (;;) {
        worker_event().wait();
        // The reset comes before the job: the capture can arrive and set the event again while the
        // job is still returning, and a reset after it would lose that wake-up.
        worker_event().reset();
        std::puts("Doing command");
        do_chroma_keyer_auto_setup(s_section.load(), s_keyer.load());
        // Still busy means the job is over, with or without a result. After a capture request the
        // state has moved on, so nothing is reported until the second pass.
        if (s_state.load() == busy) {
            std::puts("Sending done message");
            post_message(msg_chroma_analysis_done);
        }
    }
    return nullptr;
}

void post_done()
{
    post_message(msg_chroma_auto_done);
    s_done_age = 0;
}

// Answers that nobody takes any more must not hold the mailbox head.
void drop_stale()
{
    while (s_stale_captures > 0 && drop_message_if(msg_analysis_captured))
        --s_stale_captures;
    if (s_done_age < 0)
        return;
    // The answer gets stale_done_frames calls to be picked up; after that each call tries to drop
    // it until one succeeds.
    if (++s_done_age <= stale_done_frames)
        return;
    if (drop_message_if(msg_chroma_auto_done)) {
        std::puts("vxproc_switcher_driver::chroma_keyer_auto_setup: unanswered done message dropped");
        s_done_age = -1;
    }
}

}  // namespace

// Numbers 0 to 3 are the keyers of me[0], and 6 and 7 are keyers 0 and 1 of me[1]; 4, 5 and
// anything else give null.
keyer* keyer_of(switcher_section* sw, int number)
{
    if (sw == nullptr)
        return nullptr;
    if (number >= 0 && number <= 3)
        return &sw->me[0].keyers[number];
    if (number == 6 || number == 7)
        return &sw->me[1].keyers[number - 6];
    return nullptr;
}

// The lines of one field, or of the whole picture when it is not interlaced: 1080 interlaced gives
// 540, and 488 interlaced is taken as 486 and gives 243.
int field_lines(const video_format& raster)
{
    int lines = saturate_to_int(raster.height);
    if (lines == 488)
        lines = 486;
    if (raster.interlaced)
        lines /= 2;
    return std::clamp(lines, 0, picture_lines);
}

int line_length(const video_format& raster) { return std::clamp(saturate_to_int(raster.width), 0, picture_width); }

// Turns the mask's percentages into a line range and an even run of samples. For a width of 1920
// with left 10 and right 20, l is 192 and r is 1536, so count is 1344.
area analysis_area(const key_mask& mask, const video_format& raster)
{
    const int w = line_length(raster);
    const int lines = field_lines(raster);
    const float width = raster.width;
    const float height = raster.height;
    const float f = raster.interlaced ? 0.5f : 1.0f;
    // A NaN setting counts as no mask on that side.
    auto percent = [](float v) { return std::isnan(v) ? 0.0f : v; };
    float left = percent(mask.left), right = percent(mask.right);
    float top = percent(mask.top), bottom = percent(mask.bottom);
    // Opposite sides that meet leave nothing to analyse. A left of 101 percent is clamped to the
    // full width and so equals r, which makes count 0.
    if (left + right >= 99.5f || top + bottom >= 99.5f) {
        left = 101.0f;
        right = 0.0f;
        top = 0.0f;
        bottom = 0.0f;
    }
    int l = saturate_to_int(width * left * 0.01f);
    int r = saturate_to_int((100.0f - right) * width * 0.01f);
    int t = saturate_to_int(height * top * 0.01f * f);
    int b = saturate_to_int((100.0f - bottom) * height * 0.01f * f);
    // A setting beyond the picture stops at its edge.
    l = std::clamp(l, 0, w);
    r = std::clamp(r, 0, w);
    t = std::clamp(t, 0, lines);
    b = std::clamp(b, 0, lines);
    area a{};
    a.top = t;
    a.bottom = b;
    // An odd start is rounded down so that the run begins on the first word of a pair, where
    // count_line reads cb.
    a.left = l & 0xFFE;
    a.count = r > l ? (r - l) & 0xFFE : 0;
    return a;
}

void setup_init()
{
    std::puts("vxproc_switcher_driver::chroma_setup_init");
    s_pairs = 0;
    allocate();
    for (int32_t* h : s_histograms)
        if (h != nullptr)
            std::memset(h, 0, sizeof(int32_t) * histogram_ints);
    std::puts("done");
}

// Takes two words at a time: cb comes from the first and cr from the second, each cut from ten
// bits to eight, while both words carry a luma. Counts add up over lines until setup_init clears
// them.
void count_line(const uint32_t* pairs, const area& a)
{
    int32_t* count = s_histograms[pair_count];
    int32_t* luma = s_histograms[luma_sum];
    if (count == nullptr || luma == nullptr)
        return;
    for (int i = 0; i + 1 < a.count; i += 2) {
        const uint32_t p = pairs[a.left + i];
        const uint32_t q = pairs[a.left + i + 1];
        // Eight bits by construction: nothing else in the word reaches the index.
        const int cb = int((p >> 2) & 0xFFu);
        const int cr = int((q >> 2) & 0xFFu);
        // A pair near the neutral point in either component is left out, so grey areas are not
        // counted.
        if (std::abs(cb - 128) <= neutral_band || std::abs(cr - 128) <= neutral_band)
            continue;
        ++s_pairs;
        // If every pair of a 1920 by 1080 picture fell into one cell, its luma sum would be at
        // most 1036800 * 2046 = 2121292800, just under the int32_t limit.
        at(count, cr, cb) += 1;
        // Ten-bit lumas: a whole 1080p picture's sum stays inside an int.
        at(luma, cr, cb) += int32_t((p >> 16) & 0x3FFu) + int32_t((q >> 16) & 0x3FFu);
    }
}

int32_t pairs_counted() { return s_pairs; }

// Smooths the counts, finds the peak, takes its mean luma and then searches for the hue and value
// that produce that colour. With nothing counted, or a histogram not allocated, the starting
// values of out are returned.
settings analyse()
{
    settings out{0.0f, 0.0f, 0.0f, 20.0f};
    allocate();
    int32_t* count = s_histograms[pair_count];
    int32_t* smooth = s_histograms[smoothed];
    int32_t* luma = s_histograms[luma_sum];
    if (count == nullptr || smooth == nullptr || luma == nullptr)
        return out;

    std::puts("starting process");
    // Each cell becomes the sum of its 3 by 3 neighbourhood, so a colour spread over adjoining
    // cells can beat a single noisy one. The outermost cells are left out because they lack
    // neighbours.
    for (int i = 1; i < histogram_size - 1; ++i)
        for (int j = 1; j < histogram_size - 1; ++j) {
            int64_t sum = 0;
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj)
                    sum += at(count, i + di, j + dj);
            at(smooth, i, j) = saturate_int32(sum);
        }

    std::puts("finding peak");
    int32_t peak = 0;
    int peak_cb = 0, peak_cr = 0;
    for (int i = 1; i < histogram_size - 1; ++i)
        for (int j = 1; j < histogram_size - 1; ++j)
            if (at(smooth, i, j) > peak) {
                peak = at(smooth, i, j);
                peak_cb = j;
                peak_cr = i;
            }
    std::printf("count: %d, peak: %d, peak_x: %d, peak_y: %d\n", int(s_pairs), int(peak), peak_cb, peak_cr);
    if (peak < 1)
        return out;

    int64_t l = 0;
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
            l += at(luma, peak_cr + di, peak_cb + dj);
    // peak is the number of pairs in the same nine cells, and each pair added two lumas: 100 pairs
    // with both samples at 600 sum to 120000, and 120000 / 100 / 2 = 600.
    const float target_luma = float(double(l) / double(peak) / 2.0);
    std::printf("Peak Y: %d\n", int(at(luma, peak_cr, peak_cb)));
    std::printf("val: %d, target_luma: %f\n", int(saturate_int32(l)), double(target_luma));

    const double u = peak_cb - 128;
    const double v = peak_cr - 128;
    // hue_of gives 0 when u is 0, so the two vertical directions are chosen here.
    double target_hue = u == 0.0 ? (v < 0.0 ? 270.0 : 90.0) : hue_of(u, v);
    std::printf("target hue: %f\n", target_hue);
    // A distance of 128 scales to 100. For u = -60 and v = -80 the distance is 100 and r is
    // 78.125; a fifth of that is 15.625, so ramp_start is held at 10.
    double r = std::sqrt(u * u + v * v) / 1.28;
    if (r > 90.0)
        r = 90.0;
    out.ramp_end = float(r);
    out.ramp_start = float(std::min(r * 0.2, 10.0));

    // The HSV hue is not the angle in the chroma plane, so it is searched for: convert a trial
    // hue, measure its angle and move by half the error. An error of 20 degrees moves h by 10.
    double h = 305.0;
    for (int n = 0; n < 10; ++n) {
        const ycbcr10 c = hsv_to_ycbcr10(hsv_colour{float(h), 80.0f, 100.0f});
        const int du = c.cb - 512, dv = c.cr - 512;
        std::printf("ck u: %d, ck v: %d\n", du, dv);
        const double current = hue_of(du, dv);
        std::printf("test_hue: %f, current_hue: %f\n", current, h);
        h += (target_hue - current) / 2.0;
        // Both angles lie between 0 and 360, so a step is under 180 and one wrap is enough.
        if (h < 0.0)
            h += 360.0;
        else if (h >= 360.0)
            h -= 360.0;
    }

    std::printf("target luma: %f\n", double(target_luma));
    // Runs second because it needs the hue just found. Each step adds a sixteenth of the luma
    // error, so a luma 160 too low raises value by 10.
    double value = 0.0;
    for (int n = 0; n < 12; ++n) {
        const double y = hsv_to_ycbcr10(hsv_colour{float(h), float(value), 80.0f}).y;
        std::printf("test luma: %f, current_luma: %f\n", y, value);
        value += (target_luma - y) / 16.0;
    }
    std::printf("current_luma: %f\n", value);
    out.hue = float(h);
    out.value = float(value);
    return out;
}

// An analysed result also resets the filter settings, which write_fixed leaves as they are.
void write_analysed(keyer& k, const settings& s)
{
    chroma_key& c = k.chroma;
    c.colour.hue = s.hue;
    c.colour.value = s.value;
    c.ramp_end = s.ramp_end;
    c.ramp_start = s.ramp_start;
    c.filter_size = 0;
    c.filter_extension_1 = 0.0f;
    c.filter_extension_2 = 0.0f;
    common_settings(k);
}

void write_fixed(keyer& k, const settings& s)
{
    chroma_key& c = k.chroma;
    c.colour.hue = s.hue;
    c.colour.value = s.value;
    c.ramp_end = s.ramp_end;
    c.ramp_start = s.ramp_start;
    common_settings(k);
}

int state() { return s_state.load(); }

void set_state(int s) { s_state = s; }

int32_t* histogram(int n) { return n >= 0 && n < 3 ? s_histograms[n] : nullptr; }

// A histogram that exists is kept; one whose calloc failed stays null and is tried again at the
// next call, so users check for null.
void allocate()
{
    // Made at start-up, kept for good; calloc's zero pages are only touched
    // when a setup first counts into them.
    for (int32_t*& h : s_histograms)
        if (h == nullptr)
            h = static_cast<int32_t*>(std::calloc(histogram_ints, sizeof(int32_t)));
}

// The event is initialised before the thread that waits on it exists. A further call initialises
// the event again but starts no second thread.
void start_worker()
{
    // Each line once its step is over: a line left open takes in another
    // thread's.
    worker_event().initialise();
    std::puts("Init event ...done");

    std::call_once(worker_started, [] {
        pthread_create(&worker_handle, nullptr, switcher_command_thread, nullptr);
        pthread_detach(worker_handle);
        std::puts("create switcher command thread ...done");

        const int err = os::set_thread_policy(worker_handle, "switcher_command_thread", SCHED_RR, 4);
        if (err != 0)
            std::printf("Set thread priority ...pthread_setschedparam: switcher_command_thread error (%d): %s\ndone\n",
                        err, std::strerror(err));
        else
            console_line::thread_priority_done.print();
    });
    std::fflush(stdout);
}

void set_still_driver(vxproc_still_driver* still) { s_still = still; }

void set_switcher_driver(vxproc_switcher_driver* driver) { s_driver = driver; }

// Clears the pointer only if it still holds this driver, so another one set in the meantime is
// kept.
void forget_switcher_driver(vxproc_switcher_driver* driver)
{
    vxproc_switcher_driver* expected = driver;
    s_driver.compare_exchange_strong(expected, nullptr);
}

void reset()
{
    s_state = idle;
    s_capture_wait = 0;
    s_stale_captures = 0;
    s_done_age = -1;
}

void field_step(vxproc_switcher_driver* driver, switcher_section* sw)
{
    // Comes first so that a late answer to an abandoned capture is removed before waiting_capture
    // could take it for the new one.
    drop_stale();
    mailbox_message msg{};
    switch (s_state.load()) {
    case idle:
        if (take_message_if(msg_chroma_auto_start, &msg)) {
            s_state = busy;
            console_line::chroma_auto_start.print();
            s_section = sw;
            s_driver = driver;
            s_keyer = msg.w1;
            // Set last, because the worker reads the section, driver and keyer as soon as it
            // wakes.
            worker_event().set();
        }
        break;
    case waiting_capture:
        if (take_message_if(msg_analysis_captured, &msg)) {
            s_capture_wait = 0;
            s_state = captured;
            std::puts("vxproc_switcher_driver::chroma_keyer_auto_setup: (post-grab) Chroma Auto Start");
            worker_event().set();
        } else if (++s_capture_wait > capture_wait_frames) {
            // Its answer may still come: it is dropped then.
            s_capture_wait = 0;
            ++s_stale_captures;
            std::puts("vxproc_switcher_driver::chroma_keyer_auto_setup: no capture, given up");
            s_state = idle;
            // The request is still answered, with the keyer left unchanged.
            post_done();
        }
        break;
    case busy:
        if (take_message_if(msg_chroma_analysis_done, &msg)) {
            std::puts("vxproc_switcher_driver::chroma_keyer_auto_setup: Chroma Auto Done");
            s_state = idle;
            post_done();
        }
        break;
    default: break;
    }
}

}  // namespace chroma_auto

void do_chroma_keyer_auto_setup(switcher_section* sw, int number)
{
    using namespace chroma_auto;
    std::printf("do_chroma_keyer_auto_setup: keyer: %d\n", number);
    keyer* k = keyer_of(sw, number);
    if (k == nullptr) {
        console_line::chroma_invalid_keyer.print(number);
        return;
    }
    const int32_t source = k->fill_source;
    vxproc_switcher_driver* driver = s_driver.load();
    const video_format* raster = driver != nullptr ? driver->raster() : nullptr;

    if (s_state.load() != captured) {
        // These two sources need no picture: the state stays busy and the request ends in this
        // pass.
        if (source == 0) {
            write_fixed(*k, settings{0.0f, 0.0f, 10.0f, -10.0f});
        } else if (source == 17) {
            write_fixed(*k, settings{sw->dsk_colour.hue, sw->dsk_colour.value, 80.0f, 10.0f});
        } else if (driver == nullptr || raster == nullptr || raster->sd) {
            // SD pictures are not grabbed: answered without a change.
            std::puts("do_chroma_keyer_auto_setup: no picture to analyse");
        } else {
            // The state changes before the request goes out, so the answer finds field_step
            // already waiting for it.
            s_state = waiting_capture;
            post_message(msg_capture_picture, 2, driver->map_output_source(source), msg_analysis_captured);
        }
        return;
    }

    // From here on each return leaves the state busy, which makes the worker report done even
    // after a failure.
    s_state = busy;
    vxproc_still_driver* still = s_still.load();
    if (still == nullptr || raster == nullptr) {
        std::puts("do_chroma_keyer_auto_setup: no picture to analyse");
        return;
    }
    // Held while the work buffer is filled and read, so each early return has to unlock. The
    // analysis runs after the unlock, as it needs only the histograms.
    vxproc_still_lock();
    console_line::grab_key_buffer.print(int(source), 0, 1);
    const int unpacked = still->grab_still(true, 0);
    std::puts("Done grab");
    if (unpacked < 0) {
        vxproc_still_unlock();
        std::puts("do_chroma_keyer_auto_setup: no picture to analyse");
        return;
    }
    const int lines = field_lines(*raster);
    const int w_len = line_length(*raster);
    std::printf("ck setup: line_len: 0x%04x, field_len: 0x%04x, num_fields: %d\n", w_len, w_len * lines, 1);
    const area a = analysis_area(k->mask, *raster);
    console_line::chroma_mask.print(a.top, a.bottom, a.left, a.left + a.count);
    if (a.empty()) {
        vxproc_still_unlock();
        std::puts("do_chroma_keyer_auto_setup: empty area, nothing changed");
        return;
    }
    // This is the distance between lines in words. Samples lie one to a word or three in two
    // words, so 1920 samples take 1920 or 1280 words.
    const int words = unpacked == 1 ? w_len : 2 * w_len / 3;
    setup_init();
    const uint32_t* picture = still_work_buffer();
    for (int y = a.top; y < a.bottom; ++y) {
        const uint32_t* line = picture + std::size_t(y) * std::size_t(words);
        if (unpacked == 1) {
            count_line(line, a);
        } else {
            // Packed lines are expanded into s_line first, so count_line handles a single layout.
            unpack_store_samples(line, s_line, words);
            count_line(s_line, a);
        }
    }
    console_line::chroma_pixels_done.print();
    vxproc_still_unlock();
    write_analysed(*k, analyse());
}
