/*
 * Tests loading a bitstream file into a simulated FPGA, from opening the file to the status read
 * on its pins. Files are written under the simulator's host path, then passed by name to
 * load_fpga, which checks them and makes up to ten attempts, or opened here and given to
 * program_fpga for a single pass. The outcome is judged from the console lines, the logged block
 * writes, the pin levels and the simulator's configuration state. A status of 3 means success.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "board_fixture.h"
#include "sim/bitstream_format.h"

using board_test::board;
using board_test::BoardTest;
namespace bs = vxsim::bitstream;

namespace {

// Replaces any earlier file of that name. The assertion ends only this helper, so after a failed
// write the calling test carries on, with the failure recorded.
void write_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(vxsim::host_path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

// Block writes carry the bitstream payload, so this list shows what was sent and how it was split.
// In each record the data field holds the first word of the block.
std::vector<vxsim::RequestRecord> blocks()
{
    std::vector<vxsim::RequestRecord> out;
    for (const auto& r : vxsim::request_log())
        if (r.kind == vxsim::Request::write_block)
            out.push_back(r);
    return out;
}

// Starts with both FPGAs unconfigured, so a configured state seen in a test must come from its own
// load. Teardown marks them configured again, leaving the simulator as a running board would have
// it.
class Loader : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        vxsim::set_fpga_configured(0, false);
        vxsim::set_fpga_configured(1, false);
    }
    void TearDown() override
    {
        vxsim::set_fpga_configured(0, true);
        vxsim::set_fpga_configured(1, true);
    }
};

// Checks a load from end to end: the file is accepted, one attempt is enough, the simulator
// recognises the version, and both status pins read high, which makes status 3.
TEST_F(Loader, GoodStreamProgramsTheFpgaAtTheFirstAttempt)
{
    const auto& unit_file = bs::files[1];
    write_file("good.bit", bs::file_bytes(unit_file.fpga, unit_file.variant, unit_file.version));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(board().load_fpga("good.bit", 1, 0));
    const std::string out = testing::internal::GetCapturedStdout();

    const auto state = vxsim::fpga_config(1);
    EXPECT_TRUE(state.configured) << state.state << " " << state.error;
    EXPECT_EQ(state.version, unit_file.version);
    EXPECT_EQ(board().get_fpga_status(1), 3);
    EXPECT_THAT(out, testing::HasSubstr("Starting FPGA Programming: attempt: 1\n"));
    EXPECT_THAT(out, testing::HasSubstr("Loading FPGA Data - Mode: 0\n"));
    EXPECT_THAT(out, testing::HasSubstr("FPGA Progamming done!"));
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("attempt: 2")));
    EXPECT_THAT(out, testing::HasSubstr("get fgpa status: Init: 1, Done: 1\n"));
    // Pin sequence left behind: mode 0, line 18 low, PROG high.
    EXPECT_EQ(vxsim::gpio_output_level(0), 0);
    EXPECT_EQ(vxsim::gpio_output_level(110), 1);
    EXPECT_EQ(vxsim::gpio_output_level(18), 0);
    EXPECT_EQ(vxsim::gpio_output_level(37), 1);
    // The payload went in blocks of at most 2048 words, 100 finishing words
    // after the pass and 100 after the attempts.
    const auto b = blocks();
    ASSERT_FALSE(b.empty());
    for (const auto& r : b) {
        EXPECT_LE(r.count, 2048u);
        EXPECT_EQ(r.address, 1u << 20);
    }
    // Counts only single 32-bit writes of all ones to FPGA 1. Payload words with that value travel
    // in block requests and do not disturb the total.
    unsigned finishing = 0;
    for (const auto& r : vxsim::request_log())
        if (r.kind == vxsim::Request::write && r.address == (1u << 20) && r.access32 == 1 && r.data == 0xFFFFFFFFu)
            ++finishing;
    EXPECT_EQ(finishing, 200u);
    EXPECT_FALSE(vxproc_fpga_lock_held());
}

// The three files of a unit root, as tools/make_bitstream writes them.
TEST_F(Loader, EveryUnitBitstreamProgramsItsFpga)
{
    for (const auto& unit_file : bs::files) {
        // Both are cleared on each round. Otherwise the FPGA loaded in the round before would
        // still count as configured and fail the check on the other one, found by flipping the
        // index between 0 and 1.
        vxsim::set_fpga_configured(0, false);
        vxsim::set_fpga_configured(1, false);
        write_file(unit_file.name, bs::file_bytes(unit_file.fpga, unit_file.variant, unit_file.version));
        EXPECT_TRUE(board().load_fpga(unit_file.name, static_cast<int>(unit_file.fpga), 0)) << unit_file.name;
        const auto state = vxsim::fpga_config(unit_file.fpga);
        EXPECT_TRUE(state.configured) << unit_file.name << ": " << state.error;
        EXPECT_EQ(state.version, unit_file.version) << unit_file.name;
        EXPECT_EQ(state.variant, unit_file.variant) << unit_file.name;
        EXPECT_FALSE(vxsim::fpga_config(unit_file.fpga ^ 1u).configured) << unit_file.name;
    }
}

// A missing file does not end the attempts early: the open is tried and reported ten times. The
// final status check still runs afterwards, and no payload is sent.
TEST_F(Loader, MissingFileFailsTenTimes)
{
    std::remove(vxsim::host_path("absent.bit").c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(board().load_fpga("absent.bit", 0, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    size_t n = 0;
    // Each search resumes one character past the previous match, so the same line is not counted
    // twice.
    for (size_t p = out.find("FPGA File (absent.bit) not found!\n"); p != std::string::npos;
         p = out.find("FPGA File (absent.bit) not found!\n", p + 1))
        ++n;
    EXPECT_EQ(n, 10u);
    EXPECT_THAT(out, testing::HasSubstr("Checking finish status"));
    EXPECT_THAT(out, testing::HasSubstr("get fgpa status: Init: 0, Done: 0\n"));
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
}

// A link to an endless device would never end the search for the first
// 0xFF; a file far larger than any stream would take hours over the tries.
TEST_F(Loader, RefusesWhatIsNoStreamFileWithoutReadingIt)
{
    const std::string link = vxsim::host_path("endless.bit");
    // A link left by an earlier run would make symlink fail, so it is removed first.
    std::remove(link.c_str());
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    const std::string huge = vxsim::host_path("huge.bit");
    {
        // Only creates the file, because truncate needs an existing one to extend.
        std::ofstream out(huge, std::ios::binary | std::ios::trunc);
    }
    // The limit is 128 MiB, or 134217728 bytes. One byte more is the smallest size that must be
    // refused, and it is the number quoted in the expected message.
    ASSERT_EQ(::truncate(huge.c_str(), (128ll << 20) + 1), 0);  // sparse: no 0xFF anywhere

    struct refused {
        const char* name;
        const char* line;
    };
    for (const refused& r : {refused{"endless.bit", "FPGA File (endless.bit) is not a regular file\n"},
                             refused{"huge.bit", "FPGA File (huge.bit) too large: 134217729 bytes\n"}}) {
        vxsim::reset_request_counts();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(board().load_fpga(r.name, 0, 0));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_THAT(out, testing::HasSubstr(r.line));
        // Refusal comes before the first attempt, so neither the attempt line nor a block write
        // may appear, and the status stays 0.
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("Starting FPGA Programming")));
        EXPECT_EQ(vxsim::request_counts().write_block, 0u);
        EXPECT_EQ(board().get_fpga_status(0), 0);
    }
    std::remove(link.c_str());
    std::remove(huge.c_str());
}

// A file without any 0xFF is no bitstream whatever its size (below the cap):
// it is refused once, with the reason, before any programming pass, and
// the start-up then stops trying.
TEST_F(Loader, FileWithoutSyncByteIsRefusedOnceBeforeAnyPass)
{
    const std::string zeros = vxsim::host_path("zeros.bit");
    {
        std::ofstream out(zeros, std::ios::binary | std::ios::trunc);
    }
    // 100 MiB is under the 128 MiB limit, so the size check lets the file through and the refusal
    // must come from the search for 0xFF.
    ASSERT_EQ(::truncate(zeros.c_str(), 100ll << 20), 0);  // 100 MiB of zeros, sparse
    write_file("text.bit", std::vector<uint8_t>(300, 0x41));
    struct refused {
        const char* name;
        const char* line;
    };
    for (const refused& r :
         {refused{"zeros.bit",
                  "FPGA File (zeros.bit) has no sync byte (0xFF) in its first 1048576 bytes: not a bitstream\n"},
          refused{"text.bit", "FPGA File (text.bit) has no sync byte (0xFF): not a bitstream\n"}}) {
        vxsim::reset_request_counts();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(board().load_fpga(r.name, 0, 0));
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t first = out.find(r.line);
        EXPECT_NE(first, std::string::npos) << out;
        // Searching again from just past the first match must find nothing, which shows that the
        // refusal was not repeated for ten attempts.
        EXPECT_EQ(out.find(r.line, first + 1), std::string::npos) << "said once";
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("Starting FPGA Programming")));
        EXPECT_THAT(out, testing::Not(testing::HasSubstr("FPGA Programming failed")));
        EXPECT_EQ(vxsim::request_counts().write_block, 0u);
        // Sets this kind of failure apart from a failed attempt, so a caller can tell that trying
        // the same file again is pointless.
        EXPECT_TRUE(board().stream_refused());
    }
    std::remove(zeros.c_str());
}

// Still bounded when handed an endless file already open.
TEST_F(Loader, SearchForTheFirstFFIsBounded)
{
    // Passing an open handle straight to program_fpga bypasses the file checks in load_fpga, so
    // the pass needs a bound of its own. Without one this test would never return.
    FILE* f = std::fopen("/dev/zero", "rb");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_NE(board().program_fpga(f, 0, 0), 3);
    testing::internal::GetCapturedStdout();
    std::fclose(f);
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
}

// One damaged stream and the status it must end with. The name also becomes part of the file name
// and of the test name, so it must be unique and use only characters valid in both.
struct bad_case {
    const char* name;
    bs::Fault fault;
    const char* status;  // a stream that started well leaves INIT high: status 1
};
void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }
class BadStream : public Loader, public ::testing::WithParamInterface<bad_case> {};

// A file that has a sync byte but does not configure the FPGA is worth retrying, unlike a refused
// one. The output must therefore reach attempt 10, stop there, and report the expected status
// without ever reporting 3.
TEST_P(BadStream, FailsAllTenAttempts)
{
    // One file per case: the cases run side by side in one unit root.
    const std::string name = std::string("bad_") + GetParam().name + ".bit";
    write_file(name, bs::file_bytes(1, 0, 0x0201, 64, GetParam().fault));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(board().load_fpga(name.c_str(), 1, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("Starting FPGA Programming: attempt: 10\n"));
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("attempt: 11")));
    EXPECT_THAT(out, testing::HasSubstr(std::string("FPGA Programming failed, status: ") + GetParam().status + "\n"));
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("FPGA Programming failed, status: 3")));
    EXPECT_FALSE(vxsim::fpga_config(1).configured);
}

// Only the stream with bad magic leaves INIT low, for status 0. The other three get far enough to
// raise INIT but not DONE, for status 1.
INSTANTIATE_TEST_SUITE_P(Faults, BadStream,
                         ::testing::Values(bad_case{"corrupt", bs::Fault::corrupt, "1"},
                                           bad_case{"wrong_fpga", bs::Fault::wrong_fpga, "1"},
                                           bad_case{"truncated", bs::Fault::truncated, "1"},
                                           bad_case{"bad_magic", bs::Fault::bad_magic, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pass over a hand-made file, looking at what reached the kernel driver.
TEST_F(Loader, SynchronisesAfterTheFirstFFAndDropsThreeBytes)
{
    // Filler without any 0xFF, so the search has to pass over 100 bytes before it finds the sync
    // byte.
    std::vector<uint8_t> bytes(100, 0x11);
    bytes.push_back(0xFF);  // offset 100
    for (int i = 0; i < 3; ++i)
        bytes.push_back(0x22);  // 101 to 103: dropped
    for (uint8_t b : {0x01, 0x02, 0x04, 0x08})
        bytes.push_back(b);  // 104 to 107: first word
    // The counter wraps every 256 bytes and so contains further 0xFF bytes. These are payload, and
    // only the first 0xFF in the file may be taken as the sync point.
    for (int i = 0; i < 2048 * 4; ++i)
        bytes.push_back(static_cast<uint8_t>(i));  // 2048 more words
    bytes.push_back(0x33);                         // trailing piece of 3 bytes: not sent
    bytes.push_back(0x33);
    bytes.push_back(0x33);
    write_file("sync.bit", bytes);

    FILE* f = std::fopen(vxsim::host_path("sync.bit").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    (void)board().program_fpga(f, 1, 0);  // what went to the FPGA is the test
    std::fclose(f);

    const auto b = blocks();
    // After the dropped bytes there are 4 + 8192 bytes, or 2049 words, which split into a full
    // block of 2048 and a block of one. The three trailing bytes do not make a word.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].count, 2048u);
    EXPECT_EQ(b[1].count, 1u);
    // The bytes 01, 02, 04, 08 in their converted form. Had one byte too many or too few been
    // dropped, this word would differ.
    EXPECT_EQ(b[0].data, 0x20108040u);
    // 8192 is a multiple of 256, so the last four counter bytes are FC to FF, and they make up the
    // single word of the second block.
    EXPECT_EQ(b[1].data, fpga_config_word(0xFC, 0xFD, 0xFE, 0xFF));
}

// Calls the pass directly, where load_fpga would have refused the file earlier. The pass itself
// must also end without success and without sending a word.
TEST_F(Loader, FileWithoutFFSendsNothing)
{
    write_file("nosync.bit", std::vector<uint8_t>(5000, 0x5A));
    FILE* f = std::fopen(vxsim::host_path("nosync.bit").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(board().program_fpga(f, 0, 0), 3);
    std::fclose(f);
    EXPECT_EQ(vxsim::request_counts().write_block, 0u);
}

// INIT is bit 0 and DONE is bit 1, so INIT low with DONE high gives 2. The table covers the four
// combinations.
TEST_F(Loader, StatusIsInitOrDoneShifted)
{
    struct pins {
        int init, done, status;
    };
    for (const pins p : {pins{0, 0, 0}, pins{1, 0, 1}, pins{0, 1, 2}, pins{1, 1, 3}}) {
        vxsim::gpio_drive(167, p.init);
        vxsim::gpio_drive(33, p.done);
        EXPECT_EQ(board().get_fpga_status(1), p.status);
    }
    vxsim::gpio_release(167);
    vxsim::gpio_release(33);
}

TEST_F(Loader, ResetPulseGoesLowThenHigh)
{
    // A first pulse brings the line to its resting high level before counting. The second must
    // then write it exactly twice and leave it high.
    board().reset_fpgas(1);
    const unsigned before = vxsim::gpio_write_count(176);
    board().reset_fpgas(1);
    EXPECT_EQ(vxsim::gpio_write_count(176) - before, 2u);
    EXPECT_EQ(vxsim::gpio_output_level(176), 1);
}

}  // namespace
