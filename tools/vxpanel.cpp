// vxpanel: a TCP panel on the command line, for people and for tests.
//
//   vxpanel [--host ADDR] slot         (default host $VXSIM_ADDR, else 127.0.0.1)
//   vxpanel get ID...                  (ID: group.instance.field)
//   vxpanel set ID=VALUE...            (VALUE: a number, written in the type
//                                       of the parameter's word)
//   vxpanel list                       the whole enumeration with its values
//   vxpanel upload TYPE NUMBER FILE    a catalogue file (0 memory, 1 still,
//   vxpanel download TYPE NUMBER FILE   2 clip, 3 logo, 4 animated logo,
//                                       5 layout; NUMBER n or n/frame)
//   vxpanel menu CODE                  a menu command
//   vxpanel watch [--fields N]         print each value the real-time link
//                                      reports as it arrives
//
// Options go anywhere on the line, before or after the subcommand. Each
// run takes a free slot on the control port and uses its links.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/command_line.h"
#include "panel/panel_client.h"
#include "state/parameter_map.h"

namespace {

std::string host;
// Where the values asked for go: standard output as it was at the start.
// Everything else, the shared link code's own lines among it, goes to
// standard error.
FILE* values_out = stdout;

void keep_stdout_for_values()
{
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (f == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return;
    values_out = f;
}

int take_slot()
{
    // "No slot free" means try later: slots just named to other askers are
    // kept for them for a second, so ask again a little past that.
    bool closed = false;
    int port = panel::request_slot(host, &closed);
    for (int tries = 0; port == 0 && tries < 25; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port = panel::request_slot(host, &closed);
    }
    if (port < 0 && closed)
        std::cerr << "vxpanel: the control port of " << host << " (" << panel::control_port()
                  << ") is closed: is the unit running?\n";
    else if (port < 0)
        std::cerr << "vxpanel: no answer from the control port of " << host << " within 10 s\n";
    else if (port == 0)
        std::cerr << "vxpanel: all four slots are taken\n";
    return port;
}

bool open_command_link(panel::command_link& link)
{
    const int port = take_slot();
    if (port <= 0)
        return false;
    if (!link.connect(host, port + 1)) {
        std::cerr << "vxpanel: cannot connect to port " << port + 1 << "\n";
        return false;
    }
    return true;
}

bool parse_number(const std::string& text, uint32_t& word)
{
    unsigned n = 0, frame = 0;
    char tail;
    if (std::sscanf(text.c_str(), "%u/%u%c", &n, &frame, &tail) == 2 ||
        std::sscanf(text.c_str(), "%u%c", &n, &tail) == 1) {
        word = (n & 0xfffu) | (frame & 0xfffu) << 16;
        return n < 1000 && frame < 1000;
    }
    return false;
}

void print_value(uint32_t id, uint32_t value)
{
    std::fprintf(values_out, "%s %d (0x%08x, %g)\n", panel::format_id(id).c_str(), static_cast<int32_t>(value), value,
                 static_cast<double>(std::bit_cast<float>(value)));
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"A TCP panel for a running unit"};
    host = panel::default_host();
    app.add_option("--host", host, "the unit's address (default $VXSIM_ADDR, else 127.0.0.1)");
    // A subcommand hands the words it does not know back up here, so that
    // the tool's own options are taken after it too; what is left over is
    // named below, an unknown subcommand first of all.
    app.fallthrough();
    app.allow_extras();
    app.require_subcommand(0, 1);

    auto* slot = app.add_subcommand("slot", "ask the control port for a free slot");
    std::vector<std::string> ids;
    auto* get = app.add_subcommand("get", "read values by id");
    get->add_option("ids", ids, "group.instance.field")->required();
    std::vector<std::string> assignments;
    auto* set = app.add_subcommand("set", "write values");
    set->add_option("values", assignments, "group.instance.field=value")->required();
    auto* list = app.add_subcommand("list", "every parameter with its value");
    uint32_t type = 0;
    std::string number, file;
    auto* upload = app.add_subcommand("upload", "send a catalogue file");
    auto* download = app.add_subcommand("download", "fetch a catalogue file");
    for (auto* c : {upload, download}) {
        c->add_option("type", type, "0 memory, 1 still, 2 clip, 3 logo, 4 animated logo, 5 layout")->required();
        c->add_option("number", number, "n, or n/frame for clips and animated logos")->required();
        c->add_option("file", file, "local file")->required();
    }
    uint32_t code = 0;
    auto* menu = app.add_subcommand("menu", "send a menu command");
    menu->add_option("code", code, "1 Menu, 2 Up, 3 Down, 4 Left, 5 Right, 6 Select, ...")->required();
    int fields = 0;
    auto* watch = app.add_subcommand("watch", "print values as the real-time link reports them");
    watch->add_option("--fields", fields, "stop after this many exchanges (default: never)");
    auto* host_option = app.get_option("--host");
    if (const int end = tools::parse_command_line(app, "vxpanel", argc, argv); end >= 0)
        return end;
    const std::vector<std::string> extra = app.remaining();
    if (app.get_subcommands().empty()) {
        if (!extra.empty() && extra.front().rfind("-", 0) != 0)
            std::cerr << "vxpanel: unknown subcommand: " << extra.front() << "\n";
        else if (!extra.empty())
            std::cerr << "vxpanel: unknown option: " << extra.front() << "\n";
        else
            std::cerr << "vxpanel: a subcommand is required\n";
        std::cerr << "Run with --help for the subcommands.\n";
        return 2;
    }
    if (!extra.empty()) {
        std::cerr << "vxpanel: " << app.get_subcommands().front()->get_name() << ": unexpected "
                  << (extra.front().rfind("-", 0) == 0 ? "option: " : "argument: ") << extra.front() << "\n";
        return 2;
    }

    if (const std::string why = panel::host_problem(host, host_option->count() > 0); !why.empty()) {
        std::cerr << "vxpanel: " << why << "\n";
        return 2;
    }
    keep_stdout_for_values();

    if (slot->parsed()) {
        const int port = take_slot();
        if (port <= 0)
            return 1;
        std::fprintf(values_out, "slot %d: real-time port %d, command port %d\n", (port - 5001) / 2, port, port + 1);
        return 0;
    }
    if (watch->parsed()) {
        const int port = take_slot();
        panel::realtime_link rt;
        if (port <= 0 || !rt.connect(host, port)) {
            std::cerr << "vxpanel: cannot open the real-time link\n";
            return 1;
        }
        for (int n = 0; fields <= 0 || n < fields; ++n) {
            std::vector<panel::pair> got;
            if (!rt.exchange(got, {}, 10000)) {
                std::cerr << "vxpanel: the real-time link closed\n";
                return 1;
            }
            for (const panel::pair& p : got)
                print_value(p.id, p.value);
            std::fflush(values_out);
        }
        return 0;
    }

    // Every id and value is checked before the unit is asked anything.
    std::vector<uint32_t> wanted;
    std::vector<panel::pair> values;
    for (const std::string& s : ids) {
        uint32_t id;
        std::string why;
        if (!panel::parse_id(s, id)) {
            std::cerr << "vxpanel: not an id: " << s << "\n";
            return 2;
        }
        if (!panel::known_parameter(id, why)) {
            std::cerr << "vxpanel: " << why << "\n";
            return 1;
        }
        wanted.push_back(id);
    }
    for (const std::string& s : assignments) {
        const std::size_t eq = s.find('=');
        uint32_t id, value;
        std::string why;
        if (eq == std::string::npos || !panel::parse_id(s.substr(0, eq), id)) {
            std::cerr << "vxpanel: not id=value: " << s << "\n";
            return 2;
        }
        if (!panel::parse_parameter_value(id, s.substr(eq + 1), value, why)) {
            std::cerr << "vxpanel: " << why << "\n";
            return 1;
        }
        values.push_back({id, value});
    }

    panel::command_link link;
    if (!open_command_link(link))
        return 1;
    if (get->parsed()) {
        std::vector<panel::pair> got;
        if (!link.get_values(wanted, got)) {
            std::cerr << "vxpanel: no values read: " << link.failure("read them") << "\n";
            return 1;
        }
        for (const panel::pair& p : got)
            print_value(p.id, p.value);
        return 0;
    }
    if (set->parsed()) {
        if (link.set_values(values))
            return 0;
        std::cerr << "vxpanel: nothing written: " << link.failure("write the values") << "\n";
        return 1;
    }
    if (list->parsed()) {
        std::vector<uint32_t> batch;
        const auto entries = parameter_map::instance().entries();
        for (std::size_t n = 0; n < entries.size(); ++n) {
            if (entries[n].present())
                batch.push_back(entries[n].id);
            if (batch.size() == 500 || (n + 1 == entries.size() && !batch.empty())) {
                std::vector<panel::pair> got;
                if (!link.get_values(batch, got)) {
                    std::cerr << "vxpanel: the list stops here: " << link.failure("read the next values") << "\n";
                    return 1;
                }
                for (const panel::pair& p : got)
                    print_value(p.id, p.value);
                batch.clear();
            }
        }
        return 0;
    }
    if (upload->parsed() || download->parsed()) {
        uint32_t number_word;
        if (!parse_number(number, number_word)) {
            std::cerr << "vxpanel: not a number 0 to 999 (or n/frame): " << number << "\n";
            return 2;
        }
        if (upload->parsed()) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::cerr << "vxpanel: cannot read " << file << "\n";
                return 1;
            }
            std::ostringstream s;
            s << in.rdbuf();
            std::string note;
            if (!link.upload(type, number_word, s.str(), &note)) {
                std::cerr << "vxpanel: the file was not stored: " << note << "\n";
                return 1;
            }
            if (!note.empty())
                std::cerr << "vxpanel: " << note << "\n";
            return 0;
        }
        std::string data;
        if (!link.download(type, number_word, data)) {
            std::cerr << "vxpanel: the file was not fetched: " << link.failure("send it") << "\n";
            return 1;
        }
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << data;
        return out ? 0 : 1;
    }
    if (menu->parsed()) {
        if (link.menu_command(code))
            return 0;
        std::cerr << "vxpanel: the menu command was not run: " << link.failure("run it") << "\n";
        return 1;
    }
    return 2;
}
