// The general-purpose output contact: closes when M/E 1 goes to the trigger
// source and again when it leaves it, for a pulse of frame starts, and can
// keep the program crosspoint on the old source for a hold time after a cut.
#include "board/system_driver.h"
#include "mix_effect/vxproc_switcher_driver.h"

// A null sys skips only the output; the states and counters in run() go on as usual.
void gpo_machine::contact(system_driver* sys, bool on)
{
    if (sys != nullptr)
        sys->set_gpi_out(on ? 1 : 0);
}

// Arrival at the trigger starts both counters together; leaving it reloads the pulse alone.
void gpo_machine::load(const gpi_output& settings)
{
    pulse_ = settings.pulse_fields;
    hold_ = settings.hold_fields;
}

int32_t gpo_machine::run(gpi_output& settings, int32_t program, int32_t preset, float position, bool background,
                         system_driver* sys)
{
    // Corrections are written back to the caller's settings, so a pulse of 0 becomes 1 there too.
    if (settings.pulse_fields < 1)
        settings.pulse_fields = 1;
    if (settings.trigger_source < 1)
        settings.trigger_source = 1;

    if (settings.enable == 0) {
        state_ = idle;
        contact(sys, false);
        // Tracking the program while disabled keeps a later enable from taking an old change for a
        // fresh cut.
        last_program_ = program;
        return program;
    }

    const int32_t trigger = settings.trigger_source;
    const bool latch = settings.latch_mode != 0;
    const bool moving = position > 0.0f;
    int32_t shown = program;

    switch (state_) {
    case idle:
        // The preset goes to program only when the background takes part, so a keyer-only
        // transition must not close the contact.
        if (moving && preset == trigger && background) {
            contact(sys, true);
            load(settings);
            last_program_ = program;
            state_ = transition_to_trigger;
        } else if (program != last_program_ && program == trigger) {
            contact(sys, true);
            load(settings);
            state_ = cut_to_trigger;
            // last_program_ still holds the source before the cut. With a hold of 3 it shows on
            // this frame start and the next two; holds of 0 and 1 both give just this one.
            shown = last_program_;
        } else {
            last_program_ = program;
        }
        break;
    case cut_to_trigger:
        if (pulse_ > 0)
            --pulse_;
        if (hold_ > 0)
            --hold_;
        if (pulse_ == 0 && !latch)
            contact(sys, false);
        shown = hold_ > 0 ? last_program_ : program;
        if ((pulse_ == 0 && hold_ == 0) || (program != trigger && pulse_ == 0))
            state_ = on_trigger;
        break;
    case transition_to_trigger:
        if (pulse_ > 0)
            --pulse_;
        if (pulse_ == 0) {
            if (!latch)
                contact(sys, false);
            // A transition that outlasts the pulse waits in transition_running, because on_trigger
            // would take its movement for a transition away.
            state_ = moving ? transition_running : on_trigger;
        }
        break;
    case transition_running:
        if (!moving)
            state_ = on_trigger;
        break;
    case on_trigger:
        if (program != trigger) {
            state_ = cut_away;
            last_program_ = program;
            // In latch mode the contact was left closed and opens here; otherwise it closes for a
            // second pulse.
            contact(sys, !latch);
            pulse_ = settings.pulse_fields;
        } else if (moving && background) {
            state_ = transition_away;
            last_program_ = program;
            contact(sys, !latch);
            pulse_ = settings.pulse_fields;
        }
        break;
    case cut_away:
        if (pulse_ > 0)
            --pulse_;
        if (pulse_ > 0) {
            // last_program_ is now the source cut to, so a further program change is held back
            // until the pulse ends.
            shown = last_program_;
        } else {
            contact(sys, false);
            state_ = idle;
        }
        break;
    case transition_away:
        if (pulse_ > 0)
            --pulse_;
        if (pulse_ == 0) {
            contact(sys, false);
            if (!moving)
                state_ = idle;
        }
        break;
    default: state_ = idle; break;
    }
    return shown;
}
