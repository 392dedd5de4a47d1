// A float setting that holds no number (a NaN or an infinity), written by a
// panel or recalled from a memory file: the unit runs on, the menu shows the
// value as no value (never as a number), and one step of Up stores a real
// value in range: the default for a NaN, the nearer limit for an infinity.
//
// Pictures are kept as non_numbers_*.png when VX_TEST_PICTURES names a folder.
#include <gtest/gtest.h>

#if VX_SYSTEM_PNG

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "panel/panel_client.h"
#include "board/console_lines.h"
#include "system/helpers/memory_files.h"
#include "system/helpers/menu_driver.h"
#include "system/helpers/menu_unit.h"
#include "system/vxsim_unit.h"
#include "unit/state/default_table.h"

namespace {

using namespace std::chrono_literals;
using namespace vxtest::menu_keys;
using vxtest::picture;
using vxtest::pid;

// The Audio page's Aux Level (a dB setting) and its word.
const uint32_t aux_level = pid(6, 0, 10);
constexpr std::size_t aux_level_word = 2192;

constexpr uint32_t cmd_load = 1;  // the memory block's recall

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The button being edited: the one green body of the picture (a recall
// changes the other rows, so the pictures are compared only there).
struct area {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

area editing_button(const picture& p)
{
    area a;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.at(x, y);
            const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
            if (g > r + 60 && g > b + 60) {
                a.x0 = std::min(a.x0, x), a.y0 = std::min(a.y0, y);
                a.x1 = std::max(a.x1, x), a.y1 = std::max(a.y1, y);
            }
        }
    return a;
}

// Where the two pictures first differ inside the area, "" when alike there.
std::string difference_in(const picture& a, const picture& b, const area& in)
{
    for (int y = in.y0; y <= in.y1; ++y)
        for (int x = in.x0; x <= in.x1; ++x)
            if (a.at(x, y) != b.at(x, y))
                return "first difference at x " + std::to_string(x) + ", y " + std::to_string(y);
    return "";
}

class non_number_unit : public vxtest::menu_unit {
public:
    bool set(float v) { return link.set_values({{aux_level, bits(v)}}); }

    float get()
    {
        std::vector<panel::pair> got;
        if (!link.get_values({aux_level}, got) || got.size() != 1)
            return -12345.0f;
        return std::bit_cast<float>(got[0].value);
    }

    ::testing::AssertionResult settled(picture& p, const std::string& name)
    {
        return menu_unit::settled(p, "non_numbers_" + name + ".png");
    }

    // The value as a memory file holds it, recalled by a requester.
    ::testing::AssertionResult recall(float v)
    {
        const std::filesystem::path file = unit->host_path("/home/tarvos2/user_data/mems/vx007.mem");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << vxtest::memory_file({{aux_level, bits(v)}});
        const uint32_t result = vxtest::memory_block_command(link, 7, cmd_load);
        if (result != 0)
            return ::testing::AssertionFailure() << "recall result " << result;
        return ::testing::AssertionSuccess();
    }
};

TEST(MenuNonNumbers, ShowAsNoValueAndOneUpStoresARealValue)
{
    const auto control = expected::table().words.at(aux_level_word);
    const float def = static_cast<float>(control.def), lo = static_cast<float>(control.lo),
                hi = static_cast<float>(control.hi);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    non_number_unit u;
    ASSERT_TRUE(u.boot()) << u.unit->console_tail();
    ASSERT_TRUE(u.menu->idle());
    // The Audio page, the Aux row, its Level in the editing state.
    ASSERT_TRUE(u.menu->open_page(7));
    ASSERT_TRUE(u.menu->keys({k_down, k_down, k_select, k_right}));

    picture at_default, as_nan;
    ASSERT_TRUE(u.set(def));
    ASSERT_TRUE(u.settled(at_default, "default"));
    const area level = editing_button(at_default);
    ASSERT_GT(level.x1 - level.x0, 100) << "no Level button being edited";
    ASSERT_GT(level.y1 - level.y0, 20) << "no Level button being edited";

    const struct {
        const char* name;
        float value;
        bool by_memory;
        float after_up;
    } cases[] = {
        {"panel_nan", nan, false, def}, {"panel_plus_inf", inf, false, hi},    {"panel_minus_inf", -inf, false, lo},
        {"memory_nan", nan, true, def}, {"memory_minus_nan", -nan, true, def}, {"memory_plus_inf", inf, true, hi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.by_memory)
            ASSERT_TRUE(u.recall(c.value)) << u.unit->console_tail();
        else
            ASSERT_TRUE(u.set(c.value));
        ASSERT_EQ(std::bit_cast<uint32_t>(u.get()), bits(c.value)) << "stored raw";
        picture shown;
        ASSERT_TRUE(u.settled(shown, c.name));
        // Never the number a real value would show: not the default's text,
        // and every non-number reads alike.
        EXPECT_NE(difference_in(shown, at_default, level), "") << "shown as the default's value";
        if (as_nan.width == 0)
            as_nan = shown;
        EXPECT_EQ(difference_in(shown, as_nan, level), "") << "not the same no-value text";

        ASSERT_TRUE(u.menu->keys({k_up}));
        const float now = u.get();
        EXPECT_TRUE(std::isfinite(now) && now >= lo && now <= hi) << now;
        EXPECT_EQ(now, c.after_up);
        if (c.after_up == def) {
            picture mended;
            ASSERT_TRUE(u.settled(mended, std::string(c.name) + "_up"));
            EXPECT_EQ(difference_in(mended, at_default, level), "") << "the default's text again";
        }
    }
    // Running on all along: the control port still answers.
    EXPECT_GT(panel::request_slot(u.unit->address()), 0);
}

}  // namespace

#endif  // VX_SYSTEM_PNG
