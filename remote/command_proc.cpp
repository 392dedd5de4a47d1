/*
 * Answers remote requests: process_command reads the command word, bundles link, request and reply
 * writer into a context and passes it to the matching handler, which writes the reply. Transfers
 * go to command_transfer; the handlers here serve parameters, names, streamer, installs and menu
 * commands, and reach the recorder and the chroma setup through two relays with time limits. The
 * record pointer, the limits and the recorder's owner are atomics shared by all instances, while
 * transfer state stays in the link. Until initialise has run the record is null and value requests
 * fail. The client class builds a request in memory and runs it down the same path.
 */
#include "remote/command_proc.h"
#include "board/console_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "board/file_io.h"
#include "board/unit_paths.h"
#include "platform/os.h"
#include "remote/chroma_auto.h"
#include "remote/command_relay.h"
#include "remote/command_request.h"
#include "remote/software_install.h"
#include "remote/software_manifest.h"
#include "remote/vxproc_recorder_driver.h"
#include "state/switcher_state.h"
#include "store/input_names.h"
#include "store/user_items.h"
#include "store/vxproc_still_driver.h"
#include "store/vxproc_streamer_driver.h"

using command_request::context;
using command_request::reply_writer;
using command_request::request_view;

namespace {

// Shared by every instance: the record, found around the catalogue.
std::atomic<switcher_state*> shared_state{nullptr};
std::atomic<bool> menu_relay_enabled{false};
// Kept as plain millisecond counts in atomics, so set_relay_limits can change them while requests
// on other threads read them.
std::atomic<long> chroma_limit_ms{static_cast<long>(command_proc::default_chroma_auto_limit.count())};
std::atomic<long> recorder_limit_ms{static_cast<long>(command_proc::default_recorder_limit.count())};
// Starts at 1 because 0 in recorder_owner means that no link holds the recorder.
std::atomic<unsigned> next_link_id{1};
// The recorder, and the link that connected it: when that link goes away
// the line goes back to the panel.
std::atomic<vxproc_recorder_driver*> shared_recorder{nullptr};
std::atomic<unsigned> recorder_owner{0};
// At file level, since several instances may hold the same streamer driver.
std::mutex streamer_lock;

command_relay& chroma_relay()
{
    // Allocated once and never deleted, so no destructor runs at exit while a late job may still
    // be using the relay.
    static command_relay* relay = new command_relay("chroma_keyer_auto relay");
    return *relay;
}

command_relay& recorder_relay()
{
    // Separate from the chroma relay, so a setup that runs long past its limit does not occupy the
    // recorder's worker.
    static command_relay* relay = new command_relay("recorder relay");
    return *relay;
}

using software_install::software_root;
// 1024 items take 32 words of 32 bits in each bitmap.
constexpr int bitmap_items = 1024;

// A 1-based source word as a name-table position; -1 (outside every table)
// for 0 and for words too large to count down in an int.
int name_position(uint32_t n)
{
    // Source 1 gives position 0 and source 1024 gives 1023; 0 and 1025 both give -1. The range
    // test comes before the cast, so a word such as 0xFFFFFFFF never reaches it.
    constexpr uint32_t max_source = 1024;
    return n >= 1 && n <= max_source ? static_cast<int>(n - 1) : -1;
}

// Catalogue words of a type (0 to 4).
int32_t* bitmap_of(files_section* f, int type)
{
    // Multiviewer layouts (5) and the negative types have no bitmap here and give null, which
    // callers must test for.
    switch (type) {
    case file_type::memory: return f->memory.file_exists_bitmap;
    case file_type::still: return f->still.file_exists_bitmap;
    case file_type::clip: return f->clip.file_exists_bitmap;
    case file_type::logo: return f->logo.file_exists_bitmap;
    case file_type::ani_logo: return f->ani_logo.file_exists_bitmap;
    default: return nullptr;
    }
}

int32_t* change_count_of(files_section* f, int type)
{
    switch (type) {
    case file_type::memory: return &f->memory.change_count;
    case file_type::still: return &f->still.change_count;
    case file_type::clip: return &f->clip.change_count;
    case file_type::logo: return &f->logo.change_count;
    case file_type::ani_logo: return &f->ani_logo.change_count;
    default: return nullptr;
    }
}

files_section* catalogue()
{
    // Null until initialise has stored the record; both catalogue operations then do nothing.
    switcher_state* s = shared_state.load();
    return s != nullptr ? &s->files : nullptr;
}

}  // namespace

// ---- links --------------------------------------------------------------------------

command_link::command_link(bool remote) : remote_(remote), id_(next_link_id++) {}

// The open transfer is ended first, so its partial file is closed and gone before the staged trees
// are removed.
command_link::~command_link()
{
    abort();
    discard_staging();
    unsigned me = id_;
    vxproc_recorder_driver* recorder = shared_recorder.load();
    // The exchange succeeds only if this link still owns the recorder, and it clears the owner in
    // the same step. A link that connected earlier but was since replaced as owner therefore
    // leaves the other link's connection alone.
    if (recorder != nullptr && recorder_owner.compare_exchange_strong(me, 0)) {
        // On the relay's thread, where the connect ran; the link is gone,
        // so nobody hears how it went.
        (void)recorder_relay().run(
            [recorder] {
                recorder->link_closed();
                return true;
            },
            std::chrono::milliseconds(recorder_limit_ms.load()));
    }
}

// Can be called repeatedly: a closed descriptor is -1 and a removed upload has an empty path, so a
// second call finds nothing to do. Only the temporary file is unlinked; the file at final_path_ is
// left as it was.
void command_link::abort()
{
    if (fd_ >= 0) {
        os::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        os::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
    final_path_.clear();
    open_ = false;
    frame_memory_ = false;
    write_failed_ = false;
    executable_ = false;
}

void command_link::discard_staging()
{
    // An open software file belongs to a staged tree, so it must be closed before the trees go.
    // Any other kind of transfer stays open.
    if (open_ && file_type_ == file_type::software)
        abort();
    for (const staged_version& s : staged_)
        software_install::remove_tree(s.dir);
    staged_.clear();
}

// ---- instances ------------------------------------------------------------------------

command_proc::command_proc() = default;
command_proc::~command_proc() = default;

// Keeps plain pointers and takes no ownership, so the tables, the recorder and the record must
// outlive their use here.
void command_proc::initialise(input_name_table& names_1, input_name_table& names_2, vxproc_recorder_driver& recorder,
                              memory_command_block& catalogue)
{
    names_1_ = &names_1;
    names_2_ = &names_2;
    recorder_ = &recorder;
    // Link destructors have no instance to ask, so they find the recorder through this shared
    // pointer.
    shared_recorder.store(&recorder);
    // The catalogue opens the files section, which sits at a fixed place in
    // the record.
    static_assert(std::is_standard_layout_v<switcher_state>);
    // Steps back from the member to the record around it: a catalogue at 0x5000 with files at
    // offset 0x1000 would give a record at 0x4000. The argument must therefore be the block inside
    // a real switcher_state; a free-standing one would yield a wild pointer.
    auto* base = reinterpret_cast<uint8_t*>(&catalogue) - offsetof(switcher_state, files);
    shared_state.store(reinterpret_cast<switcher_state*>(base));
    build_parameter_index();
    // Before any link opens: what a power cut left half done.
    software_install::remove_leftovers();
}

// Streamer requests on this instance fail while the pointer is null.
void command_proc::set_streamer(vxproc_streamer_driver* streamer) { streamer_ = streamer; }

void command_proc::enable_menu_command_relay(bool on) { menu_relay_enabled.store(on); }

void command_proc::set_relay_limits(std::chrono::milliseconds chroma_auto, std::chrono::milliseconds recorder)
{
    // Each request loads its limit when it starts its job, so a change does not affect waits
    // already running.
    chroma_limit_ms.store(static_cast<long>(chroma_auto.count()));
    recorder_limit_ms.store(static_cast<long>(recorder.count()));
}

// ---- parameters ---------------------------------------------------------------------

void command_proc::build_parameter_index() { parameter_map::instance().build(); }

bool command_proc::resolve_parameter(parameter_id id, std::size_t& word)
{
    return parameter_map::instance().resolve(id, word);
}

bool command_proc::set_parameter(const parameter_value& v)
{
    // Loaded once into a local, so the pointer tested is the pointer used.
    switcher_state* s = shared_state.load();
    return s != nullptr && parameter_map::instance().set(*s, v);
}

bool command_proc::get_parameter(parameter_id id, parameter_value& out)
{
    switcher_state* s = shared_state.load();
    if (s == nullptr) {
        // Filled in even on failure, because get_values ignores the return value and copies the
        // result straight into its reply.
        out = {id, 0};
        return false;
    }
    return parameter_map::instance().get(*s, id, out);
}

bool command_proc::get_parameter_entry(std::size_t n, parameter_entry& out)
{
    return parameter_map::instance().get_entry(n, out);
}

switcher_state* command_proc::state() { return shared_state.load(); }

// ---- catalogue ------------------------------------------------------------------------

void command_proc::mark_file_present(int type, int number)
{
    files_section* f = catalogue();
    int32_t* bitmap = f != nullptr ? bitmap_of(f, type) : nullptr;
    // Number 37 sets bit 5 of word 1. A number outside 0 to 1023 is dropped, as it would address
    // memory outside the 32 words.
    if (bitmap == nullptr || number < 0 || number >= bitmap_items)
        return;
    // Other threads set bits of the same words.
    std::atomic_ref<int32_t>(bitmap[number / 32]).fetch_or(static_cast<int32_t>(1u << (number % 32)));
}

// Atomic like the bitmap update, so two simultaneous bumps both count. The two operations are
// separate: marking a file present does not change the count.
void command_proc::bump_change_count(int type)
{
    files_section* f = catalogue();
    int32_t* count = f != nullptr ? change_count_of(f, type) : nullptr;
    if (count != nullptr)
        std::atomic_ref<int32_t>(*count).fetch_add(1);
}

// ---- software ---------------------------------------------------------------------------

namespace {

// INSTALL_SOFTWARE on a link: only what the link itself staged for the
// version counts, whatever already lies on the unit.
bool install_staged(command_link& link, uint32_t version)
{
    const std::string dir = std::string(software_root) + "/" + software_manifest::version_dir_name(version);
    std::printf("Installing Software: %s\n", dir.c_str());
    // A file still open for writing is no part of the tree.
    if (link.open() && link.file_type_ == file_type::software)
        link.abort();
    std::string staged;
    // The entry leaves the list before the install starts, so discard_staging no longer touches
    // that tree and a repeated request must stage its files again. The path is copied before erase
    // destroys the entry, and the loop stops there because erase invalidates the iterator.
    for (auto it = link.staged_.begin(); it != link.staged_.end(); ++it) {
        if (it->version == version) {
            staged = it->dir;
            link.staged_.erase(it);
            break;
        }
    }
    // Refers to the link's own field, so the reason can still be read after the call; clearing it
    // first leaves it empty after a successful install.
    std::string& why = link.install_refusal_;
    why.clear();
    bool ok = false;
    if (version == command_proc::no_install_version)
        why = "no version";
    else if (staged.empty())
        why = "no files sent for this version";
    else
        ok = software_install::install(staged, version, command_proc::software_key_path, why);
    if (!ok)
        console_line::software_install_refused.print(why.c_str());
    return ok;
}

}  // namespace

bool command_proc::install_software(uint32_t version) { return install_staged(own_link_, version); }

// ---- requests -----------------------------------------------------------------------------

void command_proc::process_command(const uint8_t* request, std::size_t received, uint8_t* reply, std::size_t reply_size)
{
    process_command(own_link_, request, received, reply, reply_size);
}

namespace {

// Answers each id with an id and value pair, in the order asked.
void get_values(context& c)
{
    // A declared length of 16 holds two ids, and their reply takes 8 + 2 * 8 = 24 bytes. The
    // division drops an incomplete trailing word.
    const std::size_t n = (c.req.declared() - 8) / 4;
    // Everything is checked before the first pair is written, so a request is answered in full or
    // with a bare failure.
    if (!c.req.has(8, 4 * n) || !c.out.fits(8 + 8 * n) || command_proc::state() == nullptr) {
        c.out.status(false);
        return;
    }
    for (std::size_t j = 0; j < n; ++j) {
        uint32_t id = 0;
        // Words 0 and 1 are the length and the command, so ids start at word 2.
        c.req.word(2 + j, id);
        parameter_value v;
        command_proc::get_parameter(id, v);
        c.out.put(2 + 2 * j, v.id);
        c.out.put(3 + 2 * j, v.value);
    }
    c.out.header(static_cast<uint32_t>(8 * (n + 1)), reply_ok);
}

void set_values(context& c)
{
    // An odd trailing word is no pair.
    const std::size_t n = (c.req.declared() - 8) / 8;
    // All pairs must have arrived before the first is applied, so a truncated request changes
    // nothing.
    if (!c.req.has(8, 8 * n) || command_proc::state() == nullptr) {
        c.out.status(false);
        return;
    }
    for (std::size_t j = 0; j < n; ++j) {
        parameter_value v{};
        c.req.word(2 + 2 * j, v.id);
        c.req.word(3 + 2 * j, v.value);
        // An id that does not resolve is skipped, as in a real-time packet.
        (void)command_proc::set_parameter(v);
    }
    // Success says that the pairs were there, not that each id resolved.
    c.out.status(true);
}

// Checks the arguments, runs the command and its reply as one relay job, then packs the reply
// bytes one to a word.
void recorder_command(context& c, vxproc_recorder_driver* recorder)
{
    const request_view& req = c.req;
    reply_writer& out = c.out;
    uint32_t code = 0;
    if (recorder == nullptr || !req.word(2, code)) {
        out.status(false);
        return;
    }
    struct job_state {
        vxproc_recorder_driver* recorder;
        int32_t code;
        std::vector<int32_t> args;
        int32_t reply[vxproc_recorder_driver::receive_size] = {};
        int reply_count = 0;
    };
    // Shared between this call and the job: if the limit passes, this function returns while the
    // worker may still use the arguments and the reply array, so neither may live on this stack.
    auto job = std::make_shared<job_state>();
    job->recorder = recorder;
    job->code = static_cast<int32_t>(code);
    // Takes every complete word after the code and stops at the first one missing.
    for (std::size_t k = 3; req.has(4 * k, 4); ++k)
        job->args.push_back(req.int_word(k));
    // The argument words each command takes must all be there.
    static constexpr std::size_t args_needed[13] = {0, 0, 0, 0, 0, 0, 3, 3, 0, 1, 1, 2, 1};
    // Code 6 needs three arguments, for example, and code 9 needs one. Codes from 13 up, including
    // negative ones read as unsigned, skip the table and reach the driver unchecked by it.
    if (code < 13 && job->args.size() < args_needed[code]) {
        out.status(false);
        return;
    }
    if (code == 11) {
        // Raw: a0 bytes from words 5 on, a1 reply bytes into 32.
        const int32_t a0 = job->args.size() > 0 ? job->args[0] : -1;
        const int32_t a1 = job->args.size() > 1 ? job->args[1] : -1;
        // Each raw byte occupies a whole word, so seven arguments allow a0 up to 5. The
        // subtraction cannot wrap, because the table has already required two arguments for code
        // 11. An a1 of 32 needs room for 4 * 34 = 136 reply bytes.
        if (a0 < 0 || a1 < 0 || static_cast<std::size_t>(a0) > job->args.size() - 2 ||
            a1 > vxproc_recorder_driver::receive_size || !out.fits(4 * (static_cast<std::size_t>(a1) + 2))) {
            out.status(false);
            return;
        }
    }
    // A command whose requester has been answered never goes out afterwards.
    const bool ok = recorder_relay().run(
        [job](command_relay::request& requester) {
            if (!job->recorder->command(job->code, job->args.data(), static_cast<int>(job->args.size()), &requester))
                return false;
            // Fetched in the same job, directly after the command it answers.
            job->reply_count = job->recorder->reply(job->reply, vxproc_recorder_driver::receive_size);
            return true;
        },
        std::chrono::milliseconds(recorder_limit_ms.load()));
    // After a timeout the worker may still be writing the reply, so it must not be read here.
    if (!ok) {
        out.status(false);
        return;
    }
    // Ownership changes only after the command succeeded. The latest link to send code 0 becomes
    // the owner, and code 1 from any link clears it.
    if (code == 0)
        recorder_owner.store(c.link.id_);
    else if (code == 1)
        recorder_owner.store(0);
    const int k = job->reply_count;
    // With no reply bytes, or no room for them, the requester still gets a plain success, since
    // the command itself went through.
    if (k <= 0 || !out.fits(4 * (static_cast<std::size_t>(k) + 2))) {
        out.status(true);
        return;
    }
    // The mask keeps the low byte, so -1 is sent as 255. Three bytes make a reply of 4 * 5 = 20
    // bytes.
    for (int i = 0; i < k; ++i)
        out.put(2 + static_cast<std::size_t>(i), static_cast<uint32_t>(job->reply[i] & 0xff));
    out.header(static_cast<uint32_t>(4 * (k + 2)), reply_recorder);
}

void get_name(context& c, const input_name_table* names_1)
{
    uint32_t n = 0;
    // Room is required for the longest name, 12 + 16 * 2 = 44 bytes, so the copy loop needs no
    // check of its own.
    if (names_1 == nullptr || !c.req.word(2, n) || !c.out.fits(12 + 32)) {
        c.out.status(false);
        return;
    }
    uint16_t units[16] = {};
    int count = names_1->get_name(name_position(n), units);
    // A negative count becomes an empty name, and a count above 16 would read past the array.
    count = count < 0 ? 0 : (count > 16 ? 16 : count);
    c.out.put(2, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        // Splits each unit low byte first, whatever the processor's byte order: 0x0041 is sent as
        // 41 00.
        const uint8_t le[2] = {static_cast<uint8_t>(units[i]), static_cast<uint8_t>(units[i] >> 8)};
        std::memcpy(c.out.at(12 + 2 * static_cast<std::size_t>(i)), le, 2);
    }
    c.out.header(static_cast<uint32_t>(12 + 2 * count), reply_name);
}

void set_name(context& c, input_name_table* names_1, input_name_table* names_2)
{
    uint32_t n = 0, count_word = 0;
    if (names_1 == nullptr || names_2 == nullptr || !c.req.word(2, n) || !c.req.word(3, count_word)) {
        c.out.status(false);
        return;
    }
    // The count's units must be in the request; a negative count, read as
    // the word it is, never is.
    if (!c.req.has_items(16, count_word, 2)) {
        c.out.status(false);
        return;
    }
    uint16_t units[16] = {};
    // Longer names are cut, not refused: a count of 20 needs 40 bytes in the request, but only the
    // first 16 units are stored.
    const int used = count_word > 16 ? 16 : static_cast<int>(count_word);
    for (int i = 0; i < used; ++i) {
        const uint8_t* p = c.req.at(16 + 2 * static_cast<std::size_t>(i));
        units[i] = static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    // Both tables must get the same name, because get_name reads only the first.
    names_1->set_name(name_position(n), units, used);
    names_2->set_name(name_position(n), units, used);
    c.out.status(true);
}

void streamer_command(context& c, vxproc_streamer_driver* streamer)
{
    uint32_t w = 0;
    if (streamer == nullptr || !c.req.word(2, w)) {
        c.out.status(false);
        return;
    }
    // Declared outside the block so that the lock is released before the reply is written.
    bool written;
    {
        // One command file is written at a time.
        std::lock_guard<std::mutex> l(streamer_lock);
        written = streamer->send_command(static_cast<int32_t>(w), 0);
    }
    // A file that could not be written fails the request; the unit goes on.
    c.out.status(written);
}

void install_software_command(context& c)
{
    uint32_t version = 0;
    if (!c.req.word(2, version)) {
        c.out.status(false);
        return;
    }
    // Installs only what this link staged; versions staged by other links are not found.
    c.out.status(install_staged(c.link, version));
    // Posted after a refused install as well.
    post_message(msg_user_files_changed);
}

void chroma_keyer_auto(context& c)
{
    uint32_t keyer = 0;
    if (!c.req.word(2, keyer)) {
        c.out.status(false);
        return;
    }
    std::puts("Chroma keyer auto");
    const int32_t k = static_cast<int32_t>(keyer);
    // A failure can mean only that the limit passed; the worker then carries on with the setup and
    // still prints its line when it finishes.
    const bool ok = chroma_auto::run_on(chroma_relay(), k, std::chrono::milliseconds(chroma_limit_ms.load()), true);
    c.out.status(ok);
}

void send_menu_command(context& c)
{
    uint32_t code = 0;
    if (!c.req.word(2, code)) {
        c.out.status(false);
        return;
    }
    std::printf("send menu command: %d\n", static_cast<int>(code));
    // The flag is tested first, so nothing is posted while the relay is off. A post that does not
    // succeed also answers a failure.
    c.out.status(menu_relay_enabled.load() && post_message(msg_menu_command, static_cast<int32_t>(code), 0));
}

}  // namespace

// Runs the handler to its end in the calling thread; anything that must survive until the next
// request, such as an open transfer, is kept in link.
void command_proc::process_command(command_link& link, const uint8_t* request, std::size_t received, uint8_t* reply,
                                   std::size_t reply_size)
{
    reply_writer out(reply, reply_size);
    // Eight bytes cover the length and command words, which is why the result of reading word 1
    // needs no check below.
    if (request == nullptr || received < 8) {
        out.status(false);
        return;
    }
    const request_view req(request, received);
    uint32_t command = 0;
    req.word(1, command);
    // Refers to locals of this call, so a job that may outlast the call must not capture it.
    context c{link, req, out, reply_size};

    switch (command) {
    case VX_COMMAND_GET_VALUES: get_values(c); break;
    case VX_COMMAND_SET_VALUES: set_values(c); break;
    case VX_COMMAND_OPEN_DATA_FILE: command_transfer::open_data_file(c); break;
    case VX_COMMAND_OPEN_MINI_PIC_FILE: command_transfer::open_mini_pic_file(c); break;
    case VX_COMMAND_CLOSE_DATA_FILE: command_transfer::close_data_file(c); break;
    case VX_COMMAND_READ_DATA_BLOCK: command_transfer::read_data_block(c); break;
    case VX_COMMAND_WRITE_DATA_BLOCK: command_transfer::write_data_block(c); break;
    case VX_COMMAND_FILE_CHANGED: command_transfer::file_changed(c); break;
    case VX_COMMAND_GET_MINI_PIC: command_transfer::get_mini_pic(c); break;
    case VX_COMMAND_GET_NAME: get_name(c, names_1_); break;
    case VX_COMMAND_SET_NAME: set_name(c, names_1_, names_2_); break;
    case VX_COMMAND_READ_NAME_FILE: command_transfer::read_name_file(c); break;
    case VX_COMMAND_WRITE_NAME_FILE: command_transfer::write_name_file(c); break;
    case VX_COMMAND_READ_MEM_FILE: command_transfer::read_mem_file(c); break;
    case VX_COMMAND_WRITE_MEM_FILE: command_transfer::write_mem_file(c); break;
    case VX_COMMAND_STREAMER: streamer_command(c, streamer_); break;
    case VX_COMMAND_OPEN_SOFTWARE_FILE: command_transfer::open_software_file(c); break;
    case VX_COMMAND_INSTALL_SOFTWARE: install_software_command(c); break;
    case VX_COMMAND_OPEN_NAMES_FILE: command_transfer::open_names_file(c); break;
    case VX_COMMAND_RECORDER: recorder_command(c, recorder_); break;
    case VX_COMMAND_CHROMA_KEYER_AUTO: chroma_keyer_auto(c); break;
    case VX_COMMAND_MENU_COMMAND: send_menu_command(c); break;
    default: out.status(false); break;
    }
}

// ---- clients ----------------------------------------------------------------------------

void command_proc_client::begin_request(uint32_t command)
{
    // Eight bytes for the length and command words. Call this before adding anything: it also
    // clears an overflow left by the previous request.
    length_ = 8;
    overflow_ = false;
    // Provisional; execute writes the final length once everything has been added.
    std::memcpy(request_, &length_, 4);
    std::memcpy(request_ + 4, &command, 4);
}

void command_proc_client::add_word(uint32_t w)
{
    // After 5 bytes the length is 13, so a word would go to offset 12 and overwrite the fifth
    // byte.
    const uint32_t at = length_ & ~3u;
    if (at + 4 > buffer_size) {
        // Stays set until the next begin_request, so a request with a piece missing is never sent
        // even if later pieces fit.
        overflow_ = true;
        return;
    }
    std::memcpy(request_ + at, &w, 4);
    length_ = at + 4;
}

void command_proc_client::add_bytes(const void* data, std::size_t n)
{
    // Compares with the space left because length_ + n could wrap for a huge n. The subtraction
    // cannot, as length_ never exceeds the buffer size.
    if (n > buffer_size - length_) {
        overflow_ = true;
        return;
    }
    std::memcpy(request_ + length_, data, n);
    length_ += static_cast<uint32_t>(n);
}

bool command_proc_client::execute()
{
    // Cleared first, so an overflowed request fails instead of reporting the previous reply's
    // length and status.
    reply_length_ = 0;
    reply_status_ = 0;
    if (!overflow_) {
        std::memcpy(request_, &length_, 4);
        // Uses this instance's own link, so a transfer opened by one execute is still open for the
        // next.
        process_command(request_, length_, reply_, buffer_size);
        std::memcpy(&reply_length_, reply_, 4);
        std::memcpy(&reply_status_, reply_ + 4, 4);
    }
    ok_ = reply_length_ != 0 && reply_status_ != 0;
    return ok_;
}

command_proc_heap_client::command_proc_heap_client()
    : request_(new uint8_t[client_buffer_size]), reply_(new uint8_t[client_buffer_size])
{}

// Copying is deleted in the base class, so each buffer has one owner and is freed once.
command_proc_heap_client::~command_proc_heap_client()
{
    delete[] request_;
    delete[] reply_;
}
