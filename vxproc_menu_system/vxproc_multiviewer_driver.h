// One multiviewer output. Filled in with the multiviewer work; until then it
// writes nothing.
#pragma once

#include <cstdint>

struct driver_context;
class vxproc_menu_gadget_driver;
struct inputs_section;
struct multi_image;

class vxproc_multiviewer_driver {
public:
    // mode_word: the settings' layout mode word; block: the multiviewer's
    // register block; filters: the tile filter region (Reg1 word 1003).
    void initialise(int /*instance*/, vxproc_menu_gadget_driver*, int32_t* /*mode_word*/,
                    const driver_context*, uint32_t* /*block*/, uint32_t* /*filters*/) {}
    // The switcher's input number table (17 entries).
    void set_source_tables(const int* /*source_map*/) {}
    void set_standard(int /*hardware_standard*/, uint32_t* /*block*/) {}
    void set_aspect(float /*aspect*/) {}
    // Tile windows on or off.
    void set_enable(bool /*on*/) {}
    void set_tally_flags(int32_t* /*tally_flags*/) {}
    void field_hook(bool) {}
    void set_audio_meters(bool /*on*/) {}
    void set_input_status(multi_image* /*settings*/, inputs_section*) {}
    // channels: the tile channel words (Reg1 word 971).
    void process_field(multi_image* /*settings*/, uint32_t* /*block*/, uint32_t* /*channels*/) {}
};
