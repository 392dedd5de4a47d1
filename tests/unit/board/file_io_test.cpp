// The bounded reads and durable rewrites of board/file_io against files of
// the virtual board's root: devices, pipes, folders and oversized files are
// refused without being read, and a failed rewrite keeps the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "board/file_io.h"
#include "platform/os.h"
#include "sim/virtual_board.h"
#include "unit/guarded_pipe.h"

namespace fs = std::filesystem;
using file_io::read_result;

namespace {

class FileIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxsim::ensure_started();
        dir_ = "/file_io_" + std::to_string(::getpid());
        fs::remove_all(host(dir_));
        fs::create_directories(host(dir_));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(host(dir_), ec);
    }
    static fs::path host(const std::string& board_path) { return vxsim::host_path(board_path); }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& text) const
    {
        std::ofstream(host(at(name)), std::ios::binary | std::ios::trunc) << text;
    }
    std::string content(const std::string& name) const
    {
        std::ifstream in(host(at(name)), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
};

TEST_F(FileIo, ReadsOnlyARegularFileWithinItsBound)
{
    put("small", "twelve bytes");
    fs::create_symlink("/dev/zero", host(at("zero")));
    ASSERT_EQ(::mkfifo(host(at("pipe")).c_str(), 0644), 0);  // an open would block for good
    fs::create_directories(host(at("folder")));
    {
        std::ofstream(host(at("big")), std::ios::binary);
    }
    fs::resize_file(host(at("big")), 100u << 20);  // sparse
    struct {
        const char* name;
        read_result want;
    } cases[] = {
        {"small", read_result::ok},       {"zero", read_result::not_regular},
        {"pipe", read_result::not_regular}, {"folder", read_result::not_regular},
        {"big", read_result::too_large},   {"absent", read_result::missing},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(file_io::read_file(at(c.name).c_str(), 4096, out), c.want) << c.name;
        EXPECT_EQ(out, c.want == read_result::ok ? "twelve bytes" : "") << c.name;
        read_result why = read_result::ok;
        FILE* f = file_io::open_for_reading(at(c.name).c_str(), 4096, why);
        EXPECT_EQ(why, c.want) << c.name;
        EXPECT_EQ(f != nullptr, c.want == read_result::ok) << c.name;
        if (f != nullptr)
            std::fclose(f);
    }
    std::string out;
    EXPECT_EQ(file_io::read_file(at("small").c_str(), 11, out), read_result::too_large);
    EXPECT_EQ(file_io::describe("/x", read_result::not_regular, 1), "/x: not a regular file");
    EXPECT_EQ(file_io::describe("/x", read_result::too_large, 4096), "/x: larger than 4096 bytes");
}

// What the reader is given is what was checked, it never waits to get it,
// and it blocks as a file's descriptor does; links only when asked.
TEST_F(FileIo, OpensWithoutWaitingAndHandsOnlyARegularFileOn)
{
    put("small", "twelve bytes");
    fs::create_symlink(host(at("small")), host(at("link")));
    fs::create_symlink("/dev/zero", host(at("zero")));
    unit_test::guarded_pipe pipe(host(at("pipe")));
    ASSERT_TRUE(pipe.made());
    fs::create_directories(host(at("folder")));
    struct {
        const char* name;
        file_io::links links;
        read_result want;
    } cases[] = {
        {"small", file_io::links::refuse, read_result::ok},
        {"link", file_io::links::follow, read_result::ok},
        {"link", file_io::links::refuse, read_result::not_regular},
        {"zero", file_io::links::follow, read_result::not_regular},
        {"pipe", file_io::links::follow, read_result::not_regular},
        {"pipe", file_io::links::refuse, read_result::not_regular},
        {"folder", file_io::links::follow, read_result::not_regular},
        {"absent", file_io::links::refuse, read_result::missing},
    };
    for (const auto& c : cases) {
        read_result why = read_result::failed;
        const int fd = file_io::open_regular(at(c.name).c_str(), 4096, why, c.links);
        EXPECT_EQ(why, c.want) << c.name;
        EXPECT_EQ(fd >= 0, c.want == read_result::ok) << c.name;
        if (fd < 0)
            continue;
        EXPECT_EQ(os::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name << ": still non-blocking";
        char buf[16];
        EXPECT_EQ(os::read(fd, buf, sizeof buf), 12) << c.name;
        os::close(fd);
    }
    EXPECT_FALSE(pipe.released()) << "a reader waited on the pipe";
}

// A name that turns into a pipe between any check and the open: no reader
// waits on it, and each read is the file or a refusal.
TEST_F(FileIo, ANameSwappedForAPipeNeverHoldsAReader)
{
    put("other", "the file");
    unit_test::guarded_pipe pipe(host(at("name")), std::chrono::seconds(20));
    ASSERT_TRUE(pipe.made());
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = host(at("name")).string(), b = host(at("other")).string();
        while (!stop.load())
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int files = 0, refused = 0;
    for (int i = 0; i < 3000 && !pipe.released(); ++i) {
        std::string out;
        read_result why = file_io::read_file(at("name").c_str(), 4096, out);
        if (why == read_result::ok && out == "the file")
            ++files;
        else if (why == read_result::not_regular)
            ++refused;
        read_result how = read_result::ok;
        if (FILE* f = file_io::open_for_reading(at("name").c_str(), 4096, how)) {
            std::fclose(f);
            ++files;
        } else if (how == read_result::not_regular) {
            ++refused;
        }
    }
    stop.store(true);
    swapper.join();
    EXPECT_FALSE(pipe.released()) << "a reader waited on the pipe";
    EXPECT_GT(files, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(FileIo, ARefusalIsSaidClearly)
{
    unit_test::guarded_pipe pipe(host(at("pipe")));
    ASSERT_TRUE(pipe.made());
    testing::internal::CaptureStdout();
    EXPECT_EQ(file_io::open_reported(at("pipe").c_str()), nullptr);
    EXPECT_LT(file_io::open_reported_fd(at("absent").c_str(), false), 0);
    EXPECT_LT(file_io::open_reported_fd(at("absent").c_str()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, at("pipe") + ": not a regular file\nCan't open file " + at("absent") + ", error = 2\n");
}

TEST_F(FileIo, LinesAreBounded)
{
    const std::string text = "one\n\ntwo three\nfour";
    std::size_t pos = 0;
    std::string line;
    bool too_long = false;
    std::vector<std::string> lines;
    while (file_io::next_line(text, pos, 8, line, too_long))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", ""}));
    EXPECT_TRUE(too_long);  // "two three" is nine bytes: one more than the bound
    pos = 0;
    lines.clear();
    while (file_io::next_line(text, pos, 10, line, too_long))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two three", "four"}));
    EXPECT_FALSE(too_long);
}

// A full disk: the temporary lands on /dev/full, every write to it fails.
TEST_F(FileIo, AFailedRewriteKeepsTheOldFileAndReportsIt)
{
    put("settings", "old");
    fs::create_symlink("/dev/full", host(at("settings.tmp")));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file_io::write_file_durably(at("settings"), "new contents", 12));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't write file " + at("settings")), std::string::npos) << out;
    EXPECT_EQ(content("settings"), "old");
    EXPECT_FALSE(fs::exists(fs::symlink_status(host(at("settings.tmp")))));

    EXPECT_TRUE(file_io::write_file_durably(at("settings"), "new contents", 12));
    EXPECT_EQ(content("settings"), "new contents");
    EXPECT_FALSE(fs::exists(host(at("settings.tmp"))));
}

TEST_F(FileIo, TwoFilesGoInPlaceOnlyWhenBothWereWritten)
{
    put("a", "old a");
    put("b", "old b");
    fs::create_symlink("/dev/full", host(at("b.tmp")));
    file_io::durable_file a, b;
    ASSERT_TRUE(a.open(at("a")));
    std::fputs("new a", a.file());
    ASSERT_TRUE(a.close_temporary());
    ASSERT_TRUE(b.open(at("b")));
    std::fputs("new b", b.file());
    EXPECT_FALSE(b.close_temporary());
    a.abandon();
    EXPECT_EQ(content("a"), "old a");
    EXPECT_EQ(content("b"), "old b");
    EXPECT_FALSE(fs::exists(host(at("a.tmp"))));
}

// A temporary the caller named and wrote (an upload): flushed, renamed, and
// the folder flushed, in that order of use.
TEST_F(FileIo, ACommittedTemporaryIsFlushedWithItsFolderAndTakesThePlace)
{
    put("names", "old");
    const std::string temp = at(".upload1.7");
    const int fd = os::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(os::write(fd, "new", 3), 3);
    const unsigned before = vxsim::fsync_count();
    EXPECT_TRUE(file_io::commit_temporary(fd, temp, at("names")));
    EXPECT_EQ(vxsim::fsync_count() - before, 2u) << "the file, then its folder";
    EXPECT_EQ(content("names"), "new");
    EXPECT_FALSE(fs::exists(host(temp)));
}

TEST_F(FileIo, ATemporaryThatCannotTakeThePlaceIsRemoved)
{
    fs::create_directories(host(at("names/inside")));
    const std::string temp = at(".write3");
    const int fd = os::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(os::write(fd, "new", 3), 3);
    errno = 0;
    EXPECT_FALSE(file_io::commit_temporary(fd, temp, at("names")));
    EXPECT_EQ(errno, EISDIR) << "errno of the rename, not of the clean-up";
    EXPECT_FALSE(fs::exists(host(temp)));
    EXPECT_TRUE(fs::is_directory(host(at("names/inside"))));
}

TEST_F(FileIo, StartUpRemovesWhatACutLeftBehind)
{
    put("vx005.mem.tmp", "half a memory");
    put("vx005.mem", "whole");
    put("notes.tmpx", "kept");
    testing::internal::CaptureStdout();
    file_io::remove_temporaries(dir_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Removed unfinished write " + at("vx005.mem.tmp")), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(host(at("vx005.mem.tmp"))));
    EXPECT_EQ(content("vx005.mem"), "whole");
    EXPECT_EQ(content("notes.tmpx"), "kept");
}

}  // namespace
