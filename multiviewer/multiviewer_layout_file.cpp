// The user multiviewer layout file: "multiv%03d.txt" text into records,
// and the size limits and area budget applied after every load.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "multiviewer/vxproc_multiviewer_driver.h"

namespace {

// strtof accepts words such as "nan" and "inf", and std::clamp passes a NaN through, so such
// values become 0 before any sum or comparison uses them.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

namespace {

// A longer line is taken in pieces, and each piece is parsed as a line of its own: 60 characters
// give one of 49 and one of 11, whose first word is again read as a keyword.
constexpr int layout_piece = 49;

// Up to five blank-separated words of a line.
int split_words(char* line, char* words[5])
{
    // The words point into line, which is cut up in place, so they last no longer than that
    // buffer.
    int n = 0;
    char* p = line;
    while (n < 5) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (*p == '\0')
            break;
        words[n++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        if (*p == '\0')
            break;
        *p++ = '\0';
    }
    // Missing words become null, which word_int and word_float read as 0, so a short line still
    // fills a record.
    for (int i = n; i < 5; ++i)
        words[i] = nullptr;
    return n;
}

int32_t word_int(const char* w)
{
    if (w == nullptr)
        return 0;
    // strtoll stops at its own limits on overflow and gives 0 without digits; the clamp then
    // narrows to 32 bits without wrapping.
    const long long v = std::strtoll(w, nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

float word_float(const char* w) { return w == nullptr ? 0.0f : finite_or_zero(std::strtof(w, nullptr)); }

}  // namespace

bool parse_user_layout(const char* text, std::size_t length, mv_user_layout& out)
{
    out = mv_user_layout{};
    if (text == nullptr)
        return false;
    length = std::min(length, mv_layout_max_bytes);
    std::size_t at = 0;
    int lines = 0;
    bool ended = false;
    while (at < length && !ended && lines < mv_layout_max_lines) {
        // One piece as a line reader with a 50-byte buffer takes it.
        char line[layout_piece + 1];
        std::size_t n = 0;
        while (at < length && n < std::size_t(layout_piece)) {
            const char c = text[at++];
            // A zero byte would end the string early and hide the rest of the line from
            // split_words.
            line[n++] = c == '\0' ? ' ' : c;
            if (c == '\n')
                break;
        }
        line[n] = '\0';
        ++lines;
        char* w[5];
        if (split_words(line, w) == 0)
            continue;
        if (std::strcmp(w[0], "version") == 0) {
            out.version = word_int(w[1]);
            std::printf("version: %d\n", int(out.version));
        } else if (std::strcmp(w[0], "mode") == 0) {
            out.mode = word_int(w[1]);
            std::printf("mode: %d\n", int(out.mode));
        } else if (std::strcmp(w[0], "source") == 0 || std::strcmp(w[0], "small") == 0) {
            if (out.small_count >= mv_user_layout::small_records)
                continue;
            const bool with_source = w[0][1] == 'o';
            const int i = out.small_count++;
            mv_user_record& r = out.small[i];
            const int first = with_source ? 2 : 1;
            r.on = 1;
            // The default source follows the record's place among both kinds: a "small" line after
            // two "source" lines gets source 3.
            r.source = with_source ? std::max(word_int(w[1]), 0) : i + 1;
            r.size = word_float(w[first]);
            r.x = word_float(w[first + 1]);
            r.y = word_float(w[first + 2]);
            if (with_source)
                std::printf("source[%d]: src: %d, posn x: %f, y: %f, size: %f\n", i, int(r.source), double(r.x),
                            double(r.y), double(r.size));
            else
                std::printf("small tile[%d]: posn x: %f, y: %f, size: %f\n", i, double(r.x), double(r.y),
                            double(r.size));
        } else if (std::strcmp(w[0], "large") == 0) {
            if (out.large_count >= mv_user_layout::large_records)
                continue;
            const int i = out.large_count++;
            mv_user_record& r = out.large[i];
            r.on = 1;
            r.size = word_float(w[1]);
            r.x = word_float(w[2]);
            r.y = word_float(w[3]);
            std::printf("large tile[%d]: posn x: %f, y: %f, size: %f\n", i, double(r.x), double(r.y), double(r.size));
        } else if (std::strcmp(w[0], "end") == 0) {
            ended = true;
        }
    }
    // Without an "end" line the result is false, though the records read so far stay in out.
    return ended;
}

void check_user_layout(mv_user_layout& layout)
{
    // Sizes are percentages and q sums their squares, up to 101 x 101. Four tiles of 50 use 10000;
    // a following 20 would make 10400 and is turned off, while a later 10 still fits at 10100.
    // Small records come first, so the large ones get what is left.
    double q = 0.0;
    auto budget = [&q](mv_user_record& r, float limit) {
        if (r.on == 0)
            return;
        r.size = std::clamp(finite_or_zero(r.size), 0.0f, limit);
        const double area = double(r.size) * double(r.size);
        if (q + area > 10201.0)
            r.on = 0;
        else
            q += area;
    };
    for (mv_user_record& r : layout.small)
        budget(r, 50.0f);
    for (mv_user_record& r : layout.large)
        budget(r, 80.0f);
}
