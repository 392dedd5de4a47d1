// The menu overlay renderer. Filled in with the renderer; until then it
// draws nothing.
#pragma once

#include <cstdint>

struct video_format;

class vxproc_menu_gadget_driver {
public:
    // overlay: Reg1 from word 7736; still_block: Reg1 from word 7958.
    void initialise(const video_format*, uint32_t* /*overlay*/, uint32_t* /*still_block*/) {}
    // menu_settings: from `menu_style` (state word 96).
    void set_position(int32_t* /*menu_settings*/, uint32_t* /*overlay*/) {}
};
