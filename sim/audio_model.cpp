// The audio the input FPGA measures: which inputs carry audio and at what
// level, answered through the input FPGA's status read-back (audio status
// of the SDI inputs, the 17 meter channels) and the HDMI receivers' audio
// flags; set by tests and the control socket's `audio` command.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/board.h"

namespace vxsim::detail {

namespace {

constexpr int sdi_inputs = 8;
constexpr int video_inputs = 12;
constexpr uint32_t audio_status_bits = 0x33;  // locked, valid, both pairs present
constexpr double full_scale = 32767.0;

bool valid(int c) { return c >= 0 && c < AudioSources::channels; }

// Peak of a sine at dbfs in the low half, its trough in the high half.
uint32_t meter_word(float dbfs)
{
    double a = std::round(full_scale * std::pow(10.0, double(dbfs) / 20.0));
    if (!(a >= 0.0))
        a = 0.0;
    if (a > full_scale)
        a = full_scale;
    const auto peak = static_cast<uint16_t>(a);
    const auto trough = static_cast<uint16_t>(-static_cast<int32_t>(peak));
    return uint32_t(trough) << 16 | peak;
}

}  // namespace

void AudioSources::reset()
{
    for (int c = 0; c < channels; ++c) {
        present_[c] = false;
        level_[c] = 0.0f;
    }
}

void AudioSources::set(int c, bool present, float dbfs)
{
    if (!valid(c))
        return;
    present_[c] = present;
    level_[c] = present ? dbfs : 0.0f;
}

bool AudioSources::present(int c) const { return valid(c) && present_[c]; }
float AudioSources::level(int c) const { return valid(c) ? level_[c] : 0.0f; }

bool AudioSources::answers(uint32_t index, uint32_t* value) const
{
    int c = -1;
    if (index < 16 * sdi_inputs && index % 16 == 5) {
        if (value)
            *value = present_[index / 16] ? audio_status_bits : 0;
        return true;
    }
    if (index < 32 * 16 && (index % 32 == 8 || index % 32 == 24)) {
        c = int(index / 32);
    } else if (index == 1000 || index == 1016) {
        c = 16;
    }
    if (c < 0)
        return false;
    if (value)
        *value = present_[c] ? meter_word(level_[c]) : 0;
    return true;
}

std::string Board::audio_command(const std::vector<std::string>& t)
{
    const char* usage = "error: usage: audio N LEVEL|none (N 1 to 17, LEVEL in dBFS)";
    if (t.size() < 2 || t.size() > 3)
        return usage;
    char* end = nullptr;
    const long n = std::strtol(t[1].c_str(), &end, 10);
    if (end == t[1].c_str() || *end != '\0' || n < 1 || n > AudioSources::channels)
        return usage;
    if (t.size() == 2)
        return vxsim::audio_text(int(n));
    if (t[2] == "none") {
        vxsim::clear_input_audio(int(n));
        return "ok";
    }
    const float level = std::strtof(t[2].c_str(), &end);
    if (end == t[2].c_str() || *end != '\0' || !std::isfinite(level))
        return usage;
    vxsim::set_input_audio(int(n), level);
    return "ok";
}

}  // namespace vxsim::detail

namespace vxsim {

namespace {

void apply(int n, bool present, float dbfs)
{
    auto& b = detail::board();
    if (n < 1 || n > detail::AudioSources::channels)
        return;
    {
        std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
        b.audio.set(n - 1, present, dbfs);
    }
    if (n > detail::sdi_inputs && n <= detail::video_inputs)
        b.i2c.set_rx_audio(n - 1 - detail::sdi_inputs, present);
}

}  // namespace

void set_input_audio(int n, float dbfs) { apply(n, true, dbfs); }
void clear_input_audio(int n) { apply(n, false, 0.0f); }

std::string audio_text(int n)
{
    auto& b = detail::board();
    std::lock_guard<vxsim::detail::BoardMutex> l(b.mu);
    if (!b.audio.present(n - 1))
        return "none";
    char r[32];
    std::snprintf(r, sizeof r, "%.1f", double(b.audio.level(n - 1)));
    return r;
}

}  // namespace vxsim
