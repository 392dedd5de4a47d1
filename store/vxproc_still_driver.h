// Stills, clips and logos between files and the frame stores. Filled in with
// the still store; until then it writes nothing.
#pragma once

#include <cstdint>

struct driver_context;
struct files_section;
struct inputs_section;
struct logo_info;
struct logo_keyer_settings;
struct media_command_block;
struct switcher_state;

class vxproc_still_driver {
public:
    // block: the still store block (Reg1 from word 7958).
    void initialise(const driver_context*, files_section*, inputs_section*, switcher_state*,
                    uint32_t* /*block*/) {}
    void set_standard(int /*hardware_standard*/) {}
    // Entry index of the still-loaded table is set (stand-in: none yet).
    bool still_loaded(int /*index*/) { return false; }
    void process_field(media_command_block* /*stills*/, media_command_block* /*clips*/, uint32_t* /*block*/) {}
    // transition_type: M/E 1's transition type word.
    void play_clip(int32_t* /*transition_type*/, uint32_t* /*block*/) {}
    // logo_block: Reg1 from word 7715.
    void play_logos(logo_keyer_settings* /*logo_keyers*/, logo_info* /*logos*/, uint32_t* /*logo_block*/,
                    uint32_t* /*block*/) {}
};
