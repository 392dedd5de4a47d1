// Memories and the system memory in files, input names, the auto-save, the
// network settings file and the file command thread.
//
// The memory command processor runs in the field job. A recall is done in
// the call that takes it; a save writes its file's head in the field and
// hands the pairs to the file command thread, and the command ends (result,
// command 0, busy 0) in a later field, once the file is safely on storage.
// Until then nothing else runs, so the memory image a queued write reads
// stays as it was.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "board/vxproc_event.h"
#include "board/vxproc_message_handler.h"
#include "state/switcher_state.h"
#include "board/file_io.h"
#include "board/item_changes.h"
#include "store/block_requests.h"
#include "store/memory_files.h"

class CTarvos_Control;
class command_proc;
class vxproc_still_driver;
class input_name_table;

class vxproc_file_command_driver {
public:
    static constexpr int auto_save_delay = 10;      // processor calls from the change
    static constexpr int auto_save_cooldown = 100;  // calls in which changes are dropped
    // memory_command_block::command
    static constexpr int32_t command_load = 1;
    static constexpr int32_t command_save = 2;
    static constexpr int32_t command_delete = 3;
    // memory_command_block::result
    static constexpr int32_t result_done = 0;
    static constexpr int32_t result_failed = 1;
    static constexpr int32_t result_unknown_command = 3;
    // Not a result a requester reads: another writer holds the item now, so
    // the command stays in the block for a later field.
    static constexpr int32_t result_held = -1;

    vxproc_file_command_driver();
    ~vxproc_file_command_driver();
    vxproc_file_command_driver(const vxproc_file_command_driver&) = delete;
    vxproc_file_command_driver& operator=(const vxproc_file_command_driver&) = delete;

    void set_command_proc(command_proc* proc) { command_proc_ = proc; }
    // The still driver remembers and re-loads its pictures around a recall.
    void set_still_driver(vxproc_still_driver* still) { still_ = still; }
    // Keeps its arguments and starts the file command thread (once).
    void initialise(int product_line, int32_t software_version, CTarvos_Control* controls, input_name_table* mv1,
                    input_name_table* mv2);
    // Creates the user-data directories, removes uploads a power cut left
    // half-written and fills the five existence bitmaps. Start-up only.
    void scan_user_data(files_section* files);
    // "/home/tarvos2" and the folders in it that the unit keeps its files
    // in, mode 0775; those that exist are left as they are.
    static void make_user_directories();
    static void remove_partial_uploads();
    // The record's block takes its requesters' commands from here on, each
    // answered to its own requester: start-up, before any link opens, so
    // that none written before the first field goes by unnoticed.
    void serve_record(memory_command_block* record);
    // Once per field with the record's block, and at start-up with a block of
    // its own. Returns 1 when the command was a load.
    int process_memory_command(memory_command_block* block, switcher_state* state);

    // Input names of a memory into / from both multiviewers' tables; false
    // when the file could not be read / written.
    [[nodiscard]] bool read_input_names(int32_t number);
    [[nodiscard]] bool write_input_names(int32_t number);  // of the interface the unit is built to; not called yet
    // Opens the file (its temporary), writes type and header, and queues the
    // pairs to the file command thread, which puts the memory in place with
    // the input names set by stage_input_names, as one change. False when
    // nothing was queued.
    [[nodiscard]] bool write_mem(const char* path, const switcher_state& image, int32_t first, int32_t count,
                                 bool flush_to_storage);
    // Writes "default.config" from a system-section copy's network words,
    // putting the filled-in static defaults back into them.
    void write_network_config(network_settings& net);

    // A save waiting for the file command thread.
    bool write_pending() const { return job_active_; }
    // A save whose pairs the thread has written (or failed to): the next
    // call ends it.
    bool write_done() const { return job_active_ && job_state_.load(std::memory_order_acquire) != job_queued; }

private:
    enum class origin { block, internal };
    enum : int { job_queued = 0, job_written = 1, job_failed = 2 };

    void auto_save_control(memory_command_block* block, const switcher_state* state);
    // One block command, checked against its range.
    int run_block_command(memory_command_block* block, switcher_state* state, int32_t number, int32_t command);
    int32_t load(int32_t number, switcher_state* state);
    void recall_user_memory(switcher_state* state);
    // Starts a save; false when it ended at once (result in *result).
    bool start_save(int32_t number, bool reboot, origin from, memory_command_block* block, switcher_state* state,
                    int32_t* result);
    // Ends a save once the thread has done its part; false while it writes.
    bool finish_save(memory_command_block* block, switcher_state* state);
    // The end of a save, written or not.
    int32_t end_save(int32_t number, bool written, bool reboot, switcher_state* state);
    int32_t remove_memory(int32_t number, switcher_state* state);
    bool keep_for_later(memory_command_block* block, int32_t number, int32_t command, bool from_record);

    void file_command_proc();
    void write_queued_pairs(const mailbox_message& msg, bool flush_to_storage);

    int product_line_ = 0;
    int32_t software_version_ = -1;
    int32_t spare_[2] = {-1, -1};
    CTarvos_Control* controls_ = nullptr;
    input_name_table* mv1_ = nullptr;
    input_name_table* mv2_ = nullptr;
    command_proc* command_proc_ = nullptr;
    vxproc_still_driver* still_ = nullptr;

    // Laid out like the state record: filled from the state for a save, from
    // a file for a recall.
    switcher_state image_{};

    // Auto-save: used by the processor alone.
    bool suppressed_ = false;
    int delay_ = 0;
    int cooldown_ = 0;

    // The input names of memory number, as the first multiviewer has them now.
    void snapshot_input_names(memory_files::name_record* records) const;

    // The save in progress; the thread reads `change_`, `memory_file_`, the
    // input names and the image only between the post and setting
    // `job_state_`.
    bool job_active_ = false;
    int32_t job_number_ = 0;
    bool job_reboot_ = false;
    origin job_origin_ = origin::block;
    memory_command_block* job_block_ = nullptr;
    std::unique_ptr<items::item_change> change_;
    file_io::durable_file* memory_file_ = nullptr;
    std::string names_path_;  // the input-name file that goes with the memory, or ""
    memory_files::name_record names_[memory_files::input_name_records] = {};
    std::atomic<int> job_state_{job_queued};

    // A block command whose item another writer holds: tried again each
    // field until items::item_wait_bound has passed since its first try.
    int32_t held_number_ = 0;
    int32_t held_command_ = 0;
    std::chrono::steady_clock::time_point held_since_{};
    bool holding_ = false;

    // The record's block: each command taken with its number when written.
    block_requests requests_;

    vxproc_event file_event_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};
