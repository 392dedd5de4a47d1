// The bounded reads and durable rewrites of board/file_io against files of
// the virtual board's root: devices, pipes, folders and oversized files are
// refused without being read, and a failed rewrite keeps the old file; and
// the item changes and locks of board/item_changes over them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <thread>

#include "board/file_io.h"
#include "board/item_changes.h"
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
        vxsim::fault("clear");
        std::error_code ec;
        fs::remove_all(host(dir_), ec);
    }
    // The names in the folder, sorted.
    // The folder's files but an item's lock file kept beside it (where the
    // lock folder failed to make one), which stays for good as that one does.
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(host(dir_)))
            if (e.path().filename().string().rfind(".vxlock-", 0) != 0)
                n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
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
        {"small", read_result::ok},           {"zero", read_result::not_regular}, {"pipe", read_result::not_regular},
        {"folder", read_result::not_regular}, {"big", read_result::too_large},    {"absent", read_result::missing},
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

// A full disk: the flush of the temporary fails.
TEST_F(FileIo, AFailedRewriteKeepsTheOldFileAndReportsIt)
{
    put("settings", "old");
    ASSERT_EQ(vxsim::fault("fsync 1 ENOSPC -settings"), "ok");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file_io::write_file_durably(at("settings"), "new contents", 12));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't write file " + at("settings")), std::string::npos) << out;
    EXPECT_EQ(content("settings"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"settings"}) << "nothing left behind";

    EXPECT_TRUE(file_io::write_file_durably(at("settings"), "new contents", 12));
    EXPECT_EQ(content("settings"), "new contents");
    EXPECT_EQ(names(), std::vector<std::string>{"settings"});
}

TEST_F(FileIo, TwoFilesGoInPlaceOnlyWhenBothWereWritten)
{
    put("a", "old a");
    put("b", "old b");
    ASSERT_EQ(vxsim::fault("fsync 1 ENOSPC -file-b"), "ok");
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
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

// Two writers of one file never share a temporary.
TEST_F(FileIo, EachWriterHasTemporariesOfItsOwn)
{
    file_io::durable_file a, b;
    ASSERT_TRUE(a.open(at("still012.pic"), "import"));
    ASSERT_TRUE(b.open(at("still012.pic"), "still"));
    EXPECT_NE(a.temporary(), b.temporary());
    for (const file_io::durable_file* f : {&a, &b}) {
        const std::string name = f->temporary().substr(dir_.size() + 1);
        EXPECT_EQ(name.rfind(".vxtmp-", 0), 0u) << name;
        EXPECT_TRUE(file_io::is_temporary_name(name)) << name;
    }
    EXPECT_NE(a.temporary().find("-import-still012.pic"), std::string::npos) << a.temporary();
    // Only names the unit makes are its temporaries.
    for (const char* n : {"still012.pic", ".vxtmp-", ".vxtmp-12-x", ".vxtmp-x-still-a", ".vxtmp-1--a", ".upload_policy",
                          ".vxcommit-3-still"})
        EXPECT_FALSE(file_io::is_temporary_name(n)) << n;
}

// A temporary's name tells start-up its writer: a running writer's are
// spared by it, earlier software's carry no process.
TEST_F(FileIo, ATemporarysNameTellsItsWriter)
{
    file_io::durable_file f;
    ASSERT_TRUE(f.open(at("still012.pic"), "still"));
    file_io::temporary_name t;
    ASSERT_TRUE(file_io::parse_temporary(f.temporary().substr(dir_.size() + 1), t)) << f.temporary();
    EXPECT_EQ(t.pid, static_cast<long>(::getpid()));
    EXPECT_EQ(t.who, os::process_identity(::getpid()));
    const struct {
        const char* name;
        bool ok;
        long pid;
        const char* who;
    } cases[] = {
        {".vxtmp-12.3.ab12-still-a.pic", true, 12, "ab12"},
        {".vxtmp-12.3-still-a.pic", true, 12, ""},
        {".vxtmp-12-still-a.pic", true, 12, ""},
        {".vxtmp-12.3.-still-a.pic", false, 0, ""},
        {".vxtmp-12.-still-a.pic", false, 0, ""},
        {".vxtmp-12.3.ab-still-", false, 0, ""},
        {".vxtmp-12.3.ab-still-x/y", false, 0, ""},
        {"a.pic.tmp", false, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_io::parse_temporary(c.name, t), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(t.pid, c.pid) << c.name;
            EXPECT_EQ(t.who, c.who) << c.name;
        }
    }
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
    items::remove_temporaries(dir_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Removed unfinished write " + at("vx005.mem.tmp")), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(host(at("vx005.mem.tmp"))));
    EXPECT_EQ(content("vx005.mem"), "whole");
    EXPECT_EQ(content("notes.tmpx"), "kept");
}

// ---- item changes ------------------------------------------------------------------------

// The item of these tests: "p" and "m" (a picture and its thumbnail), and
// "x", which the old item has and the new one drops.
class ItemChange : public FileIo {
protected:
    // The old item alone in the folder, whatever an earlier step left.
    void old_item()
    {
        for (const std::string& n : names())
            fs::remove(host(at(n)));
        put("p", "old p");
        put("m", "old m");
        put("x", "old x");
    }
    // The new item, committed; false with the reason when it did not go in.
    bool change(std::string& why)
    {
        items::item_change c("test/item", "test");
        for (const char* n : {"p", "m"}) {
            file_io::durable_file* f = c.stage(at(n));
            if (f == nullptr) {
                why = std::string("cannot stage ") + n;
                return false;
            }
            std::fputs((std::string("new ") + n).c_str(), f->file());
        }
        c.drop(at("x"));
        return c.commit(why, items::lock_wait::bounded());
    }
    // "old", "new", "gone" (nothing left), or what the folder holds when it
    // is none of them.
    std::string which()
    {
        const std::vector<std::string> n = names();
        if (n.empty())
            return "gone";
        if (n == std::vector<std::string>{"m", "p", "x"} && content("p") == "old p" && content("m") == "old m" &&
            content("x") == "old x")
            return "old";
        if (n == std::vector<std::string>{"m", "p"} && content("p") == "new p" && content("m") == "new m")
            return "new";
        std::string s;
        for (const std::string& name : n)
            s += name + "=" + content(name) + "; ";
        return s;
    }
    // What the next start-up does to the folder; its console lines.
    std::string start_up()
    {
        testing::internal::CaptureStdout();
        items::recover_items(dir_);
        items::remove_temporaries(dir_);
        return testing::internal::GetCapturedStdout();
    }
    // `work` in a child process under `fault`, which may end it as a power
    // cut would; the child's wait status (exit 0 when work succeeded).
    int in_child(const std::string& fault, const std::function<bool()>& work)
    {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            vxsim::fault(fault);
            ::_exit(work() ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            ADD_FAILURE() << "no child: " << std::strerror(errno);
        return status;
    }
    // `work` on the old item, cut at each of its file calls in turn until it
    // runs to the end, with a start-up after each cut: the folder is the old
    // item or `after`, the end a finished `work` leaves. The ends the cuts left.
    std::set<std::string> cut_at_each_step(const std::function<bool()>& work, const std::string& after)
    {
        std::set<std::string> seen;
        for (int step = 1; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            old_item();
            const int status = in_child("any " + std::to_string(step) + " cut " + dir_, work);
            const std::string out = start_up();
            const std::string now = which();
            if (now != "old" && now != after) {
                ADD_FAILURE() << now << "\n" << out;
                break;
            }
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(now, after) << "a change that reports success is in";
                break;
            }
            seen.insert(now);
            if (out.find("Finished the change of test/item") != std::string::npos) {
                EXPECT_EQ(now, after);
            }
        }
        return seen;
    }
};

// A call of the change that fails, at each of its steps in turn: the change
// reports it and the old item stays, or it reports success and the new item
// is in; nothing of the unit's own is left in the folder.
TEST_F(ItemChange, AFailureAtAnyStepLeavesTheOldItemOrReportsTheNewOne)
{
    int failed = 0;
    for (int step = 1; step < 40; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        old_item();
        ASSERT_EQ(vxsim::fault("any " + std::to_string(step) + " EIO " + dir_), "ok");
        std::string why;
        testing::internal::CaptureStdout();
        const bool ok = change(why);
        testing::internal::GetCapturedStdout();
        const bool hit = vxsim::fault("") == "none";
        vxsim::fault("clear");
        // An old file or the record that could not be removed after a
        // change that went in is the next start-up's to remove.
        if (ok)
            start_up();
        EXPECT_EQ(which(), ok ? "new" : "old") << why;
        if (!ok) {
            EXPECT_FALSE(why.empty());
            ++failed;
        }
        if (!hit)
            break;  // the change needs fewer calls: every one has failed once
    }
    EXPECT_GT(failed, 5);
}

// The unit ended at each step of a change in turn (a power cut), then
// started again: start-up finishes the change or puts the old item back,
// and removes everything else the change had made.
TEST_F(ItemChange, ACutAtAnyStepEndsAsTheOldItemOrTheNewOneAfterStartUp)
{
    const std::set<std::string> seen = cut_at_each_step(
        [&] {
            std::string why;
            return change(why);
        },
        "new");
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"})) << "cuts before and after the point of no return";
}

// A delete (a change that only drops) cut at each step in turn: after the
// start-up every file of the item is there, or none is.
TEST_F(ItemChange, ADeleteCutAtAnyStepLeavesAllOrNoneOfTheItem)
{
    const std::set<std::string> seen = cut_at_each_step(
        [&] {
            items::item_change c("test/item", "delete");
            for (const char* n : {"p", "m", "x"})
                c.drop(at(n));
            std::string why;
            return c.commit(why, items::lock_wait::bounded());
        },
        "gone");
    EXPECT_EQ(seen, (std::set<std::string>{"old", "gone"}));
}

// A change cut after its first new file went in, and then the start-up
// that undoes it cut at each of its own steps in turn: the next start-up
// still ends with the old item.
TEST_F(ItemChange, AStartUpCutWhileItUndoesAChangeIsUndoneByTheNext)
{
    for (int step = 1; step < 30; ++step) {
        SCOPED_TRACE("start-up cut at step " + std::to_string(step));
        old_item();
        // The change, cut at its second rename into place (after the drop's move aside).
        ASSERT_TRUE(WIFSIGNALED(in_child("rename 3 cut " + dir_, [&] {
            std::string why;
            (void)change(why);
            return true;
        })));
        // Its output is not captured: a cut child would leave the capture's file.
        const bool cut = WIFSIGNALED(in_child("any " + std::to_string(step) + " cut " + dir_, [&] {
            items::recover_items(dir_);
            items::remove_temporaries(dir_);
            return true;
        }));
        start_up();
        EXPECT_EQ(which(), "old");
        if (!cut)
            break;
    }
}

// A failure, and another while the change is undone: the record stays, and
// the item's next change settles it before it goes on.
TEST_F(ItemChange, AChangeThatCouldNotBeUndoneIsSettledByTheNextOne)
{
    old_item();
    ASSERT_EQ(vxsim::fault("rename 2 EIO " + dir_), "ok");
    ASSERT_EQ(vxsim::fault("rename 3 EIO " + dir_), "ok");
    std::string why;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(change(why));
    testing::internal::GetCapturedStdout();
    vxsim::fault("clear");
    EXPECT_NE(why.find("put back before it is read or changed again"), std::string::npos) << why;
    EXPECT_EQ(content("p"), "old p");
    EXPECT_EQ(content("m"), "old m");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(change(why)) << why;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Put back the old test/item"), std::string::npos) << out;
    EXPECT_EQ(which(), "new");
}

// Start-up leaves alone what is not the unit's: a record that does not
// check out names nothing that is removed, and other dot files stay.
TEST_F(ItemChange, StartUpTouchesOnlyTheUnitsOwnNames)
{
    old_item();
    put(".vxcommit-7-import", "vxcommit 1 test/item\nput .vxtmp-8-import-p p -\nend 00000000\n");
    put(".vxtmp-8-import-p", "half");
    put(".upload_policy", "a user's");
    put(".vxtmp-notes", "a user's");
    const std::string out = start_up();
    EXPECT_NE(out.find("Removed unfinished commit record"), std::string::npos) << out;
    EXPECT_EQ(names(), (std::vector<std::string>{".upload_policy", ".vxtmp-notes", "m", "p", "x"}));
    EXPECT_EQ(content("p"), "old p");
}

// Two writers of one item at once: each commit is whole, the item ends as
// the later one's.
TEST_F(ItemChange, TwoWritersOfOneItemTakeTurns)
{
    old_item();
    std::vector<std::thread> writers;
    std::atomic<int> done{0};
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int k = 0; k < 50; ++k) {
                items::item_change c("test/item", w == 0 ? "a" : "b");
                for (const char* n : {"p", "m"}) {
                    file_io::durable_file* f = c.stage(at(n));
                    ASSERT_NE(f, nullptr);
                    std::fputs((std::string(w == 0 ? "a" : "b") + std::to_string(k)).c_str(), f->file());
                }
                std::string why;
                EXPECT_TRUE(c.commit(why, items::lock_wait::bounded())) << why;
                // Picture and thumbnail always of one commit (read between
                // two commits).
                std::string p, m;
                {
                    items::item_lock between("test/item", items::lock_wait::bounded());
                    p = content("p");
                    m = content("m");
                }
                EXPECT_EQ(p, m);
            }
            ++done;
        });
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"m", "p", "x"}));
}

}  // namespace
