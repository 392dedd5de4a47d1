/*
 * Turns the hardware standard in force into flags, tells which field starts a frame, and loads the
 * clock generator configuration for a user standard. Set_output_stds sets the progressive flag
 * that is_frame_start reads; only when that flag is clear does the test go to the switcher FPGA.
 * configure_clock works from a user standard, a different numbering from the hardware one.
 * initialise supplies the context and the board pointer that configure_clock uses, and that
 * pointer is shared by the whole file.
 */
#include "engine/video_io_controller.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "engine/main_driver.h"
#include "engine/video_format.h"
#include "state/switcher_state.h"

namespace {

// Chip accesses of the controller go through the board object that
// initialise publishes here.
system_driver* unit_system = nullptr;

constexpr int held_inputs = 12;

}  // namespace

video_io_controller::video_io_controller()
{
    hdmi_connected_[0] = hdmi_connected_[1] = hdmi_connected_[2] = 0;
}

void video_io_controller::initialise(system_driver* sys, const driver_context* context,
                                     inputs_section*, outputs_section*, uint32_t*, uint32_t*)
{
    if (context != nullptr && context->product != nullptr) {
        product_line_ = context->product->product_line;
        variant_ = context->product->variant;
    }
    small_model_ = variant_ > 0;
    context_ = context;
    unit_system = sys;
}

void video_io_controller::clear_held_inputs(inputs_section* inputs)
{
    if (inputs == nullptr)
        return;
    for (int i = 0; i < held_inputs; ++i) {
        // Modes other than 1 are left as they are.
        if (inputs->input[i].presence_mode == 1)
            inputs->input[i].presence_mode = 0;
    }
}

void video_io_controller::Set_output_stds(int h, bool rate_1001, uint32_t*, uint32_t*)
{
    hardware_standard_ = h;
    rate_1001_ = rate_1001;
    sd_output_ = h == hw_625i || h == hw_525i;
    mode_3g_ = h == hw_1080p60 || h == hw_1080p50;
    hdmi_reinit_ = true;
    input_recheck_ = true;
    clock_config_pending_ = true;
    std::printf("Set_output_stds, 3g_mode: %d, sd_mode: %d\n", mode_3g_ ? 1 : 0, sd_output_ ? 1 : 0);

    // Progressive rasters: every field starts a frame.
    progressive_output_ = h == hw_1080p60 || h == hw_1080p50 || h == hw_1080p30 ||
                          h == hw_1080p25 || h == hw_720p60 || h == hw_720p50;
}

int video_io_controller::clock_config_type(int s, int rate_family)
{
    switch (s) {
    case std_1080p60:
    case std_1080i60:
    case std_1080p30:
        return 5;
    case std_1080p59_94:
    case std_1080i59_94:
    case std_1080p29_97:
        return 6;
    case std_1080p50:
    case std_1080i50:
    case std_1080p25:
        return 4;
    case std_720p60:
        return 8;
    case std_720p59_94:
        return 9;
    case std_720p50:
        return 7;
    case std_525i59_94:
        return 11;
    case std_625i50:
        return 10;
    default:
        // Standards without a case above fall back on the frame rate family: 59 gives type 13,
        // anything else 12.
        return rate_family == 59 ? 13 : 12;
    }
}

void video_io_controller::configure_clock(int s)
{
    // The context's own format is preferred; the engine's current format stands in while no
    // context or format has been set.
    const int rate_family =
        (context_ != nullptr && context_->format != nullptr) ? context_->format->rate_family
                                                              : main_driver::format().rate_family;
    const int type = clock_config_type(s, rate_family);
    std::printf("doing si5355 set config[%d]\n", type);
    if (unit_system != nullptr)
        unit_system->si5344_set_config(type);
    // The new configuration gets 300 ms before the PLLs that run from it are restarted, so the
    // order of these steps matters. The caller is blocked for that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gtx_pll_restart();
    main_driver::arm_gtx_pll_start();
}

bool video_io_controller::is_frame_start()
{
    if (progressive_output_)
        return true;
    uint32_t status;
    {
        // Page select, index write and read form one transaction. Without the lock another thread
        // could move the page or index in between, and the read would return some other word.
        vxproc_fpga_guard lock;
        vxproc_direct_enable_set(fpga_switcher, direct_page::status);
        vxproc_direct_write(fpga_switcher, 0, fpga_status_index::frame_status);
        status = vxproc_direct_read(fpga_switcher, 0);
    }
    return (status & 1u) == 0;
}

bool video_io_controller::process_field(system_section*, inputs_section*, outputs_section*,
                                        uint32_t*, uint32_t*)
{
    return false;
}
