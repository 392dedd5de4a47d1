// One multiviewer output: its part of the switcher register image (layout,
// tile windows, filters, store addresses, channels), its source names and
// the labels it renders into the FPGA's label memory, and (MV1) the status
// line driven by mailbox messages.
//
// Everything runs in the field job, but set_name / get_name, which the
// command links and the file thread call; the names table has its own lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "store/input_names.h"
#include "state/video_maths.h"
#include "state/video_standards.h"
#include "mix_effect/vxproc_window_geometry.h"

struct driver_context;
class vxproc_menu_gadget_driver;
struct inputs_section;
struct multi_image;

// A user layout ("multiv%03d.txt"). x, y in pixels of a 1920-wide raster,
// size in percent.
struct mv_user_record {
    int32_t on;
    int32_t source;
    float x;
    float y;
    float size;
};

struct mv_user_layout {
    static constexpr int small_records = 12;
    static constexpr int large_records = 2;
    int32_t version;
    int32_t mode;
    mv_user_record small[small_records];
    mv_user_record large[large_records];
    int32_t small_count;
    int32_t large_count;
};

// Outside text is read only this far.
constexpr std::size_t mv_layout_max_bytes = 16384;
constexpr int mv_layout_max_lines = 512;

// Reads layout text (pieces of at most 49 characters a line). True when an
// "end" line was read. Prints what it takes, as the file loader does.
[[nodiscard]] bool parse_user_layout(const char* text, std::size_t length, mv_user_layout& out);
// Size limits and the shared area budget; switches off what does not fit.
void check_user_layout(mv_user_layout& layout);

// One window as a layout describes it (fractions of the raster width, from
// the picture centre, y upwards).
struct mv_tile_placement {
    bool on;
    float size;
    float x;
    float y;
    float frame_width;  // percent of the window
    bool outside;       // label below the tile
};

// Values of a large window's or extra label's label source setting that
// name a fixed label (names 16 on): Preview, Program, Src 19, Clip,
// Flex Src 1 and Src 23.
namespace mv_label_source {
constexpr int32_t preview = 22;
constexpr int32_t program = 23;
constexpr int32_t src_19 = 24;
constexpr int32_t clip = 25;
constexpr int32_t flex_1 = 19;
constexpr int32_t src_23 = 21;
}  // namespace mv_label_source

class vxproc_multiviewer_driver final : public input_name_table {
public:
    static constexpr int small_tiles = 12;
    static constexpr int labels = 23;
    static constexpr int name_units = 16;
    static constexpr int label_text_units = 20;
    static constexpr int block_words = 2123;  // then the closing marker
    // Reg1 words of the tiles' channel and filter words (in the switcher block).
    static constexpr int tile_channels_word = 971;
    static constexpr int tile_filters_word = 1003;
    static constexpr int group_words = 530;
    static constexpr int inputs = 16;
    static constexpr int source_map_words = 17;
    static constexpr int label_slot_words = 1024;
    // Status line kinds.
    enum status_kind {
        status_none,
        status_clip_load,
        status_logo_load,
        status_still_load,
        status_clip_import,
        status_logo_import,
        status_still_import,
        status_import_failed
    };

    vxproc_multiviewer_driver();
    ~vxproc_multiviewer_driver();
    vxproc_multiviewer_driver(const vxproc_multiviewer_driver&) = delete;
    vxproc_multiviewer_driver& operator=(const vxproc_multiviewer_driver&) = delete;

    // mode_word: the settings' layout mode word; block: the multiviewer's
    // register block; filters: the tile filter region (tile_filters_word).
    void initialise(int instance, vxproc_menu_gadget_driver* renderer, int32_t* mode_word,
                    const driver_context* context, uint32_t* block, uint32_t* filters);
    // The switcher's input number table (17 entries).
    void set_source_tables(const int* source_map);
    void set_standard(const hardware_standard_row& standard, uint32_t* block);
    void set_aspect(float aspect);
    // Tile windows on or off.
    void set_enable(bool on) { tiles_on_ = on; }
    void set_tally_flags(int32_t* tally_flags) { tally_flags_ = tally_flags; }
    void field_hook(bool) {}
    // on: meters shown at all; the audio driver's by-source arrays (17
    // entries: active flags, left and right levels in dB).
    void set_audio_meters(bool on, const int32_t* active, const float* left, const float* right);
    void set_input_status(const multi_image* settings, const inputs_section* inputs);
    // channels: the tile channel words (tile_channels_word).
    void process_field(multi_image* settings, uint32_t* block, uint32_t* channels);
    // The block's section markers: base, then each group and its four
    // window records.
    static void set_register_markers(uint32_t base, uint32_t* block);

    // --- source names (any thread) -------------------------------------------
    void set_name(int position, const uint16_t* units, int count) override;
    // Copies the name out; its length, 0 outside 0 to 22.
    int get_name(int position, uint16_t* units) const override;
    void reset_names();

    // --- for tests ------------------------------------------------------------
    int instance() const { return instance_; }
    int tile_count() const { return tile_count_; }
    int tile_source(int t) const { return t >= 0 && t < small_tiles ? tile_sources_[t] : 0; }
    bool user_layout_loaded() const { return user_loaded_; }
    int status_kind_now() const { return status_kind_; }
    // The channel (and label index) a source number shows; 0 outside 0..31.
    int source_channel(int source) const;
    bool tiles_on() const { return tiles_on_; }
    // Label memory address of a slot's word: page and register.
    static void label_address(int instance, int slot, int word, int& page, int& reg);
    // The text a tile's label would carry now.
    std::u16string label_text(int source, const multi_image& settings) const;
    // The status line of a kind (1 to 6).
    static std::u16string status_text(int kind, int counter, int total);

    // Frame colour c (0 to 5) as 10-bit levels.
    ycbcr10 frame_colour(int c) const { return frame_colours_[c >= 0 && c < frame_colour_count ? c : 0]; }
    // The meter scale memory as MV1 writes it: plane x 4096 + column x 128
    // + row, each a 4-bit colour index.
    static constexpr int scale_planes = 4;
    static constexpr int scale_plane_entries = 4096;
    static constexpr int scale_entries = scale_planes * scale_plane_entries;
    static void draw_meter_scale(uint8_t* image);
    static void draw_scale_digit(uint8_t* image, int glyph);
    static void draw_meter_bar(uint8_t* image, bool small, int plane, int column);

    static constexpr int frame_colour_count = 6;
    static constexpr int meter_count = 16;

private:
    uint32_t label_pairs_[2 * label_slot_words];  // send_label's writes, address then data
    void place_tile(const mv_tile_placement& p, uint32_t* record, int t);
    void choose_tile_filters(int t, float size);
    void place_off(int t);
    void place_small(int t, float size, float x, float y, bool outside);
    void place_large(int k, float size, float x, float y);
    void place_builtin(int mode, const multi_image& s, float A);
    void place_user();
    void place_labels_and_meters(float small, float large0, float large1, int32_t label_flag, bool outside,
                                 uint32_t* block);
    void set_store_addresses(int count, uint32_t* block, uint32_t* channels);
    // Frame colours, tally and meters.
    void convert_frame_colours();
    void bind_window_records(uint32_t* block);
    void set_colour_registers(uint32_t* block);
    void write_meter_scale();
    void set_tally_colour(int t);
    void update_meters(uint32_t* block);
    void set_meter(uint32_t* block, int k, bool small, bool on, float left, float right);
    [[nodiscard]] bool load_user_layout(const char* path);
    int map_source(int s) const;

    // Labels (field job; callers hold the fpga lock).
    void input_status_changed();
    void render_labels(int count, bool force, const multi_image& s);
    void render_status_line(const multi_image& s);
    void process_messages(const multi_image& s);
    void render_label(const std::u16string& text, int slot);
    void send_label(int slot);
    void select_label_page(int page);

    int instance_ = 0;
    mv_user_layout user_{};
    vxproc_window_geometry geometry_;
    const driver_context* context_ = nullptr;
    int hardware_standard_ = 0;
    int product_line_ = 3;
    int variant_ = 0;
    bool small_model_ = false;
    bool tiles_on_ = true;
    vxproc_menu_gadget_driver* renderer_ = nullptr;

    // Names: guarded by names_mutex_ (set_name runs on other threads).
    mutable std::mutex names_mutex_;
    uint16_t names_[labels][name_units] = {};
    uint8_t name_lengths_[labels] = {};
    std::atomic<bool> redraw_[labels] = {};

    // Status line (MV1).
    bool status_redraw_ = false;
    int status_kind_ = status_none;
    int status_counter_ = 0;
    int status_total_ = 0;

    int32_t numbers_copy_ = 0;
    int32_t large_shadows_[4] = {};
    int source_map_copy_[source_map_words] = {};
    int tile_sources_[small_tiles] = {};
    int tile_count_ = 0;
    bool user_loaded_ = false;
    int32_t* tally_flags_ = nullptr;
    uint32_t* small_records_[small_tiles] = {};
    uint32_t* large_records_[2] = {};
    uint32_t* filters_ = nullptr;
    int last_mode_ = -1;
    float aspect_ = 0.5625f;
    bool label_720p_ = false;
    static constexpr int label_width_720p = 170;
    static constexpr int label_height_720p = 21;
    bool meter_720p_ = false;
    const int* source_map_ = nullptr;
    // The source to channel table in force: that of the smaller models
    // once the source tables are set.
    bool small_channels_ = false;
    uint32_t input_status_[inputs] = {};
    uint32_t input_shadows_[inputs] = {};
    bool meters_on_ = false;
    const int32_t* audio_active_ = nullptr;
    const float* audio_left_ = nullptr;
    const float* audio_right_ = nullptr;
    int32_t peaks_[2][meter_count] = {};
    ycbcr10 frame_colours_[frame_colour_count] = {};

    // Last placed layout, kept over a field on which a user layout loads.
    float label_sizes_[3] = {};
    bool labels_outside_ = false;
    int page_selected_ = -1;
};
