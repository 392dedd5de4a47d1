// The unit the item writer and item lock tests build: a work folder of the
// test's own (sticks, logs), a unit booted with the items the test plants
// in its root, and the usb_action writers started beside it, all ended
// and removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "system/helpers/usb_action_process.h"

namespace vxtest {

class item_unit_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        work_ = fs::temp_directory_path() / (suite + "-" + std::to_string(getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override
    {
        for (pid_t p : writers_)
            kill_now(p);
        unit_.reset();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // A unit with the files of opt (the items) in its root, its start-up
    // done.
    void boot(vxsim_unit::options opt)
    {
        unit_ = std::make_unique<vxsim_unit>(std::move(opt));
        ASSERT_TRUE(unit_->start()) << unit_->error();
        ASSERT_TRUE(unit_->wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit_->console_tail();
    }
    // Start-up done and the control port open.
    void until_ports()
    {
        ASSERT_TRUE(unit_->wait_for(console_line::initialisation_done.text(), boot_timeout)) << unit_->console_tail();
        ASSERT_TRUE(unit_->wait_for(console_wait::control_port_starting, std::chrono::seconds(60)))
            << unit_->console_tail();
    }
    // A command link on a slot the control port hands out.
    void connect(panel::command_link& link)
    {
        int port = 0;
        eventually([&] { return (port = panel::request_slot(unit_->address())) > 0; });
        ASSERT_GT(port, 0);
        ASSERT_TRUE(link.connect(unit_->address(), port + 1));
    }

    fs::path work_;
    std::unique_ptr<vxsim_unit> unit_;
    std::vector<pid_t> writers_;  // killed after the test
};

}  // namespace vxtest
