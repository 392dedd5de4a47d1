// Reference detection, genlock and the clock generator.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "board/saturate.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "video_io/reference_genlock.h"
#include "video_io/video_io_registers.h"
#include "state/switcher_state.h"
#include "state/video_standards.h"

namespace {

struct reference_period {
    float period;
    float tolerance;
    int standard;
};
// Rows 9 to 11 repeat the periods of 3 to 5; the earlier row wins.
constexpr reference_period reference_periods[] = {
    {2962.963f, 1.0f, 0},  {2965.926f, 1.0f, 1},  {3555.556f, 1.0f, 2},    {5925.926f, 1.0f, 3},  {5931.852f, 1.0f, 4},
    {7111.111f, 1.0f, 5},  {4444.445f, 1.0f, 6},  {4448.889f, 1.0f, 7},    {5333.333f, 1.0f, 8},  {5925.926f, 1.0f, 9},
    {5931.852f, 1.0f, 10}, {7111.111f, 1.0f, 11}, {12711.111f, 10.0f, 12}, {12800.0f, 10.0f, 13},
};
constexpr int reference_rows = sizeof reference_periods / sizeof reference_periods[0];

constexpr int reference_status_index = 9;
constexpr int lock_fields = 20;
constexpr int change_fields = 5;
constexpr int miss_fields = 20;

// A correction taken off together with the user's phase. reject marks a pairing of reference and
// output for which process switches genlock off.
struct phase_offset {
    int16_t h;
    int16_t v;
    bool reject;
};

constexpr phase_offset no_offset = {0, 0, false};
constexpr phase_offset reject = {0, 0, true};
constexpr int reference_groups = 6;

// By output hardware column, then reference group; the SD and placeholder
// timings take no offset.
struct column_offsets {
    // Repeated in each row only so that the assertion below can check the order; offset_for
    // indexes by position, and a misplaced row would give another column's offsets.
    int32_t column;
    phase_offset by_group[reference_groups];
};
// clang-format off
constexpr column_table<column_offsets> phase_offsets = {{
    {hw_1080p60, {{-390, 0, false}, no_offset, {710, 0, false}, no_offset, {1430, -1, false}, no_offset}},
    {hw_1080p50, {no_offset, {-820, 0, false}, no_offset, {500, 0, false}, no_offset, {-320, -1, false}}},
    {hw_1080i60, {{610, 1, false}, no_offset, reject, no_offset, {1540, 0, false}, no_offset}},
    {hw_1080i50, {no_offset, {394, 1, false}, no_offset, reject, no_offset, {-700, 0, false}}},
    {hw_1080p30, {{-390, 0, false}, no_offset, {710, 0, false}, no_offset, {1430, -1, false}, no_offset}},
    {hw_1080p25, {no_offset, {-820, 0, false}, no_offset, {500, 0, false}, no_offset, {-320, -1, false}}},
    {hw_720p60, {{40, -2, false}, no_offset, {-500, -2, false}, no_offset, {400, -2, false}, no_offset}},
    {hw_720p50, {no_offset, {-180, -1, false}, no_offset, {-840, -2, false}, no_offset, {710, -2, false}}},
    {hw_625i, {no_offset, no_offset, no_offset, no_offset, no_offset, no_offset}},
    {hw_525i, {no_offset, no_offset, no_offset, no_offset, no_offset, no_offset}},
    {hw_other, {no_offset, no_offset, no_offset, no_offset, no_offset, no_offset}},
}};
static_assert(rows_by_column(phase_offsets), "one row of offsets per hardware column, in column order");
// clang-format on

phase_offset offset_for(int reference, int hw)
{
    const int g = video_standard_row_of(reference).reference;
    // An unknown group or column gets a zero offset, not a rejection, so such a pairing still has
    // to pass the rate family test in process.
    if (g < 0 || g >= reference_groups || hw < 0 || hw >= hardware_standard_count)
        return no_offset;
    return phase_offsets[static_cast<std::size_t>(hw)].by_group[g];
}

// x brought into [n, 0] (n <= 0) in steps of n - 1.
int32_t wrap_into(int64_t x, int32_t n)
{
    // The range holds 1 - n values. With n = -4 the span is 5: x = 2 gives a remainder of 1 and
    // the result -3.
    const int64_t span = 1 - int64_t(n);
    if (span <= 0)
        return 0;
    int64_t r = (x - n) % span;
    // The remainder takes the sign of the dividend. With n = -4, x = -5 gives -1, which becomes 4
    // and the result 0.
    if (r < 0)
        r += span;
    return static_cast<int32_t>(n + r);
}

// A phase setting outside [n, -n] moves by one span (1 - n) towards it.
int32_t wrap_phase(int32_t phase, int32_t n)
{
    // At most one span per call. With n = -4 a phase of 6 becomes 1, while 12 becomes 7 and moves
    // again next time, because process stores the result back into the settings.
    const int64_t span = 1 - int64_t(n);
    if (phase < n)
        return saturate_int32(phase + span);
    if (phase > -int64_t(n))
        return saturate_int32(phase - span);
    return phase;
}

int raster_rate_family(const driver_context* context)
{
    // Without a context or format the unit format stands in, so the caller needs no null check.
    if (context != nullptr && context->format != nullptr)
        return context->format->rate_family;
    return unit_video_format().rate_family;
}

bool raster_interlaced(const driver_context* context)
{
    if (context != nullptr && context->format != nullptr)
        return context->format->interlaced;
    return unit_video_format().interlaced;
}

}  // namespace

int reference_genlock::reference_row(float mean)
{
    float best = 2000.0f;
    int row = -1;
    for (int i = 0; i < reference_rows; ++i) {
        const float d = std::fabs(mean - reference_periods[i].period);
        if (d < best) {
            best = d;
            row = i;
        }
    }
    // The nearest row is found first and only then held to its own tolerance. A mean of 2963.5 is
    // row 0; 2964.5 is nearest to row 1 but 1.4 away, so it gives -1.
    if (row >= 0 && best > reference_periods[row].tolerance)
        return -1;
    return row;
}

int reference_genlock::reference_row_standard(int row)
{
    return row >= 0 && row < reference_rows ? reference_periods[row].standard : no_reference;
}

int reference_genlock::detect_reference()
{
    uint32_t raw;
    {
        vxproc_fpga_guard lock;
        raw = vxproc_read_status(fpga_input, reference_status_index);
    }
    period_ring_[period_next_] = raw + 1u;
    period_next_ = (period_next_ + 1) % 5;
    uint32_t sorted[5];
    // A copy is sorted, because the ring must keep its order of arrival for the oldest reading to
    // be replaced. The median of five ignores up to two stray readings, and the mean of 16 medians
    // then smooths the rest.
    std::copy(period_ring_, period_ring_ + 5, sorted);
    std::sort(sorted, sorted + 5);
    median_ring_[median_next_] = static_cast<float>(sorted[2]);
    median_next_ = (median_next_ + 1) % 16;
    double sum = 0.0;
    for (float m : median_ring_)
        sum += m;
    const int candidate = reference_row(static_cast<float>(sum / 16.0));

    if (same_candidate_ < 1000000)
        ++same_candidate_;
    if (candidate < 0) {
        // The reference survives up to 20 misses in a row and is dropped on the next one. One
        // match starts the miss count again.
        if (++reference_misses_ > miss_fields) {
            reference_ = no_reference;
            reference_misses_ = 0;
            same_candidate_ = 0;
            last_candidate_ = -1;
        }
        return reference_;
    }
    reference_misses_ = 0;
    if (candidate == last_candidate_) {
        // The candidate has to repeat until the count passes 20 before it becomes the reference.
        // The count then restarts, so a steady signal confirms the same reference again and again.
        if (same_candidate_ > lock_fields) {
            reference_ = reference_row_standard(candidate);
            same_candidate_ = 0;
        }
    } else if (same_candidate_ > change_fields) {
        // A different candidate drops the reference only when more than 5 calls have passed since
        // the count last restarted. Sooner than that, both the reference and the count are left as
        // they are.
        reference_ = no_reference;
        same_candidate_ = 0;
    }
    last_candidate_ = candidate;
    return reference_;
}

bool reference_genlock::process(genlock_settings* genlock, int hw, uint32_t* reg0)
{
    if (genlock == nullptr || reg0 == nullptr)
        return false;
    genlock->source = 0;
    // While this runs down, genlock is treated as off whatever the setting says.
    if (genlock_countdown_ > 0)
        --genlock_countdown_;
    bool enabled = genlock->on != 0 && genlock_countdown_ == 0;

    // Detection runs only while genlock is enabled, so its rings and counters stand still
    // otherwise.
    const int s = enabled ? detect_reference() : no_reference;
    const video_standard_row& reference = video_standard_row_of(s);
    const phase_offset offset = offset_for(s, hw);
    // A reference of another rate family cannot be followed, so it is handled like no reference at
    // all.
    if (reference.rate_family != raster_rate_family(context_) || s == no_reference || offset.reject)
        enabled = false;

    bool reconfigured = false;
    // Loading the clock blocks for 300 ms and restarts the PLL, so it is done only for a new
    // reference or a pending request. The return value tells the caller that it happened in this
    // call.
    if (enabled && (s != clock_loaded_ || clock_config_pending_)) {
        configure_clock(s);
        clock_loaded_ = s;
        clock_config_pending_ = false;
        reconfigured = true;
    }

    // The added values use separate bits, so adding works like OR. A progressive reference with an
    // interlaced raster and no 3G mode gives 5 + 0x10 + 2 + 0x20 = 0x37.
    uint32_t flags = enabled ? 5u : 0u;
    if (enabled) {
        if (!reference.frame_interlaced)
            flags += 0x10u;
        if (raster_interlaced(context_))
            flags += 2u;
    }
    flags += reference.timing().mode_3g() ? 0x40u : 0x20u;
    uint32_t* status = reg0 + video_io_reg::genlock_status;
    status[0] = flags;
    status[1] = 0;
    status[5] = 2;

    // n and m are the negative ends of the horizontal and vertical ranges; positions run from
    // there up to 0.
    const int32_t n = static_cast<int32_t>(reg0[3]);
    const int32_t m = static_cast<int32_t>(reg0[5]);
    genlock->h_phase = wrap_phase(genlock->h_phase, n);
    genlock->v_phase = wrap_phase(genlock->v_phase, m);

    // With n = -2199, no user phase and an offset of -390, this is -2199 + 100 + 390 = -1709,
    // already in range. The vertical position without phase or offset is m + 1.
    const int32_t h = wrap_into(int64_t(n) + 100 - (int64_t(genlock->h_phase) + offset.h), n);
    const int32_t v = wrap_into(int64_t(m) + 1 - (int64_t(genlock->v_phase) + offset.v), m);
    reg0[video_io_reg::reference_h_phase] = static_cast<uint32_t>(h);
    reg0[video_io_reg::reference_v_phase] = static_cast<uint32_t>(v);

    // Status words 2 and 3 hold a window of 10 either side of h, wrapped at the line ends, and p
    // is the line on which the window starts.
    int64_t a = int64_t(h) - 10;
    int64_t b = int64_t(h) + 10;
    int64_t p = v;
    // With n = -2199 and h = -2195, a is -2205 and wraps to -5 on the line before. If that line
    // falls below m, it wraps to 0.
    if (a < n) {
        a -= int64_t(n) - 1;
        p -= 1;
        if (p < m)
            p -= int64_t(m) - 1;
    }
    // With n = -2199 and h = -5, b is 5 and wraps to -2195.
    if (b > 0)
        b += int64_t(n) - 1;
    status[2] = static_cast<uint32_t>(saturate_int32(a));
    status[3] = static_cast<uint32_t>(saturate_int32(b));
    status[4] = static_cast<uint32_t>(saturate_int32(p));
    return reconfigured;
}

int reference_genlock::clock_config_type(int s, int rate_family)
{
    const int type = video_standard_row_of(s).clock_config;
    // A type of 0 in the standard's row means it names none, and the raster's rate family then
    // decides.
    if (type != 0)
        return type;
    return rate_family == 59 ? 13 : 12;
}

void reference_genlock::configure_clock(int s)
{
    const int type = clock_config_type(s, raster_rate_family(context_));
    std::printf("doing si5355 set config[%d]\n", type);
    // The order matters: the clock is loaded, given 300 ms, and only then is the PLL restarted.
    // Without a driver the load is skipped but the wait and the restart still take place.
    if (system_ != nullptr)
        system_->si5344_set_config(type);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gtx_pll_restart();
    arm_gtx_pll_start();
}
