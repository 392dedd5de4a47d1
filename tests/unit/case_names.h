// Test cases print by their name: without a PrintTo, GoogleTest prints a
// parameter as raw bytes ("56-byte object <F5-8B ...>"). A case table's
// namespace says `using case_names::PrintTo;` so that lookup finds this.
#pragma once

#include <ostream>
#include <string_view>

namespace case_names {

// The formatter does not know requires clauses yet.
// clang-format off
template <class T>
    requires requires(const T& c) { std::string_view(c.name); }
void PrintTo(const T& c, std::ostream* os)
{
    *os << c.name;
}

// Tables that say what a case is in `what`.
template <class T>
    requires requires(const T& c) { std::string_view(c.what); } && (!requires(const T& c) { c.name; })
void PrintTo(const T& c, std::ostream* os)
{
    *os << c.what;
}

// clang-format on

}  // namespace case_names
