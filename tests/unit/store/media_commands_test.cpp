/*
 * Drives the media command blocks for stills, logos, clips and animated logos against files the
 * tests write themselves. A requester fills in number, buffer and command; process_field takes the
 * command and raises busy, and run_commands does the work and leaves the result. Tests that look
 * between those steps call them one by one, the others use field_and_run. Requests of the unit's
 * own, such as auto loads, go through the same blocks but leave number and command alone. Outcomes
 * are read back from the shared state record, the store's memory words, the message queue and the
 * files on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/item_changes.h"
#include "still_fixture.h"

namespace still_test {
namespace {

// A kind other than "clip" gives an animated logo path. Numbers are padded to three digits, so
// ("clip", 11, 2) gives clips/clip011_002.pic.
std::string frame_path(const char* kind, int n, int j)
{
    char b[128];
    if (std::string(kind) == "clip")
        std::snprintf(b, sizeof b, "/home/tarvos2/user_data/clips/clip%03d_%03d.pic", n, j);
    else
        std::snprintf(b, sizeof b, "/home/tarvos2/user_data/ani_logos/ani_logo%03d_%03d.pic", n, j);
    return b;
}

// A compressed frame of one colour (three clusters of 128 repeats a line).
std::vector<uint8_t> flat_frame(uint32_t word)
{
    std::vector<uint8_t> out = header_bytes(2 | 1 << 8, 0);
    const uint32_t w[4] = {word, word, word, word};
    uint8_t c[16];
    // The cluster is encoded once and its 16 bytes are appended 1080 * 3 = 3240 times, which puts
    // 51,840 bytes after the header.
    encode_cluster(w, 128, c);
    for (int l = 0; l < 1080 * 3; ++l)
        out.insert(out.end(), c, c + 16);
    return out;
}

std::vector<uint8_t> logo_file(int width, int height, uint32_t pixel, uint32_t key = 1)
{
    // The width goes in the low half of the size word and the height in the high half: 64 x 48
    // gives 0x00300040. Exactly width * height pixel words follow the header.
    std::vector<uint8_t> out = header_bytes(0, uint32_t(width) | uint32_t(height) << 16, key);
    std::vector<uint32_t> px(std::size_t(width) * height, pixel);
    append_words(out, px.data(), px.size());
    return out;
}

void write_info(const std::string& path, int32_t in, int32_t out, int32_t cue)
{
    // A settings file is 28 bytes: the word 2 at byte 0, zeros in bytes 4 to 15, then in, out and
    // cue at bytes 16, 20 and 24. The second memcpy takes those three in one go, so their order in
    // v must stay as it is.
    std::vector<uint8_t> b(28, 0);
    const int32_t v[4] = {2, in, out, cue};
    std::memcpy(b.data(), &v[0], 4);
    std::memcpy(b.data() + 16, &v[1], 12);
    write_bytes(path, b);
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class MediaCommandTest : public StillDriverTest {};

TEST_F(MediaCommandTest, CommandsOfOneFieldRunTogetherStillFirst)
{
    write_bytes(still_path(1), pattern_1080p_file());
    write_bytes("/home/tarvos2/user_data/logos/logo002.pic", logo_file(64, 48, 0x3FFFFFF0u));
    auto& s = state->files.still;
    auto& l = state->files.logo;
    s.number = 1, s.buffer = 0, s.command = media_command::load;
    l.number = 2, l.buffer = 1, l.command = media_command::load;
    // This call only takes the two commands. Both blocks show busy, while the loads themselves
    // wait for run_commands, which is why the results are looked at further down.
    driver->process_field(&state->files.still, &state->files.clip, block);
    EXPECT_EQ(s.busy, 1);
    EXPECT_EQ(l.busy, 1);
    // A command written while others are busy is taken at once: a block
    // waits for no other.
    state->files.clip.command = media_command::clear;
    driver->process_field(&state->files.still, &state->files.clip, block);
    EXPECT_EQ(state->files.clip.busy, 1);
    driver->run_commands();
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(l.result, 0);
    // The logo went to buffer 1, so its record is logo[1]; the number kept there is the logo's
    // file number, 2.
    EXPECT_EQ(state->inputs.block.logo[1].logo_valid, 1);
    EXPECT_EQ(state->inputs.block.logo[1].number, 2);
    EXPECT_EQ(state->files.clip.command, 0);
    EXPECT_EQ(state->files.clip.change_count, 1);
}

struct bad_case {
    int kind;  // 0 stills, 1 logos, 2 clips, 3 ani logos
    int32_t number, buffer, command;
};

// One state record serves the whole table, so a side effect of an early case would still show in
// the checks of a later one.
TEST_F(MediaCommandTest, OutOfRangeArgumentsAndUnknownCommandsGetResultThree)
{
    // Several rows sit just past a limit: still number 1000 and logo buffer 2 are each one too
    // high. Others pair a good number and buffer with a command that the kind of block does not
    // take.
    const bad_case cases[] = {
        {0, -1, 0, 1}, {0, 1000, 0, 1}, {0, 5, 14, 1}, {0, 5, -2, 5}, {0, 5, 0, 6}, {0, 5, 0, -1},
        {1, 5, 2, 1},  {1, 5, 0, 2},    {1, 5, 0, 4},  {1, -5, 0, 3}, {2, 5, 0, 2}, {2, 1 << 20, 0, 1},
        {3, 5, 7, 1},  {3, 5, 0, 6},    {0, 5, 2, 3},  // grab goes to still buffers 0 and 1 only
    };
    // The order must match bad_case::kind, which is used as the index.
    media_command_block* blocks[4] = {&state->files.still, &state->files.logo, &state->files.clip,
                                      &state->files.ani_logo};
    for (const auto& c : cases) {
        media_command_block& b = *blocks[c.kind];
        // The result is set back to 0 for each row, or the 3 of the row before would pass for this
        // one's.
        b.number = c.number, b.buffer = c.buffer, b.command = c.command, b.result = 0;
        field_and_run();
        EXPECT_EQ(b.result, 3) << c.kind << " " << c.number << " " << c.buffer << " " << c.command;
        EXPECT_EQ(b.command, 0);
        EXPECT_EQ(b.busy, 0);
        EXPECT_EQ(b.change_count, 0);
    }
    // A refused number must leave no mark either: 1000 would be bit 8 of word 31, since 1000 = 31
    // * 32 + 8.
    for (int32_t w : state->files.still.file_exists_bitmap)
        EXPECT_EQ(w, 0);
}

TEST_F(MediaCommandTest, AutoLoadWaitsForMessage27AndSkipsWhatTheStoreHolds)
{
    write_bytes(still_path(9), pattern_1080p_file());
    state->inputs.block.still[0].still_num = 9;
    state->inputs.block.still[0].auto_load = 1;
    // With no message posted, three full fields leave the flag standing, so the request is kept
    // for later and not dropped.
    for (int i = 0; i < 3; ++i)
        field_and_run();
    EXPECT_EQ(state->inputs.block.still[0].auto_load, 1);  // not ready yet
    ASSERT_TRUE(post_message(msg_still_auto_load));
    // Takes 27, asks for the load and triggers it in the same field; the
    // unit's own request leaves the block's number and command words to the
    // requesters.
    driver->process_field(&state->files.still, &state->files.clip, block);
    EXPECT_EQ(state->inputs.block.still[0].auto_load, 0);
    EXPECT_EQ(state->files.still.command, 0);
    EXPECT_EQ(state->files.still.busy, 1);
    driver->run_commands();
    EXPECT_EQ(state->files.still.result, 0);
    EXPECT_EQ(state->inputs.block.still[0].loaded, 1);
    // The message has been used up by the field that acted on it.
    EXPECT_EQ(vxproc_message_handler::pending(), 0);

    // A recall naming the same still: skipped.
    driver->Update_previous_info();
    // The flag is raised although buffer 0 already holds still 9. The comparison with what is
    // loaded comes in the next field, which clears the flag without a new command in the block.
    driver->set_auto_load_flags();
    EXPECT_EQ(state->inputs.block.still[0].auto_load, 1);
    field_and_run();
    EXPECT_EQ(state->inputs.block.still[0].auto_load, 0);
    EXPECT_EQ(state->files.still.command, 0);
}

TEST_F(MediaCommandTest, FamilyChangeForgetsEverythingSameFamilyKeepsIt)
{
    write_bytes(still_path(4), pattern_1080p_file());
    use_standard(hw_1080i60);
    // Posted once for the whole test. The reload after the change to 720p50 needs no second
    // message.
    post_message(msg_still_auto_load);
    state->inputs.block.still[1].still_num = 4;
    state->inputs.block.still[1].auto_load = 1;
    for (int i = 0; i < 3; ++i)
        field_and_run();
    ASSERT_EQ(state->inputs.block.still[1].loaded, 1);
    // 1080i59.94 to 1080i50: nothing to reload.
    driver->set_standard(hardware_standard_row_of(hw_1080i50));
    EXPECT_EQ(state->inputs.block.still[1].auto_load, 0);
    // 1080i50 to 720p50: reload with the new raster.
    driver->set_standard(hardware_standard_row_of(hw_720p50));
    EXPECT_EQ(state->inputs.block.still[1].auto_load, 1);
    // The record is cleared by hand so that a 1 at the end can only come from the reload. The
    // result gets -1, a value to be found untouched afterwards, since a load the unit starts for
    // itself must not overwrite what a requester reads there.
    state->inputs.block.still[1].loaded = 0;
    state->files.still.result = -1;
    field_and_run();
    EXPECT_EQ(state->inputs.block.still[1].auto_load, 0);
    EXPECT_EQ(state->inputs.block.still[1].loaded, 1);
    EXPECT_EQ(state->files.still.result, -1) << "the unit's own load answers no requester";
}

// Only a started load is cancelled: one only requested runs in the new
// standard, once.
TEST_F(MediaCommandTest, ARequestedClipLoadThatHasNotStartedRunsInTheNewStandard)
{
    state->files.clip.number = 3;
    state->files.clip.command = media_command::load;  // written, not yet triggered
    // The command is taken here, but run_commands has not been called, so the load itself has not
    // begun when the standard changes.
    driver->process_field(&state->files.still, &state->files.clip, block);
    driver->set_standard(hardware_standard_row_of(hw_1080p50));
    EXPECT_EQ(state->files.clip.command, media_command::load);
    EXPECT_EQ(state->inputs.block.clip.auto_load, 0);
    field_and_run();
    // No frames of clip 3 are written by this test, so it checks that the command comes to an end
    // and leaves the result alone.
    EXPECT_EQ(state->files.clip.command, 0);
    EXPECT_EQ(state->files.clip.busy, 0);
}

TEST_F(MediaCommandTest, ClipLoadsPlaysAndTakesItsSettings)
{
    // Each frame has its own colour word, 0x100 to 0x400, so a word read from the store tells
    // which frame lies there.
    for (int j = 0; j < 4; ++j)
        write_bytes(frame_path("clip", 11, j), flat_frame(0x100u * (j + 1)));
    write_info("/home/tarvos2/user_data/clips/clip011.info", 1, 50, 2);  // out past the frames
    use_standard(hw_1080i50);
    auto& c = state->files.clip;
    c.number = 11, c.command = media_command::load;
    field_and_run();
    const clip_info& info = state->inputs.block.clip;
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(info.frame_count, 4);
    EXPECT_EQ(info.clip_valid, 1);
    EXPECT_EQ(info.compression, 1);
    EXPECT_EQ(info.in, 1);
    EXPECT_EQ(info.out, 3);  // clamped to the loaded frames
    EXPECT_EQ(info.cue, 2);
    // Frame j lies at store position 70 + j, so position 72 holds frame 2, whose word is 0x100 *
    // 3.
    EXPECT_EQ(store(fpga_switcher, 72, 1)[0], 0x300u);
    EXPECT_EQ(vxproc_message_handler::pending(), 0);

    // Played as the clip transition: one frame a field, stopping at the last.
    int32_t transition_type = 2;
    std::vector<uint32_t> seen;
    // clip_playback() hands out a const reference; the cast lets the test set the play mode
    // directly instead of going through a transition.
    const_cast<clip_info&>(driver->clip_playback()).play_mode = 2;
    for (int f = 0; f < 6; ++f) {
        driver->play_clip(&transition_type, block);
        seen.push_back(block[29]);
    }
    std::vector<uint32_t> want;
    // Playback begins at frame 0 although the in point is 1, and from the fourth field on the
    // address stays at that of frame 3, the last one loaded.
    for (int f : {0, 1, 2, 3, 3, 3})
        want.push_back(switcher_store_address(70 + f));
    EXPECT_EQ(seen, want);
}

// The clip's settings file stays for a clip of that number again.
TEST_F(MediaCommandTest, ClipDeleteRemovesEveryFrameAndKeepsTheSettings)
{
    for (int j = 0; j < 3; ++j)
        write_bytes(frame_path("clip", 12, j), flat_frame(1));
    write_info("/home/tarvos2/user_data/clips/clip012.info", 0, 2, 1);
    write_bytes("/home/tarvos2/user_data/clips/clip012.mini", {1});
    // The files were written behind the driver's back, so the bit has to be set by hand; otherwise
    // its clearing by the delete could not be seen.
    set_file_exists_bit(state->files.clip.file_exists_bitmap, 12);
    auto& c = state->files.clip;
    c.number = 12, c.command = media_command::remove;
    field_and_run();
    EXPECT_EQ(c.result, 0);
    for (const char* f : {"clip012_000.pic", "clip012_002.pic", "clip012.mini"})
        EXPECT_FALSE(std::filesystem::exists(host(std::string("/home/tarvos2/user_data/clips/") + f))) << f;
    EXPECT_TRUE(std::filesystem::exists(host("/home/tarvos2/user_data/clips/clip012.info")));
    // Clip 12 is bit 12 of word 0, and no other bit of that word was set, so the whole word must
    // be 0.
    EXPECT_EQ(c.file_exists_bitmap[0], 0);
    EXPECT_EQ(c.change_count, 1);
}

TEST_F(MediaCommandTest, LogoFramePacksThreePixelsIntoTwoWords)
{
    // Fields 4-9 = 0x3F, 13-19 = 0x7F, 23-29 = 0x55; bit 30 set forces 127.
    const uint32_t px = 0x3Fu << 4 | 0x7Fu << 13 | 0x55u << 23;
    write_bytes("/home/tarvos2/user_data/logos/logo003.pic", logo_file(40, 40, px));
    auto& l = state->files.logo;
    l.number = 3, l.buffer = 0, l.command = media_command::load;
    field_and_run();
    ASSERT_EQ(l.result, 0);
    const logo_info& info = state->inputs.block.logo[0];
    // A block takes 384 pixels and a part block counts as a whole one: 1600 pixels give (1600 +
    // 383) / 384 = 5.
    EXPECT_EQ(info.blocks_per_frame, (40 * 40 + 383) / 384);
    EXPECT_EQ(info.key, 1);
    // The three fields close up to 6 + 7 + 7 = 20 bits, here 0xABFFF. Bit 30 of the pixel is
    // clear, so 0x55 must come through unchanged.
    const uint32_t v = 0x3Fu | 0x7Fu << 6 | 0x55u << 13;
    const auto w = store(fpga_switcher, 54, 2);
    // Three pixels of 20 bits fill two words of 30. The first word holds pixel 0 and the low 10
    // bits of pixel 1, giving 0x3FFABFFF; the second holds the high 10 bits of pixel 1 and all of
    // pixel 2, giving 0x2AFFFEAF. The mask drops what is shifted past bit 29.
    EXPECT_EQ(w[0], (v | v << 20) & 0x3FFFFFFFu);
    EXPECT_EQ(w[1], (v >> 10 | v << 10) & 0x3FFFFFFFu);
}

TEST_F(MediaCommandTest, LogoLargerThanItsBufferIsRefused)
{
    // The header claims 65535 x 65535 pixels and none follow. The product, 4,294,836,225, is above
    // INT32_MAX, so a size worked out in signed 32 bits would overflow.
    write_bytes("/home/tarvos2/user_data/logos/logo004.pic", header_bytes(0, 0xFFFFu | 0xFFFFu << 16));
    auto& l = state->files.logo;
    l.number = 4, l.buffer = 1, l.command = media_command::load;
    field_and_run();
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(state->inputs.block.logo[1].logo_valid, 0);
}

TEST_F(MediaCommandTest, AnimatedLogoCyclesItsFramesAndTakesItsOwnSettings)
{
    for (int j = 0; j < 10; ++j)
        write_bytes(frame_path("ani", 5, j), logo_file(64, 64, 0x10u * j));
    write_info("/home/tarvos2/user_data/ani_logos/ani_logo005.info", 2, 8, 4);
    // A clip of the same number gets different settings. If the load looked in the clips folder,
    // in, out and cue would come back as 0, 1 and 0.
    write_info("/home/tarvos2/user_data/clips/clip005.info", 0, 1, 0);
    auto& a = state->files.ani_logo;
    a.number = 5, a.buffer = 1, a.command = media_command::load;
    field_and_run();
    logo_info& info = state->inputs.block.logo[1];
    EXPECT_EQ(info.frame_count, 10);
    EXPECT_EQ(info.animated, 1);
    EXPECT_EQ(info.in, 2);
    EXPECT_EQ(info.out, 8);
    EXPECT_EQ(info.cue, 4);
    logo_keyer_settings keyers[2] = {};
    const uint32_t bpf = static_cast<uint32_t>(info.blocks_per_frame);
    std::vector<uint32_t> seen;
    for (int f = 0; f < 12; ++f) {
        driver->play_logos(keyers, state->inputs.block.logo, block + 64, block);
        // The frames lie one after another from position 62, blocks_per_frame apart, so the
        // division turns the address in word 38 back into a frame number.
        seen.push_back((block[38] - switcher_store_address(62)) / bpf);
    }
    // The logo runs through all ten frames and starts again at 0; the in and out points of 2 and 8
    // do not shorten the cycle.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
}

// Position is an offset from the middle of a 1920 x 1080 raster, with y growing upwards. At 0, 0 a
// 400 x 100 logo has its left edge at (1920 - 400) / 2 = 760 and its top at (1080 - 100) / 2 =
// 490. At 0.5 or -0.5 it sits flush with an edge: x = 0.5 gives 1520 to 1920, and y = 0.5 gives 0
// to 100. A logo that is off gets an empty window at the far corner.
struct place_case {
    float x, y;
    int width, height;
    int left, right, top, bottom;
};

TEST_F(MediaCommandTest, LogoWindowPlacementAndItsLimits)
{
    const place_case cases[] = {
        {0.0f, 0.0f, 400, 100, 760, 1160, 490, 590},   {-0.5f, 0.0f, 400, 100, 0, 400, 490, 590},
        {0.5f, 0.0f, 400, 100, 1520, 1920, 490, 590},  {0.0f, 0.5f, 400, 100, 760, 1160, 0, 100},
        {0.0f, -0.5f, 400, 100, 760, 1160, 980, 1080}, {0.0f, 0.0f, 481, 100, 1920, 1920, 1080, 1080},  // too wide: off
        {0.0f, 0.0f, 400, 31, 1920, 1920, 1080, 1080},                                                  // too low: off
    };
    logo_info logos[2] = {};
    for (const auto& c : cases) {
        logos[0].logo_valid = 1;
        logos[0].width = c.width, logos[0].height = c.height;
        logos[0].frame_count = 1;
        logo_keyer_settings keyers[2] = {};
        keyers[0].position = {c.x, c.y};
        // Fresh zeros for each case, so that words left by the last one cannot satisfy the checks.
        uint32_t lb[32] = {};
        driver->play_logos(keyers, logos, lb, block);
        EXPECT_EQ((std::vector<uint32_t>{lb[6], lb[7], lb[8], lb[9]}),
                  (std::vector<uint32_t>{uint32_t(c.left), uint32_t(c.right), uint32_t(c.top), uint32_t(c.bottom)}))
            << c.x << " " << c.y << " " << c.width << "x" << c.height;
        EXPECT_EQ(lb[5], 1u);      // progressive
        EXPECT_EQ(lb[16], 1920u);  // buffer 1 holds nothing: off
    }
}

TEST_F(MediaCommandTest, GrabSavesTakeTheNextFreeNumber)
{
    set_file_exists_bit(state->files.still.file_exists_bitmap, 400);
    set_file_exists_bit(state->files.still.file_exists_bitmap, 401);
    // The 7 is there to be found untouched: the save picks a number for itself and must not put it
    // in the requesters' word.
    state->files.still.number = 7;
    post_message(msg_grab_save_next);
    driver->process_field(&state->files.still, &state->files.clip, block);
    // The unit's own save: the block's number and command stay the
    // requesters'.
    EXPECT_EQ(state->files.still.number, 7);
    EXPECT_EQ(state->files.still.command, 0);
    EXPECT_EQ(state->files.still.busy, 1);
    EXPECT_EQ(state->status.grab_save_active, 1);
    driver->run_commands();
    // grab_save_active stays up until the first process_field after the work is done, so a second
    // call is needed to see it fall.
    driver->process_field(&state->files.still, &state->files.clip, block);
    EXPECT_EQ(state->status.grab_save_active, 0);
}

TEST_F(MediaCommandTest, LateCaptureReplyDoesNotJamTheMailbox)
{
    post_message(msg_capture_done);
    post_message(msg_user_files_changed);
    driver->process_field(&state->files.still, &state->files.clip, block);
    // The capture reply is taken out although no grab was waiting for it, while the message behind
    // it is left for its own reader.
    EXPECT_EQ(vxproc_message_handler::pending(), 1);
    EXPECT_TRUE(drop_message_if(msg_user_files_changed));
}

TEST_F(MediaCommandTest, ClearWritesBlackAndEmptiesTheRecord)
{
    write_bytes(still_path(2), pattern_1080p_file());
    auto& s = state->files.still;
    s.number = 2, s.buffer = 1, s.command = media_command::load;
    field_and_run();
    ASSERT_EQ(state->inputs.block.still[1].loaded, 1);
    // Number and buffer are still those of the load, so the clear goes to buffer 1.
    s.command = media_command::clear;
    field_and_run();
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(state->inputs.block.still[1].loaded, 0);
    EXPECT_FALSE(driver->still_loaded(1));
    const auto w = store(fpga_switcher, 41, 2, 1079 * 1280);
    // Each word packs three 10-bit samples, chroma and luma in turn. Black is 512 for chroma and
    // 64 for luma, so the two kinds of word alternate.
    EXPECT_EQ(w[0], 512u | 64u << 10 | 512u << 20);
    EXPECT_EQ(w[1], 64u | 512u << 10 | 64u << 20);
}

// The change count is a word panels can set: at INT32_MAX a delete wraps it
// to INT32_MIN (the sanitizer build aborted on the overflow).
TEST_F(MediaCommandTest, ChangeCountAtTheTopWrapsOnADelete)
{
    write_bytes(frame_path("clip", 12, 0), flat_frame(1));
    write_info("/home/tarvos2/user_data/clips/clip012.info", 0, 0, 1);
    set_file_exists_bit(state->files.clip.file_exists_bitmap, 12);
    auto& c = state->files.clip;
    c.change_count = INT32_MAX;
    c.number = 12, c.command = media_command::remove;
    field_and_run();
    EXPECT_EQ(c.result, 0);
    // 2147483647 plus 1 becomes -2147483648 only if the sum is done in unsigned arithmetic; signed
    // overflow is undefined in C++.
    EXPECT_EQ(c.change_count, INT32_MIN);
}

}  // namespace
}  // namespace still_test

namespace still_test {
namespace {

TEST_F(MediaCommandTest, RunningClipLoadIsCancelledByAStandardChangeAndReloaded)
{
    // Forty frames make the load long enough to be caught in the middle.
    for (int j = 0; j < 40; ++j)
        write_bytes(frame_path("clip", 13, j), flat_frame(7));
    // A second driver works on the fixture's own state, inputs and block, but with the last
    // argument true, so that its commands run on a thread. From here on the fields go to this
    // driver alone.
    vxproc_still_driver threaded;
    threaded.initialise(&context, &state->files, &state->inputs, state.get(), block, true);
    threaded.set_standard(hardware_standard_row_of(hw_1080p50));
    post_message(msg_still_auto_load);
    auto& c = state->files.clip;
    c.number = 13, c.command = media_command::load;
    threaded.process_field(&state->files.still, &state->files.clip, block);
    ASSERT_EQ(c.busy, 1);
    // The low half of the progress word counts the frames done. The wait ends after three of them,
    // or after 500 * 5 ms = 2.5 s, and the ASSERT below then tells the two apart.
    for (int i = 0; i < 500 && (state->files.clip_points.progress & 0xFFFF) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(state->files.clip_points.progress & 0xFFFF, 3);
    threaded.set_standard(hardware_standard_row_of(hw_1080p60));  // same family: only the cancel matters
    // set_standard has cancelled by the time it returns: the command is gone, the clip record is
    // empty and auto_load asks for the clip again.
    EXPECT_EQ(c.command, 0);
    const clip_info& info = state->inputs.block.clip;
    EXPECT_EQ(info.frame_count, 0);
    EXPECT_EQ(info.clip_valid, 0);
    EXPECT_EQ(info.auto_load, 1);
    // The next idle field asks for it again, as the unit's own request.
    for (int i = 0; i < 100 && c.busy; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    threaded.process_field(&state->files.still, &state->files.clip, block);
    EXPECT_EQ(c.busy, 1);
    EXPECT_EQ(c.command, 0);
    // Cancel again so the thread stops soon.
    threaded.set_standard(hardware_standard_row_of(hw_1080p50));
}

// A panel writes raw words: a load command with its busy word set, with no
// load started, is left to run in the new standard. A standard change used
// to wait 5 s for each such block in the field job.
TEST_F(MediaCommandTest, AStandardChangeDoesNotWaitForALoadNoOneRuns)
{
    auto& c = state->files.clip;
    auto& a = state->files.ani_logo;
    c.number = 13, c.command = media_command::load, c.busy = 1;
    a.number = 14, a.buffer = 1, a.command = media_command::load, a.busy = 1;
    ::testing::internal::CaptureStdout();
    driver->set_standard(hardware_standard_row_of(hw_1080p60));
    const std::string console = ::testing::internal::GetCapturedStdout();
    // set_standard prints when it cancels a load or gives up waiting for one, so the absence of
    // both texts shows that it took neither path.
    EXPECT_EQ(console.find("Cancelling"), std::string::npos) << console;
    EXPECT_EQ(console.find("did not stop"), std::string::npos) << console;
    EXPECT_EQ(c.command, media_command::load);
    EXPECT_EQ(a.command, media_command::load);
}

// A save or delete whose item another writer holds waits in its block,
// field after field, touching nothing, while another block's command is
// done; once the item is free it is done, on its own number.
TEST_F(MediaCommandTest, ASaveOrDeleteOfAHeldItemWaitsWhileTheOtherBlocksGoOn)
{
    const std::string user_data = "/home/tarvos2/user_data/";
    // Pointers to members let one loop serve the four kinds of block. In each row the other block
    // differs from the held one, and the key names the item without extension or frame number.
    const struct {
        const char* name;
        media_command_block files_section::*held;
        int32_t command;
        const char* key;
        const char* file;  // the item's main file
        media_command_block files_section::*other;
    } cases[] = {
        {"still save", &files_section::still, media_command::save, "stills/still003", "stills/still003.pic",
         &files_section::logo},
        {"still delete", &files_section::still, media_command::still_delete, "stills/still003", "stills/still003.pic",
         &files_section::clip},
        {"logo delete", &files_section::logo, media_command::remove, "logos/logo003", "logos/logo003.pic",
         &files_section::ani_logo},
        {"clip delete", &files_section::clip, media_command::remove, "clips/clip003", "clips/clip003_000.pic",
         &files_section::still},
        {"animated logo delete", &files_section::ani_logo, media_command::remove, "ani_logos/ani_logo003",
         "ani_logos/ani_logo003_000.pic", &files_section::logo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = user_data + c.file;
        write_bytes(file, {1, 2, 3});
        media_command_block& held = state->files.*c.held;
        media_command_block& other = state->files.*c.other;
        // The lock is tried once without waiting, and held() says whether it was got.
        auto hold = std::make_unique<items::item_lock>(c.key, items::lock_wait::once());
        ASSERT_TRUE(hold->held());
        held.number = 3, held.buffer = 0, held.command = c.command;
        other.number = 0, other.buffer = 0, other.command = media_command::clear;
        // A block can be the other one in more than one row, and the counts run on through the
        // table, so the check is against the count before.
        const int32_t other_changes = other.change_count;
        for (int i = 0; i < 5; ++i)
            field_and_run();
        EXPECT_EQ(other.command, 0);
        EXPECT_EQ(other.busy, 0);
        EXPECT_EQ(other.change_count, other_changes + 1) << "the other block's command waited";
        EXPECT_EQ(held.command, c.command) << "kept for a later field";
        EXPECT_EQ(held.busy, 1);
        // The three bytes written above are still there: the waiting command has neither replaced
        // nor removed the file.
        EXPECT_EQ(std::filesystem::file_size(host(file)), 3u);
        hold.reset();
        field_and_run();
        EXPECT_EQ(held.command, 0);
        EXPECT_EQ(held.busy, 0);
        EXPECT_EQ(held.result, 0);
        // After the save the file is there, after a delete it is gone.
        EXPECT_EQ(std::filesystem::exists(host(file)), c.command == media_command::save);
        // Empties the mailbox of change messages, so that they do not pile up from row to row.
        while (drop_message_if(msg_user_files_changed)) {
        }
    }
}

// The clip settings save of a held clip waits for it on later passes, the
// blocks going on meanwhile, and is written once the clip is free.
TEST_F(MediaCommandTest, ClipSettingsOfAHeldClipAreSavedOnceItIsFree)
{
    for (int j = 0; j < 2; ++j)
        write_bytes(frame_path("clip", 21, j), flat_frame(0x100u));
    auto& c = state->files.clip;
    c.number = 21, c.command = media_command::load;
    field_and_run();
    ASSERT_EQ(state->inputs.block.clip.clip_valid, 1);
    const std::string info = host("/home/tarvos2/user_data/clips/clip021.info");
    // Loading a clip without a settings file does not create one, so the file found at the end can
    // only come from the save.
    ASSERT_FALSE(std::filesystem::exists(info));
    auto hold = std::make_unique<items::item_lock>("clips/clip021", items::lock_wait::once());
    ASSERT_TRUE(hold->held());
    post_message(msg_clip_settings_save);
    auto& l = state->files.logo;
    const int32_t changes = l.change_count;
    l.number = 0, l.buffer = 0, l.command = media_command::clear;
    // The one message posted above has to last through these five passes: the save is put off, not
    // dropped.
    for (int i = 0; i < 5; ++i)
        field_and_run();
    EXPECT_EQ(l.change_count, changes + 1) << "the logo block waited for the held clip";
    EXPECT_FALSE(std::filesystem::exists(info));
    hold.reset();
    field_and_run();
    EXPECT_TRUE(std::filesystem::exists(info));
}

}  // namespace
}  // namespace still_test
