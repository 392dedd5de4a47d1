// One transition engine's timer: moves its position from 0 to 100 over the
// engine's duration and handles what happens at the end (stop, loop,
// direction toggle, counted cycles). Commands are taken only at frame
// starts; the position advances on every field.
#pragma once

#include <cstdint>

struct transition_engine;
struct video_format;

// Transition engine commands and run states (engine words 7 and 6).
namespace transition_command {
constexpr int32_t stop = 0;
constexpr int32_t run = 1;
constexpr int32_t hold = 2;
constexpr int32_t run_alias = 3;  // a second code for run
constexpr int32_t to_start = 4;
constexpr int32_t to_end = 5;
constexpr int32_t restart = 6;
constexpr int32_t stop_alias = 7;  // a second code for stop
constexpr int32_t none = 8;
}  // namespace transition_command

namespace transition_run_state {
constexpr int32_t idle = 0;
constexpr int32_t starting = 1;
constexpr int32_t running = 2;
constexpr int32_t at_end = 3;
constexpr int32_t held = 4;
}  // namespace transition_run_state

class vxproc_transition_timer {
public:
    // Start-up duration of every engine, in frames.
    static constexpr int32_t initial_duration = 60;

    // engine: the transition engine's words; position: the transition
    // position it drives (M/E 1, downstream keyers, fade to black).
    void initialise(const video_format* format, transition_engine* engine, float* position);
    // One field step; take_command is set at frame starts.
    void process(bool take_command);

private:
    void take_command();

    const video_format* format_ = nullptr;
    float* position_ = nullptr;
    transition_engine* engine_ = nullptr;
};
