// The three HDMI transmitters and the 3G secondary output: hot plug and
// chip set-up, the standard's row and the colour mode on each transmitter,
// and the secondary output's timing block and window. Owned by
// video_io_controller, which hands them its chip access; runs in the field
// job (the standard and raster also from the standard change).
#pragma once

#include <cstdint>

#include "mix_effect/vxproc_window_geometry.h"
#include "state/video_format.h"

class hdmi_io_config;
struct hardware_standard_row;
struct outputs_section;

class hdmi_transmitters {
public:
    static constexpr int count = 3;

    explicit hdmi_transmitters(hdmi_io_config& config) : config_(config) {}
    hdmi_transmitters(const hdmi_transmitters&) = delete;
    hdmi_transmitters& operator=(const hdmi_transmitters&) = delete;

    // Points the secondary output's window geometry at its raster.
    void initialise() { geometry_.initialise(&raster_); }
    // The output store words, the secondary-on bits and the secondary
    // output's block at rest.
    void init_registers(uint32_t* reg1);
    // A new output standard: each connected transmitter whose row changed,
    // and the next connected one in turn, writes its row.
    void standard_changed(const hardware_standard_row& h, bool rate_1001);
    // The secondary output's raster: format, 1280 by 720 under a 3G standard h.
    void set_raster(const video_format& format, const hardware_standard_row& h);

    // Set-up of transmitter n (0 to 2); true when the chip took every write.
    [[nodiscard]] bool init(int n);
    // One transmitter's turn (hot plug, row, colour mode), then the
    // secondary output in the raw format secondary_format.
    void process(outputs_section* outputs, int secondary_format, uint32_t* reg1);

    const uint8_t* connected() const { return connected_; }
    uint32_t init_count(int n) const { return n >= 0 && n < count ? inits_[n] : 0; }
    bool healthy(int n) const { return n >= 0 && n < count && healthy_[n]; }

private:
    void service(outputs_section* outputs);
    void secondary_output(int format, uint32_t* reg1);

    hdmi_io_config& config_;
    int hardware_standard_ = 0;
    bool rate_1001_ = false;
    bool mode_3g_ = false;
    // The next connected transmitter in turn writes its row (and clears it).
    bool reinit_ = false;

    uint8_t connected_[count] = {0, 0, 0};
    bool hot_plug_[count] = {};
    int row_[count] = {-1, -1, -1};
    int colour_[count] = {-1, -1, -1};
    bool healthy_[count] = {true, true, true};
    uint32_t inits_[count] = {};
    int next_ = 0;

    // The secondary output's timing block (reg1_block::secondary_output).
    uint32_t* output_block_ = nullptr;
    vxproc_window_geometry geometry_;
    video_format raster_ = {};
    bool secondary_start_ = true;
    int secondary_config_ = -1;
    bool secondary_1001_ = false;
    int secondary_hold_ = 200;
};
