#include "remote/command_proc.h"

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
#include "remote/software_install.h"
#include "remote/software_manifest.h"
#include "remote/vxproc_recorder_driver.h"
#include "state/switcher_state.h"
#include "store/input_names.h"
#include "store/user_items.h"
#include "store/vxproc_still_driver.h"
#include "store/vxproc_streamer_driver.h"

namespace {

// Shared by every instance: the record, found around the catalogue.
std::atomic<switcher_state*> shared_state{nullptr};
std::atomic<bool> menu_relay_enabled{false};
std::atomic<long> chroma_limit_ms{static_cast<long>(command_proc::default_chroma_auto_limit.count())};
std::atomic<long> recorder_limit_ms{static_cast<long>(command_proc::default_recorder_limit.count())};
std::atomic<unsigned> next_link_id{1};
std::atomic<unsigned> next_write_id{1};
// The recorder, and the link that connected it: when that link goes away
// the line goes back to the panel.
std::atomic<vxproc_recorder_driver*> shared_recorder{nullptr};
std::atomic<unsigned> recorder_owner{0};
std::mutex streamer_lock;

command_relay& chroma_relay()
{
    static command_relay* relay = new command_relay("chroma_keyer_auto relay");
    return *relay;
}

command_relay& recorder_relay()
{
    static command_relay* relay = new command_relay("recorder relay");
    return *relay;
}

using software_install::software_root;
constexpr std::size_t max_number = 999;  // "%03d" names
constexpr int bitmap_items = 1024;

const char* const data_paths[6] = {
    unit_paths::memory_pattern,
    unit_paths::still_pic_pattern,
    unit_paths::clip_frame_pattern,
    unit_paths::logo_pic_pattern,
    unit_paths::ani_logo_frame_pattern,
    unit_paths::layout_pattern,
};
const char* const mini_paths[5] = {
    nullptr,
    unit_paths::still_mini_pattern,
    unit_paths::clip_mini_pattern,
    unit_paths::logo_mini_pattern,
    unit_paths::ani_logo_mini_pattern,
};
const char* const name_paths[5] = {
    unit_paths::memory_name_pattern,
    unit_paths::still_name_pattern,
    unit_paths::clip_name_pattern,
    unit_paths::logo_name_pattern,
    unit_paths::ani_logo_name_pattern,
};

bool numbered(uint32_t n) { return n <= max_number; }

// A 1-based source word as a name-table position; -1 (outside every table)
// for 0 and for words too large to count down in an int.
int name_position(uint32_t n)
{
    constexpr uint32_t max_source = 1024;
    return n >= 1 && n <= max_source ? static_cast<int>(n - 1) : -1;
}

std::string path_of(const char* format, uint32_t number, uint32_t frame = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(number), static_cast<int>(frame));
    return buf;
}

// Request names on the console with control characters shown as \xNN.
std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Catalogue words of a type (0 to 4).
int32_t* bitmap_of(files_section* f, int type)
{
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
    switcher_state* s = shared_state.load();
    return s != nullptr ? &s->files : nullptr;
}

bool write_all(int fd, const uint8_t* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = os::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads up to n bytes; -1 on an error.
ssize_t read_up_to(int fd, uint8_t* data, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = os::read(fd, data + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// A small file written whole under a temporary name and renamed into place,
// so a reader never sees half of it.
bool write_whole_file(const std::string& path, const uint8_t* data, std::size_t n)
{
    const std::string temp = file_io::path_head(path) + "/.write" + std::to_string(next_write_id++);
    const int fd = os::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return false;
    }
    if (!write_all(fd, data, n)) {
        os::close(fd);
        os::unlink(temp.c_str());
        return false;
    }
    // Never in the middle of another writer's change of the item.
    file_io::item_lock hold(user_items::key_of(path));
    return file_io::commit_temporary(fd, temp, path);
}

// The parts of a request the processor may read: its words and bytes up to
// the declared length, and never past what arrived.
class request_view {
public:
    request_view(const uint8_t* data, std::size_t received) : data_(data)
    {
        uint32_t declared = 0;
        if (received >= 4)
            std::memcpy(&declared, data, 4);
        // A request declaring fewer than 8 bytes has no arguments.
        declared_ = declared < 8 ? 8 : declared;
        avail_ = declared_ < received ? declared_ : received;
    }
    std::size_t declared() const { return declared_; }
    bool has(std::size_t offset, std::size_t n) const
    {
        return offset <= avail_ && n <= avail_ - offset;
    }
    // count items of `size` bytes from offset, counted without overflow.
    bool has_items(std::size_t offset, uint32_t count, std::size_t size) const
    {
        return offset <= avail_ && count <= (avail_ - offset) / size;
    }
    bool word(std::size_t k, uint32_t& out) const
    {
        if (!has(4 * k, 4))
            return false;
        std::memcpy(&out, data_ + 4 * k, 4);
        return true;
    }
    int32_t int_word(std::size_t k) const
    {
        uint32_t w = 0;
        word(k, w);
        return static_cast<int32_t>(w);
    }
    const uint8_t* at(std::size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    std::size_t declared_;
    std::size_t avail_;
};

class reply_writer {
public:
    reply_writer(uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool fits(std::size_t n) const { return n <= size_; }
    void put(std::size_t k, uint32_t w) { std::memcpy(data_ + 4 * k, &w, 4); }
    uint8_t* at(std::size_t offset) { return data_ + offset; }
    void header(uint32_t length, uint32_t status)
    {
        if (size_ < 8)
            return;
        put(0, length);
        put(1, status);
    }
    void status(bool ok) { header(8, ok ? reply_ok : reply_failed); }

private:
    uint8_t* data_;
    std::size_t size_;
};

// Closes a file transfer still open before a new open (the upload it held
// is dropped).
void end_open_transfer(command_link& link, const char* command)
{
    if (link.open() && link.fd_ >= 0)
        std::printf("%s: Panic file close!\n", command);
    link.abort();
    link.block_count_ = 0;
}

}  // namespace

// ---- links --------------------------------------------------------------------------

command_link::command_link(bool remote) : remote_(remote), id_(next_link_id++) {}

command_link::~command_link()
{
    abort();
    discard_staging();
    unsigned me = id_;
    vxproc_recorder_driver* recorder = shared_recorder.load();
    if (recorder != nullptr && recorder_owner.compare_exchange_strong(me, 0)) {
        // On the relay's thread, where the connect ran; the link is gone,
        // so nobody hears how it went.
        (void)recorder_relay().run([recorder] {
            recorder->link_closed();
            return true;
        }, std::chrono::milliseconds(recorder_limit_ms.load()));
    }
}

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
    if (open_ && file_type_ == file_type::software)
        abort();
    for (const staged_version& s : staged_)
        software_install::remove_tree(s.dir);
    staged_.clear();
}

// ---- instances ------------------------------------------------------------------------

command_proc::command_proc() = default;
command_proc::~command_proc() = default;

void command_proc::initialise(input_name_table& names_1, input_name_table& names_2,
                              vxproc_recorder_driver& recorder, memory_command_block& catalogue)
{
    names_1_ = &names_1;
    names_2_ = &names_2;
    recorder_ = &recorder;
    shared_recorder.store(&recorder);
    // The catalogue opens the files section, which sits at a fixed place in
    // the record.
    static_assert(std::is_standard_layout_v<switcher_state>);
    auto* base = reinterpret_cast<uint8_t*>(&catalogue) - offsetof(switcher_state, files);
    shared_state.store(reinterpret_cast<switcher_state*>(base));
    build_parameter_index();
    // Before any link opens: what a power cut left half done.
    software_install::remove_leftovers();
}

void command_proc::set_streamer(vxproc_streamer_driver* streamer) { streamer_ = streamer; }

void command_proc::enable_menu_command_relay(bool on) { menu_relay_enabled.store(on); }

void command_proc::set_relay_limits(std::chrono::milliseconds chroma_auto,
                                    std::chrono::milliseconds recorder)
{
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
    switcher_state* s = shared_state.load();
    return s != nullptr && parameter_map::instance().set(*s, v);
}

bool command_proc::get_parameter(parameter_id id, parameter_value& out)
{
    switcher_state* s = shared_state.load();
    if (s == nullptr) {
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
    if (bitmap == nullptr || number < 0 || number >= bitmap_items)
        return;
    // Other threads set bits of the same words.
    std::atomic_ref<int32_t>(bitmap[number / 32]).fetch_or(static_cast<int32_t>(1u << (number % 32)));
}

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
    for (auto it = link.staged_.begin(); it != link.staged_.end(); ++it) {
        if (it->version == version) {
            staged = it->dir;
            link.staged_.erase(it);
            break;
        }
    }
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
        std::printf("Installing Software: refused, %s\n", why.c_str());
    return ok;
}

}  // namespace

bool command_proc::install_software(uint32_t version) { return install_staged(own_link_, version); }

// ---- requests -----------------------------------------------------------------------------

void command_proc::process_command(const uint8_t* request, std::size_t received, uint8_t* reply,
                                   std::size_t reply_size)
{
    process_command(own_link_, request, received, reply, reply_size);
}

namespace {

struct context {
    command_link& link;
    const request_view& req;
    reply_writer& out;
    std::size_t reply_size;
};

void get_values(context& c)
{
    const std::size_t n = (c.req.declared() - 8) / 4;
    if (!c.req.has(8, 4 * n) || !c.out.fits(8 + 8 * n) || command_proc::state() == nullptr) {
        c.out.status(false);
        return;
    }
    for (std::size_t j = 0; j < n; ++j) {
        uint32_t id = 0;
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
    c.out.status(true);
}

// Opens the link's file: reading, or writing under a temporary name that
// CLOSE renames into place.
bool open_transfer_file(command_link& link, const std::string& path, bool write, unsigned mode)
{
    if (!write) {
        // Only a regular file is sent: a pipe would hold the link for good.
        link.fd_ = file_io::open_reported_fd(path.c_str());
        if (link.fd_ < 0)
            return false;
    } else {
        // Short, so any file name that fits the directory fits this too.
        link.temp_path_ = file_io::path_head(path) + "/" + software_install::upload_prefix + std::to_string(link.id_) +
                          "." + std::to_string(next_write_id++);
        link.fd_ = os::open(link.temp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        if (link.fd_ >= 0 && os::fchmod(link.fd_, mode) != 0)
            std::fprintf(stderr, "Can't set mode of %s to %u, error %d: %s\n", path.c_str(), mode,
                         errno, std::strerror(errno));
        if (link.fd_ < 0)
            link.temp_path_.clear();
        else
            link.final_path_ = path;
        if (link.fd_ < 0) {
            std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
            return false;
        }
    }
    link.direction_ = write ? 1 : 0;
    link.open_ = true;
    return true;
}

void open_data_file(context& c)
{
    command_link& link = c.link;
    end_open_transfer(link, "VX_COMMAND_OPEN_DATA_FILE");
    uint32_t type, number_word, direction;
    bool have;
    if (c.req.declared() == 16) {
        have = c.req.word(2, number_word) && c.req.word(3, direction);
        type = file_type::still;
    } else {
        have = c.req.word(2, type) && c.req.word(3, number_word) && c.req.word(4, direction);
    }
    if (!have) {
        c.out.status(false);
        return;
    }
    uint32_t number = number_word & 0xfffu;
    const uint32_t frame = (number_word >> 16) & 0xfffu;
    if (c.req.declared() == 16 && number >= 1000) {
        type = file_type::clip;
        number -= 1000;
    }
    if (direction >= 2) {
        link.frame_memory_ = true;
        link.direction_ = static_cast<int>(direction - 2);
        link.frame_offset_ = 0;
        link.open_ = true;
        c.out.status(true);
        return;
    }
    if (type > static_cast<uint32_t>(file_type::multiviewer_layout) || !numbered(number) ||
        !numbered(frame)) {
        c.out.status(false);
        return;
    }
    link.file_type_ = static_cast<int>(type);
    link.number_ = static_cast<int>(number);
    link.frame_ = static_cast<int>(frame);
    const std::string path = path_of(data_paths[type], number, frame);
    c.out.status(open_transfer_file(link, path, direction == 1, software_manifest::plain_mode));
}

int mini_pic_type(uint32_t type)
{
    return (type == 2 || type == 3 || type == 4) ? static_cast<int>(type) : file_type::still;
}

void open_mini_pic_file(context& c)
{
    command_link& link = c.link;
    end_open_transfer(link, "VX_COMMAND_OPEN_MINI_PIC_FILE");
    uint32_t type = file_type::still, number = 0, direction = 0;
    bool have;
    if (c.req.declared() > 16)
        have = c.req.word(2, type) && c.req.word(3, number) && c.req.word(4, direction);
    else
        have = c.req.word(2, number) && c.req.word(3, direction);
    number &= 0xfffu;
    if (!have || !numbered(number)) {
        c.out.status(false);
        return;
    }
    const int t = mini_pic_type(type);
    link.file_type_ = t;
    link.number_ = static_cast<int>(number);
    link.frame_ = 0;
    c.out.status(open_transfer_file(link, path_of(mini_paths[t], number), direction != 0,
                                    software_manifest::plain_mode));
}

void close_data_file(context& c)
{
    command_link& link = c.link;
    if (!link.open()) {
        std::puts("VX_COMMAND_CLOSE_DATA_FILE: No file open!");
        c.out.status(false);
        return;
    }
    bool ok = true;
    if (!link.frame_memory_ && link.direction_ == 1) {
        // After a failed block abort() below drops the temporary.
        ok = !link.write_failed_;
        if (ok) {
            // A user file goes in between the changes of its item, never
            // in the middle of one (a software file belongs to no item).
            std::unique_ptr<file_io::item_lock> hold;
            if (link.file_type_ != file_type::software)
                hold = std::make_unique<file_io::item_lock>(user_items::key_of(link.final_path_));
            ok = file_io::commit_temporary(link.fd_, link.temp_path_, link.final_path_);
            link.fd_ = -1;            // closed either way
            link.temp_path_.clear();  // renamed, or removed
        }
        if (ok) {
            command_proc::mark_file_present(link.file_type_, link.number_);
        } else {
            std::printf("VX_COMMAND_CLOSE_DATA_FILE: %s not stored\n", link.final_path_.c_str());
        }
    }
    link.abort();
    c.out.status(ok);
    if (ok)
        post_message(msg_user_files_changed);
}

void read_data_block(context& c)
{
    command_link& link = c.link;
    uint32_t n = 0;
    if (!c.req.word(2, n) || !link.open() || link.frame_memory_ || link.direction_ != 0 ||
        link.fd_ < 0 || c.reply_size < 12 || n > c.reply_size - 12) {
        c.out.status(false);
        return;
    }
    const ssize_t got = read_up_to(link.fd_, c.out.at(12), n);
    if (got < 0) {
        c.out.status(false);
        return;
    }
    c.out.put(2, static_cast<uint32_t>(got));
    c.out.header(static_cast<uint32_t>(12 + got), reply_data_block);
    ++link.block_count_;
}

void write_data_block(context& c)
{
    command_link& link = c.link;
    uint32_t n = 0, sequence = 0;
    if (!c.req.word(2, n) || !c.req.word(3, sequence) || !c.req.has(16, n) || !link.open() ||
        link.direction_ != 1 || link.write_failed_ || !c.out.fits(12)) {
        c.out.status(false);
        return;
    }
    if (link.frame_memory_) {
        const std::size_t size = vxproc_still_driver::work_buffer_size;
        if (link.frame_offset_ > size || n > size - link.frame_offset_) {
            c.out.status(false);
            return;
        }
        vxproc_still_lock();
        std::memcpy(vxproc_still_driver::work_buffer() + link.frame_offset_, c.req.at(16), n);
        vxproc_still_unlock();
        link.frame_offset_ += n;
    } else if (!write_all(link.fd_, c.req.at(16), n)) {
        link.write_failed_ = true;
        c.out.status(false);
        return;
    }
    c.out.put(2, static_cast<uint32_t>(link.block_count_));
    c.out.header(12, reply_ok);
    ++link.block_count_;
}

void file_changed(context& c)
{
    uint32_t type = file_type::still;
    if (c.req.declared() > 8 && !c.req.word(2, type)) {
        c.out.status(false);
        return;
    }
    const bool ok = type <= static_cast<uint32_t>(file_type::ani_logo) && catalogue() != nullptr;
    if (ok)
        command_proc::bump_change_count(static_cast<int>(type));
    c.out.status(ok);
}

void get_mini_pic(context& c)
{
    uint32_t type = file_type::still, number = 0;
    bool have;
    if (c.req.declared() >= 13)
        have = c.req.word(2, type) && c.req.word(3, number);
    else
        have = c.req.word(2, number);
    if (!have || !numbered(number) || !c.out.fits(command_proc::mini_pic_reply_size)) {
        c.out.status(false);
        return;
    }
    const std::string path = path_of(mini_paths[mini_pic_type(type)], number);
    const int fd = file_io::open_reported_fd(path.c_str(), false);
    if (fd < 0) {
        c.out.status(false);
        return;
    }
    constexpr std::size_t small = 96 * 54 * 4, large = 192 * 108 * 4;
    const off_t size = os::lseek(fd, 0, SEEK_END);
    os::lseek(fd, 0, SEEK_SET);
    // The size alone says which picture the file holds; its version word is
    // only reported.
    const bool has_version = size == static_cast<off_t>(small + 4) || size == static_cast<off_t>(large + 4);
    const bool is_large = size == static_cast<off_t>(large) || size == static_cast<off_t>(large + 4);
    if (!has_version && !is_large && size != static_cast<off_t>(small)) {
        os::close(fd);
        c.out.status(false);
        return;
    }
    uint32_t version = is_large ? 1 : 0;
    bool ok = true;
    if (has_version) {
        uint8_t v[4];
        ok = read_up_to(fd, v, 4) == 4;
        std::memcpy(&version, v, 4);
    }
    std::printf("mini_pic version: %d, local_version: %d\n", 0, static_cast<int>(version));
    uint8_t* pixels = c.out.at(12);
    if (ok && !is_large) {
        ok = read_up_to(fd, pixels, small) == static_cast<ssize_t>(small);
    } else if (ok) {
        std::vector<uint8_t> row(192 * 4);
        for (int y = 0; ok && y < 108; ++y) {
            ok = read_up_to(fd, row.data(), row.size()) == static_cast<ssize_t>(row.size());
            if (!ok || (y & 1) != 0)
                continue;
            for (int x = 0; x < 96; ++x)
                std::memcpy(pixels + (static_cast<std::size_t>(y / 2) * 96 + x) * 4, row.data() + x * 8, 4);
        }
    }
    os::close(fd);
    if (!ok) {
        c.out.status(false);
        return;
    }
    c.out.put(2, 0);
    c.out.header(command_proc::mini_pic_reply_size, reply_mini_pic);
}

void read_name_file(context& c)
{
    uint32_t type = 0, number = 0;
    if (!c.req.word(2, type) || !c.req.word(3, number) ||
        type > static_cast<uint32_t>(file_type::ani_logo) || !numbered(number) || !c.out.fits(44)) {
        c.out.status(false);
        return;
    }
    uint8_t content[36] = {};
    const int fd = file_io::open_reported_fd(path_of(name_paths[type], number).c_str(), false);
    if (fd >= 0) {
        if (read_up_to(fd, content, sizeof content) < 0)
            std::memset(content, 0, sizeof content);
        os::close(fd);
    }
    std::memcpy(c.out.at(8), content, sizeof content);
    c.out.header(44, reply_name_file);
}

void write_name_file(context& c)
{
    uint32_t type = 0, number = 0, length = 0;
    if (!c.req.word(2, type) || !c.req.word(3, number) || !c.req.word(4, length) ||
        !c.req.has(20, 32) || type > static_cast<uint32_t>(file_type::ani_logo) || !numbered(number)) {
        c.out.status(false);
        return;
    }
    uint8_t content[36];
    std::memcpy(content, &length, 4);
    std::memcpy(content + 4, c.req.at(20), 32);
    const bool ok = write_whole_file(path_of(name_paths[type], number), content, sizeof content);
    command_proc::bump_change_count(static_cast<int>(type));
    c.out.status(ok);
}

void read_mem_file(context& c)
{
    uint32_t number = 0;
    if (!c.req.word(2, number) || !numbered(number) || c.reply_size < 8) {
        c.out.status(false);
        return;
    }
    const int fd = file_io::open_reported_fd(path_of(data_paths[file_type::memory], number).c_str(), false);
    if (fd < 0) {
        c.out.status(false);
        return;
    }
    const off_t size = os::lseek(fd, 0, SEEK_END);
    os::lseek(fd, 0, SEEK_SET);
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= c.reply_size - 8;
    if (ok)
        ok = read_up_to(fd, c.out.at(8), static_cast<std::size_t>(size)) == static_cast<ssize_t>(size);
    os::close(fd);
    if (!ok) {
        c.out.status(false);
        return;
    }
    c.out.header(static_cast<uint32_t>(8 + size), reply_mem_file);
}

void write_mem_file(context& c)
{
    uint32_t number = 0;
    const std::size_t n = c.req.declared() >= 12 ? c.req.declared() - 12 : 0;
    if (!c.req.word(2, number) || !c.req.has(12, n) || !numbered(number)) {
        c.out.status(false);
        return;
    }
    const bool ok = write_whole_file(path_of(data_paths[file_type::memory], number), c.req.at(12), n);
    // Only a stored file is marked present.
    if (ok)
        command_proc::mark_file_present(file_type::memory, static_cast<int>(number));
    command_proc::bump_change_count(file_type::memory);
    c.out.status(ok);
}

bool version_dir_like(const std::string& name)
{
    unsigned a, b, cc, d;
    char tail;
    return std::sscanf(name.c_str(), "v%u.%u.%u.%u%c", &a, &b, &cc, &d, &tail) == 4;
}

// The link's staging directory for a version, made on its first file.
std::string staging_dir(command_link& link, uint32_t version)
{
    for (const command_link::staged_version& s : link.staged_)
        if (s.version == version)
            return s.dir;
    if (link.staged_.size() >= command_link::max_staged) {
        // A link stages a few versions at most; the oldest gives way.
        std::printf("VX_COMMAND_OPEN_SOFTWARE_FILE: dropped staged %s\n",
                    software_manifest::version_dir_name(link.staged_.front().version).c_str());
        software_install::remove_tree(link.staged_.front().dir);
        link.staged_.erase(link.staged_.begin());
    }
    std::string dir;
    if (!software_install::make_staging(link.id_, dir))
        return {};
    link.staged_.push_back({version, dir});
    return dir;
}

void open_software_file(context& c)
{
    command_link& link = c.link;
    end_open_transfer(link, "VX_COMMAND_OPEN_SOFTWARE_FILE");
    uint32_t version = 0, executable = 0;
    if (!c.req.word(2, version) || !c.req.word(3, executable)) {
        c.out.status(false);
        return;
    }
    // The name ends with a NUL inside the request.
    std::string name;
    bool terminated = false;
    for (std::size_t i = 16; c.req.has(i, 1) && i < 16 + 256; ++i) {
        const char ch = static_cast<char>(*c.req.at(i));
        if (ch == '\0') {
            terminated = true;
            break;
        }
        name += ch;
    }
    if (!terminated || !software_manifest::plain_file_name(name)) {
        std::printf("VX_COMMAND_OPEN_SOFTWARE_FILE: refused name \"%s\"\n", printable(name).c_str());
        c.out.status(false);
        return;
    }
    std::string dir = software_root;
    if (version == command_proc::no_install_version) {
        // Never from a panel; and nothing may take the place of "current",
        // of a version directory or of a staging or temporary name.
        struct stat st {};
        if (link.remote() || name == "current" || name[0] == '.' || version_dir_like(name) ||
            (os::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
            std::printf("VX_COMMAND_OPEN_SOFTWARE_FILE: refused \"%s\"\n", printable(name).c_str());
            c.out.status(false);
            return;
        }
        std::printf("Software: %s/%s\n", software_root, printable(name).c_str());
    } else {
        // The version's files gather in the link's staging directory; only
        // the install moves them, checked, into the version directory.
        std::printf("Software: %s/%s/%s\n", software_root, software_manifest::version_dir_name(version).c_str(),
                    printable(name).c_str());
        dir = staging_dir(link, version);
        if (dir.empty()) {
            std::puts("Open file failed");
            c.out.status(false);
            return;
        }
    }
    const std::string path = dir + "/" + name;
    link.file_type_ = file_type::software;
    link.frame_memory_ = false;
    link.executable_ = executable != 0;
    const unsigned mode = link.executable_ ? software_manifest::executable_mode : software_manifest::plain_mode;
    if (!open_transfer_file(link, path, true, mode)) {
        std::puts("Open file failed");
        c.out.status(false);
        return;
    }
    c.out.status(true);
}

void open_names_file(context& c)
{
    command_link& link = c.link;
    end_open_transfer(link, "VX_COMMAND_OPEN_NAMES_FILE");
    uint32_t number = 0, direction = 0;
    if (!c.req.word(2, number) || !c.req.word(3, direction)) {
        c.out.status(false);
        return;
    }
    std::printf("Open Names file - num: %d, mode: %d\n", static_cast<int>(number),
                static_cast<int>(direction));
    std::string path;
    if (number == 1000)
        path = unit_paths::input_names_path;
    else if (numbered(number))
        path = path_of(unit_paths::input_names_pattern, number);
    if (path.empty()) {
        c.out.status(false);
        return;
    }
    link.file_type_ = file_type::none;
    link.number_ = static_cast<int>(number);
    c.out.status(open_transfer_file(link, path, direction != 0, software_manifest::plain_mode));
}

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
    auto job = std::make_shared<job_state>();
    job->recorder = recorder;
    job->code = static_cast<int32_t>(code);
    for (std::size_t k = 3; req.has(4 * k, 4); ++k)
        job->args.push_back(req.int_word(k));
    // The argument words each command takes must all be there.
    static constexpr std::size_t args_needed[13] = {0, 0, 0, 0, 0, 0, 3, 3, 0, 1, 1, 2, 1};
    if (code < 13 && job->args.size() < args_needed[code]) {
        out.status(false);
        return;
    }
    if (code == 11) {
        // Raw: a0 bytes from words 5 on, a1 reply bytes into 32.
        const int32_t a0 = job->args.size() > 0 ? job->args[0] : -1;
        const int32_t a1 = job->args.size() > 1 ? job->args[1] : -1;
        if (a0 < 0 || a1 < 0 || static_cast<std::size_t>(a0) > job->args.size() - 2 ||
            a1 > vxproc_recorder_driver::receive_size || !out.fits(4 * (static_cast<std::size_t>(a1) + 2))) {
            out.status(false);
            return;
        }
    }
    const bool ok = recorder_relay().run(
        [job] {
            if (!job->recorder->command(job->code, job->args.data(), static_cast<int>(job->args.size())))
                return false;
            job->reply_count = job->recorder->reply(job->reply, vxproc_recorder_driver::receive_size);
            return true;
        },
        std::chrono::milliseconds(recorder_limit_ms.load()));
    if (!ok) {
        out.status(false);
        return;
    }
    if (code == 0)
        recorder_owner.store(c.link.id_);
    else if (code == 1)
        recorder_owner.store(0);
    const int k = job->reply_count;
    if (k <= 0 || !out.fits(4 * (static_cast<std::size_t>(k) + 2))) {
        out.status(true);
        return;
    }
    for (int i = 0; i < k; ++i)
        out.put(2 + static_cast<std::size_t>(i), static_cast<uint32_t>(job->reply[i] & 0xff));
    out.header(static_cast<uint32_t>(4 * (k + 2)), reply_recorder);
}

void get_name(context& c, const input_name_table* names_1)
{
    uint32_t n = 0;
    if (names_1 == nullptr || !c.req.word(2, n) || !c.out.fits(12 + 32)) {
        c.out.status(false);
        return;
    }
    uint16_t units[16] = {};
    int count = names_1->get_name(name_position(n), units);
    count = count < 0 ? 0 : (count > 16 ? 16 : count);
    c.out.put(2, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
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
    const int used = count_word > 16 ? 16 : static_cast<int>(count_word);
    for (int i = 0; i < used; ++i) {
        const uint8_t* p = c.req.at(16 + 2 * static_cast<std::size_t>(i));
        units[i] = static_cast<uint16_t>(p[0] | p[1] << 8);
    }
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
    c.out.status(install_staged(c.link, version));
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
    const bool ok = chroma_auto::run_on(chroma_relay(), k, std::chrono::milliseconds(chroma_limit_ms.load()),
                                        "Cmenu_action_button::do_chroma_keyer_auto - done");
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
    c.out.status(menu_relay_enabled.load() && post_message(msg_menu_command, static_cast<int32_t>(code), 0));
}

}  // namespace

void command_proc::process_command(command_link& link, const uint8_t* request, std::size_t received,
                                   uint8_t* reply, std::size_t reply_size)
{
    reply_writer out(reply, reply_size);
    if (request == nullptr || received < 8) {
        out.status(false);
        return;
    }
    const request_view req(request, received);
    uint32_t command = 0;
    req.word(1, command);
    context c{link, req, out, reply_size};

    switch (command) {
    case VX_COMMAND_GET_VALUES: get_values(c); break;
    case VX_COMMAND_SET_VALUES: set_values(c); break;
    case VX_COMMAND_OPEN_DATA_FILE: open_data_file(c); break;
    case VX_COMMAND_OPEN_MINI_PIC_FILE: open_mini_pic_file(c); break;
    case VX_COMMAND_CLOSE_DATA_FILE: close_data_file(c); break;
    case VX_COMMAND_READ_DATA_BLOCK: read_data_block(c); break;
    case VX_COMMAND_WRITE_DATA_BLOCK: write_data_block(c); break;
    case VX_COMMAND_FILE_CHANGED: file_changed(c); break;
    case VX_COMMAND_GET_MINI_PIC: get_mini_pic(c); break;
    case VX_COMMAND_GET_NAME: get_name(c, names_1_); break;
    case VX_COMMAND_SET_NAME: set_name(c, names_1_, names_2_); break;
    case VX_COMMAND_READ_NAME_FILE: read_name_file(c); break;
    case VX_COMMAND_WRITE_NAME_FILE: write_name_file(c); break;
    case VX_COMMAND_READ_MEM_FILE: read_mem_file(c); break;
    case VX_COMMAND_WRITE_MEM_FILE: write_mem_file(c); break;
    case VX_COMMAND_STREAMER: streamer_command(c, streamer_); break;
    case VX_COMMAND_OPEN_SOFTWARE_FILE: open_software_file(c); break;
    case VX_COMMAND_INSTALL_SOFTWARE: install_software_command(c); break;
    case VX_COMMAND_OPEN_NAMES_FILE: open_names_file(c); break;
    case VX_COMMAND_RECORDER: recorder_command(c, recorder_); break;
    case VX_COMMAND_CHROMA_KEYER_AUTO: chroma_keyer_auto(c); break;
    case VX_COMMAND_MENU_COMMAND: send_menu_command(c); break;
    default:
        out.status(false);
        break;
    }
}

// ---- clients ----------------------------------------------------------------------------

void command_proc_client::begin_request(uint32_t command)
{
    length_ = 8;
    overflow_ = false;
    std::memcpy(request_, &length_, 4);
    std::memcpy(request_ + 4, &command, 4);
}

void command_proc_client::add_word(uint32_t w)
{
    const uint32_t at = length_ & ~3u;
    if (at + 4 > buffer_size) {
        overflow_ = true;
        return;
    }
    std::memcpy(request_ + at, &w, 4);
    length_ = at + 4;
}

void command_proc_client::add_bytes(const void* data, std::size_t n)
{
    if (n > buffer_size - length_) {
        overflow_ = true;
        return;
    }
    std::memcpy(request_ + length_, data, n);
    length_ += static_cast<uint32_t>(n);
}

bool command_proc_client::execute()
{
    reply_length_ = 0;
    reply_status_ = 0;
    if (!overflow_) {
        std::memcpy(request_, &length_, 4);
        process_command(request_, length_, reply_, buffer_size);
        std::memcpy(&reply_length_, reply_, 4);
        std::memcpy(&reply_status_, reply_ + 4, 4);
    }
    ok_ = reply_length_ != 0 && reply_status_ != 0;
    return ok_;
}

command_proc_heap_client::command_proc_heap_client()
    : request_(new uint8_t[client_buffer_size]), reply_(new uint8_t[client_buffer_size])
{
}

command_proc_heap_client::~command_proc_heap_client()
{
    delete[] request_;
    delete[] reply_;
}
