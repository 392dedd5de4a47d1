#include "board/console_lines.h"
#include "store/vxproc_file_command_driver.h"
#include "store/vxproc_still_driver.h"

#include <sched.h>
#include <sys/reboot.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "board/saturate.h"
#include "board/unit_paths.h"
#include "platform/os.h"
#include "state/control_tree.h"
#include "state/parameter_map.h"
#include "state/video_standards.h"
#include "store/input_names.h"
#include "store/user_items.h"

using namespace memory_files;
using file_io::sync_dir;
using file_io::write_file_durably;

namespace {

constexpr int32_t highest_user_memory = 999;

// Partial-recall word lists (state word indices).
// The bank's program and preset, then fill and key of the four M/E keyers
// and the two downstream keyers.
constexpr std::size_t source_words[] = {
    STATE_WORD_OF(switcher.me[0].program_source),        STATE_WORD_OF(switcher.me[0].preset_source),
    STATE_WORD_OF(switcher.me[0].keyers[0].fill_source), STATE_WORD_OF(switcher.me[0].keyers[0].key_source),
    STATE_WORD_OF(switcher.me[0].keyers[1].fill_source), STATE_WORD_OF(switcher.me[0].keyers[1].key_source),
    STATE_WORD_OF(switcher.me[0].keyers[2].fill_source), STATE_WORD_OF(switcher.me[0].keyers[2].key_source),
    STATE_WORD_OF(switcher.me[0].keyers[3].fill_source), STATE_WORD_OF(switcher.me[0].keyers[3].key_source),
    STATE_WORD_OF(switcher.dsk[0].fill_source),          STATE_WORD_OF(switcher.dsk[0].key_source),
    STATE_WORD_OF(switcher.dsk[1].fill_source),          STATE_WORD_OF(switcher.dsk[1].key_source)};
// The program output's background, boxes 1 and 2, key and fill.
constexpr std::size_t pinp_source_words[] = {
    STATE_WORD_OF(switcher.pinp.head.source[0]), STATE_WORD_OF(switcher.pinp.head.source[1]),
    STATE_WORD_OF(switcher.pinp.head.source[2]), STATE_WORD_OF(switcher.pinp.head.key_source),
    STATE_WORD_OF(switcher.pinp.head.fill_source)};
// The rates of the three transition engines.
constexpr std::size_t rate_words[] = {STATE_WORD_OF(transitions.engine[0].rate),
                                      STATE_WORD_OF(transitions.engine[1].rate),
                                      STATE_WORD_OF(transitions.engine[2].rate)};

struct word_range {
    std::size_t first;
    std::size_t last;  // inclusive
};

// The words from the first one of field `from` up to the word before field
// `to`.
#define STATE_WORDS_UP_TO(from, to)                                                                                    \
    word_range { STATE_WORD_OF(from), STATE_WORD_OF(to) - 1 }

// The ranges a recall copies, by the fields they hold.
constexpr word_range me_1_words = STATE_WORDS_UP_TO(switcher.me[0], switcher.me[1]);
constexpr word_range dsk_words = STATE_WORDS_UP_TO(switcher.dsk[0], switcher.dsk_transition);
constexpr word_range dsk_transition_words = STATE_WORDS_UP_TO(switcher.dsk_transition, switcher.work_block);
constexpr word_range work_block_words =
    STATE_WORDS_UP_TO(switcher.work_block, switcher.work_block[work_block_push_tile]);
constexpr word_range pinp_words = STATE_WORDS_UP_TO(switcher.pinp, switcher.logo_keyer[0]);
constexpr word_range input_words = STATE_WORDS_UP_TO(inputs, outputs);
constexpr word_range aux_words = STATE_WORDS_UP_TO(outputs.aux_source, outputs.multi_image[0]);
constexpr word_range multiviewer_1_words = STATE_WORDS_UP_TO(outputs.multi_image[0], outputs.multi_image[1]);
constexpr word_range hdmi_output_words = STATE_WORDS_UP_TO(outputs.hdmi_out[0], outputs.tally_output_mode);
constexpr word_range audio_words = STATE_WORDS_UP_TO(audio, transitions);
constexpr word_range load_option_words = STATE_WORDS_UP_TO(files.memory.load_options, files.memory.force_full_load);

void copy_range(switcher_state& to, const switcher_state& from, word_range r)
{
    const std::size_t bytes = (r.last - r.first + 1) * 4;
    std::memcpy(reinterpret_cast<unsigned char*>(&to) + r.first * 4,
                reinterpret_cast<const unsigned char*>(&from) + r.first * 4, bytes);
}

void copy_ranges(switcher_state& to, const switcher_state& from, std::initializer_list<word_range> rs)
{
    for (const word_range& r : rs)
        copy_range(to, from, r);
}

template <std::size_t N>
void copy_words(switcher_state& to, const switcher_state& from, const std::size_t (&words)[N])
{
    for (std::size_t w : words)
        set_state_word(to, w, state_word(from, w));
}

// The load options, by their index in files.memory.load_options. They live
// in the file's image; partial is the partial-recall switch.
enum load_option : int {
    load_partial = 0,
    load_sources = 1,
    load_pinp_sources = 2,
    load_switcher = 3,
    load_pinp = 4,
    load_aux = 5,
    load_multiviewer_1 = 6,
    load_audio = 7,
    load_inputs = 8,
    load_hdmi_outputs = 9,
};
bool option(const switcher_state& image, load_option k) { return image.files.memory.load_options[k] != 0; }

void set_bit(memory_command_block& b, int32_t n, bool on)
{
    if (n < 0 || n > highest_user_memory)
        return;
    const uint32_t mask = 1u << (n % 32);
    uint32_t w = static_cast<uint32_t>(b.file_exists_bitmap[n / 32]);
    w = on ? (w | mask) : (w & ~mask);
    b.file_exists_bitmap[n / 32] = static_cast<int32_t>(w);
}

// The standard written for a save of 1001 (an HD system) or 1002 (an SD one).
int32_t standard_for(int32_t number, int32_t standard)
{
    const video_standard_row& row = video_standard_row_of(standard);
    const int saved = number == system_memory_hd   ? row.hd_memory_standard
                      : number == system_memory_sd ? row.sd_memory_standard
                                                   : -1;
    return saved >= 0 ? saved : standard;
}

// A pipe or a folder under an item's name is no item; said, and passed over.
bool probe(const char* fmt, int n)
{
    char path[96];
    std::snprintf(path, sizeof path, fmt, n);
    FILE* f = file_io::open_reported(path, false);
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

// The folder is listed once and only the names it holds are opened: a
// thousand failed opens a kind held up start-up. A folder that cannot be
// listed is probed name by name.
void scan_bitmap(int32_t* bitmap, const char* fmt, int from)
{
    const char* slash = std::strrchr(fmt, '/');
    std::vector<std::string> names;
    const bool listed = slash != nullptr && os::list_dir(std::string(fmt, slash).c_str(), names);
    std::sort(names.begin(), names.end());
    for (int n = from; n <= highest_user_memory; ++n) {
        if (listed) {
            if (names.empty())
                break;
            char name[96];
            std::snprintf(name, sizeof name, slash + 1, n);
            if (!std::binary_search(names.begin(), names.end(), std::string_view(name)))
                continue;
        }
        if (probe(fmt, n))
            bitmap[n / 32] = static_cast<int32_t>(static_cast<uint32_t>(bitmap[n / 32]) | 1u << (n % 32));
    }
}

bool file_there(const std::string& path)
{
    struct stat st {};
    return !path.empty() && os::stat(path.c_str(), &st) == 0;
}

}  // namespace

vxproc_file_command_driver::vxproc_file_command_driver() = default;

vxproc_file_command_driver::~vxproc_file_command_driver()
{
    if (thread_.joinable()) {
        stop_.store(true);
        file_event_.set();
        thread_.join();
    }
}

void vxproc_file_command_driver::initialise(int product_line, int32_t software_version, CTarvos_Control* controls,
                                            input_name_table* mv1, input_name_table* mv2)
{
    product_line_ = product_line;
    software_version_ = software_version;
    controls_ = controls;
    mv1_ = mv1;
    mv2_ = mv2;
    spare_[0] = spare_[1] = -1;
    if (thread_.joinable())
        return;

    // Each line once its step is over: a line left open takes in another
    // thread's.
    file_event_.initialise();
    std::puts("Init event ...done");
    thread_ = std::thread([this] { file_command_proc(); });
    std::puts("create file command thread ...done");
    os::set_thread_policy(thread_.native_handle(), "file_command_proc", SCHED_OTHER, 0);
    console_line::thread_priority_done.print();
}

namespace {

// An upload goes into ".upload<link>.<n>" beside its file and is renamed
// into place when it closes; one cut off by a power cut stays behind under
// a name no later upload reuses. Removed at start-up, before any link opens.
void remove_partial_uploads_in(const std::string& dir, int depth)
{
    std::vector<std::string> names;
    if (!os::list_dir(dir.c_str(), names))
        return;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        // ".write<n>": a name file the command processor was writing.
        if (name.rfind(".upload", 0) == 0 || name.rfind(".write", 0) == 0) {
            if (os::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && os::unlink(path.c_str()) == 0)
                std::printf("Removed partial upload %s\n", path.c_str());
        } else if (depth > 0 && name != "." && name != ".." && os::stat(path.c_str(), &st) == 0 &&
                   S_ISDIR(st.st_mode)) {
            remove_partial_uploads_in(path, depth - 1);
        }
    }
}

}  // namespace

void vxproc_file_command_driver::remove_partial_uploads()
{
    for (const char* dir :
         {unit_paths::mems_dir.c_str(), unit_paths::stills_dir.c_str(), unit_paths::clips_dir.c_str(),
          unit_paths::logos_dir.c_str(), unit_paths::ani_logos_dir.c_str(), unit_paths::multiv_dir.c_str()}) {
        remove_partial_uploads_in(dir, 0);
        // An item change a cut or a failure left half done: finished when
        // its new files were all in, else the old item put back.
        items::recover_items(dir);
        // A save or import cut before its commit: the old item is whole.
        items::remove_temporaries(dir);
    }
    // The software root's own leftovers are the command processor's
    // (software_install::remove_leftovers): a version directory may hold
    // any name.
}

void vxproc_file_command_driver::make_user_directories()
{
    for (const char* dir :
         {unit_paths::home.c_str(), unit_paths::usb_mount_dir.c_str(), unit_paths::user_data_dir.c_str(),
          unit_paths::mems_dir.c_str(), unit_paths::stills_dir.c_str(), unit_paths::clips_dir.c_str(),
          unit_paths::logos_dir.c_str(), unit_paths::ani_logos_dir.c_str(), unit_paths::multiv_dir.c_str(),
          unit_paths::software_dir.c_str()})
        os::mkdir(dir, 0775);
}

void vxproc_file_command_driver::scan_user_data(files_section* files)
{
    make_user_directories();
    remove_partial_uploads();
    if (files == nullptr)
        return;
    for (int32_t* bitmap :
         {files->memory.file_exists_bitmap, files->still.file_exists_bitmap, files->clip.file_exists_bitmap,
          files->logo.file_exists_bitmap, files->ani_logo.file_exists_bitmap})
        std::memset(bitmap, 0, 32 * sizeof(int32_t));
    // Memory 0 is the auto-save and never shows as present.
    scan_bitmap(files->memory.file_exists_bitmap, unit_paths::memory_pattern, 1);
    scan_bitmap(files->still.file_exists_bitmap, unit_paths::still_pic_pattern, 0);
    scan_bitmap(files->clip.file_exists_bitmap, unit_paths::clip_first_frame_pattern, 0);
    scan_bitmap(files->logo.file_exists_bitmap, unit_paths::logo_pic_pattern, 0);
    scan_bitmap(files->ani_logo.file_exists_bitmap, unit_paths::ani_logo_first_frame_pattern, 0);
}

// ---- the processor --------------------------------------------------------------------

void vxproc_file_command_driver::auto_save_control(memory_command_block* block, const switcher_state* state)
{
    if (drop_message_if(msg_auto_save_suspend))
        suppressed_ = true;
    if (drop_message_if(msg_auto_save_resume))
        suppressed_ = false;
    if (drop_message_if(msg_settings_changed) && state->system.auto_save != 0 && cooldown_ == 0) {
        // A change while suppressed also cancels a pending auto-save.
        block->auto_save_pending = suppressed_ ? 0 : 1;
        delay_ = auto_save_delay;
    }
}

void vxproc_file_command_driver::serve_record(memory_command_block* record)
{
    if (record != nullptr && !requests_.serves(&record->command))
        requests_.bind({&record->number, nullptr, &record->command, &record->busy, &record->result}, "Memory");
}

int vxproc_file_command_driver::process_memory_command(memory_command_block* block, switcher_state* state)
{
    file_event_.set();
    if (block == nullptr || state == nullptr)
        return 0;
    auto_save_control(block, state);
    if (cooldown_ > 0)
        --cooldown_;

    // One command at a time: while a save is on the thread, nothing else
    // starts, so its image stays put. The call that sees it written ends it
    // and goes on with what waits.
    if (job_active_ && !finish_save(block, state))
        return 0;

    const bool from_record = block == &state->files.memory;
    if (from_record) {
        serve_record(block);
        requests_.catch_up();
    }
    // The unit's own saves answer through no word of the block: busy goes
    // back to what the block's requests say.
    const auto own_save_ended = [&] { block->busy = from_record && !requests_.idle() ? 1 : 0; };

    mailbox_message msg{};
    if (take_message_if(msg_save_system_memory, &msg)) {
        block->busy = 1;
        int32_t result = 0;
        if (!start_save(system_memory, msg.w1 != 0, origin::internal, block, state, &result))
            own_save_ended();
        return 0;
    }

    if (block->auto_save_pending != 0) {
        if (delay_ > 0)
            --delay_;
        if (delay_ != 0)
            return 0;
        cooldown_ = auto_save_cooldown;
        console_line::auto_save.print();
        block->auto_save_pending = 0;
        if (state->system.auto_save == 0)
            return 0;
        block->busy = 1;
        int32_t result = 0;
        if (!start_save(0, false, origin::internal, block, state, &result))
            own_save_ended();
        return 0;
    }

    if (!from_record) {
        // Start-up's block of its own.
        if (block->command == 0) {
            block->busy = 0;
            return 0;
        }
        return run_block_command(block, state, block->number, block->command);
    }
    // The record's block: each request with the number it was written with.
    block_request r;
    if (!requests_.start(r)) {
        block->busy = 0;
        return 0;
    }
    return run_block_command(block, state, r.number, r.command);
}

int vxproc_file_command_driver::run_block_command(memory_command_block* block, switcher_state* state, int32_t number,
                                                  int32_t command)
{
    // The record's block reaches user memories only; start-up hands a block
    // of its own for the system memory.
    const bool from_record = block == &state->files.memory;
    block->busy = 1;

    int32_t result = result_failed;
    bool ended = true;
    const bool in_range = !from_record || (number >= 0 && number <= highest_user_memory);
    if (command == command_load) {
        if (in_range)
            result = load(number, state);
    } else if (command == command_save) {
        if (in_range)
            ended = !start_save(number, false, origin::block, block, state, &result);
    } else if (command == command_delete) {
        // Requesters never delete the system memory; only a block of the
        // unit's own could.
        if (in_range && (number < system_memory || !from_record))
            result = remove_memory(number, state);
    } else {
        result = result_unknown_command;
    }
    if (result == result_held)
        ended = !keep_for_later(block, number, command, from_record);
    else if (holding_ && ended)
        holding_ = false;
    if (ended) {
        if (result == result_held)
            result = result_failed;
        if (from_record) {
            requests_.finish(result);
        } else {
            block->result = result;
            block->command = 0;
            block->busy = 0;
        }
    } else if (from_record && result == result_held) {
        (void)requests_.set_aside();
    }
    return command == command_load ? 1 : 0;
}

// The field job never waits for another writer: the command stays (busy) and
// is tried again next field. False when it is given up: start-up does not
// come back, and no writer that follows the design holds an item so long.
bool vxproc_file_command_driver::keep_for_later(memory_command_block* block, int32_t number, int32_t command,
                                                bool from_record)
{
    const auto now = std::chrono::steady_clock::now();
    const char* what = command == command_load ? "recalled" : "deleted";
    if (!from_record) {
        console_line::memory_held_not_now.print(static_cast<int>(number), what);
        return false;
    }
    if (!holding_ || held_number_ != number || held_command_ != command) {
        holding_ = true;
        held_number_ = number;
        held_command_ = command;
        held_since_ = now;
        console_line::memory_held_when_free.print(static_cast<int>(number), what);
    } else if (now - held_since_ >= items::item_wait_bound) {
        holding_ = false;
        std::printf("Memory %d stayed held by another writer for %d s: not %s\n", static_cast<int>(number),
                    static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(items::item_wait_bound).count()),
                    what);
        return false;
    }
    block->busy = 1;
    return true;
}

// ---- load -------------------------------------------------------------------------------

int32_t vxproc_file_command_driver::load(int32_t number, switcher_state* state)
{
    if (number == -1) {
        std::puts("Command: Normalise");
        if (controls_ != nullptr)
            controls_->restore_defaults();
        post_message(msg_mv1_reset_names);
        return result_done;
    }
    if (number < 0)
        return result_failed;
    if (number > system_memory) {
        // 1001 and 1002 exist only as saves; their file holds the system group alone.
        std::printf("Memory %d is not a memory that can be recalled\n", static_cast<int>(number));
        return result_failed;
    }

    const std::string path = memory_path(number);
    int status = 0;
    // Never the settings of one change with the input names of another, and
    // never waiting in the field job for another writer of the memory.
    const items::read_turn turn =
        items::settle_before_reading(user_items::key_of(path), file_io::dir_of(path), items::lock_wait::once());
    if (turn == items::read_turn::held)
        return result_held;
    if (turn != items::read_turn::readable || !vxmem_read(path.c_str(), image_, status))
        return result_failed;

    if (number == system_memory) {
        // The running unit's address and hardware address stay.
        const network_settings live = state->system.network;
        state->system = image_.system;
        state->system.network.address = live.address;
        state->system.network.mac_low = live.mac_low;
        state->system.network.mac_high = live.mac_high;
        return read_input_names(system_memory) ? result_done : result_failed;
    }
    recall_user_memory(state);
    // A user memory without its name file still recalls.
    (void)read_input_names(number);
    return result_done;
}

void vxproc_file_command_driver::recall_user_memory(switcher_state* state)
{
    const switcher_state& im = image_;
    // The current source words, for the options that keep them.
    switcher_state kept{};
    copy_words(kept, *state, source_words);
    copy_words(kept, *state, pinp_source_words);

    if (!option(im, load_partial) || state->files.memory.force_full_load != 0) {
        state->files.memory.force_full_load = 0;
        copy_words(*state, im, rate_words);
        if (still_ != nullptr)
            still_->Update_previous_info();
        copy_ranges(*state, im,
                    {{state_section::switcher, state_section::inputs - 1},
                     {state_section::inputs, state_section::outputs - 1},
                     {state_section::outputs, state_section::audio - 1},
                     {state_section::audio, state_section::transitions - 1},
                     load_option_words});
        if (still_ != nullptr)
            still_->set_auto_load_flags();
        std::puts("set auto load flags done ...");
        return;
    }

    if (option(im, load_switcher)) {
        std::puts("Load switcher section");
        copy_words(*state, im, rate_words);
        copy_ranges(*state, im, {me_1_words, dsk_words, dsk_transition_words, work_block_words});
        copy_words(*state, kept, source_words);
    }
    if (option(im, load_sources))
        copy_words(*state, im, source_words);
    if (option(im, load_pinp)) {
        copy_range(*state, im, pinp_words);
        copy_words(*state, kept, pinp_source_words);
    }
    if (option(im, load_pinp_sources))
        copy_words(*state, im, pinp_source_words);
    if (option(im, load_audio))
        copy_range(*state, im, audio_words);
    if (option(im, load_aux))
        copy_range(*state, im, aux_words);
    if (option(im, load_inputs)) {
        if (still_ != nullptr)
            still_->Update_previous_info();
        copy_range(*state, im, input_words);
        if (still_ != nullptr)
            still_->set_auto_load_flags();
    }
    if (option(im, load_multiviewer_1))
        copy_range(*state, im, multiviewer_1_words);
    if (option(im, load_hdmi_outputs))
        copy_range(*state, im, hdmi_output_words);
    copy_range(*state, im, load_option_words);
}

// ---- save -------------------------------------------------------------------------------

bool vxproc_file_command_driver::start_save(int32_t number, bool reboot, origin from, memory_command_block* block,
                                            switcher_state* state, int32_t* result)
{
    if (number < 0) {
        *result = result_failed;
        return false;
    }
    std::memcpy(&image_, state, sizeof image_);
    std::string path = memory_path(number);
    // The input names of the memory, as they are now, go in with it (the
    // saves of 1001 and 1002 write the system memory alone).
    names_path_ = number <= system_memory ? input_names_path(number) : std::string();
    if (!names_path_.empty())
        snapshot_input_names(names_);
    bool queued;
    if (number >= system_memory) {
        system_section copy = state->system;
        copy.video_standard = standard_for(number, copy.video_standard);
        write_network_config(copy.network);
        image_.system = copy;
        queued =
            write_mem(path.c_str(), image_, parameter_map::system_first_entry, parameter_map::system_entry_count, true);
    } else {
        queued = write_mem(path.c_str(), image_, 0, parameter_map::entry_count, false);
    }
    if (!queued) {
        names_path_.clear();
        *result = end_save(number, false, reboot, state);
        return false;
    }
    job_active_ = true;
    job_number_ = number;
    job_reboot_ = reboot;
    job_origin_ = from;
    job_block_ = block;
    return true;
}

bool vxproc_file_command_driver::finish_save(memory_command_block* block, switcher_state* state)
{
    const int s = job_state_.load(std::memory_order_acquire);
    if (s == job_queued)
        return false;
    job_active_ = false;
    const int32_t result = end_save(job_number_, s == job_written, job_reboot_, state);
    // Only the block that started the save hears its end.
    if (block != job_block_)
        return true;
    const bool from_record = block == &state->files.memory;
    if (job_origin_ == origin::block && from_record) {
        // A command written meanwhile waits for the next field.
        requests_.finish(result);
        return true;
    }
    if (job_origin_ == origin::block) {
        block->result = result;
        block->command = 0;
    }
    block->busy = from_record && !requests_.idle() ? 1 : 0;
    return true;
}

int32_t vxproc_file_command_driver::end_save(int32_t number, bool written, bool reboot, switcher_state* state)
{
    memory_command_block& catalogue = state->files.memory;
    int32_t result = written ? result_done : result_failed;
    if (written && number < system_memory)
        set_bit(catalogue, number, true);
    set_bit(catalogue, 0, false);
    wrapping_increment(catalogue.change_count);
    if (number >= 1 && number <= highest_user_memory)
        post_message(msg_settings_changed);
    if (reboot) {
        if (written)
            post_message(msg_reboot);
        else
            std::puts("System memory not saved: no reboot");
    }
    return result;
}

bool vxproc_file_command_driver::write_mem(const char* path, const switcher_state& image, int32_t first, int32_t count,
                                           bool flush_to_storage)
{
    change_ = std::make_unique<items::item_change>(user_items::key_of(path), "memory");
    memory_file_ = change_->stage(path);
    if (memory_file_ == nullptr) {
        std::printf("Can't open file %s, error = %u\n", path, static_cast<unsigned>(errno));
        change_.reset();
        return false;
    }
    console_line::memory_writing.print(static_cast<int>(count));
    if (!write_vxmem_head(memory_file_->file(), static_cast<uint32_t>(software_version_))) {
        std::printf("Can't write file %s\n", path);
        change_.reset();
        return false;
    }
    job_state_.store(job_queued, std::memory_order_relaxed);
    if (!post_memory_file_write(flush_to_storage, memory_file_->file(), &image, first, count)) {
        // Neither left open nor left holding only its head.
        std::printf("Can't queue the write of %s\n", path);
        change_.reset();
        return false;
    }
    // The thread writes it now, so the next call finds it done.
    file_event_.set();
    return true;
}

// ---- delete -----------------------------------------------------------------------------

int32_t vxproc_file_command_driver::remove_memory(int32_t number, switcher_state* state)
{
    if (number < 0)
        return result_failed;
    memory_command_block& catalogue = state->files.memory;
    const std::string path = memory_path(number);
    // The memory, its name and its input names go as one change: a cut
    // leaves all three or none (the system's own input names for 1000).
    items::item_change change(user_items::key_of(path), "delete");
    bool found = true;
    std::vector<std::string> missing;
    for (const std::string& f : {path, name_path(number), input_names_path(number)}) {
        if (f.empty())
            continue;
        if (file_there(f)) {
            change.drop(f);
        } else {
            missing.push_back(f);
            found = found && f != path;
        }
    }
    int32_t result = found ? result_done : result_failed;
    std::string why;
    // In the field job: another writer's turn is never waited for.
    const bool done = change.commit(why, items::lock_wait::once());
    if (!done && change.held_off())
        return result_held;
    for (const std::string& f : missing)
        std::printf("Can't delete file %s\n", f.c_str());
    if (!done) {
        // The file whose removal failed, not the memory file for any.
        const std::string& failed = change.failed_path().empty() ? path : change.failed_path();
        std::printf("Can't delete file %s\n", failed.c_str());
        std::printf("Memory %s not deleted: %s\n", change.key().c_str(), why.c_str());
        result = result_failed;
    } else if (found && number < system_memory) {
        set_bit(catalogue, number, false);
    }
    os::sync();
    wrapping_increment(catalogue.change_count);
    return result;
}

// ---- input names ------------------------------------------------------------------------

bool vxproc_file_command_driver::read_input_names(int32_t number)
{
    const std::string path = input_names_path(number);
    FILE* f = file_io::open_reported(path.c_str());
    if (f == nullptr)
        return false;
    name_record records[input_name_records];
    const std::size_t got = std::fread(records, 1, sizeof records, f);
    std::fclose(f);
    if (got != sizeof records) {
        std::printf("Input names %s are cut short - not read\n", path.c_str());
        return false;
    }
    for (int i = 0; i < input_name_records; ++i) {
        const uint32_t length = records[i].length;
        const int units = length > name_units ? name_units : static_cast<int>(length);
        for (input_name_table* mv : {mv1_, mv2_})
            if (mv != nullptr)
                mv->set_name(i, records[i].units, units);
    }
    return true;
}

void vxproc_file_command_driver::snapshot_input_names(name_record* records) const
{
    for (int i = 0; i < input_name_records; ++i) {
        for (uint16_t& u : records[i].units)
            u = u' ';
        const int length = mv1_ != nullptr ? mv1_->get_name(i, records[i].units) : 0;
        records[i].length = static_cast<uint32_t>(length < 0 ? 0 : length > name_units ? name_units : length);
    }
}

bool vxproc_file_command_driver::write_input_names(int32_t number)
{
    name_record records[input_name_records];
    snapshot_input_names(records);
    // A file of the memory's item: it takes turns with the memory's other writers.
    const std::string path = input_names_path(number);
    items::item_change change(user_items::key_of(path), "names");
    file_io::durable_file* f = change.stage(path);
    std::string why;
    bool ok = f != nullptr && std::fwrite(records, sizeof records, 1, f->file()) == 1 && f->close_temporary() &&
              change.commit(why, items::lock_wait::bounded());
    if (!ok)
        std::printf("Can't write file %s %s\n", path.c_str(), why.c_str());
    os::sync();
    return ok;
}

// ---- network settings file --------------------------------------------------------------

void vxproc_file_command_driver::write_network_config(network_settings& net)
{
    std::puts("Saving network config");
    network_words w{net.address_mode, static_cast<uint32_t>(net.address), static_cast<uint32_t>(net.mask),
                    static_cast<uint32_t>(net.gateway)};
    if (apply_network_defaults(w)) {
        net.address = static_cast<int32_t>(w.address);
        net.mask = static_cast<int32_t>(w.mask);
        net.gateway = static_cast<int32_t>(w.gateway);
        std::puts("Writing static mode default");
    } else {
        std::puts("Writing hdcp mode default");
    }
    const std::string text = network_config_text(w);
    // Printed when it fails; the memory save goes on, the old file stays.
    (void)write_file_durably(network_config_path, text.data(), text.size());
}

// ---- the file command thread ----------------------------------------------------------------

void vxproc_file_command_driver::write_queued_pairs(const mailbox_message& msg, bool flush_to_storage)
{
    const memory_file_write w = resolve_file_message(msg);
    if (w.file == nullptr)
        return;
    if (memory_file_ == nullptr || w.file != memory_file_->file() || w.image == nullptr) {
        // Not the save in progress: nothing to rename, just keep it whole.
        std::fflush(w.file);
        if (flush_to_storage)
            os::fsync(fileno(w.file));
        std::fclose(w.file);
        return;
    }
    // Every memory goes to storage before its rename, or a power cut could
    // leave an empty file in the old one's place; its input names go in
    // with it in the same change.
    const std::string path = memory_file_->path();
    bool ok = file_save_mem(*static_cast<const switcher_state*>(w.image), w.first, w.count, w.file) &&
              memory_file_->close_temporary();
    if (!ok)
        std::printf("Can't write file %s\n", path.c_str());
    const bool with_names = !names_path_.empty();
    if (ok && with_names) {
        const std::string& names = names_path_;
        file_io::durable_file* f = change_->stage(names);
        ok = f != nullptr && std::fwrite(names_, sizeof names_, 1, f->file()) == 1 && f->close_temporary();
        if (!ok)
            std::printf("Can't write file %s, error = %u\n", names.c_str(), static_cast<unsigned>(errno));
    }
    std::string why;
    if (ok && !change_->commit(why, items::lock_wait::bounded())) {
        console_line::memory_not_saved.print(change_->key().c_str(), why.c_str());
        ok = false;
    }
    if (with_names)
        os::sync();
    names_path_.clear();
    change_.reset();
    memory_file_ = nullptr;
    if (ok)
        std::puts("Finished write");
    else
        std::printf("Write of %s failed\n", path.c_str());
    job_state_.store(ok ? job_written : job_failed, std::memory_order_release);
}

void vxproc_file_command_driver::file_command_proc()
{
    for (;;) {
        file_event_.wait();
        file_event_.reset();
        if (stop_.load())
            return;
        mailbox_message msg{};
        if (take_message_if(msg_file_close, &msg)) {
            std::puts("file_command_proc: closing file");
            const memory_file_write w = resolve_file_message(msg);
            if (w.file != nullptr) {
                std::fflush(w.file);
                os::fsync(fileno(w.file));
                std::fclose(w.file);
            }
        }
        if (take_message_if(msg_memory_file_write, &msg)) {
            std::puts("file_command_proc: file_save_mem");
            write_queued_pairs(msg, false);
        }
        if (take_message_if(msg_memory_file_write_sync, &msg)) {
            std::puts("file_command_proc: file_save_mem with fsync");
            write_queued_pairs(msg, true);
        }
        if (take_message_if(msg_reboot, &msg)) {
            std::puts("Doing System Reboot!");
            std::fflush(stdout);
            os::sync();
            os::reboot(RB_AUTOBOOT);
        }
    }
}
