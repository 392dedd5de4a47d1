// Parameter lists and the enumeration table, all evaluated at compile time.
//
// Each list is written as runs {first field, last field, first word, last
// word} in the list's own order (which is also its enumeration order); a run
// with word -1 is a run of absent entries. The run form lets the compiler
// check that every run names as many words as fields.
#include "state/parameter_map.h"

#include <array>

namespace {

// One stretch of consecutive fields mapped onto equally many consecutive words, both ends
// inclusive. {6, 8, 10, 12} gives field 6 word 10, field 7 word 11 and field 8 word 12. A break in
// either sequence needs a new run, and the order of the runs is kept because callers see it
// through the enumeration.
struct run {
    int16_t first_field;
    int16_t last_field;
    int16_t first_word;
    int16_t last_word;
};

// Marks a field that is listed but has no word. Zero cannot serve, since it would look like a
// valid word index.
constexpr int16_t absent = -1;

// Group 0: status.
constexpr run group_0[] = {
    {0, 5, 3, 8}, {6, 8, 10, 12}, {9, 9, 1, 1}, {10, 29, 19, 38}, {30, 43, 50, 63}, {44, 44, 17, 17}, {45, 46, 14, 15},
};

// Group 1: system.
constexpr run group_1[] = {
    {0, 1, 80, 81}, {2, 5, 83, 86}, {6, 22, 88, 104}, {23, 23, 82, 82}, {24, 24, 87, 87},
};

// Group 2 instance 0: M/E 1, downstream keyers, fade to black, flex heads.
// Inside every colour the order is hue, saturation, value.
constexpr run group_2_0[] = {
    {0, 10, 106, 116},    {11, 11, 118, 118},         {12, 12, 117, 117},     {13, 14, 119, 120},
    {15, 15, 122, 122},   {16, 16, 121, 121},         {17, 21, 123, 127},     {22, 29, 130, 137},
    {30, 30, 139, 139},   {31, 31, 138, 138},         {32, 33, 140, 141},     {34, 34, 143, 143},
    {35, 35, 142, 142},   {36, 43, 144, 151},         {44, 51, 155, 162},     {52, 59, 165, 172},
    {60, 60, 174, 174},   {61, 61, 173, 173},         {62, 63, 175, 176},     {64, 64, 178, 178},
    {65, 65, 177, 177},   {66, 73, 179, 186},         {74, 81, 190, 197},     {82, 89, 200, 207},
    {90, 90, 209, 209},   {91, 91, 208, 208},         {92, 93, 210, 211},     {94, 94, 213, 213},
    {95, 95, 212, 212},   {96, 103, 214, 221},        {104, 111, 225, 232},   {112, 119, 235, 242},
    {120, 120, 244, 244}, {121, 121, 243, 243},       {122, 123, 245, 246},   {124, 124, 248, 248},
    {125, 125, 247, 247}, {126, 133, 249, 256},       {134, 150, 260, 276},   {151, 151, 676, 676},
    {152, 152, 277, 277}, {153, 155, 468, 470},       {156, 163, 473, 480},   {164, 164, 482, 482},
    {165, 165, 481, 481}, {166, 173, 498, 505},       {174, 181, 508, 515},   {182, 182, 517, 517},
    {183, 183, 516, 516}, {184, 192, 533, 541},       {193, 193, 543, 543},   {194, 194, 542, 542},
    {195, 197, 544, 546}, {198, 205, 1012, 1019},     {206, 210, 1198, 1202}, {213, 213, 1576, 1576},
    {214, 215, 128, 129}, {216, 217, absent, absent}, {218, 219, 163, 164},   {220, 221, absent, absent},
    {222, 223, 198, 199}, {224, 225, absent, absent}, {226, 227, 233, 234},   {228, 229, absent, absent},
    {230, 231, 153, 154}, {232, 232, 152, 152},       {233, 234, 188, 189},   {235, 235, 187, 187},
    {236, 237, 223, 224}, {238, 238, 222, 222},       {239, 240, 258, 259},   {241, 241, 257, 257},
};

// Picture-in-picture list, as words of the program output (instance 1).
// Per tile k the fields 37k..37k+36, then the tile's corner radius 148 + k.
constexpr run pinp_list[] = {
    {0, 3, 1394, 1397},     {4, 4, 1400, 1400},     {5, 7, 1404, 1406},     {8, 13, 1408, 1413},
    {14, 15, 1420, 1421},   {16, 21, 1414, 1419},   {22, 22, 1423, 1423},   {23, 23, 1425, 1425},
    {24, 24, 1424, 1424},   {25, 25, 1426, 1426},   {26, 26, 1428, 1428},   {27, 27, 1427, 1427},
    {28, 30, 1429, 1431},   {31, 31, 1422, 1422},   {32, 32, 1435, 1435},   {33, 33, 1437, 1437},
    {34, 34, 1436, 1436},   {35, 36, 1432, 1433},   {148, 148, 1434, 1434}, {37, 40, 1438, 1441},
    {41, 41, 1444, 1444},   {42, 44, 1448, 1450},   {45, 50, 1452, 1457},   {51, 52, 1464, 1465},
    {53, 58, 1458, 1463},   {59, 59, 1467, 1467},   {60, 60, 1469, 1469},   {61, 61, 1468, 1468},
    {62, 62, 1470, 1470},   {63, 63, 1472, 1472},   {64, 64, 1471, 1471},   {65, 67, 1473, 1475},
    {68, 68, 1466, 1466},   {69, 69, 1479, 1479},   {70, 70, 1481, 1481},   {71, 71, 1480, 1480},
    {72, 73, 1476, 1477},   {149, 149, 1478, 1478}, {74, 77, 1482, 1485},   {78, 78, 1488, 1488},
    {79, 81, 1492, 1494},   {82, 87, 1496, 1501},   {88, 89, 1508, 1509},   {90, 95, 1502, 1507},
    {96, 96, 1511, 1511},   {97, 97, 1513, 1513},   {98, 98, 1512, 1512},   {99, 99, 1514, 1514},
    {100, 100, 1516, 1516}, {101, 101, 1515, 1515}, {102, 104, 1517, 1519}, {105, 105, 1510, 1510},
    {106, 106, 1523, 1523}, {107, 107, 1525, 1525}, {108, 108, 1524, 1524}, {109, 110, 1520, 1521},
    {150, 150, 1522, 1522}, {111, 114, 1526, 1529}, {115, 115, 1532, 1532}, {116, 118, 1536, 1538},
    {119, 124, 1540, 1545}, {125, 126, 1552, 1553}, {127, 132, 1546, 1551}, {133, 133, 1555, 1555},
    {134, 134, 1557, 1557}, {135, 135, 1556, 1556}, {136, 136, 1558, 1558}, {137, 137, 1560, 1560},
    {138, 138, 1559, 1559}, {139, 141, 1561, 1563}, {142, 142, 1554, 1554}, {143, 143, 1567, 1567},
    {144, 144, 1569, 1569}, {145, 145, 1568, 1568}, {146, 147, 1564, 1565}, {151, 151, 1566, 1566},
};

// Group 2 instance 4: logo keyers.
constexpr run group_2_4[] = {{0, 5, 1570, 1575}};

// Group 3, words of input 0 (input n adds 31 n).
constexpr run group_3_main[] = {
    {0, 2, 1577, 1579}, {3, 3, 1586, 1586},  {4, 4, 1583, 1583},   {5, 7, 1590, 1592},
    {8, 8, 1607, 1607}, {9, 10, 1594, 1595}, {11, 13, 1580, 1582}, {14, 14, 1597, 1597},
};
// These words lie inside the same 31-word input slot as group_3_main, between its words 1597 and
// 1607, so both lists step by input_slot_words.
constexpr run group_3_hdmi[] = {{0, 0, 1606, 1606}, {1, 2, 1604, 1605}};

// Group 4: the input block. Fields 4, 5, 10 and 11 are listed twice.
constexpr run group_4[] = {
    {0, 1, absent, absent}, {2, 3, 2073, 2074},   {4, 4, 2076, 2076},   {5, 5, 2075, 2075},   {6, 6, 2079, 2079},
    {7, 9, 2081, 2083},     {10, 10, 2088, 2088}, {11, 11, 2087, 2087}, {12, 12, 2091, 2091}, {13, 15, 2093, 2095},
    {16, 16, 2101, 2101},   {17, 17, 2099, 2099}, {18, 18, 2105, 2105}, {19, 19, 2103, 2103}, {4, 4, 2076, 2076},
    {5, 5, 2075, 2075},     {10, 10, 2088, 2088}, {11, 11, 2087, 2087}, {20, 20, 2108, 2108}, {21, 21, 2110, 2110},
    {22, 22, 2107, 2107},   {23, 23, 2125, 2125}, {24, 24, 2127, 2127}, {25, 25, 2124, 2124},
};

// Group 5: outputs.
constexpr run group_5[] = {
    {0, 11, 2141, 2152},  {12, 12, 2156, 2156}, {13, 13, 2155, 2155}, {14, 14, absent, absent}, {15, 15, 2167, 2167},
    {16, 16, 2169, 2169}, {17, 17, 2171, 2171}, {18, 24, 2174, 2180}, {25, 25, 2168, 2168},     {26, 26, 2170, 2170},
    {27, 27, 2172, 2172}, {29, 29, 2173, 2173}, {28, 28, 2181, 2181},
};

// Group 6: audio; the twelve further levels and delays alternate.
constexpr run group_6[] = {
    {0, 0, 2182, 2182},   {1, 3, 2184, 2186},   {4, 4, 2183, 2183},   {5, 6, 2188, 2189},   {7, 7, 2187, 2187},
    {8, 11, 2190, 2193},  {21, 21, 2194, 2194}, {22, 22, 2206, 2206}, {23, 23, 2195, 2195}, {24, 24, 2207, 2207},
    {25, 25, 2196, 2196}, {26, 26, 2208, 2208}, {27, 27, 2197, 2197}, {28, 28, 2209, 2209}, {29, 29, 2198, 2198},
    {30, 30, 2210, 2210}, {31, 31, 2199, 2199}, {32, 32, 2211, 2211}, {33, 33, 2200, 2200}, {34, 34, 2212, 2212},
    {35, 35, 2201, 2201}, {36, 36, 2213, 2213}, {37, 37, 2202, 2202}, {38, 38, 2214, 2214}, {39, 39, 2203, 2203},
    {40, 40, 2215, 2215}, {41, 41, 2204, 2204}, {42, 42, 2216, 2216}, {43, 43, 2205, 2205}, {44, 44, 2217, 2217},
    {12, 20, 2218, 2226},
};

// Group 7: transition engines.
constexpr run group_7[] = {
    {0, 0, 2234, 2234}, {1, 2, 2232, 2233},   {3, 4, 2228, 2229},   {5, 5, 2242, 2242},   {6, 7, 2240, 2241},
    {8, 9, 2236, 2237}, {10, 10, 2250, 2250}, {11, 12, 2248, 2249}, {13, 14, 2244, 2245},
};

// Command blocks and the tail.
constexpr run group_8[] = {{0, 3, 2251, 2254}, {4, 14, 2287, 2297}, {15, 16, 2306, 2307}};
constexpr run group_10[] = {{0, 4, 2308, 2312}, {5, 5, 2345, 2345}};
// The highest words of all lists, directly after group 17's 2468. build_tables enumerates this
// group last, out of numeric order.
constexpr run group_12[] = {{0, 2, 2469, 2471}};
constexpr run group_13[] = {{0, 4, 2346, 2350}, {5, 9, 2383, 2387}};
// Fields 7 to 9 have no run here, yet the list's bound is 10, so they pass the bound check in
// resolve and are turned down as absent.
constexpr run group_15[] = {{0, 4, 2388, 2392}, {5, 6, 2425, 2426}};
constexpr run group_17[] = {{0, 4, 2427, 2431}, {5, 9, 2464, 2468}};

// M/E 2 lies 181 words after M/E 1; flex sources 1 and 2 lie 372 and 186
// words before the program-output picture-in-picture.
constexpr int me_2_offset = 181;
// Added to each present word of pinp_list: its first word 1394 becomes 1022 here and 1208 with
// flex_2_offset. One list thus serves three instances, and an edit to pinp_list moves all three.
constexpr int flex_1_offset = -372;
constexpr int flex_2_offset = -186;
// Distance between the same field of two neighbouring inputs. Input 0 uses words up to 1607, so
// input 15 ends at 1607 + 31 * 15 = 2072, just below group 4's first word 2073.
constexpr int input_slot_words = 31;
// Sixteen inputs fill the four bits that resolve takes from the id for the input number, so each
// value of those bits names an existing input.
constexpr int input_count = 16;

// Bitmap groups: every id resolves to first word + (id & 31).
constexpr int bitmap_first_word(int group)
{
    // Each bitmap takes 32 words that fit exactly into a gap of a neighbouring list. Group 9
    // covers 2255 to 2286, between group 8's words 2254 and 2287. Moving a first word would make
    // the two overlap. The -1 for other groups is how resolve tells that a group has a list
    // instead.
    switch (group) {
    case 9: return 2255;
    case 11: return 2313;
    case 14: return 2351;
    case 16: return 2393;
    case 18: return 2432;
    default: return -1;
    }
}

// Positions in tables::list. The bitmap groups 9, 11, 14, 16 and 18 have no entry because their
// words are computed. list_count doubles as the array size and as the "no such list" answer of
// list_of, so it must stay last.
enum list_id : uint8_t {
    list_0,
    list_1,
    list_2_0,
    list_2_1,
    list_2_2,
    list_2_3,
    list_2_4,
    list_2_5,
    list_3_main,
    list_3_hdmi,
    list_4,
    list_5,
    list_6,
    list_7,
    list_8,
    list_10,
    list_12,
    list_13,
    list_15,
    list_17,
    list_count
};

// Capacity for both the entries and the field index of a list. The largest bound in use is 242.
// Overrunning an array during the constant evaluation is a compile error, not a silent overwrite.
constexpr int max_list_entries = 256;

struct field_word {
    int16_t field;
    int16_t word;
};

// The same mapping held twice: entry keeps list order and repeated fields for the enumeration,
// while index gives resolve a lookup by field without a search. add_runs or add_me_2 fills entry
// first, then fill_index derives index from it.
struct list_table {
    uint16_t bound = 0;  // fields at or above do not resolve
    uint16_t count = 0;  // entries in list order
    std::array<field_word, max_list_entries> entry{};
    std::array<int16_t, max_list_entries> index{};  // field -> word, -1 absent
};

// Everything build_tables produces. enumeration_count is the write position shared by the
// enumerate functions while the table is built, and it is checked against entry_count afterwards.
struct tables {
    std::array<list_table, list_count> list{};
    std::array<parameter_entry, parameter_map::entry_count> enumeration{};
    std::size_t enumeration_count = 0;
};

// Appends the runs to the list, so count carries on from whatever is already there. The offset is
// added to present words only. An absent entry keeps -1, which would otherwise turn into a false
// word number.
constexpr void add_runs(list_table& l, std::span<const run> runs, int offset = 0)
{
    for (const run& r : runs) {
        // A malformed run stops the constant evaluation: the build fails.
        if (r.last_field < r.first_field)
            throw "run with fields in the wrong order";
        // Absent runs are exempt, as their words do not advance: {216, 217, absent, absent} covers
        // two fields with -1 at both ends.
        if (r.first_word != absent && r.last_word - r.first_word != r.last_field - r.first_field)
            throw "run with unequal field and word counts";
        // The int counter runs through last_field inclusive, so a run with equal ends yields one
        // entry.
        for (int f = r.first_field; f <= r.last_field; ++f) {
            int16_t w =
                r.first_word == absent ? absent : static_cast<int16_t>(r.first_word + (f - r.first_field) + offset);
            l.entry[l.count++] = {static_cast<int16_t>(f), w};
        }
    }
}

// M/E 2 repeats the M/E 1 entries of fields 0..150, 152 and 230..241.
constexpr void add_me_2(list_table& me_2, const list_table& me_1)
{
    // Needs the M/E 1 list to be filled already. The offset is added without a test for absent,
    // which holds because the absent fields of that list (216, 217, 220, 221, 224, 225, 228 and
    // 229) all fall outside the filter. An absent field inside it would become word 180. As an
    // example, field 0 moves from 106 to 287.
    for (std::size_t i = 0; i < me_1.count; ++i) {
        const field_word e = me_1.entry[i];
        if (e.field <= 150 || e.field == 152 || (e.field >= 230 && e.field <= 241))
            me_2.entry[me_2.count++] = {e.field, static_cast<int16_t>(e.word + me_2_offset)};
    }
}

// Derives the lookup by field from the finished entries, so it must run after the last entry is
// added. The throws work as build-time checks, since they can only be reached during constant
// evaluation.
constexpr void fill_index(list_table& l, uint16_t bound)
{
    l.bound = bound;
    // The index starts zero-filled, and zero would read as word 0. Fields that no run names, such
    // as 211 and 212 of group 2 instance 0, must end up absent.
    for (auto& w : l.index)
        w = absent;
    for (std::size_t i = 0; i < l.count; ++i) {
        const field_word e = l.entry[i];
        if (e.field >= bound)
            throw "entry beyond its list's bound";
        // A repeat with the same word is accepted because group 4 lists fields 4, 5, 10 and 11
        // twice. Two different words would make resolve disagree with the enumeration.
        if (l.index[e.field] != absent && l.index[e.field] != e.word)
            throw "field listed twice with different words";
        l.index[e.field] = e.word;
    }
}

// Copies the entries in list order, absent and repeated ones included, so positions in the
// enumeration follow the runs and not the field numbers.
constexpr void enumerate_list(tables& t, list_id id, uint32_t group, uint32_t instance)
{
    const list_table& l = t.list[id];
    for (std::size_t i = 0; i < l.count; ++i)
        t.enumeration[t.enumeration_count++] = {make_parameter_id(group, instance, l.entry[i].field), l.entry[i].word};
}

constexpr void enumerate_bitmap(tables& t, uint32_t group)
{
    // The ids use the low five bits for i, matching the mask in resolve: entry 5 of group 11 has
    // word 2313 + 5 = 2318.
    for (uint32_t i = 0; i < 32; ++i)
        t.enumeration[t.enumeration_count++] = {make_parameter_id(group, 0, i),
                                                static_cast<int32_t>(bitmap_first_word(group) + i)};
}

// Group 3: per input, the list's items with the input's words.
constexpr void enumerate_inputs(tables& t, list_id id, uint32_t instance)
{
    // Input is the outer loop, so all items of one input come before the next. The id carries the
    // input in bits 4 to 7 and the item in bits 0 to 3. Input 2, item 3 gives 0x23 and word 1586 +
    // 62 = 1648, the same answer resolve computes.
    const list_table& l = t.list[id];
    for (int input = 0; input < input_count; ++input)
        for (std::size_t i = 0; i < l.count; ++i)
            t.enumeration[t.enumeration_count++] = {
                make_parameter_id(3, instance, static_cast<uint32_t>(16 * input + l.entry[i].field)),
                l.entry[i].word + input_slot_words * input};
}

constexpr tables build_tables()
{
    // Three phases in a fixed order: fill the entries, derive the indexes, then enumerate. Within
    // the first, list_2_0 must precede list_2_5, which is copied from it.
    tables t{};
    add_runs(t.list[list_0], group_0);
    add_runs(t.list[list_1], group_1);
    add_runs(t.list[list_2_0], group_2_0);
    add_runs(t.list[list_2_1], pinp_list);
    add_runs(t.list[list_2_2], pinp_list, flex_1_offset);
    add_runs(t.list[list_2_3], pinp_list, flex_2_offset);
    add_runs(t.list[list_2_4], group_2_4);
    add_me_2(t.list[list_2_5], t.list[list_2_0]);
    add_runs(t.list[list_3_main], group_3_main);
    add_runs(t.list[list_3_hdmi], group_3_hdmi);
    add_runs(t.list[list_4], group_4);
    add_runs(t.list[list_5], group_5);
    add_runs(t.list[list_6], group_6);
    add_runs(t.list[list_7], group_7);
    add_runs(t.list[list_8], group_8);
    add_runs(t.list[list_10], group_10);
    add_runs(t.list[list_12], group_12);
    add_runs(t.list[list_13], group_13);
    add_runs(t.list[list_15], group_15);
    add_runs(t.list[list_17], group_17);

    // The second argument is one above the highest listed field, except for list_10 and list_15,
    // whose bounds leave room above it. Those extra fields resolve as absent.
    fill_index(t.list[list_0], 47);
    fill_index(t.list[list_1], 25);
    fill_index(t.list[list_2_0], 242);
    fill_index(t.list[list_2_1], 152);
    fill_index(t.list[list_2_2], 152);
    fill_index(t.list[list_2_3], 152);
    fill_index(t.list[list_2_4], 6);
    fill_index(t.list[list_2_5], 242);
    fill_index(t.list[list_3_main], 15);
    fill_index(t.list[list_3_hdmi], 3);
    fill_index(t.list[list_4], 26);
    fill_index(t.list[list_5], 30);
    fill_index(t.list[list_6], 45);
    fill_index(t.list[list_7], 15);
    fill_index(t.list[list_8], 17);
    fill_index(t.list[list_10], 7);
    fill_index(t.list[list_12], 3);
    fill_index(t.list[list_13], 10);
    fill_index(t.list[list_15], 10);
    fill_index(t.list[list_17], 10);

    // This order is what get_entry and entries expose, so swapping two calls changes the position
    // of later entries. Instance 5 of group 2 comes straight after instance 0, and group 12 comes
    // last.
    enumerate_list(t, list_0, 0, 0);
    enumerate_list(t, list_1, 1, 0);
    enumerate_list(t, list_2_0, 2, 0);
    enumerate_list(t, list_2_5, 2, 5);
    enumerate_list(t, list_2_1, 2, 1);
    enumerate_list(t, list_2_2, 2, 2);
    enumerate_list(t, list_2_3, 2, 3);
    enumerate_list(t, list_2_4, 2, 4);
    enumerate_inputs(t, list_3_main, 0);
    enumerate_inputs(t, list_3_hdmi, 1);
    enumerate_list(t, list_4, 4, 0);
    enumerate_list(t, list_5, 5, 0);
    enumerate_list(t, list_6, 6, 0);
    enumerate_list(t, list_7, 7, 0);
    enumerate_list(t, list_8, 8, 0);
    enumerate_bitmap(t, 9);
    enumerate_list(t, list_10, 10, 0);
    enumerate_bitmap(t, 11);
    enumerate_list(t, list_13, 13, 0);
    enumerate_bitmap(t, 14);
    enumerate_list(t, list_15, 15, 0);
    enumerate_bitmap(t, 16);
    enumerate_list(t, list_17, 17, 0);
    enumerate_bitmap(t, 18);
    enumerate_list(t, list_12, 12, 0);
    return t;
}

// Computed by the compiler and stored as constant data, so no start-up code runs and lookups work
// even while other static objects are being initialised.
constexpr tables map_tables = build_tables();

static_assert(map_tables.enumeration_count == parameter_map::entry_count);
// Fields 0 to 241 without 211 and 212, which have no run.
static_assert(map_tables.list[list_2_0].count == 240);
// 151 entries for fields 0 to 150, one for field 152 and twelve for fields 230 to 241.
static_assert(map_tables.list[list_2_5].count == 164);
static_assert(map_tables.list[list_2_1].count == 152);
// 26 distinct fields plus the four that are listed twice.
static_assert(map_tables.list[list_4].count == 30);

constexpr std::size_t count_absent()
{
    std::size_t n = 0;
    for (const auto& e : map_tables.enumeration)
        n += e.present() ? 0 : 1;
    return n;
}
// Eight absent fields in group 2 instance 0, two in group 4 and one in group 5. A change here
// means a run gained or lost its words.
static_assert(count_absent() == 11);

// Also covers resolve, because each word it can return appears in the enumeration. The cast makes
// a negative word other than -1 huge, so it fails the test too.
constexpr bool all_words_inside()
{
    for (const auto& e : map_tables.enumeration)
        if (e.present() && static_cast<std::size_t>(e.word) >= switcher_state_words)
            return false;
    return true;
}
static_assert(all_words_inside());

// List of a non-bitmap group (and instance), or list_count when none.
constexpr list_id list_of(int group, uint32_t instance)
{
    switch (group) {
    case 0: return list_0;
    case 1: return list_1;
    case 2:
        switch (instance) {
        case 0: return list_2_0;
        case 1: return list_2_1;
        case 2: return list_2_2;
        case 3: return list_2_3;
        case 4: return list_2_4;
        case 5: return list_2_5;
        default: return list_count;
        }
    // Instance 1 selects the short list, any other instance the main one.
    case 3: return instance == 1 ? list_3_hdmi : list_3_main;
    case 4: return list_4;
    case 5: return list_5;
    case 6: return list_6;
    case 7: return list_7;
    case 8: return list_8;
    case 10: return list_10;
    case 12: return list_12;
    case 13: return list_13;
    case 15: return list_15;
    case 17: return list_17;
    default: return list_count;
    }
}

// constinit makes the build fail if this object ever needs run-time initialisation, so instance()
// can be called from other static initialisers.
constinit const parameter_map the_map{};

}  // namespace

const parameter_map& parameter_map::instance() { return the_map; }

// Finds the state word for an id: a bitmap group is computed, any other group goes through its
// list's index. On false, word is left as it was, so callers must test the result before using it.
bool parameter_map::resolve(parameter_id id, std::size_t& word) const
{
    const int group = parameter_group(id);
    if (group < 0 || group >= group_count)
        return false;

    // Only the low five bits count once the group is known, so this path cannot fail and needs no
    // bound check.
    if (const int first = bitmap_first_word(group); first >= 0) {
        word = static_cast<std::size_t>(first) + (id & 31u);
        return true;
    }

    const uint32_t instance = parameter_instance(id);
    const list_id which = list_of(group, instance);
    if (which == list_count)
        return false;
    const list_table& l = map_tables.list[which];

    // How the id splits depends on the group. Group 2 has used the instance to pick its list, so
    // only the field remains. Group 3 packs the input number above a four-bit item.
    uint32_t field;
    int add = 0;
    if (group == 2) {
        field = parameter_field(id);
    } else if (group == 3) {
        field = id & 0x0fu;
        add = input_slot_words * static_cast<int>((id >> 4) & 0x0fu);
    } else {
        // The whole low 16 bits: a nonzero instance byte exceeds every bound.
        field = id & 0xffffu;
    }

    // Bound first, so the index is never read out of range.
    if (field >= l.bound)
        return false;
    const int16_t w = l.index[field];
    // Must come before the addition below: for input 1 an absent -1 would become 30 and pass for a
    // real word.
    if (w == absent)
        return false;
    word = static_cast<std::size_t>(w + add);
    return true;
}

// Writes one value into the state. An id that does not resolve leaves the state untouched, and the
// value itself is passed on without a range check.
bool parameter_map::set(switcher_state& state, const parameter_value& v) const
{
    std::size_t word;
    if (!resolve(v.id, word))
        return false;
    set_state_word(state, word, v.value);
    return true;
}

bool parameter_map::get(const switcher_state& state, parameter_id id, parameter_value& out) const
{
    std::size_t word;
    if (!resolve(id, word)) {
        // The id is echoed with value 0, so out is defined even on failure. Zero can also be a
        // real value, and only the return value tells the two apart.
        out = {id, 0};
        return false;
    }
    out = {id, state_word(state, word)};
    return true;
}

// False has two meanings: n is past the end, or the entry exists but has no word. In the second
// case out still holds the real id, so a loop over the entries should stop at entry_count and not
// at the first false.
bool parameter_map::get_entry(std::size_t n, parameter_entry& out) const
{
    if (n >= entry_count) {
        out = {0, absent};
        return false;
    }
    out = map_tables.enumeration[n];
    return out.present();
}

// The view points into static constant data and stays valid for the whole program. It includes the
// absent and the repeated entries, so users must check present() before taking a word.
std::span<const parameter_entry> parameter_map::entries() const
{
    return {map_tables.enumeration.data(), map_tables.enumeration.size()};
}
