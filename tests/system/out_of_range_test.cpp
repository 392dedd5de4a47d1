// A number far outside its control's range, written raw by a panel: the
// menu shows it as above or below the range (never as a number, which
// would be taken for a value the control can hold and may not fit its
// button), on the Start and the Audio page, in English and in German; one
// Up brings it into the range.
//
// Pictures are kept as out_of_range_*.png when VX_TEST_PICTURES names a folder.
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG

#include <bit>
#include <string>
#include <vector>

#include "panel/panel_client.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/menu_unit.h"
#include "system/vxsim_unit.h"
#include "unit/state/default_table.h"

namespace {

using namespace std::chrono_literals;
using namespace vxtest::menu_keys;
using vxtest::difference;
using vxtest::picture;
using vxtest::pid;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

const uint32_t language = pid(1, 0, 19);   // 0 English, 1 German
const uint32_t wipe = pid(2, 0, 0);        // Start page: Wipe, an int 1..32
const uint32_t soft = pid(2, 0, 5);        // Start page: Soft, a float percent
const uint32_t aux_level = pid(6, 0, 10);  // Audio page: Aux Level, a float dB
constexpr std::size_t aux_level_word = 2192;

class range_unit : public vxtest::menu_unit {
public:
    ::testing::AssertionResult settled(picture& p, const std::string& name)
    {
        return menu_unit::settled(p, "out_of_range_" + name + ".png");
    }

    uint32_t get(uint32_t id)
    {
        std::vector<panel::pair> got;
        return link.get_values({id}, got) && got.size() == 1 ? got[0].value : 0xdeadbeefu;
    }
};

// The words of one row's values, set together.
struct shown_values {
    const char* name;
    std::vector<panel::pair> words;
};

TEST(MenuOutOfRange, ShowsAboveOrBelowInEachLanguageAndOneUpBringsItIn)
{
    const auto level = expected::table().words.at(aux_level_word);
    const float level_hi = static_cast<float>(level.hi);

    range_unit u;
    ASSERT_TRUE(u.boot()) << u.unit->console_tail();
    ASSERT_TRUE(u.menu->idle());
    struct page_case {
        const char* name;
        int page;
        std::vector<int> keys;  // to the row
        shown_values in_range, above, far_above, below;
    };
    const page_case pages[] = {
        {"start",
         0,
         {},
         {"in_range", {{wipe, 32}, {soft, bits(100.0f)}}},
         {"above", {{wipe, 33}, {soft, bits(100.5f)}}},
         {"far_above", {{wipe, 123456789}, {soft, bits(1e6f)}}},
         {"below", {{wipe, static_cast<uint32_t>(-123456789)}, {soft, bits(-1e6f)}}}},
        {"audio",
         7,
         {k_down, k_down},
         {"in_range", {{aux_level, bits(level_hi)}}},
         {"above", {{aux_level, bits(level_hi + 1.0f)}}},
         {"far_above", {{aux_level, bits(1e6f)}}},
         {"below", {{aux_level, bits(-1e6f)}}}},
    };
    for (const uint32_t lang : {0u, 1u}) {
        ASSERT_TRUE(u.link.set_values({{language, lang}}));
        for (const page_case& pc : pages) {
            const std::string where = std::string(pc.name) + (lang == 0 ? "_english" : "_german");
            SCOPED_TRACE(where);
            ASSERT_TRUE(u.menu->open_page(pc.page));
            ASSERT_TRUE(u.menu->keys(pc.keys));
            picture in_range, above, far_above, below;
            for (auto [values, shown] : {std::pair{&pc.in_range, &in_range}, std::pair{&pc.above, &above},
                                         std::pair{&pc.far_above, &far_above}, std::pair{&pc.below, &below}}) {
                ASSERT_TRUE(u.link.set_values(values->words));
                ASSERT_TRUE(u.settled(*shown, where + "_" + values->name));
            }
            // How far above the range makes no difference: no number is
            // shown; below reads otherwise, and so does the range's end.
            EXPECT_EQ(difference(above, far_above), "") << "a number is shown";
            EXPECT_NE(difference(above, below), "") << "above and below read alike";
            EXPECT_NE(difference(above, in_range), "") << "read as the range's end";
        }
    }

    // On the Audio page, the Level in the editing state: one Up brings a
    // value far above the range to its top.
    ASSERT_TRUE(u.link.set_values({{language, 0}}));
    ASSERT_TRUE(u.menu->open_page(7));
    ASSERT_TRUE(u.menu->keys({k_down, k_down, k_select, k_right}));
    ASSERT_TRUE(u.link.set_values({{aux_level, bits(1e6f)}}));
    picture editing;
    ASSERT_TRUE(u.settled(editing, "audio_editing_far_above"));
    ASSERT_TRUE(u.menu->keys({k_up}));
    EXPECT_EQ(std::bit_cast<float>(u.get(aux_level)), level_hi);
}

}  // namespace

#endif  // VX_SYSTEM_PNG
