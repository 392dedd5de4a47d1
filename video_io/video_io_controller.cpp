#include "video_io/video_io_controller.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "board/sleep_ms.h"
#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "state/video_format.h"
#include "state/switcher_state.h"

namespace {
int gtx_pll_countdown = gtx_pll_start_fields;
}

void arm_gtx_pll_start() { gtx_pll_countdown = gtx_pll_start_fields; }

int& gtx_pll_start_countdown() { return gtx_pll_countdown; }

namespace {

constexpr int gpio_rx_reset_a = 9;
constexpr int gpio_rx_reset_b = 203;

const char* health(bool ok) { return ok ? "ok" : "failed"; }

}  // namespace

video_io_controller::video_io_controller() : config_(&accessor_)
{
    accessor_.fpIicRead = fpIicRead;
    accessor_.fpIicWrite = fpIicWrite;
    hdmi_connected_[0] = hdmi_connected_[1] = hdmi_connected_[2] = 0;
    std::memcpy(edid_1080_, edid::image_1080, edid::size);
    std::memcpy(edid_720_, edid::image_720(), edid::size);
}

void video_io_controller::initialise(system_driver* sys, const driver_context* context,
                                     inputs_section* inputs, outputs_section* outputs,
                                     uint32_t* reg1, uint32_t* reg0)
{
    if (context != nullptr && context->product != nullptr) {
        product_line_ = context->product->product_line;
        variant_ = context->product->variant;
    }
    small_model_ = small_model(variant_);
    context_ = context;
    system_ = sys;
    genlock_.initialise(sys, context);
    accessor_.i2c = sys != nullptr ? &sys->i2c : nullptr;

    if (inputs != nullptr) {
        for (int i = 0; i < 16; ++i) {
            input_slot& slot = inputs->input[i];
            slot.proc_amp.black_level = 0.0f;
            slot.proc_amp.chroma_gain = 1.0f;
            slot.proc_amp.white_level = 100.0f;
            slot.mode = 0;
            debounce_[i] = 0;
        }
    }
    if (outputs != nullptr) {
        int32_t* sources = outputs->multi_image[0].label_source;
        sources[0] = 23;
        sources[1] = 22;
        sources[2] = 21;
        sources[3] = 19;
    }

    if (sys != nullptr)
        sys->get_version();
    std::puts("Done get_version");

    init_hdmi_inputs(sys, reg1);

    if (reg1 != nullptr && reg0 != nullptr) {
        for (int i = 0; i < input_count; ++i) {
            const uint32_t s = switcher_store_address(2 * i);
            reg1[still_store_word(still_store_reg::input_stores) + i] = s;
            reg1[still_store_word(still_store_reg::input_stores) + 16 + i] = s | video_io_reg::store_bit;
            const uint32_t a = input_store_address(4 * i);
            reg0[video_io_reg::input_store_base + i] = a;
            reg0[video_io_reg::input_format + 1 + 5 * i] = a | video_io_reg::store_bit;
        }
        init_output_registers(reg1);
    }
    geometry_.initialise(&raster_);

    capture_.reset();

    if (reg0 != nullptr) {
        for (int i = 0; i < sdi_inputs; ++i)
            write_sdi_timing(reg0 + video_io_reg::sdi_timing + 15 * i, std_1080p59_94);
    }
    std::printf("HDMI chips: in 0 %s, in 1 %s, in 2 %s, in 3 %s\n", health(rx_healthy_[0]),
                health(rx_healthy_[1]), health(rx_healthy_[2]), health(rx_healthy_[3]));
}

void video_io_controller::clear_held_inputs(inputs_section* inputs)
{
    if (inputs == nullptr)
        return;
    for (int i = 0; i < input_count; ++i) {
        if (inputs->input[i].presence_mode == presence_hold)
            inputs->input[i].presence_mode = presence_normal;
    }
}

void video_io_controller::Set_output_stds(const hardware_standard_row& h, bool rate_1001,
                                          uint32_t* reg0, uint32_t* reg1)
{
    hardware_standard_ = h.column;
    rate_1001_ = rate_1001;
    sd_output_ = h.sd();
    mode_3g_ = h.mode_3g();
    hdmi_reinit_ = true;
    input_recheck_ = true;
    genlock_.standard_changed();
    std::printf("Set_output_stds, 3g_mode: %d, sd_mode: %d\n", mode_3g_ ? 1 : 0, sd_output_ ? 1 : 0);

    const uint32_t m = mode_3g_ ? 2u : (sd_output_ ? 1u : 0u);
    if (reg0 != nullptr && reg1 != nullptr) {
        reg0[video_io_reg::sdi_mode] = m;
        reg1[video_io_reg::sdi_out_mode] = 13;
        for (int k = 1; k <= 8; ++k) {
            reg0[video_io_reg::sdi_mode + k] = m;
            reg1[video_io_reg::sdi_out_mode + k] = m;
        }
    }

    // Progressive rasters: every field starts a frame.
    progressive_output_ = h.progressive();

    set_output_raster(h, reg1);
    init_hdmi_inputs(system_, reg1);
}

void video_io_controller::prepare_edids()
{
    const char* name = edid::model_name(product_line_, variant_);
    const uint8_t new_1080 = edid::set_model_name(edid_1080_, name);
    const uint8_t new_720 = edid::set_model_name(edid_720_, name);
    std::printf("EDID Checksum 1080p: Old: 0x%02x, New: 0x%02x\n",
                unsigned(edid_1080_[edid::checksum_offset]), unsigned(new_1080));
    std::printf("EDID Checksum 720p: Old: 0x%02x, New: 0x%02x\n",
                unsigned(edid_720_[edid::checksum_offset]), unsigned(new_720));
    edid_1080_[edid::checksum_offset] = new_1080;
    edid_720_[edid::checksum_offset] = new_720;
}

void video_io_controller::init_hdmi_inputs(system_driver* sys, uint32_t*)
{
    if (sys != nullptr) {
        sys->set_gpio(gpio_rx_reset_a, 0);
        sys->set_gpio(gpio_rx_reset_b, 0);
        sleep_ms(10);
        sys->set_gpio(gpio_rx_reset_a, 1);
        sys->set_gpio(gpio_rx_reset_b, 1);
        rx_healthy_[0] = sys->hdmi_rx_write(0, 0x1B, 1);
        rx_healthy_[2] = sys->hdmi_rx_write(2, 0x1B, 1);
        rx_healthy_[1] = rx_healthy_[3] = true;
        sleep_ms(5);
    }

    prepare_edids();
    const bool edid_720p = hardware_standard_row_of(hardware_standard_).is_720p();
    const uint8_t* chosen = edid_720p ? edid_720_ : edid_1080_;

    static const char* const names[hdmi_inputs] = {"HDMI In 0 Init", "HDMI In 1 Init",
                                                   "HDMI In 2 Init", "HDMI In 3 Init"};
    for (int n = 0; n < hdmi_inputs; ++n) {
        std::puts(names[n]);
        const bool ok = config_.init_receiver(true, hdmi_chip::rx0 + n, true, chosen);
        rx_healthy_[n] = rx_healthy_[n] && ok;
    }

    sleep_ms(100);
    if (sys != nullptr) {
        for (int n = 0; n < hdmi_inputs; ++n) {
            const bool written = sys->hdmi_rx_write(n, 0x20, 0xF0);
            const bool map_written = sys->hdmi_rx_map_write(n, 0x68, 0x6C, 0x56);
            rx_healthy_[n] = rx_healthy_[n] && written && map_written;
        }
    }
}

bool video_io_controller::init_hdmi_out(system_driver*, int n, uint32_t*)
{
    const int type = n == 1 ? hdmi_chip::tx1 : (n == 2 ? hdmi_chip::tx2 : hdmi_chip::tx0);
    std::printf("Init HDMI Out %d\n", n);
    const bool ok = fmc_imageon_hdmio_init(config_, true, type, false);
    std::printf("Init HDMI Out %d Done\n", n);
    hdmi_reinit_ = true;
    if (n >= 0 && n < hdmi_outputs) {
        tx_healthy_[n] = ok;
        ++hdmi_out_inits_[n];
    }
    if (!ok)
        std::printf("HDMI Out %d: chip did not answer\n", n);
    return ok;
}

bool video_io_controller::read_reg(int type, uint8_t address, uint8_t reg, uint8_t* value)
{
    config_.select_mux(type);
    return config_.read(address, reg, value);
}

bool video_io_controller::write_reg(int type, uint8_t address, uint8_t reg, uint8_t value)
{
    config_.select_mux(type);
    return config_.write(address, reg, value);
}

bool video_io_controller::is_frame_start()
{
    if (progressive_output_)
        return true;
    uint32_t status;
    {
        vxproc_fpga_guard lock;
        status = vxproc_read_status(fpga_switcher, fpga_status_index::frame_status);
    }
    return (status & 1u) == 0;
}

bool video_io_controller::process_field(system_section* system, inputs_section* inputs,
                                        outputs_section* outputs, uint32_t* reg1, uint32_t* reg0)
{
    if (system == nullptr || inputs == nullptr || outputs == nullptr || reg1 == nullptr ||
        reg0 == nullptr)
        return false;
    process_inputs(inputs, reg0, reg1);
    process_outputs(system, outputs, reg1);
    return process_genlock(&system->genlock, reg0);
}
