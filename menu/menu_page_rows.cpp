// The rows of the ten menu pages, for every model and condition.
#include "menu/menu_page_rows.h"
#include "menu/menu_action_button.h"
#include "menu/info_panels.h"

#include <cstdio>

#include "state/video_standards.h"

namespace menu_pages {
namespace {

const selection_entry list_1[] = {{284, 0, 0}, {28, 0, 1}, {255, 0, 2}, {237, 0, 3}, {0, 0, 0}};
const selection_entry list_2[] = {{47, 0, 0}, {48, 0, 1}, {49, 0, 2}, {50, 0, 3}, {108, 0, 4}, {109, 0, 5}, {0, 0, 0}};
const selection_entry list_3[] = {{103, 0, 0}, {16, 0, 1}, {104, 0, 2}, {735, 0, 3}, {0, 0, 0}};
const selection_entry list_4[] = {{128, 0, 0}, {130, 0, 1}, {513, 0, 2}, {0, 0, 0}};
const selection_entry list_5[] = {{102, 0, 0}, {101, 0, 1}, {0, 0, 0}};
const selection_entry list_6[] = {{132, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {710, 0, 21}, {147, 0, 17}, {148, 0, 18}, {0, 0, 0}};
const selection_entry list_7[] = {{282, 0, 0}, {283, 0, 1}, {0, 0, 0}};
const selection_entry list_8[] = {{47, 0, 0}, {48, 0, 1}, {49, 0, 2}, {50, 0, 3}, {108, 0, 4}, {109, 0, 5}, {492, 0, 6}, {493, 0, 7}, {0, 0, 0}};
const selection_entry list_9[] = {{132, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {712, 0, 21}, {714, 0, 30}, {147, 0, 17}, {148, 0, 18}, {0, 0, 0}};
const selection_entry list_10[] = {{132, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {587, 0, 19}, {588, 0, 20}, {712, 0, 21}, {147, 0, 17}, {148, 0, 18}, {0, 0, 0}};
const selection_entry list_11[] = {{103, 0, 0}, {16, 0, 1}, {735, 0, 3}, {0, 0, 0}};
const selection_entry list_12[] = {{128, 0, 0}, {130, 0, 1}, {0, 0, 0}};
const selection_entry list_13[] = {{132, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {147, 0, 17}, {148, 0, 18}, {0, 0, 0}};
const selection_entry list_14[] = {{132, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {587, 0, 19}, {588, 0, 20}, {147, 0, 17}, {148, 0, 18}, {0, 0, 0}};
const selection_entry list_15[] = {{102, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {710, 0, 21}, {0, 0, 0}};
const selection_entry list_16[] = {{102, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {712, 0, 21}, {714, 0, 30}, {0, 0, 0}};
const selection_entry list_17[] = {{102, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {587, 0, 19}, {588, 0, 20}, {710, 0, 21}, {0, 0, 0}};
const selection_entry list_18[] = {{102, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {587, 0, 19}, {588, 0, 20}, {712, 0, 21}, {0, 0, 0}};
const selection_entry list_19[] = {{47, 0, 0}, {48, 0, 1}, {49, 0, 2}, {50, 0, 3}, {488, 0, 4}, {489, 0, 5}, {490, 0, 6}, {491, 0, 7}, {0, 0, 0}};
const selection_entry list_20[] = {{519, 0, 0}, {520, 0, 1}, {521, 0, 2}, {522, 0, 3}, {523, 0, 4}, {524, 0, 5}, {525, 0, 6}, {526, 0, 7}, {527, 0, 8}, {529, 0, 10}, {530, 0, 11}, {531, 0, 12}, {532, 0, 13}, {533, 0, 14}, {534, 0, 19}, {535, 0, 20}, {0, 0, 0}};
const selection_entry list_21[] = {{712, 0, 0}, {714, 0, 1}, {0, 0, 0}};
const selection_entry list_22[] = {{133, 0, 0}, {134, 0, 1}, {135, 0, 2}, {136, 0, 3}, {137, 0, 4}, {138, 0, 5}, {139, 0, 6}, {140, 0, 7}, {141, 0, 8}, {142, 0, 9}, {143, 0, 10}, {144, 0, 11}, {0, 0, 0}};
const selection_entry list_23[] = {{249, 0, 0}, {236, 0, 1}, {254, 0, 2}, {0, 0, 0}};
const selection_entry list_24[] = {{102, 0, 0}, {232, 0, 4}, {0, 0, 0}};
const selection_entry list_25[] = {{102, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {0, 0, 0}};
const selection_entry list_26[] = {{670, 0, 0}, {667, 0, 13}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {0, 0, 0}};
const selection_entry list_27[] = {{133, 0, 0}, {134, 0, 1}, {135, 0, 2}, {136, 0, 3}, {137, 0, 4}, {138, 0, 5}, {139, 0, 6}, {140, 0, 7}, {0, 0, 0}};
const selection_entry list_28[] = {{102, 0, 0}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {0, 0, 0}};
const selection_entry list_29[] = {{670, 0, 0}, {667, 0, 13}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {0, 0, 0}};
const selection_entry list_30[] = {{102, 0, 0}, {232, 0, 4}, {231, 0, 3}, {0, 0, 0}};
const selection_entry list_31[] = {{611, 0, 28}, {612, 0, 29}, {607, 0, 22}, {608, 0, 23}, {609, 0, 24}, {729, 0, 26}, {730, 0, 27}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {710, 0, 21}, {0, 0, 0}};
const selection_entry list_32[] = {{602, 0, 0}, {603, 0, 1}, {604, 0, 2}, {0, 0, 0}};
const selection_entry list_33[] = {{102, 0, 0}, {101, 0, 1}, {811, 0, 2}, {0, 0, 0}};
const selection_entry list_34[] = {{557, 0, 1}, {558, 0, 2}, {559, 0, 3}, {560, 0, 4}, {561, 0, 5}, {562, 0, 6}, {563, 0, 7}, {564, 0, 8}, {565, 0, 9}, {566, 0, 10}, {567, 0, 11}, {568, 0, 12}, {569, 0, 13}, {570, 0, 14}, {571, 0, 15}, {572, 0, 16}, {573, 0, 17}, {0, 0, 0}};
const selection_entry list_35[] = {{706, 0, 0}, {707, 0, 1}, {0, 0, 0}};
const selection_entry list_36[] = {{282, 0, 0}, {304, 0, 1}, {0, 0, 0}};
const selection_entry list_37[] = {{741, 0, 0}, {54, 0, 1}, {0, 0, 0}};
const selection_entry list_38[] = {{133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {0, 0, 0}};
const selection_entry list_39[] = {{611, 0, 28}, {612, 0, 29}, {607, 0, 22}, {608, 0, 23}, {609, 0, 24}, {729, 0, 26}, {730, 0, 27}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {141, 0, 9}, {142, 0, 10}, {143, 0, 11}, {144, 0, 12}, {587, 0, 19}, {588, 0, 20}, {713, 0, 21}, {715, 0, 30}, {0, 0, 0}};
const selection_entry list_40[] = {{611, 0, 28}, {607, 0, 22}, {608, 0, 23}, {609, 0, 24}, {729, 0, 26}, {730, 0, 27}, {133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {587, 0, 19}, {588, 0, 20}, {713, 0, 21}, {0, 0, 0}};
const selection_entry list_41[] = {{557, 0, 1}, {558, 0, 4}, {559, 0, 6}, {566, 0, 10}, {567, 0, 11}, {568, 0, 12}, {569, 0, 13}, {0, 0, 0}};
const selection_entry list_42[] = {{133, 0, 1}, {134, 0, 2}, {135, 0, 3}, {136, 0, 4}, {137, 0, 5}, {138, 0, 6}, {139, 0, 7}, {140, 0, 8}, {0, 0, 0}};
const selection_entry list_43[] = {{666, 0, 0}, {101, 0, 1}, {0, 0, 0}};
const selection_entry list_44[] = {{667, 0, 0}, {670, 0, 1}, {133, 0, 2}, {134, 0, 3}, {135, 0, 4}, {136, 0, 5}, {137, 0, 6}, {138, 0, 7}, {139, 0, 8}, {140, 0, 9}, {141, 0, 10}, {142, 0, 11}, {143, 0, 12}, {144, 0, 13}, {0, 0, 0}};
const selection_entry list_45[] = {{680, 0, 0}, {681, 0, 1}, {0, 0, 0}};
const selection_entry list_46[] = {{671, 0, 0}, {670, 0, 1}, {133, 0, 2}, {134, 0, 3}, {135, 0, 4}, {136, 0, 5}, {137, 0, 6}, {138, 0, 7}, {139, 0, 8}, {140, 0, 9}, {141, 0, 10}, {142, 0, 11}, {143, 0, 12}, {144, 0, 13}, {0, 0, 0}};
const selection_entry list_47[] = {{667, 0, 0}, {670, 0, 1}, {133, 0, 2}, {134, 0, 3}, {135, 0, 4}, {136, 0, 5}, {137, 0, 6}, {138, 0, 7}, {139, 0, 8}, {140, 0, 9}, {0, 0, 0}};
const selection_entry list_48[] = {{674, 0, 0}, {675, 0, 1}, {0, 0, 0}};
const selection_entry list_49[] = {{671, 0, 0}, {670, 0, 1}, {133, 0, 2}, {134, 0, 3}, {135, 0, 4}, {136, 0, 5}, {137, 0, 6}, {138, 0, 7}, {139, 0, 8}, {140, 0, 9}, {0, 0, 0}};
const selection_entry list_50[] = {{253, 0, 0}, {254, 0, 1}, {255, 0, 2}, {111, 0, 3}, {112, 0, 4}, {172, 0, 5}, {0, 0, 0}};
const selection_entry list_51[] = {{587, 0, 0}, {588, 0, 1}, {133, 0, 2}, {134, 0, 3}, {135, 0, 4}, {136, 0, 5}, {137, 0, 6}, {138, 0, 7}, {139, 0, 8}, {140, 0, 9}, {141, 0, 10}, {142, 0, 11}, {143, 0, 12}, {144, 0, 13}, {0, 0, 0}};
const selection_entry list_52[] = {{587, 0, 0}, {588, 0, 1}, {0, 0, 0}};
const selection_entry list_53[] = {{753, 0, 0}, {754, 0, 1}, {0, 0, 0}};
const selection_entry list_54[] = {{587, 0, 0}, {588, 0, 1}, {133, 0, 2}, {134, 0, 3}, {135, 0, 4}, {136, 0, 5}, {137, 0, 6}, {138, 0, 7}, {139, 0, 8}, {140, 0, 9}, {0, 0, 0}};
const selection_entry list_55[] = {{781, 0, 0}, {782, 0, 1}, {783, 0, 2}, {0, 0, 0}};
const selection_entry list_56[] = {{832, 0, 0}, {833, 0, 1}, {0, 0, 0}};
const selection_entry list_57[] = {{807, 0, 0}, {808, 0, 1}, {132, 0, 2}, {0, 0, 0}};
const selection_entry list_58[] = {{503, 0, 0}, {507, 0, 2}, {505, 0, 4}, {506, 0, 6}, {508, 0, 8}, {0, 0, 0}};
const selection_entry list_59[] = {{828, 0, 0}, {829, 0, 1}, {830, 0, 2}, {0, 0, 0}};
const selection_entry list_60[] = {{102, 0, 0}, {549, 0, 1}, {543, 0, 2}, {546, 0, 3}, {0, 0, 0}};
const selection_entry list_61[] = {{102, 0, 0}, {550, 0, 1}, {544, 0, 2}, {547, 0, 3}, {0, 0, 0}};
const selection_entry list_62[] = {{102, 0, 0}, {551, 0, 1}, {545, 0, 2}, {548, 0, 3}, {0, 0, 0}};

const selection_entry* const lists[selection_list_count] = {
    list_1,
    list_2,
    list_3,
    list_4,
    list_5,
    list_6,
    list_7,
    list_8,
    list_9,
    list_10,
    list_11,
    list_12,
    list_13,
    list_14,
    list_15,
    list_16,
    list_17,
    list_18,
    list_19,
    list_20,
    list_21,
    list_22,
    list_23,
    list_24,
    list_25,
    list_26,
    list_27,
    list_28,
    list_29,
    list_30,
    list_31,
    list_32,
    list_33,
    list_34,
    list_35,
    list_36,
    list_37,
    list_38,
    list_39,
    list_40,
    list_41,
    list_42,
    list_43,
    list_44,
    list_45,
    list_46,
    list_47,
    list_48,
    list_49,
    list_50,
    list_51,
    list_52,
    list_53,
    list_54,
    list_55,
    list_56,
    list_57,
    list_58,
    list_59,
    list_60,
    list_61,
    list_62,
};

}  // namespace

static const selection_entry network_modes[] = {{774, 0, 0}, {775, 0, 1}, {0, 0, 0}};

const selection_entry* selection_list(int n)
{
    if (n == network_mode_list)
        return network_modes;
    if (n < 1 || n > selection_list_count)
        return nullptr;
    return lists[n - 1];
}

int selection_list_size(int n)
{
    const selection_entry* l = selection_list(n);
    int count = 0;
    while (l != nullptr && count < 32 && l[count].caption != 0) ++count;
    return count;
}

std::int32_t keyer_offset(std::int32_t selection)
{
    // M/E 1's keyers 1 to 4, the downstream keyers, M/E 2's keyers 1 and 2.
    static constexpr std::int32_t first[8] = {
        word::of(STATE_WORD_OF(switcher.me[0].keyers[0])), word::of(STATE_WORD_OF(switcher.me[0].keyers[1])),
        word::of(STATE_WORD_OF(switcher.me[0].keyers[2])), word::of(STATE_WORD_OF(switcher.me[0].keyers[3])),
        word::of(STATE_WORD_OF(switcher.dsk[0])),          word::of(STATE_WORD_OF(switcher.dsk[1])),
        word::of(STATE_WORD_OF(switcher.me[1].keyers[0])), word::of(STATE_WORD_OF(switcher.me[1].keyers[1]))};
    if (selection < 0 || selection > 7)
        selection = 0;
    return first[selection] - first[0];
}

std::int32_t pinp_offset(std::int32_t selector)
{
    // The program output's four tiles, then flex source 1's.
    static constexpr std::int32_t first[8] = {
        word::of(STATE_WORD_OF(switcher.pinp.tile[0])),           word::of(STATE_WORD_OF(switcher.pinp.tile[1])),
        word::of(STATE_WORD_OF(switcher.pinp.tile[2])),           word::of(STATE_WORD_OF(switcher.pinp.tile[3])),
        word::of(STATE_WORD_OF(switcher.flex_source[0].tile[0])), word::of(STATE_WORD_OF(switcher.flex_source[0].tile[1])),
        word::of(STATE_WORD_OF(switcher.flex_source[0].tile[2])), word::of(STATE_WORD_OF(switcher.flex_source[0].tile[3]))};
    if (selector < 0 || selector > 7)
        selector = 0;
    return first[selector] - first[0];
}

std::int32_t input_offset(std::int32_t selector)
{
    if (selector < 0 || selector > 11)
        selector = 0;
    return 31 * selector;
}

std::int32_t media_block_word(int kind)
{
    switch (kind) {
    case kind_stills: return word::still_block;
    case kind_clips: return word::clip_block;
    case kind_logos: return word::logo_block;
    case kind_ani_logos: return word::ani_logo_block;
    default: return -1;
    }
}

namespace {

struct build_context {
    page_inputs& in;
    page_rows& r;
    bool extended() const { return in.get_int(word::extended_menus) != 0; }
    bool conversion() const { return in.get_int(word::conversion_done) == 1; }
    bool small() const { return in.small_model(); }
    bool decimal() const { return in.get_int(word::decimal_display) != 0; }
};

void build_start(build_context& c)
{
    page_rows& r = c.r;
    r.title(0, 238);
    r.value(21, true, 0, 0, 2228);
    r.value(22, true, 0, 1, 2236);
    r.value(20, true, 0, 2, 2244);
    const bool ext = c.extended();
    if (ext) {
        r.title(1, 86, false, 1, 1);
        r.list(86, false, 1, 0, 276, 1);
    }
    const int wipe_row = ext ? 3 : 2;
    r.title(wipe_row, 46);
    r.value(28, true, wipe_row, 0, 106);
    r.value(59, true, wipe_row, 1, 111);
    r.value(58, true, wipe_row, 2, 114);
    if (!ext)
        return;
    r.title(4, 63);
    r.value(16, true, 4, 0, 117);
    r.value(14, true, 4, 1, 118);
    r.value(15, true, 4, 2, 116);
    r.title(5, 62, false, 2, 1);
    r.value(64, true, 5, 0, 108);
    r.value(65, true, 5, 1, 109);
    r.title(7, 73);
    r.value(16, true, 7, 0, 542);
    r.value(14, true, 7, 1, 543);
    r.value(15, true, 7, 2, 541);
}

// The keyer pages show M/E 2's keyers only once the conversion is done.
std::int32_t checked_keyer_selection(build_context& c)
{
    std::int32_t sel = c.in.get_int(bind_keyer_selection);
    if (!c.conversion() && sel > 5) {
        c.in.set_int(bind_keyer_selection, 0);
        sel = 0;
    }
    return sel;
}

void keyer_row0(build_context& c)
{
    const bool ext = c.extended();
    c.r.title(0, 202, false, ext ? 3 : 1, 1);
    c.r.list(250, false, 0, 0, bind_keyer_selection, c.conversion() ? 8 : 2);
    if (ext)
        c.r.list(283, true, 0, 2, word::decimal_display, 7);
}

void build_keyer(build_context& c)
{
    page_rows& r = c.r;
    const std::int32_t sel = checked_keyer_selection(c);
    const std::int32_t k = keyer_offset(sel);
    keyer_row0(c);
    const bool dsk = sel == 4 || sel == 5;
    r.title(2, 203, false, 3, 2);
    r.list(250, false, 2, 0, 133 + k, dsk ? 11 : 3);
    r.list(250, false, 2, 1, 135 + k, (sel >= 0 && sel <= 3) ? 4 : 12);
    r.value(66, true, 2, 2, 130 + k);
    r.title(3, 203, true, 3, 2, -1);
    r.value(68, true, 3, 0, 131 + k);
    r.value(69, true, 3, 1, 132 + k);
    r.list(70, true, 3, 2, 134 + k, 5);
    int sources;
    if (c.conversion() && (sel == 6 || sel == 7))
        sources = c.small() ? 14 : 13;
    else if (c.small())
        sources = 10;
    else
        sources = c.conversion() ? 9 : 6;
    r.title(4, 250, false, 2, 1);
    r.list(250, false, 4, 0, 126 + k, sources);
    r.list(251, true, 4, 1, 127 + k, sources);
    r.title(6, 105, false, 2, 2);
    r.value(505, true, 6, 0, 155 + k);
    r.value(506, true, 6, 1, 156 + k);
    r.title(7, 105, true, 2, 2, -1);
    r.value(507, true, 7, 0, 157 + k);
    r.value(508, true, 7, 1, 158 + k);
    r.watch(bind_keyer_selection);
}

void build_chroma(build_context& c)
{
    page_rows& r = c.r;
    const std::int32_t sel = checked_keyer_selection(c);
    const std::int32_t k = keyer_offset(sel);
    keyer_row0(c);
    if (sel != 4 && sel != 5) {
        const int sources = c.small() ? 10 : (c.conversion() ? 9 : 6);
        r.title(1, 250, false, 1, 1);
        r.list(250, false, 1, 0, 126 + k, sources);
        if (c.extended() && sel >= 0 && sel <= 3) {
            r.title(2, 252, false, 2, 1);
            r.list(252, false, 2, 0, 128 + k, 5);
            const int kinds = c.small() ? (c.conversion() ? 18 : 17) : (c.conversion() ? 16 : 15);
            r.list(252, false, 2, 1, 129 + k, kinds);
        }
        r.title(3, 257, false, 3, 4);
        r.action(action_kind::chroma_auto, 0, 825, 826, true, 3, 0, action_target::number, sel, true);
        r.value(15, true, 3, 1, 141 + k);
        r.value(16, true, 3, 2, 142 + k);
        r.title(4, 257, true, 3, 4, -1);
        r.value(76, true, 4, 0, 144 + k);
        r.value(78, true, 4, 1, 146 + k);
        r.value(77, true, 4, 2, 145 + k);
        r.title(5, 257, true, 3, 4, -2);
        r.value(97, true, 5, 0, 149 + k);
        r.value(98, true, 5, 1, 150 + k);
        r.list(616, true, 5, 2, 151 + k, 5);
        r.title(6, 257, true, 3, 4, -3);
        r.value(505, true, 6, 0, 153 + k);
        r.value(506, true, 6, 1, 154 + k);
        r.value(59, true, 6, 2, 152 + k);
        r.title(8, 105, false, 2, 2);
        r.value(505, true, 8, 0, 155 + k);
        r.value(506, true, 8, 1, 156 + k);
        r.title(9, 105, true, 2, 2, -1);
        r.value(507, true, 9, 0, 157 + k);
        r.value(508, true, 9, 1, 158 + k);
    }
    r.watch(bind_keyer_selection);
}

bool border_with_second_colour(std::int32_t type)
{
    return type == 2 || type == 4 || type == 9 || type == 14 || type == 17 || type == 20;
}

void build_pinp(build_context& c)
{
    page_rows& r = c.r;
    const std::int32_t t = pinp_offset(c.in.get_int(word::pinp_selector));
    const bool ext = c.extended();
    r.title(0, 513, false, ext ? 3 : 1, 1);
    r.list(250, false, 0, 0, word::pinp_selector, 19);
    if (ext)
        r.list(283, true, 0, 2, word::decimal_display, 7);
    r.title(1, 62);
    r.value(64, true, 1, 0, 1395 + t);
    r.value(65, true, 1, 1, 1396 + t);
    r.value(515, true, 1, 2, 1406 + t);
    const std::int32_t type = c.in.get_int(1420 + t);
    if (type == 0)
        r.title(2, 63, false, 1, 1);
    else
        r.title(2, 63, false, 3, 3);
    r.list(518, false, 2, 0, 1420 + t, 20);
    if (type == 19 || type == 20)
        r.value(539, true, 2, 1, 1434 + t);
    else if (type >= 3 && type <= 12)
        r.value(87, true, 2, 1, 1422 + t);
    if (type != 0) {
        r.title(3, 63, true, 3, 3, -1);
        r.value(16, true, 3, 0, 1424 + t);
        r.value(14, true, 3, 1, 1425 + t);
        r.value(15, true, 3, 2, 1423 + t);
        r.title(4, 63, true, 3, 3, -2);
        r.value(58, true, 4, 0, 1414 + t);
        r.value(59, true, 4, 1, 1419 + t);
        r.value(66, true, 4, 2, 1421 + t);
    }
    if (border_with_second_colour(type)) {
        const bool dec = c.decimal();
        r.title(5, 306, false, 3, 2);
        r.value(16, true, 5, 0, 1427 + t);
        r.value(14, true, 5, 1, 1428 + t);
        r.value(15, true, 5, 2, 1426 + t);
        r.title(6, 306, true, 3, 2, -1);
        r.value(dec ? 308 : 307, true, 6, 0, 1429 + t);
        r.value(dec ? 310 : 309, true, 6, 1, 1430 + t);
    }
    r.title(8, 517, false, 3, 2);
    r.value(505, true, 8, 0, 1409 + t);
    r.value(506, true, 8, 1, 1410 + t);
    r.value(37, true, 8, 2, 1408 + t);
    r.title(9, 517, true, 3, 2, -1);
    r.value(507, true, 9, 0, 1411 + t);
    r.value(508, true, 9, 1, 1412 + t);
    r.value(59, true, 9, 2, 1413 + t);
    r.watch(word::pinp_selector);
    r.watch(word::decimal_display);
    r.watch(1420 + t);
}

void build_flex(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    const bool conv = c.conversion();
    const int sources = small ? 14 : 13;
    // The second flex source's enables, chosen on the page's selector.
    const bool second = !small && c.extended() && c.in.get_int(word::flex_selector) == 1;
    const std::int32_t f = second ? 1198 - 1012 : 0;

    r.title(0, 710, false, 1, 1);
    if (!small && conv)
        r.list(710, false, 0, 0, word::flex_selector, 21);
    r.title(1, 480, false, 1, 1);
    r.list(480, false, 1, 0, 1012 + f, sources);
    static constexpr int box_caption[4] = {484, 485, 486, 487};
    static constexpr std::int32_t tile_enable[4] = {1022, 1066, 1110, 1154};
    for (int i = 0; i < 4; ++i) {
        const int row = 2 + i;
        r.title(row, box_caption[i], false, 2, 1);
        r.list(box_caption[i], false, row, 0, 1013 + i, sources);
        r.list(60, true, row, 1, tile_enable[i] + f, 5);
    }
    if (!conv) {
        r.title(6, 202);
        r.list(482, false, 6, 0, 1018, sources);
        r.list(481, false, 6, 1, 1017, sources);
        r.list(60, true, 6, 2, second ? 447 : 1019, 5);
    } else {
        r.title(6, 47);
        r.list(482, false, 6, 0, 307, sources);
        r.list(481, false, 6, 1, 308, sources);
        r.list(60, true, 6, 2, second ? 447 : 306, 5);
        r.title(7, 48);
        r.list(482, false, 7, 0, 342, sources);
        r.list(481, false, 7, 1, 343, sources);
        r.list(60, true, 7, 2, second ? 448 : 341, 5);
    }
    r.title(8, 495, false, 3, 2);
    for (int p = 0; p < 3; ++p)
        r.action(action_kind::flex_quick_setup, 0, 496 + p, 496 + p, true, 8, p, action_target::number, p, true);
    // Hidden like every other continuation title: its group's frame stays on
    // row 8.
    r.title(9, 495, true, 3, 2, -1);
    for (int p = 3; p < 6; ++p)
        r.action(action_kind::flex_quick_setup, 0, 496 + p, 496 + p, true, 9, p - 3, action_target::number, p, true);
    r.watch(word::conversion_done);
    r.watch(word::flex_selector);
}

void build_inputs(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    const std::int32_t sel = c.in.get_int(word::input_selector);
    const std::int32_t i = input_offset(sel);
    const std::int32_t input = i / 31;
    const std::int32_t format = c.in.get_int(1597 + i);
    const bool zoom = format == 4;
    r.title(0, 211, false, 3, zoom ? 2 : 1);
    r.list(211, false, 0, 0, word::input_selector, small ? 27 : 22);
    r.list(41, true, 0, 1, 1591 + i, 23);
    const bool first_inputs = input < (small ? 4 : 8);
    r.list(41, true, 0, 2, 1597 + i, first_inputs ? 24 : 30);
    if (zoom) {
        r.title(1, 211, true, 3, 2, -1);
        r.value(233, true, 1, 0, 1606 + i);
        r.value(64, true, 1, 1, 1604 + i);
        r.value(65, true, 1, 2, 1605 + i);
    }
    r.title(2, 129);
    r.value(120, true, 2, 0, 1577 + i);
    r.value(123, true, 2, 1, 1579 + i);
    r.value(121, true, 2, 2, 1578 + i);
    r.title(4, 649, false, 2, 1);
    r.value(654, true, 4, 0, 1580 + i);
    r.value(740, true, 4, 1, 1581 + i);
    r.title(6, 720, false, 1, 1);
    r.list(212, false, 6, 0, 1607 + i, small ? 28 : 25);
    r.title(7, 684, false, 1, 1);
    r.list(212, false, 7, 0, 1582 + i, small ? 29 : 26);
    r.watch(word::input_selector);
    r.watch(1597 + i);
    r.watch(word::input_source_selector);
}

void build_outputs(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    const bool line4 = c.in.line4();
    const int src = small ? 40 : (c.conversion() ? 39 : 31);
    r.title(0, 234, false, 3, 4);
    r.list(643, true, 0, 0, 2174, src);
    r.list(644, true, 0, 1, 2175, src);
    r.list(645, true, 0, 2, 2141, src);
    if (small) {
        r.title(1, 234, true, 3, 4, -1);
        r.list(599, true, 1, 0, 2167, src);
        r.list(600, true, 1, 1, 2169, src);
        r.list(601, true, 1, 2, 2171, src);
        r.title(2, 234, true, 3, 4, -2);
        r.list(598, true, 2, 0, 2173, 32);
        r.title(4, 172, false, 3, 2);
        r.list(704, true, 4, 0, 2151, 5);
        r.list(705, true, 4, 1, 2152, 33);
        r.list(703, true, 4, 2, 2150, 5);
        r.title(5, 172, true, 3, 2, -1);
        r.list(41, true, 5, 0, 2145, 41);
        r.list(41, false, 5, 2, 2155, 35);
    } else {
        r.title(1, 234, true, 3, 4, -1);
        r.list(646, true, 1, 0, 2142, src);
        r.list(647, true, 1, 1, 2143, src);
        if (!line4)
            r.list(648, true, 1, 2, 2144, src);
        r.title(2, 234, true, 3, 4, -2);
        r.list(line4 ? 598 : 599, true, 2, 0, 2167, src);
        if (!line4) {
            r.list(600, true, 2, 1, 2169, src);
            r.list(601, true, 2, 2, 2171, src);
        }
        r.title(3, 234, true, 3, 4, -3);
        r.list(598, true, 3, 0, 2173, 32);
        r.title(5, 172, false, 3, 2);
        r.list(704, true, 5, 0, 2151, 5);
        r.list(705, true, 5, 1, 2152, 33);
        r.list(703, true, 5, 2, 2150, 5);
        r.title(6, 172, true, 3, 2, -1);
        r.list(554, true, 6, 0, 2145, 34);
        r.list(555, true, 6, 1, 2156, 34);
        r.list(41, false, 6, 2, 2155, 35);
    }
    if (!c.extended())
        return;
    r.title(7, 303, false, 1, 1);
    r.list(303, false, 7, 0, 2181, 36);
    r.title(8, 739, false, 3, 2);
    r.list(60, false, 8, 0, 2176, 5);
    r.list(41, true, 8, 1, 2177, 37);
    r.value(58, true, 8, 2, 2180);
    r.title(9, 739, true, 3, 2, -1);
    r.list(61, false, 9, 0, 2178, small ? 42 : 38);
    r.value(740, true, 9, 1, 2179);
}

void build_audio(build_context& c)
{
    page_rows& r = c.r;
    const bool small = c.small();
    r.title(0, 649, false, 2, 1);
    r.list(664, true, 0, 0, 2185, 43, true);
    r.list(665, true, 0, 1, 2182, small ? 47 : 44, true);
    int row = 2;
    if (small) {
        r.title(2, 673, false, 1, 1);
        r.list(665, true, 2, 0, 2188, 48, true);
        row = 4;
    }
    r.title(row, 671);
    r.list(664, true, row, 0, 2187, 45, true);
    r.value(654, true, row, 1, 2190);
    r.value(740, true, row, 2, 2191);
    row += 2;
    r.title(row, 672);
    r.list(665, true, row, 0, 2183, small ? 49 : 46, true);
    r.value(654, true, row, 1, 2192);
    r.value(740, true, row, 2, 2193);
}

void build_files(build_context& c)
{
    page_rows& r = c.r;
    const bool ext = c.extended();
    const bool small = c.small();
    const std::int32_t kind = c.in.get_int(word::file_kind);
    r.title(0, 839, false, 1, 1);
    r.list(839, false, 0, 0, word::file_kind, 50);
    const std::int32_t block = media_block_word(kind);
    switch (kind) {
    case kind_memories:
        r.title(1, 636, false, 2, 1);
        r.value(278, true, 1, 0, word::memory_number);
        r.action(action_kind::memory_load, 0, 11, 636, true, 1, 1, action_target::memory_block, 0, true);
        r.title(3, 721);
        r.value(278, true, 3, 0, word::memory_number);
        r.action(action_kind::memory_save, 0, 12, 721, true, 3, 1, action_target::memory_block, 0, true);
        r.watch(word::memory_change_count);
        break;
    case kind_stills: {
        const int buffers = small ? 54 : 51;
        r.title(1, 578);
        r.action(action_kind::media_load, 0, 11, 578, true, 1, 0, action_target::media_block, kind, true);
        r.value(261, true, 1, 1, block);
        r.list(580, false, 1, 2, block + 1, buffers);
        r.title(5, 582);
        r.action(action_kind::media_save, 0, 12, 582, true, 5, 0, action_target::media_block, kind, true);
        r.list(580, false, 5, 1, block + 1, buffers);
        r.value(261, true, 5, 2, block);
        if (ext)
            r.action(action_kind::media_delete, 0, 579, 579, true, 6, 2, action_target::media_block, kind, true);
        r.title(7, 581, false, 2, 1);
        r.action(action_kind::grab_still, 0, 312, 581, true, 7, 0, action_target::control, word::still_buffer, true);
        r.list(580, false, 7, 1, word::still_buffer, 52);
        r.info_panel(info_panel_kind::still_icons, kind);
        r.watch(block + 37);
        break;
    }
    case kind_clips:
        r.title(1, 744);
        r.action(action_kind::clip_load, 0, 11, 744, true, 1, 0, action_target::media_block, kind, true);
        r.value(742, true, 1, 1, block);
        r.action(action_kind::clip_settings_dialog, 0, 747, 747, true, 1, 2, action_target::nothing, 0, true);
        r.action(action_kind::clip_clear, 0, 745, 745, true, 5, 0, action_target::media_block, kind, true);
        if (ext)
            r.action(action_kind::clip_delete, 0, 743, 743, true, 5, 2, action_target::media_block, kind, true);
        r.info_panel(info_panel_kind::clip_icons, kind);
        r.watch(block + 37);
        break;
    case kind_logos:
    case kind_ani_logos: {
        const bool ani = kind == kind_ani_logos;
        const int title = ani ? 757 : 750;
        r.title(1, title);
        r.action(action_kind::logo_load, 0, 11, title, true, 1, 0, action_target::media_block, kind, true);
        r.value(ani ? 755 : 748, true, 1, 1, block);
        r.list(580, false, 1, 2, block + 1, 53);
        const int clear = ani ? 758 : 751;
        r.action(action_kind::logo_clear, 0, clear, clear, true, 5, 0, action_target::media_block, kind, true);
        if (ext) {
            const int del = ani ? 756 : 749;
            r.action(action_kind::logo_delete, 0, del, del, true, 5, 2, action_target::media_block, kind, true);
        }
        r.title(7, 753);
        r.value(64, true, 7, 0, 1571);
        r.value(65, true, 7, 1, 1572);
        r.title(8, 754);
        r.value(64, true, 8, 0, 1574);
        r.value(65, true, 8, 1, 1575);
        r.info_panel(ani ? info_panel_kind::ani_logo_icons : info_panel_kind::logo_icons, kind);
        r.watch(block + 37);
        break;
    }
    default:
        break;
    }
    if (ext && kind >= kind_memories && kind <= kind_multiviewer && c.in.usb_import_present(kind)) {
        std::puts("Adding Import Button");
        r.title(9, 771, false, 1, 1);
        r.action(action_kind::usb_import, 0, 763, 763, true, 9, 0, action_target::number, kind, true);
    }
    r.watch(word::file_kind);
}

void build_setup(build_context& c)
{
    page_rows& r = c.r;
    r.title(0, 39);
    r.action(action_kind::set_standard_dialog, 0, 39, 39, true, 0, 0, action_target::control, word::video_standard, true);
    r.list(780, true, 0, 1, 82, 55);
    r.action(action_kind::save_system, 0, 596, 596, true, 0, 2, action_target::memory_block, 0, true);
    r.title(1, 589);
    r.list(60, false, 1, 0, 83, 5);
    r.value(42, true, 1, 1, 85);
    r.value(43, true, 1, 2, 86);
    const std::int32_t standard = c.in.get_int(word::video_standard);
    if (!c.small() && video_standard_row_of(standard).timing().mode_3g()) {
        r.title(2, 805, false, 1, 1);
        r.list(805, false, 2, 0, 87, 60 + standard);
    }
    r.title(3, 831, false, 1, 1);
    r.list(831, false, 3, 0, word::extended_menus, 56);
    r.value(814, true, 3, 1, 103);
    r.title(4, 806);
    r.list(806, false, 4, 0, 96, 57);
    r.value(810, true, 4, 1, 98);
    r.list(809, true, 4, 2, 97, 58);
    r.title(5, 827, false, 1, 1);
    r.list(60, false, 5, 0, word::auto_save, 5);
    r.title(6, 818, false, 2, 1);
    r.action(action_kind::restore_defaults, 0, 819, 820, true, 6, 0, action_target::control_tree, 0, true);
    r.action(action_kind::delete_input_names, 0, 821, 822, true, 6, 1, action_target::control_tree, 0, true);
    r.title(7, 9, false, 1, 1);
    r.list(60, false, 7, 0, word::menu_language, 59);
    if (c.in.usb_software_present()) {
        r.title(8, 769, false, 1, 1);
        r.action(action_kind::software_upgrade, 0, 770, 593, true, 8, 0, action_target::nothing, 0, true);
    } else if (c.extended()) {
        r.action(action_kind::network_dialog, 0, 772, 772, true, 8, 0, action_target::network_group, 0, true);
        r.action(action_kind::reset_network, 0, 823, 824, true, 8, 1, action_target::network_group, 0, true);
    }
    if (c.in.get_int(word::build_number) > 2)
        r.value(698, true, 8, 2, 15);
    r.info_panel(info_panel_kind::system_info, 0);
    r.watch(96);
    r.watch(98);
    r.watch(word::extended_menus);
    r.watch(word::menu_language);
}

}  // namespace

void build_page(int page, page_inputs& in, page_rows& rows)
{
    build_context c{in, rows};
    switch (page) {
    case 0: build_start(c); break;
    case 1: build_keyer(c); break;
    case 2: build_chroma(c); break;
    case 3: build_pinp(c); break;
    case 4: build_flex(c); break;
    case 5: build_inputs(c); break;
    case 6: build_outputs(c); break;
    case 7: build_audio(c); break;
    case 8: build_files(c); break;
    case 9: build_setup(c); break;
    default: break;
    }
}

}  // namespace menu_pages
