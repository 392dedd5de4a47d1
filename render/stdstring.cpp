/*
 * Narrow text becomes wide in one conversion loop that takes an unconvertible byte by its value
 * and carries on. Both narrow assignments reach it through a temporary buffer, the wide one copies
 * directly, and a null source empties the string. Mid bounds its arguments first, so a start past
 * the end gives an empty string where substr would throw.
 */
#include "render/stdstring.h"

#include <cstring>
#include <cwchar>
#include <vector>

int StdCodeCvt(wchar_t* dst, int capacity, const char* src, int src_length, const std::locale& loc)
{
    if (dst == nullptr || capacity <= 0)
        return 0;
    using facet = std::codecvt<wchar_t, char, std::mbstate_t>;
    const facet& cvt = std::use_facet<facet>(loc);
    std::mbstate_t state{};
    const char* from = src;
    const char* const from_end = src + (src != nullptr && src_length > 0 ? src_length : 0);
    wchar_t* to = dst;
    // One place stays back for the closing 0: capacity 1 yields an empty string.
    wchar_t* const to_end = dst + capacity - 1;
    while (from < from_end && to < to_end) {
        const char* from_next = from;
        wchar_t* to_next = to;
        const auto r = cvt.in(state, from, from_end, from_next, to, to_end, to_next);
        to = to_next;
        from = from_next;
        if (r == facet::ok || r == facet::noconv) {
            if (r == facet::noconv) {
                while (from < from_end && to < to_end)
                    *to++ = wchar_t(static_cast<unsigned char>(*from++));
            }
            break;
        }
        // Without this exit from a full buffer, the next byte would be stored in the place kept
        // for the 0.
        if (to >= to_end)
            break;
        if (from < from_end) {
            // error or an incomplete sequence: take the byte by its value
            *to++ = wchar_t(static_cast<unsigned char>(*from++));
            // A failed call may leave the state mid-sequence; the next byte starts afresh.
            state = std::mbstate_t{};
        }
    }
    *to = 0;
    return int(to - dst);
}

CStdStr CStdStr::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    const int n = Length();
    if (first >= n)
        return CStdStr();
    // Compared with n - first, since first + count could overflow.
    if (count > n - first)
        count = n - first;
    return CStdStr(substr(size_t(first), size_t(count)));
}

void CStdStr::assign_wide(const wchar_t* s)
{
    if (s == nullptr) {
        clear();
        return;
    }
    // assign copes with a source inside our own characters
    std::wstring::assign(s);
}

void CStdStr::assign_narrow(const char* s) { assign_narrow(s, s != nullptr ? int(std::strlen(s)) : 0); }

void CStdStr::assign_narrow(const char* s, int length)
{
    if (s == nullptr || length <= 0) {
        clear();
        return;
    }
    std::vector<wchar_t> buf(size_t(length) + 1);
    const int n = StdCodeCvt(buf.data(), length + 1, s, length, std::locale());
    std::wstring::assign(buf.data(), size_t(n));
}
