// Finding and mounting the USB stick for the import and the software upgrade.
//
// Only a removable block device is taken ("/sys/block/sdX/removable" reads
// 1). The stick is mounted read-only, nosuid, nodev and noexec on
// "/home/tarvos2/usb"; a mount that is already there counts only when it is
// the stick's own device. Callers unmount after each import or probe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "board/unit_paths.h"

namespace usb_stick {

constexpr const char* mount_point = unit_paths::usb_mount_dir;

// The stick's device: the first existing removable "/dev/sd%c", c from 'a'
// to last, then its first partition 1 to 4 that exists, else the whole
// device. False when there is none.
[[nodiscard]] bool find_device(char last, std::string& device);

// Finds the stick (devices 'a' to last) and mounts it. False when there is
// no stick, or the mount failed and what is mounted there is not the stick.
[[nodiscard]] bool mount(char last);

// Unmounts the stick when this module mounted it (a mount someone else made
// is left alone).
void unmount();

// The file helpers of the import and the upgrade.

// Whether path names a folder.
[[nodiscard]] bool is_dir(const std::string& path);

// Opens a regular file of the stick for reading; a link is not followed,
// and anything else under the name is said and passed over (-1). With size
// given, also its size; a file whose size cannot be read is said and closed.
[[nodiscard]] int open_file(const std::string& path, off_t* size = nullptr);

// os::read, asked again after an interrupted call.
[[nodiscard]] ssize_t read_some(int fd, void* buf, std::size_t n);

}  // namespace usb_stick
