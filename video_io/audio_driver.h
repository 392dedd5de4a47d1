// Audio: the audio DSP and converter on I2C bus 0, the audio words of both
// FPGAs, and every field the master fade, the programme crossfade that
// follows M/E 1, the aux channel, the 17 meters and the HDMI audio enables.
//
// Everything runs in the field job, the chip set-up included.
#pragma once

#include <array>
#include <cstdint>

#include "board/register_image.h"
#include "state/video_standards.h"

class system_driver;
class vxproc_switcher_driver;
struct audio_section;
struct inputs_section;
struct switcher_section;

class audio_driver {
public:
    static constexpr int meters = 17;
    static constexpr int hdmi_inputs = 4;
    static constexpr int hdmi_outputs = 3;
    // Audio inputs: 1..12 the video inputs' audio, 13 external, 16 idle.
    static constexpr int external_input = 13;
    static constexpr int idle_input = 16;
    // Words of the input FPGA image (Reg0).
    static constexpr int reg0_chips_ready = 26;
    static constexpr int block_a = 57;                           // control block A, words 57..75
    static constexpr int block_b = reg0_block::audio_mixer + 1;  // mixer block B, words 86..140
    // Meter reading of a silent or inactive channel.
    static constexpr float silent_db = -100.0f;
    static constexpr float floor_db = -58.0f;

    struct meter {
        float left;   // dB
        float right;  // dB
        int32_t active;
    };

    audio_driver();

    // reg0: the whole input image; block: Reg1 from reg1_block::audio.
    void initialise(int product_line, int variant, vxproc_switcher_driver* sw, system_driver* sys, uint32_t* reg0,
                    uint32_t* block);
    // reg0_block: Reg0 from block_a.
    void set_standard(const hardware_standard_row& standard, bool rate_1001, uint32_t* reg0_block, uint32_t* block);
    void process_field(system_driver* sys, switcher_section* sw, inputs_section* inputs, audio_section* audio,
                       const uint8_t* hdmi_connected, uint32_t* reg0, uint32_t* block);
    // The delayed start of the audio DSP and converter.
    void init_chips(system_driver* sys);

    // The HDMI receivers' audio flags (four, kept by the video I/O
    // controller); none set until given.
    void set_hdmi_audio_flags(const bool* flags) { hdmi_audio_flags_ = flags; }
    // How often each HDMI transmitter has been set up (by the video I/O
    // controller), before each field: a set-up clears the transmitter's
    // audio enable, so the last enable written is forgotten when its count
    // moves.
    void note_hdmi_out_inits(const uint32_t* counts);

    // Meters by source, as the multiviewers show them: entries 0..11 the
    // inputs' audio sources, 12..16 the channels of their own.
    const std::array<float, meters>& source_left() const { return source_left_; }
    const std::array<float, meters>& source_right() const { return source_right_; }
    const std::array<int32_t, meters>& source_active() const { return source_active_; }
    meter channel(int j) const;

    // Gain of a level in dB (piecewise linear between powers of two).
    static float gain(float db);
    // Meter reading of a status word (peak minus trough in 16-bit halves).
    static float meter_level(uint32_t word);
    // The audio format code of a hardware standard.
    static uint32_t format_code(int hardware_standard);

    // --- state, for tests ------------------------------------------------
    float master_level() const { return master_level_; }
    bool chips_initialised() const { return chips_initialised_; }
    int mute_countdown() const { return mute_countdown_; }
    int programme_selector() const { return selector_; }
    bool fifty_hz() const { return fifty_hz_; }
    bool sd() const { return sd_; }
    int dsp_mode_applied() const { return dsp_mode_applied_; }

    // The coefficient sets; the OR of every write's result.
    [[nodiscard]] int write_full_coefficients(system_driver* sys);
    [[nodiscard]] int write_small_coefficients(system_driver* sys, int set, int32_t option);
    // One coefficient: 0 done, the DSP's status, or 255 when the word read
    // back differs.
    [[nodiscard]] int write_coefficient(system_driver* sys, int address, uint32_t value, bool read_back);
    uint32_t read_coefficient(system_driver* sys, int address);

private:
    struct target {
        int input;      // audio input, 0 none
        float level;    // dB offset
        int32_t delay;  // ms offset
    };
    struct fader {
        int current = -1;
        int state = 0;
        int action = 0;
        int wait = 0;
        float level = 0.0f;
    };

    int audio_source(inputs_section* inputs, int n) const;
    target resolve(inputs_section* inputs, int32_t mode, int32_t source) const;
    void run_fader(int k, int input, float gain, int32_t delay_ms, uint32_t* b);
    void update_presence(inputs_section* inputs);
    void update_meters(inputs_section* inputs);
    void apply_dsp_mode(system_driver* sys, int mode, int32_t option);
    void apply_converter_mode(system_driver* sys, int mode);
    // The steps of process_field once the chips are set up.
    bool follow_master(audio_section* audio, uint32_t* a);
    void mix_programme(switcher_section* sw, inputs_section* inputs, audio_section* audio, uint32_t* b);
    void select_dsp_mode(system_driver* sys, audio_section* audio);
    void write_records(uint32_t* a, uint32_t* r);
    void switch_hdmi_audio(system_driver* sys, const audio_section* audio, const uint8_t* hdmi_connected, bool on);
    void dsp_monitor(system_driver* sys, audio_section* audio);
    // False when the transfer failed; *value is then left as it was.
    [[nodiscard]] bool dsp_read(system_driver* sys, int reg, int* value);

    vxproc_switcher_driver* switcher_ = nullptr;
    int product_line_ = 0;
    int variant_ = 0;
    bool small_model_ = false;
    bool sd_ = false;
    bool fifty_hz_ = false;
    bool chips_initialised_ = false;
    int mute_countdown_ = 0;
    uint32_t format_code_ = 0;
    int dsp_mode_selected_ = 0;
    int dsp_mode_applied_ = 0;

    float master_level_ = -2.0f;
    fader faders_[3];
    int selector_ = 0;
    bool hdmi_audio_last_[hdmi_outputs] = {false, false, false};
    uint32_t hdmi_out_inits_[hdmi_outputs] = {0, 0, 0};
    int monitor_count_ = 0;
    int monitor_bit_ = 0;
    int32_t monitor_option_ = -1;
    const bool* hdmi_audio_flags_ = nullptr;

    std::array<float, meters> left_{};
    std::array<float, meters> right_{};
    std::array<int32_t, meters> active_{};
    std::array<float, meters> source_left_{};
    std::array<float, meters> source_right_{};
    std::array<int32_t, meters> source_active_{};
};
