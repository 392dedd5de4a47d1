/*
 * Runs one transition engine as a small state machine that is stepped once per process call. A
 * command, when taken, is applied before the state step, so it already affects the same field. A
 * run passes from starting to running to at_end, and the end mode is acted on in the call after
 * position reaches 100. The engine words and the position belong to the caller and are changed in
 * place through the pointers given to initialise.
 */
#include "mix_effect/vxproc_transition_timer.h"

#include <cmath>

#include "state/video_format.h"
#include "state/switcher_state.h"

void vxproc_transition_timer::initialise(const video_format* format, transition_engine* engine, float* position)
{
    format_ = format;
    engine_ = engine;
    position_ = position;
    if (engine_ != nullptr)
        engine_->rate = initial_duration;
}

// Stop, run and hold change only the state, so a held run resumes from its present position.
// Storing none afterwards makes each command act once.
void vxproc_transition_timer::take_command()
{
    transition_engine& e = *engine_;
    switch (e.command) {
    case transition_command::stop:
    case transition_command::stop_alias: e.state = transition_run_state::idle; break;
    case transition_command::run:
    case transition_command::run_alias: e.state = transition_run_state::running; break;
    case transition_command::hold: e.state = transition_run_state::held; break;
    case transition_command::to_start: *position_ = 0.0f; break;
    case transition_command::to_end: *position_ = 100.0f; break;
    case transition_command::restart:
        *position_ = 0.0f;
        e.state = transition_run_state::starting;
        break;
    default: break;
    }
    e.command = transition_command::none;
}

void vxproc_transition_timer::process(bool take)
{
    if (engine_ == nullptr || position_ == nullptr)
        return;
    if (take)
        take_command();

    transition_engine& e = *engine_;
    float& position = *position_;
    switch (e.state) {
    case transition_run_state::starting: e.state = transition_run_state::running; break;
    case transition_run_state::running: {
        // Duration in fields, never below one: a duration of 0 (or a raw
        // negative one) finishes in a single step instead of dividing by 0.
        const bool interlaced = format_ != nullptr && format_->interlaced;
        float fields = static_cast<float>(e.rate) * (interlaced ? 2.0f : 1.0f);
        if (!(fields >= 1.0f))
            fields = 1.0f;
        // Clamped before the step: a position that is no number, or so far
        // below 0 that the step no longer moves the float, never ends.
        if (!(position >= 0.0f))
            position = 0.0f;
        else if (position > 100.0f)
            position = 100.0f;
        // With a rate of 60 on an interlaced format this is 100 / 120, about 0.83 per field.
        position += 100.0f / fields;
        if (position >= 100.0f) {
            position = 100.0f;
            e.state = transition_run_state::at_end;
        }
        break;
    }
    case transition_run_state::at_end:
        switch (e.end_mode) {
        case 0: e.state = transition_run_state::idle; break;
        case 1:
            position = 0.0f;
            e.state = transition_run_state::starting;
            break;
        case 2:
            e.direction = e.direction == 0 ? 1 : 0;
            position = 0.0f;
            e.state = transition_run_state::starting;
            break;
        case 3:
            position = 0.0f;
            e.state = transition_run_state::starting;
            // Counting up from 100, the 123rd end stores 223 and the 124th resets to 100 and flips
            // the direction.
            if (e.cycle_count > 222) {
                e.cycle_count = 100;
                e.direction = e.direction == 0 ? 1 : 0;
            } else {
                ++e.cycle_count;
            }
            break;
        default: break;
        }
        break;
    default: break;
    }
}
