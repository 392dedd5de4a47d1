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

    // Source names. A stand-in table until the label work: positions 0 to 11
    // can be set, 0 to 22 read; a count is bounded to 0..16 units.
    void set_name(int position, const uint16_t* units, int count)
    {
        if (position < 0 || position > 11 || units == nullptr)
            return;
        count = count < 0 ? 0 : count > 16 ? 16 : count;
        for (int i = 0; i < 16; ++i)
            names_[position][i] = i < count ? units[i] : u' ';
        name_lengths_[position] = count;
    }
    int get_name(int position, uint16_t* out) const
    {
        if (position < 0 || position > 22 || out == nullptr)
            return 0;
        for (int i = 0; i < name_lengths_[position]; ++i)
            out[i] = names_[position][i];
        return name_lengths_[position];
    }
    void reset_names()
    {
        for (auto& n : names_)
            for (auto& u : n)
                u = u' ';
        for (auto& l : name_lengths_)
            l = 0;
    }

private:
    uint16_t names_[23][16] = {};
    int name_lengths_[23] = {};
};
