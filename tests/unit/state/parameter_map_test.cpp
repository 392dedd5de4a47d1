// The parameter map: resolve, get and set by id, and the fixed enumeration.
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/parameter_map.h"
#include "unit/state/parameter_enumeration_table.h"

namespace {

// Checks the parameter map from several independent sides. Literal cases and record field names
// pin what an id resolves to; checkpoints, a full table and a set of words built from the record
// layout pin the fixed enumeration; and the last tests write and read a real state record through
// ids. The enumeration tests also hold the two views together, since a present entry must resolve
// to its own word and an absent one to nothing. All tests share one map instance and query it
// without changing it, so they can run in any order.
constexpr parameter_id id(uint32_t g, uint32_t i, uint32_t f) { return make_parameter_id(g, i, f); }
// Marks an expected failure to resolve. Being negative, it cannot collide with a word index, which
// is why the expected words below are int rather than size_t.
constexpr int none = -1;

const parameter_map& map() { return parameter_map::instance(); }

// Readable form of an id for failure messages, as group.instance.field in decimal: id(2, 5, 32)
// prints as 2.5.32.
std::string name(parameter_id p)
{
    return std::to_string(p >> 16) + "." + std::to_string(parameter_instance(p)) + "." +
           std::to_string(parameter_field(p));
}

struct resolve_case {
    parameter_id id;
    int word;  // none: does not resolve
};

// GoogleTest finds this by its name and the argument type, and uses it to show the parameter in
// place of a dump of the struct's bytes.
void PrintTo(const resolve_case& c, std::ostream* os) { *os << name(c.id) << "->" << c.word; }

class ParameterResolve : public testing::TestWithParam<resolve_case> {};

TEST_P(ParameterResolve, GivesTheWordOrNothing)
{
    const auto c = GetParam();
    // An arbitrary start value that no case expects, so a resolve that returns true without
    // writing the word fails the comparison below.
    std::size_t word = 12345;
    const bool ok = map().resolve(c.id, word);
    EXPECT_EQ(ok, c.word != none) << std::hex << c.id;
    if (ok) {
        EXPECT_EQ(word, static_cast<std::size_t>(c.word)) << std::hex << c.id;
    }
}

// Worked cases: id(9, 0, 40) keeps 40 & 31 = 8 and gives 2255 + 8 = 2263. id(0, 1, 5) fails
// because the instance counts as part of the field there, making it 261. In group 3, field 18 is
// input 1, item 2; slot 1 starts at 1577 + 31 = 1608, so the word is 1610. Instances 245 and 0
// give that same word, while instance 1 selects the HDMI items.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterResolve,
    testing::Values(
        // bitmap groups: any instance, only the low five bits count
        resolve_case{id(9, 0, 40), 2263}, resolve_case{id(9, 1, 0), 2255}, resolve_case{id(9, 0xff, 0xff), 2286},
        resolve_case{id(11, 0, 31), 2344}, resolve_case{id(14, 3, 1), 2352}, resolve_case{id(16, 0, 0), 2393},
        resolve_case{id(18, 0, 31), 2463},
        // the field is the whole low 16 bits outside groups 2 and 3
        resolve_case{id(0, 1, 5), none}, resolve_case{id(0, 0, 5), 8}, resolve_case{id(0, 0, 46), 15},
        resolve_case{id(0, 0, 47), none}, resolve_case{id(1, 0, 0), 80}, resolve_case{id(1, 0, 24), 87},
        resolve_case{id(1, 0, 25), none},
        // group 2 instances
        resolve_case{id(2, 6, 0), none}, resolve_case{id(2, 0xff, 0), none}, resolve_case{id(2, 0, 151), 676},
        resolve_case{id(2, 0, 241), 257}, resolve_case{id(2, 0, 242), none}, resolve_case{id(2, 0, 211), none},
        resolve_case{id(2, 0, 212), none}, resolve_case{id(2, 0, 216), none}, resolve_case{id(2, 0, 229), none},
        resolve_case{id(2, 0, 213), 1576}, resolve_case{id(2, 5, 32), 321}, resolve_case{id(2, 5, 215), none},
        resolve_case{id(2, 5, 151), none}, resolve_case{id(2, 5, 152), 458}, resolve_case{id(2, 5, 153), none},
        resolve_case{id(2, 5, 229), none}, resolve_case{id(2, 5, 230), 334}, resolve_case{id(2, 5, 241), 438},
        resolve_case{id(2, 1, 148), 1434}, resolve_case{id(2, 2, 148), 1062}, resolve_case{id(2, 3, 151), 1380},
        resolve_case{id(2, 1, 152), none}, resolve_case{id(2, 4, 5), 1575}, resolve_case{id(2, 4, 6), none},
        // group 3: input in bits 7..4, item in bits 3..0; instance 1 HDMI
        resolve_case{id(3, 245, 18), 1610}, resolve_case{id(3, 0, 18), 1610}, resolve_case{id(3, 1, 3), none},
        resolve_case{id(3, 1, 1), 1604}, resolve_case{id(3, 0, 15), none}, resolve_case{id(3, 0, 254), 2062},
        resolve_case{id(3, 0, 255), none}, resolve_case{id(3, 1, 240), 2071}, resolve_case{id(3, 2, 8), 1607},
        // absent entries and unlisted fields
        resolve_case{id(4, 0, 0), none}, resolve_case{id(4, 0, 1), none}, resolve_case{id(4, 0, 4), 2076},
        resolve_case{id(4, 0, 25), 2124}, resolve_case{id(4, 0, 26), none}, resolve_case{id(5, 0, 14), none},
        resolve_case{id(5, 0, 29), 2173}, resolve_case{id(6, 0, 44), 2217}, resolve_case{id(7, 0, 0), 2234},
        resolve_case{id(8, 0, 16), 2307}, resolve_case{id(8, 0, 17), none}, resolve_case{id(10, 0, 5), 2345},
        resolve_case{id(10, 0, 6), none}, resolve_case{id(12, 0, 2), 2471}, resolve_case{id(12, 0, 3), none},
        resolve_case{id(15, 0, 6), 2426}, resolve_case{id(15, 0, 7), none}, resolve_case{id(15, 0, 9), none},
        resolve_case{id(17, 0, 9), 2468}, resolve_case{id(13, 0, 10), none},
        // groups outside 0..18
        resolve_case{id(19, 0, 0), none}, resolve_case{id(0x7fff, 0, 0), none}, resolve_case{0x80000000u, none},
        resolve_case{0xffff0000u, none}, resolve_case{0x8009001fu, none}));

// Ids checked against the record's field names, so that the lists and the
// record agree (colours run hue, saturation, value).
TEST(ParameterMap, IdsNameTheRecordFields)
{
    // Some fields are written as sums to show their structure. In group 2, instances 1 to 3, a
    // tile takes 37 consecutive fields, so 37 * 3 + 16 is field 16 of tile 3. The corner radii
    // stand apart after all four tiles, from 148 up: 148 is tile 0 and 151 is tile 3. In group 3
    // the field is 16 * input + item.
    const std::vector<std::pair<parameter_id, std::size_t>> cases = {
        {id(0, 0, 9), STATE_WORD_OF(status.fpga_load_status)},
        {id(0, 0, 44), STATE_WORD_OF(status.frames_free)},
        {id(0, 0, 10), STATE_WORD_OF(status.tally_flags[1])},
        {id(1, 0, 23), STATE_WORD_OF(system.audio_dsp_mode)},
        {id(1, 0, 7), STATE_WORD_OF(system.network.address)},
        {id(2, 0, 11), STATE_WORD_OF(switcher.me[0].wipe.colour_1.saturation)},
        {id(2, 0, 12), STATE_WORD_OF(switcher.me[0].wipe.colour_1.value)},
        {id(2, 0, 30), STATE_WORD_OF(switcher.me[0].keyers[0].linear.fill_colour.saturation)},
        {id(2, 0, 35), STATE_WORD_OF(switcher.me[0].keyers[0].chroma.colour.value)},
        {id(2, 0, 232), STATE_WORD_OF(switcher.me[0].keyers[0].chroma.filter_size)},
        {id(2, 0, 241), STATE_WORD_OF(switcher.me[0].keyers[3].chroma.filter_size)},
        {id(2, 0, 240), STATE_WORD_OF(switcher.me[0].keyers[3].chroma.filter_extension_2)},
        {id(2, 0, 226), STATE_WORD_OF(switcher.me[0].keyers[3].bus_link)},
        {id(2, 0, 139), STATE_WORD_OF(switcher.me[0].next_transition.background)},
        {id(2, 0, 152), STATE_WORD_OF(switcher.me[0].layer_order[0])},
        {id(2, 0, 153), STATE_WORD_OF(switcher.dsk[0].on_air)},
        {id(2, 0, 170), STATE_WORD_OF(switcher.dsk[0].mask.on)},
        {id(2, 0, 171), STATE_WORD_OF(switcher.dsk[1].on_air)},
        {id(2, 0, 194), STATE_WORD_OF(switcher.dsk_colour.value)},
        {id(2, 0, 197), STATE_WORD_OF(switcher.fade_to_black.position)},
        {id(2, 0, 205), STATE_WORD_OF(switcher.flex_source[0].head.key_on)},
        {id(2, 0, 210), STATE_WORD_OF(switcher.flex_source[1].head.source[4])},
        {id(2, 5, 148), STATE_WORD_OF(switcher.me[1].program_source)},
        {id(2, 5, 109), STATE_WORD_OF(switcher.me[1].keyers[3].on_air)},
        {id(2, 1, 3), STATE_WORD_OF(switcher.pinp.tile[0].space.word_2)},
        {id(2, 1, 4), STATE_WORD_OF(switcher.pinp.tile[0].space.light_offset)},
        {id(2, 1, 14), STATE_WORD_OF(switcher.pinp.tile[0].border.style)},
        {id(2, 1, 31), STATE_WORD_OF(switcher.pinp.tile[0].border.light_angle)},
        {id(2, 1, 33), STATE_WORD_OF(switcher.pinp.tile[0].border.light_colour.saturation)},
        {id(2, 1, 37 * 3 + 16), STATE_WORD_OF(switcher.pinp.tile[3].border_width.all)},
        {id(2, 1, 151), STATE_WORD_OF(switcher.pinp.tile[3].border.corner_radius)},
        {id(2, 2, 7), STATE_WORD_OF(switcher.flex_source[0].tile[0].space.size)},
        {id(2, 3, 37 + 36), STATE_WORD_OF(switcher.flex_source[1].tile[1].border.shadow)},
        {id(2, 4, 3), STATE_WORD_OF(switcher.logo_keyer[1].on)},
        {id(3, 0, 16 * 5 + 4), STATE_WORD_OF(inputs.input[5].status.detected_standard)},
        {id(3, 0, 16 * 11 + 13), STATE_WORD_OF(inputs.input[11].audio.select)},
        {id(3, 0, 16 * 15 + 10), STATE_WORD_OF(inputs.input[15].still_num)},
        {id(3, 1, 16 * 12 + 0), STATE_WORD_OF(inputs.input[12].hdmi.zoom)},
        {id(4, 0, 4), STATE_WORD_OF(inputs.block.clip.clip_valid)},
        {id(4, 0, 18), STATE_WORD_OF(inputs.block.still[1].loaded)},
        {id(4, 0, 24), STATE_WORD_OF(inputs.block.logo[1].animated)},
        {id(5, 0, 12), STATE_WORD_OF(outputs.multi_image[1].layout)},
        {id(5, 0, 13), STATE_WORD_OF(outputs.multi_image[0].swap_large)},
        {id(5, 0, 27), STATE_WORD_OF(outputs.hdmi_out[2].mode)},
        {id(5, 0, 28), STATE_WORD_OF(outputs.tally_output_mode)},
        {id(6, 0, 43), STATE_WORD_OF(audio.level[11])},
        {id(6, 0, 22), STATE_WORD_OF(audio.delay[0])},
        {id(6, 0, 20), STATE_WORD_OF(audio.hdmi_audio_on[2])},
        {id(7, 0, 10), STATE_WORD_OF(transitions.engine[2].command)},
        {id(7, 0, 8), STATE_WORD_OF(transitions.engine[1].rate)},
        {id(8, 0, 14), STATE_WORD_OF(files.memory.load_options[9])},
        {id(10, 0, 5), STATE_WORD_OF(files.still.change_count)},
        {id(13, 0, 9), STATE_WORD_OF(files.clip_points.cue)},
        {id(15, 0, 6), STATE_WORD_OF(files.logo_progress)},
        {id(17, 0, 7), STATE_WORD_OF(files.ani_logo_points.in)},
        {id(12, 0, 0), STATE_WORD_OF(tail.word[0])},
    };
    // ASSERT stops at the first id that does not resolve, as there is no word to compare then;
    // wrong words are all reported in one run.
    for (const auto& [p, want] : cases) {
        std::size_t word = 0;
        ASSERT_TRUE(map().resolve(p, word)) << name(p);
        EXPECT_EQ(word, want) << name(p);
    }
}

struct checkpoint {
    std::size_t entry;
    parameter_id id;
    int word;
};

TEST(ParameterEnumeration, BlockBoundaries)
{
    // A literal count rather than the map's own constant, so that growing or shrinking the
    // enumeration shows up here.
    ASSERT_EQ(map().entries().size(), 1559u);
    // First and last entries of the blocks, plus some inside them. Position follows neither group
    // nor field order strictly: group 12 comes last, after group 18, and the group 5 block ends
    // with field 28 although field 29 exists. The group 4 block has 30 entries for 26 fields,
    // because four ids are listed twice; entry 1246 repeats entry 1230.
    const checkpoint points[] = {
        {0, id(0, 0, 0), 3},         {46, id(0, 0, 46), 15},      {47, id(1, 0, 0), 80},
        {71, id(1, 0, 24), 87},      {72, id(2, 0, 0), 106},      {311, id(2, 0, 241), 257},
        {312, id(2, 5, 0), 287},     {475, id(2, 5, 241), 438},   {476, id(2, 1, 0), 1394},
        {627, id(2, 1, 151), 1566},  {628, id(2, 2, 0), 1022},    {779, id(2, 2, 151), 1194},
        {780, id(2, 3, 0), 1208},    {931, id(2, 3, 151), 1380},  {932, id(2, 4, 0), 1570},
        {937, id(2, 4, 5), 1575},    {938, id(3, 0, 0), 1577},    {952, id(3, 0, 14), 1597},
        {953, id(3, 0, 16), 1608},   {1177, id(3, 0, 254), 2062}, {1178, id(3, 1, 0), 1606},
        {1225, id(3, 1, 242), 2070}, {1226, id(4, 0, 0), none},   {1227, id(4, 0, 1), none},
        {1230, id(4, 0, 4), 2076},   {1246, id(4, 0, 4), 2076},   {1255, id(4, 0, 25), 2124},
        {1256, id(5, 0, 0), 2141},   {1270, id(5, 0, 14), none},  {1285, id(5, 0, 28), 2181},
        {1286, id(6, 0, 0), 2182},   {1330, id(6, 0, 20), 2226},  {1331, id(7, 0, 0), 2234},
        {1345, id(7, 0, 14), 2245},  {1346, id(8, 0, 0), 2251},   {1362, id(8, 0, 16), 2307},
        {1363, id(9, 0, 0), 2255},   {1394, id(9, 0, 31), 2286},  {1395, id(10, 0, 0), 2308},
        {1400, id(10, 0, 5), 2345},  {1401, id(11, 0, 0), 2313},  {1432, id(11, 0, 31), 2344},
        {1433, id(13, 0, 0), 2346},  {1442, id(13, 0, 9), 2387},  {1443, id(14, 0, 0), 2351},
        {1474, id(14, 0, 31), 2382}, {1475, id(15, 0, 0), 2388},  {1481, id(15, 0, 6), 2426},
        {1482, id(16, 0, 0), 2393},  {1513, id(16, 0, 31), 2424}, {1514, id(17, 0, 0), 2427},
        {1523, id(17, 0, 9), 2468},  {1524, id(18, 0, 0), 2432},  {1555, id(18, 0, 31), 2463},
        {1556, id(12, 0, 0), 2469},  {1558, id(12, 0, 2), 2471},
    };
    for (const auto& c : points) {
        parameter_entry e{};
        const bool present = map().get_entry(c.entry, e);
        // Checked for absent entries too: get_entry returns false for them but must still fill in
        // the id, as for entry 1226.
        EXPECT_EQ(e.id, c.id) << "entry " << c.entry << " is " << name(e.id);
        EXPECT_EQ(present, c.word != none) << "entry " << c.entry;
        if (c.word != none) {
            EXPECT_EQ(e.word, c.word) << "entry " << c.entry;
        }
    }
}

TEST(ParameterEnumeration, SystemSliceIsTheGroupOneList)
{
    // Indexed by field number. The order is not ascending: words 82 and 87 are missing from their
    // natural places and stand at the end as fields 23 and 24, so sorting this list would change
    // what ids mean.
    const int words[] = {80, 81, 83, 84, 85, 86,  88,  89,  90,  91,  92, 93, 94,
                         95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 82, 87};
    // Keeps the loop below within the array and makes a changed slice length a build error.
    static_assert(std::size(words) == parameter_map::system_entry_count);
    for (std::size_t k = 0; k < parameter_map::system_entry_count; ++k) {
        parameter_entry e{};
        ASSERT_TRUE(map().get_entry(parameter_map::system_first_entry + k, e));
        EXPECT_EQ(e.id, id(1, 0, static_cast<uint32_t>(k)));
        EXPECT_EQ(e.word, words[k]) << "1.0." << k;
    }
}

TEST(ParameterEnumeration, AbsentAndDuplicatedIds)
{
    std::vector<parameter_id> absent;
    std::map<parameter_id, std::vector<std::size_t>> seen;
    const auto entries = map().entries();
    for (std::size_t n = 0; n < entries.size(); ++n) {
        if (!entries[n].present())
            absent.push_back(entries[n].id);
        // Positions are added in ascending order, so in a list of two the first is the earlier
        // entry. Absent ids are recorded as well, and would show up below if one were repeated.
        seen[entries[n].id].push_back(n);
    }
    // In enumeration order, since the vectors are compared element by element. These eleven
    // entries keep their positions without naming a word, so the entries after them do not move.
    const std::vector<parameter_id> want_absent = {id(2, 0, 216), id(2, 0, 217), id(2, 0, 220), id(2, 0, 221),
                                                   id(2, 0, 224), id(2, 0, 225), id(2, 0, 228), id(2, 0, 229),
                                                   id(4, 0, 0),   id(4, 0, 1),   id(5, 0, 14)};
    EXPECT_EQ(absent, want_absent);

    std::map<parameter_id, std::vector<std::size_t>> twice;
    for (const auto& [p, at] : seen)
        if (at.size() > 1)
            twice[p] = at;
    // The four repeated ids with both positions. They explain the totals used further on: 1559
    // entries less 11 absent leaves 1548 present, and less 4 repeats leaves 1544 different words.
    const std::map<parameter_id, std::vector<std::size_t>> want_twice = {
        {id(4, 0, 4), {1230, 1246}},
        {id(4, 0, 5), {1231, 1247}},
        {id(4, 0, 10), {1236, 1248}},
        {id(4, 0, 11), {1237, 1249}},
    };
    EXPECT_EQ(twice, want_twice);
    for (const auto& [p, at] : twice)
        EXPECT_EQ(entries[at[0]].word, entries[at[1]].word) << name(p);
}

// Every present entry resolves to its own word; every absent one resolves
// to nothing.
TEST(ParameterEnumeration, AgreesWithResolve)
{
    // Repeated ids pass as well, because both of their entries carry the same word; with different
    // words, resolve could agree with just one of them.
    for (const auto& e : map().entries()) {
        std::size_t word = 0;
        const bool ok = map().resolve(e.id, word);
        EXPECT_EQ(ok, e.present()) << name(e.id);
        if (ok) {
            EXPECT_EQ(static_cast<int>(word), e.word) << name(e.id);
            // Guards access to the state record: a resolved word must lie inside it.
            EXPECT_LT(word, switcher_state_words) << name(e.id);
        }
    }
}

// The named words, taken from the record's layout rather than from the lists.
std::set<std::size_t> words_with_parameters()
{
    // A set, so the order of insertion and any overlap between ranges do not matter. Erasing is
    // different and has to follow the range it cuts into.
    std::set<std::size_t> w;
    // Both ends are included: range(19, 38) adds 20 words.
    auto range = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i <= last; ++i)
            w.insert(i);
    };
    // status
    for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 17})
        w.insert(i);
    range(19, 38);
    range(50, 63);
    // system: all but the last word
    range(80, 104);
    // M/E banks: wipe, keyers, next transition, program, preset, type, first layer order
    for (int me = 0; me < 2; ++me) {
        // The banks are 181 words apart, and the first 172 words of each are taken.
        const std::size_t base = STATE_WORD_OF(switcher.me[0]) + 181u * me;
        range(base, base + 171);
        // Only the second bank loses words, two for each of its four keyers, leaving 172 - 8 =
        // 164. That equals the number of entries for group 2, instance 5 (312 to 475). For keyer 0
        // the erased words are 287 + 19 + 3 = 309 and 310.
        if (me == 1)
            for (int k = 0; k < 4; ++k) {
                w.erase(base + 19 + 35u * k + 3);  // bus_link
                w.erase(base + 19 + 35u * k + 4);  // link_source
            }
    }
    // downstream keyers: no bus link and no chroma key
    for (std::size_t base : {STATE_WORD_OF(switcher.dsk[0]), STATE_WORD_OF(switcher.dsk[1])}) {
        // These three ranges add 3 + 10 + 5 = 18 words per keyer, matching the 18 ids from field
        // 153 up to 170, with the second keyer starting at 171.
        range(base, base + 2);
        range(base + 5, base + 14);
        range(base + 30, base + 34);
    }
    range(STATE_WORD_OF(switcher.dsk_transition), STATE_WORD_OF(switcher.fade_to_black.position));
    w.insert(STATE_WORD_OF(switcher.work_block[work_block_push_pattern]));
    range(STATE_WORD_OF(switcher.flex_source[0].head.source[0]), STATE_WORD_OF(switcher.flex_source[0].head.key_on));
    // Stops at the fifth source, whereas the first flex source above is taken up to and including
    // its key_on word.
    range(STATE_WORD_OF(switcher.flex_source[1].head.source[0]), STATE_WORD_OF(switcher.flex_source[1].head.source[4]));
    const std::size_t pinp[] = {STATE_WORD_OF(switcher.pinp), STATE_WORD_OF(switcher.flex_source[0]),
                                STATE_WORD_OF(switcher.flex_source[1])};
    for (std::size_t p : pinp)
        for (std::size_t t = 0; t < 4; ++t) {
            // The tiles start 10 words into each block and are 44 words long. Of those, 4 + 1 + 3
            // + 30 = 38 have parameters, so a block gives 4 * 38 = 152 words, the length of the
            // group 2 blocks for instances 1, 2 and 3.
            const std::size_t tile = p + 10 + 44 * t;
            range(tile, tile + 3);
            w.insert(tile + 6);
            range(tile + 10, tile + 12);
            range(tile + 14, tile + 43);
        }
    // Seven words reached from two places: six through group 2, instance 4, and the last, word
    // 1576, through id(2, 0, 213).
    range(STATE_WORD_OF(switcher.logo_keyer[0]), STATE_WORD_OF(switcher.conversion_done));
    // input slots
    for (std::size_t n = 0; n < 16; ++n) {
        const std::size_t s = STATE_WORD_OF(inputs.input[0]) + 31 * n;
        // Eighteen of the 31 words in a slot: 15 items of group 3, instance 0, and 3 HDMI items of
        // instance 1. Over 16 slots that is 240 + 48 = 288, the combined length of the two group 3
        // blocks.
        for (std::size_t k : {0, 1, 2, 3, 4, 5, 6, 9, 13, 14, 15, 17, 18, 20, 27, 28, 29, 30})
            w.insert(s + k);
    }
    // The 24 words of group 4: its 30 entries less two absent ones and four repeats.
    for (std::size_t i : {2073, 2074, 2075, 2076, 2079, 2081, 2082, 2083, 2087, 2088, 2091, 2093,
                          2094, 2095, 2099, 2101, 2103, 2105, 2107, 2108, 2110, 2124, 2125, 2127})
        w.insert(i);
    // outputs: multiviewer 2 only by its layout
    range(STATE_WORD_OF(outputs.aux_source), STATE_WORD_OF(outputs.multi_image[0].input_status));
    w.insert(STATE_WORD_OF(outputs.multi_image[0].swap_large));
    w.insert(STATE_WORD_OF(outputs.multi_image[1].layout));
    range(STATE_WORD_OF(outputs.hdmi_out), STATE_WORD_OF(outputs.tally_output_mode));
    range(STATE_WORD_OF(audio), STATE_WORD_OF(audio.hdmi_audio_on[2]));
    // Offsets 0, 3 and 4 of each 8-word engine have no parameter, which leaves 15 words for the 15
    // entries of group 7.
    for (std::size_t e = 0; e < 3; ++e)
        for (std::size_t k : {1, 2, 5, 6, 7})
            w.insert(STATE_WORD_OF(transitions.engine[0]) + 8 * e + k);
    range(STATE_WORD_OF(files.memory), STATE_WORD_OF(files.memory.load_options[9]));
    range(STATE_WORD_OF(files.memory.force_full_load), STATE_WORD_OF(files.memory.auto_save_pending));
    // One unbroken run from the still block to the third tail word, so a word inserted anywhere
    // between them would be expected to have a parameter.
    range(STATE_WORD_OF(files.still), STATE_WORD_OF(tail.word[2]));
    return w;
}

TEST(ParameterEnumeration, NamesExactlyTheParameterWords)
{
    std::set<std::size_t> named;
    std::size_t present = 0;
    for (const auto& e : map().entries())
        if (e.present()) {
            named.insert(static_cast<std::size_t>(e.word));
            ++present;
        }
    // Entries are counted before repeats collapse in the set, hence four more than the distinct
    // words.
    EXPECT_EQ(present, 1548u);
    EXPECT_EQ(named.size(), 1544u);
    const auto want = words_with_parameters();
    EXPECT_EQ(want.size(), 1544u);

    // Equal sizes do not prove equal sets, since one wrong word could stand in for another, so
    // both differences are taken. Sets iterate in ascending order, which makes element 0 the
    // lowest faulty word in the messages.
    std::vector<std::size_t> missing, extra;
    for (std::size_t w : want)
        if (!named.count(w))
            missing.push_back(w);
    for (std::size_t w : named)
        if (!want.count(w))
            extra.push_back(w);
    EXPECT_TRUE(missing.empty()) << "first unnamed word " << (missing.empty() ? 0 : missing[0]);
    EXPECT_TRUE(extra.empty()) << "first unexpected word " << (extra.empty() ? 0 : extra[0]);
}

// The whole enumeration, entry by entry, against the test's own copy of it
// (parameter_enumeration_table.h): any reordering, a swapped pair of words
// or a changed id breaks memory files and panels.
TEST(ParameterEnumeration, MatchesTheEnumerationTableEntryByEntry)
{
    // Together with the size check below, this keeps the index valid in both tables.
    static_assert(std::size(expected_enumeration) == parameter_map::entry_count);
    ASSERT_EQ(map().entries().size(), parameter_map::entry_count);
    int faults = 0;
    // Stops after 20 faults: one entry inserted early shifts the rest and would otherwise report
    // more than a thousand failures.
    for (std::size_t n = 0; n < parameter_map::entry_count && faults < 20; ++n) {
        const auto& x = expected_enumeration[n];
        const parameter_id want = id(x.group, x.instance, x.field);
        parameter_entry e{};
        const bool present = map().get_entry(n, e);
        // The id must match even where no word is expected. A negative word in the table means
        // absent, and then the entry's own word is not compared.
        const bool ok = e.id == want && present == (x.word >= 0) && (!present || e.word == x.word);
        if (!ok) {
            ++faults;
            ADD_FAILURE() << "entry " << n << ": " << name(e.id) << " -> " << e.word << ", expected " << name(want)
                          << " -> " << x.word;
        }
    }
}

TEST(ParameterEnumeration, EntryOutsideTheTable)
{
    // Filled with a plausible entry beforehand, so the present() check proves that a failed call
    // overwrites the caller's entry instead of leaving old data in it.
    parameter_entry e{123, 456};
    EXPECT_FALSE(map().get_entry(parameter_map::entry_count, e));
    EXPECT_FALSE(e.present());
    // The largest index there is, which would slip past a bounds check that adds to it or converts
    // it to a signed type.
    EXPECT_FALSE(map().get_entry(std::size_t(-1), e));
}

class ParameterAccess : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so what one test writes is not seen by the
    // next.
    std::unique_ptr<switcher_state> state = std::make_unique<switcher_state>();
};

TEST_F(ParameterAccess, SetStoresRawBitsAndGetReturnsThem)
{
    // A NaN into a float word, a negative and an out-of-range value into int
    // words: all stored as they came.
    const parameter_value writes[] = {
        {id(2, 1, 7), 0x7fa5a5a5u},         // tile size (float)
        {id(1, 0, 0), 0xffffff9cu},         // video standard -100
        {id(3, 0, 16 * 13 + 8), 1000000u},  // input 13 number
        {id(9, 7, 33), 0x80000001u},        // memory bitmap word 1
        {id(12, 0, 1), 0xdeadbeefu},
    };
    // ASSERT, because the direct reads that follow make no sense if a write was refused.
    for (const auto& v : writes)
        ASSERT_TRUE(map().set(*state, v)) << name(v.id);

    // Reads the record directly rather than through get, so a fault shared by set and get cannot
    // cancel out. The NaN has its quiet bit clear: passing it through float arithmetic or a
    // conversion could turn it into 0x7fe5a5a5, and the exact comparison would show that. The word
    // is 1394 + 12, in the first tile.
    EXPECT_EQ(state_word(*state, 1406), 0x7fa5a5a5u);
    EXPECT_EQ(state->system.video_standard, -100);
    EXPECT_EQ(state->inputs.input[13].input_number, 1000000);
    // Field 33 keeps 33 & 31 = 1 and instance 7 is ignored, so the write lands in bitmap word 1.
    EXPECT_EQ(static_cast<uint32_t>(state->files.memory.file_exists_bitmap[1]), 0x80000001u);
    EXPECT_EQ(static_cast<uint32_t>(state->tail.word[1]), 0xdeadbeefu);

    for (const auto& v : writes) {
        // Both members start at zero, so the checks below prove that get fills in the id as well
        // as the value.
        parameter_value got{0, 0};
        ASSERT_TRUE(map().get(*state, v.id, got));
        EXPECT_EQ(got.id, v.id);
        EXPECT_EQ(got.value, v.value) << name(v.id);
    }
}

TEST_F(ParameterAccess, UnresolvedIdsWriteNothingAndReadZero)
{
    // Fills all bytes with a pattern that differs from the value written below, so a stray write
    // at any place in the record shows up in the final memcmp.
    std::memset(static_cast<void*>(state.get()), 0x5c, sizeof(switcher_state));
    auto before = std::make_unique<switcher_state>(*state);
    // Covers the different ways to fail: entries listed as absent, an unknown instance, an
    // instance where none is allowed, a group past the end, all bits set, an unused HDMI item and
    // a field past its list.
    for (parameter_id p : {id(4, 0, 0), id(5, 0, 14), id(2, 0, 216), id(2, 6, 1), id(0, 1, 5), id(19, 0, 0),
                           0xffffffffu, id(3, 1, 3), id(10, 0, 6)}) {
        EXPECT_FALSE(map().set(*state, {p, 0x11111111u})) << name(p);
        // The 77 must be gone afterwards: on failure get still returns the id asked for, with the
        // value 0, so a caller never sees an old value.
        parameter_value got{0, 77};
        EXPECT_FALSE(map().get(*state, p, got)) << name(p);
        EXPECT_EQ(got.id, p);
        EXPECT_EQ(got.value, 0u);
    }
    EXPECT_EQ(std::memcmp(state.get(), before.get(), sizeof(switcher_state)), 0);
}

// A duplicated id in the enumeration names one word: writing through either
// entry is seen through the other.
TEST_F(ParameterAccess, DuplicatedEntriesShareTheirWord)
{
    // Positions 1231 and 1247 both list id(4, 0, 5). The write goes through the id of the first
    // and the check through the word of the second, then through the named field, so all three
    // have to mean the same storage.
    parameter_entry a{}, b{};
    ASSERT_TRUE(map().get_entry(1231, a));
    ASSERT_TRUE(map().get_entry(1247, b));
    ASSERT_EQ(a.id, b.id);
    ASSERT_TRUE(map().set(*state, {a.id, 42}));
    EXPECT_EQ(state_word(*state, static_cast<std::size_t>(b.word)), 42u);
    EXPECT_EQ(state->inputs.block.clip.number, 42);
}

}  // namespace
