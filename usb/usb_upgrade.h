// Software upgrade from the USB stick.
//
// The software tree is "/home/tarvos2/usb/Quellaron/software"; the upgrade
// directory "qx7400" in it holds "file_list.txt" and the files it lists.
// The files go to the command processor through a command_proc_client as a
// remote panel would send them (open software file, data blocks, close)
// into the client's staging directory; the command processor installs the
// version when the staged tree checks out against the signed manifest that
// came with it, and removes it otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/unit_paths.h"

class command_proc_client;

constexpr const char* usb_software_tree = unit_paths::usb_software_dir;
constexpr const char* usb_upgrade_dir = unit_paths::usb_upgrade_dir;

// What the last upgrade came to, for the menu to show.
struct usb_upgrade_result {
    enum outcome_code {
        not_run = 0,
        no_stick,  // no stick, or it could not be mounted
        no_upgrade_directory,
        no_file_list,      // missing, not a regular file, or unreadable
        bad_file_list,     // refused by the parser (detail says why)
        bad_file_name,     // a listed name is not a plain file name (detail: the name)
        file_unreadable,   // missing, a link, not a regular file, or a read failed (detail: the name)
        transfer_refused,  // the command processor refused a request (detail: the name)
        install_refused,   // the version's files did not pass the install check (detail: why)
        installed,
    };
    int outcome = not_run;
    uint32_t version = 0;
    int files_sent = 0;
    std::string detail;
};

// Mounts the stick, tells whether it holds the software tree and unmounts it.
bool mount_usb_software();

// The whole upgrade: mounts the stick, reads and checks the list, sends every
// file, installs the version, unmounts. Stops at the first failure, before
// the install; "current" then stays as it was.
[[nodiscard]] usb_upgrade_result upgrade_from_usb(command_proc_client& client);

// The result of the last upgrade_from_usb (not_run before the first).
usb_upgrade_result last_usb_upgrade_result();
// A short line for the menu ("Installed v1.2.3.4", "Upgrade failed: ...").
std::string usb_upgrade_result_text(const usb_upgrade_result& r);

// Sends one open file (descriptor fd, size bytes) as a software file of the
// version. True when every reply was ok.
[[nodiscard]] bool store_software_file(command_proc_client& client, int fd, uint32_t size, uint32_t version,
                                       bool executable, const char* name, std::size_t name_length);
