// Finding and mounting the USB stick for the import and the software upgrade.
//
// Only a removable block device is taken ("/sys/block/sdX/removable" reads
// 1). The stick is mounted read-only, nosuid, nodev and noexec on
// "/home/tarvos2/usb"; a mount that is already there counts only when it is
// the stick's own device. Callers unmount after each import or probe.
#pragma once

#include <string>

namespace usb_stick {

constexpr const char* mount_point = "/home/tarvos2/usb";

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

}  // namespace usb_stick
