// usb_action: runs the unit's USB import or software upgrade on the virtual
// board, in the unit root of VXSIM_ROOT with the stick of VXSIM_USB, as the
// menu's buttons run them, in a process of its own: it needs no running
// unit, and a running one learns of imported items only when it starts
// again.
//
//   usb_action import TYPE     (0 memories ... 5 multiviewer layouts)
//   usb_action upgrade
//
// Exit status 0 when the import or the install went through, 1 when not,
// 2 for a bad command line.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "tools/command_line.h"
#include "remote/command_proc.h"
#include "store/vxproc_file_command_driver.h"
#include "usb/usb_import.h"
#include "usb/usb_upgrade.h"

int main(int argc, char** argv)
{
    CLI::App app{"The unit's USB import or software upgrade, on the unit root of $VXSIM_ROOT with the "
                 "stick folder of $VXSIM_USB"};
    app.require_subcommand(1);
    int type = 0;
    auto* imp = app.add_subcommand("import", "take one kind of item from the stick's import tree");
    imp->add_option("type", type, "0 memories, 1 stills, 2 clips, 3 logos, 4 animated logos, 5 multiviewer layouts")
        ->required()
        ->check(CLI::Range(0, 5));
    auto* upgrade = app.add_subcommand("upgrade", "install the signed software version on the stick");
    if (const int end = tools::parse_command_line(app, "usb_action", argc, argv); end >= 0)
        return end;

    // The folders a unit makes at start-up, for a root where none has run yet.
    vxproc_file_command_driver::make_user_directories();
    if (imp->parsed()) {
        const bool ok = mount_usb_import(type) && import_user_files(type);
        std::printf("usb_action: import %s\n", ok ? "done" : "failed");
        return ok ? 0 : 1;
    }
    if (upgrade->parsed()) {
        if (!mount_usb_software()) {
            std::puts("usb_action: no software tree");
            return 1;
        }
        command_proc_client client;
        const usb_upgrade_result r = upgrade_from_usb(client);
        std::printf("usb_action: %s\n", usb_upgrade_result_text(r).c_str());
        return r.outcome == usb_upgrade_result::installed ? 0 : 1;
    }
    return 2;
}
