// The table of input names a memory carries. The multiviewers keep it (their
// labels); the file command driver reads and writes it with each memory.
#pragma once

#include <cstdint>

class input_name_table {
public:
    // Any thread.
    virtual void set_name(int position, const uint16_t* units, int count) = 0;
    // Copies the name out; its length, 0 outside the table.
    virtual int get_name(int position, uint16_t* units) const = 0;

protected:
    ~input_name_table() = default;
};
