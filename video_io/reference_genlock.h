// The reference input (genlock) and the clock generator: reference period
// detection, the genlock status and phase words, and which clock generator
// configuration is loaded. Owned by video_io_controller; runs in the field
// job (configure_clock also from the standard change).
#pragma once

#include <cstdint>

class system_driver;
struct driver_context;
struct genlock_settings;

class reference_genlock {
public:
    static constexpr int no_reference = 16;

    void initialise(system_driver* sys, const driver_context* context)
    {
        system_ = sys;
        context_ = context;
    }
    // A new output standard: the clock generator is loaded again once a
    // reference is usable.
    void standard_changed() { clock_config_pending_ = true; }

    // Genlock step for output hardware standard hw; true when the clock
    // generator was reconfigured.
    bool process(genlock_settings* genlock, int hw, uint32_t* reg0);
    // The reference's standard, 16 while none is recognised. Reads the
    // input FPGA's reference period.
    int detect_reference();
    int reference_standard() const { return reference_; }

    // Loads the clock generator configuration of user standard s, restarts
    // the transceiver PLLs and re-arms the engine's delayed PLL start.
    void configure_clock(int s);
    // si5344_set_config type for user standard s; rate_family is that of the
    // raster in force (it decides for standards outside the table).
    static int clock_config_type(int s, int rate_family);

    // Index of the reference period table row nearest to mean, -1 when
    // outside that row's tolerance.
    static int reference_row(float mean);
    static int reference_row_standard(int row);

private:
    system_driver* system_ = nullptr;
    const driver_context* context_ = nullptr;
    bool clock_config_pending_ = false;
    uint32_t period_ring_[5] = {};
    float median_ring_[16] = {};
    int period_next_ = 0;
    int median_next_ = 0;
    int reference_ = no_reference;
    int last_candidate_ = -1;
    int same_candidate_ = 0;
    int reference_misses_ = 0;
    int genlock_countdown_ = 20;
    int clock_loaded_ = no_reference;
};
