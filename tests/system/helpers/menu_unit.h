// A booted unit whose menu is driven from outside: menu keys from the
// command link and from the keyboard panel on the serial line, values set
// and read by the command link, and the overlay picture read back. Shared
// by the menu system tests.
#pragma once

#if VX_SYSTEM_PNG

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/console_lines.h"
#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/serial_peer.h"
#include "system/vxsim_unit.h"

namespace vxtest {

using namespace std::chrono_literals;

// A parameter id: group, index, field.
constexpr uint32_t pid(uint32_t g, uint32_t i, uint32_t f) { return g << 16 | i << 8 | f; }

// Menu command codes.
namespace menu_keys {
constexpr int k_menu = 1, k_up = 2, k_down = 3, k_left = 4, k_right = 5, k_select = 6, k_reset = 8, k_update = 9,
              k_refresh = 10, k_yes = 12, k_no = 13;

struct box {
    int x, y, width, height;
};
}  // namespace menu_keys
using namespace menu_keys;

// Where two pictures first differ, "" when equal.
inline std::string difference(const picture& a, const picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                std::ostringstream os;
                os << "first difference at x " << x << ", y " << y;
                return os.str();
            }
    return "";
}

// A booted unit driven by its command link and its serial keyboard panel.
class menu_unit {
public:
    explicit menu_unit(std::map<std::string, std::string> env = {})
    {
        vxsim_unit::options opt;
        opt.menu_files = true;
        opt.env = std::move(env);
        unit = std::make_unique<vxsim_unit>(opt);
        menu = std::make_unique<vxtest::menu_driver>(*unit, link);
    }

    ::testing::AssertionResult boot()
    {
        const std::string failed = vxtest::boot_with_command_link(*unit, link);
        if (!failed.empty())
            return ::testing::AssertionFailure() << failed;
        serial = std::make_unique<serial_peer>((unit->root() / "dev/ttymxc1.peer").string());
        if (!serial->ok())
            return ::testing::AssertionFailure() << "no serial peer";
        return ::testing::AssertionSuccess();
    }

    // The serial link answers once it has started (40 fields after the boot).
    bool serial_up()
    {
        return vxtest::eventually([&] { return serial->ask({0x03, 0x00, 0x6E, 0x00}, 10).size() == 10; }, 120s);
    }

    // A menu key from the keyboard panel (Menu, the arrows, Select and
    // reset to default), once the menu has finished the one before.
    bool serial_key(int code)
    {
        const uint8_t button = code == k_reset ? 0x66 : uint8_t(0x5F + code);
        const std::size_t mark = unit->line_count();
        if (serial->ask({0x03, 0x00, 0xC6, button}, 2) != serial_peer::bytes{0x01, 0x80})
            return complain("serial key " + std::to_string(code) + " not acknowledged");
        const std::string queued = console_line::menu_command.text(code, 0);
        if (!unit->wait_for(queued, vxtest::menu_timeout, mark))
            return complain("serial key " + std::to_string(code) + " not queued");
        return menu->idle();
    }

    // Keys alternately from the command link and the serial line.
    bool key(int code) { return (keys_sent++ % 2 == 0) ? menu->keys({code}) : serial_key(code); }
    bool keys(const std::vector<int>& codes)
    {
        for (int c : codes)
            if (!key(c))
                return false;
        return true;
    }

    bool overlay(picture& p, const std::string& keep = "") { return menu->overlay(p, keep); }

    // The menu once a change has been seen (the menu's watches run once a
    // field job, and a busy host may hold jobs off while fields pass), kept
    // as `keep`.
    ::testing::AssertionResult settled(picture& p, const std::string& keep)
    {
        if (!vxtest::jobs_ran(*unit, 10))
            return ::testing::AssertionFailure() << keep << ": no field jobs";
        if (!menu->idle() || !overlay(p, keep))
            return ::testing::AssertionFailure() << keep << ": no picture";
        return ::testing::AssertionSuccess();
    }
    uint32_t canvas(const picture& p, int x, int y) const { return menu->canvas(p, x, y); }

    // The dialog's frame (2 pixels of palette entry 2, inset by 2) on all
    // four sides, in the colour `frame` (what the dialog drew when it
    // opened).
    ::testing::AssertionResult shows(const picture& p, const box& b, uint32_t frame) const
    {
        const int mx = b.x + b.width / 2, my = b.y + b.height / 2;
        const int points[][2] = {{mx, b.y + 2},
                                 {mx, b.y + 3},
                                 {mx, b.y + b.height - 3},
                                 {mx, b.y + b.height - 4},
                                 {b.x + 2, my},
                                 {b.x + 3, my},
                                 {b.x + b.width - 3, my},
                                 {b.x + b.width - 4, my},
                                 {b.x + 2, b.y + 2},
                                 {b.x + b.width - 3, b.y + b.height - 3}};
        for (const auto& pt : points)
            if (canvas(p, pt[0], pt[1]) != frame)
                return ::testing::AssertionFailure() << "no dialog frame at canvas " << pt[0] << "," << pt[1] << ": "
                                                     << std::hex << canvas(p, pt[0], pt[1]) << " not " << frame;
        return ::testing::AssertionSuccess();
    }

    bool complain(const std::string& what) const
    {
        std::printf("%s\n%s\n", what.c_str(), unit->console_tail(30).c_str());
        return false;
    }

    uint32_t value(uint32_t id)
    {
        std::vector<panel::pair> got;
        if (!link.get_values({id}, got) || got.size() != 1)
            return 0xdeadbeefu;
        return got[0].value;
    }

    std::unique_ptr<vxsim_unit> unit;
    panel::command_link link;
    std::unique_ptr<vxtest::menu_driver> menu;
    std::unique_ptr<serial_peer> serial;
    int keys_sent = 0;
};

}  // namespace vxtest

#endif  // VX_SYSTEM_PNG
