// The control tree: one typed control per settable word of switcher_state,
// grouped by sub-record under CTarvos_Control. Building the tree writes each
// control's constructor default into its word; parents then adjust some
// defaults of their children, which show after the next restore_defaults.
//
// Groups hold their controls and child groups by value and never own the
// record. The tree is built once at start-up and lives until the process
// ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "state/controls.h"
#include "state/switcher_state.h"

// Walks the controls of a group and its children, in member order. enter()
// and leave() bracket each group instance; the class name is the group's.
class control_visitor {
public:
    // Calls nest: a child group's visit runs between its parent's enter() and leave(), so a
    // visitor that needs the path to a control can push here and pop in leave(). The name is the
    // class's, not the member's, so two CVX_Matte members of one group look alike here and differ
    // only by their order.
    virtual void enter(const char* group_class) = 0;
    // c is the live control, not a copy, and arrives without a name or an index. A visitor that
    // pairs controls with stored data has to go by their order, so moving an entry in a group's
    // member list shifts the pairing of what follows.
    virtual void control(CControl_Object& c) = 0;
    virtual void leave() = 0;

protected:
    // Protected and not virtual: a visitor cannot be deleted through a control_visitor pointer. A
    // visit borrows it by reference, and whoever made the derived visitor destroys it as its own
    // type.
    ~control_visitor() = default;
};

// The serial panel protocol's keyer selection (0..7), shared with the menu's
// keyer pages through menu_selector[0]. It lives outside the record.
extern std::atomic<std::int32_t> panel_keyer_selection;

// ---------------------------------------------------------------------------
// Small groups

class CVX_Matte {
public:
    // The controls keep the addresses of the fields in *c, so the record must outlive the group
    // and must not move. The same holds for the record pointer of every group below.
    explicit CVX_Matte(hsv_colour* c);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control hue;
    CFloat_Control value;
    CFloat_Control saturation;

private:
    // The return type is deduced, so the definition has to stand before the bodies that call it,
    // in the same translation unit.
    auto members();
};

// Shared by the wipe, logo keyer and HDMI input groups: a default changed in this class changes in
// all three places. A parent that needs another value adjusts its own x and y after they are
// built, and the word follows at the next restore.
class CVX_Pos2d {
public:
    explicit CVX_Pos2d(position_2d* p);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control x;
    CFloat_Control y;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Status and system

class CVX_Version_Info {
public:
    explicit CVX_Version_Info(status_section* s);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control version_word_0;
    CInt_Control version_word_1;
    CInt_Control software_version;
    CInt_Control input_fpga_version;
    CInt_Control switcher_fpga_version;
    CInt_Control keyboard_version;
    CInt_Control board_version;
    CInt_Control product_line;
    CInt_Control product_variant;
    CInt_Control build_number;

private:
    auto members();
};

class CVX_Health_Status {
public:
    explicit CVX_Health_Status(status_section* s);
    void restore_defaults();
    void visit(control_visitor& v);

    // Controls cannot be copied, so such arrays are built in place by tree_build::make_array. A
    // visit reports [0] and then [1] as two plain controls; the array gets no enter() and leave()
    // of its own.
    std::array<CFloat_Control, 2> fpga_temperature;
    CInt_Control health_word_2;
    CInt_Control frames_free;

private:
    auto members();
};

class CVX_Status_Info {
public:
    // Both children take the section itself rather than a sub-record each, so they must bind
    // different words: two controls on one word would both write their default there, and the one
    // built last would win.
    explicit CVX_Status_Info(status_section* s);
    // The root restore passes over status, so it does not get here; resetting these words takes a
    // direct call.
    void restore_defaults();
    void visit(control_visitor& v);

    CVX_Version_Info version;
    CVX_Health_Status health;

private:
    auto members();
};

class CVX_Genlock_Ctrl {
public:
    explicit CVX_Genlock_Ctrl(genlock_settings* g);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on;
    CInt_Control source;
    CInt_Control h_phase;
    CInt_Control v_phase;

private:
    auto members();
};

class CVX_Network_Ctrl {
public:
    explicit CVX_Network_Ctrl(network_settings* n);
    // Fixed address 192.168.100.101, mask 255.255.255.0.
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control address_mode;
    CInt_Control address;
    CInt_Control mask;

private:
    auto members();
};

class CVX_System_Ctrl {
public:
    explicit CVX_System_Ctrl(system_section* s);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control video_standard;
    CInt_Control standard_option;
    CInt_Control audio_dsp_mode;
    // Groups sit between plain controls, and a visit keeps that order: genlock's four controls
    // come after audio_dsp_mode and before secondary_output_format. Gathering the groups at one
    // end would change the order visitors see.
    CVX_Genlock_Ctrl genlock;
    CInt_Control secondary_output_format;
    CVX_Network_Ctrl network;
    CInt_Control menu_style;
    CInt_Control menu_position;
    CInt_Control menu_key_mode;
    CInt_Control system_setting_19;
    CInt_Control auto_save;
    CInt_Control menu_language;
    CInt_Control extended_menus;
    CInt_Control system_setting_23;
    CInt_Control gpio19_setting;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Mix/effect banks and keyers

class CVX_Wipe_Ctrl {
public:
    explicit CVX_Wipe_Ctrl(wipe_settings* w);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control pattern;
    CFloat_Control transition_position;
    CVX_Pos2d position;
    CFloat_Control rotation;
    CFloat_Control softness;
    CFloat_Control softness_balance;
    CFloat_Control border_width;
    CInt_Control border_on;
    CVX_Matte colour_1;
    CInt_Control border_source;
    CVX_Matte colour_2;

private:
    auto members();
};

class CVX_Linear_Key_Ctrl {
public:
    explicit CVX_Linear_Key_Ctrl(linear_key* k);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control key_level;
    CFloat_Control clip;
    CFloat_Control gain;
    CInt_Control key_mode;
    CInt_Control invert;
    CInt_Control key_type;
    CInt_Control internal_key;
    CVX_Matte fill_colour;

private:
    auto members();
};

class CVX_Chroma_Key_Ctrl {
public:
    explicit CVX_Chroma_Key_Ctrl(chroma_key* k);
    // Leaves filter_size alone.
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on;
    CVX_Matte colour;
    CFloat_Control hue_acceptance;
    CFloat_Control ramp_end;
    CFloat_Control ramp_start;
    CFloat_Control sector_angle;
    CFloat_Control inner_sector_share;
    CFloat_Control luma_weight_above;
    CFloat_Control luma_weight_below;
    CInt_Control key_kind;
    // A restore passes this control by, yet building the group still writes its constructor
    // default and a visit still reports it. After start-up the word changes only when something
    // sets it directly.
    CInt_Control filter_size;
    CFloat_Control filter_extension_1;
    CFloat_Control filter_extension_2;

private:
    auto members();
};

class CVX_Mask_Ctrl {
public:
    explicit CVX_Mask_Ctrl(key_mask* m);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control left;
    CFloat_Control right;
    CFloat_Control top;
    CFloat_Control bottom;
    CInt_Control on;

private:
    auto members();
};

// Serves the four keyers of each mix/effect bank and the two in CVX_Switcher_Ctrl::dsk, ten
// instances in all. Each holds 35 controls (5 of its own, 10 linear, 15 chroma, 5 mask), so one
// control added here adds ten to a visit of the tree.
class CVX_Keyer_Ctrl {
public:
    explicit CVX_Keyer_Ctrl(keyer* k);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on_air;
    CInt_Control fill_source;
    CInt_Control key_source;
    CInt_Control bus_link;
    CInt_Control link_source;
    CVX_Linear_Key_Ctrl linear;
    CVX_Chroma_Key_Ctrl chroma;
    CVX_Mask_Ctrl mask;

private:
    auto members();
};

// key_3 and key_4 have no control.
class CVX_Me_Trans_Ctrl {
public:
    explicit CVX_Me_Trans_Ctrl(me_transition* t);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control background;
    CInt_Control key_1;
    CInt_Control key_2;
    CInt_Control swap_layers;
    CInt_Control no_swap;
    CInt_Control reverse;
    CInt_Control flip_flop;

private:
    auto members();
};

class CVX_Mix_Eff_Ctrl {
public:
    explicit CVX_Mix_Eff_Ctrl(mix_effect* m);
    void restore_defaults();
    void visit(control_visitor& v);

    CVX_Wipe_Ctrl wipe;
    std::array<CVX_Keyer_Ctrl, 4> keyer;
    CVX_Me_Trans_Ctrl next_transition;
    CInt_Control program_source;
    CInt_Control preset_source;
    CInt_Control transition_type;
    CInt_Control layer_order_0;

private:
    auto members();
};

class CVX_Dsk_Trans_Ctrl {
public:
    explicit CVX_Dsk_Trans_Ctrl(dsk_transition_select* d);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control dsk_1;
    CInt_Control dsk_2;

private:
    auto members();
};

class CVX_Ftb_Ctrl {
public:
    explicit CVX_Ftb_Ctrl(fade_to_black_settings* f);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on;
    CInt_Control black;
    CFloat_Control position;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Picture-in-picture

class CVX_Tarvos_PinP_Space {
public:
    explicit CVX_Tarvos_PinP_Space(tile_space* s);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control x;
    CFloat_Control y;
    CFloat_Control size;

private:
    auto members();
};

class CVX_Tenro_Edge_Ctrl {
public:
    explicit CVX_Tenro_Edge_Ctrl(edge_effect* e);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control all;
    CFloat_Control left;
    CFloat_Control right;
    CFloat_Control top;
    CFloat_Control bottom;
    CFloat_Control softness;

private:
    auto members();
};

class CVX_PinP_Border {
public:
    explicit CVX_PinP_Border(tile_border* b);
    // Leaves corner_radius alone.
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control style;
    CFloat_Control opacity;
    CFloat_Control light_angle;
    CVX_Matte colour_1;
    CVX_Matte colour_2;
    CFloat_Control inner_softness;
    CFloat_Control inner_width;
    CFloat_Control outline_softness;
    CFloat_Control highlight;
    CFloat_Control shadow;
    // Kept through a restore like filter_size in the chroma key group: it still belongs in the
    // member list, marked as kept, because the list has to account for the whole group.
    CFloat_Control corner_radius;
    CVX_Matte light_colour;

private:
    auto members();
};

class CVX_PinP_Tile {
public:
    explicit CVX_PinP_Tile(pinp_tile* t);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on;
    CVX_Tarvos_PinP_Space space;
    CVX_Tenro_Edge_Ctrl crop;
    // Same class as crop, over another edge_effect. A default meant for just one of the two has to
    // be adjusted by the tile; changing it in CVX_Tenro_Edge_Ctrl would move both.
    CVX_Tenro_Edge_Ctrl border_width;
    CVX_PinP_Border border;

private:
    auto members();
};

// Appears three times in the switcher group: once as pinp and once inside each of the two flex
// sources. That makes twelve tiles of 34 controls each, 408 in all.
class CVX_PinP_Ctrl {
public:
    explicit CVX_PinP_Ctrl(picture_in_picture* p);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CVX_PinP_Tile, 4> tile;

private:
    auto members();
};

// Takes the same record type as CVX_PinP_Ctrl and puts eight source and key controls in front of
// the tiles. The switcher's own pinp is the bare CVX_PinP_Ctrl, so the tree offers no such
// controls for it.
class CVX_Flex_Src_Ctrl {
public:
    explicit CVX_Flex_Src_Ctrl(picture_in_picture* p);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CInt_Control, 5> source;
    CInt_Control key_source;
    CInt_Control fill_source;
    CInt_Control key_on;
    CVX_PinP_Ctrl pinp;

private:
    auto members();
};

class CVX_Logo_Keyer_Ctrl {
public:
    explicit CVX_Logo_Keyer_Ctrl(logo_keyer_settings* l);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on;
    CVX_Pos2d position;

private:
    auto members();
};

class CVX_Switcher_Ctrl {
public:
    explicit CVX_Switcher_Ctrl(switcher_section* s);
    // Leaves conversion_done alone.
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CVX_Mix_Eff_Ctrl, 2> me;
    std::array<CVX_Keyer_Ctrl, 2> dsk;
    CVX_Dsk_Trans_Ctrl dsk_transition;
    CVX_Matte dsk_colour;
    CVX_Ftb_Ctrl fade_to_black;
    CVX_PinP_Ctrl pinp;
    std::array<CVX_Flex_Src_Ctrl, 2> flex_source;
    std::array<CVX_Logo_Keyer_Ctrl, 2> logo_keyer;
    CInt_Control conversion_done;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Inputs

class CVX_Proc_Amp_Ctrl {
public:
    explicit CVX_Proc_Amp_Ctrl(::proc_amp* p);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control black_level;
    CFloat_Control chroma_gain;
    CFloat_Control white_level;

private:
    auto members();
};

class CVX_Input_Audio {
public:
    explicit CVX_Input_Audio(input_audio* a);
    void restore_defaults();
    void visit(control_visitor& v);

    CFloat_Control level;
    CInt_Control delay;
    CInt_Control select;

private:
    auto members();
};

class CVX_Input_Setup {
public:
    // Takes the whole input_slot, as its parent CVX_Input does, and hands the parts on to proc_amp
    // and audio.
    explicit CVX_Input_Setup(input_slot* s);
    void restore_defaults();
    void visit(control_visitor& v);

    CVX_Proc_Amp_Ctrl proc_amp;
    CVX_Input_Audio audio;

private:
    auto members();
};

// Written by the engine; its restore does nothing.
class CVX_Input_Status {
public:
    // Building the group still writes both defaults, even though a restore does not. Building the
    // tree again while the engine runs would overwrite what it last reported.
    explicit CVX_Input_Status(input_status* s);
    // Has to exist although it does nothing: control_group asks for both visit() and
    // restore_defaults(), and without it neither walk() nor restore() would accept this member of
    // CVX_Input.
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control detected_standard;
    CInt_Control present;

private:
    auto members();
};

class CVX_HDMI_Input_Ctrl {
public:
    explicit CVX_HDMI_Input_Ctrl(hdmi_input* h);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control on;
    CInt_Control mode;
    CVX_Pos2d position;
    CFloat_Control zoom;

private:
    auto members();
};

// One input holds 17 controls: 6 in setup, 2 in status, 5 in hdmi and 4 of its own. With twelve
// inputs and renumbering_on, CVX_Input_Ctrl comes to 12 * 17 + 1 = 205.
class CVX_Input {
public:
    explicit CVX_Input(input_slot* s);
    void restore_defaults();
    void visit(control_visitor& v);

    CVX_Input_Setup setup;
    CVX_Input_Status status;
    CInt_Control mode;
    CInt_Control presence_mode;
    CInt_Control key_mode;
    CVX_HDMI_Input_Ctrl hdmi;
    CInt_Control input_number;

private:
    auto members();
};

// Inputs 0..11; slots 12..15 have no controls.
class CVX_Input_Ctrl {
public:
    // Sizes the input array and so the range of indexes it is built with, 0..11. Raising it makes
    // a build write defaults into further slots, and a visit of the tree grow by 17 controls for
    // each.
    static constexpr std::size_t controlled_inputs = 12;

    explicit CVX_Input_Ctrl(inputs_section* s);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CVX_Input, controlled_inputs> input;
    CInt_Control renumbering_on;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Outputs

class CVX_Aux_Ctrl {
public:
    explicit CVX_Aux_Ctrl(outputs_section* o);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CInt_Control, 4> aux_source;

private:
    auto members();
};

class CVX_Multi_Image_Ctrl {
public:
    explicit CVX_Multi_Image_Ctrl(::multi_image* m);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control layout;
    std::array<CInt_Control, 4> label_source;
    CInt_Control label_flag;
    CInt_Control source_numbers;
    CInt_Control input_status;
    CInt_Control swap_large;

private:
    auto members();
};

class CVX_SDI_Out_Ctrl {
public:
    explicit CVX_SDI_Out_Ctrl(outputs_section* o);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CInt_Control, 2> sdi_source;

private:
    auto members();
};

class CVX_HDMI_Out {
public:
    explicit CVX_HDMI_Out(hdmi_output* h);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control source;
    CInt_Control mode;

private:
    auto members();
};

class CVX_HDMI_Out_Ctrl {
public:
    explicit CVX_HDMI_Out_Ctrl(outputs_section* o);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CVX_HDMI_Out, 3> hdmi_out;
    // One word for the three outputs together, while source and mode are held per output in
    // CVX_HDMI_Out.
    CInt_Control hdmi_colour_mode;

private:
    auto members();
};

class CVX_GPI_Out_Ctrl {
public:
    explicit CVX_GPI_Out_Ctrl(gpi_output* g);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control enable;
    CInt_Control latch_mode;
    CInt_Control trigger_source;
    CInt_Control hold_fields;
    CInt_Control pulse_fields;

private:
    auto members();
};

class CVX_Output_Ctrl {
public:
    // aux, sdi_out and hdmi_out each take the whole section and pick their words from it;
    // multi_image and gpi_out take sub-records. A new control here must not bind a word that one
    // of those children already has.
    explicit CVX_Output_Ctrl(outputs_section* o);
    void restore_defaults();
    void visit(control_visitor& v);

    CVX_Aux_Ctrl aux;
    std::array<CVX_Multi_Image_Ctrl, 2> multi_image;
    CVX_SDI_Out_Ctrl sdi_out;
    CVX_HDMI_Out_Ctrl hdmi_out;
    CVX_GPI_Out_Ctrl gpi_out;
    CInt_Control tally_output_mode;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Audio and transitions

class CVX_Audio_Ctrl {
public:
    explicit CVX_Audio_Ctrl(audio_section* a);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control programme_audio_mode;
    CInt_Control aux_audio_mode;
    CInt_Control audio_flag_2;
    CInt_Control master_audio;
    CInt_Control dsp_mode;
    CInt_Control programme_transition_law;
    CInt_Control routing_option;
    CInt_Control audio_flag_7;
    CFloat_Control programme_level;
    CInt_Control programme_delay;
    CFloat_Control aux_level;
    CInt_Control aux_delay;
    // A visit goes array by array, not input by input: all twelve levels, then all twelve delays,
    // then the output switches. With the 12 single controls above, the group comes to 45.
    std::array<CFloat_Control, 12> level;
    std::array<CInt_Control, 12> delay;
    std::array<CInt_Control, 6> output_enable;
    std::array<CInt_Control, 3> hdmi_audio_on;

private:
    auto members();
};

class CVX_Transition_Engine {
public:
    explicit CVX_Transition_Engine(transition_engine* e);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control cycle_count;
    CInt_Control rate;
    CInt_Control direction;
    CInt_Control end_mode;
    CInt_Control state;
    CInt_Control command;

private:
    auto members();
};

class CVX_Transition_Ctrl {
public:
    explicit CVX_Transition_Ctrl(transitions_section* t);
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CVX_Transition_Engine, 3> engine;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Files

class CVX_Mem_Flags {
public:
    explicit CVX_Mem_Flags(memory_command_block* m);
    // CVX_Mem_Ctrl's restore does not come here, so neither does a root restore. The load options
    // return to their defaults only through a direct call.
    void restore_defaults();
    void visit(control_visitor& v);

    std::array<CInt_Control, 10> load_options;

private:
    auto members();
};

class CVX_Mem_Ctrl {
public:
    explicit CVX_Mem_Ctrl(memory_command_block* m);
    // Leaves change_count and the load options alone.
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control number;
    CInt_Control command;
    CInt_Control busy;
    CInt_Control result;
    CInt_Control change_count;
    CVX_Mem_Flags flags;
    CInt_Control force_full_load;
    CInt_Control auto_save_pending;

private:
    auto members();
};

// The controls every media block has; change_count is never restored.
class media_block_controls {
public:
    // The arguments are what differs between the kinds of media; the remaining defaults and limits
    // are set inside the constructor. Four of them are plain 32-bit integers in a row, so two
    // swapped by mistake would still compile.
    media_block_controls(media_command_block* b, std::int32_t number_default, std::int32_t buffer_default,
                         std::int32_t buffer_max, std::int32_t command_max);
    void restore_defaults();
    void visit(control_visitor& v);

    CInt_Control number;
    CInt_Control buffer;
    CInt_Control command;
    CInt_Control busy;
    CInt_Control result;
    CInt_Control change_count;

private:
    auto members();
};

class CVX_Still_Ctrl {
public:
    // The buffer default given here lasts only through the build: build_control_tree replaces it
    // with 0, and the word itself follows in the root restore after that.
    explicit CVX_Still_Ctrl(media_command_block* b);
    void restore_defaults();
    void visit(control_visitor& v);

    // Held as a member and not as a base class. A pointer to an inherited member has the base as
    // its class, so naming it in this group's list would fail the check in members_of that an
    // entry belongs to the group.
    media_block_controls block;

private:
    auto members();
};

class CVX_Clip_Ctrl {
public:
    CVX_Clip_Ctrl(media_command_block* b, media_load_points* p);
    void restore_defaults();
    void visit(control_visitor& v);

    media_block_controls block;
    CInt_Control progress;
    CInt_Control in;
    CInt_Control out;
    CInt_Control cue;

private:
    auto members();
};

class CVX_Logo_Ctrl {
public:
    // Takes the address of a single word, since progress is the one control it has beyond the
    // block; the clip and animated logo groups need a media_load_points for progress, in, out and
    // cue.
    CVX_Logo_Ctrl(media_command_block* b, std::int32_t* progress_word);
    void restore_defaults();
    void visit(control_visitor& v);

    media_block_controls block;
    CInt_Control progress;

private:
    auto members();
};

class CVX_Ani_Logo_Ctrl {
public:
    CVX_Ani_Logo_Ctrl(media_command_block* b, media_load_points* p);
    void restore_defaults();
    void visit(control_visitor& v);

    media_block_controls block;
    CInt_Control progress;
    CInt_Control in;
    CInt_Control out;
    CInt_Control cue;

private:
    auto members();
};

class CVX_File_Ctrl {
public:
    explicit CVX_File_Ctrl(files_section* f);
    void restore_defaults();
    void visit(control_visitor& v);

    CVX_Mem_Ctrl mem;
    CVX_Still_Ctrl still;
    CVX_Clip_Ctrl clip;
    CVX_Logo_Ctrl logo;
    CVX_Ani_Logo_Ctrl ani_logo;

private:
    auto members();
};

// ---------------------------------------------------------------------------
// Root

class CTarvos_Control {
public:
    static constexpr std::size_t menu_selectors = 10;

    // keyer_selection: the word menu_selector[0] binds (the serial panel
    // protocol's keyer selection).
    explicit CTarvos_Control(switcher_state* s, std::atomic<std::int32_t>* keyer_selection = &panel_keyer_selection);

    // Restores the switcher, input, output, audio, transition and file
    // groups and menu selectors 0..3. Status, system and selectors 4..9
    // keep their values.
    void restore_defaults();
    // Covers more than a restore does: status, system and all ten menu selectors are walked too.
    void visit(control_visitor& v);

    CVX_Status_Info status;
    CVX_System_Ctrl system;
    CVX_Switcher_Ctrl switcher;
    CVX_Input_Ctrl input;
    CVX_Output_Ctrl output;
    CVX_Audio_Ctrl audio;
    CVX_Transition_Ctrl transition;
    CVX_File_Ctrl file;
    // [0] keyer 0..7, [1] word 73, [2] word 74, [3] word 70, [4] word 72,
    // [5] word 75, [6] word 71 (step 0), [7] word 78, [8] word 76, [9] word 79.
    std::array<CInt_Control, menu_selectors> menu_selector;

private:
    // A kept entry marks a whole member, so the list alone cannot say that selectors 0..3 are
    // restored and 4..9 are not; that split needs a step of its own in restore_defaults().
    auto members();
};

// ---------------------------------------------------------------------------
// Helpers the group constructors and walks share.

namespace tree_build {

inline CInt_Control int_ctl(std::int32_t* w, std::int32_t def, std::int32_t lo, std::int32_t hi,
                            std::int32_t fmt = fmt_whole, bool wrap = false)
{
    // The format moves from second place in the constructor to an optional fifth here; all these
    // arguments are integers, so a mix-up compiles. A wrapping range includes both ends: with
    // 0..7, a step up from 7 gives 8 - (7 + 1) = 0, and a step down from 0 gives -1 + 7 + 1 = 7.
    return CInt_Control(w, fmt, def, lo, hi, wrap);
}

inline CInt_Control int_ctl(std::atomic<std::int32_t>* w, std::int32_t def, std::int32_t lo, std::int32_t hi,
                            std::int32_t fmt = fmt_whole, bool wrap = false)
{
    // For a word shared outside the record, such as the one menu_selector[0] binds. The control
    // then holds it as shared_ and leaves field_ unused.
    return CInt_Control(w, fmt, def, lo, hi, wrap);
}

inline CFloat_Control float_ctl(float* w, std::int32_t fmt, float def, float lo, float hi, bool wrap = false)
{
    // A wrapping float range leaves out its upper end, unlike the integer one: with 0 to 360, a
    // step that reaches 360 gives 360 - 360 = 0. The format has no default here and stays in
    // second place.
    return CFloat_Control(w, fmt, def, lo, hi, wrap);
}

// An array of N non-copyable members built from make(index).
template <class T, std::size_t N, class F, std::size_t... I>
std::array<T, N> make_array_impl(F& make, std::index_sequence<I...>)
{
    // Each make(I) has to return a T by value: the result is then constructed straight in its
    // array slot, with no copy or move, which controls do not allow. Inside braces the calls run
    // left to right, so index 0 is built first.
    return {{make(I)...}};
}
template <class T, std::size_t N, class F>
std::array<T, N> make_array(F make)
{
    // T and N are given by the caller and F is deduced. For N = 4 this becomes {{make(0), make(1),
    // make(2), make(3)}}, so make can choose record and defaults by index.
    return make_array_impl<T, N>(make, std::make_index_sequence<N>{});
}

// clang-format off
template <class G>
concept control_group = !std::is_base_of_v<CControl_Object, G> && requires(G& g, control_visitor& v) {
    // The concept shuts controls out because the group template would be an exact match for a
    // CInt_Control and win over the overload that takes the base CControl_Object. Arrays and
    // kept_member have no visit(), so each kind of member fits one overload.
    g.visit(v);
    g.restore_defaults();
};
// clang-format on

// A member that a restore leaves as it is; a visit still walks it.
// A constructor, not an aggregate: not every compiler takes an aggregate
// from parentheses.
template <class T>
struct kept_member {
    explicit kept_member(T& m) : member(m) {}
    // A reference, so a kept_member can be passed by value and still lead to the control in the
    // tree.
    T& member;
};

inline void walk(control_visitor& v, CControl_Object& c) { v.control(c); }
template <control_group G>
void walk(control_visitor& v, G& g)
{
    // The recursion step: the group's visit() comes back into walk() for each entry of its own
    // list.
    g.visit(v);
}
// The control and group overloads must stay above this one. The groups live in the global
// namespace, so argument-dependent lookup would not find a tree_build overload declared further
// down.
template <class T, std::size_t N>
void walk(control_visitor& v, std::array<T, N>& a)
{
    for (auto& e : a)
        walk(v, e);
}
template <class T>
void walk(control_visitor& v, kept_member<T> k)
{
    walk(v, k.member);
}

inline void restore(CControl_Object& c) { c.reset_to_default(); }
template <control_group G>
void restore(G& g)
{
    // Goes through the group's own method rather than its list, so its exceptions, such as kept
    // members or the empty restore of CVX_Input_Status, hold at any depth.
    g.restore_defaults();
}
template <class T, std::size_t N>
void restore(std::array<T, N>& a)
{
    for (auto& e : a)
        restore(e);
}
// Chosen for kept entries; without it restore_list would not compile for a list that has one.
template <class T>
void restore(kept_member<T>)
{}

// A group's list names each member by its pointer, &G::member, or
// kept<&G::member> for one that a restore leaves as it is.
template <auto M>
struct kept_entry {};
template <auto M>
inline constexpr kept_entry<M> kept{};

template <class E>
struct entry_of;
// Splits a member pointer into its two types: &CVX_Pos2d::x is a CFloat_Control CVX_Pos2d::*, so
// member is CFloat_Control and group is CVX_Pos2d.
template <class T, class G>
struct entry_of<T G::*> {
    using member = T;
    using group = G;
};
template <auto M>
struct entry_of<kept_entry<M>> : entry_of<decltype(M)> {};
// Drops a const from the entry's type, which would otherwise keep it from matching the
// specialisations above.
template <auto E>
using entry_t = entry_of<std::remove_cv_t<decltype(E)>>;

template <class T, class G>
constexpr auto member_pointer(T G::*p)
{
    return p;
}
// Unwraps a kept entry, so that &G::m and kept<&G::m> compare as the same member and listing both
// counts as a repeat.
template <auto M>
constexpr auto member_pointer(kept_entry<M>)
{
    return M;
}

template <auto A, auto B>
constexpr bool same_member()
{
    constexpr auto a = member_pointer(A);
    constexpr auto b = member_pointer(B);
    // Pointers to members of different types cannot be compared with ==, so the comparison is
    // compiled only when the types agree; differing types already mean different members.
    if constexpr (std::is_same_v<decltype(a), decltype(b)>)
        return a == b;
    else
        return false;
}

template <auto... E>
struct member_list {
    template <auto A>
    static constexpr int times = (int(same_member<A, E>()) + ... + 0);
    // Each entry is compared with the whole list, itself included, so a sound list gives 1 for
    // each and a repeated member gives 2.
    static constexpr bool each_once = ((times<E> == 1) && ...);
    static constexpr std::size_t bytes = (sizeof(typename entry_t<E>::member) + ... + 0);
};

template <auto E, class G>
decltype(auto) bind_entry(G& g)
{
    // decltype(auto) hands a plain member back as a reference to the control in the tree; with
    // plain auto it would be a copy, which controls do not allow. A kept member comes back as a
    // small wrapper around such a reference.
    if constexpr (std::is_member_pointer_v<decltype(E)>)
        return (g.*E);
    else
        return kept_member<typename entry_t<E>::member>(g.*member_pointer(E));
}

// A group's one list of its members, in member order: its visit and its
// restore both walk it, and the constructor builds the same members (the
// compiler holds it to them: no control or group has a default
// constructor). The list does not build unless it names every member of
// the group once: no member twice, and together they fill the whole group
// (controls and groups all have the alignment of their vtable pointer: no
// padding between them), so none is left out.
template <auto... E, class G>
auto members_of(G& g)
{
    static_assert((std::is_same_v<typename entry_t<E>::group, G> && ...),
                  "a group's member list names its own members");
    static_assert(member_list<E...>::each_once, "a group's member list names no member twice");
    // Needs the check above as well: listing x twice and y not at all in CVX_Pos2d would still add
    // up to the right size. It also means a group can hold nothing but controls and groups: a
    // plain data member or a virtual function of its own would make sizeof(G) larger than the sum.
    static_assert(member_list<E...>::bytes == sizeof(G), "a group's member list names every member");
    // The element types are spelled out because std::make_tuple would turn the references into
    // copies. The tuple refers into g and must not outlive it.
    return std::tuple<decltype(bind_entry<E>(g))...>(bind_entry<E>(g)...);
}

template <class... M>
void walk_list(control_visitor& v, std::tuple<M...> list)
{
    // The comma fold runs left to right, so the list's order is the visit order. The tuple is
    // taken by value, which copies references and wrappers but no control.
    std::apply([&v](auto&... m) { (walk(v, m), ...); }, list);
}
// enter() and leave() around the list, with the group's class name.
template <class... M>
void visit_list(control_visitor& v, const char* group_class, std::tuple<M...> list)
{
    v.enter(group_class);
    walk_list(v, list);
    v.leave();
}
template <class... M>
void restore_list(std::tuple<M...> list)
{
    // Writes the defaults as they stand now, including those a parent has adjusted since the
    // build. A group that wants other values after a restore has to set them after this call.
    std::apply([](auto&... m) { (restore(m), ...); }, list);
}

}  // namespace tree_build

// Start-up: builds the tree over the record (every control writes its
// constructor default), sets the still buffer default to 0 and runs the root
// restore. The tree is never freed.
CTarvos_Control* build_control_tree(switcher_state& s);
