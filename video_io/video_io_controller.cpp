/*
 * Sets up the video inputs and outputs, applies a new output standard to them and drives the
 * per-field step. initialise stores the product data and the chip access before the receiver
 * set-up, which needs both. set_output_standard records the new standard, hands it to the device
 * parts and then sets the receivers up again. In each field process_field runs inputs, outputs and
 * genlock in that order over the register images reg0 and reg1. The PLL start countdown is state
 * outside the class, reached through two free functions.
 */
#include "video_io/video_io_controller.h"

#include <cstdio>

#include "board/system_driver.h"
#include "board/vxproc_fpga_driver.h"
#include "mix_effect/crosspoint_maps.h"
#include "state/video_format.h"
#include "state/switcher_state.h"

namespace {
// Starts out loaded, so the delayed start is already armed at program start without a call to
// arm_gtx_pll_start.
int gtx_pll_countdown = gtx_pll_start_fields;
}

void arm_gtx_pll_start() { gtx_pll_countdown = gtx_pll_start_fields; }

// Hands out the counter itself, so the caller can count it down in place; arm_gtx_pll_start
// reloads the same variable.
int& gtx_pll_start_countdown() { return gtx_pll_countdown; }

namespace {

const char* health(bool ok) { return ok ? "ok" : "failed"; }

}  // namespace

// Members are built in declaration order, so accessor_ exists before config_ takes its address,
// and config_ before the receivers and transmitters take it. Keep that order in the class. The bus
// handle is still missing here; initialise sets it.
video_io_controller::video_io_controller() : config_(&accessor_), receivers_(config_), transmitters_(config_)
{
    accessor_.fpIicRead = fpIicRead;
    accessor_.fpIicWrite = fpIicWrite;
}

void video_io_controller::initialise(system_driver* sys, const driver_context* context, inputs_section* inputs,
                                     outputs_section* outputs, uint32_t* reg1, uint32_t* reg0)
{
    // Without a context or product, the product line and variant keep their earlier values, 0
    // after construction.
    if (context != nullptr && context->product != nullptr) {
        product_line_ = context->product->product_line;
        variant_ = context->product->variant;
    }
    small_model_ = small_model(variant_);
    context_ = context;
    system_ = sys;
    genlock_.initialise(sys, context);
    // Must come before init_hdmi_inputs below, whose chip transfers go through this accessor.
    accessor_.i2c = sys != nullptr ? &sys->i2c : nullptr;

    if (inputs != nullptr) {
        // Covers 16 slots, more than input_count, which debounce_ is sized for. The levels are the
        // exact defaults that write_level_correction compares against.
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
        // Each switcher store address goes in twice, plain at word i and with store_bit 16 words
        // later. The input store address is likewise kept plain as the base and with store_bit as
        // the first live pointer.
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
    transmitters_.initialise();

    capture_.reset();

    if (reg0 != nullptr) {
        // Gives each SDI record a starting content; frame_based later rewrites word 0 in every
        // field and the timing only for 3G inputs.
        for (int i = 0; i < sdi_inputs; ++i)
            write_sdi_timing(reg0 + video_io_reg::sdi_timing + 15 * i, std_1080p59_94);
    }
    std::printf("HDMI chips: in 0 %s, in 1 %s, in 2 %s, in 3 %s\n", health(receivers_.healthy(0)),
                health(receivers_.healthy(1)), health(receivers_.healthy(2)), health(receivers_.healthy(3)));
}

void video_io_controller::clear_held_inputs(inputs_section* inputs)
{
    if (inputs == nullptr)
        return;
    // Frozen and forced inputs stay as they are. Once back in normal mode, an input has its held
    // presence and last standard refreshed by the next process_inputs.
    for (int i = 0; i < input_count; ++i) {
        if (inputs->input[i].presence_mode == presence_hold)
            inputs->input[i].presence_mode = presence_normal;
    }
}

void video_io_controller::set_output_standard(const hardware_standard_row& h, bool rate_1001, uint32_t* reg0,
                                              uint32_t* reg1)
{
    // Set first because init_hdmi_inputs at the end looks up the receivers' standard row from it.
    hardware_standard_ = h.column;
    const bool sd_output = h.sd();
    const bool mode_3g = h.mode_3g();
    transmitters_.standard_changed(h, rate_1001);
    receivers_.standard_changed();
    genlock_.standard_changed();
    std::printf("Set_output_stds, 3g_mode: %d, sd_mode: %d\n", mode_3g ? 1 : 0, sd_output ? 1 : 0);

    // 3G wins over SD: 2 for 3G, 1 for SD, 0 for the rest.
    const uint32_t m = mode_3g ? 2u : (sd_output ? 1u : 0u);
    // Missing register images skip only these mode words; the raster and the receivers are still
    // set up.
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

void video_io_controller::init_hdmi_inputs(system_driver* sys, uint32_t*)
{
    receivers_.init(sys, hardware_standard_row_of(hardware_standard_), edid::model_name(product_line_, variant_));
}

bool video_io_controller::init_hdmi_out(system_driver*, int n, uint32_t*) { return transmitters_.init(n); }

void video_io_controller::init_output_registers(uint32_t* reg1) { transmitters_.init_registers(reg1); }

void video_io_controller::set_output_raster(const hardware_standard_row& h, uint32_t*)
{
    // The context's format is read anew on each call, so a changed format is picked up; the unit
    // format stands in when there is none.
    const video_format& format =
        (context_ != nullptr && context_->format != nullptr) ? *context_->format : unit_video_format();
    transmitters_.set_raster(format, h);
}

bool video_io_controller::is_frame_start()
{
    // A progressive output needs neither the lock nor a hardware read.
    if (progressive_output_)
        return true;
    uint32_t status;
    {
        vxproc_fpga_guard lock;
        status = vxproc_read_status(fpga_switcher, fpga_status_index::frame_status);
    }
    return (status & 1u) == 0;
}

bool video_io_controller::process_field(system_section* system, inputs_section* inputs, outputs_section* outputs,
                                        uint32_t* reg1, uint32_t* reg0)
{
    // One missing argument skips the whole field, genlock included, and reports no
    // reconfiguration.
    if (system == nullptr || inputs == nullptr || outputs == nullptr || reg1 == nullptr || reg0 == nullptr)
        return false;
    // Inputs go first because the capture step in there runs before process_outputs reads the
    // capture source.
    process_inputs(inputs, reg0, reg1);
    process_outputs(system, outputs, reg1);
    return process_genlock(&system->genlock, reg0);
}

void video_io_controller::process_outputs(system_section* system, outputs_section* outputs, uint32_t* reg1)
{
    if (system == nullptr || outputs == nullptr || reg1 == nullptr)
        return;
    auto code = [&](int32_t source) { return static_cast<uint32_t>(crosspoint::output_code(source, small_model_)); };
    for (int k = 0; k < 4; ++k)
        reg1[video_io_reg::aux_source + k] = code(outputs->aux_source[k]);
    // Each SDI source feeds two registers, two words apart, so both must be written together.
    reg1[video_io_reg::sdi_out_1] = reg1[video_io_reg::sdi_out_1 + 2] = code(outputs->sdi_source[0]);
    reg1[video_io_reg::sdi_out_2] = reg1[video_io_reg::sdi_out_2 + 2] = code(outputs->sdi_source[1]);
    for (int n = 0; n < hdmi_outputs; ++n)
        reg1[video_io_reg::hdmi_out_source + n] = code(outputs->hdmi_out[n].source);
    // The capture source skips the crosspoint code mapping and is cut to five bits, so -1 would be
    // written as 31.
    reg1[video_io_reg::capture_source] = static_cast<uint32_t>(capture_.source() & 31);

    transmitters_.process(outputs, system->secondary_output_format, reg1);
}
