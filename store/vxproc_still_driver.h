// Stills, clips and logos between files and the frame stores: the four media
// command blocks, the per-field trigger and auto-load, the stills thread and
// its handlers, and the per-field clip and logo playback.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "board/register_image.h"
#include "board/vxproc_event.h"
#include "state/switcher_state.h"
#include "state/video_standards.h"
#include "store/block_requests.h"
#include "store/frame_store.h"

struct driver_context;

// Messages this driver posts whose takers live elsewhere. Only the mailbox
// head is ever taken, so an id nobody takes would jam it for good: each group
// is posted only while its taker runs (the main driver turns the last two on
// once the unit is wired; a test without them turns them off).
namespace still_driver_takers {
// 3, 4, 8, 10, 11: the multiviewer 1 status line.
inline std::atomic<bool> status_line{true};
// 14, 15, 16: the memory store's auto-save.
inline std::atomic<bool> auto_save{false};
// 32, 33: the capture of the video I/O controller (which answers 32 with 34).
inline std::atomic<bool> capture{false};
}  // namespace still_driver_takers

// media_command values.
namespace media_command {
constexpr int32_t none = 0;
constexpr int32_t load = 1;
constexpr int32_t save = 2;    // stills
constexpr int32_t grab = 3;    // stills; delete for the others
constexpr int32_t remove = 3;  // logos, clips, animated logos
constexpr int32_t still_delete = 4;
constexpr int32_t cancel = 4;  // clips, animated logos
constexpr int32_t clear = 5;
}  // namespace media_command

// A block's result word once its command is done.
namespace media_result {
constexpr int32_t done = 0;
constexpr int32_t failed = 1;           // a file could not be read or written
constexpr int32_t unknown_command = 3;  // or a number or buffer out of range
}  // namespace media_result

// The four command blocks, in the order the stills thread serves them.
enum class media_kind : int { stills, logos, clips, ani_logos };

// Words of the logo block (reg1_block::logo): one record per logo, each
// opened by a section marker.
namespace logo_reg {
constexpr int record_words = 10;
constexpr int raster = 5;  // 1 progressive, 0 interlaced
constexpr int left = 6;
constexpr int right = 7;
constexpr int top = 8;
constexpr int bottom = 9;
}  // namespace logo_reg

constexpr int media_number_limit = 1000;  // file numbers 0 to 999
constexpr int grab_save_first = 400;
constexpr int grab_save_last = 499;

void set_file_exists_bit(int32_t* bitmap, int n);
void clear_file_exists_bit(int32_t* bitmap, int n);

// Writes the clip settings file from the block's in, out and cue.
[[nodiscard]] bool save_clip_info(const media_load_points* points, int clip_number);
// A clip or animated-logo settings file: version, 16 zero bytes, in, out,
// cue (28 bytes); readers take the three values without checking the rest.
inline constexpr std::size_t media_info_bytes = 28;
inline constexpr std::size_t media_info_max_bytes = 4096;
// In, out and cue of the settings file at path; false when it is missing,
// shorter than media_info_bytes or no regular file of at most
// media_info_max_bytes.
[[nodiscard]] bool read_media_info(const std::string& path, int32_t* in, int32_t* out, int32_t* cue);

class vxproc_still_driver {
public:
    // Not a result a requester reads: another writer holds the item and
    // nothing was touched; the command is tried again on a later pass.
    static constexpr int32_t result_held = -1;

    vxproc_still_driver();
    // Stops the stills thread (a test's driver goes away; the unit's never does).
    ~vxproc_still_driver();
    vxproc_still_driver(const vxproc_still_driver&) = delete;
    vxproc_still_driver& operator=(const vxproc_still_driver&) = delete;

    // block: the still store block (reg1_block::still_store). start_thread false
    // leaves the handlers to run_commands (tests).
    void initialise(const driver_context*, files_section*, inputs_section*, switcher_state*, uint32_t* block,
                    bool start_thread = true);
    // Returns whether the new standard is SD.
    bool set_standard(const hardware_standard_row& timing);
    void process_field(media_command_block* stills, media_command_block* clips, uint32_t* block);
    // transition_type: M/E 1's transition type word.
    void play_clip(int32_t* transition_type, uint32_t* block);
    // logo_block: reg1_block::logo.
    void play_logos(logo_keyer_settings* logo_keyers, logo_info* logos, uint32_t* logo_block, uint32_t* block);

    bool still_loaded(int index) const;
    void Update_previous_info();
    void set_auto_load_flags();

    // One pass of the stills thread: every block with a command is handled.
    void run_commands();

    // Reads the picture in the current raster into the work buffer (caller
    // holds still_access): 1 for 16-bit pairs (720p), 0 for store words, -1
    // when nothing could be read (SD, a store that never answered).
    [[nodiscard]] int grab_still(bool use_grab_buffer, int buffer);
    // Loads a picture file into a still buffer, or with a negative number
    // into clip frame `buffer`. Returns yck_mode, or -1 when the file is
    // short or its header is not one the readers handle (nothing changed).
    [[nodiscard]] int load_still(FILE* f, int number, int buffer, int32_t* compression);
    [[nodiscard]] bool write_still(FILE* f);
    void generate_mini_pic(uint32_t* thumb);
    // One logo frame; returns the key flag, -1 when it cannot be loaded.
    [[nodiscard]] int load_logo(FILE* f, int number, int logo_buffer, int frame);
    // A load of request r: block_requests::result_kept once loaded (the
    // outcome is the valid word), result_held while another writer holds
    // the item and failed when it cannot be checked (nothing touched).
    [[nodiscard]] int32_t load_clip(const block_request& r, clip_info* clip);
    [[nodiscard]] int32_t load_ani_logo(const block_request& r, logo_info* logo);
    void clear_still_buffer(int buffer);

    const clip_info& clip_playback() const { return playback_; }
    int hardware_standard() const { return standard_; }

    // The picture work buffer (8,302,080 bytes) for other users, such as the
    // command processor's frame-memory transfers; hold still_access around
    // every use.
    static uint8_t* work_buffer() { return reinterpret_cast<uint8_t*>(still_work_buffer()); }
    static constexpr std::size_t work_buffer_size = work_buffer_bytes;

private:
    [[nodiscard]] int load_still_into(FILE* f, int number, int buffer, bool clip, int32_t* compression);
    [[nodiscard]] bool write_frame(int fpga, int frame, bool keyed, const uint8_t* clusters, std::size_t cluster_count);
    void write_logo_store(int logo_buffer, int frame, int width, int height, int blocks_per_frame);
    [[nodiscard]] bool capture_input(int input);
    media_command_block* block_of(media_kind kind) const
    {
        return kind == media_kind::stills  ? stills_
               : kind == media_kind::logos ? logos_
               : kind == media_kind::clips ? clips_
                                           : ani_logos_;
    }
    block_requests& requests_of(media_kind kind) { return requests_[static_cast<int>(kind)]; }
    void run_block(media_kind kind);
    // Each returns the block's result, or result_held.
    [[nodiscard]] int32_t still_command(media_command_block* b, const block_request& r);
    [[nodiscard]] int32_t logo_command(media_command_block* b, const block_request& r);
    [[nodiscard]] int32_t clip_command(media_command_block* b, const block_request& r);
    [[nodiscard]] int32_t ani_logo_command(media_command_block* b, const block_request& r);
    [[nodiscard]] int32_t unload_logo(media_command_block* b, const block_request& r);
    // A load of a held item set aside past the bound, or cancelled while
    // it waited: said, and the block answers failed.
    bool cancel_started_load(media_kind kind, const char* line);
    void own_load_gave_way(media_kind kind, const block_request& r, const block_request& next);
    void auto_load_stills();
    void auto_load_logos();
    void auto_load_clip();
    bool blocks_idle(bool all_four) const;
    void wait_cancelled(const block_requests& q, uint64_t serial);
    void thread_main();
    int raster_lines() const;
    int raster_width() const;
    bool interlaced() const;

    const driver_context* context_ = nullptr;
    media_command_block* stills_ = nullptr;
    media_command_block* clips_ = nullptr;
    media_command_block* logos_ = nullptr;
    media_command_block* ani_logos_ = nullptr;
    media_load_points* clip_points_ = nullptr;
    media_load_points* ani_logo_points_ = nullptr;
    int32_t* logo_progress_ = nullptr;
    inputs_section* inputs_ = nullptr;
    switcher_state* state_ = nullptr;
    bool wide_inputs_ = false;

    uint8_t still_loaded_[64];
    vxproc_event event_;
    int previous_standard_ = 11;
    std::atomic<int> standard_{11};
    bool started_ = false;
    bool ready_ = false;
    int grab_save_counter_ = 0;

    int remembered_still_[still_buffer_count] = {};
    int remembered_clip_[2] = {};
    int remembered_logo_[2] = {};
    int remembered_ani_logo_[2] = {};
    int remembered_animated_[2] = {};
    logo_info saved_logo_[2] = {};
    clip_info playback_{};

    std::atomic<bool> waiting_capture_{false};
    // Stills requests the stills thread has started, and that count when
    // the field job last said it triggered one that waits.
    std::atomic<uint64_t> still_starts_{0};
    uint64_t still_triggered_ = UINT64_MAX;
    std::atomic<bool> stop_{false};
    // The four blocks' requests, by media_kind.
    block_requests requests_[4];
    // The clip settings the field job asked for, written by the stills thread.
    struct clip_settings {
        media_load_points points{};
        int number = 0;
    };
    void save_due_clip_info();
    std::mutex clip_info_mu_;  // held only to copy clip_info_due_
    clip_settings clip_info_due_;
    std::atomic<bool> clip_info_pending_{false};
    // The stills thread's: since when the due settings' clip is held.
    bool clip_info_held_ = false;
    std::chrono::steady_clock::time_point clip_info_held_since_{};
    std::thread thread_;
};
