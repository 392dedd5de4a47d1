// The control data of every controlled word of the state record, by word
// index, written from the record's layout tables (type, display format,
// default after start-up, range, wrap, and whether a root restore writes it).
// Deliberately independent of the record header and of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace expected {

// Builds a map from word index to the control data expected for that word, filled completely when
// a table is constructed. The constructor runs one builder per section. Each builder first sets a
// shared flag saying whether the section's words are restored, then adds entries through small
// helpers that copy the flag into them. Exceptions are patched afterwards, because adding an entry
// replaces whatever stood at that index. Repeated structures such as keyers, tiles and media
// blocks are described once, relative to a base word, and placed at several bases.
struct word_control {
    bool is_float;
    std::int32_t fmt;
    double def;  // the word's value after start-up
    double lo, hi;
    bool wrap;
    bool restored;  // written by the root restore
};

class table {
public:
    // Sparse: an index with no entry has no control data here. Look words up with find or at,
    // since operator[] would add an all-zero entry for a missing index.
    std::map<std::size_t, word_control> words;

    table()
    {
        status();
        system();
        switcher();
        inputs();
        outputs();
        audio();
        transitions();
        files();
    }

private:
    // Current value for the restored field of new entries. Changing it does not touch entries
    // already added, so a builder must set it before its first helper call.
    bool restored_section_ = false;

    // Integer word: wrap is always false, and the bounds come before the format because most
    // callers leave fmt at 0. F takes the format second instead.
    void I(std::size_t w, double def, double lo, double hi, std::int32_t fmt = 0)
    {
        words[w] = {false, fmt, def, lo, hi, false, restored_section_};
    }
    void F(std::size_t w, std::int32_t fmt, double def, double lo, double hi, bool wrap = false)
    {
        words[w] = {true, fmt, def, lo, hi, wrap, restored_section_};
    }
    // Exempts one word of a restored section. It must follow the call that adds the word: at()
    // throws for an unknown index, and adding the word later would set the flag again.
    void keep(std::size_t w) { words.at(w).restored = false; }
    void flag(std::size_t w, double def = 0) { I(w, def, 0, 1); }
    // Takes three consecutive words. The first is an angle that wraps within 0 to 360; the other
    // two are percentages that stop at 0 and 100.
    void colour(std::size_t w, double h, double v, double s)
    {
        F(w, 0, h, 0, 360, true);
        F(w + 1, 6, v, 0, 100);
        F(w + 2, 6, s, 0, 100);
    }
    void pos(std::size_t w, double x = 0, double y = 0)
    {
        F(w, 4, x, -1, 1);
        F(w + 1, 4, y, -1, 1);
    }
    void pct(std::size_t w, double def = 0) { F(w, 6, def, 0, 100); }

    void status()
    {
        restored_section_ = false;
        for (std::size_t w = 4; w <= 10; ++w)
            I(w, 0, 0, 999999);
        I(11, 0, 0, 2);
        I(12, 0, 0, 2);
        I(13, 0, 0, 3);
        F(14, 1, 0, 0, 200);
        F(15, 1, 0, 0, 200);
        I(16, 0, 0, 999999);
        I(17, 0, 0, 999999);
        // Menu selectors: [3] 70, [6] 71, [4] 72, [1] 73, [2] 74, [5] 75,
        // [8] 76, [7] 78, [9] 79. The root restore resets [1], [2], [3].
        I(70, 0, 0, 5);
        I(71, 0, 0, 4);
        I(72, 0, 0, 1);
        I(73, 0, 0, 11);
        I(74, 0, 0, 5);
        I(75, 0, 0, 24);
        I(76, 0, 0, 4);
        I(78, 0, 0, 1);
        I(79, 0, 0, 1);
        // The section flag is false here, so these three selectors are switched on one by one.
        // This has to come after their I() calls, which would overwrite the change.
        words[70].restored = words[73].restored = words[74].restored = true;
    }

    void system()
    {
        restored_section_ = false;
        I(80, 5, 0, 16, 12);  // from 0: the standard dialog and Setup offer 1080p
        I(81, 0, 0, 2, 13);
        I(82, 0, 0, 2);
        flag(83);
        I(84, 0, 0, 8, 14);
        I(85, 0, -9999, 9999, 14);
        I(86, 0, -9999, 9999, 14);
        I(87, 0, 0, 3);
        flag(88, 1);
        I(89, 0, 0, -1);  // holds 0 until the network group is restored
        // The upper bound lies below the lower one, so no value fits the range of this word or the
        // next.
        I(90, 0, 0, -1);
        I(96, 0, 0, 2);
        I(97, 8, 0, 9);
        I(98, 1, 0, 2);
        I(99, 0, 0, 2);
        flag(100, 1);
        flag(101);
        flag(102);
        I(103, 3, 1, 7);
        flag(104);
    }

    // Describes 35 consecutive words, b to b + 34, so neighbouring keyers sit 35 apart. The four
    // arguments are the defaults that differ between keyers; all ranges are the same wherever the
    // block is placed.
    void keyer(std::size_t b, double fill, double key, double mode, double type)
    {
        flag(b + 0);
        I(b + 1, fill, 0, 21);
        I(b + 2, key, 0, 21);
        flag(b + 3);
        I(b + 4, 1, 1, 20);
        pct(b + 5, 100);
        F(b + 6, 6, 0, -100, 100);
        F(b + 7, 7, 1, 0, 16);
        I(b + 8, mode, 0, 3);
        flag(b + 9);
        I(b + 10, type, 0, 3);
        flag(b + 11);
        colour(b + 12, 0, 100, 80);
        flag(b + 15);
        colour(b + 16, 110, 80, 80);
        F(b + 19, 0, 160, 0, 360);
        pct(b + 20, 20);
        F(b + 21, 6, 10, -100, 100);
        F(b + 22, 2, 160, 0, 360);
        pct(b + 23);
        pct(b + 24);
        pct(b + 25);
        flag(b + 26);
        I(b + 27, 0, 0, 7);
        keep(b + 27);  // filter size
        F(b + 28, 1, 0, 0, 7);
        F(b + 29, 1, 0, 0, 7);
        for (std::size_t w = 30; w <= 33; ++w)
            pct(b + w);
        flag(b + 34);
    }

    // Describes one block of 44 words; the colour at b + 41 ends it at b + 43. Words b + 3 to b +
    // 11 and b + 13 get no entry.
    void tile(std::size_t b, double x, double y)
    {
        flag(b + 0, 1);
        pos(b + 1, x, y);
        // The f suffix matters: 0.4f widened to double is about 0.400000006, the exact value a
        // float word holds, whereas a plain 0.4 would differ from it. The tile positions use the
        // same form.
        F(b + 12, 4, 0.4f, 0, 1);
        for (std::size_t w = 14; w <= 19; ++w)
            pct(b + w);
        pct(b + 20, 2);
        for (std::size_t w = 21; w <= 25; ++w)
            pct(b + w);
        I(b + 26, 1, 0, 12);
        pct(b + 27, 100);
        F(b + 28, 0, 35, 0, 360, true);
        colour(b + 29, 0, 100, 80);
        colour(b + 32, 60, 100, 80);
        pct(b + 35, 2);
        pct(b + 36, 50);
        pct(b + 37, 0);
        pct(b + 38, 70);
        pct(b + 39, 40);
        pct(b + 40, 25);
        keep(b + 40);  // corner radius
        colour(b + 41, 0, 100, 80);
    }

    void tiles(std::size_t first)
    {
        // Default x and y of the four tiles, one in each quadrant. Tile k starts at first + 44 *
        // k, so tiles(1394) covers 1394 to 1569.
        const double place[4][2] = {{0.2f, 0.1f}, {0.2f, -0.1f}, {-0.2f, 0.1f}, {-0.2f, -0.1f}};
        for (std::size_t k = 0; k < 4; ++k)
            tile(first + 44 * k, place[k][0], place[k][1]);
    }

    void switcher()
    {
        restored_section_ = true;
        // The two banks have the same layout and lie 181 words apart.
        for (std::size_t b : {std::size_t{106}, std::size_t{287}}) {
            I(b + 0, 1, 1, 32);
            pct(b + 1);
            pos(b + 2);
            F(b + 4, 2, 0, -16, 16, true);
            pct(b + 5);
            F(b + 6, 6, 0, -100, 100);
            pct(b + 8, 1);
            flag(b + 9);
            colour(b + 10, 0, 100, 80);
            I(b + 13, 0, 0, 20);
            colour(b + 14, 0, 100, 80);
            // Keyer k starts at b + 19 + 35 * k. For b = 106 that gives 125, 160, 195 and 230, and
            // the last one ends at 264, just before the flag at b + 159 = 265. Default fills are 1
            // to 4, and the first keyer alone starts in mode 2.
            for (std::size_t k = 0; k < 4; ++k)
                keyer(b + 19 + 35 * k, double(k + 1), 0, k == 0 ? 2 : 0, 0);
            flag(b + 159, 1);
            flag(b + 160);
            flag(b + 161);
            for (std::size_t w = 164; w <= 167; ++w)
                flag(b + w);
            I(b + 168, 1, 0, 21);
            I(b + 169, 2, 0, 21);
            I(b + 170, 0, 0, 3);
            flag(b + 171);
        }
        keyer(468, 1, 2, 1, 1);
        keyer(503, 0, 0, 0, 0);
        flag(538);
        flag(539);
        colour(541, 0, 100, 80);
        flag(544);
        flag(545);
        F(546, 0, 0, 0, 1);
        // Ten head words, of which the last two get no entry, then four tiles: 1012 + 10 + 4 * 44
        // = 1198, the second base.
        for (std::size_t b : {std::size_t{1012}, std::size_t{1198}}) {
            for (std::size_t w = 0; w <= 6; ++w)
                I(b + w, 0, 0, 31);
            flag(b + 7);
            tiles(b + 10);
        }
        tiles(1394);
        flag(1570);
        pos(1571);
        flag(1573);
        pos(1574);
        flag(1576);
        keep(1576);  // conversion done
    }

    void inputs()
    {
        restored_section_ = true;
        // Twelve slots of 31 words, 1577 to 1948. Word 2073 below equals 1577 + 16 * 31, so the
        // stretch between holds room for four more slots, which get no entries.
        for (std::size_t n = 0; n < 12; ++n) {
            const std::size_t b = 1577 + 31 * n;
            pct(b + 0);
            F(b + 1, 1, 1, 0, 16);
            pct(b + 2, 100);
            F(b + 3, 8, 0, -60, 24);
            I(b + 4, 0, 0, 340, 9);
            I(b + 5, 0, 0, 12);
            I(b + 6, 3, 3, 16, 12);
            keep(b + 6);
            flag(b + 9);
            keep(b + 9);
            I(b + 13, 0, 0, 3);
            I(b + 14, 0, 0, 3);
            I(b + 15, 0, 0, 2);
            flag(b + 19);
            I(b + 20, 0, 0, 3);
            pos(b + 27);
            F(b + 29, 6, 100, 100, 200);
            // Slot n defaults to the number n + 1, so the twelve slots start at 1 to 12.
            I(b + 30, double(n + 1), 0, 16);
        }
        flag(2073);
    }

    void outputs()
    {
        restored_section_ = true;
        for (std::size_t w = 2141; w <= 2144; ++w)
            I(w, 22, 0, 24);
        // Two blocks of 11 words with equal defaults. Offsets 8 and 9 get no entry.
        for (std::size_t b : {std::size_t{2145}, std::size_t{2156}}) {
            I(b + 0, 3, 0, 17);
            const double labels[4] = {23, 22, 21, 19};
            for (std::size_t i = 0; i < 4; ++i)
                I(b + 1 + i, labels[i], 0, 25);
            flag(b + 5);
            flag(b + 6);
            I(b + 7, 0, 0, 2);
            flag(b + 10);
        }
        for (std::size_t w : {std::size_t{2167}, std::size_t{2169}, std::size_t{2171}}) {
            I(w, 28, 0, 28);
            flag(w + 1);
        }
        I(2173, 0, 0, 2);
        I(2174, 22, 0, 28);
        I(2175, 22, 0, 28);
        flag(2176);
        flag(2177);
        I(2178, 0, 0, 16);
        I(2179, 0, 0, 99);
        I(2180, 1, 1, 9);
        flag(2181);
    }

    void audio()
    {
        restored_section_ = true;
        flag(2182, 1);
        flag(2183, 1);
        flag(2184);
        flag(2185, 1);
        I(2186, 0, 0, 2);
        I(2187, 1, 0, 3);
        flag(2188);
        flag(2189);
        F(2190, 8, 0, -60, 24);
        I(2191, 0, 0, 340, 9);
        F(2192, 8, 0, -60, 24);
        I(2193, 0, 0, 340, 9);
        for (std::size_t w = 2194; w <= 2205; ++w)
            F(w, 8, 0, -60, 24);
        for (std::size_t w = 2206; w <= 2217; ++w)
            I(w, 0, 0, 340, 9);
        for (std::size_t w = 2218; w <= 2226; ++w)
            flag(w, 1);
    }

    void transitions()
    {
        restored_section_ = true;
        const double rate[3] = {12, 12, 50};
        // Three blocks of 8 words that differ in their default rate alone. Offsets 3 and 4 get no
        // entry.
        for (std::size_t e = 0; e < 3; ++e) {
            const std::size_t b = 2227 + 8 * e;
            I(b + 0, 0, 0, 200);
            I(b + 1, rate[e], 0, 9999);
            flag(b + 2);
            I(b + 5, 0, 0, 3);
            I(b + 6, 0, 0, 4);
            I(b + 7, 0, 0, 8);
        }
    }

    // Common layout of the media blocks. Offsets 5 to 36 get no entry. The two switches add the
    // optional tail, which sets the block length: 38 words with neither, 39 with progress, 42 with
    // both. The entries take the restored flag from the caller's section.
    void media(std::size_t b, double number, double buffer_max, double command_max, bool points, bool progress)
    {
        I(b + 0, number, 0, 999);
        I(b + 1, 0, 0, buffer_max);  // the still buffer default is 0 from start-up on
        I(b + 2, 0, 0, command_max);
        I(b + 3, 0, 0, 2);
        I(b + 4, 0, 0, 4);
        I(b + 37, 0, 0, 10000);
        keep(b + 37);
        if (progress)
            I(b + 38, 0, 0, 999);
        if (points)
            for (std::size_t w = 39; w <= 41; ++w)
                I(b + w, 0, 0, 999);
    }

    void files()
    {
        restored_section_ = true;
        I(2251, 1, 1, 999);
        I(2252, 0, 0, 3);
        I(2253, 0, 0, 2);
        I(2254, 0, 0, 4);
        I(2287, 0, 0, 10000);
        keep(2287);
        // These ten flags are exempted inside the loop, right after being added, although their
        // section is restored.
        for (std::size_t w = 2288; w <= 2297; ++w) {
            flag(w);
            keep(w);
        }
        flag(2306);
        flag(2307);
        // The bases follow from the block lengths: 2308 + 38 = 2346, 2346 + 42 = 2388, 2388 + 39 =
        // 2427. A changed switch therefore means a different layout, not just fewer entries.
        media(2308, 1, 10, 4, false, false);
        media(2346, 0, 5, 3, true, true);
        media(2388, 0, 5, 3, false, true);
        media(2427, 0, 5, 3, true, true);
    }
};

}  // namespace expected
