// The parameter map: stable 32-bit names (parameter_id) for the remotely
// visible words of switcher_state, and the one fixed enumeration order over
// them that memory files, the system memory and the real-time panel refresh
// use. The ids, their order and their words are shared with stored files and
// remote panels and must never change.
//
// The tables are built at compile time (constant initialisation), so they
// exist before any static constructor runs and are read by every thread
// without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "state/switcher_state.h"

// group << 16 | instance << 8 | field; in group 3 the field byte is
// input << 4 | item.
using parameter_id = uint32_t;

constexpr parameter_id make_parameter_id(uint32_t group, uint32_t instance, uint32_t field)
{
    return (group << 16) | ((instance & 0xffu) << 8) | (field & 0xffu);
}
constexpr int parameter_group(parameter_id id) { return static_cast<int16_t>(id >> 16); }
constexpr uint32_t parameter_instance(parameter_id id) { return (id >> 8) & 0xffu; }
constexpr uint32_t parameter_field(parameter_id id) { return id & 0xffu; }

// An id with the raw 32-bit value of its word (int or float bits, as the
// word's position types it; nothing converts between them).
struct parameter_value {
    parameter_id id;
    uint32_t value;
};
static_assert(sizeof(parameter_value) == 8);

// One enumeration entry: the id and its word, or absent (word < 0).
struct parameter_entry {
    parameter_id id;
    int32_t word;
    constexpr bool present() const { return word >= 0; }
};

class parameter_map {
public:
    static constexpr std::size_t entry_count = 1559;
    // The system memory stores exactly these entries (the group 1 list).
    static constexpr std::size_t system_first_entry = 47;
    static constexpr std::size_t system_entry_count = 25;
    static constexpr int group_count = 19;

    // The tables never change; the map is a handle on them.
    static const parameter_map& instance();

    // The tables are complete from program start; kept so that start-up can
    // ask for them in its usual place. Calling it again changes nothing.
    void build() const {}

    // Word of the id, when it resolves.
    [[nodiscard]] bool resolve(parameter_id id, std::size_t& word) const;

    // Stores the raw value into the id's word; false (nothing written) when
    // the id does not resolve. No limit, no conversion.
    [[nodiscard]] bool set(switcher_state& state, const parameter_value& v) const;

    // out = {id, raw word}, or {id, 0} when the id does not resolve.
    [[nodiscard]] bool get(const switcher_state& state, parameter_id id, parameter_value& out) const;

    // Entry n of the enumeration; true when it is present. An n outside the
    // table gives {0, absent} and false.
    [[nodiscard]] bool get_entry(std::size_t n, parameter_entry& out) const;

    // The whole enumeration in its fixed order.
    std::span<const parameter_entry> entries() const;
};
