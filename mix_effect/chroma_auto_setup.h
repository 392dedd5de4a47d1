// The chroma keyer auto setup: finds the dominant background colour of a
// keyer's fill picture and writes chroma key settings for it.
//
// Requested with message 22 {keyer}; the field job's state machine hands
// the request to switcher_command_thread, which writes fixed settings
// (source 0, the colour matte) or asks for a capture of the fill source
// (message 32, answered with 23), grabs it, builds a chroma histogram of the
// keyer's mask area and analyses it. Every request is answered with 24.
#pragma once

#include <cstdint>

#include "state/video_format.h"
#include "state/switcher_state.h"

class vxproc_switcher_driver;
class vxproc_still_driver;

namespace chroma_auto {

// States of the setup.
constexpr int idle = 0;
constexpr int waiting_capture = 1;
constexpr int captured = 2;
constexpr int busy = 3;

// Frame starts the field job waits for the capture before it gives up and
// answers 24.
constexpr int capture_wait_frames = 300;
// Frame starts after which a 24 still at the mailbox head (its requester
// gave up) is dropped.
constexpr int stale_done_frames = 250;

constexpr int histogram_size = 256;
constexpr int histogram_ints = histogram_size * histogram_size;
// The three histograms, indexed [Cr8][Cb8].
enum histogram_id : int { pair_count = 0, smoothed = 1, luma_sum = 2 };

// Pairs whose Cb or Cr lies this close to 128 carry no colour.
constexpr int neutral_band = 8;

// The keyer record of a keyer number (0 to 3 M/E 1 keyers, 6 and 7 M/E 2
// keyers 1 and 2); null for any other number.
keyer* keyer_of(switcher_section* sw, int number);

// The analysis rectangle: lines of one field, words of a pair-word line
// (one word per pixel). Empty when nothing of the picture lies inside.
struct area {
    int top;
    int bottom;  // exclusive
    int left;    // first pair word (even)
    int count;   // pair words (even)
    bool empty() const { return bottom <= top || count <= 0; }
};
// The keyer's mask in percent over the raster (whether or not the mask is
// on), clamped to the picture.
area analysis_area(const key_mask& mask, const video_format& raster);
// Lines and line length of the analysed field.
int field_lines(const video_format& raster);
int line_length(const video_format& raster);

// Zeroes the pair counter and the three histograms.
void setup_init();
// Counts one line of pair words ((Y0 << 16 | Cb), (Y1 << 16 | Cr), ...) of
// the area into the histograms.
void count_line(const uint32_t* pairs, const area& a);
int32_t pairs_counted();

struct settings {
    float hue;
    float value;
    float ramp_end;
    float ramp_start;
};
// Smoothing, peak, target hue and luma, ramp and the two searches.
settings analyse();
// Writes the analysed settings and the common ones into the keyer.
void write_analysed(keyer& k, const settings& s);
// The fixed settings of source 0 (hue, value 0) or the colour matte.
void write_fixed(keyer& k, const settings& s);

// --- the running setup ----------------------------------------------------------------
int state();
void set_state(int s);
int32_t* histogram(int n);  // null before allocate()
// Allocates the histograms once (kept for the process).
void allocate();
// Starts switcher_command_thread once.
void start_worker();
// The still driver whose grab the worker reads; the switcher driver whose
// source maps and raster it uses.
void set_still_driver(vxproc_still_driver* still);
void set_switcher_driver(vxproc_switcher_driver* driver);
void forget_switcher_driver(vxproc_switcher_driver* driver);
// Per frame start, from the chroma keyer step.
void field_step(vxproc_switcher_driver* driver, switcher_section* sw);
// Puts the state machine and its counters back to their start values.
void reset();

}  // namespace chroma_auto

// The worker's half: runs on switcher_command_thread for the keyer number the
// field job handed over.
void do_chroma_keyer_auto_setup(switcher_section* sw, int keyer);
