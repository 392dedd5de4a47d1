// usb_action: runs the unit's USB import or software upgrade on the virtual
// board, in the unit root of VXSIM_ROOT with the stick of VXSIM_USB, as the
// menu's buttons would. For system tests until the menu pages drive them.
//
//   usb_action import TYPE     (0 memories ... 5 multiviewer layouts)
//   usb_action upgrade
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/command_proc.h"
#include "usb/usb_import.h"
#include "usb/usb_upgrade.h"

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) {
        const bool probe = mount_usb_import(std::atoi(argv[2]));
        const bool ok = probe && import_user_files(std::atoi(argv[2]));
        std::printf("usb_action: import %s\n", ok ? "done" : "failed");
        return ok ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "upgrade") == 0) {
        if (!mount_usb_software()) {
            std::puts("usb_action: no software tree");
            return 1;
        }
        command_proc_client client;
        const usb_upgrade_result r = upgrade_from_usb(client);
        std::printf("usb_action: %s\n", usb_upgrade_result_text(r).c_str());
        return r.outcome == usb_upgrade_result::installed ? 0 : 1;
    }
    std::fputs("usage: usb_action import TYPE | usb_action upgrade\n", stderr);
    return 2;
}
