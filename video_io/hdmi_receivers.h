// The four HDMI receivers: reset and EDID load, the lock and audio poll,
// the raster measurement and the colour registers. Owned by
// video_io_controller, which hands them its chip access; runs in the field
// job (init also from start-up and the standard change).
#pragma once

#include <cstdint>

#include "video_io/edid_images.h"

class hdmi_io_config;
class system_driver;
struct hardware_standard_row;
struct input_slot;

class hdmi_receivers {
public:
    static constexpr int count = 4;

    explicit hdmi_receivers(hdmi_io_config& config);
    hdmi_receivers(const hdmi_receivers&) = delete;
    hdmi_receivers& operator=(const hdmi_receivers&) = delete;

    // Reset and EDID load into all four; h decides the 720p or the 1080
    // image, model is the name the images carry.
    void init(system_driver* sys, const hardware_standard_row& h, const char* model);
    // A new output standard: the colour registers are written again at the
    // next measurement (receiver 0's; the first receiver takes the request).
    void standard_changed() { recheck_ = true; }

    // One receiver's lock and audio every 20 fields, in turn; locked[k]
    // (four entries) is receiver k's lock.
    void poll(bool* locked);
    // The standard of receiver k's last stable measurement (16 none).
    int standard(int k) const;
    // Measures the four rasters into slots (the four HDMI inputs' slots)
    // and reg0's format words; field is the count of input steps so far
    // (the colour poll starts at the 51st).
    void measure(input_slot* slots, uint32_t* reg0, int field);

    bool audio(int k) const { return k >= 0 && k < count && audio_[k]; }
    const bool* audio_flags() const { return audio_; }
    bool locked(int k) const { return k >= 0 && k < count && locked_[k]; }
    // False after a transfer to the chip failed.
    bool healthy(int k) const { return k >= 0 && k < count && healthy_[k]; }

    // Standard of a stable HDMI measurement: active width, active lines
    // per frame, progressive, and the field period in 27 MHz clocks (0 when
    // not measured).
    static int hdmi_standard(int width, int height, bool progressive, uint32_t field_period);

private:
    struct measurement {
        uint32_t line_length;
        uint32_t field_period;
        uint32_t width;
        uint32_t height;
    };

    void prepare_edids(const char* model);
    void write_colour(int k, const input_slot& slot);

    hdmi_io_config& config_;
    measurement last_[count][2] = {};
    measurement stable_[count] = {};
    bool locked_[count] = {};
    bool audio_[count] = {};
    bool healthy_[count] = {true, true, true, true};
    bool recheck_ = false;
    int lock_poll_count_ = 0;
    int lock_poll_next_ = 0;
    int colour_poll_next_ = 0;
    int colour_poll_count_ = 0;

    uint8_t edid_1080_[edid::size];
    uint8_t edid_720_[edid::size];
};
