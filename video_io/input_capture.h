// The picture capture: one frame of a source written into a still buffer
// on request (mailbox messages 32 and 33), the reply posted when it is
// done. Owned by video_io_controller; runs in the field job.
#pragma once

#include <cstdint>

struct inputs_section;

class input_capture {
public:
    static constexpr int capture_fields = 10;

    // Back to idle: no selection, nothing running, source 0.
    void reset();
    // Takes at most one capture message; small_model decides the
    // programme's output code for a grab.
    void take_message(bool small_model);
    // One field of a running capture; field is the count of input steps
    // so far (the first two never capture).
    void step(inputs_section* inputs, uint32_t* reg1, int field);

    bool running() const { return running_; }
    int source() const { return source_; }

private:
    bool select_ = false;
    int parameter_ = 0;
    bool running_ = false;
    int buffer_ = 0;
    int source_ = 0;
    int reply_ = 0;
    int count_ = 0;
    bool locked_ = false;
    int pending_reply_ = 0;  // a reply the full mailbox refused, posted again
};
