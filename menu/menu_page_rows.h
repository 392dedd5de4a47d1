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
#include "state/video_format.h"
#include "menu/menu_buttons.h"

namespace menu_pages {

// A selection-list entry: caption id, spare, value.
using ::selection_entry;

constexpr int selection_list_count = 62;
// The network dialog's address mode list (0 DHCP, 1 fixed).
constexpr int network_mode_list = 63;
// List n (1 to selection_list_count, or network_mode_list), ended by an
// entry of caption 0; null for any other n.
const selection_entry* selection_list(int n);
// Entries of list n before its end.
int selection_list_size(int n);

// Bindings that are no word of the record.
constexpr std::int32_t bind_keyer_selection = -2;  // menu_selector[0]
constexpr std::int32_t bind_none = -1;

// What an action button works on.
enum class action_target : std::int32_t {
    nothing = 0,
    control = 1,        // the control of a record word (arg: word)
    memory_block = 2,   // the memory command block
    media_block = 3,    // arg: file kind 1 stills, 2 clips, 3 logos, 4 animated logos
    control_tree = 4,
    network_group = 5,
    number = 6,         // arg: a plain number (keyer, preset, file kind)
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
    virtual void title(int row, int caption, bool hidden = false, int width = 3, int height = 1,
                       int offset = 0) = 0;
    virtual void value(int caption, bool show_caption, int row, int column, std::int32_t word) = 0;
    // pooled: the list is one of the page's pooled lists (the Audio page).
    virtual void list(int caption, bool show_caption, int row, int column, std::int32_t word,
                      int list_number, bool pooled = false) = 0;
    virtual void action(int kind, int value, int caption, int second_caption, bool show_caption,
                        int row, int column, action_target target, std::int32_t arg,
                        bool confirm) = 0;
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

constexpr int page_count = 10;
// Builds page 0 to 9 (page-table order) into rows; any other index builds
// nothing.
void build_page(int page, page_inputs& in, page_rows& rows);

// Words of the selected groups, clamped to the lookup ranges (a selection
// outside them binds the first group).
std::int32_t keyer_offset(std::int32_t selection);
std::int32_t pinp_offset(std::int32_t selector);
std::int32_t input_offset(std::int32_t selector);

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
constexpr std::int32_t network_address_mode = of(STATE_WORD_OF(system.network.address_mode));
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
// First word of the media command blocks: number, buffer, command, busy,
// result follow in that order; the change count is 37 words in.
constexpr std::int32_t still_block = of(STATE_WORD_OF(files.still));
constexpr std::int32_t clip_block = of(STATE_WORD_OF(files.clip));
constexpr std::int32_t logo_block = of(STATE_WORD_OF(files.logo));
constexpr std::int32_t ani_logo_block = of(STATE_WORD_OF(files.ani_logo));
constexpr std::int32_t clip_in = of(STATE_WORD_OF(files.clip_points.in));
constexpr std::int32_t clip_out = of(STATE_WORD_OF(files.clip_points.out));
constexpr std::int32_t clip_cue = of(STATE_WORD_OF(files.clip_points.cue));
}  // namespace word

// First word of the media block of file kind 1 to 4; -1 for any other.
std::int32_t media_block_word(int kind);

}  // namespace menu_pages
