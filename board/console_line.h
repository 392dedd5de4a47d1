// A console line declared once with its printf format and the types of its
// arguments: the firmware prints it, the tests build the text they wait on
// from the same declaration. The format is checked against the argument
// types when the declaration is compiled.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace console_line {

namespace detail {

// One conversion of a format: its length modifier and its letter.
struct conversion {
    char length[3] = {};
    char letter = 0;
};

consteval bool same(const char* a, const char* b)
{
    for (; *a != '\0' || *b != '\0'; ++a, ++b)
        if (*a != *b)
            return false;
    return true;
}

// Moves p past the next conversion ("%%" is none); false at the end.
consteval bool next_conversion(const char*& p, conversion& c)
{
    for (; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
            for (++p; *p >= '0' && *p <= '9'; ++p) {
            }
        int n = 0;
        while ((*p == 'l' || *p == 'h' || *p == 'z') && n < 2)
            c.length[n++] = *p++;
        c.letter = *p;
        if (*p != '\0')
            ++p;
        return true;
    }
    return false;
}

template <typename T>
consteval bool takes(const conversion& c)
{
    const bool none = c.length[0] == '\0';
    switch (c.letter) {
    case 'd':
    case 'i':
        return (none && std::is_same_v<T, int>) || (same(c.length, "l") && std::is_same_v<T, long>) ||
               (same(c.length, "ll") && std::is_same_v<T, long long>);
    case 'u':
    case 'x':
    case 'X':
        return (none && std::is_same_v<T, unsigned>) || (same(c.length, "l") && std::is_same_v<T, unsigned long>) ||
               (same(c.length, "ll") && std::is_same_v<T, unsigned long long>) ||
               (same(c.length, "z") && std::is_same_v<T, std::size_t>);
    case 's': return none && std::is_same_v<T, const char*>;
    case 'f':
    case 'g': return none && std::is_same_v<T, double>;
    default: return false;
    }
}

template <typename T>
consteval bool next_takes(const char*& p)
{
    conversion c;
    return next_conversion(p, c) && takes<T>(c);
}

// Each argument in turn meets its conversion, and no conversion is left.
// A line without arguments has no '%' at all (it is written as it stands).
template <typename... Args>
consteval bool format_fits(const char* format)
{
    if constexpr (sizeof...(Args) == 0) {
        for (const char* p = format; *p != '\0'; ++p)
            if (*p == '%')
                return false;
        return true;
    } else {
        const char* p = format;
        conversion rest;
        return (next_takes<Args>(p) && ...) && !next_conversion(p, rest);
    }
}

// Where the conversion after the first n starts (the end when there is none).
inline std::size_t conversion_at(const char* format, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t seen = 0; format[i] != '\0'; ++i) {
        if (format[i] != '%')
            continue;
        if (format[i + 1] == '%') {
            ++i;
            continue;
        }
        if (seen++ == n)
            return i;
    }
    return i;
}

inline bool matches(const char* f, std::size_t n, const std::string& s, std::size_t i, std::size_t j)
{
    while (i < n) {
        if (f[i] != '%' || f[i + 1] == '%') {
            if (j >= s.size() || s[j] != f[i])
                return false;
            i += f[i] == '%' ? 2 : 1;
            ++j;
            continue;
        }
        ++i;
        while (i < n && !((f[i] >= 'a' && f[i] <= 'z' && f[i] != 'l' && f[i] != 'h' && f[i] != 'z') ||
                          (f[i] >= 'A' && f[i] <= 'Z')))
            ++i;
        const char letter = f[i++];
        if (letter == 's') {
            for (std::size_t k = s.size() + 1; k-- > j;)
                if (matches(f, n, s, i, k))
                    return true;
            return false;
        }
        if (j < s.size() && (s[j] == '-' || s[j] == '+'))
            ++j;
        const std::size_t digits = j;
        const bool hex = letter == 'x' || letter == 'X';
        const bool real = letter == 'f' || letter == 'g';
        while (j < s.size() &&
               ((s[j] >= '0' && s[j] <= '9') || (hex && std::isxdigit(static_cast<unsigned char>(s[j]))) ||
                (real && (s[j] == '.' || s[j] == 'e' || s[j] == '-' || s[j] == '+'))))
            ++j;
        if (j == digits)
            return false;
    }
    return j == s.size();
}

}  // namespace detail

template <typename... Args>
class line {
public:
    // The longest format with its newline.
    static constexpr std::size_t capacity = 128;

    template <std::size_t N>
    consteval line(const char (&format)[N])
    {
        static_assert(N + 1 <= capacity, "a console line's format is longer than a line's capacity");
        if (!detail::format_fits<Args...>(format))
            throw "the line's format does not take its arguments' types";
        for (std::size_t i = 0; i + 1 < N; ++i)
            format_[i] = format[i];
        format_[N - 1] = '\n';
        size_ = N;
    }

    // The whole line with its newline, in one call: the console keeps it whole.
    void print(Args... args) const
    {
        if constexpr (sizeof...(Args) == 0)
            std::fputs(format_, stdout);
        else
            std::printf(format_, args...);
    }

    // The line as printed, without its newline.
    std::string text(Args... args) const
    {
        if constexpr (sizeof...(Args) == 0)
            return std::string(format_, size_ - 1);
        else {
            std::string s = render(format_, args...);
            s.pop_back();
            return s;
        }
    }

    // The start of the line with its first arguments, up to the conversion
    // after them: what a line whose end varies begins with.
    template <typename... First>
    std::string starts(First... first) const
    {
        static_assert(sizeof...(First) < sizeof...(Args), "starts() takes fewer arguments than the line");
        return starts_with(std::index_sequence_for<First...>{}, first...);
    }

    // Whether s is this line with some arguments (a number's digits, any
    // text for a string).
    bool matches(const std::string& s) const { return detail::matches(format_, size_ - 1, s, 0, 0); }

private:
    template <std::size_t... I, typename... First>
    std::string starts_with(std::index_sequence<I...>, First... first) const
    {
        const std::string head(format_, detail::conversion_at(format_, sizeof...(First)));
        if constexpr (sizeof...(First) == 0) {
            std::string s;
            for (std::size_t i = 0; i < head.size(); ++i) {
                s += head[i];
                if (head[i] == '%')
                    ++i;
            }
            return s;
        } else
            return render(head.c_str(), static_cast<std::tuple_element_t<I, std::tuple<Args...>>>(first)...);
    }

    template <typename... T>
    static std::string render(const char* format, T... args)
    {
        const int n = std::snprintf(nullptr, 0, format, args...);
        if (n < 0)
            return std::string();
        std::string s(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(s.data(), s.size(), format, args...);
        s.pop_back();
        return s;
    }

    char format_[capacity] = {};
    std::size_t size_ = 0;
};

}  // namespace console_line
