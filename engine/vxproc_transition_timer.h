// One transition engine's timer: advances its position once per field and
// takes new commands only at frame starts. Filled in with the transitions.
#pragma once

#include <cstdint>

struct transition_engine;
struct video_format;

class vxproc_transition_timer {
public:
    // engine: the transition engine's state words; position: the transition
    // position it drives (M/E 1, downstream keyers, fade to black).
    void initialise(const video_format*, transition_engine* /*engine*/, float* /*position*/) {}
    // One field step; take_command is set at frame starts.
    void process(bool /*take_command*/) {}
};
