// The kernel driver "/dev/tarvos" and the FPGA register models, driven
// through os:: as the firmware drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "board_io.h"

using namespace simtest;

namespace {

// Sends register, block and field requests to the simulated driver and compares the answers with
// vxsim's own view of registers, pages, frame store, counts and request log. Much of it rests on a
// two-step protocol: a write to the address port sets an FPGA's address register, and the
// data-port request after it acts on what that selects. The model and the log belong to the
// process, not to a descriptor, so SetUp power-cycles before it opens the one that the tests
// share. The later tests use the log to compare two routes, several descriptors or several
// threads.
class KernelDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxsim::set_field_mode(vxsim::FieldMode::stepped);  // no paced fields in between
        vxsim::power_cycle();
        fd = open_tarvos();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a bad
        // descriptor; TearDown still runs.
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { os::close(fd); }
    int fd = -1;
};

TEST_F(KernelDriver, OpensAsADeviceNode)
{
    struct stat st;
    ASSERT_EQ(os::stat("/dev/tarvos", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    vxsim::set_kernel_driver_present(false);
    // Cleared first, so that ENOENT can only come from this open.
    errno = 0;
    EXPECT_EQ(os::open("/dev/tarvos", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    // Presence is a setting of the simulator, not of the descriptor, so it is put back for the
    // tests that follow in this process.
    vxsim::set_kernel_driver_present(true);
}

TEST_F(KernelDriver, RegisterRoundTripThroughBothPorts)
{
    // Addresses count 16-bit units, hence twice the word index: 2 * 15 = 30 selects word 15, and
    // 30 is the data in the first log record below.
    write_reg(fd, 1, 2 * 15, 0x12345678);  // word 15 of Reg1
    EXPECT_EQ(vxsim::fpga_word(1, 15), 0x12345678u);
    EXPECT_EQ(read_reg(fd, 1, 2 * 15), 0x12345678u);
    write_reg(fd, 0, 2 * 956, 0x00C0FFEE);  // last word of Reg0
    EXPECT_EQ(read_reg(fd, 0, 2 * 956), 0x00C0FFEEu);
    EXPECT_EQ(vxsim::fpga_word(1, 956), 0u);  // FPGAs are separate
    // A 16-bit data write keeps the low half only.
    write_addr(fd, 1, 2 * 16);
    write_data(fd, 1, 0xABCD1234, false);
    EXPECT_EQ(vxsim::fpga_word(1, 16), 0x1234u);
    // A single data write leaves the address register at 32. A block write moves it on by two per
    // word, as the next test checks.
    EXPECT_EQ(vxsim::fpga_address_register(1), 2u * 16);

    vxsim::RequestCounts c = vxsim::request_counts();
    // write_reg makes two writes, read_reg one write and one read: 2 + 1 + 2 + 1, plus write_addr
    // and write_data, gives 8 writes and 2 reads. The fpga_word queries are not requests and are
    // not counted.
    EXPECT_EQ(c.write, 8u);
    EXPECT_EQ(c.read, 2u);
    EXPECT_EQ(vxsim::requests_text(), "write=8 read=2 write_block=0 read_block=0 field=0");
    auto log = vxsim::request_log();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[0].kind, vxsim::Request::write);
    // The FPGA number sits from bit 20 up and the port below it: 0 is the address port, 0x10000
    // the data port.
    EXPECT_EQ(log[0].address, (1u << 20) | 0u);
    EXPECT_EQ(log[0].data, 30u);
    EXPECT_EQ(log[1].address, (1u << 20) | 0x10000u);
    EXPECT_EQ(log[1].access32, 1u);
    vxsim::reset_request_counts();
    EXPECT_EQ(vxsim::request_counts().write, 0u);
    EXPECT_TRUE(vxsim::request_log().empty());
}

TEST_F(KernelDriver, Block8065WordsLandAtWords0To8064)
{
    vxsim::set_fpga_configured(1, true, 0x0201);
    std::vector<uint32_t> image(8065);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = 0xA0000000u + uint32_t(i);
    write_addr(fd, 1, 0);
    // write_block cuts the image into requests of at most 2048 words: 8065 = 3 * 2048 + 1921, so
    // four of them.
    ASSERT_EQ(write_block(fd, 1, image.data(), image.size()), 0);
    EXPECT_EQ(vxsim::fpga_words(1), image);
    EXPECT_EQ(vxsim::fpga_address_register(1), 2u * 8065);
    auto log = vxsim::request_log();
    std::vector<uint32_t> counts;
    for (auto& r : log) {
        if (r.kind == vxsim::Request::write_block) {
            counts.push_back(r.count);
            // The address has no offset for the later pieces. They land behind one another because
            // the piece before has advanced the address register.
            EXPECT_EQ(r.address, 1u << 20);
        }
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{2048, 2048, 2048, 1921}));
    EXPECT_EQ(vxsim::request_counts().write_block, 4u);

    // A block read from the address register gives the words back.
    write_addr(fd, 1, 2 * 100);
    // Static, so the data starts zeroed: a request that filled nothing would fail against
    // image[100] = 0xA0000064.
    static fpga_block_request rd;
    rd.address = 1u << 20;
    rd.count = 10;
    ASSERT_EQ(os::ioctl(fd, ioctl_fpga_read_block, &rd), 0);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(rd.data[i], image[100 + i]);
    EXPECT_EQ(vxsim::request_counts().read_block, 1u);
}

TEST_F(KernelDriver, BadRequestsAreRefused)
{
    // The model has FPGAs 0 and 1, so number 2 is the first invalid one.
    fpga_access_request r{2u << 20, 0, 0};
    errno = 0;
    EXPECT_EQ(os::ioctl(fd, ioctl_fpga_write, &r), -1);
    EXPECT_EQ(errno, EINVAL);
    r = {(1u << 20) | 0x20000u, 0, 0};
    EXPECT_EQ(os::ioctl(fd, ioctl_fpga_write, &r), -1);
    static fpga_block_request b;
    b.address = 0;
    // One word over the largest block; 2048 is accepted in the block test above. A count of zero
    // is refused too, not taken as an empty success.
    b.count = 2049;
    EXPECT_EQ(os::ioctl(fd, ioctl_fpga_write_block, &b), -1);
    b.count = 0;
    EXPECT_EQ(os::ioctl(fd, ioctl_fpga_write_block, &b), -1);
    errno = 0;
    EXPECT_EQ(os::ioctl(fd, 0x1234, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(os::ioctl(fd, ioctl_fpga_proc_cleaup, nullptr), 0);
    EXPECT_EQ(vxsim::request_counts().cleanup, 1u);
    // FPGA 2, port 0x20000, the counts 2049 and 0, and the unknown request 0x1234 make five. The
    // cleanup request succeeds and has its own count.
    EXPECT_EQ(vxsim::request_counts().rejected, 5u);
}

TEST_F(KernelDriver, DirectPagesAreKeptPerFpga)
{
    // the FPGA register layer: direct page write on FPGA 1, page 0x8000, register 0, data 2.
    vxsim::reset_request_counts();
    // A direct write takes four requests: address 0xc000, the page number as data, address 0x8000
    // plus the register, then the value.
    page_select(fd, 1, 0x8000);
    direct_write(fd, 1, 0, 2);
    auto log = vxsim::request_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].data, 0xc000u);
    EXPECT_EQ(log[1].data, 0x8000u);
    EXPECT_EQ(log[1].access32, 0u);
    // The same number as in record 1 in another role: there it is the page, here the direct
    // address of register 0, 0x8000 + 0.
    EXPECT_EQ(log[2].data, 0x8000u);
    EXPECT_EQ(log[3].data, 2u);
    EXPECT_EQ(vxsim::fpga_transceiver_reset(1), 2u);
    EXPECT_EQ(vxsim::fpga_transceiver_reset(0), 0u);
    for (uint32_t v : {3u, 2u, 0u})
        direct_write(fd, 1, 0, v);
    // The history holds the written values in order, starting with the 2 from the first direct
    // write, not just the last state.
    EXPECT_EQ(vxsim::fpga_transceiver_history(1), (std::vector<uint32_t>{2, 3, 2, 0}));

    // Register 0 on this page is not the register 0 of page 0x8000, and each FPGA keeps its own
    // page selection, so 0x3F and 0xFF must not overwrite each other.
    page_select(fd, 0, 0x4000);
    direct_write(fd, 0, 0, 0x3F);
    page_select(fd, 1, 0x4000);
    direct_write(fd, 1, 0, 0xFF);
    EXPECT_EQ(vxsim::fpga_control(0), 0x3Fu);
    EXPECT_EQ(vxsim::fpga_control(1), 0xFFu);
    EXPECT_EQ(direct_read(fd, 1, 0), 0xFFu);
    EXPECT_EQ(vxsim::fpga_page(1), 0x4000u);
    // Direct registers do not touch the register words.
    EXPECT_EQ(vxsim::fpga_word(1, 0), 0u);

    // A memory page (the cosine table) keeps its registers.
    page_select(fd, 1, 1);
    // Falling values make a misplaced register show: register 0 holds 1024, register 5 holds 1019
    // and register 1023 holds 1.
    for (uint32_t i = 0; i < 1024; ++i)
        direct_write(fd, 1, i, 1024 - i);
    EXPECT_EQ(vxsim::fpga_page_word(1, 1, 0), 1024u);
    EXPECT_EQ(vxsim::fpga_page_word(1, 1, 1023), 1u);
    EXPECT_EQ(direct_read(fd, 1, 5), 1019u);
}

TEST_F(KernelDriver, StatusReadBack)
{
    vxsim::set_fpga_configured(0, true, 0x0101);
    vxsim::set_fpga_configured(1, true, 0x0201);
    EXPECT_EQ(status_read(fd, 0, 4), 0x0101u);
    EXPECT_EQ(status_read(fd, 1, 4), 0x0201u);
    EXPECT_EQ(status_read(fd, 1, 9), 0x9C40u);
    EXPECT_EQ(status_read(fd, 0, 10), 0x9C40u);
    // The index last asked of FPGA 0 stays selected after the read; the 9 asked of FPGA 1 has not
    // touched it.
    EXPECT_EQ(vxsim::fpga_status_index(0), 10u);
    vxsim::set_fpga_temperature_raw(1, 0xA000);
    EXPECT_EQ(status_read(fd, 1, 9), 0xA000u);
    // An index without a meaning yet is accepted, answers 0 and is logged once.
    EXPECT_EQ(status_read(fd, 0, 20), 0u);
    EXPECT_EQ(status_read(fd, 0, 20), 0u);
    vxsim::set_fpga_status(0, 20, 0x87);
    EXPECT_EQ(status_read(fd, 0, 20), 0x87u);
    auto unknown = vxsim::unknown_accesses();
    // Index 20 was read three times, twice before it was given a value, and still has a single
    // entry.
    EXPECT_EQ(std::count(unknown.begin(), unknown.end(), std::string("fpga 0: status index 20")), 1);
    // An unknown page is accepted and logged.
    page_select(fd, 1, 0x1234);
    direct_write(fd, 1, 3, 77);
    EXPECT_EQ(direct_read(fd, 1, 3), 77u);
    unknown = vxsim::unknown_accesses();
    EXPECT_NE(std::find(unknown.begin(), unknown.end(), std::string("fpga 1: page 0x1234")), unknown.end());
}

TEST_F(KernelDriver, FrameStatusAlternatesPerFieldWhenInterlaced)
{
    vxsim::set_field_mode(vxsim::FieldMode::stepped);
    write_reg(fd, 1, 0, 0);  // 1080p60: every field starts a frame
    for (int i = 0; i < 3; ++i) {
        vxsim::deliver_field();
        EXPECT_EQ(status_read(fd, 1, 6) & 1u, 0u);
    }
    write_reg(fd, 1, 0, 2);  // 1080i60
    EXPECT_TRUE(vxsim::field_interlaced());
    for (int i = 0; i < 4; ++i) {
        vxsim::deliver_field();
        // The second field of each frame (even field numbers) has bit 0 set.
        EXPECT_EQ(status_read(fd, 1, 6) & 1u, vxsim::fields() % 2 == 0 ? 1u : 0u) << vxsim::fields();
    }
}

// A block into the store, across the model's 65,536-word chunks, holds what
// one data-port write per word would have put there.
TEST_F(KernelDriver, FrameStoreBlockAcrossChunksMatchesSingleWrites)
{
    vxsim::set_fpga_configured(1, true, 0x0201);
    // 255 * 256 = 65,280, so 256 words fill the first chunk up to 65,536 and the other 1792 land
    // in the next.
    const uint32_t unit = 255;  // word 65,280: the block crosses into the next chunk
    // Sets the store's write pointer: the unit goes in as two 16-bit halves, low half first, both
    // to the same address. It has to run again before the second pass, since the first leaves the
    // pointer 2048 words further on.
    auto start = [&] {
        page_select(fd, 1, 0x40);
        write_addr(fd, 1, 0x8000);
        write_data(fd, 1, unit & 0xFFFF, false);
        write_data(fd, 1, unit >> 16, false);
        page_select(fd, 1, 0x80);
        direct_write(fd, 1, 0, 3);
        page_select(fd, 1, 0x20);
        write_addr(fd, 1, 0x8000);
    };
    std::vector<uint32_t> words(2048);
    // The multiplier repeats i at bits 0, 10 and 20, and the mask keeps 30 bits: i = 1 gives
    // 0x00100408 with the 7 added.
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = (i * 0x00100401u + 7u) & 0x3FFFFFFFu;
    start();
    for (uint32_t w : words)
        write_data(fd, 1, w);
    // One word more than was written is read, so that a write past the end would show as non-zero.
    const auto single = vxsim::store_words(1, uint64_t(unit) * 256, words.size() + 1);
    std::vector<uint32_t> expected = words;
    expected.push_back(0);
    EXPECT_EQ(single, expected);

    // Reversed, so that words left by the first pass cannot be taken for the block's own.
    std::vector<uint32_t> other(words.rbegin(), words.rend());
    start();
    ASSERT_EQ(write_block(fd, 1, other.data(), other.size()), 0);
    expected = other;
    expected.push_back(0);
    EXPECT_EQ(vxsim::store_words(1, uint64_t(unit) * 256, other.size() + 1), expected);
    // The pointer counts words: 65,280 + 2048 = 67,328.
    EXPECT_EQ(vxsim::store_write_pointer(1), uint64_t(unit) * 256 + other.size());
}

TEST_F(KernelDriver, FrameStoreWriteAndReadBack)
{
    // the frame-store access's block write: address page, control 3/0, data page block.
    const uint32_t unit = 40 * 5404;  // still buffer 0 on the switcher FPGA
    vxsim::set_fpga_configured(1, true, 0x0201);
    page_select(fd, 1, 0x40);
    write_addr(fd, 1, 0x8000);
    write_data(fd, 1, unit & 0xFFFF, false);
    write_data(fd, 1, unit >> 16, false);
    page_select(fd, 1, 0x80);
    direct_write(fd, 1, 0, 3);
    page_select(fd, 1, 0x80);
    direct_write(fd, 1, 0, 0);
    page_select(fd, 1, 0x20);
    write_addr(fd, 1, 0x8000);
    std::vector<uint32_t> line(1280);
    for (uint32_t i = 0; i < line.size(); ++i)
        line[i] = (i * 0x00100401u) & 0x3FFFFFFFu;
    ASSERT_EQ(write_block(fd, 1, line.data(), line.size()), 0);
    EXPECT_EQ(vxsim::store_words(1, uint64_t(unit) * 256, line.size()), line);
    EXPECT_EQ(vxsim::store_write_pointer(1), uint64_t(unit) * 256 + 1280);

    // read_store_buffer: address twice, control 4, 5, 4, read-back index 1 then 2, pairs.
    page_select(fd, 1, 0x40);
    for (int k = 0; k < 2; ++k) {
        write_addr(fd, 1, 0x8000);
        write_data(fd, 1, unit & 0xFFFF, false);
        write_data(fd, 1, unit >> 16, false);
    }
    page_select(fd, 1, 0x80);
    for (uint32_t v : {4u, 5u, 4u})
        direct_write(fd, 1, 0, v);
    page_select(fd, 1, 0x2000);
    // Register 0 of this page takes an index, and reads then answer for it. Index 1 just has to
    // give something non-zero; the stored words come out at index 2.
    direct_write(fd, 1, 0, 1);
    EXPECT_NE(direct_read(fd, 1, 0), 0u);
    direct_write(fd, 1, 0, 2);
    std::vector<uint32_t> back;
    for (std::size_t i = 0; i < line.size() / 2; ++i) {
        // Consecutive reads give consecutive parts of the data, so they stay separate statements:
        // within one expression the order of the two calls would not be fixed.
        uint32_t r0 = direct_read(fd, 1, 0);
        uint32_t r1 = direct_read(fd, 1, 0);
        back.push_back(r0 & 0x3FFFFFFFu);
        // Two reads carry two 30-bit words; the second has its low two bits at the top of r0 and
        // the rest in r1. For line[0] = 0 and line[1] = 0x00100401, r0 is 0x40000000 and r1 is
        // 0x00040100, and 0x00100400 | 1 restores the word.
        back.push_back((r1 << 2) | (r0 >> 30));
    }
    EXPECT_EQ(back, line);
}

TEST_F(KernelDriver, FieldWaitDoesNotHoldUpRegisterRequests)
{
    // No field comes by itself in this mode, so the waiter stays blocked until deliver_field
    // below.
    vxsim::set_field_mode(vxsim::FieldMode::none);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        int f = open_tarvos();
        os::ioctl(f, field_interrupt_request, nullptr);
        returned = true;
        os::close(f);
    });
    // The request has to be blocked before the field is delivered. A field that came too early
    // could be missed, and join would then hang, as no second one follows.
    while (vxsim::field_waiters() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Register requests from this thread go on while the field request blocks.
    for (uint32_t i = 0; i < 100; ++i)
        write_reg(fd, 0, 2 * i, i);
    EXPECT_EQ(read_reg(fd, 0, 2 * 99), 99u);
    EXPECT_FALSE(returned.load());
    vxsim::deliver_field();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(vxsim::request_counts().field, 1u);
}

// A single write goes the short way unless requests are time-stamped; both
// ways must leave the same log, counts and model.
struct SingleWrite {
    unsigned fpga;
    uint32_t port;
    uint32_t data;
    uint32_t access32;  // as the request carries it (not only 0 or 1)
};

// The order counts: a data entry acts on the address entry before it, and a page chosen through
// 0xc000 stays selected for later entries. Word 15 of FPGA 1, for example, becomes 0x1234, then
// 0xABCD1234, then 7.
const SingleWrite single_writes[] = {
    {1, fpga_address_port, 2 * 15, 0},      {1, fpga_data_port, 0xABCD1234, 0},  // a plain word, 16 bits
    {1, fpga_data_port, 0xABCD1234, 1},     {1, fpga_data_port, 7, 5},           // 32 bits
    {1, fpga_address_port, 0, 0},           {1, fpga_data_port, 2, 0},           // the switcher's standard
    {0, fpga_address_port, 2 * 956 + 1, 0}, {0, fpga_data_port, 9, 0},           // odd
    {0, fpga_address_port, 2 * 957, 0},     {0, fpga_data_port, 9, 0},           // beyond Reg0
    {1, fpga_address_port, 0xc000, 0},      {1, fpga_data_port, 1, 0},           // page: no memory yet
    {1, fpga_address_port, 0x8005, 0},      {1, fpga_data_port, 77, 0},
    {1, fpga_address_port, 0x8006, 0},      {1, fpga_data_port, 0x12345678, 1},  // it has memory now
    {1, fpga_address_port, 0xc000, 0},      {1, fpga_data_port, 0x2000, 0},      // status page
    {1, fpga_address_port, 0x8000, 0},      {1, fpga_data_port, 4, 0},
    {1, fpga_address_port, 0x8003, 0},      {1, fpga_data_port, 5, 0},
    {1, fpga_address_port, 0xc000, 0},      {1, fpga_data_port, 1, 0},       // back to a page with memory
    {1, fpga_address_port, 0xFFFF, 0},      {1, fpga_data_port, 0xFEED, 0},  // the last direct register
    {1, fpga_address_port, 0x12345, 0},     {1, fpga_data_port, 6, 0},       // above 16 bits
    {1, fpga_address_port, 0x1234, 1},                                       // configuration data
    {0, fpga_address_port, 2 * 3, 0},       {0, fpga_data_port, 0x5555AAAA, 1},
    {0, fpga_address_port, 0x8001, 0},      {0, fpga_data_port, 1, 0},  // page 0: no memory
};

// What one run leaves behind, copied out so that it outlasts the power cycle at the start of the
// next run.
struct BoardPicture {
    std::vector<vxsim::RequestRecord> log;
    vxsim::RequestCounts counts;
    std::vector<uint32_t> words[2];
    std::vector<uint32_t> pages;  // the page words written above
    uint32_t address[2], page[2], status_index[2];
    std::vector<std::string> unknown;
};

BoardPicture run_single_writes(int fd)
{
    vxsim::power_cycle();  // also drops the pages' memory
    for (const SingleWrite& w : single_writes) {
        // Built by hand instead of through write_data, so that access32 reaches the driver as the
        // table has it, 5 included.
        fpga_access_request r{w.fpga << fpga_bus_shift | w.port, w.data, w.access32};
        EXPECT_EQ(os::ioctl(fd, ioctl_fpga_write, &r), 0);
    }
    // Adds one record after the table's writes, whose address_reg shows the register as the last
    // write left it.
    fpga_read(fd, 1);
    BoardPicture p;
    p.log = vxsim::request_log();
    p.counts = vxsim::request_counts();
    for (unsigned f = 0; f < 2; ++f) {
        p.words[f] = vxsim::fpga_words(f);
        p.address[f] = vxsim::fpga_address_register(f);
        p.page[f] = vxsim::fpga_page(f);
        p.status_index[f] = vxsim::fpga_status_index(f);
    }
    // Direct address 0xFFFF is register 0x7FFF, counted from 0x8000. Its neighbour 0x7FFE is
    // written by no entry and has to stay 0.
    for (uint32_t reg : {5u, 6u, 0x7FFFu, 0x7FFEu})
        p.pages.push_back(vxsim::fpga_page_word(1, 1, reg));
    p.pages.push_back(vxsim::fpga_page_word(1, 0x2000, 3));
    p.pages.push_back(vxsim::fpga_page_word(0, 0, 1));
    p.unknown = vxsim::unknown_accesses();
    return p;
}

TEST_F(KernelDriver, SingleWritesAreTheSameTheShortAndTheLongWay)
{
    const BoardPicture quick = run_single_writes(fd);
    // Set before the second run, and it has to outlast the power cycle inside that run; the
    // non-zero time_ns values below check this.
    vxsim::stamp_requests(true);
    const BoardPicture stamped = run_single_writes(fd);
    vxsim::stamp_requests(false);

    const std::size_t n = std::size(single_writes);
    // Fatal, because the loop below indexes both logs up to n.
    ASSERT_EQ(quick.log.size(), n + 1);
    ASSERT_EQ(stamped.log.size(), n + 1);
    for (std::size_t i = 0; i < n + 1; ++i) {
        SCOPED_TRACE(i);
        const vxsim::RequestRecord &a = quick.log[i], &b = stamped.log[i];
        EXPECT_EQ(a.kind, i < n ? vxsim::Request::write : vxsim::Request::read);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.data, b.data);
        EXPECT_EQ(a.access32, b.access32);
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(b.count, 1u);
        EXPECT_EQ(a.address_reg, b.address_reg);
        EXPECT_EQ(a.time_ns, 0u);
        EXPECT_NE(b.time_ns, 0u);
        if (i < n) {
            EXPECT_EQ(a.address, single_writes[i].fpga << fpga_bus_shift | single_writes[i].port);
            EXPECT_EQ(a.data, single_writes[i].data);
            EXPECT_EQ(a.access32, single_writes[i].access32);
        }
    }
    EXPECT_EQ(quick.counts.write, n);
    EXPECT_EQ(quick.counts.read, 1u);
    EXPECT_EQ(stamped.counts.write, n);
    EXPECT_EQ(stamped.counts.read, 1u);
    for (unsigned f = 0; f < 2; ++f) {
        EXPECT_EQ(quick.words[f], stamped.words[f]);
        EXPECT_EQ(quick.address[f], stamped.address[f]);
        EXPECT_EQ(quick.page[f], stamped.page[f]);
        EXPECT_EQ(quick.status_index[f], stamped.status_index[f]);
    }
    EXPECT_EQ(quick.pages, stamped.pages);
    EXPECT_EQ(quick.unknown, stamped.unknown);

    // What the writes did, beside their sameness.
    EXPECT_EQ(quick.words[1][15], 7u);
    EXPECT_EQ(quick.words[0][3], 0x5555AAAAu);
    // In the order of the pushes: registers 5, 6, 0x7FFF and 0x7FFE of page 1, then register 3 of
    // page 0x2000, then register 1 of page 0 on FPGA 0.
    EXPECT_EQ(quick.pages, (std::vector<uint32_t>{77, 0x12345678, 0xFEED, 0, 5, 1}));
    EXPECT_EQ(quick.status_index[1], 4u);
    // The write of 0x12345 was cut to its low 16 bits. The later 0x1234 on the address port has
    // access32 set, so it went in as configuration data and did not replace the address.
    EXPECT_EQ(quick.address[1], 0x2345u);
    EXPECT_EQ(quick.log[n].address_reg, 0x2345u);
    EXPECT_EQ(quick.log[1].address_reg, 2u * 15);  // the address register before each request
    EXPECT_EQ(quick.log[2].address_reg, 2u * 15);
}

TEST_F(KernelDriver, LogKeepsTheLastRequestsAcrossItsEnd)
{
    constexpr uint32_t capacity = 65536;
    vxsim::reset_request_counts();
    write_addr(fd, 1, 2 * 20);
    auto write = [&](uint32_t v) { write_data(fd, 1, v); };
    // One address write, the data writes 1 to 65,534 and one read make exactly 65,536 records, so
    // nothing has been pushed out yet.
    for (uint32_t i = 1; i < capacity - 1; ++i)
        write(i);
    fpga_read(fd, 1);
    auto log = vxsim::request_log();  // exactly full
    ASSERT_EQ(log.size(), capacity);
    EXPECT_EQ(log.front().data, 2u * 20);
    EXPECT_EQ(log[1].data, 1u);
    EXPECT_EQ(log.back().kind, vxsim::Request::read);
    for (uint32_t i = 0; i < 3; ++i)
        write(capacity + i);
    log = vxsim::request_log();
    ASSERT_EQ(log.size(), capacity);
    EXPECT_EQ(log.front().data, 3u);  // the oldest three have left
    // The read was last, at capacity - 1; the three writes after it moved it down three places.
    EXPECT_EQ(log[capacity - 4].kind, vxsim::Request::read);
    EXPECT_EQ(log.back().data, capacity + 2);
    const vxsim::RequestCounts c = vxsim::request_counts();
    // The counts are not limited by the log's size: 1 address write + 65,534 + 3 = 65,538.
    EXPECT_EQ(c.write, capacity - 1 + 3);
    EXPECT_EQ(c.read, 1u);
    vxsim::reset_request_counts();
    EXPECT_TRUE(vxsim::request_log().empty());
    // After a reset the next record has to be entry 0 again, although the log had wrapped before.
    write(9);
    ASSERT_EQ(vxsim::request_log().size(), 1u);
    EXPECT_EQ(vxsim::request_log()[0].data, 9u);
    EXPECT_EQ(vxsim::request_counts().write, 1u);
}

TEST_F(KernelDriver, WritesThroughEveryDescriptorAndNoneAfterClose)
{
    vxsim::reset_request_counts();
    const int second = open_tarvos();
    ASSERT_GE(second, 0);
    write_addr(fd, 0, 2);
    write_addr(second, 0, 4);
    // Closing one descriptor must not cut off the other: the next write through fd still has to
    // arrive.
    os::close(second);
    write_addr(fd, 0, 6);
    // The closed number, now a file of the host: its requests are the host's;
    // so are those on no descriptor at all.
    const int other = os::open("/dev/null", O_WRONLY);
    ASSERT_GE(other, 0);
    fpga_access_request r{fpga_address_port, 8, 0};
    EXPECT_EQ(os::ioctl(other, ioctl_fpga_write, &r), -1);
    EXPECT_EQ(os::ioctl(-1, ioctl_fpga_write, &r), -1);  // EBADF (ENOSYS under qemu-arm)
    os::close(other);
    auto log = vxsim::request_log();
    std::vector<uint32_t> data;
    for (const vxsim::RequestRecord& rec : log)
        data.push_back(rec.data);
    EXPECT_EQ(data, (std::vector<uint32_t>{2, 4, 6}));
    ASSERT_EQ(log.size(), 3u);
    // The 4 went in through second and is seen by a request on fd: the address register belongs to
    // the FPGA, not to the descriptor.
    EXPECT_EQ(log[2].address_reg, 4u);
    EXPECT_EQ(vxsim::fpga_address_register(0), 6u);
    // A descriptor opened while requests are time-stamped stamps them too.
    vxsim::stamp_requests(true);
    const int third = open_tarvos();
    write_addr(third, 0, 10);
    vxsim::stamp_requests(false);
    // The same descriptor now goes unstamped, so what counts is the setting at the time of the
    // request, not at the open.
    write_addr(third, 0, 12);
    os::close(third);
    log = vxsim::request_log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_NE(log[3].time_ns, 0u);
    EXPECT_EQ(log[4].time_ns, 0u);
    EXPECT_EQ(log[4].address_reg, 10u);
}

TEST_F(KernelDriver, WritesFromManyThreadsKeepTheAddressRegisterInStep)
{
    // Each record's address register is the value of the address write
    // before it: a write that slipped past the lock breaks the chain.
    vxsim::reset_request_counts();
    // 20,000 writes in total, fewer than the 65,536 records the log keeps, so the whole chain is
    // still there at the end.
    constexpr unsigned threads = 4, each = 5000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {  // what other threads read meanwhile is whole
            EXPECT_LE(vxsim::request_counts().write, threads * each);
            const auto log = vxsim::request_log();
            for (std::size_t k = 1; k < log.size(); ++k)
                ASSERT_EQ(log[k].address_reg, log[k - 1].data);
        }
    });
    std::vector<std::thread> ts;
    for (unsigned t = 0; t < threads; ++t) {
        ts.emplace_back([t, this] {
            // Thread 0 shares the fixture's descriptor and the others open their own, so both
            // kinds compete. The fixture's stays open for TearDown.
            const int f = t == 0 ? fd : open_tarvos();
            for (uint32_t i = 0; i < each; ++i)
                write_addr(f, 1, (t + 1) << 13 | i);
            if (f != fd)
                os::close(f);
        });
    }
    for (auto& t : ts)
        t.join();
    done = true;
    reader.join();
    const auto log = vxsim::request_log();
    ASSERT_EQ(log.size(), std::size_t(threads) * each);
    EXPECT_EQ(vxsim::request_counts().write, threads * each);
    // The address register is 0 after SetUp's power cycle, and the first record has to show that.
    uint32_t before = 0;
    std::vector<unsigned> seen(threads);
    for (const vxsim::RequestRecord& r : log) {
        ASSERT_EQ(r.address_reg, before);
        before = r.data;
        const unsigned t = (r.data >> 13) - 1;
        // Data below 0x2000 would make t wrap round to a huge unsigned number; this stops it
        // before it is used as an index.
        ASSERT_LT(t, threads);
        EXPECT_EQ(r.data & 0x1FFFu, seen[t]++);  // each thread's in its order
    }
}

TEST_F(KernelDriver, RequestsFromManyThreads)
{
    std::vector<std::thread> ts;
    for (unsigned t = 0; t < 4; ++t) {
        ts.emplace_back([] {
            int f = open_tarvos();
            for (uint32_t i = 0; i < 500; ++i) {
                fpga_access_request r{1u << 20 | 0x10000u, 0, 1};
                os::ioctl(f, ioctl_fpga_read, &r);
            }
            os::close(f);
        });
    }
    for (auto& t : ts)
        t.join();
    // 4 threads with 500 reads each; an increment lost between threads would leave the count
    // short.
    EXPECT_EQ(vxsim::request_counts().read, 2000u);
}

}  // namespace
