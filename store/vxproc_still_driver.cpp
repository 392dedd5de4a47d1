#include "store/vxproc_still_driver.h"
#include "board/console_lines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include <sched.h>
#include <sys/stat.h>

#include "board/file_io.h"
#include "board/item_changes.h"
#include "board/sleep_ms.h"
#include "board/unit_paths.h"
#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "state/video_format.h"
#include "state/video_standards.h"
#include "board/saturate.h"
#include "platform/os.h"
#include "store/picture_file.h"
#include "store/user_items.h"

namespace {

void post_gated(const std::atomic<bool>& gate, int32_t id, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0)
{
    if (gate.load())
        post_message(id, w1, w2, w3);
}

// Polls of 10 ms before a wait of the stills thread gives up.
constexpr int capture_reply_polls = 500;
constexpr int cancel_wait_polls = 500;

std::string path_of(const char* fmt, int a, int b = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

bool valid_number(int32_t n) { return n >= 0 && n < media_number_limit; }

bool file_there(const std::string& path)
{
    struct stat st {};
    return os::stat(path.c_str(), &st) == 0;
}

// Frame files from 000 up to limit - 1 that open, stopping at the first gap
// (a pipe or a folder in a frame's place is one, and said).
int count_frames(const char* fmt, int number, int limit)
{
    int n = 0;
    while (n < limit) {
        FILE* f = file_io::open_reported(path_of(fmt, number, n).c_str(), false);
        if (!f)
            break;
        std::fclose(f);
        ++n;
    }
    return n;
}

constexpr const char* still_pic = unit_paths::still_pic_pattern;
constexpr const char* still_mini = unit_paths::still_mini_pattern;
constexpr const char* still_name = unit_paths::still_name_pattern;
constexpr const char* clip_frame = unit_paths::clip_frame_pattern;
constexpr const char* clip_info_file = unit_paths::clip_info_pattern;
constexpr const char* clip_mini = unit_paths::clip_mini_pattern;
constexpr const char* clip_name = unit_paths::clip_name_pattern;
constexpr const char* logo_pic = unit_paths::logo_pic_pattern;
constexpr const char* logo_mini = unit_paths::logo_mini_pattern;
constexpr const char* logo_name = unit_paths::logo_name_pattern;
constexpr const char* ani_frame = unit_paths::ani_logo_frame_pattern;
constexpr const char* ani_info = unit_paths::ani_logo_info_pattern;
constexpr const char* ani_mini = unit_paths::ani_logo_mini_pattern;
constexpr const char* ani_name = unit_paths::ani_logo_name_pattern;

raster_class family_of(int standard) { return hardware_standard_row_of(standard).hd_raster(); }

// Stages one file of a save in its item's change; false (printed) on failure.
bool fill_staged(items::item_change& change, const std::string& path, bool (*fill)(FILE*, void*), void* arg)
{
    file_io::durable_file* out = change.stage(path);
    if (!out) {
        std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return false;
    }
    if (!fill(out->file(), arg) || !out->close_temporary()) {
        std::printf("Can't write file %s\n", path.c_str());
        return false;
    }
    return true;
}

// How a change of a media item ended. held: another writer holds the
// item and nothing of it changed; the command is tried again later.
enum class change_end { done, failed, held };

// Puts a change in place without waiting for another writer of the item:
// every media block waits behind this thread. failed is printed with the
// step that failed.
change_end commit_change(items::item_change& change, const char* what, const char* done = "saved")
{
    std::string why;
    if (change.commit(why, items::lock_wait::once()))
        return change_end::done;
    if (change.held_off())
        return change_end::held;
    std::printf("%s %s not %s: %s\n", what, change.key().c_str(), done, why.c_str());
    return change_end::failed;
}

// No other writer holds the item of that file now (tried once, never
// waited for). Taking it settles a change of it left half done.
bool item_free(const std::string& file)
{
    return items::item_lock(user_items::key_of(file), file_io::dir_of(file), items::lock_wait::once()).held();
}

// A delete, as one change of the item: every file of it goes, or after a
// cut or a failure none does. A file that is not there is said as the
// unit always has.
change_end delete_item(const std::vector<std::string>& files, const char* what)
{
    items::item_change change(user_items::key_of(files.front()), "delete");
    for (const std::string& f : files) {
        if (file_there(f))
            change.drop(f);
        else
            std::printf("Can't delete file %s\n", f.c_str());
    }
    return commit_change(change, what, "deleted");
}

// In 0, out and cue from the frames loaded, then from the settings file when
// there is one, kept inside the loaded frames.
void settle_points(media_load_points* p, int frames, bool valid, const std::string& info_path, const char* found,
                   const char* missing)
{
    p->in = 0;
    p->out = frames - 1;
    p->cue = p->out / 2;
    if (!valid)
        return;
    int32_t in, out, cue;
    if (!read_media_info(info_path, &in, &out, &cue)) {
        std::puts(missing);
        return;
    }
    std::puts(found);
    p->in = std::clamp(in, 0, frames - 1);
    p->out = std::clamp(out, 0, frames - 1);
    p->cue = std::clamp(cue, 0, frames - 1);
}

// An animated logo's frame lines, which no test waits on.
constexpr console_line::line<int, int> ani_logo_delete_frame{"Ani Logo Delete - ani_logo: %d, frame: %d"};
constexpr console_line::line<int> ani_logo_delete_end{"End of ani logo at frame: %d"};
constexpr console_line::line<int> ani_logo_load_end{"End of Ani Logo at frame: %d"};

// The frame files of a clip or animated logo, said from 000 up to the first
// missing one; those after a gap go too, so that nothing of the item is
// left for a later one of that number to show.
void frames_to_delete(std::vector<std::string>& files, const char* fmt, int number, int limit,
                      const console_line::line<int, int>& each, const console_line::line<int>& end)
{
    bool run = true;
    for (int j = 0; j < limit; ++j) {
        const std::string f = path_of(fmt, number, j);
        const bool there = file_there(f);
        if (run) {
            each.print(number, j);
            if (!there) {
                end.print(j);
                run = false;
            }
        }
        if (there)
            files.push_back(f);
    }
}

// What tells a clip's frame load from an animated logo's: its files and its
// console lines (nullptr: not said).
struct frame_run {
    const char* frame_fmt;
    int frame_files;                                // frame file names an item may have
    const char* length_line;                        // %d: the frames found
    const char* limit_line;                         // %d: the frames kept
    int32_t progress_msg;                           // to the status line, frame and total
    const console_line::line<int, int>* each_line;  // the item and the frame about to load
    const console_line::line<int>* gap_line;        // the frame that does not open
    const char* unloadable_line;                    // %d: the frame that opens but does not load
};

constexpr frame_run clip_run{clip_frame,
                             user_items::clip_frame_files,
                             "Length of clip: %d\n",
                             "Limiting length of clip to %d frames due to current h/w limitations\n",
                             msg_clip_load_progress,
                             &console_line::clip_load_frame,
                             &console_line::clip_end_frame,
                             "End of clip at frame: %d\n"};
constexpr frame_run ani_logo_run{ani_frame,
                                 user_items::ani_logo_frame_files,
                                 "Length of ani logo: %d\n",
                                 "Limiting length of ani logo to %d frames\n",
                                 msg_ani_logo_load_progress,
                                 nullptr,
                                 &ani_logo_load_end,
                                 nullptr};

enum class item_look { whole, refused, held, unchecked };

// A look at an item between its changes: its change count, after settling a
// change left half done. Never waits for another writer: every media block
// waits behind this thread, so a load of a held item is tried again on a
// later pass.
item_look look_at(const std::string& key, const std::string& dir, uint64_t& generation)
{
    const items::item_lock hold(key, dir, items::lock_wait::once());
    if (!hold.held())
        return item_look::held;
    if (!hold.settled()) {
        console_line::item_unsettled.print(key.c_str());
        return item_look::refused;
    }
    if (!hold.counts_changes()) {
        std::printf("%s is not loaded: without a lock file of its own a change while it loads could not be told\n",
                    key.c_str());
        return item_look::unchecked;
    }
    generation = hold.generation();
    return item_look::whole;
}

constexpr int frames_held = -1;
constexpr int frames_unchecked = -2;

// Loads the frames of item `number` from 000 up to the first that does not
// open or load, at most clip_max_frames; load(f, j) loads frame j and gives
// its key, or -1; start() runs once before anything of the item is loaded;
// stop() says the load is cancelled. Gives the frames loaded, 0 when the
// load was cancelled, frames_held while another writer holds the item
// (before start: nothing was touched). The frames are all of one version of
// the item: a change that came while they were read (its count moved on)
// loads them again; an item that keeps changing or is unsettled loads as
// none.
template <class Stop, class Start, class Load>
int load_frames(const frame_run& run, int number, Stop&& stop, int32_t& loading, media_load_points* points,
                Start&& start, Load&& load)
{
    constexpr int tries = 3;
    const std::string first = path_of(run.frame_fmt, number, 0);
    const std::string key = user_items::key_of(first), dir = file_io::dir_of(first);
    int j = 0;
    bool held = false;
    for (int attempt = 1;; ++attempt) {
        uint64_t before = 0, after = 0;
        const item_look seen = look_at(key, dir, before);
        if (seen == item_look::held) {
            if (attempt == 1)
                return frames_held;
            held = true;
            break;
        }
        if (seen == item_look::unchecked && attempt == 1)
            return frames_unchecked;
        if (attempt == 1)
            start();
        int count = seen == item_look::whole ? count_frames(run.frame_fmt, number, run.frame_files) : 0;
        std::printf(run.length_line, count);
        if (count > clip_max_frames) {
            count = clip_max_frames;
            std::printf(run.limit_line, count);
        }
        loading = 1;
        bool cancelled = false;
        for (j = 0; j < count; ++j) {
            if (stop()) {
                std::printf("Load cancelled at frame: %d\n", j);
                j = 0;
                cancelled = true;
                break;
            }
            post_gated(still_driver_takers::status_line, run.progress_msg, j, count);
            post_gated(still_driver_takers::auto_save, msg_auto_save_suspend);
            points->progress = count << 16 | j;
            if (run.each_line)
                run.each_line->print(number, j);
            FILE* f = file_io::open_reported(path_of(run.frame_fmt, number, j).c_str(), false);
            if (!f) {
                run.gap_line->print(j);
                break;
            }
            const int key_mode = load(f, j);
            std::fclose(f);
            if (key_mode < 0) {
                if (run.unloadable_line)
                    std::printf(run.unloadable_line, j);
                break;
            }
            sleep_ms(20);
        }
        if (seen != item_look::whole || cancelled || j == 0)
            break;
        const item_look again = look_at(key, dir, after);
        if (again == item_look::whole && after == before)
            break;
        if (again == item_look::held) {
            // A commit that began while the frames were read: loaded again
            // once it is over.
            held = true;
            break;
        }
        if (stop()) {
            std::printf("Load cancelled at frame: %d\n", j);
            j = 0;
            break;
        }
        if (attempt == tries) {
            std::printf("%s changed while it loaded, %d times: not loaded\n", key.c_str(), tries);
            j = 0;
            break;
        }
        std::printf("%s changed while it loaded: loading it again\n", key.c_str());
    }
    post_gated(still_driver_takers::status_line, msg_status_clear);
    post_gated(still_driver_takers::auto_save, msg_auto_save_resume);
    if (held) {
        loading = 0;
        return frames_held;
    }
    post_gated(still_driver_takers::auto_save, msg_settings_changed);
    std::printf("Loaded %d frames\n", j);
    return j;
}

}  // namespace

void set_file_exists_bit(int32_t* bitmap, int n)
{
    if (n < 0 || n >= 32 * 32)
        return;
    bitmap[n >> 5] = static_cast<int32_t>(static_cast<uint32_t>(bitmap[n >> 5]) | 1u << (n & 31));
}

void clear_file_exists_bit(int32_t* bitmap, int n)
{
    if (n < 0 || n >= 32 * 32)
        return;
    bitmap[n >> 5] = static_cast<int32_t>(static_cast<uint32_t>(bitmap[n >> 5]) & ~(1u << (n & 31)));
}

bool read_media_info(const std::string& path, int32_t* in, int32_t* out, int32_t* cue)
{
    std::string data;
    const file_io::read_result r = file_io::read_file(path.c_str(), media_info_max_bytes, data);
    if (r != file_io::read_result::ok) {
        if (r != file_io::read_result::missing)
            std::printf("%s\n", file_io::describe(path.c_str(), r, media_info_max_bytes).c_str());
        return false;
    }
    if (data.size() < media_info_bytes)
        return false;
    std::memcpy(in, data.data() + 16, 4);
    std::memcpy(out, data.data() + 20, 4);
    std::memcpy(cue, data.data() + 24, 4);
    return true;
}

namespace {

// The clip settings file, written as one change of the clip, waiting for
// another writer of it as w says: held when one kept it past that.
change_end write_clip_info(const media_load_points* points, int clip_number, const items::lock_wait& w)
{
    const std::string path = path_of(clip_info_file, clip_number);
    // Part of the clip: an import of the same clip takes turns with it.
    items::item_change change(user_items::key_of(path), "clipinfo");
    file_io::durable_file* f = change.stage(path);
    if (!f) {
        std::printf("save_clip_info: Can't write file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return change_end::failed;
    }
    std::puts("save_clip_info: writing info");
    uint8_t buf[media_info_bytes] = {};
    const int32_t v[4] = {2, points->in, points->out, points->cue};
    std::memcpy(buf, &v[0], 4);
    std::memcpy(buf + 16, &v[1], 12);
    errno = 0;
    std::string why;
    if (std::fwrite(buf, 1, sizeof buf, f->file()) != sizeof buf || !f->close_temporary()) {
        const unsigned err = static_cast<unsigned>(errno);
        std::printf("save_clip_info: Can't write file %s, error = %u\n", path.c_str(), err);
        return change_end::failed;
    }
    if (change.commit(why, w))
        return change_end::done;
    if (change.held_off() && w.bound.count() == 0)
        return change_end::held;
    std::printf("save_clip_info: %s\n", why.c_str());
    return change_end::failed;
}

}  // namespace

bool save_clip_info(const media_load_points* points, int clip_number)
{
    return write_clip_info(points, clip_number, items::lock_wait::bounded()) == change_end::done;
}

vxproc_still_driver::vxproc_still_driver()
{
    std::memset(still_loaded_, 0, sizeof still_loaded_);
    event_.reset();
}

vxproc_still_driver::~vxproc_still_driver()
{
    if (thread_.joinable()) {
        stop_ = true;
        event_.set();
        thread_.join();
    }
}

bool vxproc_still_driver::still_loaded(int index) const
{
    return index >= 0 && index < 64 && still_loaded_[index] != 0;
}

void vxproc_still_driver::initialise(const driver_context* context, files_section* files, inputs_section* inputs,
                                     switcher_state* state, uint32_t* block, bool start_thread)
{
    std::puts("Still/clip driver initialise");
    context_ = context;
    wide_inputs_ = small_model(*context->product);
    stills_ = &files->still;
    clips_ = &files->clip;
    logos_ = &files->logo;
    ani_logos_ = &files->ani_logo;
    clip_points_ = &files->clip_points;
    ani_logo_points_ = &files->ani_logo_points;
    logo_progress_ = &files->logo_progress;
    const struct {
        media_kind kind;
        media_command_block* block;
        const char* name;
        int32_t cancel;
    } blocks[] = {{media_kind::stills, stills_, "Still", 0},
                  {media_kind::logos, logos_, "Logo", 0},
                  {media_kind::clips, clips_, "Clip", media_command::cancel},
                  {media_kind::ani_logos, ani_logos_, "Animated logo", media_command::cancel}};
    for (const auto& k : blocks)
        requests_of(k.kind).bind(
            {&k.block->number, &k.block->buffer, &k.block->command, &k.block->busy, &k.block->result}, k.name,
            k.cancel);
    inputs_ = inputs;
    state_ = state;
    clip_info& clip = inputs->block.clip;
    clip.clip_valid = clip.loading = clip.key_mode = clip.frame_count = 0;
    for (logo_info& l : inputs->block.logo)
        l.logo_valid = l.loading = l.frame_count = 0;
    inputs->block.clip_2 = clip_info{};
    playback_ = clip_info{};
    grab_save_counter_ = grab_save_first;

    // Each line once its step is over: a line left open takes in another
    // thread's.
    event_.initialise();
    std::puts("Init event ...done");
    if (start_thread && !thread_.joinable()) {
        thread_ = std::thread([this] { thread_main(); });
        std::puts("create stills thread ...done");
        os::set_thread_policy(thread_.native_handle(), "stills_thread", SCHED_OTHER, 0);
        console_line::thread_priority_done.print();
    }
    block[still_store_reg::still_stores] = switcher_store_address(still_store_frame_0);
    block[still_store_reg::still_stores + 1] = switcher_store_address(still_store_frame_0 + 1);
    block[still_store_reg::logo_stores] = switcher_store_address(logo_store_frame_0);
    block[still_store_reg::logo_stores + 1] = switcher_store_address(logo_store_frame_1);
}

// --- per-field step ----------------------------------------------------------------------------

bool vxproc_still_driver::blocks_idle(bool all_four) const
{
    const auto idle = [this](media_kind k) { return requests_[static_cast<int>(k)].idle(); };
    if (!idle(media_kind::stills) || !idle(media_kind::clips))
        return false;
    return !all_four || (idle(media_kind::logos) && idle(media_kind::ani_logos));
}

namespace {

// Commands a kind has (media_command's table); any other is unknown.
bool command_known(media_kind kind, int32_t cmd)
{
    if (kind == media_kind::stills)
        return cmd >= media_command::load && cmd <= media_command::clear;
    return cmd == media_command::load || cmd == media_command::remove || cmd == media_command::clear;
}

// Numbers and buffers come from the record: checked before a handler sees
// them.
bool command_args_ok(media_kind kind, const block_request& b)
{
    const int32_t cmd = b.command;
    const bool stills = kind == media_kind::stills;
    const bool uses_number = stills ? (cmd == 1 || cmd == 2 || cmd == 4) : (cmd == 1 || cmd == 3);
    const bool uses_buffer =
        stills ? (cmd == 1 || cmd == 2 || cmd == 3 || cmd == 5) : (kind != media_kind::clips && (cmd == 1 || cmd == 5));
    if (uses_number && !valid_number(b.number))
        return false;
    if (uses_buffer && !(b.buffer >= 0 && b.buffer < (stills ? still_buffer_count : 2)))
        return false;
    return true;
}

}  // namespace

void vxproc_still_driver::process_field(media_command_block* stills, media_command_block* clips, uint32_t*)
{
    (void)stills;
    (void)clips;
    if (drop_message_if(msg_still_auto_load))
        ready_ = true;
    // A capture reply that came after its waiter gave up would jam the mailbox.
    if (!waiting_capture_.load() && drop_message_if(msg_capture_done))
        std::puts("still driver: late capture reply dropped");
    started_ = true;
    for (block_requests& q : requests_)
        q.catch_up();
    if (started_ && ready_) {
        auto_load_stills();
        auto_load_logos();
        auto_load_clip();
    }
    if (drop_message_if(msg_clip_settings_save) && inputs_->block.clip.clip_valid) {
        // Written on the stills thread: the clip's writers take turns, and
        // the field job waits for none of them.
        {
            const std::lock_guard<std::mutex> hold(clip_info_mu_);
            clip_info_due_ = {*clip_points_, inputs_->block.clip.number};
        }
        clip_info_pending_ = true;
        event_.set();
    }

    if (requests_of(media_kind::stills).idle()) {
        if (drop_message_if(msg_grab_save_next)) {
            // The next number from the counter whose still does not exist yet.
            const int span = grab_save_last - grab_save_first + 1;
            int number = -1;
            for (int i = 0; i < span && number < 0; ++i) {
                const int n = grab_save_counter_;
                grab_save_counter_ = n >= grab_save_last ? grab_save_first : n + 1;
                if (!(static_cast<uint32_t>(stills_->file_exists_bitmap[n >> 5]) >> (n & 31) & 1u))
                    number = n;
            }
            if (number < 0) {
                std::puts("grab save: stills 400 to 499 all exist");
            } else if (requests_of(media_kind::stills).request(number, stills_->buffer, media_command::save)) {
                // The unit's own: the block's words stay the requesters'.
                state_->status.grab_save_active = 1;
            }
        } else if (state_->status.grab_save_active) {
            state_->status.grab_save_active = 0;
        }
    }

    // Every block with a request in hand or waiting is busy, and the
    // stills thread takes a pass each field while one is: a load set aside
    // for its held item is tried again.
    bool any = false;
    for (media_kind kind : {media_kind::stills, media_kind::logos, media_kind::clips, media_kind::ani_logos}) {
        block_requests& q = requests_of(kind);
        block_request r;
        if (kind == media_kind::stills && !q.started(r) && !q.idle()) {
            // Once for each request: the stills thread may take a while to
            // come to it (a long clip load).
            const uint64_t starts = still_starts_.load();
            if (starts != still_triggered_) {
                still_triggered_ = starts;
                console_line::triggering_still_command.print();
            }
        }
        if (q.mark_busy())
            any = true;
        else
            block_of(kind)->busy = 0;
    }
    // A clip settings save waiting for its held clip is tried again too.
    if (any || clip_info_pending_.load())
        event_.set();
}

void vxproc_still_driver::auto_load_stills()
{
    if (!blocks_idle(false))
        return;
    for (int b = 0; b < still_buffer_count; ++b) {
        int32_t number;
        if (b < 2) {
            still_store_record& r = inputs_->block.still[b];
            if (!r.auto_load)
                continue;
            r.auto_load = 0;
            number = r.still_num;
        } else {
            input_slot& in = inputs_->input[b - 2];
            if (!in.freeze_auto_load)
                continue;
            in.freeze_auto_load = 0;
            number = in.still_num;
        }
        if (number != remembered_still_[b]) {
            remembered_still_[b] = number;
            (void)requests_of(media_kind::stills).request(number, b, media_command::load);
            if (b < 2)
                std::printf("Still %d auto load\n", b);
            else
                std::printf("Input Still %d auto load\n", b - 2);
        } else if (b < 2) {
            std::printf("Still %d auto load - Skip\n", b);
        } else {
            std::printf("Input Still %d auto load - Skip\n", b - 2);
        }
        return;
    }
}

void vxproc_still_driver::auto_load_logos()
{
    if (!blocks_idle(true))
        return;
    for (int b = 0; b < 2; ++b) {
        logo_info& l = inputs_->block.logo[b];
        if (!l.auto_load)
            continue;
        std::puts("auto_load_logos: load_logo");
        l.auto_load = 0;
        if (l.animated != remembered_animated_[b])
            remembered_logo_[b] = remembered_ani_logo_[b] = -1;
        remembered_animated_[b] = l.animated;
        bool skip;
        if (l.animated) {
            skip = l.number == remembered_ani_logo_[b];
            if (!skip) {
                remembered_ani_logo_[b] = l.number;
                (void)requests_of(media_kind::ani_logos).request(l.number, b, media_command::load);
                std::printf("Auto load Ani logo[%d]: num: %d\n", b, l.number);
            } else {
                std::printf("Auto load Ani logo[%d] - Skip\n", b);
            }
        } else {
            skip = l.number == remembered_logo_[b];
            if (!skip) {
                remembered_logo_[b] = l.number;
                (void)requests_of(media_kind::logos).request(l.number, b, media_command::load);
                std::printf("Auto load logo[%d]: num: %d\n", b, l.number);
            } else {
                std::printf("Auto load logo[%d] - Skip\n", b);
            }
            std::printf("auto_load_logos: logo_info[%d].logo_valid: %d\n", b, l.logo_valid);
        }
        // The store still holds that picture: its record comes back.
        if (skip)
            l = saved_logo_[b];
        return;
    }
}

void vxproc_still_driver::auto_load_clip()
{
    clip_info& c = inputs_->block.clip;
    if (!blocks_idle(true) || !c.auto_load)
        return;
    c.auto_load = 0;
    if (c.number == remembered_clip_[0]) {
        console_line::auto_load_clip_skip.print();
        return;
    }
    remembered_clip_[0] = c.number;
    console_line::auto_load_clip.print();
    // The unit's own request: a panel's number and command stay as written.
    (void)requests_of(media_kind::clips).request(c.number, 0, media_command::load);
}

void vxproc_still_driver::Update_previous_info()
{
    std::puts("Update_previous_info");
    for (int b = 0; b < still_buffer_count; ++b)
        if (remembered_still_[b] != -1)
            remembered_still_[b] = b < 2 ? inputs_->block.still[b].still_num : inputs_->input[b - 2].still_num;
    if (remembered_clip_[0] != -1)
        remembered_clip_[0] = inputs_->block.clip.number;
    if (remembered_clip_[1] != -1)
        remembered_clip_[1] = inputs_->block.clip_2.number;
    for (int b = 0; b < 2; ++b) {
        const logo_info& l = inputs_->block.logo[b];
        if (remembered_logo_[b] != -1)
            remembered_logo_[b] = l.number;
        if (remembered_ani_logo_[b] != -1)
            remembered_ani_logo_[b] = l.number;
        remembered_animated_[b] = l.animated;
    }
}

void vxproc_still_driver::set_auto_load_flags()
{
    std::printf("Set Auto Load flags\n");
    for (int i = 0; i < 12; ++i)
        if (inputs_->input[i].presence_mode == presence_frozen)
            inputs_->input[i].freeze_auto_load = 1;
    for (still_store_record& r : inputs_->block.still)
        if (r.loaded)
            r.auto_load = 1;
    for (clip_info* c : {&inputs_->block.clip, &inputs_->block.clip_2})
        if (c->clip_valid) {
            c->clip_valid = 0;
            c->auto_load = 1;
        }
    for (int b = 0; b < 2; ++b) {
        logo_info& l = inputs_->block.logo[b];
        if (l.logo_valid) {
            std::printf("Setting logo[%d] load flag\n", b);
            l.logo_valid = 0;
            l.auto_load = 1;
        }
    }
}

void vxproc_still_driver::wait_cancelled(const block_requests& q, uint64_t serial)
{
    const auto running = [&] { return q.still_started(serial); };
    for (int i = 0; i < cancel_wait_polls && running(); ++i)
        sleep_ms(10);
    if (running())
        console_line::cancelled_load_did_not_stop.print();
}

// Stops the load the block has started: one set aside for its held item
// ends here, with nothing of it loaded; one the stills thread runs is told
// to stop and waited for. False when no load is started.
bool vxproc_still_driver::cancel_started_load(media_kind kind, const char* line)
{
    block_requests& q = requests_of(kind);
    block_request r;
    if (!q.started(r) || r.command != media_command::load)
        return false;
    if (q.finish_aside(media_result::failed)) {
        std::printf("%s %d: load cancelled while another writer held it; what was loaded stays\n",
                    kind == media_kind::clips ? "Clip" : "Animated logo", static_cast<int>(r.number));
        return true;
    }
    std::puts(line);
    q.cancel();
    event_.set();
    wait_cancelled(q, r.serial);
    return true;
}

bool vxproc_still_driver::set_standard(const hardware_standard_row& timing)
{
    const int hardware_standard = timing.column;
    previous_standard_ = standard_.load();
    standard_ = hardware_standard;
    // Only a load that has started is cancelled (the requests only waiting
    // run in the new standard). Whether one runs is the requests' to say: a
    // panel may write any command and busy word, and the field job must not
    // wait for a load that no one runs.
    block_request running;
    if (clips_ && requests_of(media_kind::clips).started(running) && running.command == media_command::load &&
        cancel_started_load(media_kind::clips, "Cancelling Clip Load")) {
        inputs_->block.clip.auto_load = 1;
        remembered_clip_[0] = -1;
    }
    if (ani_logos_ && requests_of(media_kind::ani_logos).started(running) && running.command == media_command::load) {
        const int b = running.buffer & 1;
        if (cancel_started_load(media_kind::ani_logos, "Cancelling Ani Logo Load")) {
            // Reloaded by the next flag setting, never shown with no frames.
            logo_info& l = inputs_->block.logo[b];
            if (l.frame_count > 0)
                l.logo_valid = 1;
            l.auto_load = 1;
            remembered_ani_logo_[b] = -1;
        }
    }
    if (inputs_ && family_of(hardware_standard) != family_of(previous_standard_)) {
        std::puts("\nClear existing nums");
        std::fill(std::begin(remembered_still_), std::end(remembered_still_), -1);
        remembered_clip_[0] = remembered_clip_[1] = -1;
        remembered_logo_[0] = remembered_logo_[1] = -1;
        remembered_ani_logo_[0] = remembered_ani_logo_[1] = -1;
        set_auto_load_flags();
    }
    return hardware_standard_row_of(hardware_standard).sd();
}

// --- the stills thread -------------------------------------------------------------------------

void vxproc_still_driver::thread_main()
{
    for (;;) {
        event_.wait();
        event_.reset();
        if (stop_)
            return;
        run_commands();
    }
}

void vxproc_still_driver::save_due_clip_info()
{
    if (!clip_info_pending_.exchange(false))
        return;
    clip_settings due;
    {
        const std::lock_guard<std::mutex> hold(clip_info_mu_);
        due = clip_info_due_;
    }
    // A clip another writer holds is tried again on later passes, as a
    // media save is: the blocks never wait for it here.
    const std::string path = path_of(clip_info_file, due.number);
    const change_end end =
        item_free(path) ? write_clip_info(&due.points, due.number, items::lock_wait::once()) : change_end::held;
    if (end == change_end::held) {
        const auto now = std::chrono::steady_clock::now();
        if (!clip_info_held_) {
            clip_info_held_ = true;
            clip_info_held_since_ = now;
            console_line::held_change_waits.print("Clip", due.number, "its settings saved");
        }
        if (now - clip_info_held_since_ < items::item_wait_bound) {
            clip_info_pending_ = true;
            return;
        }
        const std::string key = user_items::key_of(path);
        std::printf("save_clip_info: another writer holds %s\n", key.c_str());
    }
    clip_info_held_ = false;
    if (end != change_end::done)
        std::puts("save_clip_info: clip settings not saved, the old file stays");
}

void vxproc_still_driver::run_commands()
{
    save_due_clip_info();
    for (media_kind kind : {media_kind::stills, media_kind::logos, media_kind::clips, media_kind::ani_logos})
        run_block(kind);
}

namespace {

struct mini_job {
    const uint32_t* thumb;
};
bool fill_still(FILE* f, void* d) { return static_cast<vxproc_still_driver*>(d)->write_still(f); }
bool fill_mini(FILE* f, void* d) { return write_mini_pic(f, static_cast<mini_job*>(d)->thumb); }

// The end of every delete: the file list changed.
void deleted(media_command_block* b, int32_t number)
{
    clear_file_exists_bit(b->file_exists_bitmap, number);
    os::sync();
    post_message(msg_user_files_changed);
    wrapping_increment(b->change_count);
}

// A delete of item `number` of block b, its files given.
int32_t delete_files(media_command_block* b, int32_t number, const std::vector<std::string>& files, const char* what)
{
    switch (delete_item(files, what)) {
    case change_end::held: return vxproc_still_driver::result_held;
    case change_end::failed: return media_result::failed;
    case change_end::done: break;
    }
    deleted(b, number);
    return media_result::done;
}

// The file an item of a kind is locked and named by.
std::string main_file(media_kind kind, int32_t number)
{
    switch (kind) {
    case media_kind::stills: return path_of(still_pic, number);
    case media_kind::logos: return path_of(logo_pic, number);
    case media_kind::clips: return path_of(clip_frame, number, 0);
    case media_kind::ani_logos: break;
    }
    return path_of(ani_frame, number, 0);
}

// A save or delete: a command that changes its item's files.
bool changes_item(media_kind kind, int32_t cmd)
{
    return kind == media_kind::stills ? cmd == media_command::save || cmd == media_command::still_delete
                                      : cmd == media_command::remove;
}

// A command whose item another writer holds: said once, and tried again on
// later passes; false once the bound has passed (said) and the command
// ends. A save or delete gives up with the line it always has.
bool wait_for_item(block_requests& q, const block_request& r, media_kind kind, const char* what)
{
    const auto waited = q.set_aside();
    const bool load = r.command == media_command::load;
    const char* const done = r.command == media_command::save && kind == media_kind::stills ? "saved" : "deleted";
    const int n = static_cast<int>(r.number);
    if (!r.again) {
        if (load)
            console_line::held_load_waits.print(what, n);
        else
            console_line::held_change_waits.print(what, n, done);
    }
    if (waited < items::item_wait_bound)
        return true;
    if (load) {
        const int bound_s =
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(items::item_wait_bound).count());
        console_line::held_load_given_up.print(what, n, bound_s);
    } else {
        const std::string key = user_items::key_of(main_file(kind, r.number));
        console_line::held_change_given_up.print(what, key.c_str(), done, key.c_str());
    }
    return false;
}

// A still or logo picture file of an item, opened when no other writer
// holds it; held: try again later.
FILE* open_item(const std::string& pic, bool& held)
{
    held = false;
    const items::read_turn t = user_items::read_turn_now(pic);
    if (t == items::read_turn::held) {
        held = true;
        return nullptr;
    }
    return t == items::read_turn::readable ? file_io::open_reported(pic.c_str()) : nullptr;
}

}  // namespace

bool vxproc_still_driver::capture_input(int input)
{
    if (!still_driver_takers::capture.load()) {
        std::puts("still save: no capture available");
        return false;
    }
    waiting_capture_ = true;
    post_message(msg_capture_picture, 2, input, msg_capture_done);
    bool got = false;
    for (int i = 0; i < capture_reply_polls && !got; ++i) {
        got = drop_message_if(msg_capture_done);
        if (!got)
            sleep_ms(10);
    }
    waiting_capture_ = false;
    if (!got)
        std::puts("still save: capture did not answer");
    return got;
}

// Each command that passed the checks; the returned value is the block's
// result.
int32_t vxproc_still_driver::still_command(media_command_block* b, const block_request& r)
{
    const int32_t cmd = r.command;
    if (cmd == media_command::load) {
        if (!r.again)
            console_line::still_load.print(r.buffer);
        bool held = false;
        FILE* f = open_item(path_of(still_pic, r.number), held);
        if (held)
            return result_held;
        if (!f)
            return media_result::failed;
        const int32_t result =
            load_still_into(f, r.number, r.buffer, false, nullptr) < 0 ? media_result::failed : media_result::done;
        std::fclose(f);
        return result;
    }
    if (cmd == media_command::save) {
        const bool freeze = r.buffer > 1;
        bool ok = !freeze || capture_input(r.buffer - 2);
        if (ok) {
            vxproc_still_lock();
            ok = grab_still(freeze, r.buffer) >= 0;
            // Picture and thumbnail change as one: a cut, a full disk or
            // another writer of the still never leaves them disagreeing.
            const std::string pic = path_of(still_pic, r.number);
            items::item_change change(user_items::key_of(pic), "still");
            if (ok)
                ok = fill_staged(change, pic, fill_still, this);
            if (ok) {
                static uint32_t thumb[mini_width * mini_height];
                generate_mini_pic(thumb);
                mini_job job{thumb};
                ok = fill_staged(change, path_of(still_mini, r.number), fill_mini, &job);
            }
            vxproc_still_unlock();
            // Never with the stores held: another process may take the
            // still meanwhile, and the save is then tried again.
            if (ok) {
                const change_end end = commit_change(change, "Still");
                if (end == change_end::held)
                    return result_held;
                ok = end == change_end::done;
            }
        }
        if (!ok)
            return media_result::failed;
        set_file_exists_bit(b->file_exists_bitmap, r.number);
        post_message(msg_user_files_changed);
        wrapping_increment(b->change_count);
        return media_result::done;
    }
    if (cmd == media_command::grab) {
        if (r.buffer > 1)
            return media_result::unknown_command;
        if (!still_driver_takers::capture.load()) {
            std::puts("still grab: no capture available");
            return media_result::failed;
        }
        // The capture marks the buffer loaded when it has been made; the
        // command does not wait for it.
        inputs_->block.still[r.buffer].loaded = 0;
        post_message(msg_grab_program, r.buffer);
        return media_result::done;
    }
    if (cmd == media_command::still_delete)
        return delete_files(
            b, r.number, {path_of(still_pic, r.number), path_of(still_mini, r.number), path_of(still_name, r.number)},
            "Still");
    clear_still_buffer(r.buffer);
    wrapping_increment(b->change_count);
    return media_result::done;
}

int32_t vxproc_still_driver::logo_command(media_command_block* b, const block_request& r)
{
    const int32_t cmd = r.command;
    if (cmd == media_command::load) {
        if (!r.again)
            std::printf("Logo Load - logo_buf: %d\n", r.buffer);
        bool held = false;
        FILE* f = open_item(path_of(logo_pic, r.number), held);
        if (held)
            return result_held;
        logo_info& l = inputs_->block.logo[r.buffer];
        if (!f)
            return media_result::failed;
        l.logo_valid = 0;
        sleep_ms(40);  // the per-field step turns the window off first
        const int key = load_logo(f, r.number, r.buffer, 0);
        std::fclose(f);
        if (key < 0)
            return media_result::failed;
        l.key = key;
        remembered_logo_[r.buffer] = r.number;
        l.logo_valid = 1;
        l.animated = 0;
        l.current_frame = 0;
        saved_logo_[r.buffer] = l;
        return media_result::done;
    }
    if (cmd == media_command::remove)
        return delete_files(b, r.number,
                            {path_of(logo_pic, r.number), path_of(logo_mini, r.number), path_of(logo_name, r.number)},
                            "Logo");
    return unload_logo(b, r);
}

// The logo and animated logo share their buffers' records.
int32_t vxproc_still_driver::unload_logo(media_command_block* b, const block_request& r)
{
    logo_info& l = inputs_->block.logo[r.buffer];
    l.logo_valid = 0;
    l.frame_count = 0;
    wrapping_increment(b->change_count);
    return media_result::done;
}

int32_t vxproc_still_driver::clip_command(media_command_block* b, const block_request& r)
{
    const int32_t cmd = r.command;
    if (cmd == media_command::load) {
        if (!r.again)
            console_line::clip_load.print(r.number, r.buffer);
        // Its outcome is clip_valid; the result word stays as it was.
        return load_clip(r, &inputs_->block.clip);
    }
    if (cmd == media_command::remove) {
        // Every frame a load may count, then thumbnail and name; the clip's
        // settings file stays for a clip of that number again.
        std::vector<std::string> files;
        frames_to_delete(files, clip_frame, r.number, user_items::clip_frame_files, console_line::clip_delete_frame,
                         console_line::clip_end_frame);
        files.push_back(path_of(clip_mini, r.number));
        files.push_back(path_of(clip_name, r.number));
        return delete_files(b, r.number, files, "Clip");
    }
    inputs_->block.clip.clip_valid = 0;
    inputs_->block.clip.frame_count = 0;
    playback_ = inputs_->block.clip;
    wrapping_increment(b->change_count);
    return media_result::done;
}

int32_t vxproc_still_driver::ani_logo_command(media_command_block* b, const block_request& r)
{
    const int32_t cmd = r.command;
    if (cmd == media_command::load) {
        if (!r.again)
            std::printf("Ani Logo Load - Ani Logo: %d, logo_buf: %d\n", r.number, r.buffer);
        const int32_t result = load_ani_logo(r, &inputs_->block.logo[r.buffer]);
        if (result == block_requests::result_kept)
            saved_logo_[r.buffer] = inputs_->block.logo[r.buffer];
        return result;
    }
    if (cmd == media_command::remove) {
        std::vector<std::string> files;
        frames_to_delete(files, ani_frame, r.number, user_items::ani_logo_frame_files, ani_logo_delete_frame,
                         ani_logo_delete_end);
        files.push_back(path_of(ani_mini, r.number));
        files.push_back(path_of(ani_name, r.number));
        return delete_files(b, r.number, files, "Animated logo");
    }
    return unload_logo(b, r);
}

// An auto-load waiting for its held item gives way to a requester's
// command: asked for again once the block is idle, unless that command loads
// or clears the same buffer.
void vxproc_still_driver::own_load_gave_way(media_kind kind, const block_request& r, const block_request& next)
{
    console_line::own_load_gave_way.print(kind == media_kind::stills  ? "Still"
                                          : kind == media_kind::logos ? "Logo"
                                          : kind == media_kind::clips ? "Clip"
                                                                      : "Animated logo",
                                          static_cast<int>(r.number));
    const bool same_buffer = kind == media_kind::clips || next.buffer == r.buffer;
    if (r.command != media_command::load ||
        (same_buffer && (next.command == media_command::load || next.command == media_command::clear)))
        return;
    const int b = r.buffer;
    switch (kind) {
    case media_kind::stills:
        if (b >= 0 && b < still_buffer_count) {
            remembered_still_[b] = -1;
            if (b < 2)
                inputs_->block.still[b].auto_load = 1;
            else
                inputs_->input[b - 2].freeze_auto_load = 1;
        }
        break;
    case media_kind::clips:
        remembered_clip_[0] = -1;
        inputs_->block.clip.auto_load = 1;
        break;
    case media_kind::logos:
    case media_kind::ani_logos:
        remembered_logo_[b & 1] = remembered_ani_logo_[b & 1] = -1;
        inputs_->block.logo[b & 1].auto_load = 1;
        break;
    }
}

// One block on the stills thread: its first request, latched when it was
// taken, or unknown_command for one the kind does not have or whose number
// or buffer is out of range. A load, save or delete whose item another
// writer holds is set aside, touching nothing, and tried again on later
// passes (the other blocks go on meanwhile) up to the item bound; a cancel
// or the bound ends it with failed, what was loaded before staying as it
// was.
void vxproc_still_driver::run_block(media_kind kind)
{
    media_command_block* const b = block_of(kind);
    block_requests& q = requests_of(kind);
    block_request r, next;
    // Only an own load gives way: the unit's own grab save keeps its place.
    if (!(q.started(r) && r.command != media_command::load) && q.give_way(r, next))
        own_load_gave_way(kind, r, next);
    if (!q.start(r))
        return;
    if (kind == media_kind::stills && !r.again)
        still_starts_.fetch_add(1);
    const int32_t cmd = r.command;
    const char* const what = kind == media_kind::stills  ? "Still"
                             : kind == media_kind::logos ? "Logo"
                             : kind == media_kind::clips ? "Clip"
                                                         : "Animated logo";
    if (!r.again) {
        if (kind == media_kind::stills)
            console_line::got_still_command.print();
        else
            console_line::got_media_command.print(kind == media_kind::logos   ? "logo"
                                                  : kind == media_kind::clips ? "clip"
                                                                              : "ani logo",
                                                  cmd);
    }
    if (r.again && q.cancelled()) {
        std::printf("%s %d: load cancelled while another writer held it; what was loaded stays\n", what,
                    static_cast<int>(r.number));
        q.finish(media_result::failed);
        return;
    }
    int32_t result = media_result::unknown_command;
    if (command_known(kind, cmd) && command_args_ok(kind, r)) {
        // A save or delete looks first: the grab and the file lists wait
        // until the item is free.
        if (changes_item(kind, cmd) && !item_free(main_file(kind, r.number))) {
            result = result_held;
        } else {
            switch (kind) {
            case media_kind::stills: result = still_command(b, r); break;
            case media_kind::logos: result = logo_command(b, r); break;
            case media_kind::clips: result = clip_command(b, r); break;
            case media_kind::ani_logos: result = ani_logo_command(b, r); break;
            }
        }
    }
    if (result == result_held) {
        if (q.cancelled()) {
            std::printf("%s %d: load cancelled while another writer held it; what was loaded stays\n", what,
                        static_cast<int>(r.number));
        } else if (wait_for_item(q, r, kind, what)) {
            return;
        }
        result = media_result::failed;
    }
    q.finish(result);
    if (kind == media_kind::stills)
        console_line::finished_still_command.print();
}

// --- clips and animated logos ----------------------------------------------------------------

int32_t vxproc_still_driver::load_clip(const block_request& r, clip_info* clip)
{
    const int number = r.number;
    const block_requests& q = requests_of(media_kind::clips);
    const int j = load_frames(
        clip_run, number, [&q] { return q.cancelled(); }, clip->loading, clip_points_, [] {},
        [&](FILE* f, int frame) {
            int32_t compression = 0;
            const int key = load_still_into(f, -1, frame, true, &compression);
            if (key >= 0 && frame == 0) {
                clip->key_mode = key;
                clip->compression = compression;
            }
            return key;
        });
    if (j == frames_held)
        return result_held;
    if (j == frames_unchecked)
        return media_result::failed;
    clip->loading = 0;
    clip->frame_count = j;
    clip->clip_valid = j > 0 ? 1 : 0;
    clip->number = number;
    settle_points(clip_points_, j, clip->clip_valid != 0, path_of(clip_info_file, number),
                  "Clip Info file found, reading info", "No Clip Info file found");
    clip->in = clip_points_->in;
    clip->cue = clip_points_->cue;
    clip->out = clip_points_->out;
    std::printf("clip_info->clip_valid: %d\n", clip->clip_valid);
    playback_ = *clip;
    return block_requests::result_kept;  // the outcome is clip_valid
}

int32_t vxproc_still_driver::load_ani_logo(const block_request& r, logo_info* logo)
{
    const int number = r.number;
    const int buf = r.buffer & 1;
    const block_requests& q = requests_of(media_kind::ani_logos);
    const int j = load_frames(
        ani_logo_run, number, [&q] { return q.cancelled(); }, logo->loading, ani_logo_points_,
        [&] {
            // The logo on air goes only once this load has its item.
            remembered_ani_logo_[buf] = number;
            logo->logo_valid = 0;
        },
        [&](FILE* f, int frame) {
            // A frame that does not fit the buffer ends the load.
            const int key = load_logo(f, number, buf, frame);
            if (key >= 0 && frame == 0)
                logo->key = key;
            return key;
        });
    if (j == frames_held)
        return result_held;
    if (j == frames_unchecked)
        return media_result::failed;
    logo->loading = 0;
    logo->frame_count = j;
    logo->current_frame = 0;
    logo->logo_valid = j > 0 ? 1 : 0;
    logo->animated = 1;
    logo->number = number;
    settle_points(ani_logo_points_, j, logo->logo_valid != 0, path_of(ani_info, number),
                  "Logo Info file found, reading info", "No Ani Logo Info file found");
    logo->in = ani_logo_points_->in;
    logo->cue = ani_logo_points_->cue;
    logo->out = ani_logo_points_->out;
    std::printf("logo_info->logo_valid: %d\n", logo->logo_valid);
    return block_requests::result_kept;  // the outcome is logo_valid
}

// --- per-field playback ------------------------------------------------------------------------

void vxproc_still_driver::play_clip(int32_t* transition_type, uint32_t* block)
{
    if (!playback_.clip_valid || *transition_type != transition_clip)
        return;
    const int last = std::clamp(playback_.frame_count, 1, clip_max_frames) - 1;
    const int frame = std::clamp(playback_.current_frame, 0, last);
    block[still_store_reg::clip_frame] = switcher_store_address(clip_store_frame_0 + frame);
    if (playback_.play_mode == 2 && interlaced() && frame < last)
        playback_.current_frame = frame + 1;
}

void vxproc_still_driver::play_logos(logo_keyer_settings* keyers, logo_info* logos, uint32_t* logo_block,
                                     uint32_t* block)
{
    const bool il = interlaced();
    const int W = raster_width();
    int D = static_cast<int>(context_->format->height);
    D = std::clamp(D, 0, 4096);
    if (il)
        D /= 2;
    const float aspect = context_->format->aspect;
    block[still_store_reg::logo_raster] = il ? 7 : 4;
    for (int b = 0; b < 2; ++b) {
        logo_info& l = logos[b];
        const float x = keyers[b].position.x, y = keyers[b].position.y;
        const int width = l.width, height = l.height;
        const int d = il ? height / 2 : height;
        auto trunc = [](float v) {
            if (!(v > -1e9f && v < 1e9f))
                return 0;
            return static_cast<int>(v);
        };
        const int cx = trunc((x + 0.5f) * static_cast<float>(W) + 0.5f);
        const int cy = trunc((aspect / 2 - y) * static_cast<float>(W) * (il ? 0.5f : 1.0f) + 0.5f);
        l.placement_x = cx;
        l.placement_y = cy;
        int left = std::max(0, ((cx - width / 2) >> 1) << 1);
        int right = left + width;
        int top = cy - d / 2, bottom;
        if (top < 0) {
            top = 0;
            l.placement_y = 0;
            bottom = d;
        } else {
            bottom = top + d;
        }
        if (right >= W) {
            left = W - width;
            l.placement_x = left;
            right = W;
        }
        if (bottom >= D) {
            top -= bottom - D;
            l.placement_y = top;
            bottom = D;
        }
        const bool on = l.logo_valid && !l.loading && width <= 480 && d <= D && width >= 32 && height >= 32;
        if (!on)
            left = right = W, top = bottom = D;
        uint32_t* rec = logo_block + logo_reg::record_words * b;
        rec[logo_reg::raster] = il ? 0 : 1;
        rec[logo_reg::left] = static_cast<uint32_t>(left);
        rec[logo_reg::right] = static_cast<uint32_t>(right);
        rec[logo_reg::top] = static_cast<uint32_t>(top);
        rec[logo_reg::bottom] = static_cast<uint32_t>(bottom);
        const int base_frame = b == 0 ? logo_store_frame_0 : logo_store_frame_1;
        const int frames = std::clamp(l.frame_count, 0, clip_max_frames);
        const int cur = (l.current_frame >= 0 && l.current_frame < frames) ? l.current_frame : 0;
        const uint32_t bpf = static_cast<uint32_t>(std::clamp(l.blocks_per_frame, 0, 8 * 5404));
        block[still_store_reg::logo_stores + b] =
            switcher_store_address(base_frame) + (on ? static_cast<uint32_t>(cur) * bpf : 0u);
        l.current_frame = frames > 0 && cur + 1 < frames ? cur + 1 : 0;
    }
}
