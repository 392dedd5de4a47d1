/*
 * Runs the three HDMI transmitter chips and fills the secondary output's register block. process
 * first lets service handle one chip in rotation: it reads hot plug, sets up a newly plugged chip,
 * and writes the standard's row and the colour mode where the cached row_ and colour_ differ. Then
 * secondary_output turns the secondary block off or rewrites it for the current standard.
 * standard_changed writes nothing itself; it records the standard and raises reinit_ for a later
 * turn.
 */
#include "video_io/hdmi_transmitters.h"
#include "board/console_lines.h"

#include <cstdio>

#include "board/vxproc_fpga_driver.h"
#include "state/switcher_state.h"
#include "state/video_standards.h"
#include "video_io/hdmi_io_config.h"
#include "video_io/hdmi_outputs.h"
#include "video_io/video_io_registers.h"

namespace {

constexpr uint8_t tx_address = 0x39;

// Words of the secondary output's record after its window words.
namespace sec {
constexpr int flags = 40;
constexpr uint32_t flag_set_up = 1u << 0;
constexpr uint32_t flag_on = 1u << 2;
constexpr uint32_t flag_alternate_sync = 1u << 3;
constexpr int timing = 41;
constexpr uint32_t timing_rate_1001 = 1u << 4;
// Starts right after the twelve timing words, 41 to 52. These words are copied from the main
// output on each active call, and the first is then adjusted.
constexpr int main_copy = 53;
constexpr int main_copy_words = 9;
// Bits of its window flags word (window_reg::flags).
constexpr uint32_t window_flag_on = 1u << 2;
constexpr uint32_t window_flag_1080i = 1u << 5;
}  // namespace sec

// The window's source and output rectangles and its inner rectangle. The
// secondary output takes words 13 to 16 as output first and end pixel and
// first and end line (word 14, shown, holds the end pixel).
struct secondary_window {
    int32_t src_end_pixel, src_end_line;
    int32_t out_end_pixel, out_end_line;
    int32_t inner_end_pixel;
};

// Only the rectangles are written. The source's first line, the scaling steps and the flags keep
// their values, so the caller has to set those separately.
void put_window(uint32_t* w, const secondary_window& r)
{
    w[window_reg::inner_rect + 0] = 0;
    w[window_reg::inner_rect + 1] = static_cast<uint32_t>(r.inner_end_pixel);
    w[window_reg::inner_rect + 2] = 0;
    w[window_reg::inner_rect + 3] = static_cast<uint32_t>(-1);
    w[window_reg::src_first_pixel] = 1;
    w[window_reg::src_end_pixel] = static_cast<uint32_t>(r.src_end_pixel);
    w[window_reg::src_end_line] = static_cast<uint32_t>(r.src_end_line);
    w[window_reg::out_first_pixel] = 0;
    w[window_reg::shown] = static_cast<uint32_t>(r.out_end_pixel);
    w[window_reg::out_first_line] = 0;
    w[window_reg::out_last_line] = static_cast<uint32_t>(r.out_end_line);
}

void put(uint32_t* w, int i, int32_t v) { w[i] = static_cast<uint32_t>(v); }

void write_secondary_timing(uint32_t* block, int config)
{
    for (int k = 0; k < hdmi_out_tables::secondary_timing_words; ++k)
        put(block, sec::timing + k, hdmi_out_tables::secondary_timing_word(config, k));
}

}  // namespace

void hdmi_transmitters::init_registers(uint32_t* reg1)
{
    const uint32_t base = switcher_store_address(52);
    reg1[still_store_word(still_store_reg::hdmi_store)] = base;
    // The word 16 further on takes the same store address with store_bit added.
    reg1[still_store_word(still_store_reg::hdmi_store) + 16] = base | video_io_reg::store_bit;
    // The bits are ORed in because the control words are shared: the picture capture switches its
    // own enable bit in output_control_a.
    reg1[still_store_word(still_store_reg::output_control_a)] |= video_io_reg::secondary_on_bit;
    reg1[still_store_word(still_store_reg::output_control_b)] |= video_io_reg::secondary_on_bit;
    // The pointer is kept for later calls, so reg1 must stay valid. secondary_output works the
    // address out itself if this has not run.
    output_block_ = reg1 + reg1_block::secondary_output;
    uint32_t* w = output_block_;
    write_secondary_timing(w, 4);
    // The window off, then at rest: of the off pattern only the words the
    // rest does not rewrite are written (the image goes out after this).
    put(w, window_reg::src_first_line, 1);
    put(w, window_reg::h_step, 4096);
    put(w, window_reg::v_step, 4096);
    put(w, window_reg::zero_12, 0);
    put_window(w, {1919, 1080, 2559, 719, 2559});
    w[window_reg::flags] |= sec::window_flag_on;
}

void hdmi_transmitters::standard_changed(const hardware_standard_row& h, bool rate_1001)
{
    // Only the column number is kept; secondary_output looks the full row up from it when it needs
    // one.
    hardware_standard_ = h.column;
    rate_1001_ = rate_1001;
    mode_3g_ = h.mode_3g();
    reinit_ = true;
}

void hdmi_transmitters::set_raster(const video_format& format, const hardware_standard_row& h)
{
    raster_ = format;
    if (h.mode_3g()) {
        raster_.width = 1280.0f;
        raster_.height = 720.0f;
    }
    // Computed after the 3G override, so that the reciprocals belong to the size in use, such as
    // 1/1280 rather than 1/1920.
    raster_.inv_width = 1.0f / raster_.width;
    raster_.inv_height = 1.0f / raster_.height;
}

bool hdmi_transmitters::init(int n)
{
    // A number other than 1 or 2 selects tx0, but only 0 to 2 update the health and the count. The
    // count covers attempts, failed ones included.
    const int type = n == 1 ? hdmi_chip::tx1 : (n == 2 ? hdmi_chip::tx2 : hdmi_chip::tx0);
    console_line::hdmi_out_init.print(n);
    const bool ok = fmc_imageon_hdmio_init(config_, true, type, false);
    console_line::hdmi_out_done.print(n);
    // The next connected transmitter's turn then writes its standard row after the set-up.
    reinit_ = true;
    if (n >= 0 && n < count) {
        healthy_[n] = ok;
        ++inits_[n];
    }
    if (!ok)
        std::printf("HDMI Out %d: chip did not answer\n", n);
    return ok;
}

void hdmi_transmitters::service(outputs_section* outputs)
{
    const int n = next_;
    next_ = (next_ + 1) % count;
    outputs->hdmi_out[n].mode = 1;

    uint8_t status = 0;
    if (config_.read_chip(hdmi_chip::tx0 + n, tx_address, 0x42, &status)) {
        const bool plugged = (status & 0x40) != 0;
        if (plugged) {
            connected_[n] = 1;
            // Set-up runs only on the change from unplugged to plugged. hot_plug_ starts false, so
            // a display already attached at start-up also counts as a change.
            if (!hot_plug_[n]) {
                console_line::hdmi_out_hot_plug.print(n);
                (void)init(n);  // records the chip's health
                reinit_ = true;
            }
        } else {
            connected_[n] = 0;
        }
        hot_plug_[n] = plugged;
    } else {
        // No answer: keep what was known.
        healthy_[n] = false;
    }

    if (connected_[n]) {
        const int row = hdmi_out_tables::row_for_standard(hardware_standard_);
        // reinit_ is one flag that the first connected chip uses up, so the others depend on this
        // comparison to notice a new standard in their own turns. row_ starts at -1, which makes
        // each chip's first connected turn write its row.
        if (row != row_[n]) {
            reinit_ = true;
            row_[n] = row;
        }
        if (reinit_) {
            std::printf("new hdmi out std, hdmi: %d\n", n);
            hdmi_pair pairs[hdmi_out_tables::max_row_pairs];
            hdmi_out_tables::transmitter_row(row, pairs);
            // All transmitters answer at the same tx_address, so the mux must select the chip
            // before any write.
            config_.select_mux(hdmi_chip::tx0 + n);
            // A failed write is printed; the hot-plug read above tracks the chip.
            for (const hdmi_pair* p = pairs; p->reg != 255; ++p)
                (void)config_.write(tx_address, static_cast<uint8_t>(p->reg), static_cast<uint8_t>(p->value));
            reinit_ = false;
            // Forgetting the colour mode makes the block below send it again in this same turn,
            // after the row.
            colour_[n] = -1;
        }
    }

    int mode = outputs->hdmi_colour_mode;
    // Limited before the comparison, so that an out-of-range mode is cached as 0 and does not
    // cause a write on each turn.
    if (mode < 0 || mode >= hdmi_out_tables::colour_modes)
        mode = 0;
    if (mode != colour_[n]) {
        const hdmi_pair* pairs = hdmi_out_tables::colour_mode_pairs(mode);
        config_.select_mux(hdmi_chip::tx0 + n);
        for (int k = 0; k < hdmi_out_tables::colour_registers; ++k)
            (void)config_.write(tx_address, static_cast<uint8_t>(pairs[k].reg), static_cast<uint8_t>(pairs[k].value));
        colour_[n] = mode;
    }
}

void hdmi_transmitters::secondary_output(int format, uint32_t* reg1)
{
    uint32_t* block = output_block_ != nullptr ? output_block_ : reg1 + reg1_block::secondary_output;
    uint32_t& control_a = reg1[still_store_word(still_store_reg::output_control_a)];
    uint32_t& control_b = reg1[still_store_word(still_store_reg::output_control_b)];
    if (format < secondary_off || format > secondary_1080p_half)
        format = secondary_off;

    // secondary_start_ lets the first call through to the full set-up even when the output should
    // be off; the next call then switches it off.
    if (!secondary_start_ && !(mode_3g_ && format != secondary_off)) {
        block[sec::flags] = 0;
        control_a &= ~video_io_reg::secondary_on_bit;
        // -1 marks the output as already off, so the PLL is restarted once on switching off and
        // not on each idle call.
        if (secondary_config_ != -1) {
            secondary_config_ = -1;
            gtx_pll_restart();
            arm_gtx_pll_start();
        }
        return;
    }

    // A plain assignment, so flag_set_up is dropped while the block is rewritten and comes back
    // only as the last step.
    block[sec::flags] = sec::flag_on;
    secondary_start_ = false;
    const hardware_standard_row& h = hardware_standard_row_of(hardware_standard_);
    const int c = hdmi_out_tables::secondary_config(h, format);
    if (format == secondary_720p || format == secondary_1080p_half)
        block[sec::flags] |= sec::flag_alternate_sync;
    write_secondary_timing(block, c);
    // The timing words were just written afresh, so the bit disappears by itself when the rate is
    // no longer 1001.
    if (rate_1001_)
        block[sec::timing] |= sec::timing_rate_1001;

    // The programme scaled into the secondary raster, with a thin border;
    // then the fixed rectangles of the format over what the geometry wrote.
    pinp_tile tile{};
    // 1280 by 720 is two thirds of 1920 by 1080 in both directions.
    tile.space.size = format == secondary_720p ? 2.0f / 3.0f : 1.0f;
    tile.border_width.all = 2.0f;
    tile.border.colour_1 = {0.0f, 50.0f, 50.0f};
    geometry_.calc_window(tile, true, false, true, false, block);
    // The ends are inclusive: lines stop at 719, at 539 for one field of 1080i, or at 1079. The
    // inner end pixels are twice the width less one, 2559 for 1280 and 3839 for 1920.
    if (format == secondary_720p)
        put_window(block, {1920, 1080, 2559, 719, 2559});
    else
        put_window(block, {1920, 1081, 3836, format == secondary_1080i ? 539 : 1079, 3839});
    block[window_reg::flags] |= sec::window_flag_on;
    if (format == secondary_1080i)
        block[window_reg::flags] |= sec::window_flag_1080i;

    control_a |= video_io_reg::secondary_on_bit;
    control_b |= video_io_reg::secondary_on_bit;
    // After the output was off, secondary_config_ is -1 and this is true. While the configuration
    // and rate stay the same, the PLL is left running.
    const bool changed = c != secondary_config_ || rate_1001_ != secondary_1001_;
    if (changed) {
        gtx_pll_restart();
        arm_gtx_pll_start();
        secondary_config_ = c;
        secondary_1001_ = rate_1001_;
    }
    for (int k = 0; k < sec::main_copy_words; ++k)
        block[sec::main_copy + k] = reg1[video_io_reg::main_output_timing + k];
    uint32_t first = block[sec::main_copy] & ~31u;
    static constexpr uint32_t add[2][4] = {{0, 7, 2, 29}, {0, 9, 3, 30}};
    // The low five bits were cleared above and the largest addition is 30, so it fits there
    // without a carry. The row follows 50 Hz and the column the format, which was limited above: a
    // 50 Hz standard with format 2 adds 3.
    if (h.mode_3g())
        first += add[h.fifty_hz ? 1 : 0][format];
    block[sec::main_copy] = first;
    // The call that makes the change writes the real word, the next 200 calls force it to 0, and
    // the one after lets it through again. A further change restarts the count.
    if (changed) {
        secondary_hold_ = 200;
    } else if (secondary_hold_ > 0) {
        --secondary_hold_;
        block[sec::main_copy] = 0;
    }
    block[sec::flags] |= sec::flag_set_up;
}

void hdmi_transmitters::process(outputs_section* outputs, int secondary_format, uint32_t* reg1)
{
    service(outputs);
    secondary_output(secondary_format, reg1);
}
