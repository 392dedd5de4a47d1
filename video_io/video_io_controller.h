// HDMI inputs and outputs, SDI standard detection, input presence,
// captures, genlock and the clock generator.
//
// The controller owns the parts that are devices of their own: the capture
// (input_capture.h), the reference and clock generator
// (reference_genlock.h), the four HDMI receivers (hdmi_receivers.h) and the
// three HDMI transmitters with the 3G secondary output
// (hdmi_transmitters.h); both HDMI groups reach their chips through its one
// chip access. Its own work is split over two files: video_io_controller.cpp
// (start-up, standard change, output crosspoints) and video_inputs.cpp
// (per-field inputs).
// Everything but construction and initialise runs in the field job.
#pragma once

#include <cstdint>

#include "video_io/hdmi_io_config.h"
#include "video_io/hdmi_receivers.h"
#include "video_io/hdmi_transmitters.h"
#include "video_io/input_capture.h"
#include "video_io/reference_genlock.h"
#include "video_io/video_io_registers.h"
#include "board/register_image.h"
#include "state/video_format.h"
#include "state/video_standards.h"

class system_driver;
class vxproc_still_driver;
struct driver_context;
struct genlock_settings;
struct inputs_section;
struct input_slot;
struct outputs_section;
struct system_section;

class video_io_controller {
public:
    static constexpr int input_count = 12;
    static constexpr int sdi_inputs = 8;
    static constexpr int hdmi_inputs = hdmi_receivers::count;
    static constexpr int hdmi_outputs = hdmi_transmitters::count;
    static constexpr int presence_fields = 10;  // valid fields before an input is present

    video_io_controller();
    video_io_controller(const video_io_controller&) = delete;
    video_io_controller& operator=(const video_io_controller&) = delete;

    void initialise(system_driver*, const driver_context*, inputs_section* inputs, outputs_section* outputs,
                    uint32_t* reg1, uint32_t* reg0);
    // Inputs left held (presence mode 1) go back to 0.
    void clear_held_inputs(inputs_section* inputs);
    // Where presence mode 2 asks whether an input's freeze buffer holds a
    // picture.
    void set_still_driver(vxproc_still_driver* still) { still_ = still; }

    // A new standard: hardware standard h, the 1/1.001 flag.
    void set_output_standard(const hardware_standard_row& h, bool rate_1001, uint32_t* reg0, uint32_t* reg1);
    // Receiver reset and EDID load into all four receivers.
    void init_hdmi_inputs(system_driver* sys, uint32_t* reg1);
    // Transmitter n (0 to 2) set-up; true when the chip took every write.
    [[nodiscard]] bool init_hdmi_out(system_driver* sys, int n, uint32_t* reg1);

    // Loads the clock generator configuration of user standard s, restarts
    // the transceiver PLLs and re-arms the engine's delayed PLL start.
    void configure_clock(int s) { genlock_.configure_clock(s); }

    // True on every field of a progressive output standard; otherwise true
    // on the first field of each frame (switcher FPGA frame status bit 0
    // clear). Takes the fpga lock.
    bool is_frame_start();
    bool progressive_output() const { return progressive_output_; }

    // Per-field step: inputs, outputs, genlock; true when the clock
    // generator was reconfigured.
    bool process_field(system_section* system, inputs_section* inputs, outputs_section* outputs, uint32_t* reg1,
                       uint32_t* reg0);
    void process_inputs(inputs_section* inputs, uint32_t* reg0, uint32_t* reg1);
    void process_outputs(system_section* system, outputs_section* outputs, uint32_t* reg1);
    bool process_genlock(genlock_settings* genlock, uint32_t* reg0)
    {
        return genlock_.process(genlock, hardware_standard_, reg0);
    }
    // The reference's standard, 16 while none is recognised. Reads the
    // input FPGA's reference period.
    int detect_reference() { return genlock_.detect_reference(); }

    void init_output_registers(uint32_t* reg1);
    void set_output_raster(const hardware_standard_row& h, uint32_t* reg1);

    // The three HDMI-output-connected flags.
    const uint8_t* hdmi_connected() const { return transmitters_.connected(); }
    // Counts the set-ups of transmitter n: the audio driver forgets its last
    // HDMI audio enable of n when this moves (a re-plugged display).
    uint32_t hdmi_out_init_count(int n) const { return transmitters_.init_count(n); }
    // Receiver k's audio flag (set while it is locked and sees audio).
    bool hdmi_audio(int k) const { return receivers_.audio(k); }
    // All receivers' audio flags, for the audio driver.
    const bool* hdmi_audio_flags() const { return receivers_.audio_flags(); }
    bool hdmi_locked(int k) const { return receivers_.locked(k); }
    // Chip health: false after a transfer to the chip failed.
    bool transmitter_healthy(int n) const { return transmitters_.healthy(n); }

    int hardware_standard() const { return hardware_standard_; }
    int reference_standard() const { return genlock_.reference_standard(); }
    bool capture_running() const { return capture_.running(); }

    // Decoded standard of an SDI status word (16 none); *is_3g the 3G flag.
    static int decode_sdi_status(uint32_t s, bool* is_3g);
    // SDI timing record (15 words) of an input carrying standard s.
    static void write_sdi_timing(uint32_t* record, int s);

private:
    void decode_sdi_inputs(inputs_section* inputs, bool* valid);
    void write_level_correction(input_slot& slot, int i, bool present, uint32_t* reg0);
    void frame_based(input_slot& slot, int i, uint32_t* reg0);

    bool present_[input_count] = {};
    bool held_[input_count] = {};
    int hardware_standard_ = 0;
    int product_line_ = 0;
    int variant_ = 0;
    bool small_model_ = false;
    const driver_context* context_ = nullptr;
    bool progressive_output_ = false;
    int debounce_[16] = {};
    int absence_[16] = {};

    int input_calls_ = 0;
    input_capture capture_;
    reference_genlock genlock_;

    // The receivers and the transmitters share the chip access (one mux
    // selection).
    hdmio_i2c_accessor accessor_;
    hdmi_io_config config_;
    hdmi_receivers receivers_;
    hdmi_transmitters transmitters_;

    system_driver* system_ = nullptr;
    vxproc_still_driver* still_ = nullptr;
};
