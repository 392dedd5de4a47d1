// The USB import against the virtual board's stick.
#include <sys/mount.h>

#include "usb_fixture.h"
#include "board/file_io.h"
#include "sim/virtual_board.h"
#include "usb/usb_import.h"
#include "usb/usb_stick.h"

namespace {

// Imports run end to end here: a test writes files below this path on the stick folder, calls
// mount_usb_import or import_user_files for one kind, and then checks the unit's user_data files,
// the file_exists bitmap, the change counter and the messages taken with drain(). Stale files are
// put on the unit with write_host before the import, so that replacement can be told from merging.
// The path ends in a slash because file names are appended to it by plain concatenation. The name
// pattern and status text tests at the end use no fixture and just compare returned strings.
const std::string tree = "Quellaron/qx7400/user_data/import/";

class UsbImportTest : public usb_fixture {
protected:
    // The bitmap is an array of 32-bit words: n / 32 picks the word and n % 32 the bit in it, so
    // item 37 is bit 5 of word 1. The word is made unsigned before the shift, so an item held in
    // the sign bit reads like the others. The index is not checked here, so n must be non-negative
    // and inside the bitmap.
    bool bit(const int32_t* bitmap, int n) { return ((static_cast<uint32_t>(bitmap[n / 32]) >> (n % 32)) & 1u) != 0; }
};

TEST_F(UsbImportTest, NoStickNoTreeNoKind)
{
    vxsim::set_usb_folder("");
    EXPECT_FALSE(mount_usb_import(usb_import::stills));
    EXPECT_FALSE(import_user_files(usb_import::stills));
    // The stick is back from here on, so the refusal that follows comes from the missing import
    // tree and no longer from the missing stick.
    vxsim::set_usb_folder(stick_.string());
    EXPECT_FALSE(mount_usb_import(usb_import::stills));  // no import tree
    // A single clips file creates the clips directory but no stills directory. The probe therefore
    // answers per kind: clips is found while stills is still refused on the same stick.
    write_stick(tree + "clips/clip000.mini", "m");
    EXPECT_FALSE(mount_usb_import(usb_import::stills));
    EXPECT_TRUE(mount_usb_import(usb_import::clips));
    EXPECT_FALSE(import_user_files(usb_import::stills));
    // Neither 6 nor -1 names a kind. Both are tried while a valid tree is present, so the refusal
    // can only come from the kind.
    EXPECT_FALSE(mount_usb_import(6));
    EXPECT_FALSE(mount_usb_import(-1));
    // None of the probes or refused imports above may post a message, and the one probe that
    // succeeded has to give the mount back as well.
    EXPECT_TRUE(drain().empty());
    EXPECT_FALSE(vxsim::usb_mounted());
}

TEST_F(UsbImportTest, StickIsMountedReadOnlyAndUnmountedAfterwards)
{
    write_stick(tree + "stills/still005.pic", "P");
    // A mount the probe watches: what the board sees while it is mounted.
    EXPECT_TRUE(mount_usb_import(usb_import::stills));
    // The probe releases the stick before it returns, so its mount can't be looked at from here.
    // The test makes one of its own through usb_stick::mount to read the device and flags.
    EXPECT_FALSE(vxsim::usb_mounted());
    ASSERT_TRUE(usb_stick::mount('j'));
    EXPECT_EQ(vxsim::usb_mount_source(), "/dev/sda1");
    // The whole flag word is compared, so a flag that is dropped fails the test just as an added
    // one does.
    EXPECT_EQ(vxsim::usb_mount_flags(), static_cast<unsigned long>(MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC));
    // Nothing on the stick can be written.
    FILE* f = os::fopen("/home/tarvos2/usb/x", "w");
    // EXPECT and not ASSERT: the test goes on after a failure here, so the file is closed and the
    // stick unmounted below.
    EXPECT_EQ(f, nullptr);
    if (f != nullptr)
        std::fclose(f);
    usb_stick::unmount();
    EXPECT_FALSE(vxsim::usb_mounted());
}

TEST_F(UsbImportTest, OnlyARemovableDeviceIsTaken)
{
    write_stick(tree + "stills/still005.pic", "P");
    // The stick keeps its valid tree, so being non-removable is the one reason left to refuse it.
    // TearDown sets the flag back to true for the tests that follow.
    vxsim::set_usb_removable(false);
    EXPECT_FALSE(mount_usb_import(usb_import::stills));
    EXPECT_FALSE(import_user_files(usb_import::stills));
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/stills/still005.pic")));
}

TEST_F(UsbImportTest, AMountAlreadyThereCountsOnlyForTheSticksDevice)
{
    write_stick(tree + "stills/still005.pic", "P");
    fs::create_directories(host("/home/tarvos2/usb"));
    // The whole device is not the partition the unit takes.
    ASSERT_EQ(os::mount("/dev/sda", "/home/tarvos2/usb", "vfat", 0, ""), 0);
    // Something is mounted at the expected place, but from /dev/sda. The import has to look at the
    // mount's device and not merely at whether the mount point is in use.
    EXPECT_FALSE(import_user_files(usb_import::stills));
    ASSERT_EQ(os::umount("/home/tarvos2/usb"), 0);
    // Same mount point, now with the partition the unit mounts itself. The import uses this mount
    // and must not release it, since it did not make it.
    ASSERT_EQ(os::mount("/dev/sda1", "/home/tarvos2/usb", "vfat", MS_RDONLY, ""), 0);
    EXPECT_TRUE(import_user_files(usb_import::stills));
    // Someone else's mount is left as it was.
    EXPECT_TRUE(vxsim::usb_mounted());
    // The import left the mount alone, so the test that made it has to take it away.
    os::umount("/home/tarvos2/usb");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still005.pic"), "P");
}

TEST_F(UsbImportTest, StillWithoutNameFile)
{
    write_stick(tree + "stills/still005.pic", std::string(10000, 'p'));
    write_stick(tree + "stills/still005.mini", "mini");
    // The stick brings a picture and a thumbnail but no name. If the import just copied over what
    // is there, this old name would end up attached to the new picture.
    write_host("/home/tarvos2/user_data/stills/still005.name", "old name");
    ASSERT_TRUE(import_user_files(usb_import::stills));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still005.pic"), std::string(10000, 'p'));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still005.mini"), "mini");
    // The old item's companion files go with it.
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/stills/still005.name")));
    EXPECT_TRUE(bit(state_->files.still.file_exists_bitmap, 5));
    // The neighbouring bit guards against an item number that is off by one in the bitmap.
    EXPECT_FALSE(bit(state_->files.still.file_exists_bitmap, 4));
    const auto msgs = drain();
    // A still gives exactly two messages: the progress message with the item number in w1, then
    // the one that clears the status line.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].id, msg_still_import_progress);
    EXPECT_EQ(msgs[0].w1, 5);
    EXPECT_EQ(msgs[1].id, msg_status_clear);
    // A still import leaves its change counter alone, unlike an animated logo, whose counter goes
    // up by one.
    EXPECT_EQ(state_->files.still.change_count, 0);
    EXPECT_FALSE(vxsim::usb_mounted());
}

TEST_F(UsbImportTest, ClipOverALongerClipLeavesNoOldFrame)
{
    // The old clip has frames 000 to 019 and the new one 000 to 009. Frames 010 to 019 have no
    // counterpart on the stick, so overwriting alone would leave a clip of 20 frames, the second
    // half of it old.
    for (int f = 0; f < 20; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "/home/tarvos2/user_data/clips/clip003_%03d.pic", f);
        write_host(name, "old");
    }
    write_host("/home/tarvos2/user_data/clips/clip003.info", "old info");
    for (int f = 0; f < 10; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "clips/clip003_%03d.pic", f);
        write_stick(tree + name, "new" + std::to_string(f));
    }
    write_stick(tree + "clips/clip003.mini", "m");
    write_stick(tree + "clips/clip003.name", "n");
    write_stick(tree + "clips/clip003.info", "info");
    ASSERT_TRUE(import_user_files(usb_import::clips));
    int frames = 0;
    // Counting by the .pic extension keeps the thumbnail, name and info files out, so the result
    // is the number of frames alone.
    for (const auto& e : fs::directory_iterator(host("/home/tarvos2/user_data/clips")))
        if (e.path().extension() == ".pic")
            ++frames;
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(read_host("/home/tarvos2/user_data/clips/clip003_009.pic"), "new9");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/clips/clip003.info"), "info");
    EXPECT_TRUE(bit(state_->files.clip.file_exists_bitmap, 3));
    std::vector<int> progress;
    for (const auto& m : drain())
        if (m.id == msg_clip_import_progress) {
            EXPECT_EQ(m.w1, 3);
            progress.push_back(m.w2);
        }
    // Progress is posted once per frame with w2 counting from 1, while the file names count from
    // 0: clip003_009.pic is reported as 10.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(state_->files.clip.change_count, 0);
}

TEST_F(UsbImportTest, ClipsStopAt150Frames)
{
    // Frames 000 to 151 are on the stick, two more than a clip may have. Frame 149 is the last one
    // taken, and the surplus does not make the import fail.
    for (int f = 0; f < 152; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "clips/clip000_%03d.pic", f);
        write_stick(tree + name, "f");
    }
    ASSERT_TRUE(import_user_files(usb_import::clips));
    EXPECT_TRUE(fs::exists(host("/home/tarvos2/user_data/clips/clip000_149.pic")));
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/clips/clip000_150.pic")));
}

TEST_F(UsbImportTest, AnimatedLogoCountsAChange)
{
    write_stick(tree + "ani_logos/ani_logo002_000.pic", "a0");
    write_stick(tree + "ani_logos/ani_logo002_001.pic", "a1");
    write_stick(tree + "ani_logos/ani_logo002.info", "i");
    ASSERT_TRUE(import_user_files(usb_import::ani_logos));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/ani_logos/ani_logo002_001.pic"), "a1");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/ani_logos/ani_logo002.info"), "i");
    EXPECT_TRUE(bit(state_->files.ani_logo.file_exists_bitmap, 2));
    // The counter goes up once for the item and not once per frame: two frames give a count of 1,
    // but two progress messages below.
    EXPECT_EQ(state_->files.ani_logo.change_count, 1);
    int progress = 0;
    // The comparison yields 0 or 1, so adding it counts the matching messages.
    for (const auto& m : drain())
        progress += m.id == msg_logo_import_progress;
    EXPECT_EQ(progress, 2);
}

TEST_F(UsbImportTest, MemoriesExistByTheirMemoryFile)
{
    write_stick(tree + "mems/vx000.mem", "m0");
    write_stick(tree + "mems/vx007.mem", "m7");
    write_stick(tree + "mems/vx007.name", "seven");
    // This companion file follows memory 7 because vx007.mem is there. The same kind of file for
    // memory 8 is left behind, as no vx008.mem goes with it.
    write_stick(tree + "mems/input_names007.mem", "names7");
    write_stick(tree + "mems/input_names008.mem", "names8");  // no memory 8
    write_stick(tree + "mems/vx009.name", "nine");            // no memory 9
    ASSERT_TRUE(import_user_files(usb_import::memories));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/mems/vx007.mem"), "m7");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/mems/vx007.name"), "seven");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/mems/input_names007.mem"), "names7");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/mems/vx000.mem"), "m0");
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/mems/input_names008.mem")));
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/mems/vx009.name")));
    const int32_t* bits = state_->files.memory.file_exists_bitmap;
    EXPECT_TRUE(bit(bits, 7));
    // Memory 0 is copied like the others, but its bit stays clear, so a clear bit 0 does not mean
    // that vx000.mem is missing.
    EXPECT_FALSE(bit(bits, 0));
    EXPECT_FALSE(bit(bits, 8));
    EXPECT_FALSE(bit(bits, 9));
}

TEST_F(UsbImportTest, LayoutsAndLogos)
{
    write_stick(tree + "multiv/multiv004.txt", "layout");
    ASSERT_TRUE(import_user_files(usb_import::layouts));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/multiv/multiv004.txt"), "layout");
    write_stick(tree + "logos/logo001.pic", "L");
    write_stick(tree + "logos/logo001.name", "N");
    // The stick now holds layouts and logos at once, and the call takes the kind it is asked for.
    ASSERT_TRUE(import_user_files(usb_import::logos));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/logos/logo001.name"), "N");
    EXPECT_TRUE(bit(state_->files.logo.file_exists_bitmap, 1));
    // The whole first word is checked, items 0 to 31, so a logo that marked any of these stills
    // would show up.
    EXPECT_EQ(state_->files.still.file_exists_bitmap[0], 0);
}

TEST_F(UsbImportTest, AFailedCopyIsReportedAndLeavesNothing)
{
    write_stick(tree + "stills/still001.pic", "one");
    write_stick(tree + "stills/still002.pic", "two");
    // The unit's still 1 cannot be written: a directory sits in its place.
    fs::create_directories(host("/home/tarvos2/user_data/stills/still001.pic/x"));
    // The failure line goes to standard output while the import runs, so the capture has to begin
    // before the call.
    testing::internal::CaptureStdout();
    // One failed item makes the result false, but the import goes on: still 2 is copied and marked
    // below.
    EXPECT_FALSE(import_user_files(usb_import::stills)) << "an item failed";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Import: still 1 not imported: cannot replace /home/tarvos2/user_data/stills/still001.pic"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_directory(host("/home/tarvos2/user_data/stills/still001.pic")));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still002.pic"), "two");
    EXPECT_FALSE(bit(state_->files.still.file_exists_bitmap, 1));
    EXPECT_TRUE(bit(state_->files.still.file_exists_bitmap, 2));
    const auto msgs = drain();
    // back() further down is undefined on an empty vector, so the test has to stop here if nothing
    // was posted.
    ASSERT_FALSE(msgs.empty());
    bool reported = false;
    for (const auto& m : msgs)
        reported = reported || (m.id == msg_import_failed && m.w1 == usb_import::stills && m.w2 == 1);
    EXPECT_TRUE(reported);
    // The failure stays on the status line.
    EXPECT_EQ(msgs.back().id, msg_import_failed);
}

// A copy that fails part way (here the thumbnail cannot be created) leaves
// the unit's old item whole: nothing is deleted before the new files are in.
TEST_F(UsbImportTest, AFailedImportKeepsTheOldItem)
{
    write_host("/home/tarvos2/user_data/stills/still004.pic", "old pic");
    write_host("/home/tarvos2/user_data/stills/still004.mini", "old mini");
    write_host("/home/tarvos2/user_data/stills/still004.name", "old name");
    write_stick(tree + "stills/still004.pic", "new pic");
    write_stick(tree + "stills/still004.mini", "new mini");
    ASSERT_EQ(vxsim::fault("create 1 EACCES still004.mini"), "ok");
    EXPECT_FALSE(import_user_files(usb_import::stills));
    // The fault has to be gone before the second import below, which is expected to succeed with
    // the same stick files.
    vxsim::fault("clear");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still004.pic"), "old pic");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still004.mini"), "old mini");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still004.name"), "old name");
    // A failed import may leave no temporary file among the stills, so the names of all entries in
    // the directory are checked.
    for (const auto& e : fs::directory_iterator(host("/home/tarvos2/user_data/stills")))
        EXPECT_FALSE(file_io::is_temporary_name(e.path().filename().string())) << e.path();
    EXPECT_FALSE(bit(state_->files.still.file_exists_bitmap, 4));
    bool reported = false;
    for (const auto& m : drain())
        reported = reported || (m.id == msg_import_failed && m.w1 == usb_import::stills && m.w2 == 4);
    EXPECT_TRUE(reported);

    // Once it can be written, the new item replaces the old one whole: the
    // name file the stick does not have goes.
    ASSERT_TRUE(import_user_files(usb_import::stills));
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still004.pic"), "new pic");
    EXPECT_EQ(read_host("/home/tarvos2/user_data/stills/still004.mini"), "new mini");
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/stills/still004.name")));
    EXPECT_TRUE(bit(state_->files.still.file_exists_bitmap, 4));
    drain();
}

TEST_F(UsbImportTest, LinksOnTheStickAreNotFollowed)
{
    write_host("/home/tarvos2/config_secret", "secret");
    fs::create_directories(stick_ / (tree + "stills"));
    // The link's target exists, so following it would bring the text into the stills as
    // still003.pic. The import still returns true: a link is passed over and not counted as a
    // failed item.
    fs::create_symlink(host("/home/tarvos2/config_secret"), stick_ / (tree + "stills/still003.pic"));
    ASSERT_TRUE(import_user_files(usb_import::stills));
    EXPECT_FALSE(fs::exists(host("/home/tarvos2/user_data/stills/still003.pic")));
}

// Item numbers are padded to three digits, so 999 is the last valid one and 1000 gives an empty
// name. A frame is added for clip and animated logo pictures alone: clip 3, frame 149 becomes
// clip003_149.pic, while its info file is clip003.info.
TEST(UsbImportNames, GenFileNamePatterns)
{
    using namespace usb_import;
    EXPECT_EQ(gen_file_name("/r", memories, mem_file, 7), "/r/mems/vx007.mem");
    EXPECT_EQ(gen_file_name("/r", memories, mem_name, 7), "/r/mems/vx007.name");
    EXPECT_EQ(gen_file_name("/r", memories, input_names, 7), "/r/mems/input_names007.mem");
    EXPECT_EQ(gen_file_name("/r", stills, mini, 12), "/r/stills/still012.mini");
    EXPECT_EQ(gen_file_name("/r", clips, pic, 3, 149), "/r/clips/clip003_149.pic");
    EXPECT_EQ(gen_file_name("/r", clips, info, 3), "/r/clips/clip003.info");
    // Frame 0 is a real frame, so leaving the frame out must be told apart from passing 0. The
    // clip picture without a frame below gives an empty name.
    EXPECT_EQ(gen_file_name("/r", ani_logos, pic, 1, 0), "/r/ani_logos/ani_logo001_000.pic");
    EXPECT_EQ(gen_file_name("/r", logos, name, 999), "/r/logos/logo999.name");
    EXPECT_EQ(gen_file_name("/r", layouts, layout_txt, 0), "/r/multiv/multiv000.txt");
    EXPECT_EQ(gen_file_name("/r", stills, pic, 1000), "");
    EXPECT_EQ(gen_file_name("/r", 6, pic, 1), "");
    EXPECT_EQ(gen_file_name("/r", clips, pic, 1), "");  // a clip picture needs its frame
}

}  // namespace

#include "multiviewer/vxproc_multiviewer_driver.h"

namespace {

TEST(UsbImportStatus, AFailedFileNamesItsItemOnTheStatusLine)
{
    using mv = vxproc_multiviewer_driver;
    EXPECT_EQ(mv::status_text(mv::status_import_failed, 5, usb_import::stills), u"Imprt Err Still 5");
    EXPECT_EQ(mv::status_text(mv::status_import_failed, 999, usb_import::layouts), u"Imprt Err Layout 999");
    // This text takes 20 UTF-16 units. A longer kind word or prefix has to stay within
    // label_text_units too.
    EXPECT_LE(mv::status_text(mv::status_import_failed, 999, usb_import::layouts).size(),
              static_cast<std::size_t>(mv::label_text_units));
    // An unknown kind drops the word but keeps the number, so the line still tells which item
    // failed.
    EXPECT_EQ(mv::status_text(mv::status_import_failed, 3, 77), u"Imprt Err 3");
}

}  // namespace
