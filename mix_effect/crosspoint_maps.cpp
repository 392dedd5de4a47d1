/*
 * Translates source numbers into crosspoint codes by constant table lookup, with separate tables
 * for the bus and output sides. The source number is the row itself, so the rows must stay in
 * order. Both public functions go through look_up, which picks the column by model and keeps no
 * state.
 */
#include "mix_effect/crosspoint_maps.h"

namespace crosspoint {
namespace {

// Columns: [0] full model, [1] smaller models.
constexpr int32_t bus_table[source_count][2] = {
    {31, 31},                                // 0: none
    {0, 0},   {1, 1},   {2, 2},   {3, 3},    // 1..4
    {4, 8},   {5, 9},   {6, 10},  {7, 11},   // 5..8
    {8, 31},  {9, 31},  {10, 31}, {11, 31},  // 9..12
    {12, 12}, {13, 13}, {14, 14}, {15, 15},  // 13..16: mapped like inputs
    {25, 25},                                // 17: colour matte
    {18, 18},                                // 18
    {12, 12}, {13, 13},                      // 19, 20: still stores
    {20, 20}, {21, 21},                      // 21, 22: flex sources
    {31, 31}, {31, 31}, {31, 31}, {31, 31},  // 23..26
    {31, 31}, {31, 31}, {31, 31},            // 27..29
    {21, 21},                                // 30: flex source 2 again
    {19, 19},                                // 31: clip player
};

// Parts from the bus table at source 22, which gives 27 here and 21 there. Sources 23 to 29 have
// codes here but are black there, 30 is the same in both, and 31 is black here but 19 there.
constexpr int32_t output_table[source_count][2] = {
    {31, 31}, {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 8},   {5, 9},   {6, 10},  {7, 11},
    {8, 31},  {9, 31},  {10, 31}, {11, 31}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {25, 25},  // 17
    {18, 18},                                                                                  // 18
    {12, 12}, {13, 13},                                                                        // 19, 20
    {20, 20},                                                                                  // 21
    {27, 27}, {28, 28}, {29, 29}, {30, 30},                                                    // 22..25
    {22, 22}, {23, 23},                                                                        // 26, 27
    {16, 16}, {17, 17},                                                                        // 28, 29
    {21, 21},                                                                                  // 30
    {31, 31},                                                                                  // 31
};

int32_t look_up(const int32_t (&table)[source_count][2], int32_t n, bool small_model)
{
    // Checked before indexing, so -1 or 32 yields black rather than a read outside the table.
    if (n < 0 || n >= source_count)
        return black;
    // Source 5 gives 4 on the full model and 8 on the smaller ones; source 9 gives 8 and black.
    return table[n][small_model ? 1 : 0];
}

}  // namespace

int32_t bus_code(int32_t n, bool small_model) { return look_up(bus_table, n, small_model); }

int32_t output_code(int32_t n, bool small_model) { return look_up(output_table, n, small_model); }

}  // namespace crosspoint
