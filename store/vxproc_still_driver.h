// Stills, clips and logos between files and the frame stores. Filled in with
// the still store; until then it writes nothing.
#pragma once

#include <cstdint>

struct driver_context;
struct switcher_state;

class vxproc_still_driver {
public:
    // block: the still store block (Reg1 from word 7958).
    void initialise(const driver_context*, int32_t* /*files*/, int32_t* /*inputs*/, switcher_state*,
                    uint32_t* /*block*/) {}
    void set_standard(int /*hardware_standard*/) {}
    void process_field(int32_t* /*stills*/, int32_t* /*clips*/, uint32_t* /*block*/) {}
    // transition_type: M/E 1's transition type word.
    void play_clip(int32_t* /*transition_type*/, uint32_t* /*block*/) {}
    // logo_block: Reg1 from word 7715.
    void play_logos(int32_t* /*logo_keyers*/, int32_t* /*logo_settings*/, uint32_t* /*logo_block*/,
                    uint32_t* /*block*/) {}
};
