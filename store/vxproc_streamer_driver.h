// The command file of the external streaming process. Filled in with the
// streamer work; until then send_command only keeps the streaming state.
#pragma once

#include <cstdint>
#include <cstdio>

class vxproc_streamer_driver {
public:
    // command: 1 start, 2 stop; channel 0 or 1. Callers serialise.
    void send_command(int32_t command, int channel)
    {
        std::printf("Streamer Command: %d, size: %d, chan: %d\n", static_cast<int>(command),
                    static_cast<int>(size_), channel);
        if (command == 2)
            state_ = 0;
        else if (command == 1)
            state_ = channel == 1 ? 2 : 1;
    }
    int32_t state() const { return state_; }

private:
    int32_t state_ = 0;
    int32_t size_ = 0;
};
