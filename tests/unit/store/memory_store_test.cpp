// Saves, recalls (whole and by load option), deletes and the start-up scan of
// the memory store, checked through the state record and the files written.
#include <algorithm>
#include <set>

#include "tests/unit/store/store_fixture.h"
#include "sim/virtual_board.h"
#include "unit/guarded_pipe.h"

using namespace store_test;
using vfcd = vxproc_file_command_driver;

namespace {

// A raw value for word w that no default produces.
uint32_t marker(std::size_t w) { return 0x5A000000u | static_cast<uint32_t>(w); }

// Marks every stored word from the switcher section to the audio section.
void mark_all(switcher_state& s)
{
    // Entries without a bound word are passed over, and the range is half open: the first word of
    // the transitions section is left alone.
    for (const parameter_entry& e : parameter_map::instance().entries()) {
        const auto w = static_cast<std::size_t>(e.word);
        if (e.present() && w >= state_section::switcher && w < state_section::transitions)
            set_state_word(s, w, marker(w));
    }
}

// Shortens a file image to its first n bytes.
std::vector<unsigned char> cut(std::vector<unsigned char> v, size_t n)
{
    v.resize(n);
    return v;
}

}  // namespace

TEST_F(Store, SavedUserMemoryHoldsEveryBoundEntryAndRecallsWhole)
{
    mark_all(*state);
    // With option 0 clear the memory is saved to be recalled whole; the partial recalls further
    // down set it.
    block().load_options[0] = 0;
    const switcher_state at_save = *state;
    const int32_t changes = block().change_count;
    ASSERT_EQ(request(5, vfcd::command_save), vfcd::result_done);

    EXPECT_TRUE(bit(block(), 5));
    EXPECT_FALSE(bit(block(), 0));
    EXPECT_EQ(block().change_count, changes + 1);
    // A save also writes the input names under the same number, and no temporary file is left
    // beside the memory.
    EXPECT_TRUE(exists(mems + "/input_names005.mem"));
    EXPECT_FALSE(exists(mems + "/vx005.mem.tmp"));

    const std::vector<unsigned char> file = read_file(mems + "/vx005.mem");
    size_t bound = 0;
    for (const parameter_entry& e : parameter_map::instance().entries())
        bound += e.present();
    // The header is five words, 20 bytes, and each bound entry adds 8: its id and its value.
    ASSERT_EQ(file.size(), 20 + 8 * bound);
    // Recall looks at some of these words too: RefusedFiles puts 2 in place of the type 3, or
    // 0x00010002 in place of 0x00010001, and the file is turned down.
    EXPECT_EQ(get32(file, 0), 3u);
    EXPECT_EQ(get32(file, 4), 0x00C90008u);
    EXPECT_EQ(get32(file, 8), 0x00010001u);
    EXPECT_EQ(get32(file, 12), 1u);
    EXPECT_EQ(get32(file, 16), 0x01030013u);
    // Pairs in the map's order, values as saved.
    size_t at = 20;
    for (const parameter_entry& e : parameter_map::instance().entries()) {
        if (!e.present())
            continue;
        ASSERT_EQ(get32(file, at), e.id) << "pair at byte " << at;
        const auto w = static_cast<std::size_t>(e.word);
        // Values are compared just for the sections marked above; for the other pairs the id and
        // its place in the order are enough.
        if (w >= state_section::switcher && w < state_section::transitions) {
            ASSERT_EQ(get32(file, at + 4), state_word(at_save, w)) << "id " << e.id;
        }
        at += 8;
    }

    // Every section a full recall takes comes back from the file.
    const switcher_state saved = *state;
    // Overwrites the words without an id as well, so a word the recall passes over would keep
    // 0x11111111 and be noticed.
    for (std::size_t w = state_section::switcher; w < state_section::transitions; ++w)
        set_state_word(*state, w, 0x11111111u);
    ASSERT_EQ(request(5, vfcd::command_load), vfcd::result_done);
    for (std::size_t w = state_section::switcher; w < state_section::transitions; ++w) {
        // A word without an id is not in the file. A full recall leaves it 0 and does not keep the
        // running value.
        const uint32_t expect = id_of_word(w) != 0 ? state_word(saved, w) : 0u;
        ASSERT_EQ(state_word(*state, w), expect) << "word " << w;
    }
}

TEST_F(Store, UserSavePostsTheChangeMessageAndSaveOfZeroNeverMarksBitZero)
{
    ASSERT_EQ(request(0, vfcd::command_save), vfcd::result_done);
    EXPECT_TRUE(exists(mems + "/vx000.mem"));
    EXPECT_FALSE(bit(block(), 0));
    // The save of memory 0 has to come first: the mailbox must still be empty here, and the save
    // of memory 7 below fills it.
    EXPECT_EQ(vxproc_message_handler::pending(), 0) << "memory 0 is no user memory";

    ASSERT_EQ(request(7, vfcd::command_save), vfcd::result_done);
    mailbox_message m{};
    EXPECT_TRUE(take_message_if(msg_settings_changed, &m));
}

// Which probe words a partial recall takes back, by the option set in the file.
struct option_case {
    const char* name;
    // The numbers index load_options directly. Order does not matter, as {3, 1} in the table
    // shows.
    std::vector<int> options;       // load options 1..9 set at save time (0 is set too)
    std::vector<std::size_t> back;  // probe words expected from the file
};
// GoogleTest calls this to print the parameter when a case fails; without it the raw bytes of the
// struct would be shown.
void PrintTo(const option_case& c, std::ostream* os) { *os << c.name; }

class LoadOptions : public Store, public ::testing::WithParamInterface<option_case> {};

// Probe words: two source words, a picture-in-picture source word, the first
// keyer's key level, transition rate 1, a picture-in-picture setting, aux 1,
// multiviewer 1, audio, an input slot and an HDMI output setting.
constexpr std::size_t probes[] = {274, 126, 1384, 130, 2228, 1394, 2141, 2145, 2190, 1607, 2170};

// What a recall from the file gives a probe: its saved value, or 0 for a
// word the file does not name (the picture-in-picture source words).
uint32_t from_file(std::size_t w) { return id_of_word(w) != 0 ? marker(w) : 0u; }

TEST_P(LoadOptions, RecallTakesOnlyTheSectionsTheFileNames)
{
    // Checks what the table relies on: of the probes, 1384 alone has no id, so from_file gives 0
    // for it and the marker for the rest.
    for (std::size_t w : probes)
        ASSERT_EQ(id_of_word(w) != 0, w != 1384) << "probe " << w;
    const option_case& c = GetParam();
    for (std::size_t w : probes)
        set_state_word(*state, w, marker(w));
    for (int k = 0; k < 10; ++k)
        block().load_options[k] = 0;
    // Option 0 makes the memory a partial one, and options 1 to 9 choose its sections. All ten are
    // cleared first, so nothing from set-up gets into the file.
    block().load_options[0] = 1;
    for (int k : c.options)
        block().load_options[k] = 1;
    ASSERT_EQ(request(12, vfcd::command_save), vfcd::result_done);

    // The live options must not matter: the file's decide.
    for (int k = 0; k < 10; ++k)
        block().load_options[k] = k == 0 ? 1 : 0;
    // 0x77 stands for the running state: a probe still holding it after the recall was not
    // touched.
    for (std::size_t w : probes)
        set_state_word(*state, w, 0x77u);
    ASSERT_EQ(request(12, vfcd::command_load), vfcd::result_done);

    const std::set<std::size_t> back(c.back.begin(), c.back.end());
    // Three outcomes are possible. In the case pinp_and_sources, word 1394 comes back as its
    // marker 0x5A000572, word 1384 becomes 0 because its section is taken but the file has no
    // value for it, and word 274 keeps 0x77.
    for (std::size_t w : probes)
        EXPECT_EQ(state_word(*state, w), back.count(w) ? from_file(w) : 0x77u) << "word " << w;
    // Starts at 1, as option 0 is the same before and after. A recall overwrites the live options
    // with those of the file, so they differ from what the panel had set.
    for (int k = 1; k < 10; ++k)
        EXPECT_EQ(block().load_options[k], std::count(c.options.begin(), c.options.end(), k) ? 1 : 0)
            << "option " << k << " takes the file's value";
}

// Sources are kept apart from the settings around them: option 3 alone brings back the keyer and
// transition words but leaves 274 and 126, which need option 1. Options 4 and 2 split the
// picture-in-picture words in the same way. The names double as test names, where GoogleTest takes
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LoadOptions,
                         ::testing::Values(option_case{"none", {}, {}}, option_case{"sources", {1}, {274, 126}},
                                           option_case{"pinp_sources", {2}, {1384}},
                                           option_case{"switcher_keeps_sources", {3}, {130, 2228}},
                                           option_case{"switcher_and_sources", {3, 1}, {130, 2228, 274, 126}},
                                           option_case{"pinp_keeps_its_sources", {4}, {1394}},
                                           option_case{"pinp_and_sources", {4, 2}, {1394, 1384}},
                                           option_case{"aux", {5}, {2141}}, option_case{"multiviewer", {6}, {2145}},
                                           option_case{"audio", {7}, {2190}}, option_case{"inputs", {8}, {1607}},
                                           option_case{"outputs", {9}, {2170}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, ForceFlagRecallsAPartialMemoryWholeAndClearsItself)
{
    for (std::size_t w : probes)
        set_state_word(*state, w, marker(w));
    // Saved as a partial memory with audio alone, so an ordinary recall would bring back just word
    // 2190.
    block().load_options[0] = 1;
    block().load_options[7] = 1;
    ASSERT_EQ(request(3, vfcd::command_save), vfcd::result_done);
    for (std::size_t w : probes)
        set_state_word(*state, w, 0x77u);
    // Set after the save, since it acts on the recall: every probe must then come from the file
    // whatever its options say.
    block().force_full_load = 1;
    ASSERT_EQ(request(3, vfcd::command_load), vfcd::result_done);
    for (std::size_t w : probes)
        EXPECT_EQ(state_word(*state, w), from_file(w)) << "word " << w;
    // The flag holds for one recall. If it stayed set, the next partial memory would be recalled
    // whole too.
    EXPECT_EQ(block().force_full_load, 0);
}

// The change count is a word panels can set: at INT32_MAX a save wraps it
// to INT32_MIN (the sanitizer build aborted on the overflow).
TEST_F(Store, ChangeCountAtTheTopWrapsOnASave)
{
    block().change_count = INT32_MAX;
    ASSERT_EQ(request(5, vfcd::command_save), vfcd::result_done);
    EXPECT_EQ(block().change_count, INT32_MIN);
}

TEST_F(Store, DeleteRemovesTheMemoryAndItsCompanions)
{
    ASSERT_EQ(request(5, vfcd::command_save), vfcd::result_done);
    // The name file is written by hand, as an extra companion that the delete has to find.
    write_bytes(mems + "/vx005.name", std::vector<unsigned char>(36, 0));
    ASSERT_TRUE(bit(block(), 5));
    // Read after the save, which counts as a change itself.
    const int32_t changes = block().change_count;

    EXPECT_EQ(request(5, vfcd::command_delete), vfcd::result_done);
    EXPECT_FALSE(exists(mems + "/vx005.mem"));
    EXPECT_FALSE(exists(mems + "/vx005.name"));
    EXPECT_FALSE(exists(mems + "/input_names005.mem"));
    EXPECT_FALSE(bit(block(), 5));
    EXPECT_EQ(block().change_count, changes + 1);

    // With the files gone a second delete reports failure, so a caller can tell it from one that
    // removed something.
    EXPECT_EQ(request(5, vfcd::command_delete), vfcd::result_failed) << "nothing left to delete";
}

TEST_F(Store, SystemDeleteRemovesOnlyTheSystemsOwnFiles)
{
    ASSERT_EQ(internal(1000, vfcd::command_save), vfcd::result_done);
    // A decoy: it is the name that putting the number 1000 into the pattern of the user memories
    // would give. The system memory's own names file has no number.
    write_bytes(mems + "/input_names1000.mem", std::vector<unsigned char>(4, 0));
    ASSERT_TRUE(exists(mems + "/input_names.mem"));
    EXPECT_EQ(internal(1000, vfcd::command_delete), vfcd::result_done);
    EXPECT_FALSE(exists(mems + "/system.mem"));
    EXPECT_FALSE(exists(mems + "/input_names.mem"));
    EXPECT_TRUE(exists(mems + "/input_names1000.mem")) << "not a file of the system memory";
}

// Block requests outside the user memories, or with an unknown command.
struct refused_case {
    const char* name;
    int32_t number;
    int32_t command;
    int32_t result;
};
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class RefusedRequests : public Store, public ::testing::WithParamInterface<refused_case> {};

// Sends each request through the command block and then checks every place where a wrongly
// accepted one would show: the system file, the folder's contents and the whole state record.
TEST_P(RefusedRequests, GetTheFailureResultAndTouchNothing)
{
    const refused_case& c = GetParam();
    ASSERT_EQ(internal(1000, vfcd::command_save), vfcd::result_done);
    // Changed after the system save, so state and file differ. A load that slipped through would
    // alter the state, and a save would alter the file.
    set_state_word(*state, 274, 9);
    const switcher_state before = *state;
    const std::vector<unsigned char> system_before = read_file(mems + "/system.mem");

    block().number = c.number;
    block().command = c.command;
    field();
    EXPECT_EQ(block().command, 0);
    EXPECT_EQ(block().busy, 0);
    EXPECT_EQ(block().result, c.result);
    EXPECT_FALSE(driver->write_pending());
    EXPECT_EQ(read_file(mems + "/system.mem"), system_before);
    std::vector<std::string> names;
    ASSERT_TRUE(os::list_dir(mems.c_str(), names));
    // The folder may hold these three names and nothing else, so a file made under an odd number
    // is caught whatever it is called.
    for (const std::string& n : names)
        EXPECT_TRUE(n == "system.mem" || n == "input_names.mem" || n == "default.config") << n;
    switcher_state after = *state;
    // The memory block is left out of the comparison, because the request itself has written
    // number, command and result there.
    after.files.memory = before.files.memory;
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

// Some of these numbers do work on the internal path: -1 restores the defaults, 1000 is the system
// memory and 1001 saves it with a changed standard. A block request must not reach them and gets
// 1. A good number with an unknown command gets 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequests,
    ::testing::Values(refused_case{"load_minus_one", -1, 1, 1}, refused_case{"load_minus_two", -2, 1, 1},
                      refused_case{"load_system", 1000, 1, 1}, refused_case{"save_system", 1000, 2, 1},
                      refused_case{"save_hd_system", 1001, 2, 1}, refused_case{"delete_system", 1000, 3, 1},
                      refused_case{"delete_large", 70000, 3, 1}, refused_case{"save_negative", -5, 2, 1},
                      refused_case{"unknown_command", 5, 7, 3}, refused_case{"negative_command", 5, -1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, NormaliseThroughTheStartUpPathRestoresDefaults)
{
    set_state_word(*state, 274, 11);
    // The expected default is taken from a fresh record put through restore_defaults, so this test
    // need not change when the default does.
    const int32_t def = [&] {
        switcher_state probe{};
        CTarvos_Control t(&probe);
        t.restore_defaults();
        return state_int(probe, 274);
    }();
    EXPECT_EQ(internal(-1, vfcd::command_load), vfcd::result_done);
    EXPECT_EQ(state_int(*state, 274), def);
}

// ---- system memory -------------------------------------------------------------------

TEST_F(Store, SystemMemoryHoldsTheSystemGroupAndRecallKeepsTheUnitsAddresses)
{
    system_section& sys = state->system;
    sys.video_standard = 5;
    sys.auto_save = 1;
    sys.menu_language = 2;
    // 0xFF000000 does not fit in an int32_t, and a braced initialiser refuses the narrowing
    // without the cast.
    sys.network = {1, int32_t(0x0A000005), int32_t(0xFF000000), int32_t(0x0A000001), 0x11223344, 0x5566};
    ASSERT_EQ(internal(1000, vfcd::command_save), vfcd::result_done);

    const std::vector<unsigned char> file = read_file(mems + "/system.mem");
    // The file holds 25 pairs after the 20-byte header, 220 bytes in all. They are the map's
    // entries 47 to 71, in that order.
    ASSERT_EQ(file.size(), 20u + 8 * 25);
    for (size_t i = 0; i < 25; ++i) {
        parameter_entry e;
        ASSERT_TRUE(parameter_map::instance().get_entry(47 + i, e));
        EXPECT_EQ(get32(file, 20 + 8 * i), e.id);
    }

    // Another unit's running state: its addresses must survive the recall.
    const switcher_state saved = *state;
    sys.video_standard = 2;
    sys.menu_language = 0;
    sys.network = {0, int32_t(0xC0A80002), 0, 0, 0x0BADBEEF, 0x0777};
    // A word outside the system group, set after the save to show that the recall stays out of the
    // switcher section.
    set_state_word(*state, 274, 3);
    ASSERT_EQ(internal(1000, vfcd::command_load), vfcd::result_done);
    EXPECT_EQ(sys.video_standard, 5);
    EXPECT_EQ(sys.menu_language, 2);
    // The network words are not treated alike: address mode and mask come from the file, while the
    // address and both MAC words stay those of the running unit. Two units given the same file
    // would otherwise answer to one address.
    EXPECT_EQ(sys.network.address_mode, 1);
    EXPECT_EQ(sys.network.mask, saved.system.network.mask);
    EXPECT_EQ(sys.network.address, int32_t(0xC0A80002));
    EXPECT_EQ(sys.network.mac_low, 0x0BADBEEF);
    EXPECT_EQ(sys.network.mac_high, 0x0777);
    EXPECT_EQ(state_int(*state, 274), 3) << "a system recall leaves the switcher alone";
}

TEST_F(Store, SystemRecallWithoutItsInputNamesReportsFailureButTakesTheSettings)
{
    state->system.menu_language = 2;
    ASSERT_EQ(internal(1000, vfcd::command_save), vfcd::result_done);
    ASSERT_EQ(os::unlink((mems + "/input_names.mem").c_str()), 0);
    state->system.menu_language = 0;
    // A failure here does not mean that the state is unchanged: the settings have been taken and
    // only the names are missing. A refused memory file, in contrast, changes nothing.
    EXPECT_EQ(internal(1000, vfcd::command_load), vfcd::result_failed);
    EXPECT_EQ(state->system.menu_language, 2);
}

// The number is the save used, live the running standard at that moment, and written the standard
// expected in the file.
struct standard_case {
    int32_t number;
    int32_t live;
    int32_t written;
};
void PrintTo(const standard_case& c, std::ostream* os)
{
    *os << "memory " << c.number << " standard " << c.live << " written " << c.written;
}

class SaveStandard : public Store, public ::testing::WithParamInterface<standard_case> {};

TEST_P(SaveStandard, HdAndSdSavesRewriteTheStandardOfTheCopyOnly)
{
    const standard_case& c = GetParam();
    state->system.video_standard = c.live;
    ASSERT_EQ(internal(c.number, vfcd::command_save), vfcd::result_done);
    // The new standard goes into the image being written; the running one must not move, or a save
    // would switch the unit.
    EXPECT_EQ(state->system.video_standard, c.live);
    switcher_state image{};
    int status = 0;
    // Reads the file straight into a separate record, so the check does not depend on what a
    // recall does to the standard.
    ASSERT_TRUE(memory_files::vxmem_read((mems + "/system.mem").c_str(), image, status));
    EXPECT_EQ(image.system.video_standard, c.written);
    EXPECT_FALSE(exists(mems + "/input_names.mem")) << "1001 and 1002 write no names";
}

// 1001 turns 12 into 4 and 13 into 5. 1002 turns 3, 4, 6 and 7 into 12, and 5 and 8 into 13.
// Standard 2 passes through both unchanged, as does one already of the wanted kind. The two are
// not inverses: 3 becomes 12 under 1002, and 12 becomes 4 under 1001.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStandard,
    ::testing::Values(standard_case{1001, 12, 4}, standard_case{1001, 13, 5}, standard_case{1001, 2, 2},
                      standard_case{1001, 4, 4}, standard_case{1002, 3, 12}, standard_case{1002, 4, 12},
                      standard_case{1002, 6, 12}, standard_case{1002, 7, 12}, standard_case{1002, 5, 13},
                      standard_case{1002, 8, 13}, standard_case{1002, 2, 2}, standard_case{1002, 12, 12}),
    [](const auto& info) {
        // Number and live standard together are different for each row, and GoogleTest needs the
        // names to be unique.
        return "memory_" + std::to_string(info.param.number) + "_standard_" + std::to_string(info.param.live);
    });

// ---- input names ---------------------------------------------------------------------

TEST_F(Store, InputNamesTravelWithAMemory)
{
    const std::u16string cam = u"Camera one";
    // The names are set on the first multiviewer alone, yet the loop below expects them on both,
    // so a recall hands the file's names to each.
    mv1.set_name(0, reinterpret_cast<const uint16_t*>(cam.data()), static_cast<int>(cam.size()));
    const std::u16string gfx = u"GFX";
    mv1.set_name(11, reinterpret_cast<const uint16_t*>(gfx.data()), 3);
    ASSERT_EQ(request(9, vfcd::command_save), vfcd::result_done);
    // Sixteen records of 36 bytes: a 4-byte length and sixteen 2-byte characters.
    ASSERT_EQ(read_file(mems + "/input_names009.mem").size(), 576u);

    // Both go back to their default names, or the names set above would pass the check without a
    // recall.
    mv1.reset_names();
    mv2.reset_names();
    ASSERT_EQ(request(9, vfcd::command_load), vfcd::result_done);
    for (vxproc_multiviewer_driver* mv : {&mv1, &mv2}) {
        uint16_t out[16] = {};
        ASSERT_EQ(mv->get_name(0, out), static_cast<int>(cam.size()));
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), cam.size()), cam);
        ASSERT_EQ(mv->get_name(11, out), 3);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), 3), gfx);
    }
}

TEST_F(Store, InputNameLengthsFromAFileAreBoundedAndShortFilesRefused)
{
    std::vector<unsigned char> records;
    for (int i = 0; i < 16; ++i) {
        // Record 2 gets a length that is -16 when read as signed, so a test for more than 16 alone
        // would let it through. The other records claim one character.
        put32(records, i == 2 ? 0xFFFFFFF0u : 1u);
        for (int u = 0; u < 16; ++u) {
            // Low byte first, then a zero high byte. Record i is filled with one letter, 'A' + i,
            // so record 3 reads as 'D'.
            records.push_back('A' + static_cast<unsigned char>(i));
            records.push_back(0);
        }
    }
    write_bytes(mems + "/input_names.mem", records);
    EXPECT_TRUE(driver->read_input_names(1000));
    uint16_t out[16] = {};
    EXPECT_EQ(mv1.get_name(2, out), 16) << "a huge stored length reads as 16";
    EXPECT_EQ(mv1.get_name(3, out), 1);
    EXPECT_EQ(out[0], u'D');

    mv1.reset_names();
    // One byte short of the full 576. The names were reset just before, so a name taken from the
    // cut-off file would show as a length of 1 in place of the default's 8.
    records.resize(36 * 16 - 1);
    write_bytes(mems + "/input_names.mem", records);
    EXPECT_FALSE(driver->read_input_names(1000));
    EXPECT_EQ(mv1.get_name(3, out), 8) << "a cut-off names file changes nothing";
    EXPECT_EQ(out[0], u'I') << "input 4 keeps its default name";
}

// ---- files refused on recall ---------------------------------------------------------

struct bad_file_case {
    const char* name;
    std::vector<unsigned char> bytes;
};
void PrintTo(const bad_file_case& c, std::ostream* os) { *os << c.name; }

// Appends pairs that give the value 9 to the id of state word 274, then extra bytes that make no
// full pair. Where such a file is wrongly taken, 274 shows it.
std::vector<unsigned char> with_pairs(std::vector<unsigned char> head, int pairs, int extra = 0)
{
    for (int i = 0; i < pairs; ++i) {
        put32(head, make_parameter_id(2, 0, 148));
        put32(head, 9);
    }
    for (int i = 0; i < extra; ++i)
        head.push_back(0xAB);
    return head;
}

class RefusedFiles : public Store, public ::testing::WithParamInterface<bad_file_case> {};

TEST_P(RefusedFiles, LeaveTheStateAsItWas)
{
    write_bytes(mems + "/vx004.mem", GetParam().bytes);
    // Differs from the 9 that the files carry, so a single pair applied before the refusal makes
    // the comparison fail.
    set_state_word(*state, 274, 2);
    const switcher_state before = *state;
    EXPECT_EQ(request(4, vfcd::command_load), vfcd::result_failed);
    switcher_state after = *state;
    after.files.memory = before.files.memory;
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

// A header without pairs is refused as well. pair_cut_off ends after an id without its value.
// value_cut_off has 600 whole pairs and then 7 bytes of the 8 needed, so a reader that applied
// pairs as they came would have changed the state before it met the damage.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedFiles,
                         ::testing::Values(bad_file_case{"empty", {}}, bad_file_case{"type_only", {3, 0, 0, 0}},
                                           bad_file_case{"short_header", cut(vxmem_head(), 12)},
                                           bad_file_case{"type_2", with_pairs(vxmem_head(2), 3)},
                                           bad_file_case{"header_word_1", with_pairs(vxmem_head(3, 0x00010002), 3)},
                                           bad_file_case{"header_word_2", with_pairs(vxmem_head(3, 0x00010001, 0), 3)},
                                           bad_file_case{"no_pairs", vxmem_head()},
                                           bad_file_case{"pair_cut_off", with_pairs(vxmem_head(), 3, 4)},
                                           bad_file_case{"value_cut_off", with_pairs(vxmem_head(), 600, 7)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, PairsOutsideTheMapAreSkippedAndOldChromaKeysGetKeyMode2)
{
    std::vector<unsigned char> f = vxmem_head();
    auto pair = [&](parameter_id id, uint32_t v) {
        put32(f, id);
        put32(f, v);
    };
    // The pairs the map does not know come first: each must be stepped over by its 8 bytes, with
    // the reading going on to the good ones behind.
    pair(make_parameter_id(19, 0, 0), 1);   // no group 19
    pair(make_parameter_id(2, 0, 250), 1);  // beyond the group's fields
    pair(0xFFFFFFFFu, 1);
    pair(make_parameter_id(2, 0, 148), 6);  // M/E 1 program source
    pair(id_of_word(140), 1);               // first keyer chroma on
    // The key mode comes after the chroma pair. A conversion made as soon as chroma is read would
    // be overwritten by this 0, so it has to follow the last pair.
    pair(id_of_word(133), 0);               // its key mode, from an older unit
    write_bytes(mems + "/vx006.mem", f);
    block().load_options[0] = 1;
    ASSERT_EQ(request(6, vfcd::command_load), vfcd::result_done);
    EXPECT_EQ(state_int(*state, 274), 6);
    EXPECT_EQ(state_int(*state, 140), 1);
    // Chroma on with a key mode of 0 comes out as mode 2, though the file never says 2.
    EXPECT_EQ(state_int(*state, 133), 2);
}

// ---- start-up scan -------------------------------------------------------------------

// A power cut during an upload leaves its temporary file; the start-up
// scan removes those, and nothing else.
TEST_F(Store, ScanRemovesUploadsAPowerCutLeftHalfWritten)
{
    const std::vector<std::string> partial = {"/home/tarvos2/user_data/stills/.upload3.1",
                                              "/home/tarvos2/user_data/mems/.upload1.7"};
    // A version directory holds what its signed manifest lists, whatever the
    // names: the scan leaves the software root to the command processor.
    const std::vector<std::string> kept = {
        "/home/tarvos2/user_data/stills/still012.pic", "/home/tarvos2/software/v1.0.0.2/vxproc",
        "/home/tarvos2/software/v1.0.0.2/.upload2.2", "/home/tarvos2/software/v1.0.0.2/.upload_policy"};
    // The version directory is made here for the files below. The result is not checked; if it
    // could not be made, the files would be missing in the checks after the scan.
    os::mkdir("/home/tarvos2/software/v1.0.0.2", 0775);
    for (const auto& f : partial)
        write_bytes(f, {1, 2});
    for (const auto& f : kept)
        write_bytes(f, {3});
    driver->scan_user_data(&state->files);
    struct stat st;
    for (const auto& f : partial)
        EXPECT_NE(os::stat(f.c_str(), &st), 0) << f;
    for (const auto& f : kept)
        EXPECT_EQ(os::stat(f.c_str(), &st), 0) << f;
    // The files go first, because rmdir removes only an empty directory.
    for (const auto& f : kept)
        os::unlink(f.c_str());
    os::rmdir("/home/tarvos2/software/v1.0.0.2");
}

// Only a regular file under the exact name counts: near misses of the
// pattern, a folder or a pipe of the name (said, and not waited on) and a
// link to nothing are not files of a slot.
TEST_F(Store, ScanMarksExactlyTheNamesThatOpen)
{
    const std::string stills = "/home/tarvos2/user_data/stills";
    // Near misses of the pattern: too few digits, too many, upper case, something after or before
    // the name, and a cut extension. The last one, still012.pic, is the only good name.
    for (const char* f : {"/still7.pic", "/still1000.pic", "/STILL008.pic", "/still009.pic.tmp", "/still010.pi",
                          "/xstill011.pic", "/still012.pic"})
        write_bytes(stills + f, {1});
    ASSERT_EQ(os::mkdir((stills + "/still013.pic").c_str(), 0775), 0);
    ASSERT_EQ(os::symlink((stills + "/gone.pic").c_str(), (stills + "/still014.pic").c_str()), 0);
    // Opening a pipe for reading blocks until someone opens it for writing, so a scan that opened
    // it plainly would hang at start-up. released() tells whether that happened. The pipe is made
    // outside the os:: calls and so needs the host path.
    unit_test::guarded_pipe pipe(vxsim::host_path(stills + "/still015.pic"));
    ASSERT_TRUE(pipe.made());
    testing::internal::CaptureStdout();
    driver->scan_user_data(&state->files);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(pipe.released()) << "the scan waited on the pipe";
    for (const char* f : {"/still013.pic", "/still015.pic"})
        EXPECT_NE(out.find(stills + f + ": not a regular file\n"), std::string::npos) << out;

    auto media_bit = [](const media_command_block& b, int n) {
        // Number n is bit n % 32 of word n / 32, so 33 is bit 1 of word 1. The cast makes the
        // shift unsigned for words whose top bit is set.
        return (static_cast<uint32_t>(b.file_exists_bitmap[n / 32]) >> (n % 32)) & 1u;
    };
    std::vector<int> marked;
    for (int n = 0; n < 1000; ++n)
        if (media_bit(state->files.still, n))
            marked.push_back(n);
    EXPECT_EQ(marked, (std::vector<int>{12}));
    for (const char* f : {"/still7.pic", "/still1000.pic", "/STILL008.pic", "/still009.pic.tmp", "/still010.pi",
                          "/xstill011.pic", "/still012.pic", "/still014.pic", "/still015.pic"})
        os::unlink((stills + f).c_str());
    // unlink does not remove a directory, so the folder with a still's name is taken away on its
    // own.
    os::rmdir((stills + "/still013.pic").c_str());
}

TEST_F(Store, ScanMakesTheFoldersAndMarksTheFilesThatExist)
{
    const std::string ud = "/home/tarvos2/user_data";
    // Looked at before this test calls the scan itself, so the folders must already be there after
    // set-up.
    for (const char* d : {"/home/tarvos2/usb", "/home/tarvos2/software", "/home/tarvos2/user_data/multiv"}) {
        struct stat st;
        ASSERT_EQ(os::stat(d, &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    for (const char* f :
         {"/mems/vx000.mem", "/mems/vx001.mem", "/mems/vx999.mem", "/stills/still000.pic", "/stills/still033.pic",
          "/clips/clip004_000.pic", "/clips/clip005_001.pic", "/logos/logo010.pic", "/ani_logos/ani_logo999_000.pic"})
        write_bytes(ud + f, {1});
    // Sets bits 96 to 127, none of which has a file. A scan that only added bits would leave them
    // all showing.
    state->files.still.file_exists_bitmap[3] = -1;
    driver->scan_user_data(&state->files);

    const files_section& fs = state->files;
    EXPECT_FALSE(bit(fs.memory, 0)) << "the auto-save memory never shows";
    EXPECT_TRUE(bit(fs.memory, 1));
    EXPECT_TRUE(bit(fs.memory, 999));
    auto media_bit = [](const media_command_block& b, int n) {
        return (static_cast<uint32_t>(b.file_exists_bitmap[n / 32]) >> (n % 32)) & 1u;
    };
    EXPECT_TRUE(media_bit(fs.still, 0));
    EXPECT_TRUE(media_bit(fs.still, 33));
    EXPECT_FALSE(media_bit(fs.still, 100)) << "bits are cleared before the scan";
    EXPECT_TRUE(media_bit(fs.clip, 4));
    EXPECT_FALSE(media_bit(fs.clip, 5)) << "a clip exists by its first frame";
    EXPECT_TRUE(media_bit(fs.logo, 10));
    EXPECT_TRUE(media_bit(fs.ani_logo, 999));
    // Counts over the whole range, so a bit set for a number other than 1 and 999 is caught too.
    int memory_bits = 0;
    for (int n = 0; n < 1000; ++n)
        memory_bits += bit(fs.memory, n);
    EXPECT_EQ(memory_bits, 2);
    for (const char* f : {"/stills/still000.pic", "/stills/still033.pic", "/clips/clip004_000.pic",
                          "/clips/clip005_001.pic", "/logos/logo010.pic", "/ani_logos/ani_logo999_000.pic"})
        os::unlink((ud + f).c_str());
}
