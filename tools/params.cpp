// Prints the parameter enumeration, one line per entry: the entry number,
// the id as group.instance.field and its state word ("-" when absent).
#include <CLI/CLI.hpp>

#include <cstdio>

#include "state/parameter_map.h"

int main(int argc, char** argv)
{
    CLI::App app{"Prints the parameter enumeration: entry number, id (group.instance.field), state word"};
    CLI11_PARSE(app, argc, argv);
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
