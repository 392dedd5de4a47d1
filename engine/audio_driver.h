// Audio: embedding, meters and the audio chips. Filled in with the audio
// work; until then it writes nothing.
#pragma once

#include <cstdint>

class system_driver;
class vxproc_switcher_driver;
struct audio_section;
struct inputs_section;
struct switcher_section;

class audio_driver {
public:
    // reg0: the whole input image; block: Reg1 from word 7820.
    void initialise(int /*product_line*/, int /*variant*/, vxproc_switcher_driver*, system_driver*,
                    uint32_t* /*reg0*/, uint32_t* /*block*/) {}
    // reg0_block: Reg0 from word 57.
    void set_standard(int /*hardware_standard*/, bool /*rate_1001*/, uint32_t* /*reg0_block*/,
                      uint32_t* /*block*/) {}
    void process_field(system_driver*, switcher_section*, inputs_section*,
                       audio_section*, const uint8_t* /*hdmi_connected*/, uint32_t* /*reg0*/,
                       uint32_t* /*block*/) {}
    // The delayed start of the audio DSP and converter.
    void init_chips(system_driver*) {}
};
