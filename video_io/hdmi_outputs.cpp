// Per-field output work of the video I/O controller: output crosspoints,
// the HDMI transmitters and the 3G secondary output.
#include <cstdio>

#include "board/vxproc_fpga_driver.h"
#include "mix_effect/crosspoint_maps.h"
#include "video_io/hdmi_outputs.h"
#include "video_io/video_io_controller.h"
#include "state/switcher_state.h"

namespace hdmi_out_tables {

namespace {

struct row_values {
    uint8_t a, b, c, d, e, f, g, h, i, v;
};
constexpr row_values rows[transmitter_rows] = {
    {0x16, 0x02, 0xC0, 0x10, 0x00, 0xE9, 0x0F, 0x43, 0x80, 0x10},  // 1080p60/59.94, no 0x35
    {0x16, 0x02, 0xC0, 0x08, 0x2F, 0xD4, 0x0F, 0x21, 0xC0, 0x05},  // 1080i60/59.94
    {0x84, 0x02, 0xC0, 0x10, 0x2F, 0xE9, 0x0F, 0x43, 0x80, 0x1F},  // 1080p50
    {0x84, 0x02, 0xC0, 0x08, 0x2F, 0xD4, 0x0F, 0x21, 0xC0, 0x14},  // 1080i50
    {0x16, 0x02, 0xC0, 0x10, 0x2F, 0xE9, 0x0F, 0x43, 0x80, 0x22},  // 1080p30/29.97
    {0x84, 0x02, 0xC0, 0x10, 0x2F, 0xE9, 0x0F, 0x43, 0x80, 0x21},  // 1080p25
    {0x1B, 0x82, 0x80, 0x14, 0x40, 0xD9, 0x0A, 0x2D, 0x00, 0x04},  // 720p60/59.94
    {0x6E, 0x02, 0x80, 0x14, 0x40, 0xD9, 0x0A, 0x2D, 0x00, 0x13},  // 720p50
};

constexpr int32_t secondary_timing[secondary_timing_words][secondary_configs] = {
    {0, 1, 2, 3, 6, 7, 4, 5, 8, 9, 0},
    {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1},
    {-2199, -2639, -2199, -2639, -2199, -2639, -1649, -1979, -1319, -1099, -219},
    {-1920, -1920, -1920, -1920, -1920, -1920, -1280, -1280, -960, -960, -192},
    {-1124, -1124, -1124, -1124, -1124, -1124, -749, -749, -2249, -2249, -112},
    {-4, -4, -2, -2, -4, -4, -3, -3, 0, 0, -112},
    {-1084, -1084, -1105, -1105, -1084, -1084, -723, -723, -1080, -1080, -112},
    {-1125, -1125, -565, -565, -1125, -1125, -3, -3, -1125, -1125, -112},
    {-1125, -1125, -542, -542, -1125, -1125, -723, -723, -2205, -2205, -112},
    {-1125, -1125, -562, -562, -1125, -1125, -750, -750, -2250, -2250, -56},
    {-2191, -2631, -2191, -2631, -2191, -2631, -1641, -1971, -1391, -1091, -2},
    {-1124, -1124, -1124, -1124, -1124, -1124, -744, -744, -1121, -1121, -2},
};

constexpr hdmi_pair colour_pairs[colour_modes][colour_registers] = {
    {{0x16, 0x1D}, {0x18, 0xAC}, {0x55, 0x11}, {0x56, 0xA8}, {0x57, 0x84}, {0x59, 0x00}},
    {{0x16, 0x9D}, {0x18, 0x4C}, {0x55, 0x31}, {0x56, 0xA8}, {0x57, 0x84}, {0x59, 0x00}},
    {{0x16, 0x1D}, {0x18, 0x4C}, {0x55, 0x51}, {0x56, 0xA8}, {0x57, 0x84}, {0x59, 0x00}},
};

}  // namespace

int transmitter_row(int row, hdmi_pair* out)
{
    if (row < 0 || row >= transmitter_rows)
        row = 0;
    const row_values& r = rows[row];
    int n = 0;
    auto put = [&](int reg, int value) { out[n++] = {reg, value}; };
    put(0x41, 0x12); put(0x98, 0x03); put(0x9A, 0xE0); put(0x9C, 0x30); put(0x9D, 0x01);
    put(0xA2, 0xA4); put(0xA3, 0xA4); put(0xE0, 0xD0); put(0xF9, 0x00); put(0x15, 0x22);
    put(0x16, 0x1C); put(0x17, 0x06);
    put(0x30, r.a); put(0x31, r.b); put(0x32, r.c); put(0x33, r.d); put(0x34, 0x05);
    if (row != 0)
        put(0x35, r.e);
    put(0x36, r.f); put(0x37, r.g); put(0x38, 0x00); put(0x39, r.h); put(0x3A, r.i);
    put(0xD7, r.a); put(0xD8, r.b); put(0xD9, r.c); put(0xDA, r.d); put(0xDB, 0x05);
    put(0xBA, 0x60); put(0x44, 0x79); put(0x48, 0x00); put(0x4A, 0xC0); put(0x3B, 0x40);
    put(0x3C, r.v); put(0x55, 0x11); put(0x57, 0x04);
    if (row == 2)
        put(0x57, 0x00);
    put(0x56, 0xA8); put(0x4A, 0x80); put(0xAF, 0x16); put(0xD0, 0x00); put(0xD5, 0x00);
    put(0x97, 0x40);
    put(255, 0);
    return n;
}

int row_for_standard(int h)
{
    switch (h) {
    case hw_1080p50: return 2;
    case hw_1080i60: return 1;
    case hw_1080i50: return 3;
    case hw_1080p30: return 4;
    case hw_1080p25: return 5;
    case hw_720p60: return 6;
    case hw_720p50: return 7;
    default: return 0;
    }
}

const hdmi_pair* colour_mode_pairs(int mode)
{
    return colour_pairs[mode >= 0 && mode < colour_modes ? mode : 0];
}

int secondary_config(const hardware_standard_row& h, int format)
{
    // By format: off, 720p, 1080i, half-rate 1080p; at 60 Hz and at 50 Hz.
    static constexpr int by_format[2][4] = {{0, 6, 2, 4}, {0, 7, 3, 5}};
    if (!h.mode_3g())
        return 4;
    return format >= secondary_off && format <= secondary_1080p_half
               ? by_format[h.fifty_hz ? 1 : 0][format]
               : 0;
}

int32_t secondary_timing_word(int config, int word)
{
    if (config < 0 || config >= secondary_configs || word < 0 || word >= secondary_timing_words)
        return 0;
    return secondary_timing[word][config];
}

}  // namespace hdmi_out_tables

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

void video_io_controller::init_output_registers(uint32_t* reg1)
{
    const uint32_t base = switcher_store_address(52);
    reg1[still_store_word(still_store_reg::hdmi_store)] = base;
    reg1[still_store_word(still_store_reg::hdmi_store) + 16] = base | video_io_reg::store_bit;
    reg1[still_store_word(still_store_reg::output_control_a)] |= video_io_reg::secondary_on_bit;
    reg1[still_store_word(still_store_reg::output_control_b)] |= video_io_reg::secondary_on_bit;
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

void video_io_controller::set_output_raster(const hardware_standard_row& h, uint32_t*)
{
    raster_ = (context_ != nullptr && context_->format != nullptr) ? *context_->format
                                                                    : unit_video_format();
    if (h.mode_3g()) {
        raster_.width = 1280.0f;
        raster_.height = 720.0f;
    }
    raster_.inv_width = 1.0f / raster_.width;
    raster_.inv_height = 1.0f / raster_.height;
}

void video_io_controller::service_transmitter(outputs_section* outputs)
{
    const int n = tx_next_;
    tx_next_ = (tx_next_ + 1) % hdmi_outputs;
    outputs->hdmi_out[n].mode = 1;

    uint8_t status = 0;
    if (read_reg(hdmi_chip::tx0 + n, tx_address, 0x42, &status)) {
        const bool plugged = (status & 0x40) != 0;
        if (plugged) {
            hdmi_connected_[n] = 1;
            if (!tx_hot_plug_[n]) {
                std::printf("HPD detected - initialising hdmi out[%d]\n", n);
                (void)init_hdmi_out(system_, n, nullptr);  // records the chip's health
                hdmi_reinit_ = true;
            }
        } else {
            hdmi_connected_[n] = 0;
        }
        tx_hot_plug_[n] = plugged;
    } else {
        // No answer: keep what was known.
        tx_healthy_[n] = false;
    }

    if (hdmi_connected_[n]) {
        const int row = hdmi_out_tables::row_for_standard(hardware_standard_);
        if (row != tx_row_[n]) {
            hdmi_reinit_ = true;
            tx_row_[n] = row;
        }
        if (hdmi_reinit_) {
            std::printf("new hdmi out std, hdmi: %d\n", n);
            hdmi_pair pairs[hdmi_out_tables::max_row_pairs];
            hdmi_out_tables::transmitter_row(row, pairs);
            config_.select_mux(hdmi_chip::tx0 + n);
            // A failed write is printed; the hot-plug read above tracks the chip.
            for (const hdmi_pair* p = pairs; p->reg != 255; ++p)
                (void)config_.write(tx_address, static_cast<uint8_t>(p->reg), static_cast<uint8_t>(p->value));
            hdmi_reinit_ = false;
            tx_colour_[n] = -1;
        }
    }

    int mode = outputs->hdmi_colour_mode;
    if (mode < 0 || mode >= hdmi_out_tables::colour_modes)
        mode = 0;
    if (mode != tx_colour_[n]) {
        const hdmi_pair* pairs = hdmi_out_tables::colour_mode_pairs(mode);
        config_.select_mux(hdmi_chip::tx0 + n);
        for (int k = 0; k < hdmi_out_tables::colour_registers; ++k)
            (void)config_.write(tx_address, static_cast<uint8_t>(pairs[k].reg),
                                static_cast<uint8_t>(pairs[k].value));
        tx_colour_[n] = mode;
    }
}

void video_io_controller::secondary_output(int format, uint32_t* reg1)
{
    uint32_t* block = output_block_ != nullptr ? output_block_ : reg1 + reg1_block::secondary_output;
    uint32_t& control_a = reg1[still_store_word(still_store_reg::output_control_a)];
    uint32_t& control_b = reg1[still_store_word(still_store_reg::output_control_b)];
    if (format < secondary_off || format > secondary_1080p_half)
        format = secondary_off;

    if (!secondary_start_ && !(mode_3g_ && format != secondary_off)) {
        block[sec::flags] = 0;
        control_a &= ~video_io_reg::secondary_on_bit;
        if (secondary_config_ != -1) {
            secondary_config_ = -1;
            gtx_pll_restart();
            arm_gtx_pll_start();
        }
        return;
    }

    block[sec::flags] = sec::flag_on;
    secondary_start_ = false;
    const hardware_standard_row& h = hardware_standard_row_of(hardware_standard_);
    const int c = hdmi_out_tables::secondary_config(h, format);
    if (format == secondary_720p || format == secondary_1080p_half)
        block[sec::flags] |= sec::flag_alternate_sync;
    write_secondary_timing(block, c);
    if (rate_1001_)
        block[sec::timing] |= sec::timing_rate_1001;

    // The programme scaled into the secondary raster, with a thin border;
    // then the fixed rectangles of the format over what the geometry wrote.
    pinp_tile tile{};
    tile.space.size = format == secondary_720p ? 2.0f / 3.0f : 1.0f;
    tile.border_width.all = 2.0f;
    tile.border.colour_1 = {0.0f, 50.0f, 50.0f};
    geometry_.calc_window(tile, true, false, true, false, block);
    if (format == secondary_720p)
        put_window(block, {1920, 1080, 2559, 719, 2559});
    else
        put_window(block, {1920, 1081, 3836, format == secondary_1080i ? 539 : 1079, 3839});
    block[window_reg::flags] |= sec::window_flag_on;
    if (format == secondary_1080i)
        block[window_reg::flags] |= sec::window_flag_1080i;

    control_a |= video_io_reg::secondary_on_bit;
    control_b |= video_io_reg::secondary_on_bit;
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
    if (h.mode_3g())
        first += add[h.fifty_hz ? 1 : 0][format];
    block[sec::main_copy] = first;
    if (changed) {
        secondary_hold_ = 200;
    } else if (secondary_hold_ > 0) {
        --secondary_hold_;
        block[sec::main_copy] = 0;
    }
    block[sec::flags] |= sec::flag_set_up;
}

void video_io_controller::process_outputs(system_section* system, outputs_section* outputs,
                                          uint32_t* reg1)
{
    if (system == nullptr || outputs == nullptr || reg1 == nullptr)
        return;
    auto code = [&](int32_t source) {
        return static_cast<uint32_t>(crosspoint::output_code(source, small_model_));
    };
    for (int k = 0; k < 4; ++k)
        reg1[video_io_reg::aux_source + k] = code(outputs->aux_source[k]);
    reg1[video_io_reg::sdi_out_1] = reg1[video_io_reg::sdi_out_1 + 2] = code(outputs->sdi_source[0]);
    reg1[video_io_reg::sdi_out_2] = reg1[video_io_reg::sdi_out_2 + 2] = code(outputs->sdi_source[1]);
    for (int n = 0; n < hdmi_outputs; ++n)
        reg1[video_io_reg::hdmi_out_source + n] = code(outputs->hdmi_out[n].source);
    reg1[video_io_reg::capture_source] = static_cast<uint32_t>(capture_.source() & 31);

    service_transmitter(outputs);
    secondary_output(system->secondary_output_format, reg1);
}
