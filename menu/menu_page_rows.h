// What each menu page lays out: its rows of titles, value, list and action
// buttons, bound to words of switcher_state, and its watch items.
//
// A page build reads the state through page_inputs and hands its rows to a
// page_rows sink; the page classes bind the words to controls of the tree,
// and the tests record them. Captions and list entries are language-table
// ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/switcher_state.h"
#include "render/menu_text.h"
#include "state/video_format.h"
#include "menu/menu_buttons.h"

// The state word of a record field, e.g. MENU_WORD(system.menu_style).
#define MENU_WORD(path) (menu_pages::word::of(STATE_WORD_OF(path)))

namespace menu_pages {

// A selection-list entry: caption id, spare, value.
using ::selection_entry;

// The selection lists by what they list. "small": the small model's
// eight inputs; "two_flex": the two flex sources once M/E 2 is on; the
// secondary formats follow the 1080p standard of the family (60, 59.94,
// 50), in that order. The numbers run from 1 with no gap, pages' and
// dialogs' lists alike, and list_table holds each at its number: a new
// list takes the number after the last, and one that takes a number
// already held does not build.
namespace lists {
enum id : int {
    transition_types = 1,
    keyers = 2,
    key_modes = 3,
    key_types = 4,
    off_on = 5,
    keyer_sources = 6,
    value_steps = 7,
    keyers_with_me2 = 8,
    keyer_sources_two_flex = 9,
    keyer_sources_small = 10,
    key_modes_downstream = 11,
    key_types_downstream = 12,
    sources_without_flex = 13,
    sources_without_flex_small = 14,
    link_sources = 15,
    link_sources_two_flex = 16,
    link_sources_small = 17,
    link_sources_small_flex_1 = 18,
    pinp_tiles = 19,
    border_styles = 20,
    flex_sources = 21,
    inputs = 22,
    presence_modes = 23,
    hdmi_modes = 24,
    input_numbers = 25,
    audio_sources = 26,
    inputs_small = 27,
    input_numbers_small = 28,
    audio_sources_small = 29,
    hdmi_modes_with_convert = 30,
    output_sources = 31,
    hdmi_colour_modes = 32,
    input_status_modes = 33,
    multiviewer_layouts = 34,
    swap_modes = 35,
    tally_modes = 36,
    gpi_latch_modes = 37,
    gpi_triggers = 38,
    output_sources_two_flex = 39,
    output_sources_small = 40,
    multiviewer_layouts_small = 41,
    gpi_triggers_small = 42,
    master_audio_modes = 43,
    programme_audio_modes = 44,
    transition_laws = 45,
    aux_audio_modes = 46,
    programme_audio_modes_small = 47,
    routing_options = 48,
    aux_audio_modes_small = 49,
    file_kinds = 50,
    still_buffers = 51,
    grab_buffers = 52,
    logo_buffers = 53,
    still_buffers_small = 54,
    dsp_modes = 55,
    menu_levels = 56,
    menu_styles = 57,
    menu_positions = 58,
    languages = 59,
    secondary_formats_60 = 60,
    secondary_formats_59_94 = 61,
    secondary_formats_50 = 62,
    network_modes = 63,  // the network dialog's address mode (0 DHCP, 1 fixed)
};
}  // namespace lists

constexpr int selection_list_count = 63;
constexpr int network_mode_list = lists::network_modes;
// List n (1 to selection_list_count), ended by an entry of caption
// menu_text::none; null for any other n.
const selection_entry* selection_list(int n);
// Entries of list n before its end.
int selection_list_size(int n);

// Bindings that are no word of the record.
constexpr std::int32_t bind_keyer_selection = -2;  // menu_selector[0]
constexpr std::int32_t bind_none = -1;

// What an action button works on.
enum class action_target : std::int32_t {
    nothing = 0,
    control = 1,       // the control of a record word (arg: word)
    memory_block = 2,  // the memory command block
    media_block = 3,   // arg: file kind 1 stills, 2 clips, 3 logos, 4 animated logos
    control_tree = 4,
    network_group = 5,
    number = 6,  // arg: a plain number (keyer, preset, file kind)
};

// Media kinds of the files page and of the media blocks.
enum file_kind : std::int32_t {
    kind_memories = 0,
    kind_stills = 1,
    kind_clips = 2,
    kind_logos = 3,
    kind_ani_logos = 4,
    kind_multiviewer = 5,
};

class page_rows {
public:
    virtual void title(int row, int caption, bool hidden = false, int width = 3, int height = 1, int offset = 0) = 0;
    virtual void value(int caption, bool show_caption, int row, int column, std::int32_t word) = 0;
    // pooled: the list is one of the page's pooled lists (the Audio page).
    virtual void list(int caption, bool show_caption, int row, int column, std::int32_t word, int list_number,
                      bool pooled = false) = 0;
    virtual void action(int kind, int value, int caption, int second_caption, bool show_caption, int row, int column,
                        action_target target, std::int32_t arg, bool confirm) = 0;
    virtual void watch(std::int32_t word) = 0;
    // kind 0 none; 1 system information; 3 to 6 the media block of the kind.
    virtual void info_panel(int kind, std::int32_t arg) = 0;

protected:
    ~page_rows() = default;
};

// What a build reads and the one write it may make.
class page_inputs {
public:
    // The int value of a record word, or of bind_keyer_selection.
    virtual std::int32_t get_int(std::int32_t word) const = 0;
    // Only the keyer pages write, and only the keyer selection.
    virtual void set_int(std::int32_t word, std::int32_t v) = 0;
    // Whether a stick holds an import folder for the file kind / a software
    // folder. The page decides when these may probe the stick.
    virtual bool usb_import_present(int kind) = 0;
    virtual bool usb_software_present() = 0;

    int product_line = 3;
    int variant = 0;
    bool small_model() const { return small_line_3_model(product_line, variant); }
    bool line4() const { return product_line == 4; }

protected:
    ~page_inputs() = default;
};

// The pages in page-table order.
namespace page {
enum id : int {
    start = 0,
    keyer = 1,
    chroma = 2,
    pinp = 3,
    flex = 4,
    inputs = 5,
    outputs = 6,
    audio = 7,
    files = 8,
    setup = 9,
};
}  // namespace page

constexpr int page_count = 10;
// Builds page 0 to 9 (page-table order) into rows; any other index builds
// nothing.
void build_page(int page, page_inputs& in, page_rows& rows);

// Words of the selected groups, clamped to the lookup ranges (a selection
// outside them binds the first group).
std::int32_t keyer_offset(std::int32_t selection);
std::int32_t pinp_offset(std::int32_t selector);
std::int32_t input_offset(std::int32_t selector);
// Words of one input's settings.
constexpr std::int32_t input_slot_words = static_cast<std::int32_t>(sizeof(input_slot) / 4);

// State words the pages read.
namespace word {
constexpr std::int32_t of(std::size_t w) { return static_cast<std::int32_t>(w); }
constexpr std::int32_t build_number = of(STATE_WORD_OF(status.build_number));
constexpr std::int32_t pinp_selector = of(STATE_WORD_OF(status.menu_selector_3));
constexpr std::int32_t flex_selector = of(STATE_WORD_OF(status.menu_selector_4));
constexpr std::int32_t input_selector = of(STATE_WORD_OF(status.menu_selector_1));
constexpr std::int32_t input_source_selector = of(STATE_WORD_OF(status.menu_selector_5));
constexpr std::int32_t file_kind = of(STATE_WORD_OF(status.menu_selector_8));
constexpr std::int32_t decimal_display = of(STATE_WORD_OF(status.menu_selector_7));
constexpr std::int32_t still_buffer = of(STATE_WORD_OF(status.menu_selector_9));
constexpr std::int32_t video_standard = of(STATE_WORD_OF(system.video_standard));
constexpr std::int32_t network_address = of(STATE_WORD_OF(system.network.address));
constexpr std::int32_t network_mask = of(STATE_WORD_OF(system.network.mask));
constexpr std::int32_t auto_save = of(STATE_WORD_OF(system.auto_save));
constexpr std::int32_t menu_language = of(STATE_WORD_OF(system.menu_language));
constexpr std::int32_t extended_menus = of(STATE_WORD_OF(system.extended_menus));
constexpr std::int32_t conversion_done = of(STATE_WORD_OF(switcher.conversion_done));
constexpr std::int32_t memory_number = of(STATE_WORD_OF(files.memory.number));
constexpr std::int32_t memory_command = of(STATE_WORD_OF(files.memory.command));
constexpr std::int32_t memory_busy = of(STATE_WORD_OF(files.memory.busy));
constexpr std::int32_t memory_result = of(STATE_WORD_OF(files.memory.result));
constexpr std::int32_t memory_change_count = of(STATE_WORD_OF(files.memory.change_count));
// First word of the media command blocks, and the words of a block from
// its first.
constexpr std::int32_t still_block = of(STATE_WORD_OF(files.still));
constexpr std::int32_t clip_block = of(STATE_WORD_OF(files.clip));
constexpr std::int32_t logo_block = of(STATE_WORD_OF(files.logo));
constexpr std::int32_t ani_logo_block = of(STATE_WORD_OF(files.ani_logo));
constexpr std::int32_t media_buffer = of(offsetof(media_command_block, buffer) / 4);
constexpr std::int32_t media_change_count = of(offsetof(media_command_block, change_count) / 4);
constexpr std::int32_t clip_in = of(STATE_WORD_OF(files.clip_points.in));
constexpr std::int32_t clip_out = of(STATE_WORD_OF(files.clip_points.out));
constexpr std::int32_t clip_cue = of(STATE_WORD_OF(files.clip_points.cue));
}  // namespace word

// First word of the media block of file kind 1 to 4; -1 for any other.
std::int32_t media_block_word(int kind);

}  // namespace menu_pages
