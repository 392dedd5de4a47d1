/*
 * Runs still loads, grabs and saves through the driver on the simulated board, and checks the
 * frame store, the state record and the files on disk. Most tests write a picture file, post a
 * command, run one field with its handlers, then read the store directly or grab the picture back
 * into the shared work buffer. Stored layout depends on the hardware standard, so a test picks its
 * raster before loading. Buffers 0 and 1 are frames 40 and 41 of the switcher FPGA, and higher
 * buffers belong to inputs. Grabs are made between vxproc_still_lock and vxproc_still_unlock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "board/file_io.h"
#include "sim/virtual_board.h"
#include "still_fixture.h"

namespace still_test {
namespace {

// Adds a one-call load and a view of the work buffer to the driver fixture.
class StillLoadTest : public StillDriverTest {
protected:
    // Loads bytes as still n into buffer through the still command.
    int32_t load_command(const std::vector<uint8_t>& file, int n, int buffer)
    {
        write_bytes(still_path(n), file);
        auto& b = state->files.still;
        b.number = n;
        b.buffer = buffer;
        b.command = media_command::load;
        // Neither success (0) nor failure (1), so a handler that never wrote a result would show
        // up.
        b.result = -7;
        field_and_run();
        // The command and busy flags must be clear after a failed load too, since the tests with
        // bad files also come through here.
        EXPECT_EQ(b.command, 0);
        EXPECT_EQ(b.busy, 0);
        return b.result;
    }
    // Returns a copy, so the words stay valid for comparison after another grab overwrites the
    // work buffer.
    std::vector<uint32_t> work(std::size_t from, std::size_t count)
    {
        const uint32_t* w = still_work_buffer() + from;
        return std::vector<uint32_t>(w, w + count);
    }
};

TEST_F(StillLoadTest, RawStillLoadsAndGrabsBackInEach1080Raster)
{
    const auto file = pattern_1080p_file();
    for (int hw : {hw_1080p60, hw_1080i50}) {
        SCOPED_TRACE(hw);
        use_standard(hw);
        ASSERT_EQ(load_command(file, 12, 1), 0);
        EXPECT_EQ(state->inputs.block.still[1].still_num, 12);
        EXPECT_EQ(state->inputs.block.still[1].loaded, 1);
        EXPECT_TRUE(driver->still_loaded(1));

        // Wipes what the load may have left in the work buffer, so that the lines compared below
        // must have come back from the store.
        std::fill(still_work_buffer(), still_work_buffer() + frame_store_words, 0u);
        vxproc_still_lock();
        const int pairs = driver->grab_still(false, 1);
        vxproc_still_unlock();
        // grab_still returns 0 when the work buffer holds packed store words, 1 when it holds 720p
        // pair words and -1 when it can't grab.
        ASSERT_EQ(pairs, 0);
        // 1080p: picture order; 1080i: field 0's lines, then field 1's.
        for (int l : {0, 1, 2, 539, 540, 1079}) {
            const int picture_line = hw == hw_1080p60 ? l : (l < 540 ? 2 * l : 2 * (l - 540) + 1);
            ASSERT_EQ(work(std::size_t(l) * 1280, 1280), pattern_line(picture_line)) << l;
        }
    }
}

TEST_F(StillLoadTest, InterlacedStoreHoldsFieldLinesInAlternateBlocks)
{
    use_standard(hw_1080i60);
    ASSERT_EQ(load_command(pattern_1080p_file(), 3, 0), 0);
    // Field line 1, field 1 = picture line 3; its block k sits at (k + 5) * 2 + 1.
    const auto line3 = pattern_line(3);
    for (int k = 0; k < 5; ++k) {
        const auto got = store(fpga_switcher, 40, 256, uint64_t((k + 5) * 2 + 1) * 256);
        ASSERT_EQ(got, std::vector<uint32_t>(line3.begin() + 256 * k, line3.begin() + 256 * (k + 1))) << k;
    }
}

TEST_F(StillLoadTest, Still720pSavedAndLoadedIn720pComesBackUnchanged)
{
    use_standard(hw_720p50);
    ASSERT_EQ(load_command(pattern_720p_file(), 5, 0), 0);
    vxproc_still_lock();
    // The 1 says pair words, which is why the comparison below uses pair_pattern and not packed
    // lines.
    ASSERT_EQ(driver->grab_still(false, 0), 1);
    vxproc_still_unlock();
    for (int l : {0, 1, 359, 719}) {
        const auto got = work(std::size_t(l) * 1280, 1280);
        for (int w = 0; w < 1280; ++w)
            ASSERT_EQ(got[w], pair_pattern(l, w)) << l << " " << w;
    }
}

TEST_F(StillLoadTest, Still1080pIn720pShowsItsCentreUnscaled)
{
    use_standard(hw_720p60);
    ASSERT_EQ(load_command(pattern_1080p_file(), 6, 0), 0);
    vxproc_still_lock();
    ASSERT_EQ(driver->grab_still(false, 0), 1);
    vxproc_still_unlock();
    // 720p line r pixel x is picture line 180 + r, pixel 320 + x.
    for (int r : {0, 400, 719}) {
        const auto got = work(std::size_t(r) * 1280, 1280);
        for (int x : {0, 1, 639, 1279}) {
            ASSERT_EQ(got[x] & 0x3FF, pattern(180 + r, 2 * (320 + x))) << r << " " << x;
            ASSERT_EQ(got[x] >> 16 & 0x3FF, pattern(180 + r, 2 * (320 + x) + 1)) << r << " " << x;
        }
    }
}

TEST_F(StillLoadTest, CompressedStillIsDecodedLikeItsRawForm)
{
    ASSERT_EQ(load_command(pattern_1080p_compressed(), 7, 0), 0);
    // The last three lines are checked because each line starts at the cluster where the one
    // before ended, so a miscount anywhere above would shift them.
    const auto got = store(fpga_switcher, 40, 1280 * 3, uint64_t(1077) * 1280);
    std::vector<uint32_t> want;
    for (int l = 1077; l < 1080; ++l) {
        const auto w = pattern_line(l);
        want.insert(want.end(), w.begin(), w.end());
    }
    EXPECT_EQ(got, want);
}

TEST_F(StillLoadTest, ShortFilesAndUnreadableHeadersFailWithoutTouchingTheStore)
{
    // A good still goes in first, so that there is a picture and a still number for the bad loads
    // to leave alone.
    ASSERT_EQ(load_command(pattern_1080p_file(), 20, 0), 0);
    const auto before = store(fpga_switcher, 40, 1280, 1079 * 1280);
    const auto whole = pattern_1080p_file();
    const auto compressed = pattern_1080p_compressed();
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(whole.begin(), whole.begin() + 12),          // header cut
        std::vector<uint8_t>(whole.begin(), whole.end() - 4),             // one word short
        std::vector<uint8_t>(compressed.begin(), compressed.end() - 16),  // one cluster short
        header_bytes(2, picture_code_sd),                                 // SD payload
        header_bytes(2, 0x7B),                                            // no such code
        header_bytes(1, 0xF0),
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> f = bad[i];
        // The last three cases are bare headers. With a full-sized payload behind them they can't
        // fail for being short, so the header itself must be what is refused.
        if (i >= 3) {
            // A hostile header ahead of a full payload of other content.
            std::vector<uint8_t> other(raw_1080_bytes, 0x11);
            f.insert(f.end(), other.begin(), other.end());
        }
        EXPECT_EQ(load_command(f, 21, 0), 1);
        // Still 20 remains on record: a failed load must change neither the store nor the number
        // shown for the buffer.
        EXPECT_EQ(state->inputs.block.still[0].still_num, 20);
        EXPECT_EQ(store(fpga_switcher, 40, 1280, 1079 * 1280), before);
    }
}

TEST_F(StillLoadTest, MissingFileGivesResultOne)
{
    // No test here writes still 998, so opening the file fails.
    state->files.still.number = 998;
    state->files.still.buffer = 0;
    state->files.still.command = media_command::load;
    field_and_run();
    EXPECT_EQ(state->files.still.result, 1);
}

TEST_F(StillLoadTest, KeyedStillIntoFreezeBufferSetsTheInputAndFixesKeys)
{
    // Every chroma sample key-coded with key 0 (value 1): the fix-up makes it 5.
    std::vector<uint8_t> f = header_bytes(2, picture_code_1080p, 1);
    std::vector<uint32_t> line(1280);
    // Chroma is the even samples of a line. An even word therefore has chroma in its first and
    // third sample, and an odd word in its middle one; the value 64 fills the Y places.
    for (int w = 0; w < 1280; ++w)
        line[w] = w % 2 == 0 ? (1u | 64u << 10 | 1u << 20) : (64u | 1u << 10 | 64u << 20);
    for (int l = 0; l < 1080; ++l)
        append_words(f, line.data(), line.size());
    ASSERT_EQ(load_command(f, 30, 4), 0);  // freeze buffer of input 2
    const input_slot& in = state->inputs.input[2];
    EXPECT_EQ(in.presence_mode, 2);
    EXPECT_EQ(in.still_num, 30);
    EXPECT_EQ(in.key_mode, 2);
    EXPECT_TRUE(driver->still_loaded(2));
    // Frame 66 of the input FPGA is input 2's freeze frame. The coded value 5 is key 8 halved with
    // the marker bit set, and the Y samples keep their 64.
    const auto got = store(fpga_input, 66, 2);
    EXPECT_EQ(got[0], 5u | 64u << 10 | 5u << 20);
    EXPECT_EQ(got[1], 64u | 5u << 10 | 64u << 20);
}

TEST_F(StillLoadTest, SdRasterWritesNothingAndGrabFails)
{
    use_standard(hw_625i);
    const auto before = store(fpga_switcher, 41, 16);
    // The load still reports success in an SD raster, although no store word changes; the grab is
    // what reports the failure.
    ASSERT_EQ(load_command(pattern_1080p_file(), 8, 1), 0);
    EXPECT_EQ(store(fpga_switcher, 41, 16), before);
    vxproc_still_lock();
    EXPECT_EQ(driver->grab_still(false, 1), -1);
    vxproc_still_unlock();
}

// An SD still's file holds 576 (625i) or 484 (525i) lines of 2,880 bytes
// after its header, code 6.
TEST_F(StillLoadTest, SdStillFilesHoldTheLinesOfTheirStandard)
{
    const std::pair<int, std::uintmax_t> cases[] = {{hw_625i, 576}, {hw_525i, 484}};
    const std::string path = host("/home/tarvos2/user_data/stills/sd_write.pic");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const auto& [hw, lines] : cases) {
        use_standard(hw);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(driver->write_still(f));
        std::fclose(f);
        // 625i gives 20 + 576 * 2,880 = 1,658,900 bytes and 525i gives 20 + 484 * 2,880 =
        // 1,393,940. The 525i raster is 488 lines high, so the file length does not follow
        // format.height.
        EXPECT_EQ(std::filesystem::file_size(path), 20 + lines * sd_line_bytes) << "hardware standard " << hw;
        std::ifstream in(path, std::ios::binary);
        uint32_t head[2] = {};
        in.read(reinterpret_cast<char*>(head), sizeof head);
        EXPECT_EQ(head[0], 2u);
        EXPECT_EQ(head[1], picture_code_sd);
    }
    std::filesystem::remove(path);
}

TEST_F(StillLoadTest, GrabOfAnInputWithoutSignalIsFlat512)
{
    for (int hw : {hw_1080i50, hw_1080p50}) {
        use_standard(hw);
        // Both must be 0: presence mode 2 would show the input's still, and a present signal would
        // be read live. Buffer 5 is input 3, as input buffers are numbered two above their input.
        state->inputs.input[3].presence_mode = 0;
        state->inputs.input[3].status.present = 0;
        // Fills the whole work buffer with a value the grab doesn't produce, so that words it
        // skipped would stand out.
        std::fill(still_work_buffer(), still_work_buffer() + work_buffer_words, 7u);
        vxproc_still_lock();
        ASSERT_EQ(driver->grab_still(false, 5), 0);
        vxproc_still_unlock();
        const uint32_t* w = still_work_buffer();
        // 512 in each of the three samples: 512 | 512 << 10 | 512 << 20.
        EXPECT_EQ(w[0], 0x20080200u);
        EXPECT_EQ(w[frame_store_words - 1], 0x20080200u);  // all 1,080 lines, 1080i too
    }
}

TEST_F(StillLoadTest, LiveGrabReadsTheInputsLivePicturesInterleaved)
{
    use_standard(hw_1080p60);
    input_slot& in = state->inputs.input[2];
    in.presence_mode = 0;
    in.status.present = 1;
    // Live frame 4 i for input 2 = frame 8; line 1 block 0 at block (5 + 0) * 2.
    std::vector<uint32_t> marker(256, 0x123u);
    // A frame spans 8,192 blocks, so this is block 8 * 8,192 + 10 = 65,546 of the store, times 256
    // words.
    vxsim::set_store_words(0, (uint64_t(8) * 8192 + 10) * 256, marker);
    vxproc_still_lock();
    ASSERT_EQ(driver->grab_still(false, 4), 0);
    vxproc_still_unlock();
    EXPECT_EQ(work(1280, 256), marker);
    // Showing its still (freeze mode 2) it reads the freeze frame 66 instead.
    in.presence_mode = 2;
    std::vector<uint32_t> still(256, 0x456u);
    vxsim::set_store_words(0, uint64_t(66) * 8192 * 256, still);
    vxproc_still_lock();
    ASSERT_EQ(driver->grab_still(false, 4), 0);
    vxproc_still_unlock();
    EXPECT_EQ(work(0, 256), still);
}

TEST_F(StillLoadTest, SaveWritesPictureAndThumbnailThatLoadBack)
{
    use_standard(hw_1080i60);
    ASSERT_EQ(load_command(pattern_1080p_file(), 40, 0), 0);
    auto& b = state->files.still;
    const int changes = b.change_count;
    b.number = 41;
    b.buffer = 0;
    b.command = media_command::save;
    field_and_run();
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.change_count, changes + 1);
    // Still 41 is bit 41 - 32 = 9 of the second 32-bit word.
    EXPECT_TRUE(b.file_exists_bitmap[1] >> 9 & 1);
    EXPECT_TRUE(drop_message_if(msg_user_files_changed));
    EXPECT_EQ(std::filesystem::file_size(host(still_path(41))), 20 + raw_1080_bytes);
    EXPECT_EQ(std::filesystem::file_size(host("/home/tarvos2/user_data/stills/still041.mini")), mini_pic_bytes);
    // Written field-sequential as code 2: it loads back into buffer 1 unchanged.
    b.number = 41;
    b.buffer = 1;
    b.command = media_command::load;
    field_and_run();
    ASSERT_EQ(b.result, 0);
    // Compares the first 5,120 stored words of both frames, which in 1080i cover the first two
    // lines of each field.
    EXPECT_EQ(store(fpga_switcher, 41, 1280 * 4), store(fpga_switcher, 40, 1280 * 4));
}

// A full disk while the thumbnail is written (its flush fails): the save
// fails, and the old picture and thumbnail stay as they were, a pair that
// still agrees; nothing is left behind.
TEST_F(StillLoadTest, SaveThatCannotWriteItsThumbnailKeepsTheOldPair)
{
    use_standard(hw_1080i60);
    ASSERT_EQ(load_command(pattern_1080p_file(), 40, 0), 0);
    const std::string pic = host(still_path(43));
    const std::string mini = host("/home/tarvos2/user_data/stills/still043.mini");
    // The old files get sizes no real picture or thumbnail has, so file size alone tells below
    // whether they were replaced.
    write_bytes(still_path(43), std::vector<uint8_t>(100, 0x11));
    write_bytes("/home/tarvos2/user_data/stills/still043.mini", std::vector<uint8_t>(50, 0x22));
    // The fault hits one fsync on a path containing this name and is then used up, which lets the
    // second save go through.
    ASSERT_EQ(vxsim::fault("fsync 1 ENOSPC still043.mini"), "ok");
    auto& b = state->files.still;
    const int changes = b.change_count;
    b.number = 43;
    b.buffer = 0;
    b.command = media_command::save;
    testing::internal::CaptureStdout();
    field_and_run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.result, 1);
    EXPECT_NE(out.find("Can't write file /home/tarvos2/user_data/stills/still043.mini"), std::string::npos) << out;
    EXPECT_EQ(b.change_count, changes);
    // Bit 43 - 32 = 11. The old pair was put on disk behind the driver's back, so the bit is clear
    // before the save and a failed save must not set it.
    EXPECT_FALSE(b.file_exists_bitmap[1] >> 11 & 1);
    EXPECT_EQ(std::filesystem::file_size(pic), 100u);
    EXPECT_EQ(std::filesystem::file_size(mini), 50u);
    // A write goes to a temporary name first, so a failed one must remove that file as well.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(pic).parent_path()))
        EXPECT_FALSE(file_io::is_temporary_name(e.path().filename().string())) << e.path();
    // With room again the same save replaces both.
    b.command = media_command::save;
    // Number and buffer are still set from the failed attempt; posting the command again is
    // enough.
    field_and_run();
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(std::filesystem::file_size(pic), 20 + raw_1080_bytes);
    EXPECT_EQ(std::filesystem::file_size(mini), mini_pic_bytes);
    // Clears the message this successful save queued, as another test expects an empty mailbox.
    drop_message_if(msg_user_files_changed);
}

// The clip settings go the same way, and a failed write says so.
TEST_F(StillLoadTest, ClipSettingsWriteReportsAFullDisk)
{
    const std::string info = host("/home/tarvos2/user_data/clips/clip006.info");
    // Bytes of 0x01 make each 32-bit field read 0x01010101, a value the new points don't have.
    write_bytes("/home/tarvos2/user_data/clips/clip006.info", std::vector<uint8_t>(28, 0x01));
    ASSERT_EQ(vxsim::fault("fsync 1 ENOSPC clip006.info"), "ok");
    media_load_points points{};
    points.in = 1;
    points.out = 5;
    points.cue = 3;
    testing::internal::CaptureStdout();
    // Called directly rather than through a command, so the failure comes back as the return
    // value.
    EXPECT_FALSE(save_clip_info(&points, 6));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("save_clip_info: Can't write file /home/tarvos2/user_data/clips/clip006.info"),
              std::string::npos)
        << out;
    int32_t in = 0, o = 0, cue = 0;
    ASSERT_TRUE(read_media_info("/home/tarvos2/user_data/clips/clip006.info", &in, &o, &cue));
    EXPECT_EQ(in, 0x01010101);  // the old file
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(info).parent_path()))
        EXPECT_FALSE(file_io::is_temporary_name(e.path().filename().string())) << e.path();
    testing::internal::CaptureStdout();
    // The single fault is spent, so the same call now replaces the old file.
    EXPECT_TRUE(save_clip_info(&points, 6));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read_media_info("/home/tarvos2/user_data/clips/clip006.info", &in, &o, &cue));
    EXPECT_EQ(in, 1);
    EXPECT_EQ(o, 5);
    EXPECT_EQ(cue, 3);
}

TEST_F(StillLoadTest, SaveOfAFreezeBufferWithoutCaptureFailsAndCountsNothing)
{
    auto& b = state->files.still;
    b.number = 42;
    // Buffer 3 is an input's freeze buffer. SetUp turned the capture taker off, so the save has
    // nothing to take the picture from.
    b.buffer = 3;
    b.command = media_command::save;
    field_and_run();
    EXPECT_EQ(b.result, 1);
    // The state record is new for each test, so the count can be compared with 0 directly.
    EXPECT_EQ(b.change_count, 0);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);  // no capture request left in the mailbox
}

}  // namespace
}  // namespace still_test

namespace still_test {
namespace {

TEST_F(StillLoadTest, LoadedStillCanBeLookedAtAsPng)
{
    // Colour bars: eight columns of 240 pixels.
    const uint32_t ycbcr[8][3] = {{940, 512, 512}, {877, 64, 553},  {754, 615, 64},  {691, 167, 105},
                                  {313, 857, 919}, {250, 409, 960}, {127, 960, 471}, {64, 512, 512}};
    std::vector<uint8_t> f = header_bytes(2, picture_code_1080p);
    std::vector<uint32_t> line(1280, 0);
    // Two pixels share one chroma pair: the even pixel carries Cb and the odd one Cr, each with
    // its own Y. The table rows are in the order Y, Cb, Cr.
    for (int p = 0; p < 1920; p += 2) {
        // Pixels 0 to 239 use row 0, pixel 240 starts row 1, and the last pair at 1918 still falls
        // in row 7.
        const auto& c = ycbcr[p / 240];
        set_store_sample(line.data(), 2 * p, c[1]);
        set_store_sample(line.data(), 2 * p + 1, c[0]);
        set_store_sample(line.data(), 2 * p + 2, c[2]);
        set_store_sample(line.data(), 2 * p + 3, c[0]);
    }
    for (int l = 0; l < 1080; ++l)
        append_words(f, line.data(), line.size());
    use_standard(hw_1080i50);
    ASSERT_EQ(load_command(f, 50, 0), 0);
    const std::string png = host("/bars.png");
    // Asks for FPGA 1, frame 40, where buffer 0 lives. The layout has to be named because the
    // 1080i store alternates blocks of the two fields.
    const std::string reply = vxsim::control_command("png store 1 40 " + png + " 1080i");
    // Without libpng the test ends here as skipped, so the checks of the error replies below don't
    // run either.
    if (reply == "error: built without libpng")
        GTEST_SKIP() << reply;
    EXPECT_EQ(reply, "ok");
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    EXPECT_EQ(vxsim::control_command("png store 2 40 x.png"), "error: no FPGA 2");
    EXPECT_EQ(vxsim::control_command("png store 1 40 x.png 4k"), "error: no layout 4k");
    // Setting VX_KEEP_PNG to a path keeps a copy of the picture there for viewing.
    if (const char* keep = std::getenv("VX_KEEP_PNG"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace still_test

namespace still_test {
namespace {

TEST_F(StillLoadTest, StoreWordsFromAFileKeepOnlyTheirThirtySampleBits)
{
    // Both layouts are tried, since progressive and interlaced pictures are placed in the store
    // differently.
    for (int hw : {hw_1080p60, hw_1080i60}) {
        use_standard(hw);
        std::vector<uint8_t> f = header_bytes(2, picture_code_1080p);
        // The resize adds 0xFF bytes after the 20-byte header, which itself stays valid. Each
        // payload word is then 0xFFFFFFFF, with the two bits above the samples set.
        f.resize(f.size() + raw_1080_bytes, 0xFF);
        ASSERT_EQ(load_command(f, 60, 0), 0);
        for (uint32_t w : store(fpga_switcher, 40, 2560))
            ASSERT_EQ(w, 0x3FFFFFFFu) << hw;
    }
}

}  // namespace
}  // namespace still_test
