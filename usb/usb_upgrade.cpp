/*
 * Carries out a software upgrade from the stick: it mounts it, reads and parses the file list,
 * checks the names, streams the listed files to the command processor and asks for the install.
 * Each file travels as one open request, data blocks and a close, and the first failure ends the
 * run with an outcome code and often a detail. Whatever the run came to, staged files are then
 * discarded and the stick unmounted. The result is kept under a lock so that it can be asked for
 * later and turned into a line of text.
 */
#include "usb/usb_upgrade.h"
#include "board/console_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/file_io.h"
#include "platform/os.h"
#include "remote/command_proc.h"
#include "remote/software_manifest.h"
#include "usb/file_list.h"
#include "usb/usb_stick.h"

namespace {

// Both the read buffer and the largest data block: a file of 10000 bytes goes out as 4000, 4000
// and 2000 when no read comes back short.
constexpr std::size_t block_size = 4000;
// A software file is far below this; anything larger is no file of ours.
constexpr off_t max_file_size = off_t(1) << 30;

// Guards last_result only; it is not held while an upgrade runs, so a reader gets the previous
// result without waiting for the transfer.
std::mutex result_lock;
usb_upgrade_result last_result;

// Appends to bytes until the end of the file. The size check after each block limits the overshoot
// to one block, so an oversized list cannot fill the memory.
bool read_list(int fd, std::vector<uint8_t>& bytes)
{
    uint8_t buf[block_size];
    for (;;) {
        const ssize_t n = usb_stick::read_some(fd, buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > file_list::max_size)
            return true;  // the parser refuses it
    }
}

// A new open ends the transfer the processor holds and drops its partial
// file; an empty name is refused, so nothing new is opened.
void abandon_transfer(command_proc_client& client)
{
    client.begin_request(VX_COMMAND_OPEN_SOFTWARE_FILE);
    client.add_word(0);
    client.add_word(0);
    client.add_bytes("", 1);
    (void)client.execute();  // refused by design: the empty name
    client.finish();
}

// Tells a refusal by the command processor from a failure to read the stick; run_upgrade turns
// them into different outcomes.
enum class sent { ok, refused, unreadable };

// Needs fd at the start of the file and size as its length; at most size bytes are read, so a file
// that grows meanwhile is cut there. A size of 0 sends just the open and the close. The descriptor
// stays open for the caller. Every way out calls client.finish() once, directly or through
// abandon_transfer.
sent send_file(command_proc_client& client, int fd, uint32_t size, uint32_t version, bool executable, const char* name,
               std::size_t name_length)
{
    std::puts("store_software_file");
    client.begin_request(VX_COMMAND_OPEN_SOFTWARE_FILE);
    client.add_word(version);
    client.add_word(executable ? 1 : 0);
    client.add_bytes(name, name_length);
    client.add_bytes("", 1);
    // A refused open leaves no transfer of this file to abandon, so finishing the client is
    // enough.
    if (!client.execute()) {
        client.finish();
        return sent::refused;
    }
    uint8_t buf[block_size];
    uint32_t left = size;
    while (left > 0) {
        const std::size_t want = std::min<std::size_t>(block_size, left);
        const ssize_t n = usb_stick::read_some(fd, buf, want);
        if (n <= 0) {
            // The file ended early or the stick failed: nothing half-read is kept.
            abandon_transfer(client);
            return sent::unreadable;
        }
        client.begin_request(VX_COMMAND_WRITE_DATA_BLOCK);
        // The count is what was read, not what was wanted: after a short read the loop asks for
        // the rest.
        client.add_word(static_cast<uint32_t>(n));
        client.add_word(static_cast<uint32_t>(n));
        client.add_bytes(buf, static_cast<std::size_t>(n));
        if (!client.execute()) {
            abandon_transfer(client);
            return sent::refused;
        }
        // n is at most want, and want at most left, so the unsigned count reaches 0 without
        // wrapping.
        left -= static_cast<uint32_t>(n);
    }
    client.begin_request(VX_COMMAND_CLOSE_DATA_FILE);
    const bool closed = client.execute();
    client.finish();
    return closed ? sent::ok : sent::refused;
}

// Expects the stick to be mounted and leaves unmounting to the caller. Failures before the list is
// parsed return version 0; later ones carry the version of the list.
usb_upgrade_result run_upgrade(command_proc_client& client)
{
    usb_upgrade_result r;
    if (!usb_stick::is_dir(usb_upgrade_dir)) {
        std::puts("Failed to find upgrade directory");
        r.outcome = usb_upgrade_result::no_upgrade_directory;
        return r;
    }
    off_t list_size = 0;
    const int list_fd =
        usb_stick::open_file(std::string(usb_upgrade_dir) + "/" + unit_paths::upgrade_file_list.c_str(), &list_size);
    if (list_fd < 0) {
        r.outcome = usb_upgrade_result::no_file_list;
        return r;
    }
    std::puts("File list ok");
    std::vector<uint8_t> bytes;
    const bool read_ok = read_list(list_fd, bytes);
    os::close(list_fd);
    if (!read_ok) {
        r.outcome = usb_upgrade_result::no_file_list;
        return r;
    }
    file_list::parsed list;
    std::string why;
    if (!file_list::parse(bytes.data(), bytes.size(), list, why)) {
        std::printf("Upgrade: file list refused: %s\n", why.c_str());
        r.outcome = usb_upgrade_result::bad_file_list;
        r.detail = why;
        return r;
    }
    r.version = list.version;
    // Every name is checked before any file is opened or sent.
    for (const file_list::file_entry& e : list.files) {
        if (!software_manifest::plain_file_name(e.name)) {
            std::printf("Upgrade: refused name \"%s\"\n", e.name.c_str());
            r.outcome = usb_upgrade_result::bad_file_name;
            r.detail = e.name;
            return r;
        }
    }
    for (const file_list::file_entry& e : list.files) {
        const std::string path = std::string(usb_upgrade_dir) + "/" + e.name;
        std::printf("Store file: %s\n", path.c_str());
        off_t size = 0;
        const int fd = usb_stick::open_file(path, &size);
        // The upper bound also keeps the cast to uint32_t below exact, as 1 << 30 fits in 32 bits.
        if (fd < 0 || size < 0 || size > max_file_size) {
            if (fd >= 0)
                os::close(fd);
            r.outcome = usb_upgrade_result::file_unreadable;
            r.detail = e.name;
            return r;
        }
        const sent s = send_file(client, fd, static_cast<uint32_t>(size), list.version, e.executable, e.name.c_str(),
                                 e.name.size());
        os::close(fd);
        if (s != sent::ok) {
            r.outcome = s == sent::refused ? usb_upgrade_result::transfer_refused : usb_upgrade_result::file_unreadable;
            r.detail = e.name;
            return r;
        }
        // Counts files whose close was accepted: a failure on the third file leaves 2.
        ++r.files_sent;
    }
    client.begin_request(VX_COMMAND_INSTALL_SOFTWARE);
    client.add_word(list.version);
    const bool installed = client.execute();
    client.finish();
    r.outcome = installed ? usb_upgrade_result::installed : usb_upgrade_result::install_refused;
    if (!installed)
        r.detail = client.install_refusal();
    return r;
}

}  // namespace

// Searches sda to sdy, as the upgrade does. The stick is unmounted again before returning, so a
// later upgrade has to mount it anew.
bool mount_usb_software()
{
    if (!usb_stick::mount('y'))
        return false;
    const bool found = usb_stick::is_dir(usb_software_tree);
    std::puts(found ? "Found software" : "Didn't find software");
    usb_stick::unmount();
    return found;
}

// Folds a refusal and a read failure into one false; the caller still has to close fd.
bool store_software_file(command_proc_client& client, int fd, uint32_t size, uint32_t version, bool executable,
                         const char* name, std::size_t name_length)
{
    return send_file(client, fd, size, version, executable, name, name_length) == sent::ok;
}

usb_upgrade_result upgrade_from_usb(command_proc_client& client)
{
    usb_upgrade_result r;
    if (!usb_stick::mount('y')) {
        r.outcome = usb_upgrade_result::no_stick;
    } else {
        // The client's staging is cleared after a finished run as well as a failed one, and before
        // the stick is released.
        r = run_upgrade(client);
        // An upgrade that stopped early leaves nothing of its version staged.
        client.discard_staged_software();
        usb_stick::unmount();
    }
    console_line::upgrade_result.print(usb_upgrade_result_text(r).c_str());
    std::lock_guard<std::mutex> l(result_lock);
    last_result = r;
    return r;
}

// Returns a copy made under the lock, so the caller's result does not change when another upgrade
// ends.
usb_upgrade_result last_usb_upgrade_result()
{
    std::lock_guard<std::mutex> l(result_lock);
    return last_result;
}

std::string usb_upgrade_result_text(const usb_upgrade_result& r)
{
    const std::string version = software_manifest::version_dir_name(r.version);
    // outcome is a plain int, so a value outside the enum is possible; it falls through to the
    // empty line at the end.
    switch (r.outcome) {
    case usb_upgrade_result::not_run: return "";
    case usb_upgrade_result::no_stick: return "Upgrade failed: no USB stick";
    case usb_upgrade_result::no_upgrade_directory: return "Upgrade failed: no upgrade directory";
    case usb_upgrade_result::no_file_list: return "Upgrade failed: no file list";
    case usb_upgrade_result::bad_file_list: return "Upgrade failed: bad file list (" + r.detail + ")";
    case usb_upgrade_result::bad_file_name: return "Upgrade failed: bad file name";
    case usb_upgrade_result::file_unreadable: return "Upgrade failed: cannot read " + r.detail;
    case usb_upgrade_result::transfer_refused: return "Upgrade failed: " + r.detail + " refused";
    case usb_upgrade_result::install_refused: return "Upgrade failed: " + version + " did not check out";
    case usb_upgrade_result::installed: return "Installed " + version;
    }
    return "";
}
