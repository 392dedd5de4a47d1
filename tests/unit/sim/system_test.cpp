// Files, mount, network identity, host name, thread policies and reboot on
// the virtual board: nothing reaches the host beyond the unit root.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/reboot.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "board_io.h"

using namespace simtest;

namespace {

// Calls the firmware's os:: functions for files, mounts, network, host name, thread policies and
// reboot, then checks the effect from outside through plain host calls or vxsim queries. A board
// path is resolved and placed under vxsim::root(), and the file tests compare the board's view of
// a file with the host's. Simulator state lasts for the whole process, so the tests take unique
// names, remove what they make, and power-cycle where earlier records would disturb them.
bool host_exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// A link the firmware makes to a board path inside the root lies relative
// on the host, so that the root works wherever it is moved or copied; the
// firmware reads back what it wrote.
TEST(Files, LinksIntoTheRootMoveWithIt)
{
    namespace fs = std::filesystem;
    vxsim::ensure_started();
    std::string dir = "/home/";
    dir += unique("links");
    // Parents come before children, as mkdir makes one level at a time.
    for (const char* d : {"", "/software", "/software/v1", "/other"})
        ASSERT_EQ(os::mkdir((dir + d).c_str(), 0775), 0) << d;
    std::ofstream(vxsim::host_path(dir + "/software/v1/vxproc")) << "v1";
    const struct {
        const char* link;
        std::string target;  // as the firmware writes it and reads it back
        // The path is counted from the link's own directory: from /other the target is one level
        // up and down again, hence "./../software/v1/vxproc". The device and the target that is
        // already relative stay as written.
        std::string host;    // what the host's link holds
    } cases[] = {
        {"/software/current", dir + "/software/v1", "./v1"},
        {"/other/up", dir + "/software/v1/vxproc", "./../software/v1/vxproc"},
        {"/other/zero", "/dev/zero", "/dev/zero"},
        {"/other/plain", "v1", "v1"},
    };
    for (const auto& c : cases) {
        const std::string link = dir + c.link;
        ASSERT_EQ(os::symlink(c.target.c_str(), link.c_str()), 0) << c.link;
        EXPECT_EQ(fs::read_symlink(vxsim::host_path(link)).string(), c.host) << c.link;
        char buf[PATH_MAX] = {};
        const ssize_t n = os::readlink(link.c_str(), buf, sizeof buf - 1);
        ASSERT_GT(n, 0) << c.link;
        // readlink does not end the text with a zero, so n marks where it stops.
        EXPECT_EQ(std::string(buf, size_t(n)), c.target) << c.link;
    }
    struct stat st;
    EXPECT_EQ(os::stat((dir + "/software/current/vxproc").c_str(), &st), 0);

    // A copy of the tree elsewhere on the host points into the copy.
    const fs::path copy = fs::path(vxsim::root()) / unique("moved");
    // Links are copied as links. Followed instead, they would become plain files and directories
    // and prove nothing about where a link points.
    fs::copy(vxsim::host_path(dir), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // canonical resolves the links on the way, so an absolute link would lead back to the original
    // tree and the two paths would differ.
    EXPECT_EQ(fs::canonical(copy / "software/current"), fs::canonical(copy / "software/v1"));
    EXPECT_EQ(fs::canonical(copy / "other/up"), fs::canonical(copy / "software/v1/vxproc"));
    fs::remove_all(copy);
    fs::remove_all(vxsim::host_path(dir));
}

TEST(Files, BoardPathsLiveUnderTheRoot)
{
    vxsim::ensure_started();
    std::string dir = "/home/" + unique("files");
    ASSERT_EQ(os::mkdir(dir.c_str(), 0775), 0);
    EXPECT_TRUE(host_exists(vxsim::root() + dir));
    EXPECT_EQ(vxsim::host_path(dir), vxsim::root() + dir);

    std::string f = dir + "/a.txt";
    FILE* out = os::fopen(f.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("hello\n", out);
    std::fclose(out);
    // Read through the host's own path, past the os:: layer. The fclose before it has flushed the
    // line to the file.
    std::ifstream in(vxsim::root() + f);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "hello");

    int fd = os::open(f.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os::lseek(fd, 0, SEEK_END), 6);
    EXPECT_EQ(os::fsync(fd), 0);
    EXPECT_EQ(os::fchmod(fd, 0644), 0);
    os::close(fd);
    // At least one and not exactly one, since other tests in the process may have flushed as well.
    EXPECT_GE(vxsim::fsync_count(), 1u);
    // The flush is only recorded, but a descriptor that is not open still fails.
    errno = 0;
    EXPECT_EQ(os::fsync(1 << 20), -1);
    EXPECT_EQ(errno, EBADF);

    // Relative names resolve in the root, the unit's working directory.
    std::string rel = unique("rel.txt");
    out = os::fopen(rel.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_TRUE(host_exists(vxsim::root() + "/" + rel));
    EXPECT_EQ(os::unlink(rel.c_str()), 0);

    // Links, with absolute targets kept as board paths.
    std::string link = dir + "/current";
    ASSERT_EQ(os::symlink((dir + "/a.txt").c_str(), link.c_str()), 0);
    char buf[PATH_MAX] = {};
    ssize_t n = os::readlink(link.c_str(), buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), dir + "/a.txt");
    struct stat st;
    EXPECT_EQ(os::stat(link.c_str(), &st), 0);  // follows inside the root
    // The six bytes of "hello\n" show that the link led to a.txt and that its own length was not
    // reported.
    EXPECT_EQ(st.st_size, 6);

    // The link's target is now gone, yet the link still has to be listed below and be removable.
    ASSERT_EQ(os::rename((dir + "/a.txt").c_str(), (dir + "/b.txt").c_str()), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(os::list_dir(dir.c_str(), names));
    // A directory has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "current"}));
    struct statvfs sv;
    EXPECT_EQ(os::statvfs(dir.c_str(), &sv), 0);
    os::sync();
    EXPECT_GE(vxsim::sync_count(), 1u);
    EXPECT_EQ(os::unlink(link.c_str()), 0);
    EXPECT_EQ(os::unlink((dir + "/b.txt").c_str()), 0);
    // rmdir takes only an empty directory, so this also shows that nothing else was left behind in
    // it.
    EXPECT_EQ(os::rmdir(dir.c_str()), 0);
    // ".." never leaves the root.
    EXPECT_EQ(vxsim::host_path("/../../etc/passwd"), vxsim::root() + "/etc/passwd");
    // Devices cannot be removed; the host's null device is there.
    EXPECT_EQ(os::unlink("/dev/tarvos"), -1);
    int null = os::open("/dev/null", O_WRONLY);
    EXPECT_GE(null, 0);
    os::close(null);
}

// Board paths as the unit's root holds them: "", "." and ".." components
// resolved, never above the root.
TEST(Files, BoardPathsResolveInsideTheRoot)
{
    // In "/a/../../b" the first ".." takes back a, the second finds nothing above the root and is
    // dropped, and /b remains. Only whole components count, so "..b" and "..." are ordinary names.
    const struct {
        const char* board;
        const char* in_root;
    } cases[] = {
        {"", ""},
        {"/", ""},
        {"a", "/a"},
        {"/home/tarvos2/x.mem", "/home/tarvos2/x.mem"},
        {"//home///tarvos2//", "/home/tarvos2"},
        {"./a/./b", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../b", "/b"},
        {"..", ""},
        {"/a/..b/...", "/a/..b/..."},
        {"/a/b/c/../../d", "/a/d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vxsim::host_path(c.board), vxsim::root() + c.in_root) << c.board;
}

TEST(Files, DevListing)
{
    std::vector<std::string> names;
    ASSERT_TRUE(os::list_dir("/dev", names));
    // Checked one by one for presence, so further entries in /dev do no harm.
    for (const char* n : {"tarvos", "i2c-0", "i2c-1", "i2c-2", "ttymxc1"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    }
}

TEST(Usb, NoStickWithoutVxsimUsb)
{
    // With a stick present the failures expected below would not happen, so the test is skipped
    // instead of failing.
    if (vxsim::usb_present())
        GTEST_SKIP() << "VXSIM_USB is set";
    struct stat st;
    EXPECT_EQ(os::stat("/dev/sda", &st), -1);
    EXPECT_EQ(os::stat("/dev/sda1", &st), -1);
    errno = 0;
    EXPECT_EQ(os::mount("/dev/sda1", "/home", "vfat", MS_NOSUID, ""), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Usb, StickIsBoundAtTheMountPoint)
{
    // The stick's folder is made with host calls outside the unit root, so its files can appear on
    // the board only through the mount.
    std::string stick = "/tmp/" + unique("vxsim_stick");
    ::mkdir(stick.c_str(), 0775);
    ::mkdir((stick + "/Quellaron").c_str(), 0775);
    {
        std::ofstream(stick + "/Quellaron/file_list.txt") << "x\n";
    }
    vxsim::power_cycle();
    vxsim::set_usb_folder(stick);  // as VXSIM_USB does at start
    struct stat st;
    ASSERT_EQ(os::stat("/dev/sda", &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    EXPECT_EQ(os::stat("/dev/sda1", &st), 0);
    EXPECT_EQ(os::stat("/dev/sdb", &st), -1);
    std::string mp = "/home/" + unique("usb");
    ASSERT_EQ(os::mkdir(mp.c_str(), 0775), 0);
    ASSERT_EQ(os::mount("/dev/sda1", mp.c_str(), "vfat", MS_NOSUID, ""), 0);
    errno = 0;
    // The mount point is taken, so a second mount is refused, and the first has to stay in force,
    // as the checks below show.
    EXPECT_EQ(os::mount("/dev/sda1", mp.c_str(), "vfat", MS_NOSUID, ""), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(vxsim::usb_mounted());
    EXPECT_EQ(vxsim::usb_mount_point(), mp);
    EXPECT_EQ(os::stat((mp + "/Quellaron/file_list.txt").c_str(), &st), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(os::list_dir(mp.c_str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"Quellaron"});
    EXPECT_EQ(os::umount(mp.c_str()), 0);
    EXPECT_EQ(os::stat((mp + "/Quellaron").c_str(), &st), -1);
    // Succeeds because the directory under the mount is empty again once the stick is unmounted.
    EXPECT_EQ(os::rmdir(mp.c_str()), 0);
    // Nothing but the stick can be mounted.
    EXPECT_EQ(os::mount("proc", "/proc", "proc", 0, nullptr), -1);
    vxsim::set_usb_folder("");
    // The stick has to be gone for later tests too: NoStickWithoutVxsimUsb skips itself while one
    // is present.
    EXPECT_EQ(os::stat("/dev/sda", &st), -1);
    std::remove((stick + "/Quellaron/file_list.txt").c_str());
    ::rmdir((stick + "/Quellaron").c_str());
    ::rmdir(stick.c_str());
}

TEST(Network, Eth0HasTheBoardAddressAndAFixedMac)
{
    ifaddrs* list = nullptr;
    ASSERT_EQ(os::getifaddrs(&list), 0);
    std::string eth0;
    int entries = 0;
    for (ifaddrs* e = list; e; e = e->ifa_next) {
        ++entries;
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (e->ifa_addr && e->ifa_addr->sa_family == AF_INET && std::string(e->ifa_name) == "eth0") {
            char host[NI_MAXHOST];
            ASSERT_EQ(::getnameinfo(e->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST),
                      0);
            eth0 = host;
        }
    }
    // The address was copied into eth0, so the list can be freed before the checks.
    os::freeifaddrs(list);
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(eth0, vxsim::eth0_address());
    unsigned char mac[6];
    ASSERT_EQ(os::get_hw_addr("eth0", mac), 0);
    EXPECT_EQ(mac[0] & 0x03, 0x02);  // locally administered, unicast
    EXPECT_EQ(os::get_hw_addr("wlan0", mac), -1);
}

TEST(Network, BindToTheBoardAddressListensOnTheHostAddress)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The system picks the port, so the client below takes address and port from what getsockname
    // put into real.
    a.sin_port = 0;  // any free port
    ::inet_pton(AF_INET, vxsim::eth0_address().c_str(), &a.sin_addr);
    ASSERT_EQ(os::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 7), 0);
    sockaddr_in real{};
    socklen_t len = sizeof real;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&real), &len), 0);
    char host[64];
    ::inet_ntop(AF_INET, &real.sin_addr, host, sizeof host);
    EXPECT_EQ(std::string(host), vxsim::host_address());
    // Through the seam the firmware sees the board address.
    sockaddr_in seen{};
    // getsockname uses the length as input and output, so it is set again before the second call.
    len = sizeof seen;
    ASSERT_EQ(os::getsockname(s, reinterpret_cast<sockaddr*>(&seen), &len), 0);
    ::inet_ntop(AF_INET, &seen.sin_addr, host, sizeof host);
    EXPECT_EQ(std::string(host), vxsim::eth0_address());
    // A client on the host connects to the host address.
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    // The system completes the connection from the listen queue, so no accept is needed.
    EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&real), sizeof real), 0);
    ::close(c);
    ::close(s);
    EXPECT_FALSE(vxsim::bindings().empty());
}

TEST(System, HostNameAndPoliciesAreRecordedNotApplied)
{
    // Drops any name and policies recorded by earlier tests, because the texts below are compared
    // as a whole.
    vxsim::power_cycle();
    EXPECT_EQ(vxsim::control_command("hostname"), "");
    // 17 is the length without the ending zero.
    ASSERT_EQ(os::sethostname("Quellaron QX-7400", 17), 0);
    EXPECT_EQ(vxsim::hostname(), "Quellaron QX-7400");
    EXPECT_EQ(vxsim::control_command("hostname"), "Quellaron QX-7400");
    char real[256] = {};
    ::gethostname(real, sizeof real - 1);
    EXPECT_NE(std::string(real), "Quellaron QX-7400");

    // Records go by the given name, not by thread: one thread appears here under three names, and
    // the second call for "serial" replaces 10 with 8 in the same place.
    EXPECT_EQ(os::set_thread_policy(pthread_self(), "field_interrupt_thread", SCHED_FIFO, 6), 0);
    EXPECT_EQ(os::set_thread_policy(pthread_self(), "serial", SCHED_FIFO, 10), 0);
    EXPECT_EQ(os::set_thread_policy(pthread_self(), "serial", SCHED_FIFO, 8), 0);
    EXPECT_EQ(os::set_thread_policy(pthread_self(), "stills", SCHED_OTHER, 0), 0);
    // Priority 1000 is outside the 1 to 99 that Linux allows for SCHED_FIFO. The error comes as
    // the return value, in the manner of the pthread calls, and "bad" leaves no record.
    EXPECT_EQ(os::set_thread_policy(pthread_self(), "bad", SCHED_FIFO, 1000), EINVAL);
    EXPECT_EQ(vxsim::control_command("policy"),
              "field_interrupt_thread SCHED_FIFO 6; serial SCHED_FIFO 8; stills SCHED_OTHER 0");
    int policy = -1;
    sched_param p{};
    ::pthread_getschedparam(pthread_self(), &policy, &p);
    EXPECT_EQ(policy, SCHED_OTHER);  // the host thread keeps its class
}

TEST(System, RebootEndsTheProcessWithStatusZero)
{
    // GoogleTest runs the statement in a child process, so the exit ends that child and not the
    // test run. A reboot call that simply returned would fail the test.
    EXPECT_EXIT(os::reboot(RB_AUTOBOOT), ::testing::ExitedWithCode(0), "");
}

}  // namespace
