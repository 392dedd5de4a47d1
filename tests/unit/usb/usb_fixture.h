// The command processor fixture with a USB stick: a host folder that the
// virtual board plays as the removable stick.
#pragma once

#include <sys/mount.h>

#include "platform/os.h"
#include "sim/virtual_board.h"
#include "unit/remote/command_fixture.h"

class usb_fixture : public command_fixture {
protected:
    void SetUp() override
    {
        command_fixture::SetUp();
        stick_ = host("/stick");
        fs::remove_all(stick_);
        fs::create_directories(stick_);
        vxsim::set_usb_removable(true);
        vxsim::set_usb_folder(stick_.string());
    }
    void TearDown() override
    {
        vxsim::set_usb_folder("");
        vxsim::set_usb_removable(true);
        std::error_code ec;
        fs::remove_all(stick_, ec);
        command_fixture::TearDown();
    }

public:
    void write_stick(const std::string& rel, const std::string& content)
    {
        const fs::path p = stick_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // The messages waiting, in order (they are taken).
    static std::vector<mailbox_message> drain()
    {
        std::vector<mailbox_message> out;
        while (vxproc_message_handler::pending() > 0) {
            mailbox_message m{};
            bool took = false;
            for (int id = 1; id < 64 && !took; ++id)
                took = take_message_if(id, &m);
            if (!took)
                break;
            out.push_back(m);
        }
        return out;
    }

    fs::path stick_;
};
