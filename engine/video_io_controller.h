// HDMI inputs and outputs, SDI standard detection, input presence,
// captures, genlock and the clock generator.
//
// Built so far: what the engine needs from the first field on (the
// progressive-output flag of the standard in force, the frame-start test and
// the clock generator configuration of a standard). The rest of the
// interface is in place and does nothing yet.
#pragma once

#include <cstdint>

class system_driver;
struct driver_context;
struct inputs_section;
struct outputs_section;
struct system_section;

class video_io_controller {
public:
    video_io_controller();

    void initialise(system_driver*, const driver_context*, inputs_section* inputs,
                    outputs_section* outputs, uint32_t* reg1, uint32_t* reg0);
    // Inputs left held (presence mode 1) go back to 0.
    void clear_held_inputs(inputs_section* inputs);

    // A new standard: hardware standard h, the 1/1.001 flag.
    void Set_output_stds(int h, bool rate_1001, uint32_t* reg0, uint32_t* reg1);
    // Loads the clock generator configuration of user standard s, restarts
    // the transceiver PLLs and re-arms the engine's delayed PLL start.
    void configure_clock(int s);
    // si5344_set_config type for user standard s; rate_family is that of the
    // raster in force (it decides for standards outside the table).
    static int clock_config_type(int s, int rate_family);

    // True on every field of a progressive output standard; otherwise true
    // on the first field of each frame (switcher FPGA frame status bit 0
    // clear). Takes the fpga lock.
    bool is_frame_start();
    bool progressive_output() const { return progressive_output_; }

    // Per-field step; true when the clock generator was reconfigured.
    bool process_field(system_section* system, inputs_section* inputs, outputs_section* outputs,
                       uint32_t* reg1, uint32_t* reg0);
    // The three HDMI-output-connected flags.
    const uint8_t* hdmi_connected() const { return hdmi_connected_; }

    int hardware_standard() const { return hardware_standard_; }

private:
    int hardware_standard_ = 0;
    bool rate_1001_ = false;
    bool sd_output_ = false;
    bool mode_3g_ = false;
    bool hdmi_reinit_ = false;
    bool input_recheck_ = false;
    int product_line_ = 0;
    int variant_ = 0;
    bool small_model_ = false;
    const driver_context* context_ = nullptr;
    bool clock_config_pending_ = false;
    bool progressive_output_ = false;
    uint8_t hdmi_connected_[3] = {0, 0, 0};
};
