/*
 * Answers a command link's file requests: handlers check the request's words, act on a file and
 * write the reply. A block transfer keeps its state in the command_link between requests, so an
 * open comes first, then the blocks in file order, then a close. An upload gathers in a temporary
 * file and gets its final name at the close, while name and memory files travel whole in one
 * request. User files are replaced under their item's lock, and a refused request gets a failed
 * status.
 */
#include "board/console_lines.h"
#include "remote/command_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "board/vxproc_fpga_driver.h"
#include "board/vxproc_message_handler.h"
#include "board/file_io.h"
#include "board/item_changes.h"
#include "board/unit_paths.h"
#include "platform/os.h"
#include "remote/software_install.h"
#include "remote/software_manifest.h"
#include "state/switcher_state.h"
#include "store/user_items.h"
#include "store/vxproc_still_driver.h"

namespace command_transfer {

using command_request::reply_writer;
using command_request::request_view;

namespace {

// Shared by whole-file writes and block uploads; atomic, so two threads that write at once still
// get different temporary names.
std::atomic<unsigned> next_write_id{1};

using software_install::software_root;
constexpr std::size_t max_number = 999;  // "%03d" names

// Indexed directly by the request's file type, so the order must follow the file_type values, and
// a handler has to bound the type before it looks here.
const char* const data_paths[6] = {
    unit_paths::memory_pattern,   unit_paths::still_pic_pattern,      unit_paths::clip_frame_pattern,
    unit_paths::logo_pic_pattern, unit_paths::ani_logo_frame_pattern, unit_paths::layout_pattern,
};
// Type 0 has no mini picture. The null is not reached with it, because mini_pic_type turns 0 into
// still before the lookup.
const char* const mini_paths[5] = {
    nullptr,
    unit_paths::still_mini_pattern,
    unit_paths::clip_mini_pattern,
    unit_paths::logo_mini_pattern,
    unit_paths::ani_logo_mini_pattern,
};
const char* const name_paths[5] = {
    unit_paths::memory_name_pattern, unit_paths::still_name_pattern,    unit_paths::clip_name_pattern,
    unit_paths::logo_name_pattern,   unit_paths::ani_logo_name_pattern,
};

bool numbered(uint32_t n) { return n <= max_number; }

// The frame is passed for every pattern; snprintf ignores arguments that a pattern with a single
// conversion does not use. A result over 127 characters would be cut.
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
    // The unsigned type matters: with a signed char, bytes from 0x80 up would compare below 0x20
    // and be escaped. As written they pass unchanged, while a newline becomes \x0a.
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

// Continues after short writes and interrupted calls. A write that returns 0 counts as a failure,
// since retrying it could loop without end.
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
        // End of file is no error: the caller gets the smaller count. A 100-byte file read in
        // blocks of 64 gives 64, then 36, then 0.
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
    // The temporary lies in the target's own directory, so the rename stays within one file system
    // and can replace the old file in one step.
    const std::string temp = file_io::path_head(path) + "/.write" + std::to_string(next_write_id++);
    const int fd = os::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
        return false;
    }
    // The bytes are written before the item lock is asked for, so the lock covers just the commit
    // and not the slower writing.
    if (!write_all(fd, data, n)) {
        os::close(fd);
        os::unlink(temp.c_str());
        return false;
    }
    // Never in the middle of another writer's change of the item.
    const items::item_lock hold(user_items::key_of(path), items::lock_wait::bounded());
    if (!hold.held()) {
        console_line::item_held_not_written.print(path.c_str());
        os::close(fd);
        os::unlink(temp.c_str());
        return false;
    }
    return file_io::commit_temporary(fd, temp, path);
}

// Closes a file transfer still open before a new open (the upload it held
// is dropped).
void end_open_transfer(command_link& link, const char* command)
{
    // A client may open again without having closed, for instance after losing track of a
    // transfer. The old one is ended here so that its descriptor and temporary do not leak into
    // the new one.
    if (link.open() && link.fd_ >= 0)
        std::printf("%s: Panic file close!\n", command);
    link.abort();
    // Write replies carry this count, so the first block of each transfer is acknowledged as 0.
    link.block_count_ = 0;
}

// Opens the link's file: reading, or writing under a temporary name that
// CLOSE renames into place.
bool open_transfer_file(command_link& link, const std::string& path, bool write, unsigned mode)
{
    if (!write) {
        // Only a regular file is sent: a pipe would hold the link for good;
        // never one of an item whose last change is unsettled.
        link.fd_ = user_items::readable(path) ? file_io::open_reported_fd(path.c_str()) : -1;
        if (link.fd_ < 0)
            return false;
    } else {
        // Short, so any file name that fits the directory fits this too.
        link.temp_path_ = file_io::path_head(path) + "/" + software_install::upload_prefix + std::to_string(link.id_) +
                          "." + std::to_string(next_write_id++);
        link.fd_ = os::open(link.temp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        // The mode given to open is reduced by the process umask; fchmod sets it exactly, which an
        // executable needs to keep its execute bits. A failure is reported but does not stop the
        // transfer.
        if (link.fd_ >= 0 && os::fchmod(link.fd_, mode) != 0)
            std::fprintf(stderr, "Can't set mode of %s to %u, error %d: %s\n", path.c_str(), mode, errno,
                         std::strerror(errno));
        // The paths are kept in step with the descriptor: a failed open leaves no temporary name
        // behind, and final_path_ is set once there is a file to rename.
        if (link.fd_ < 0)
            link.temp_path_.clear();
        else
            link.final_path_ = path;
        if (link.fd_ < 0) {
            std::printf("Can't open file %s, error = %u\n", path.c_str(), static_cast<unsigned>(errno));
            return false;
        }
    }
    // The link is marked open last, after every failure return, so the block handlers do not
    // accept a transfer whose file was not opened.
    link.direction_ = write ? 1 : 0;
    link.open_ = true;
    return true;
}

}  // namespace

void open_data_file(context& c)
{
    command_link& link = c.link;
    end_open_transfer(link, "VX_COMMAND_OPEN_DATA_FILE");
    uint32_t type, number_word, direction;
    bool have;
    // A 16-byte request has no type word: the two header words are followed by number and
    // direction, and the type is worked out from the number below. Other lengths carry type,
    // number and direction.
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
    // One word packs the number in bits 0-11 and the frame in bits 16-27. In the short form
    // 0x000203ED gives number 1005 and frame 2, which the next step turns into clip 5, frame 2.
    uint32_t number = number_word & 0xfffu;
    const uint32_t frame = (number_word >> 16) & 0xfffu;
    if (c.req.declared() == 16 && number >= 1000) {
        type = file_type::clip;
        number -= 1000;
    }
    // Directions from 2 up address the frame work buffer instead of a file, so type and number are
    // not checked. Direction 3 becomes direction_ 1, the value write_data_block accepts, and the
    // offset starts at 0.
    if (direction >= 2) {
        link.frame_memory_ = true;
        link.direction_ = static_cast<int>(direction - 2);
        link.frame_offset_ = 0;
        link.open_ = true;
        c.out.status(true);
        return;
    }
    // These checks must precede the table lookup: the type is used as an index into data_paths,
    // and number and frame must fit three digits. A short-form number of 2000 or more is still
    // over 999 after the subtraction and is refused here.
    if (type > static_cast<uint32_t>(file_type::multiviewer_layout) || !numbered(number) || !numbered(frame)) {
        c.out.status(false);
        return;
    }
    link.file_type_ = static_cast<int>(type);
    link.number_ = static_cast<int>(number);
    link.frame_ = static_cast<int>(frame);
    const std::string path = path_of(data_paths[type], number, frame);
    c.out.status(open_transfer_file(link, path, direction == 1, software_manifest::plain_mode));
}

// Types 2, 3 and 4 pass through; anything else, however large, falls back to still. The result is
// therefore a valid index into mini_paths without a further check.
static int mini_pic_type(uint32_t type)
{
    return (type == 2 || type == 3 || type == 4) ? static_cast<int>(type) : file_type::still;
}

void open_mini_pic_file(context& c)
{
    command_link& link = c.link;
    end_open_transfer(link, "VX_COMMAND_OPEN_MINI_PIC_FILE");
    uint32_t type = file_type::still, number = 0, direction = 0;
    bool have;
    // Only a request longer than 16 bytes has room for the type word; a shorter one starts with
    // the number and means a still. get_mini_pic uses another limit, as its request has no
    // direction word.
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
    c.out.status(
        open_transfer_file(link, path_of(mini_paths[t], number), direction != 0, software_manifest::plain_mode));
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
    // Only a file upload has something to commit. A read, or a transfer into the work buffer, goes
    // straight to the abort below, which ends it.
    if (!link.frame_memory_ && link.direction_ == 1) {
        // After a failed block abort() below drops the temporary.
        ok = !link.write_failed_;
        if (ok) {
            // A user file goes in between the changes of its item, never
            // in the middle of one (a software file belongs to no item).
            std::unique_ptr<items::item_lock> hold;
            // The lock is taken at the close and not at the open, so a slow or abandoned upload
            // does not keep other writers from the item. It is held until the commit has returned.
            if (link.file_type_ != file_type::software)
                hold = std::make_unique<items::item_lock>(user_items::key_of(link.final_path_),
                                                          items::lock_wait::bounded());
            if (hold && !hold->held()) {
                std::printf("VX_COMMAND_CLOSE_DATA_FILE: %s is held by another writer\n", link.final_path_.c_str());
                ok = false;  // abort() below drops the temporary
            } else {
                ok = file_io::commit_temporary(link.fd_, link.temp_path_, link.final_path_);
                link.fd_ = -1;            // closed either way
                link.temp_path_.clear();  // renamed, or removed
            }
        }
        // Presence is recorded after the rename, so a file that was not stored is not announced as
        // present.
        if (ok) {
            command_proc::mark_file_present(link.file_type_, link.number_);
        } else {
            std::printf("VX_COMMAND_CLOSE_DATA_FILE: %s not stored\n", link.final_path_.c_str());
        }
    }
    // Runs on success too, to reset the link. After a commit fd_ is -1 and temp_path_ is empty, so
    // the stored file is out of its reach.
    link.abort();
    c.out.status(ok);
    if (ok)
        post_message(msg_user_files_changed);
}

void read_data_block(context& c)
{
    command_link& link = c.link;
    uint32_t n = 0;
    // The order of the last two tests matters: reply_size is known to be at least 12 before 12 is
    // subtracted, or the unsigned result would wrap. A reply buffer of 1036 bytes allows blocks of
    // up to 1024.
    if (!c.req.word(2, n) || !link.open() || link.frame_memory_ || link.direction_ != 0 || link.fd_ < 0 ||
        c.reply_size < 12 || n > c.reply_size - 12) {
        c.out.status(false);
        return;
    }
    const ssize_t got = read_up_to(link.fd_, c.out.at(12), n);
    if (got < 0) {
        c.out.status(false);
        return;
    }
    // The count tells the client how much arrived. At the end of the file it is below the
    // requested size, possibly 0, and the reply still has the data-block status.
    c.out.put(2, static_cast<uint32_t>(got));
    c.out.header(static_cast<uint32_t>(12 + got), reply_data_block);
    ++link.block_count_;
}

void write_data_block(context& c)
{
    command_link& link = c.link;
    uint32_t n = 0, sequence = 0;
    // The payload starts after four words, at byte 16, and has(16, n) requires all n bytes to have
    // arrived. A short request is refused before any of it is written.
    if (!c.req.word(2, n) || !c.req.word(3, sequence) || !c.req.has(16, n) || !link.open() || link.direction_ != 1 ||
        link.write_failed_ || !c.out.fits(12)) {
        c.out.status(false);
        return;
    }
    if (link.frame_memory_) {
        const std::size_t size = vxproc_still_driver::work_buffer_size;
        // Written as a subtraction so that a huge n cannot wrap the sum: with 100 bytes left, n of
        // 0xffffffff is refused. The first test keeps the subtraction itself from wrapping. A
        // refusal leaves the offset where it was.
        if (link.frame_offset_ > size || n > size - link.frame_offset_) {
            c.out.status(false);
            return;
        }
        vxproc_still_lock();
        std::memcpy(vxproc_still_driver::work_buffer() + link.frame_offset_, c.req.at(16), n);
        vxproc_still_unlock();
        link.frame_offset_ += n;
    } else if (!write_all(link.fd_, c.req.at(16), n)) {
        // Part of the block may already be in the temporary, so the upload cannot go on. The flag
        // makes later blocks fail, and the close then drops the file instead of storing it with a
        // gap.
        link.write_failed_ = true;
        c.out.status(false);
        return;
    }
    // The reply gives the block's index before the increment: 0 for the first, 1 for the second.
    c.out.put(2, static_cast<uint32_t>(link.block_count_));
    c.out.header(12, reply_ok);
    ++link.block_count_;
}

void file_changed(context& c)
{
    uint32_t type = file_type::still;
    // A request of 8 bytes has no type and means a still. One that declares 9 to 11 bytes has an
    // incomplete type word, so word() fails and the request is refused.
    if (c.req.declared() > 8 && !c.req.word(2, type)) {
        c.out.status(false);
        return;
    }
    const bool ok = type <= static_cast<uint32_t>(file_type::ani_logo) && command_proc::state() != nullptr;
    if (ok)
        command_proc::bump_change_count(static_cast<int>(type));
    c.out.status(ok);
}

void get_mini_pic(context& c)
{
    uint32_t type = file_type::still, number = 0;
    bool have;
    // With 16 bytes the request holds type and number, with 12 just the number of a still. Lengths
    // 13 to 15 take the first branch, where the fourth word is incomplete, and are refused.
    if (c.req.declared() >= 13)
        have = c.req.word(2, type) && c.req.word(3, number);
    else
        have = c.req.word(2, number);
    if (!have || !numbered(number) || !c.out.fits(command_proc::mini_pic_reply_size)) {
        c.out.status(false);
        return;
    }
    // Never the thumbnail of an item whose last change is unsettled.
    const std::string path = path_of(mini_paths[mini_pic_type(type)], number);
    const int fd = user_items::readable(path) ? file_io::open_reported_fd(path.c_str(), false) : -1;
    if (fd < 0) {
        c.out.status(false);
        return;
    }
    // 20736 bytes for the small picture and 82944 for the large one, at 4 bytes a pixel. A leading
    // version word makes these 20740 and 82948; other sizes are refused below, as is a failed
    // seek, which gives -1.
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
    // Without a version word the size supplies the number to report: 1 for a large picture, 0 for
    // a small one.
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
        // A large picture is halved both ways as it is read, so a buffer of one 768-byte row is
        // enough and the reply has the small size in either case.
        std::vector<uint8_t> row(192 * 4);
        for (int y = 0; ok && y < 108; ++y) {
            ok = read_up_to(fd, row.data(), row.size()) == static_cast<ssize_t>(row.size());
            // Odd rows must still be read, to move the file position on, but are not copied.
            if (!ok || (y & 1) != 0)
                continue;
            // Every second pixel is taken, hence x * 8 in the source. For y = 10 and x = 7, source
            // byte 56 of the row goes to reply pixel 5 * 96 + 7 = 487, which is byte 1948 of the
            // picture.
            for (int x = 0; x < 96; ++x)
                std::memcpy(pixels + (static_cast<std::size_t>(y / 2) * 96 + x) * 4, row.data() + x * 8, 4);
        }
    }
    os::close(fd);
    // Some pixels may already be in the reply buffer; the failed status declares a length of 8, so
    // they are not part of the answer.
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
    if (!c.req.word(2, type) || !c.req.word(3, number) || type > static_cast<uint32_t>(file_type::ani_logo) ||
        !numbered(number) || !c.out.fits(44)) {
        c.out.status(false);
        return;
    }
    // An item whose last change is unsettled has no name to give yet: a
    // failure, not an empty name.
    const std::string path = path_of(name_paths[type], number);
    if (!user_items::readable(path)) {
        c.out.status(false);
        return;
    }
    // Zeroed first, so a missing file gives an empty name with a successful reply, and a file
    // shorter than 36 bytes is padded with zeros.
    uint8_t content[36] = {};
    const int fd = file_io::open_reported_fd(path.c_str(), false);
    if (fd >= 0) {
        if (read_up_to(fd, content, sizeof content) < 0)
            std::memset(content, 0, sizeof content);
        os::close(fd);
    }
    // The 36 bytes follow the two header words, which makes the 44 that were checked against the
    // reply buffer at the top.
    std::memcpy(c.out.at(8), content, sizeof content);
    c.out.header(44, reply_name_file);
}

void write_name_file(context& c)
{
    uint32_t type = 0, number = 0, length = 0;
    if (!c.req.word(2, type) || !c.req.word(3, number) || !c.req.word(4, length) || !c.req.has(20, 32) ||
        type > static_cast<uint32_t>(file_type::ani_logo) || !numbered(number)) {
        c.out.status(false);
        return;
    }
    // The stored form is the length word followed by 32 name bytes, the same 36 bytes
    // read_name_file returns. In the request the name occupies bytes 20 to 51, after five words.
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
    const std::string path = path_of(data_paths[file_type::memory], number);
    const int fd = user_items::readable(path) ? file_io::open_reported_fd(path.c_str(), false) : -1;
    if (fd < 0) {
        c.out.status(false);
        return;
    }
    const off_t size = os::lseek(fd, 0, SEEK_END);
    os::lseek(fd, 0, SEEK_SET);
    // The sign is tested before the cast, since a failed seek's -1 would become a huge unsigned
    // value. The subtraction cannot wrap because reply_size was checked above; a buffer of 4096
    // bytes takes a file of up to 4088.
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
    // The content length comes from the declared length: 112 declared bytes mean 100 of content.
    // If fewer arrived, has(12, n) refuses the request, so a truncated memory is not stored.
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

static bool version_dir_like(const std::string& name)
{
    unsigned a, b, cc, d;
    char tail;
    return std::sscanf(name.c_str(), "v%u.%u.%u.%u%c", &a, &b, &cc, &d, &tail) == 4;
}

// The link's staging directory for a version, made on its first file.
static std::string staging_dir(command_link& link, uint32_t version)
{
    for (const command_link::staged_version& s : link.staged_)
        if (s.version == version)
            return s.dir;
    // Entries are appended as versions are first seen, so the front is the one staged earliest,
    // whatever was used last. Its directory goes together with its entry.
    if (link.staged_.size() >= command_link::max_staged) {
        // A link stages a few versions at most; the oldest gives way.
        std::printf("VX_COMMAND_OPEN_SOFTWARE_FILE: dropped staged %s\n",
                    software_manifest::version_dir_name(link.staged_.front().version).c_str());
        software_install::remove_tree(link.staged_.front().dir);
        link.staged_.erase(link.staged_.begin());
    }
    std::string dir;
    // An empty string tells the caller that no directory could be made. The version is recorded
    // only after success, so a later file of it tries again.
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
    // The search for the NUL stops at the end of the request or after 256 bytes, whichever comes
    // first, so an accepted name has at most 255 characters.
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
        // A failed stat lets the name through, as it is then usually free; an existing regular
        // file may be replaced, but a directory may not.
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
    // The type makes close_data_file commit without an item lock, and clearing frame_memory_ sends
    // the coming blocks to the file, not to the work buffer.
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
    std::printf("Open Names file - num: %d, mode: %d\n", static_cast<int>(number), static_cast<int>(direction));
    std::string path;
    // Number 1000 selects the one file outside the numbered series, and 0 to 999 go through the
    // pattern. Anything else, such as 1001, leaves the path empty and is refused.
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

}  // namespace command_transfer
