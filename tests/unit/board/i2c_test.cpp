/*
 * Runs the board's I2C access against a simulated board: a test calls a driver method, then looks
 * at the simulator's log of bus messages, its register contents or the captured console text. The
 * log is shared, so tests clear it just before the calls they want to see. For the clock
 * generator, 16-bit register writes are rebuilt from that log and compared in order with the
 * preamble, plan and postamble lists. Another group spoils a plan file on the host and expects no
 * bus traffic at all. Tests that go through board() share one driver, so its cached clock page
 * carries over between them unless a test sets it first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "unit/case_names.h"
#include "board/si5344_plans.h"
#include "board/system_driver.h"
#include "sim/clock_plans.h"
#include "sim/virtual_board.h"

namespace {

using bytes = std::vector<uint8_t>;

// One driver for the program: building it exports the GPIO lines and opens
// the buses, as the unit does once.
system_driver& board()
{
    // Built on the first call and never deleted, so no driver destructor runs at exit. The capture
    // swallows what the constructor prints. gtest allows one stdout capture at a time, so the
    // first call must not fall inside a test's own capture.
    static system_driver* b = [] {
        testing::internal::CaptureStdout();
        auto* d = new system_driver;
        testing::internal::GetCapturedStdout();
        return d;
    }();
    return *b;
}

// Fixture that brings the shared driver and the simulated chips to a known state before each test
// and gives back removed chips after it.
class I2c : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Forces the construction here, before a test body starts capturing stdout.
        board();
        // Needed before each test, since some tests delete or overwrite a plan file and do not put
        // it back. A failure here is fatal, and gtest then skips the test body.
        ASSERT_TRUE(vxsim::install_placeholder_clock_plans());
        // The receivers and the audio chips answer once out of reset.
        for (int line : {9, 203, 175})
            board().set_gpio(line, 1);
        vxsim::clear_i2c_log();
    }
    void TearDown() override
    {
        // Runs even when a test stopped early at a failed ASSERT, so a chip taken away there does
        // not stay missing for later tests.
        for (int bus = 0; bus < 3; ++bus)
            for (int a : {0x68, 0x4C, 0x4A})
                vxsim::set_i2c_chip_present(bus, a, true);
    }
};

// One driver call and the traffic expected from it. The first message starts with the register
// number: writing 0x55 to register 0x10 gives {0x10, 0x55}, while a read sends the register number
// alone.
struct accessor_case {
    const char* name;
    std::function<void(system_driver&)> call;
    int bus;
    int address;
    bytes written;
    bool reads;  // a one-byte read message follows
};

// The expected buses and addresses are written out, not computed. Several devices share an address
// on different buses: 0x4C is receiver 0 on bus 2, receiver 2 on bus 1 and the codec on bus 0, so
// both bus and address must be compared. For a sub-map of an odd receiver, 0x64 halved is 0x32,
// plus 1 gives 0x33.
TEST_F(I2c, EachAccessorReachesItsBusAndAddress)
{
    // clang-format off
    const accessor_case cases[] = {
        {"rx0", [](system_driver& b) { (void)b.hdmi_rx_write(0, 0x10, 0x55); }, 2, 0x4C, {0x10, 0x55}, false},
        {"rx1", [](system_driver& b) { (void)b.hdmi_rx_write(1, 0x11, 0x56); }, 2, 0x4D, {0x11, 0x56}, false},
        {"rx2", [](system_driver& b) { (void)b.hdmi_rx_write(2, 0x12, 0x57); }, 1, 0x4C, {0x12, 0x57}, false},
        {"rx3", [](system_driver& b) { (void)b.hdmi_rx_write(3, 0x13, 0x58); }, 1, 0x4D, {0x13, 0x58}, false},
        {"rx2 read", [](system_driver& b) { b.hdmi_rx_read(2, 0x6A); }, 1, 0x4C, {0x6A}, true},
        {"rx1 read", [](system_driver& b) { b.hdmi_rx_read(1, 0x6B); }, 2, 0x4D, {0x6B}, true},
        // Sub-maps: the 8-bit map address halved, plus 1 for odd receivers.
        {"rx0 map", [](system_driver& b) { (void)b.hdmi_rx_map_write(0, 0x68, 0x20, 0x01); }, 2, 0x34, {0x20, 0x01}, false},
        {"rx1 map", [](system_driver& b) { (void)b.hdmi_rx_map_write(1, 0x68, 0x21, 0x02); }, 2, 0x35, {0x21, 0x02}, false},
        {"rx2 map", [](system_driver& b) { (void)b.hdmi_rx_map_write(2, 0x64, 0x22, 0x03); }, 1, 0x32, {0x22, 0x03}, false},
        {"rx3 map read", [](system_driver& b) { b.hdmi_rx_map_read(3, 0x64, 0x23); }, 1, 0x33, {0x23}, true},
        {"tx0", [](system_driver& b) { (void)b.hdmi_tx_write(0, 0x41, 0x10); }, 1, 0x39, {0x41, 0x10}, false},
        {"tx1", [](system_driver& b) { (void)b.hdmi_tx_write(1, 0x42, 0x11); }, 1, 0x3D, {0x42, 0x11}, false},
        {"tx2", [](system_driver& b) { (void)b.hdmi_tx_write(2, 0x43, 0x12); }, 2, 0x39, {0x43, 0x12}, false},
        {"tx1 read", [](system_driver& b) { b.hdmi_tx_read(1, 0x42); }, 1, 0x3D, {0x42}, true},
        {"codec", [](system_driver& b) { (void)b.audio_codec_write(0x03, 0x7F); }, 0, 0x4C, {0x03, 0x7F}, false},
        {"dsp", [](system_driver& b) { (void)b.audio_dsp_write(0x05, 0x01); }, 0, 0x4A, {0x05, 0x01}, false},
        {"dsp read", [](system_driver& b) { b.audio_dsp_read(0x06); }, 0, 0x4A, {0x06}, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Cleared per case, so that log[0] below belongs to this call and not to the one before.
        vxsim::clear_i2c_log();
        testing::internal::CaptureStdout();
        c.call(board());
        testing::internal::GetCapturedStdout();
        const auto log = vxsim::i2c_log();
        // Fatal because the checks below index log[0] and, for a read, log[1]. It also catches an
        // extra message.
        ASSERT_EQ(log.size(), c.reads ? 2u : 1u) << c.name;
        EXPECT_EQ(log[0].bus, c.bus) << c.name;
        EXPECT_EQ(log[0].address, c.address) << c.name;
        EXPECT_FALSE(log[0].read) << c.name;
        EXPECT_EQ(log[0].data, c.written) << c.name;
        if (c.reads) {
            EXPECT_TRUE(log[1].read) << c.name;
            EXPECT_EQ(log[1].address, c.address) << c.name;
            EXPECT_EQ(log[1].data.size(), 1u) << c.name;
        }
    }
}

// 0xE3 has its top bit set: read as a signed byte it would come back as -29 instead of 227.
// Starting v at -5 sets its upper bits, so a read that stored only the low byte would not give
// 0xE3 either.
TEST_F(I2c, ReadReturnsTheChipsByteZeroExtended)
{
    ASSERT_TRUE(vxsim::set_i2c_reg(0, 0x4A, 0x06, 0xE3));
    EXPECT_EQ(board().audio_dsp_read(0x06), 0xE3);
    int v = -5;
    EXPECT_TRUE(board().i2c.get_reg(0, 0x4A, 0x06, &v));
    EXPECT_EQ(v, 0xE3);
}

// With the chip gone both calls return false, and each prints two lines with the register in two
// hex digits. The marker 1234 in v shows that a failed read does not store anything.
TEST_F(I2c, FailedTransfersPrintTheirLinesAndLeaveTheDestination)
{
    vxsim::set_i2c_chip_present(0, 0x4A, false);
    int v = 1234;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(board().i2c.get_reg(0, 0x4A, 0x06, &v));
    EXPECT_FALSE(board().i2c.set_reg(0, 0x4A, 0x07, 0x9A));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(out, "i2c Get Register: Unable to get register!\n"
                   "Chan: 0, addr: 0x4a, reg: 0x06\n"
                   "i2c Set Reg: Unable to set register!\n"
                   "Chan: 0, addr: 0x4a, reg: 0x07, value: 0x9a\n");
    // Only the write prints the system's error text.
    EXPECT_THAT(err, testing::StartsWith("Unable to send data: "));
    // The search starts at 1 to step over the match at position 0, so a second error text, such as
    // one from the read, would be found.
    EXPECT_EQ(err.find("Unable to send data", 1), std::string::npos) << err;
    testing::internal::CaptureStdout();
    // This accessor has no separate error result: a caller cannot tell a failed read from a
    // register that holds 0. get_reg can, through its return value.
    EXPECT_EQ(board().audio_dsp_read(0x06), 0) << "a failed read gives 0";
    testing::internal::GetCapturedStdout();
}

// Nothing answers at 0x50, so the four calls return false, yet the log still holds the messages
// that were tried. Register 0x1234 must go out as 0x12, 0x34, ahead of any data.
TEST_F(I2c, SixteenBitFormsSendTheRegisterHighByteFirst)
{
    // No chip of the board has a 16-bit map; what goes on the bus is the test.
    const uint8_t block[40] = {1, 2, 3, 4, 5};
    uint8_t back[40] = {};
    int v = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(board().i2c.set_reg_long(1, 0x50, 0x1234, 0xAB));
    EXPECT_FALSE(board().i2c.get_reg_long(1, 0x50, 0x1234, &v));
    EXPECT_FALSE(board().i2c.set_reg_long_block(1, 0x50, 0x0102, block, 40));
    EXPECT_FALSE(board().i2c.get_reg_long_block(1, 0x50, 0x0102, back, 40));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // A read first sends its register number as a write message, so two sets and two gets leave
    // four writes, in call order.
    std::vector<bytes> writes;
    for (const auto& t : vxsim::i2c_log())
        if (!t.read)
            writes.push_back(t.data);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], (bytes{0x12, 0x34, 0xAB}));
    EXPECT_EQ(writes[1], (bytes{0x12, 0x34}));
    // 40 bytes are asked for and 32 are sent behind the two register bytes, 34 in all. The size is
    // checked fatally before the elements are indexed.
    ASSERT_EQ(writes[2].size(), 2u + 32u) << "a block is cut to 32 bytes";
    EXPECT_EQ(writes[2][0], 0x01);
    EXPECT_EQ(writes[2][1], 0x02);
    EXPECT_EQ(writes[2][2], 1);
    EXPECT_EQ(writes[3], (bytes{0x01, 0x02}));
    // An exact match, including the blank line ahead of the second message. The block forms also
    // print their parameters before the failure, with the cut length 32 and not the 40 passed in.
    EXPECT_EQ(out, "i2c Set Reg Long: Unable to set register!\n"
                   "\ni2c Get Reg Long: Unable to get register!\n"
                   "i2c Set Reg Long Block: Chan: 1, addr: 0x50, reg: 0x0102, length: 32, value[0]: 0x01\n"
                   "i2c Set Reg Long Block: Unable to set register!\n"
                   "i2c Get Reg Long Block: Chan: 1, addr: 0x50, reg: 0x0102, length: 32\n"
                   "i2c Get Reg Long Block: Unable to get register!\n");
    EXPECT_THAT(err, testing::StartsWith("Unable to send data: "));
}

// Uses a driver of its own, because the shared one has already opened its buses.
TEST_F(I2c, ABusThatDidNotOpenFailsEveryTransfer)
{
    i2c_driver d;
    vxsim::set_i2c_bus_present(1, false);
    testing::internal::CaptureStdout();
    d.open();
    const std::string out = testing::internal::GetCapturedStdout();
    // The bus is back before the transfers below, which still fail on bus 1: what counts is the
    // result of open(), and a transfer does not try to open the bus again.
    vxsim::set_i2c_bus_present(1, true);
    EXPECT_THAT(out, testing::HasSubstr("Opened i2c-0 control file - handle: "));
    EXPECT_THAT(out, testing::HasSubstr("Unable to open i2c-1 control file"));
    EXPECT_THAT(out, testing::HasSubstr("Opened i2c-2 control file - handle: "));
    // -1 stands both for a bus that failed to open and for a number outside the range, on either
    // side.
    EXPECT_EQ(d.handle(1), -1);
    EXPECT_EQ(d.handle(3), -1);
    EXPECT_EQ(d.handle(-1), -1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(d.set_reg(1, 0x39, 0x41, 0));
    EXPECT_FALSE(d.set_reg(7, 0x39, 0x41, 0)) << "a bus number outside 0 to 2";
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Unable to send data: "));
    // Bus 0 still works, so one failed open does not spoil the others.
    EXPECT_TRUE(d.set_reg(0, 0x4A, 0x01, 0));
    d.close();
}

// The clock generator, reconstructed from the bus log: page writes to
// register 0x01 set the high byte of every following register write.
struct paged_write {
    // The full 16-bit address, with the page in the high byte and the offset within it in the low
    // byte.
    int reg;
    int value;
    // Compares both members, which lets whole vectors of writes be compared with EXPECT_EQ.
    bool operator==(const paged_write&) const = default;
};

// Page switches are kept apart from register writes, so a test can compare the writes without
// caring where the driver changed page.
struct clock_log {
    std::vector<paged_write> writes;  // 16-bit register writes
    std::vector<int> pages;           // page register writes in order
};

// The argument is the page the chip already holds when the log begins, needed when the driver may
// rightly skip the first page write. With the default of -1, a write ahead of any page write gets
// a negative register number, which matches no expected entry.
clock_log clock_writes(int page = -1)
{
    clock_log r;
    for (const auto& t : vxsim::i2c_log()) {
        // Keeps only two-byte writes to the clock chip, register and value. The one-byte register
        // selection that starts a read is passed over, though the page write before it still
        // counts.
        if (t.bus != 2 || t.address != 0x68 || t.read || t.data.size() != 2)
            continue;
        // For example, {0x01, 0x05} followed by {0x40, 0x01} gives page 0x05 and then the write
        // 0x0540 = 0x01.
        if (t.data[0] == 0x01) {
            page = t.data[1];
            r.pages.push_back(page);
        } else {
            r.writes.push_back({page << 8 | t.data[0], t.data[1]});
        }
    }
    return r;
}

// Copies entries up to the one where both fields are zero. Testing both matters, since an entry
// such as {0x0B25, 0x00} has a zero value and must not end the list. The pointer must not be null
// and the list must have its end entry.
std::vector<paged_write> list_writes(const si5344_reg* list)
{
    std::vector<paged_write> r;
    for (; list->reg || list->value; ++list)
        r.push_back({static_cast<int>(list->reg), static_cast<int>(list->value)});
    return r;
}

// Four writes and one read touch pages 0x0B, 0x05 and 0x00, and just the two changes may show up
// as page writes.
TEST_F(I2c, ClockGeneratorWritesItsPageOnlyWhenItChanges)
{
    board().si5344_set_config(99);  // leaves the page cached at 0x0B
    vxsim::clear_i2c_log();
    EXPECT_TRUE(board().si5344_write_reg(0x0B24, 0xD8));
    EXPECT_TRUE(board().si5344_write_reg(0x0B25, 0x00));
    EXPECT_TRUE(board().si5344_write_reg(0x0540, 0x01));
    EXPECT_TRUE(board().si5344_write_reg(0x0541, 0x02));
    EXPECT_EQ(board().si5344_read_reg(0x0018), vxsim::i2c_reg(2, 0x68, 0x0018));
    // The first two writes come without a page write in the log, so their page has to be passed in
    // to rebuild 0x0B24 and 0x0B25. The final page 0x00 comes from the read of 0x0018.
    const clock_log c = clock_writes(0x0B);
    EXPECT_EQ(c.pages, (std::vector<int>{0x05, 0x00})) << "0x0B is cached; 0x05 and 0x00 are new";
    EXPECT_EQ(c.writes, (std::vector<paged_write>{{0x0B24, 0xD8}, {0x0B25, 0x00}, {0x0540, 0x01}, {0x0541, 0x02}}));
    EXPECT_EQ(vxsim::i2c_reg(2, 0x68, 0x0541), 0x02);
}

// Had the driver remembered page 0x03 after the failed write, the next write to 0x0306 would skip
// the page write and its byte would land at offset 0x06 of whichever page the chip still holds.
TEST_F(I2c, FailedPageWriteIsNotCached)
{
    board().si5344_set_config(99);
    vxsim::set_i2c_chip_present(2, 0x68, false);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(board().si5344_write_reg(0x0305, 0x11));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The failure names register 0x01 with value 0x03, so it was the page write that failed, not
    // the data write to offset 0x05.
    EXPECT_THAT(out, testing::HasSubstr("Chan: 2, addr: 0x68, reg: 0x01, value: 0x03\n"));
    vxsim::set_i2c_chip_present(2, 0x68, true);
    vxsim::clear_i2c_log();
    EXPECT_TRUE(board().si5344_write_reg(0x0306, 0x22));
    EXPECT_EQ(clock_writes().pages, (std::vector<int>{0x03})) << "the page is written again";
    EXPECT_EQ(vxsim::i2c_reg(2, 0x68, 0x0306), 0x22);
}

// The chip keeps the page it last took: a data byte sent after a failed page
// write would land in that page.
TEST_F(I2c, NoDataByteFollowsAFailedPageWrite)
{
    board().si5344_set_config(99);
    vxsim::set_i2c_chip_present(2, 0x68, false);
    vxsim::clear_i2c_log();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(board().si5344_write_reg(0x0305, 0x11));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The log also records messages that no chip answered, so this list shows what the driver
    // tried: the page write alone, without {0x05, 0x11} behind it.
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& t : vxsim::i2c_log())
        if (t.bus == 2 && t.address == 0x68 && !t.read)
            sent.push_back(t.data);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x01, 0x03}}));
}

TEST_F(I2c, SetConfigWritesPreambleWaitsThenPlanAndPostamble)
{
    for (int type : {5, 12}) {
        // Makes the check of the first page meaningful: a driver that relied on its cache would
        // send no page write at the start here.
        EXPECT_TRUE(board().si5344_write_reg(0x0B00, 0));  // page 0x0B cached: the first preamble page
        vxsim::clear_i2c_log();
        const auto t0 = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout();
        board().si5344_set_config(type);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The time covers the whole call and has only a lower bound, so a slow machine does not
        // fail it.
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

        // The expected sequence is 3 preamble, 318 plan and 5 postamble writes, 326 in all,
        // compared in order.
        std::vector<paged_write> want = list_writes(si5344_preamble);
        for (const auto& w : list_writes(vxsim::placeholder_clock_plan(type)))
            want.push_back(w);
        for (const auto& w : list_writes(si5344_postamble))
            want.push_back(w);
        const clock_log c = clock_writes();
        EXPECT_EQ(c.writes, want) << type;
        ASSERT_FALSE(c.pages.empty());
        EXPECT_EQ(c.pages.front(), 0x0B) << "the cache is dropped: the first access writes the page";
    }
    // Neither register is in the preamble or the postamble, so these values in the simulated chip
    // come from the last plan written, type 12.
    EXPECT_EQ(vxsim::i2c_reg(2, 0x68, 0x0018), 0xFF);
    EXPECT_EQ(vxsim::i2c_reg(2, 0x68, 0x0535), 0x01);
}

// Plans exist for types 0 to 13. Any of the other numbers tried here still sends the preamble and
// the postamble, 8 writes, with no plan between them.
TEST_F(I2c, TypeThreeIsAnnouncedAndOutOfRangeTypesWriteOnlyTheFrame)
{
    testing::internal::CaptureStdout();
    board().si5344_set_config(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "si5344_set_config: type: 3\n");
    // 14 is the first number past the last plan, 1000 is far beyond it and -1 lies below the
    // range.
    for (int type : {14, 1000, -1}) {
        vxsim::clear_i2c_log();
        board().si5344_set_config(type);
        std::vector<paged_write> want = list_writes(si5344_preamble);
        for (const auto& w : list_writes(si5344_postamble))
            want.push_back(w);
        // No start page is passed: the configuration begins with a page write of its own, whatever
        // was cached.
        EXPECT_EQ(clock_writes().writes, want) << type;
    }
}

// The plans are board data in files: a plan that is missing or not of the
// chip's shape is announced and the chip is not touched at all.
struct plan_file_case {
    const char* name;
    // Left empty when the file is to be absent altogether.
    std::function<std::string(std::string)> edit;  // the good export in, the file out
    const char* reason;
};

// Cuts behind the newline that precedes the last line starting with 0x:
// "a\n0x01,0x02\n0x03,0x04\n" becomes "a\n0x01,0x02\n". With no such line, npos + 1 wraps to 0 and
// the whole text goes.
std::string drop_last_pair(std::string t)
{
    t.erase(t.rfind("\n0x") + 1);
    return t;
}

// The searched text must occur. If it does not, replace() gets npos and throws std::out_of_range,
// so a case cannot quietly run on an unchanged file.
std::string replace_first(std::string t, const std::string& from, const std::string& to)
{
    t.replace(t.find(from), from.size(), to);
    return t;
}

const plan_file_case plan_file_cases[] = {
    {"missing", nullptr, "si5344_plan_05.csv missing"},
    {"empty", [](std::string) { return std::string(); }, "0 pairs, not 318"},
    {"one_pair_short", drop_last_pair, "317 pairs, not 318"},
    {"one_pair_more", [](std::string t) { return t + "0x0B4A,0x00\n"; }, "more than 318 pairs"},
    {"beyond_the_map", [](std::string t) { return replace_first(t, "0x000B,", "0x0C0B,"); },
     "line 3 names no plan register"},
    {"page_register", [](std::string t) { return replace_first(t, "0x000B,", "0x0201,"); },
     "line 3 names no plan register"},
    {"data_too_wide", [](std::string t) { return replace_first(t, "0x000B,0x", "0x000B,0x1"); },
     "line 3 is not address,data"},
    {"words_after_the_pair", [](std::string t) { return replace_first(t, "\n0x000B,0x97", "\n0x000B,0x97 x"); },
     "line 3 is not address,data"},
    {"overlong_line", [](std::string t) { return std::string(300, ' ') + "\n" + t; }, "line 1 too long"},
};

using case_names::PrintTo;

class PlanFile : public I2c, public ::testing::WithParamInterface<plan_file_case> {};

TEST_P(PlanFile, BadPlanLeavesTheChipAlone)
{
    const plan_file_case& c = GetParam();
    const std::string host = vxsim::host_path(si5344_plan_path(5));
    // Removed in every case; the case without an edit then leaves no file, and the others write a
    // fresh one.
    std::remove(host.c_str());
    if (c.edit) {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << c.edit(vxsim::placeholder_clock_plan_text(5));
    }
    vxsim::clear_i2c_log();
    testing::internal::CaptureStdout();
    board().si5344_set_config(5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("si5344_set_config: plan 5 not loaded: "));
    EXPECT_THAT(out, testing::HasSubstr(c.reason));
    EXPECT_THAT(out, testing::HasSubstr("; clock chip left alone\n"));
    // Not even the preamble may go out, so the file has to be read and checked to its end before
    // the first write. A file one pair short shows its fault only there.
    EXPECT_TRUE(vxsim::i2c_log().empty());
}

// gtest accepts only letters, digits and underscores in these names and needs them unique, hence
// the style of the case names.
INSTANTIATE_TEST_SUITE_P(Files, PlanFile, ::testing::ValuesIn(plan_file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An export as the configuration tool writes it: comments, the column
// header, CR LF line ends.
TEST_F(I2c, PlanFileInTheToolsExportFormIsWritten)
{
    std::string text = "# Si534x/7x/8x/9x Registers Script\r\n#\r\n";
    text += "Address,Data\r\n";
    for (const auto& w : list_writes(vxsim::placeholder_clock_plan(8))) {
        char line[32];
        // Lower-case hex and a space after the comma differ from the placeholder text, so the
        // reader has to accept both spellings.
        std::snprintf(line, sizeof line, "0x%04x, 0x%02x\r\n", w.reg, w.value);
        text += line;
    }
    {
        // Binary mode keeps the CR LF pairs as they are, and the inner scope closes the file
        // before the driver reads it.
        std::ofstream out(vxsim::host_path(si5344_plan_path(8)), std::ios::binary | std::ios::trunc);
        out << text;
    }
    EXPECT_TRUE(board().si5344_write_reg(0x0B00, 0));
    vxsim::clear_i2c_log();
    board().si5344_set_config(8);
    std::vector<paged_write> want = list_writes(si5344_preamble);
    for (const auto& w : list_writes(vxsim::placeholder_clock_plan(8)))
        want.push_back(w);
    for (const auto& w : list_writes(si5344_postamble))
        want.push_back(w);
    // The file was made from the plan in memory, so equal writes show that each pair came through
    // the parser unchanged.
    EXPECT_EQ(clock_writes(0x0B).writes, want);
}

// Checks the tables themselves, without a driver or a bus. Plans must agree in length and in the
// order of their registers, and may differ in value only inside the listed ranges.
TEST(Si5344Plans, ShapeAndTheNamedValues)
{
    EXPECT_EQ(list_writes(si5344_preamble), (std::vector<paged_write>{{0x0B24, 0xD8}, {0x0B25, 0x00}, {0x0540, 0x01}}));
    EXPECT_EQ(
        list_writes(si5344_postamble),
        (std::vector<paged_write>{{0x0514, 0x01}, {0x001C, 0x01}, {0x0540, 0x00}, {0x0B24, 0xDB}, {0x0B25, 0x02}}));
    EXPECT_EQ(vxsim::placeholder_clock_plan(-1), nullptr);
    si5344_plan plan;
    std::string why;
    EXPECT_FALSE(si5344_read_plan(14, &plan, &why));
    EXPECT_EQ(vxsim::placeholder_clock_plan(14), nullptr);
    const auto first = list_writes(vxsim::placeholder_clock_plan(0));
    ASSERT_EQ(first.size(), 318u);
    EXPECT_EQ(first.front().reg, 0x000B);
    EXPECT_EQ(first.back().reg, 0x0B4A);
    // Where the plans may differ.
    const std::pair<int, int> ranges[] = {{0x0018, 0x001A}, {0x002C, 0x0060}, {0x009A, 0x00AA}, {0x012B, 0x012E},
                                          {0x0208, 0x025F}, {0x0305, 0x0316}, {0x0508, 0x0536}, {0x0804, 0x0804},
                                          {0x0949, 0x094A}, {0x0A03, 0x0A05}, {0x0B44, 0x0B4A}};
    // Entry i becomes true once any plan has another value there than plan 0.
    std::vector<bool> differs(318, false);
    for (int t = 0; t < 14; ++t) {
        const auto p = list_writes(vxsim::placeholder_clock_plan(t));
        ASSERT_EQ(p.size(), 318u) << t;
        // Index 318 is the end entry, right behind the 318 pairs.
        EXPECT_EQ(vxsim::placeholder_clock_plan(t)[318].reg, 0u);
        EXPECT_EQ(vxsim::placeholder_clock_plan(t)[318].value, 0u);
        for (size_t i = 0; i < p.size(); ++i) {
            // Comparing values by index is valid only if every plan names the same register at the
            // same place.
            ASSERT_EQ(p[i].reg, first[i].reg) << t << " " << i;
            if (p[i].value != first[i].value)
                differs[i] = true;
        }
    }
    int count = 0;
    for (size_t i = 0; i < differs.size(); ++i) {
        if (!differs[i])
            continue;
        ++count;
        bool inside = false;
        for (const auto& r : ranges)
            inside = inside || (first[i].reg >= r.first && first[i].reg <= r.second);
        EXPECT_TRUE(inside) << std::hex << first[i].reg;
    }
    // Both ends of a range count as inside. The exact total also catches a change of the tables
    // that stays within the ranges.
    EXPECT_EQ(count, 95);
}

}  // namespace
