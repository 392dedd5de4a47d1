// The command file of the external streaming process that runs beside the
// unit: "streamer_ctrl" in the working directory, rewritten whole for every
// command.
#pragma once

#include <cstdint>

// The whole content of "streamer_ctrl", little-endian.
struct streamer_command_record {
    uint32_t command;   // 1 start, 2 stop
    uint32_t state;     // the streaming state before the command
    uint32_t size;      // the status record's size word
    uint32_t standard;  // video standard of the source; 0, the unit never sets it up
    uint32_t channel;   // 0 or 1
};
static_assert(sizeof(streamer_command_record) == 20, "streamer_command_record is five words");

class vxproc_streamer_driver {
public:
    static constexpr const char* command_file = "streamer_ctrl";
    static constexpr const char* temp_file = "streamer_ctrl.new";

    vxproc_streamer_driver();

    // command: 1 start, 2 stop (others are written as they are). Callers
    // serialise. False when the file could not be written; the state then
    // stays as it was.
    [[nodiscard]] bool send_command(int32_t command, int channel);

    // The streaming status: 0 not streaming, 1 from channel 0, 2 from channel 1.
    int32_t state() const { return status_.state; }
    int32_t size() const { return status_.size; }

private:
    // Both unused by the unit; kept for the streaming process's devices.
    int video_device_[2];
    struct {
        int32_t state;
        int32_t size;
    } status_;
    int channel_ = 0;
};
