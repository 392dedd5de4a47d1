// The file command thread and the system save: its order of work and the
// reboot, saves that fail and must not reboot, a full mailbox, a unit killed
// in the middle of saves, and the network settings file.
//
// A reboot ends the process on the virtual board, so those runs happen in a
// child process whose console goes to a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "board/file_io.h"
#include "board/item_changes.h"
#include "sim/virtual_board.h"
#include "tests/unit/store/store_fixture.h"

using namespace store_test;
using vfcd = vxproc_file_command_driver;
using memory_files::network_words;

namespace {

// VXSIM_ROOT must be set in the environment: std::getenv gives null otherwise, and a std::string
// cannot be built from null.
std::string host_root() { return std::getenv("VXSIM_ROOT"); }

// A file that cannot be opened gives no lines at all, so a check that some text is absent also
// holds on a log that was never written. Pair such a check with one for a line that must be there.
std::vector<std::string> lines_of(const std::string& host_file)
{
    std::ifstream in(host_file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Runs body in a child with its console in log; the child's exit status,
// -1 when it did not end within the timeout (it is then killed).
int run_child(const std::string& log, const std::function<void()>& body, int timeout_ms = 20000)
{
    // Output still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // A reboot inside body ends the process here with its own status. Status 42 therefore
        // means that body returned. The flush is needed because _exit writes out no buffers; it
        // also keeps the child from running the test program's exit handlers.
        body();
        std::fflush(nullptr);
        _exit(42);
    }
    // Only the sleeps are counted, so the default of 20000 ms is 4000 looks, 5 ms apart, and the
    // real wait is a little longer.
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        int status = 0;
        // A child ended by a signal gives -2, which keeps a crash apart from the -1 of a timeout.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

// Message 13 in a fresh unit, then fields until the child ends or gives up.
void system_save_child(int reboot, const std::function<void(memory_unit&)>& prepare)
{
    memory_unit u;
    u.start();
    // Runs after start() has returned and before the message is posted, so the words and faults it
    // sets are in place when the save begins.
    prepare(u);
    post_message(msg_save_system_memory, reboot);
    // Gives the save at least half a second, 500 fields with 1 ms of sleep after each. With a
    // reboot the process ends inside this loop; without one the loop runs out and run_child
    // reports 42.
    for (int i = 0; i < 500; ++i) {
        u.field();
        usleep(1000);
    }
}

// Finds the first line equal to text as a whole. The result is lines.size() when there is none, so
// callers test for presence with "less than size" and for absence with "equal to size".
size_t index_of(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text)
            return i;
    return lines.size();
}

}  // namespace

// The child saves with a static network whose address, mask and gateway are all zero. The parent
// then checks the order of the console lines and reads back the files the child left.
TEST(SystemSave, WritesNetworkFileSystemMemoryAndNamesThenReboots)
{
    const std::string log = host_root() + "/system_save.log";
    const int status = run_child(log, [] {
        system_save_child(1, [](memory_unit& u) {
            u.state->system.video_standard = 5;
            u.state->system.network = {1, 0, 0, 0, 0, 0};
        });
    });
    ASSERT_EQ(status, 0) << "the reboot ends the unit with status 0";

    const std::vector<std::string> lines = lines_of(log);
    const std::vector<std::string> order = {"Saving network config",
                                            "Writing static mode default",
                                            "Protocol Style: Writing mem, size: 25",
                                            "file_command_proc: file_save_mem with fsync",
                                            "Finished write",
                                            "Doing System Reboot!"};
    // Holds the place of the text found before. Other lines may stand between two texts, but none
    // of the texts may first appear ahead of its predecessor.
    size_t at = 0;
    for (const std::string& text : order) {
        const size_t i = index_of(lines, text);
        ASSERT_LT(i, lines.size()) << "missing: " << text;
        EXPECT_GE(i, at) << text << " out of order";
        at = i;
    }
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 is a test for a prefix. As this is the last line, nothing was printed
    // after the reboot.
    EXPECT_EQ(lines.back().rfind("vxsim: reboot", 0), 0u) << lines.back();

    switcher_state image{};
    int st = 0;
    ASSERT_TRUE(memory_files::vxmem_read((mems + "/system.mem").c_str(), image, st));
    EXPECT_EQ(image.system.video_standard, 5);
    // The filled-in static defaults travel in the saved memory.
    EXPECT_EQ(static_cast<uint32_t>(image.system.network.address), 0xC0A80165u);
    EXPECT_EQ(static_cast<uint32_t>(image.system.network.mask), 0xFFFFFF00u);
    EXPECT_EQ(static_cast<uint32_t>(image.system.network.gateway), 0xC0A801FEu);
    EXPECT_EQ(read_file(mems + "/input_names.mem").size(), 576u);
    const std::vector<unsigned char> config = read_file(memory_files::network_config_path);
    const std::string text(config.begin(), config.end());
    // The newline is part of the match, so nothing may follow the gateway on its line.
    EXPECT_NE(text.find("IPv4 = 192.168.1.101/255.255.255.0/192.168.1.254\n"), std::string::npos) << text;
}

TEST(SystemSave, WithoutTheRebootFlagTheUnitGoesOn)
{
    const std::string log = host_root() + "/system_save_no_reboot.log";
    const int status = run_child(log, [] { system_save_child(0, [](memory_unit&) {}); });
    // The reboot would have given 0; 42 shows that the unit ran through all its fields.
    EXPECT_EQ(status, 42);
    const std::vector<std::string> lines = lines_of(log);
    // Proves that the save ran and the log was written, without which the absence check on the
    // next line would mean nothing.
    EXPECT_LT(index_of(lines, "Finished write"), lines.size());
    EXPECT_EQ(index_of(lines, "Doing System Reboot!"), lines.size());
    EXPECT_TRUE(exists(mems + "/system.mem"));
}

// A save that cannot be written: its temporary cannot be made, or the
// rename over the old file fails after the pairs were written.
struct failed_save_case {
    // Becomes both part of the log's file name and the test's name, where GoogleTest takes only
    // letters, digits and underscores.
    const char* name;
    // With nullptr the path ends in "none", which is never created.
    const char* blocker;  // a folder made in the way, or nullptr
    const char* fault;    // a call the board fails (sim/faults.h), or nullptr
};
// GoogleTest finds this by the argument's type. Without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const failed_save_case& c, std::ostream* os) { *os << c.name; }

class FailedSystemSave : public ::testing::TestWithParam<failed_save_case> {};

// Each case breaks the save at a different step, and all must end alike: status 42, the refusal
// line on the console and no names file.
TEST_P(FailedSystemSave, DoesNotReboot)
{
    const std::string log = host_root() + "/failed_" + GetParam().name + ".log";
    const std::string blocker = mems + "/" + (GetParam().blocker ? GetParam().blocker : "none");
    const int status = run_child(log, [&] {
        system_save_child(1, [&](memory_unit&) {
            if (GetParam().fault != nullptr)
                vxsim::fault(GetParam().fault);
            if (GetParam().blocker == nullptr)
                return;
            // A file cannot be renamed over a folder, so a folder called system.mem makes the
            // final rename fail. The file put inside keeps a plain rmdir from clearing it out of
            // the way.
            os::mkdir(blocker.c_str(), 0775);
            FILE* f = os::fopen((blocker + "/keep").c_str(), "wb");
            if (f != nullptr)
                std::fclose(f);
        });
    });
    EXPECT_EQ(status, 42) << "no reboot after a failed save";
    const std::vector<std::string> lines = lines_of(log);
    EXPECT_EQ(index_of(lines, "Doing System Reboot!"), lines.size());
    EXPECT_LT(index_of(lines, "System memory not saved: no reboot"), lines.size());
    EXPECT_FALSE(exists(mems + "/input_names.mem")) << "names follow only a saved memory";
    // In the blocked case this path is the folder itself, so only the other cases can ask whether
    // a memory file was left.
    if (GetParam().blocker == nullptr) {
        EXPECT_FALSE(exists(mems + "/system.mem")) << "the memory goes only with its names";
    }
    // The file goes first because rmdir takes only an empty folder. Cases without a blocker have
    // nothing here to remove.
    os::unlink((blocker + "/keep").c_str());
    os::rmdir(blocker.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSystemSave,
                         ::testing::Values(failed_save_case{"temporary_blocked", nullptr, "create 1 EACCES system.mem"},
                                           failed_save_case{"rename_blocked", "system.mem", nullptr},
                                           failed_save_case{"rename_failed", nullptr, "rename 1 EIO system.mem"},
                                           failed_save_case{"names_rename_failed", nullptr,
                                                            "rename 1 EIO input_names.mem"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, FailedUserSaveReportsFailureAndKeepsTheOldFileAndBit)
{
    // The word serves as a marker: 4 goes into the good save and 5 into the failing one, so a file
    // that was overwritten would differ from the copy kept in old.
    set_state_word(*state, 274, 4);
    ASSERT_EQ(request(8, vfcd::command_save), vfcd::result_done);
    const std::vector<unsigned char> old = read_file(mems + "/vx008.mem");
    // Its temporary cannot be made.
    ASSERT_EQ(vxsim::fault("create 1 EACCES vx008.mem"), "ok");
    set_state_word(*state, 274, 5);
    EXPECT_EQ(request(8, vfcd::command_save), vfcd::result_failed);
    // Cleared before the checks, so that the fault cannot reach later file calls.
    vxsim::fault("clear");
    EXPECT_EQ(read_file(mems + "/vx008.mem"), old);
    // The old file is still there to recall, so its bit must stay set.
    EXPECT_TRUE(bit(block(), 8));
}

TEST_F(Store, SaveIntoAFullMailboxLeavesNoFileBehind)
{
    // A message nobody takes fills the mailbox.
    for (int i = 0; i < vxproc_message_handler::capacity; ++i)
        ASSERT_TRUE(post_message(msg_unused_21));
    // The save has to fail as a whole: no memory file, no temporary, no bit set and no mailbox
    // handle still in use.
    EXPECT_EQ(request(5, vfcd::command_save), vfcd::result_failed);
    EXPECT_FALSE(exists(mems + "/vx005.mem"));
    EXPECT_FALSE(exists(mems + "/vx005.mem.tmp"));
    EXPECT_FALSE(bit(block(), 5));
    EXPECT_EQ(mailbox_handles::in_use(), 0);
}

// A child saves the same memory over and over with two values in turn and is killed at an
// arbitrary moment. After each kill the file must read as complete and hold one of the two values.
TEST(KilledUnit, RestartsWithACompleteOldOrNewMemory)
{
    constexpr uint32_t old_value = 0x0101, new_value = 0x0202;
    {
        // Leaves a complete file before the first round, since a child may be killed before its
        // first save ends. The unit is stopped before the forks because a fork copies only the
        // calling thread, and locks held by others would stay held in the child.
        memory_unit u;
        u.start();
        set_state_word(*u.state, 274, old_value);
        ASSERT_EQ(u.request(5, vfcd::command_save), vfcd::result_done);
        u.stop();
    }
    // The fixed seed gives the same delays on every run, though where a kill lands within a save
    // still depends on scheduling.
    std::mt19937 random(12345);
    for (int round = 0; round < 15; ++round) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open("/dev/null", O_WRONLY);
            dup2(fd, 1);
            memory_unit u;
            vxproc_message_handler::initialise();
            u.state = std::make_unique<switcher_state>();
            // The controls are built on the state's address, so the state has to exist first.
            u.controls = std::make_unique<CTarvos_Control>(u.state.get());
            u.state->system.auto_save = 0;
            u.restart();
            // Has no end of its own, so the child never runs on into the parent's code; only the
            // kill stops it. Round 0 writes 0x0202, round 1 writes 0x0101, and so on.
            for (uint32_t i = 0;; ++i) {
                set_state_word(*u.state, 274, (i & 1) != 0 ? old_value : new_value);
                u.request(5, vfcd::command_save);
            }
        }
        // Between 2 and just under 32 ms, so kills can fall before, during or between saves.
        usleep(2000 + random() % 30000);
        // SIGKILL cannot be caught, so the child gets no chance to tidy up. The wait that follows
        // makes sure it is gone before its file is read.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        switcher_state image{};
        int st = 0;
        ASSERT_TRUE(memory_files::vxmem_read((mems + "/vx005.mem").c_str(), image, st))
            << "round " << round << ": the memory file is torn";
        // Which save came last is unknown, so both values are right; a third would mean contents
        // that no save wrote.
        const uint32_t v = state_word(image, 274);
        ASSERT_TRUE(v == old_value || v == new_value) << "round " << round << ": " << v;
    }
    // The restarted unit recalls it.
    memory_unit u;
    vxproc_message_handler::initialise();
    u.state = std::make_unique<switcher_state>();
    u.controls = std::make_unique<CTarvos_Control>(u.state.get());
    u.restart();
    // This state is new and has saved nothing, so the bit has to come from what restart() found on
    // disk.
    EXPECT_TRUE(bit(u.block(), 5));
    EXPECT_EQ(u.request(5, vfcd::command_load), vfcd::result_done);
    const uint32_t v = state_word(*u.state, 274);
    EXPECT_TRUE(v == old_value || v == new_value) << v;
    u.stop();
}

// ---- network settings file ---------------------------------------------------------------

struct network_case {
    const char* name;
    // The words are mode, address, mask and gateway. Mode 1 is static; the cases with 0 and 7 both
    // give dhcp and leave the other words as they were.
    network_words in;
    const char* ipv4_line;
    network_words out;
};
void PrintTo(const network_case& c, std::ostream* os) { *os << c.name; }

class NetworkConfig : public ::testing::TestWithParam<network_case> {};

TEST_P(NetworkConfig, StaticDefaultsAndTheIpv4Line)
{
    const network_case& c = GetParam();
    // A copy, because the defaults are filled in place and the case itself is constant.
    network_words w = c.in;
    memory_files::apply_network_defaults(w);
    EXPECT_EQ(w.address, c.out.address);
    EXPECT_EQ(w.mask, c.out.mask);
    EXPECT_EQ(w.gateway, c.out.gateway);
    const std::string text = memory_files::network_config_text(w);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // getline counts no empty line after a final newline, so the count is nine with or without it.
    // That is why the last character is checked separately below.
    ASSERT_EQ(lines.size(), 9u) << text;
    EXPECT_EQ(lines[0], "[service_default_ethernet]");
    EXPECT_EQ(lines[1], "Type = ethernet");
    EXPECT_EQ(lines[2], c.ipv4_line);
    EXPECT_EQ(lines[3], "IPv6 = auto");
    EXPECT_EQ(lines[4].rfind("Nameservers = ", 0), 0u);
    EXPECT_EQ(lines[8].rfind("HOSTNAME=", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkConfig,
    ::testing::Values(network_case{"all_zero",
                                   {1, 0, 0, 0},
                                   "IPv4 = 192.168.1.101/255.255.255.0/192.168.1.254",
                                   {1, 0xC0A80165, 0xFFFFFF00, 0xC0A801FE}},
                      network_case{"address_zero_overrides_mask_and_gateway",
                                   {1, 0, 0xFFFF0000, 0x0A000001},
                                   "IPv4 = 192.168.1.101/255.255.255.0/192.168.1.254",
                                   {1, 0xC0A80165, 0xFFFFFF00, 0xC0A801FE}},
                      network_case{"class_a_without_gateway",
                                   {1, 0x0A000005, 0xFF000000, 0},
                                   "IPv4 = 10.0.0.5/255.0.0.0/10.0.0.254",
                                   {1, 0x0A000005, 0xFF000000, 0x0A0000FE}},
                      network_case{"mask_missing",
                                   {1, 0x0A010203, 0, 0x0A010201},
                                   "IPv4 = 10.1.2.3/255.255.255.0/10.1.2.1",
                                   {1, 0x0A010203, 0xFFFFFF00, 0x0A010201}},
                      network_case{"everything_given",
                                   {1, 0xAC100A0B, 0xFFFFF000, 0xAC100001},
                                   "IPv4 = 172.16.10.11/255.255.240.0/172.16.0.1",
                                   {1, 0xAC100A0B, 0xFFFFF000, 0xAC100001}},
                      // Longer than /24: .254 would lie outside the subnet.
                      network_case{"slash_28",
                                   {1, 0xC0A80A15, 0xFFFFFFF0, 0},
                                   "IPv4 = 192.168.10.21/255.255.255.240/192.168.10.30",
                                   {1, 0xC0A80A15, 0xFFFFFFF0, 0xC0A80A1E}},
                      network_case{"slash_25_upper_half",
                                   {1, 0xC0A80A85, 0xFFFFFF80, 0},
                                   "IPv4 = 192.168.10.133/255.255.255.128/192.168.10.254",
                                   {1, 0xC0A80A85, 0xFFFFFF80, 0xC0A80AFE}},
                      network_case{"slash_30",
                                   {1, 0xC0A80A05, 0xFFFFFFFC, 0},
                                   "IPv4 = 192.168.10.5/255.255.255.252/192.168.10.6",
                                   {1, 0xC0A80A05, 0xFFFFFFFC, 0xC0A80A06}},
                      network_case{"dhcp_leaves_words_alone", {0, 0, 0, 0}, "IPv4 = dhcp", {0, 0, 0, 0}},
                      network_case{"odd_mode_is_dhcp", {7, 0x0A000005, 0, 0}, "IPv4 = dhcp", {7, 0x0A000005, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, SystemSaveLeavesTheLiveNetworkWordsAsTheyAre)
{
    // Static mode with zero words makes the save fill in defaults. They belong in what is written,
    // and the live words must still read zero afterwards.
    state->system.network = {1, 0, 0, 0, 0, 0};
    ASSERT_EQ(internal(1000, vfcd::command_save), vfcd::result_done);
    EXPECT_EQ(state->system.network.address, 0);
    EXPECT_EQ(state->system.network.gateway, 0);
    EXPECT_TRUE(exists(memory_files::network_config_path));
    EXPECT_FALSE(exists(std::string(memory_files::network_config_path) + ".tmp"));
}

// A delete whose removal of the name file fails names that file, not the
// memory file, and leaves the memory whole.
TEST_F(Store, AFailedDeleteNamesTheFileThatFailed)
{
    ASSERT_EQ(request(5, vfcd::command_save), vfcd::result_done);
    // Gives the memory a name file, so that the delete has a second file to remove.
    write_bytes(mems + "/vx005.name", std::vector<unsigned char>(36, 0));
    // The fault is on a rename, yet it makes the delete fail: the delete moves the name file
    // before it is gone for good.
    ASSERT_EQ(vxsim::fault("rename 1 EIO vx005.name"), "ok");
    testing::internal::CaptureStdout();
    const int32_t result = request(5, vfcd::command_delete);
    const std::string out = testing::internal::GetCapturedStdout();
    vxsim::fault("clear");
    EXPECT_EQ(result, vfcd::result_failed);
    // The newline closes the match right after the file name, so the message must end there.
    EXPECT_NE(out.find("Can't delete file " + mems + "/vx005.name\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Can't delete file " + mems + "/vx005.mem"), std::string::npos) << out;
    EXPECT_TRUE(exists(mems + "/vx005.mem"));
    EXPECT_TRUE(bit(block(), 5));
}

// A delete and a recall of a memory that another writer holds wait in the
// block, field after field, without the field waiting; once it is free
// they are done.
TEST_F(Store, CommandsForAHeldMemoryWaitInTheBlockUntilItIsFree)
{
    ASSERT_EQ(request(5, vfcd::command_save), vfcd::result_done);
    // A record makes the recall settle the item first, so it needs the lock.
    for (const int32_t command : {vfcd::command_load, vfcd::command_delete}) {
        SCOPED_TRACE(command);
        // Kept behind a pointer so that the lock can be let go in the middle of the round with
        // reset().
        auto hold = std::make_unique<items::item_lock>("mems/vx005", mems, items::lock_wait::bounded());
        ASSERT_TRUE(hold->held());
        write_bytes(mems + "/.vxcommit-vx005", std::vector<unsigned char>{'x'});
        // Written straight into the block, so that the test itself decides how many fields pass
        // while the lock is held.
        block().number = 5;
        block().command = command;
        for (int i = 0; i < 5; ++i)
            field();
        EXPECT_EQ(block().command, command) << "kept for a later field";
        EXPECT_EQ(block().busy, 1);
        // From here nothing stands in the way, and the waiting command must finish without being
        // written again.
        hold.reset();
        ASSERT_TRUE(settle());
        EXPECT_EQ(block().result, vfcd::result_done);
    }
    // The recall comes first in the list because the delete takes the file away for good.
    EXPECT_FALSE(exists(mems + "/vx005.mem"));
}
