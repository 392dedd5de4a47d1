#pragma once

// Reading numbers out of the short text lines of the unit's own files
// (product, build and keyboard version files) without the C library's scan,
// whose result for a number beyond int is undefined and differs between the
// 32-bit board and a 64-bit PC.

namespace text_scan {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of a hexadecimal digit, or -1.
inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline void skip_space(const char*& p)
{
    while (is_space(*p))
        ++p;
}

// Skips white space, then a word of non-space characters; false when there
// is no word.
[[nodiscard]] inline bool skip_word(const char*& p)
{
    skip_space(p);
    const char* start = p;
    while (*p != '\0' && !is_space(*p))
        ++p;
    return p != start;
}

// A decimal number of at most nine digits after an optional '-', so it
// always fits an int; a longer one is refused. p moves past it on success.
[[nodiscard]] inline bool number(const char*& p, int* out)
{
    const bool negative = *p == '-';
    const char* q = negative ? p + 1 : p;
    int digits = 0;
    int value = 0;
    for (; *q >= '0' && *q <= '9'; ++q) {
        if (++digits > 9)
            return false;
        value = value * 10 + (*q - '0');
    }
    if (digits == 0)
        return false;
    *out = negative ? -value : value;
    p = q;
    return true;
}

// "word major.minor": the count of items read, as a scan of "%s %d.%d"
// counts them.
inline int word_and_version(const char* text, int* major, int* minor)
{
    const char* p = text;
    if (!skip_word(p))
        return 0;
    skip_space(p);
    if (!number(p, major))
        return 1;
    if (*p != '.')
        return 2;
    ++p;
    return number(p, minor) ? 3 : 2;
}

// "word number": the count of items read.
inline int word_and_number(const char* text, int* n)
{
    const char* p = text;
    if (!skip_word(p))
        return 0;
    skip_space(p);
    return number(p, n) ? 2 : 1;
}

}  // namespace text_scan
