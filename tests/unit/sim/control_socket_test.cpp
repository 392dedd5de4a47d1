// The control socket, through its text protocol.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "board_io.h"

using namespace simtest;

namespace {

// One connection: send lines, read one reply line each.
class Client {
public:
    // A failed connect is only recorded, so a test must check ok() before it trusts a reply.
    explicit Client(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path and still terminates it, so socket paths must
        // stay short or the connection goes to another name.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool ok() const { return ok_; }
    // Reads one byte at a time up to the newline, so nothing of a later reply is swallowed. The
    // loop also ends when the peer closes or recv fails, so an empty string can mean either an
    // empty reply or a lost connection. There is no timeout: a server that accepts but stays
    // silent blocks the test.
    std::string ask(const std::string& cmd)
    {
        // The newline is what ends a command. MSG_NOSIGNAL below turns a write to a closed peer
        // into an error, where SIGPIPE would kill the whole test program.
        std::string s = cmd + "\n";
        ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
        std::string line;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n')
            line += c;
        return line;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(ControlSocket, CommandsOverAPrivateSocket)
{
    // Stepped mode lets no field pass by itself, so the counter that power_cycle() cleared still
    // reads 0 at the "fields" check.
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    vxsim::power_cycle();
    // Other test processes of this folder may hold <root>/vxsim.sock: use our own path too.
    std::string path = vxsim::root() + "/" + unique("ctl.sock");
    ASSERT_TRUE(vxsim::open_control_socket(path));
    Client c(path);
    ASSERT_TRUE(c.ok());

    int fd = open_tarvos();
    // The register address is twice the word number: word 7 is address 14. This single write_reg
    // shows up as two write requests in the "requests" reply.
    write_reg(fd, 1, 2 * 7, 0xCAFE0007);
    EXPECT_EQ(c.ask("reg 1 7"), "0xcafe0007");
    EXPECT_EQ(c.ask("requests"), "write=2 read=0 write_block=0 read_block=0 field=0");
    EXPECT_EQ(c.ask("fields"), "0");
    EXPECT_EQ(c.ask("gpio 20"), std::to_string(vxsim::product_switch() & 1));
    // The button is active low: pressed reads 0, released reads 1.
    EXPECT_EQ(c.ask("press 174"), "ok");
    EXPECT_EQ(c.ask("gpio 174"), "0");
    EXPECT_EQ(c.ask("release 174"), "ok");
    EXPECT_EQ(c.ask("gpio 174"), "1");
    EXPECT_EQ(c.ask("i2c 2 0x68 2"), "0x44");
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the reply open.
    EXPECT_EQ(c.ask("serial").rfind("speed=", 0), 0u);
    EXPECT_EQ(c.ask("bogus"), "error: unknown command: bogus");
    EXPECT_EQ(c.ask("reg 5 0"), "error: no FPGA 5");
    // The word limit depends on the FPGA: 957 is refused on FPGA 0, while the dump of FPGA 1 below
    // holds 8065 words.
    EXPECT_EQ(c.ask("reg 0 957"), "error: no word 957");
    // The pictures have their own tests (tests/unit/render, tests/unit/menu, tests/unit/multiviewer).
    EXPECT_EQ(c.ask("png mv1"), "error: usage: png mv1|mv2 FILE");
    EXPECT_EQ(c.ask("png mv3 x.png").rfind("error: ", 0), 0u);

    std::string regs = unique("regs.bin");
    // A relative file name lands under the unit root, which is why the root is put in front when
    // the file is read back.
    EXPECT_EQ(c.ask("regs 1 " + regs), "ok");
    std::ifstream in(vxsim::root() + "/" + regs, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fatal on a wrong size, because the checks below index into the buffer.
    ASSERT_EQ(bytes.size(), 8065u * 4);
    // Word 7 starts at byte 7 * 4 = 28 and is stored low byte first, so 0xCAFE0007 gives 0x07 at
    // byte 28 and 0xCA at byte 31.
    EXPECT_EQ(uint8_t(bytes[28]), 0x07);
    EXPECT_EQ(uint8_t(bytes[31]), 0xCA);
    std::remove((vxsim::root() + "/" + regs).c_str());

    vxsim::set_store_words(1, 1000, {1, 2, 3});
    std::string store = vxsim::root() + "/" + unique("store.bin");  // an absolute host path
    EXPECT_EQ(c.ask("store 1 1000 3 " + store), "ok");
    std::ifstream sin(store, std::ios::binary);
    std::vector<char> sb((std::istreambuf_iterator<char>(sin)), std::istreambuf_iterator<char>());
    ASSERT_EQ(sb.size(), 12u);
    // The third word starts at byte 8, and its low byte holds the 3.
    EXPECT_EQ(sb[8], 3);
    std::remove(store.c_str());
    os::close(fd);
}

std::string private_socket()
{
    // The test's name goes into the path so that tests do not share a socket; it is cut to 24
    // characters to leave room in sun_path. The check below is EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value, so callers still assert ok().
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string path = vxsim::root() + "/" + unique(name.substr(0, 24) + ".sock");
    EXPECT_TRUE(vxsim::open_control_socket(path));
    return path;
}

TEST(ControlSocket, HelpListsTheCommands)
{
    Client c(private_socket());
    ASSERT_TRUE(c.ok());
    // ask() reads a single line, so the whole help text has to arrive without a newline inside it.
    const std::string help = c.ask("help");
    EXPECT_EQ(help.rfind("error", 0), std::string::npos) << help;
    for (const char* cmd :
         {"fields", "step N", "reg F W", "regs F FILE", "requests", "gpio N", "press N", "release N", "i2c B A R",
          "store F A N FILE", "policy", "serial", "hostname", "png WHAT FILE", "quit", "help"})
        EXPECT_NE(help.find(cmd), std::string::npos) << cmd;
}

// Faults on demand: armed, listed, fired once at the Nth matching call, cleared.
TEST(ControlSocket, FaultsFailTheNthMatchingCallOnce)
{
    Client c(private_socket());
    ASSERT_TRUE(c.ok());
    EXPECT_NE(c.ask("help").find("fault"), std::string::npos);
    // These cover missing arguments, counts of 0 and -1, and an operation, an error name and an
    // action that the command does not take.
    for (const char* bad : {"fault rename", "fault rename 0 EIO", "fault write 1 EIO", "fault rename 1 EBUSY",
                            "fault rename -1 cut", "fault rename 1 waitx"})
        EXPECT_EQ(c.ask(bad).rfind("error: ", 0), 0u) << bad;
    std::string dir = "/";
    dir += unique("faults");
    ASSERT_EQ(os::mkdir(dir.c_str(), 0755), 0);
    for (const char* n : {"a", "b", "c"}) {
        FILE* f = os::fopen((dir + "/" + n).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(c.ask("fault"), "none") << "none armed";
    EXPECT_EQ(c.ask("fault rename 2 EIO " + dir + "/b"), "ok");
    EXPECT_EQ(c.ask("fault"), "rename 2 EIO " + dir + "/b (0 seen)");
    EXPECT_EQ(os::rename((dir + "/a").c_str(), (dir + "/a2").c_str()), 0) << "no match";
    EXPECT_EQ(os::rename((dir + "/b").c_str(), (dir + "/b2").c_str()), 0) << "the first match";
    // Here b is the target of the rename, in the call before it was the source: a path at either
    // end counts as a match.
    EXPECT_EQ(os::rename((dir + "/b2").c_str(), (dir + "/b").c_str()), -1) << "the second fails";
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(c.ask("fault"), "none") << "once";
    // The same call works now, which also shows that the failed one left b2 where it was.
    EXPECT_EQ(os::rename((dir + "/b2").c_str(), (dir + "/b").c_str()), 0);
    EXPECT_EQ(c.ask("fault any 1 ENOSPC " + dir), "ok");
    EXPECT_EQ(c.ask("fault clear"), "ok");
    EXPECT_EQ(os::unlink((dir + "/c").c_str()), 0) << "cleared";
    // After the renames a2 and b are what is left; both must go before rmdir, which needs an empty
    // directory.
    for (const char* n : {"a2", "b"})
        os::unlink((dir + "/" + n).c_str());
    os::rmdir(dir.c_str());
}

// A line without end is refused once past the bound, and the unit serves on.
TEST(ControlSocket, OverlongLineIsRefused)
{
    const std::string path = private_socket();
    {
        Client c(path);
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(c.ask(std::string(200000, 'x')), "error: line too long");
    }
    Client next(path);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.ask("requests reset"), "ok");
}

TEST(ControlSocket, ClientsAreCapped)
{
    const std::string path = private_socket();
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<Client>(path));
        ASSERT_TRUE(held.back()->ok());
        // connect() can succeed while the connection still waits in the listen queue. A completed
        // reply proves that the server has accepted this client and counts it.
        ASSERT_EQ(held.back()->ask("fieldmode").empty(), false) << i;
    }
    Client refused(path);
    // The refusal comes as a reply line, so the text is checked and not ok().
    EXPECT_EQ(refused.ask("requests reset"), "error: too many clients");
    held.pop_back();
    // The freed place is taken again once the server has seen the close.
    std::string reply;
    // Up to 200 tries 10 ms apart give the server about two seconds. Each try needs a new
    // connection, closed at the end of its round.
    for (int attempt = 0; attempt < 200; ++attempt) {
        Client again(path);
        reply = again.ask("requests reset");
        if (reply != "error: too many clients")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(reply, "ok");
}

// A store copy larger than one piece comes out whole and in order.
TEST(ControlSocket, LargeStoreCopyIsWholeAcrossItsPieces)
{
    Client c(private_socket());
    ASSERT_TRUE(c.ok());
    // 131,072 + 5 = 131,077 words. The markers sit at words 65535 and 65536, on both sides of a 64
    // Ki boundary, and at the very last word, 131,076, so a lost, repeated or swapped piece would
    // move one of them.
    const uint64_t count = (1u << 17) + 5;
    vxsim::set_store_words(0, 5000 + 65535, {0x11111111, 0x22222222});
    vxsim::set_store_words(0, 5000 + count - 1, {0x33333333});
    const std::string file = vxsim::root() + "/" + unique("big.bin");
    EXPECT_EQ(c.ask("store 0 5000 " + std::to_string(count) + " " + file), "ok");
    std::ifstream in(file, std::ios::binary);
    // One word more than expected is asked for, so gcount() would also reveal a file that is too
    // long. The 0xDEADBEEF fill keeps a word that was never read from passing as the 0 expected at
    // word 1000.
    std::vector<uint32_t> words(count + 1, 0xDEADBEEF);
    in.read(reinterpret_cast<char*>(words.data()), std::streamsize((count + 1) * 4));
    EXPECT_EQ(uint64_t(in.gcount()), count * 4);
    EXPECT_EQ(words[65535], 0x11111111u);
    EXPECT_EQ(words[65536], 0x22222222u);
    EXPECT_EQ(words[count - 1], 0x33333333u);
    EXPECT_EQ(words[1000], 0u);
    std::remove(file.c_str());
}

// The program's unit root is its own, so no other unit can hold the default
// socket: the board serves it.
TEST(ControlSocket, DefaultSocketIsServedInTheUnitRoot)
{
    // Nothing here calls open_control_socket(), so the connection below depends on this start
    // alone.
    vxsim::ensure_started();
    const std::string mine = vxsim::control_socket_path();
    ASSERT_EQ(mine, vxsim::root() + "/vxsim.sock");
    Client c(mine);
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c.ask("fields").empty());
}

// A socket some other server listens on is left to it; one left behind by a
// unit that ended (the file, no listener) is taken over.
TEST(ControlSocket, DefersToALiveSocketAndTakesOverAStaleOne)
{
    vxsim::ensure_started();
    // Binds without listening and hands the descriptor to the caller, who must close it. bind()
    // creates the socket file and close() does not remove it: the live case adds listen(), the
    // stale case closes at once.
    auto bound = [](const std::string& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        return fd;
    };

    const std::string live = vxsim::root() + "/" + unique("live.sock");
    const int other = bound(live);
    ASSERT_EQ(::listen(other, 4), 0);
    ::testing::internal::CaptureStderr();
    const bool opened = vxsim::open_control_socket(live);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_NE(said.find("control socket " + live + " is served by another unit"), std::string::npos) << said;
    {
        // The kernel completes a connect into the listen queue although nobody calls accept().
        // Only ok() is checked, since ask() would wait forever for a reply.
        Client c(live);
        EXPECT_TRUE(c.ok()) << "the other server keeps its socket";
    }
    ::close(other);
    std::remove(live.c_str());

    const std::string stale = vxsim::root() + "/" + unique("stale.sock");
    ::close(bound(stale));  // the file stays, nobody listens
    ASSERT_TRUE(vxsim::open_control_socket(stale));
    Client c(stale);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.ask("requests reset"), "ok");
}

TEST(ControlSocket, QuitEndsTheUnitWithStatusZero)
{
    // EXPECT_EXIT runs the command in a child process, so the exit does not end the test program
    // itself.
    EXPECT_EXIT(vxsim::control_command("quit"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
