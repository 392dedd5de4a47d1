// The menu's wide string: 32-bit characters (wchar_t on both targets), the
// standard wide string with the few operations the menu code uses, and the
// narrow-to-wide conversion through the global locale.
#pragma once

#include <locale>
#include <string>

static_assert(sizeof(wchar_t) == 4, "menu texts are 32-bit characters");

// Narrow to wide through the locale's conversion facet: at most capacity
// characters including the terminating 0. A byte the facet cannot convert
// is taken as the character of its value (Latin-1), so a stray byte in a
// file name never stops the unit. Returns the characters written before
// the 0.
int StdCodeCvt(wchar_t* dst, int capacity, const char* src, int src_length, const std::locale& loc = std::locale());

class CStdStr : public std::wstring {
public:
    CStdStr() = default;
    CStdStr(const CStdStr&) = default;
    CStdStr(const std::wstring& s) : std::wstring(s) {}
    CStdStr(const wchar_t* s) { assign_wide(s); }
    CStdStr(const char* s) { assign_narrow(s); }
    CStdStr(const std::string& s) { assign_narrow(s.data(), int(s.size())); }

    CStdStr& operator=(const CStdStr& s)
    {
        if (this != &s && data() != s.data())
            std::wstring::assign(s);
        return *this;
    }
    // Null empties; a pointer into this string's own characters takes the
    // tail that starts there.
    CStdStr& operator=(const wchar_t* s)
    {
        assign_wide(s);
        return *this;
    }
    CStdStr& operator=(const char* s)
    {
        assign_narrow(s);
        return *this;
    }
    CStdStr& operator=(const std::string& s)
    {
        assign_narrow(s.data(), int(s.size()));
        return *this;
    }

    friend CStdStr operator+(const CStdStr& l, const CStdStr& r)
    {
        CStdStr out(l);
        out.append(r);
        return out;
    }

    // Negative first or count count as 0; the count stops at the end.
    CStdStr Mid(int first, int count) const;
    int Length() const { return int(size()); }

private:
    void assign_wide(const wchar_t* s);
    void assign_narrow(const char* s);
    void assign_narrow(const char* s, int length);
};
