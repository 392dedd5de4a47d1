// The menu of a booted unit, driven from outside as the menu system tests
// drive it: menu keys on a command link, each one sent once the menu thread
// has finished the one before, and the overlay picture read back.
//
// The menu thread is idle when a probe (menu command 0, which the menu
// ignores) finds the command ring empty twice in a row with nothing else
// queued between: the first probe was only handed over once every command
// before it had run, drawn and transferred; the bank it drew is on show once
// a field job that began after has uploaded the register image. The ring
// prints each command it
// queues ("add_menu_command: menu_in_ptr: I, menu_out_ptr: O, level: L",
// then "add_menu_command: command: C, param: P"); that is what the probes
// read; at most one command leaves the ring per field, so a probe waits
// for the fields the ring needs to drain before the next. No fixed sleep:
// under load a key simply takes longer.
#pragma once

#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "system/vxsim_unit.h"
#include "test_pictures.h"
#include "system/helpers/console_waits.h"

namespace vxtest {

// Bounds a menu action that blocks the menu thread (chroma auto, an import).
inline constexpr std::chrono::seconds menu_timeout{120};

struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // 0xRRGGBB; all ones outside the picture.
    uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0xffffffffu;
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

inline bool read_png(const std::string& path, picture& out)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    img.format = PNG_FORMAT_RGB;
    out.width = int(img.width);
    out.height = int(img.height);
    out.rgb.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// Boots the unit and opens a command link on a slot the control port hands
// out: "" when both worked, else what failed.
inline std::string boot_with_command_link(vxsim_unit& unit, panel::command_link& link)
{
    if (!unit.start())
        return unit.error();
    if (!unit.wait_for(console_wait::control_port_starting, boot_timeout))
        return unit.console_tail();
    const int port = panel::request_slot(unit.address());
    if (port <= 0 || !link.connect(unit.address(), port + 1))
        return "no command link";
    return "";
}

class menu_driver {
public:
    menu_driver(vxsim_unit& unit, panel::command_link& link) : unit_(unit), link_(link) {}

    // Waits until the menu thread has run everything queued so far.
    bool idle(std::chrono::milliseconds limit = menu_timeout)
    {
        static const std::string probe_line = console_line::menu_command.text(0, 0);
        const auto deadline = clock::now() + limit;
        bool was_empty = false;
        std::size_t last = 0;  // the line after the last probe's
        while (clock::now() < deadline) {
            const std::size_t mark = unit_.line_count();
            const unsigned long fields_at = fields();
            if (!link_.menu_command(0))
                return complain("menu probe not sent");
            const auto at = unit_.wait_line([](const std::string& l) { return l == probe_line; }, mark, left(deadline));
            if (!at)
                return complain("menu probe not queued");
            const std::size_t from = was_empty ? last : mark;
            const std::vector<std::string> lines = unit_.lines_from(from);
            int level = -1;
            for (std::size_t i = *at - from; i-- > mark - from;)
                if (std::sscanf(lines[i].c_str(), "add_menu_command: menu_in_ptr: %*d, menu_out_ptr: %*d, level: %d",
                                &level) == 1)
                    break;
            if (level == 0 && was_empty) {
                bool others = false;
                for (std::size_t i = 0; i < *at - from; ++i)
                    others |= lines[i].rfind(console_line::menu_command.starts(), 0) == 0 && lines[i] != probe_line;
                if (!others)
                    return shown();
            }
            was_empty = level == 0;
            last = *at + 1;
            // At most one command leaves the ring per field: let the ones
            // queued drain before the next probe, or probes would keep it full.
            if (level > 0 && !fields_passed(fields_at + unsigned(level) + 1, deadline))
                return complain("no fields");
        }
        return complain("menu still busy");
    }

    // The menu thread's last transfer is in the store, but the store shows
    // the bank the register image names, which a field job uploads before
    // it hands a command over: the job that handed the last probe over may
    // have uploaded the bank before. Two more jobs, and the one that began
    // after has uploaded it. (A stepped or stopped clock runs no such jobs
    // here; its tests step their own.)
    bool shown()
    {
        if (unit_.command("fieldmode") != "paced")
            return true;
        return jobs_ran(unit_, 2, menu_timeout) || complain("no field jobs");
    }

    // Menu commands in order, each once the menu has finished the one before.
    bool keys(const std::vector<int>& codes)
    {
        for (int c : codes) {
            const std::size_t mark = unit_.line_count();
            if (!link_.menu_command(uint32_t(c)))
                return complain("menu command " + std::to_string(c) + " failed");
            const std::string queued = console_line::menu_command.text(c, 0);
            if (!unit_.wait_for(queued, menu_timeout, mark))
                return complain("menu command " + std::to_string(c) + " not queued");
            if (!idle())
                return false;
        }
        return true;
    }

    // Shows page p with the cursor entered (on the page's lowest row).
    bool open_page(int p)
    {
        std::vector<int> k = {7, 1};
        for (int i = 0; i < p; ++i)
            k.push_back(3);
        k.push_back(5);
        return keys(k);
    }

    // The overlay picture as the frame store holds it, kept as `keep` when
    // pictures are asked for. It also notes where the menu window lies on
    // the raster, for canvas().
    bool overlay(picture& out, const std::string& keep = "")
    {
        if (unit_.command("png overlay overlay.png") != "ok")
            return false;
        if (!keep.empty())
            test_pictures::keep(unit_.root() / "overlay.png", keep);
        if (!read_png((unit_.root() / "overlay.png").string(), out))
            return false;
        x0_ = int(reg1(7738));
        y0_ = int(reg1(7740));
        const int lines = int(reg1(7741)) - y0_ + 1;
        interlaced_ = lines < 512 && out.height >= 1080;
        return true;
    }
    // Canvas pixel (cx, cy) of the last overlay picture taken.
    uint32_t canvas(const picture& p, int cx, int cy) const
    {
        return p.at(x0_ + cx, (interlaced_ ? 2 * y0_ : y0_) + cy);
    }
    uint32_t reg1(int word) const { return parse_hex(unit_.command("reg 1 " + std::to_string(word))).value_or(0); }

    bool seen_after(std::size_t mark, const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        return unit_.wait_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, mark, limit).has_value();
    }
    bool seen_since(std::size_t mark, const std::string& prefix) const
    {
        const auto l = unit_.lines();
        for (std::size_t i = mark; i < l.size(); ++i)
            if (l[i].rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    // The unit's field count ("fields" on the control socket).
    unsigned long fields() const { return std::strtoul(unit_.command("fields").c_str(), nullptr, 10); }
    bool fields_passed(unsigned long count, clock::time_point deadline) const
    {
        while (fields() < count) {
            if (clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static std::chrono::milliseconds left(clock::time_point deadline)
    {
        const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        return d.count() > 0 ? d : std::chrono::milliseconds(0);
    }
    bool complain(const std::string& what) const
    {
        std::printf("%s\n%s\n", what.c_str(), unit_.console_tail(30).c_str());
        return false;
    }

    vxsim_unit& unit_;
    panel::command_link& link_;
    int x0_ = 0, y0_ = 0;
    bool interlaced_ = false;
};

}  // namespace vxtest
