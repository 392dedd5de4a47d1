// Value, list and watch buttons: value texts in every display format,
// stepping, list stepping and the change checks.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

#include "state/controls.h"
#include "menu/menu_buttons.h"

namespace {

// Checks the texts, the stepping and the change checks of the menu buttons on controls bound to
// local words. A control stores its default in its word when it is built, so tests that need
// another value write the word afterwards. The stepping tests then bind the control to a button,
// press it and read the word back, not the button. The locale test changes a setting of the whole
// process and puts it back before it checks anything.
struct text_case {
    int fmt;
    float value;
    const char* coarse;
    const char* fine;
};

// The whole formats cut off: 2.7 gives 2 and -2.7 gives -2. The percent and dB formats round
// halves away from zero, so 12.5 gives 13% and -3.5 gives -4dB, while the gain 1.25 comes out as
// 1.2 in coarse form. Formats 5 and 10 have no text at all.
TEST(MenuButtons, ValueTextsFollowTheDisplayFormat)
{
    const text_case cases[] = {
        {fmt_whole, 2.7f, "2", "2"},
        {fmt_whole, -2.7f, "-2", "-2"},
        {fmt_one_decimal, 2.75f, "2.8", "2.8"},
        {fmt_whole_or_decimal, 2.7f, "2", "2.7"},
        {fmt_fraction_percent, 0.125f, "13%", "12.5%"},
        {fmt_fraction_percent, -0.125f, "-13%", "-12.5%"},
        {fmt_percent, 12.5f, "13%", "12.5%"},
        {fmt_gain, 1.25f, "1.2", "1.25"},
        {fmt_db, -3.5f, "-4dB", "-3.5dB"},
        {5, 1.0f, "", ""},
        {10, 1.0f, "", ""},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.fmt);
        float word = 0.0f;
        CFloat_Control f(&word, c.fmt, 0.0f, -1000.0f, 1000.0f, false);  // stores its default
        word = c.value;
        EXPECT_EQ(menu_value_text(f, 0), c.coarse);
        EXPECT_EQ(menu_value_text(f, 1), c.fine);
    }
    int32_t ms = 0;
    // The word starts at 0 and the text shows 40, the default stored by the constructor.
    CInt_Control m(&ms, fmt_ms, 40, 0, 1000, false);
    EXPECT_EQ(menu_value_text(m, 0), "40ms");
    EXPECT_EQ(menu_value_text(m, 1), "40ms");
    int32_t plain = 0;
    CInt_Control p(&plain, fmt_whole, -7, -10, 10, false);
    EXPECT_EQ(menu_value_text(p, 1), "-7");
}

TEST(MenuButtons, ValueTextsUseAPointWhateverTheProcessLocale)
{
    // A locale with a decimal comma, made for this run when the system has
    // none installed.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* found = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n) != nullptr) {
            found = n;
            break;
        }
    if (found == nullptr) {
        // Compile one with only a numeric part, in this program's own unit
        // root (its working folder): a small charmap keeps it under a second,
        // where a whole de_DE.UTF-8 takes half a minute. localedef warns
        // about the categories left out and exits 1; the locale still works.
        std::ofstream("comma_numeric.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\n"
                                              "grouping -1\nEND LC_NUMERIC\n";
        const std::string dir = std::filesystem::current_path().string() + "/locales";
        const std::string cmd = "mkdir -p " + dir + " && localedef -c -i comma_numeric.src -f ANSI_X3.4-1968 " + dir +
                                "/comma.ASCII > /dev/null 2>&1";
        (void)std::system(cmd.c_str());
        // LOCPATH tells setlocale where to find the locale just compiled; it stays set for the
        // rest of the process.
        setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "comma.ASCII") != nullptr)
            found = "comma.ASCII";
    }
    if (found == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    char probe[16];
    // The probe proves that the comma locale is in force. Without it the point in the button's
    // text would show nothing.
    std::snprintf(probe, sizeof probe, "%3.1f", 2.5);
    float word = 0.0f;
    CFloat_Control f(&word, fmt_fraction_percent, 0.125f, -1.0f, 1.0f, false);
    const std::string text = menu_value_text(f, 1);
    // The locale goes back before the checks, so a failing one cannot leave the comma to later
    // tests.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(std::string(probe), "2,5") << "the locale does use a comma";
    EXPECT_EQ(text, "12.5%");
}

TEST(MenuButtons, StepsFollowTheControlAndTheFineFlag)
{
    float fv = 0.0f;
    CFloat_Control f(&fv, fmt_one_decimal, 5.0f, 0.0f, 10.0f, false);
    Cmenu_value_button b;
    b.control = &f;
    // A fine step is 0.1 and a coarse one 1.0: 5.0 goes to 5.1, then 6.1, then back to 6.0.
    b.increase(true);
    EXPECT_FLOAT_EQ(fv, 5.1f);
    b.increase(false);
    EXPECT_FLOAT_EQ(fv, 6.1f);
    b.decrease(true);
    EXPECT_FLOAT_EQ(fv, 6.0f);
    fv = 9.5f;
    b.increase(false);
    EXPECT_FLOAT_EQ(fv, 10.0f) << "clamped";

    int32_t iv = 0;
    CInt_Control i(&iv, fmt_whole, 20, 0, 100, false);
    i.set_step(10);
    b.control = &i;
    b.increase(true);
    EXPECT_EQ(iv, 30) << "fine does not matter to an int control";
    b.decrease(false);
    b.decrease(false);
    EXPECT_EQ(iv, 10);

    float hue = 0.0f;
    CFloat_Control h(&hue, fmt_whole, 359.5f, 0.0f, 360.0f, true);
    b.control = &h;
    // The last argument of the control turns wrapping on: 359.5 + 1 = 360.5 passes the end at 360
    // and comes out as 0.5.
    b.increase(false);
    EXPECT_FLOAT_EQ(hue, 0.5f) << "wraps";

    b.control = nullptr;
    b.increase(false);  // nothing bound: nothing happens
}

// A raw word far outside a value button's range (a panel's or a memory
// file's, shown as ">>>" or "<<<") comes to the near end of the range on one
// key, whichever key and however far out, as the M/E duration does.
TEST(MenuButtons, OneKeyBringsAFarValueToTheNearEnd)
{
    // At the two int32 limits a plain step of one would overflow, so the value has to be brought
    // into range without adding to it first.
    constexpr int32_t int_lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t int_hi = std::numeric_limits<int32_t>::max();
    struct int_case {
        int32_t raw, out;
    };
    const int_case ints[] = {{int_lo, 0}, {int_hi, 9999}, {int_lo + 1, 0}, {int_hi - 1, 9999}, {10000, 9999}, {-1, 0}};
    for (const int_case& c : ints) {
        for (const bool up : {true, false}) {
            int32_t duration = 0;
            CInt_Control d(&duration, fmt_whole, 25, 0, 9999, false);
            Cmenu_value_button b;
            b.control = &d;
            duration = c.raw;
            up ? b.increase(false) : b.decrease(false);
            EXPECT_EQ(duration, c.out) << "from " << c.raw << (up ? " up" : " down");
        }
    }
    constexpr float float_hi = std::numeric_limits<float>::max();
    struct float_case {
        float raw, out;
    };
    // NaN is neither above nor below the range, so it has no near end and goes to the default, 80.
    const float_case floats[] = {{float_hi, 100.0f}, {-float_hi, 0.0f}, {INFINITY, 100.0f},
                                 {-INFINITY, 0.0f},  {1e30f, 100.0f},   {NAN, 80.0f}};
    for (const float_case& c : floats) {
        for (const bool up : {true, false}) {
            for (const bool fine : {false, true}) {
                float level = 0.0f;
                CFloat_Control l(&level, fmt_percent, 80.0f, 0.0f, 100.0f, false);
                Cmenu_value_button b;
                b.control = &l;
                level = c.raw;
                up ? b.increase(fine) : b.decrease(fine);
                // The comparison is exact on purpose: the result must be the end itself, not a
                // step short of it.
                EXPECT_EQ(level, c.out) << "from " << c.raw << (up ? " up" : " down") << (fine ? " fine" : "");
            }
        }
    }
}

TEST(MenuButtons, ListStepsStopAtTheEndsAndStartFromTheFirstEntry)
{
    selection_list list{};
    // The third field is the value an entry stores, so the list steps through 0, 1 and 4. The
    // all-zero fourth row is not copied.
    const selection_entry table[] = {{47, 0, 0}, {48, 0, 1}, {49, 0, 4}, {0, 0, 0}};
    list.count = 3;
    for (int k = 0; k < 3; ++k)
        list.entry[k] = table[k];
    int32_t v = 0;
    CInt_Control c(&v, fmt_whole, 2, 0, 10, false);  // 2: not in the list
    Cmenu_list_button b;
    b.control = &c;
    b.list = &list;
    // The value 2 lies between two entries but matches none, so the step goes to the first entry,
    // not on to 4.
    b.next(false);
    EXPECT_EQ(v, 0);
    b.increase(false);
    EXPECT_EQ(v, 1);
    b.next(false);
    EXPECT_EQ(v, 4);
    b.next(false);
    EXPECT_EQ(v, 4) << "the last entry stays";
    b.previous(false);
    EXPECT_EQ(v, 1);
    b.decrease(false);
    b.decrease(false);
    EXPECT_EQ(v, 0) << "the first entry stays";
    v = 9;
    b.previous(false);
    EXPECT_EQ(v, 0);
    // A count out of range is bounded.
    list.count = 1000;
    v = 4;
    // These last calls have no check on v: they pass by returning with a count that does not fit
    // the table.
    b.next(false);
    list.count = -3;
    b.next(false);
    b.previous(false);
}

TEST(MenuButtons, StaleChecksReportAChangeOnceAndOnlyWhenActive)
{
    int32_t iv = 0;
    CInt_Control c(&iv, fmt_whole, 3, 0, 10, false);
    Cmenu_value_button b;
    b.control = &c;
    b.cache_value();
    iv = 4;
    EXPECT_FALSE(b.stale()) << "inactive";
    b.set_active(true);
    // The inactive check left the cached 3 alone, so the change to 4 is still reported once the
    // button is active. Reporting it updates the cache, and the next check is quiet.
    EXPECT_TRUE(b.stale());
    EXPECT_FALSE(b.stale());

    Cmenu_list_button l;
    l.control = &c;
    l.cache_value();
    l.set_active(true);
    EXPECT_FALSE(l.stale());
    iv = 5;
    EXPECT_TRUE(l.stale());
    EXPECT_FALSE(l.stale());

    float fv = 0.0f;
    CFloat_Control f(&fv, fmt_percent, 1.0f, 0.0f, 100.0f, false);
    watch_item w;
    w.control = &f;
    w.id = 1;
    w.cache_value();
    int id = -1;
    EXPECT_FALSE(w.check(id));
    // The id is written on every call: it becomes 0 when nothing changed, and the item's own id
    // when something did.
    EXPECT_EQ(id, 0);
    fv = 2.0f;
    EXPECT_TRUE(w.check(id));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(w.check(id));
    w.clear();
    EXPECT_FALSE(w.active);
    EXPECT_EQ(w.id, 0);
    fv = 3.0f;
    // Clearing resets the flag and the id but keeps the control and the cached 2, so the change to
    // 3 is still found and is reported with id 0.
    EXPECT_TRUE(w.check(id)) << "the check does not look at the active flag";
    EXPECT_EQ(id, 0);
}

}  // namespace
