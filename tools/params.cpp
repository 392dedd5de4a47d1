// Prints the parameter enumeration, one line per entry: the entry number,
// the id as group.instance.field and its state word, or "-" for an entry
// that only keeps its place in the enumeration (a slot the record has no
// word for: the id names no parameter, and a panel's get or set of it is
// refused).
#include <CLI/CLI.hpp>

#include <cstdio>

#include "tools/command_line.h"
#include "state/parameter_map.h"

int main(int argc, char** argv)
{
    CLI::App app{"Prints the parameter enumeration: entry number, id (group.instance.field), state word.\n"
                 "\"-\" in place of the word: the entry only keeps its place (its id names no parameter;\n"
                 "a panel's get or set of it is refused with \"no parameter ID\")."};
    if (const int end = tools::parse_command_line(app, "params", argc, argv); end >= 0)
        return end;
    const auto entries = parameter_map::instance().entries();
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const parameter_entry& e = entries[n];
        const unsigned group = e.id >> 16;
        const unsigned instance = parameter_instance(e.id);
        const unsigned field = parameter_field(e.id);
        if (e.present())
            std::printf("%zu %u.%u.%u %d\n", n, group, instance, field, static_cast<int>(e.word));
        else
            std::printf("%zu %u.%u.%u -\n", n, group, instance, field);
    }
    return 0;
}
