#include "vxproc_menu_system/menu_pages.h"

#include "state/control_tree.h"

// Pages still to be laid out build nothing: the page shows its main button
// and an empty page area.
void CMenu_qx7400_Keyer::build(CTarvos_Control*) {}
void CMenu_qx7400_Chroma::build(CTarvos_Control*) {}
void CMenu_PinP::build(CTarvos_Control*) {}
void CMenu_FlexSrc::build(CTarvos_Control*) {}
void CMenu_Inputs::build(CTarvos_Control*) {}
void CMenu_Outputs::build(CTarvos_Control*) {}
void CMenu_Audio::build(CTarvos_Control*) {}
void CMenu_Files::build(CTarvos_Control*) {}
void CMenu_Setup::build(CTarvos_Control*) {}

CMenu_qx7400_Keyer menu_page_keyer;
CMenu_qx7400_Chroma menu_page_chroma;
CMenu_PinP menu_page_pinp;
CMenu_FlexSrc menu_page_flex_src;
CMenu_Inputs menu_page_inputs;
CMenu_Outputs menu_page_outputs;
CMenu_Audio menu_page_audio;
CMenu_Files menu_page_files;
CMenu_Setup menu_page_setup;
