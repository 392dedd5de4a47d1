// The command lines of the programs in the build folder: each explains
// itself with --help and refuses an unknown option, and neither writes a
// file (an option word is never taken for a file or folder name).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_client.h"
#include "remote/network_driver.h"
#include "system/vxsim_unit.h"

namespace {

namespace fs = std::filesystem;

// An empty folder of the test's own, gone when the test ends.
struct empty_folder {
    fs::path path;
    explicit empty_folder(const char* name)
    {
        std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr)
            path = tmpl;
    }
    ~empty_folder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

vxtest::shell_result run_in(const fs::path& dir, const std::string& line)
{
    return vxtest::shell("cd '" + dir.string() + "' && " + line + " 2>&1");
}

TEST(ToolCommandLines, HelpAndUnknownOptionsWriteNothing)
{
    const empty_folder folder("vx-tools");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& here = folder.path;
    const char* tools[] = {"vxpanel",        "vxctl",         "vxpicture", "vxsoak",         "sign_version",
                           "params",         "make_language", "make_font", "make_bitstream", "make_clock_plans",
                           "make_usb_stick", "usb_action"};
    for (const char* name : tools) {
        const fs::path program = fs::path(VX_TOOLS_DIR) / name;
        if (std::string(name) == "make_font" && !fs::exists(program))
            continue;  // a build without FreeType has no font maker
        ASSERT_TRUE(fs::exists(program)) << program;
        const vxtest::shell_result help = run_in(here, program.string() + " --help");
        EXPECT_EQ(help.status, 0) << name << ": " << help.out;
        EXPECT_NE(help.out.find("Usage:"), std::string::npos) << name << ": " << help.out;
        const vxtest::shell_result bad = run_in(here, program.string() + " --no-such-option x");
        EXPECT_EQ(bad.status, 2) << name << ": " << bad.out;
        EXPECT_TRUE(fs::is_empty(here)) << name << " wrote into its working folder";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(here, ec))
            fs::remove_all(e.path(), ec);
    }
}

// Every word a tool's --help lists (each subcommand's too) comes with a
// text saying what it is: an entry's text stands beside it, or on the line
// below when the entry is long.
TEST(ToolCommandLines, EveryWordOfEveryHelpIsExplained)
{
    const char* lines[] = {"vxpanel",
                           "vxpanel slot",
                           "vxpanel get",
                           "vxpanel set",
                           "vxpanel list",
                           "vxpanel upload",
                           "vxpanel download",
                           "vxpanel menu",
                           "vxpanel watch",
                           "vxctl",
                           "vxpicture",
                           "vxpicture still",
                           "vxpicture clip",
                           "vxpicture logo",
                           "vxpicture png",
                           "vxpicture logo-png",
                           "vxsoak",
                           "sign_version",
                           "params",
                           "make_language",
                           "make_bitstream",
                           "make_clock_plans",
                           "make_usb_stick",
                           "make_usb_stick import",
                           "make_usb_stick software",
                           "usb_action",
                           "usb_action import",
                           "usb_action upgrade"};
    constexpr std::size_t text_column = 30;  // where the parser's help puts the texts
    for (const char* line : lines) {
        const vxtest::shell_result r =
            vxtest::shell("env -u VXSIM_ROOT '" + std::string(VX_TOOLS_DIR) + "'/" + line + " --help 2>&1 </dev/null");
        ASSERT_EQ(r.status, 0) << line << ": " << r.out;
        std::vector<std::string> help;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);)
            help.push_back(l);
        bool listed = false;
        int entries = 0;
        for (std::size_t k = 0; k < help.size(); ++k) {
            const std::string& l = help[k];
            if (l == "Positionals:" || l == "Options:" || l == "Subcommands:") {
                listed = true;
                continue;
            }
            if (l.empty() || l[0] != ' ')
                listed = false;
            if (!listed || l.size() < 3 || l.compare(0, 2, "  ") != 0 || l[2] == ' ')
                continue;
            ++entries;
            const bool beside = l.size() > text_column && l.find_first_not_of(' ', text_column) != std::string::npos;
            const bool below = k + 1 < help.size() && help[k + 1].size() > text_column &&
                               help[k + 1].find_first_not_of(' ') == text_column;
            EXPECT_TRUE(beside || below) << line << ": no text for \"" << l << "\"";
        }
        EXPECT_GE(entries, 1) << line << ": " << r.out;
    }
    // What params prints in place of a word is said too.
    const vxtest::shell_result params = vxtest::shell("'" + std::string(VX_TOOLS_DIR) + "'/params --help 2>&1");
    EXPECT_NE(params.out.find("\"-\" in place of the word"), std::string::npos) << params.out;
}

// A usage error ends with status 2 in every tool, whatever the parser found
// wrong (a word missing, one that is no number, one out of range), in short
// lines that name it; none touches a unit or writes a file.
TEST(ToolCommandLines, UsageErrorsEndWithTwoAndSayWhatWasWrong)
{
    const empty_folder folder("vx-usage");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& here = folder.path;
    const std::string long_number(330, '9');
    const struct {
        const char* tool;
        std::string args;
        const char* said;
    } cases[] = {
        {"vxpanel", "get", "ids is required"},
        {"vxpanel", "set", "values is required"},
        {"vxpanel", "menu x", "code = x"},
        {"vxpanel", "upload 1", "number is required"},
        {"vxpanel", "get 2.0.148 --host", "--host"},
        {"vxpanel", "get x", "not an id: x"},
        {"vxpanel", "frob", "unknown subcommand: frob"},
        {"vxctl", "--wait x fields", "--wait: not a number of seconds from 0: x"},
        {"vxctl", "--wait -1 fields", "--wait: not a number of seconds from 0: -1"},
        {"vxctl", "--wait " + long_number + " fields", "(330 characters)"},
        {"vxpicture", "still", "in is required"},
        {"vxpicture", "clip a b 1000", "1000 not in range 0 to 999"},
        {"vxpicture", "still a b --layout 576i", "576i"},
        {"vxsoak", "--seconds x", "--seconds: not a number of seconds above 0: x"},
        {"vxsoak", "--minutes 0", "--minutes: not a number of minutes above 0: 0"},
        {"params", "x", "x"},
        {"sign_version", "", "--key is required"},
        {"sign_version", "--key k --version zz v", "not a hexadecimal word of 1 to 8 digits: zz"},
        {"sign_version", "--key k --version 123456789 v", "123456789"},
        {"sign_version", "--key k some_folder", "give --version; some_folder is not named vA.B.C.D"},
        {"make_usb_stick", "software --key k --version 1 --kernel x --stick s f", "--kernel: not a hexadecimal"},
        {"make_language", "", "file is required"},
        {"make_bitstream", "", "dir is required"},
        {"make_clock_plans", "", "root is required"},
        {"make_usb_stick", "", "subcommand is required"},
        {"usb_action", "", "subcommand is required"},
        {"usb_action", "import 9 a b", "9"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.tool) + " " + c.args;
        const vxtest::shell_result r =
            run_in(here, "env -u VXSIM_ROOT -u VXSIM_ADDR timeout 60 '" + (fs::path(VX_TOOLS_DIR) / c.tool).string() +
                             "' " + c.args + " </dev/null");
        EXPECT_EQ(r.status, 2) << what << ": " << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << what << ": " << r.out;
        std::istringstream lines(r.out);
        int count = 0;
        for (std::string l; std::getline(lines, l); ++count)
            EXPECT_LE(l.size(), 100u) << what << ": a long line: " << l;
        EXPECT_LE(count, 2) << what << ": " << r.out;
        EXPECT_TRUE(fs::is_empty(here)) << what << " wrote into its working folder";
    }
}

// Every script in tools/ prints its usage for --help and does nothing else:
// no build started, no file written, exit status 0.
TEST(ToolCommandLines, EveryScriptAnswersHelp)
{
    const empty_folder folder("vx-scripts");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& here = folder.path;
    int scripts = 0;
    for (const auto& e : fs::directory_iterator(fs::path(VX_SOURCE_DIR) / "tools")) {
        if (e.path().extension() != ".sh")
            continue;
        ++scripts;
        const std::string name = e.path().filename().string();
        const vxtest::shell_result help = run_in(here, "timeout 60 " + e.path().native() + " --help");
        EXPECT_EQ(help.status, 0) << name << ": " << help.out;
        EXPECT_NE(help.out.find(name), std::string::npos) << name << " names itself in its usage: " << help.out;
        EXPECT_TRUE(fs::is_empty(here)) << name << " wrote into its working folder";
    }
    EXPECT_GE(scripts, 6);
}

// The unit takes no arguments: --help (and any other word) prints its usage,
// with the variables it reads and where the README explains them, and ends
// before the board has made the root, taken its lock or opened its socket.
TEST(ToolCommandLines, VxsimAnswersHelpAndTouchesNothing)
{
    const empty_folder folder("vx-vxsim");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& here = folder.path;
    const struct {
        const char* args;
        int status;
    } cases[] = {{"--help", 0}, {"-h", 0}, {"--root x", 2}, {"run", 2}};
    for (const auto& c : cases) {
        const vxtest::shell_result r =
            run_in(here, std::string("env -u VXSIM_ROOT -u VXSIM_SOCKET timeout 60 '") + VXSIM_PATH + "' " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        for (const char* said : {"Usage: vxsim", "VXSIM_ROOT", "VXSIM_ADDR", "VXSIM_FIELDS", "README.md"})
            EXPECT_NE(r.out.find(said), std::string::npos) << c.args << ": " << said << " not in " << r.out;
        EXPECT_EQ(r.out.find("Initialisation"), std::string::npos) << c.args << ": " << r.out;
        EXPECT_TRUE(fs::is_empty(here)) << "vxsim " << c.args << " wrote into its working folder";
    }
}

// A VXSIM_ADDR that is not an address (a part above 255, a leading zero, a
// word), an empty one too, stops every reader of it at once with one line
// naming the value: no unit, tool or test goes to another block.
TEST(ToolCommandLines, AMalformedOrEmptyVxsimAddrStopsEveryReader)
{
    const empty_folder folder("vx-addr");
    ASSERT_FALSE(folder.path.empty());
    const fs::path& here = folder.path;
    const std::string tools = VX_TOOLS_DIR;
    const std::string lines[] = {
        std::string("env -u VXSIM_ROOT '") + VXSIM_PATH + "'",
        "'" + tools + "/vxpanel' get 2.0.148",
        "'" + tools + "/vxsoak' --seconds 1 --root .",
        "'" + tools + "/tests/system/system_tests' --gtest_list_tests",
        "'" + tools + "/tests/system/system_tests' --gtest_filter=PanelTool.*",
        std::string("'") + VX_SOURCE_DIR + "/tools/measure_startup.sh' --runs 1 '" + tools + "'",
        std::string("'") + VX_SOURCE_DIR + "/tools/compare_builds.sh' '" + tools + "' '" + tools + "'",
        // Before any build or test, as the last line make prints (-n: were
        // the address taken, nothing would run either).
        std::string("make --no-print-directory -n -C '") + VX_SOURCE_DIR + "' test",
        std::string("make --no-print-directory -n -C '") + VX_SOURCE_DIR + "' run",
    };
    for (const std::string value : {"127.0.0.x", "", "127.074.0.1", "256.1.1.1"}) {
        for (const std::string& line : lines) {
            const std::string what = "VXSIM_ADDR='" + value + "' " + line;
            const vxtest::shell_result r = run_in(here, "VXSIM_ADDR='" + value + "' timeout 60 " + line);
            EXPECT_EQ(r.status, 2) << what << ": " << r.out;
            EXPECT_NE(r.out.find("VXSIM_ADDR=" + value), std::string::npos) << what << ": " << r.out;
            EXPECT_NE(r.out.find("not an IPv4 address"), std::string::npos) << what << ": " << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << ": one line, not " << r.out;
            EXPECT_TRUE(fs::is_empty(here)) << what << " wrote into its working folder";
        }
    }
}

// The processes (pid and name) whose VXSIM_ROOT lies under dir.
std::vector<std::pair<int, std::string>> units_under(const fs::path& dir)
{
    std::vector<std::pair<int, std::string>> found;
    const std::string want = "VXSIM_ROOT=" + dir.string() + "/";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream env(e.path() / "environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (text.find(want) == std::string::npos)
            continue;
        std::ifstream comm(e.path() / "comm");
        std::string command;
        std::getline(comm, command);
        found.emplace_back(std::stoi(name), command);
    }
    return found;
}

// Start-up held for 100 s at the network set-up's thread, after the thread
// has begun to print.
const char* const held_startup = "thread 1 wait99999 network_setup";

// Ends what a faulty run left (so the test leaves nothing behind) and
// says what that was.
std::string end_leftovers(const fs::path& dir)
{
    std::string left;
    for (const auto& [pid, name] : units_under(dir)) {
        left += name + " (" + std::to_string(pid) + ") ";
        ::kill(pid, SIGKILL);
    }
    return left;
}

// tools/measure_startup.sh ends every unit it starts, a traced one with its
// tracer, when it is done and when it is stopped by Ctrl-C meanwhile.
TEST(ToolCommandLines, MeasureStartupEndsEveryUnitItStarts)
{
    if (::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    const empty_folder tmp("vx-measure");
    ASSERT_FALSE(tmp.path.empty());
    const std::string script =
        std::string("'") + VX_SOURCE_DIR + "/tools/measure_startup.sh' --no-callgrind '" + VX_TOOLS_DIR + "'";
    const std::string env = "env -u VXSIM_ADDR -u VXSIM_FAULT TMPDIR='" + tmp.path.string() + "' ";

    const vxtest::shell_result done = vxtest::shell(env + "timeout 600 " + script + " --runs 1 2>&1");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_NE(done.out.find("sleeps:"), std::string::npos) << done.out;
    EXPECT_EQ(end_leftovers(tmp.path), "") << "left running after a normal end";

    // Ctrl-C at the terminal reaches the script (the units have groups of
    // their own); it comes while the traced unit starts, which is held in
    // its start-up until then, however slowly the host lets this test look.
    // A shell without job control starts a background command with SIGINT
    // ignored, which a script cannot trap: a terminal's shell does not.
    const vxtest::shell_result started =
        vxtest::shell(env + "VXSIM_FAULT='" + held_startup + "' env --default-signal=INT setsid " + script +
                      " --runs 0 >/dev/null 2>&1 </dev/null & echo $!");
    const int script_pid = std::atoi(started.out.c_str());
    ASSERT_GT(script_pid, 0) << started.out;
    const auto traced = [&] {
        bool tracer = false, unit = false;
        for (const auto& [pid, name] : units_under(tmp.path)) {
            tracer = tracer || name == "strace";
            unit = unit || name == "vxsim";
        }
        return tracer && unit;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!traced() && std::chrono::steady_clock::now() < deadline && ::kill(script_pid, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(traced()) << "no traced unit started";
    ::kill(script_pid, SIGINT);
    const auto ended = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::kill(script_pid, 0) == 0 && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(script_pid, 0), 0) << "the script did not end at Ctrl-C";
    EXPECT_EQ(end_leftovers(tmp.path), "") << "left running after Ctrl-C";
    ::kill(script_pid, SIGKILL);
}

// The number after a report's label ("sleeps: 695.0 ms"), or -1.
double reported(const std::string& out, const std::string& label)
{
    const std::size_t at = out.find("\n" + label);
    if (at == std::string::npos)
        return -1;
    return std::atof(out.c_str() + at + 1 + label.size());
}

// The sleeps are the main thread's (the one whose id is the process's, not
// the first thread the trace shows), and the ratio of the wall time to them
// follows.
TEST(MeasureStartup, ReportsTheMainThreadsSleepsAndTheRatio)
{
    if (::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    const empty_folder tmp("vx-measure");
    ASSERT_FALSE(tmp.path.empty());
    const vxtest::shell_result r =
        vxtest::shell("env -u VXSIM_ADDR -u VXSIM_FAULT TMPDIR='" + tmp.path.string() + "' timeout 600 '" +
                      VX_SOURCE_DIR + "/tools/measure_startup.sh' --runs 1 --no-callgrind '" + VX_TOOLS_DIR + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    const double wall = reported(r.out, "wall:   median ");
    const double sleeps = reported(r.out, "sleeps: ");
    const double ratio = reported(r.out, "ratio:  ");
    // Start-up waits on resets and FPGA loads for hundreds of milliseconds.
    EXPECT_GE(sleeps, 100) << r.out;
    ASSERT_GT(wall, 0) << r.out;
    ASSERT_GT(sleeps, 0) << r.out;
    EXPECT_NEAR(ratio, wall / sleeps, 0.01) << r.out;
    EXPECT_EQ(end_leftovers(tmp.path), "");
}

// The value of a variable in a process's environment, or "".
std::string environment_of(int pid, const std::string& name)
{
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string v; std::getline(env, v, '\0');)
        if (v.rfind(name + "=", 0) == 0)
            return v.substr(name.size() + 1);
    return "";
}

// A unit held inside a start-up step while it goes on printing (each
// control-port query it answers is a console line; the bound leaves a busy
// host ample time to open that port first) is taken for stalled
// once the bound on the wait for the start-up line has passed, however
// many lines came meanwhile: the measurement fails, names the stall and
// leaves nothing running.
TEST(MeasureStartup, GivesUpOnAUnitThatStallsWhileItPrints)
{
    const empty_folder tmp("vx-measure");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path out = tmp.path / "out.txt";
    const vxtest::shell_result started =
        vxtest::shell("{ env -u VXSIM_ADDR TMPDIR='" + tmp.path.string() + "' VXSIM_FAULT='" + held_startup + "' '" +
                      VX_SOURCE_DIR + "/tools/measure_startup.sh' --runs 1 --limit 20 --no-strace --no-callgrind '" +
                      VX_TOOLS_DIR + "'; echo \"exit status $?\"; } >'" + out.string() + "' 2>&1 </dev/null & echo $!");
    const int script_pid = std::atoi(started.out.c_str());
    ASSERT_GT(script_pid, 0) << started.out;
    // The held unit's address, from its environment, once it is there.
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (::kill(script_pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        for (const auto& [pid, name] : units_under(tmp.path))
            if (name == "vxsim" && address.empty())
                address = environment_of(pid, "VXSIM_ADDR");
        if (!address.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(address.empty()) << "no unit started";
    int answered = 0;
    while (::kill(script_pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        if (panel::control_exchange(address, panel_control_code::query) == panel_control_code::query)
            ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(::kill(script_pid, 0), 0) << "the script did not give up";
    ::kill(script_pid, SIGKILL);
    EXPECT_GE(answered, 1) << "the held unit printed nothing meanwhile";
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("the unit stalled: no \"Initialisation done ...\" within 20 s"), std::string::npos) << said;
    EXPECT_EQ(said.find("wall:"), std::string::npos) << said;
    EXPECT_NE(said.find("exit status 1\n"), std::string::npos) << said;
    EXPECT_EQ(end_leftovers(tmp.path), "");
}

}  // namespace
