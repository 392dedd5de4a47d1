// vxpanel as a person runs it: its options anywhere on the line, an unknown
// subcommand named, and uploads that report exactly what the unit stored.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "panel/panel_client.h"
#include "remote/command_proc.h"
#include "remote/network_driver.h"
#include "system/vxsim_unit.h"
#include "system/helpers/console_waits.h"
#include "unit/state/default_table.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vxtest::vxsim_unit;

std::string tool()
{
    std::string t = "'";
    t += VX_TOOLS_DIR;
    t += "/vxpanel'";
    return t;
}

// The line run with no unit address in its environment, output and errors
// together.
vxtest::shell_result run(const std::string& args)
{
    return vxtest::shell("env -u VXSIM_ADDR " + tool() + " " + args + " 2>&1");
}

std::string read_all(const fs::path& p);

// The line run as above, its standard output and error apart.
struct split_result {
    int status;
    std::string out, err;
};
split_result run_split(const std::string& args, const fs::path& err_file)
{
    const vxtest::shell_result r =
        vxtest::shell("env -u VXSIM_ADDR " + tool() + " " + args + " 2>'" + err_file.string() + "'");
    return {r.status, r.out, read_all(err_file)};
}

// Up, and its control port answering a query (which names no slot).
bool boot(vxsim_unit& unit)
{
    return unit.start() && unit.wait_for(console_wait::control_port_starting, vxtest::boot_timeout) &&
           vxtest::eventually([&] {
               return panel::control_exchange(unit.address(), panel_control_code::query) == panel_control_code::query;
           });
}

std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PanelTool, AnUnknownSubcommandIsNamed)
{
    const vxtest::shell_result r = run("frobnicate 1 2");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("unknown subcommand: frobnicate"), std::string::npos) << r.out;
    const vxtest::shell_result none = run("");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.out.find("subcommand is required"), std::string::npos) << none.out;
    const vxtest::shell_result extra = run("slot 7");
    EXPECT_NE(extra.status, 0) << "a word no subcommand takes is refused: " << extra.out;
}

// Each value goes in as its parameter's type: the tool knows the type of
// every word, and it agrees with every control of the record.
TEST(PanelTool, WordTypesAreThoseOfTheControls)
{
    const expected::table t;
    for (const auto& [word, c] : t.words)
        EXPECT_EQ(panel::float_word(word), c.is_float) << "word " << word;
}

// Lines the tool refuses before it asks any unit: each names what is wrong.
TEST(PanelTool, ValuesIdsAndHostsThatCannotBeAreNamed)
{
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"set 2.0.148=2.5", 1, "2.0.148 is an int parameter"},
        {"set 2.0.148=nan", 1, "2.0.148 is an int parameter"},
        {"set 2.0.148=4294967296", 1, "2.0.148 is an int parameter"},
        {"set 6.0.10=-60dB", 1, "6.0.10 is a float parameter"},
        {"set 6.0.10=1e39", 1, "6.0.10 is a float parameter"},
        {"get 99.9.9", 1, "no parameter 99.9.9"},
        {"set 99.9.9=1", 1, "no parameter 99.9.9"},
        {"--host abc get 2.0.148", 2, "--host abc: not an IPv4 address"},
        {"--host 127.0.0.256 slot", 2, "--host 127.0.0.256: not an IPv4 address"},
    };
    for (const auto& c : cases) {
        const vxtest::shell_result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
        EXPECT_EQ(r.out.find("no answer"), std::string::npos) << c.args << ": " << r.out;
    }
    const vxtest::shell_result env = vxtest::shell("VXSIM_ADDR=abc " + tool() + " get 2.0.148 2>&1");
    EXPECT_EQ(env.status, 2) << env.out;
    EXPECT_NE(env.out.find("VXSIM_ADDR=abc: not an IPv4 address"), std::string::npos) << env.out;
}

// A control port that nothing listens on is said to be closed, at once,
// not taken for one that does not answer. The port is held bound (not
// listening) by the test, so that no unit can open it meanwhile.
TEST(PanelTool, AClosedControlPortIsSaidToBeClosed)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    std::string host;
    for (int last = 2; last < 250 && host.empty(); ++last) {
        const std::string a = "127.255.255." + std::to_string(last);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(panel::control_port()));
        inet_pton(AF_INET, a.c_str(), &sa.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
            host = a;
    }
    ASSERT_FALSE(host.empty()) << "no address to hold";
    for (const char* args : {"slot", "get 2.0.148"}) {
        const vxtest::shell_result r = run(std::string("--host ") + host + " " + args);
        EXPECT_EQ(r.status, 1) << args << ": " << r.out;
        EXPECT_NE(r.out.find("the control port of " + host + " (5009) is closed"), std::string::npos)
            << args << ": " << r.out;
        EXPECT_EQ(r.out.find("no answer"), std::string::npos) << args << ": " << r.out;
    }
    ::close(fd);
}

TEST(PanelTool, SetWritesEachValueInItsParametersType)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    const std::string host = " --host " + unit.address();
    const struct {
        const char* set;
        const char* get;
        const char* reads;
    } cases[] = {
        {"6.0.10=-60", "6.0.10", "6.0.10 -1032847360 (0xc2700000, -60)"},  // an int literal into a float
        {"6.0.10=0x10", "6.0.10", "(0x41800000, 16)"},
        {"6.0.10=-6.5", "6.0.10", "(0xc0d00000, -6.5)"},
        {"2.0.148=1e3", "2.0.148", "2.0.148 1000 (0x000003e8"},  // a whole float literal into an int
        {"2.0.148=-7", "2.0.148", "2.0.148 -7 (0xfffffff9"},
    };
    for (const auto& c : cases) {
        const vxtest::shell_result w = run(std::string("set ") + c.set + host);
        EXPECT_EQ(w.status, 0) << c.set << ": " << w.out;
        const vxtest::shell_result r = run(std::string("get ") + c.get + host);
        EXPECT_NE(r.out.find(c.reads), std::string::npos) << c.set << ": " << r.out;
    }
}

TEST(PanelTool, OptionsGoBeforeOrAfterTheSubcommand)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    const std::string host = "--host " + unit.address();
    const std::string lines[] = {host + " get 2.0.148", "get " + host + " 2.0.148", "get 2.0.148 " + host,
                                 "slot " + host, "set 2.0.0=3 " + host};
    for (const std::string& l : lines) {
        const vxtest::shell_result r = run(l);
        EXPECT_EQ(r.status, 0) << l << ": " << r.out;
    }
    const vxtest::shell_result r = run("get 2.0.0 " + host);
    EXPECT_EQ(r.out.rfind("2.0.0 3 ", 0), 0u) << r.out;
}

// Every catalogue type of the README, and uploads the unit refuses or
// fails to store: exit status 0 exactly when the file is in place.
TEST(PanelTool, UploadReportsSuccessExactlyWhenTheFileIsStored)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    const std::string host = "--host " + unit.address();
    const fs::path data = unit.root() / "home/tarvos2/user_data";
    const fs::path local = unit.root() / "upload.bin";
    const std::string bytes = "source 5 30 0 0\nsmall 20 -600 -300\nlarge 40 500 200\nend\n";
    std::ofstream(local, std::ios::binary) << bytes;

    struct stored_case {
        int type;
        std::string number;
        std::string path;
    };
    const stored_case cases[] = {{0, "42", "mems/vx042.mem"},
                                 {1, "12", "stills/still012.pic"},
                                 {2, "5/7", "clips/clip005_007.pic"},
                                 {3, "3", "logos/logo003.pic"},
                                 {4, "2/1", "ani_logos/ani_logo002_001.pic"},
                                 {5, "3", "multiv/multiv003.txt"}};
    for (const stored_case& c : cases) {
        const vxtest::shell_result r =
            run(host + " upload " + std::to_string(c.type) + " " + c.number + " '" + local.string() + "'");
        EXPECT_EQ(r.status, 0) << "type " << c.type << ": " << r.out;
        EXPECT_EQ(r.out, "") << "type " << c.type;
        EXPECT_EQ(read_all(data / c.path), bytes) << c.path;
    }

    // A type outside the catalogue: refused at the open, nothing written.
    const vxtest::shell_result other = run(host + " upload 6 1 '" + local.string() + "'");
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_NE(other.out.find("the file was not stored: the unit refused to open the file"), std::string::npos)
        << other.out;

    // The unit fails to put the file in place: refused at the close.
    ASSERT_EQ(unit.command("fault rename 1 EIO still013"), "ok");
    const vxtest::shell_result failed = run(host + " upload 1 13 '" + local.string() + "'");
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_NE(failed.out.find("the file was not stored: the unit refused to store the file (close)"), std::string::npos)
        << failed.out;
    EXPECT_FALSE(fs::exists(data / "stills/still013.pic"));

    // A slow card holds the close's rename 15 s, longer than the 10 s vxpanel
    // once waited: the upload waits for the unit's answer and is stored,
    // with nothing on standard output.
    ASSERT_EQ(unit.command("fault rename 1 wait15000 still014"), "ok");
    const split_result slow = run_split(host + " upload 1 14 '" + local.string() + "'", unit.root() / "err.txt");
    EXPECT_EQ(slow.status, 0) << slow.out << slow.err;
    EXPECT_EQ(slow.out, "");
    EXPECT_EQ(slow.err, "");
    EXPECT_EQ(read_all(data / "stills/still014.pic"), bytes);
}

// A unit that does not answer (stopped): vxpanel says so on standard error,
// and standard output, which holds values alone, stays empty.
TEST(PanelTool, MessagesThatAreNoValuesGoToStandardError)
{
    vxsim_unit unit({});
    ASSERT_TRUE(boot(unit)) << unit.error() << unit.console_tail();
    ASSERT_EQ(::kill(unit.pid(), SIGSTOP), 0);
    const split_result r = run_split("--host " + unit.address() + " get 2.0.148", unit.root() / "err.txt");
    ::kill(unit.pid(), SIGCONT);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "") << "standard output";
    EXPECT_NE(r.err.find("vxpanel: no answer from the control port of " + unit.address()), std::string::npos) << r.err;
    const split_result ok = run_split("--host " + unit.address() + " get 2.0.148", unit.root() / "err.txt");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out.rfind("2.0.148 ", 0), 0u) << ok.out;
    EXPECT_EQ(ok.err, "");
}

// A stand-in unit on a port of its own that answers every request but the
// upload's close, which it either never answers or answers by closing the
// link: the upload's note says which, in a sentence.
TEST(PanelTool, AFailedUploadSaysWhatHappenedInASentence)
{
    for (const bool hang_up : {false, true}) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(server, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(::listen(server, 1), 0);
        ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        std::thread unit_stand_in([&] {
            const int c = ::accept(server, nullptr, nullptr);
            for (;;) {
                uint32_t head[2];
                if (::recv(c, head, sizeof head, MSG_WAITALL) != sizeof head)
                    break;
                std::vector<char> rest(head[0] - 8);
                if (!rest.empty() && ::recv(c, rest.data(), rest.size(), MSG_WAITALL) != ssize_t(rest.size()))
                    break;
                if (head[1] == VX_COMMAND_CLOSE_DATA_FILE) {
                    // Silent until the client gives up and closes its end,
                    // so its look at the link finds it still open.
                    char b = 0;
                    while (!hang_up && ::recv(c, &b, 1, 0) > 0) {
                    }
                    break;
                }
                const uint32_t ok[2] = {8, 1};
                (void)::send(c, ok, sizeof ok, MSG_NOSIGNAL);
            }
            ::close(c);
        });
        panel::command_link link;
        ASSERT_TRUE(link.connect("127.0.0.1", ntohs(sa.sin_port)));
        link.set_reply_timeout(1000);
        std::string note;
        EXPECT_FALSE(link.upload(1, 12, "still", &note));
        unit_stand_in.join();
        ::close(server);
        EXPECT_EQ(note, hang_up ? "the unit closed the link when asked to store the file (close)"
                                : "the unit did not answer within 1 s when asked to store the file (close)");
    }
    EXPECT_EQ(panel::command_link::default_reply_timeout_ms, 40000) << "the unit's 30 s for a held item, and 10 s";
}

}  // namespace
