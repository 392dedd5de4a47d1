// The tools' command lines, parsed alike: --help prints the usage and ends
// with 0; a usage error is one short line naming what was wrong and ends
// with 2, whatever kind of error the parser found.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace tools {

// A word of a parser's message cut short: the value of a mistyped option
// may be as long as a shell line.
inline std::string shortened(const std::string& message)
{
    constexpr std::size_t longest_word = 32;
    std::istringstream in(message);
    std::string out;
    for (std::string w; in >> w;) {
        if (w.size() > longest_word)
            w = w.substr(0, 24) + "... (" + std::to_string(w.size()) + " characters)";
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

// A time in units ("seconds"), a plain number above 0 (zero_too: or 0) of
// at most a billion; anything else is named as not one.
inline CLI::Validator time_in(const char* units, bool zero_too)
{
    return CLI::Validator(
        [units, zero_too](std::string& v) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || errno != 0 || !(d >= 0 && d <= 1e9) || (!zero_too && d == 0))
                return std::string("not a number of ") + units + (zero_too ? " from 0" : " above 0") + ": " + v;
            return {};
        },
        "NUMBER");
}

// A 32-bit word in hexadecimal: 1 to 8 digits, "0x" before them or not.
inline CLI::Validator hex_word()
{
    return CLI::Validator(
        [](std::string& v) -> std::string {
            const std::size_t from = v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0 ? 2 : 0;
            const std::size_t digits = v.size() - from;
            if (digits == 0 || digits > 8 || v.find_first_not_of("0123456789abcdefABCDEF", from) != std::string::npos)
                return "not a hexadecimal word of 1 to 8 digits: " + v;
            return {};
        },
        "HEX");
}

// -1 when the line was taken and the tool goes on, else its exit status.
inline int parse_command_line(CLI::App& app, const char* tool, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);  // --help
        std::cerr << tool << ": " << shortened(e.what()) << "\nRun " << tool << " --help for the usage.\n";
        return 2;
    }
}

}  // namespace tools
