// SPDX-License-Identifier: MIT
// The bit-history state machine. A state is one byte summarising the bits
// that have followed one context at one node of a byte's bit tree: 0 is the
// empty history, 1..30 the exact sequences of up to four bits, 31..252 pairs
// of counts (many in two copies that also remember the last bit). Context
// models keep millions of these bytes in their hash tables; the state number
// selects a learned counter (StateCounterTable) and doubles as the slot's
// replacement priority, so the table below is part of the archive format and
// stays data, row for row. Rows 253..255 are never entered; a byte holding
// one moves to state 0 on either bit.
//
// advance_state adds the random step back that slows long runs (states 204
// and up). It draws from the run's LaggedRandom only when the new state is
// 204 or above: the draw count is part of the format too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/lagged_random.hpp"

namespace vorlix {

struct BitHistoryRow {
    uint8_t next0;  // state after a 0
    uint8_t next1;  // state after a 1
    uint8_t zeros;
    uint8_t ones;
};

using BitHistoryTable = std::array<BitHistoryRow, 256>;

inline constexpr BitHistoryTable kBitHistoryTable = {{
    {1, 2, 0, 0}, {3, 5, 1, 0}, {4, 6, 0, 1}, {7, 10, 2, 0},  // 0
    {8, 12, 1, 1}, {9, 13, 1, 1}, {11, 14, 0, 2}, {15, 19, 3, 0},  // 4
    {16, 23, 2, 1}, {17, 24, 2, 1}, {18, 25, 2, 1}, {20, 27, 1, 2},  // 8
    {21, 28, 1, 2}, {22, 29, 1, 2}, {26, 30, 0, 3}, {31, 33, 4, 0},  // 12
    {32, 35, 3, 1}, {32, 35, 3, 1}, {32, 35, 3, 1}, {32, 35, 3, 1},  // 16
    {34, 37, 2, 2}, {34, 37, 2, 2}, {34, 37, 2, 2}, {34, 37, 2, 2},  // 20
    {34, 37, 2, 2}, {34, 37, 2, 2}, {36, 39, 1, 3}, {36, 39, 1, 3},  // 24
    {36, 39, 1, 3}, {36, 39, 1, 3}, {38, 40, 0, 4}, {41, 43, 5, 0},  // 28
    {42, 45, 4, 1}, {42, 45, 4, 1}, {44, 47, 3, 2}, {44, 47, 3, 2},  // 32
    {46, 49, 2, 3}, {46, 49, 2, 3}, {48, 51, 1, 4}, {48, 51, 1, 4},  // 36
    {50, 52, 0, 5}, {53, 43, 6, 0}, {54, 57, 5, 1}, {54, 57, 5, 1},  // 40
    {56, 59, 4, 2}, {56, 59, 4, 2}, {58, 61, 3, 3}, {58, 61, 3, 3},  // 44
    {60, 63, 2, 4}, {60, 63, 2, 4}, {62, 65, 1, 5}, {62, 65, 1, 5},  // 48
    {50, 66, 0, 6}, {67, 55, 7, 0}, {68, 57, 6, 1}, {68, 57, 6, 1},  // 52
    {70, 73, 5, 2}, {70, 73, 5, 2}, {72, 75, 4, 3}, {72, 75, 4, 3},  // 56
    {74, 77, 3, 4}, {74, 77, 3, 4}, {76, 79, 2, 5}, {76, 79, 2, 5},  // 60
    {62, 81, 1, 6}, {62, 81, 1, 6}, {64, 82, 0, 7}, {83, 69, 8, 0},  // 64
    {84, 71, 7, 1}, {84, 71, 7, 1}, {86, 73, 6, 2}, {86, 73, 6, 2},  // 68
    {44, 59, 5, 3}, {44, 59, 5, 3}, {58, 61, 4, 4}, {58, 61, 4, 4},  // 72
    {60, 49, 3, 5}, {60, 49, 3, 5}, {76, 89, 2, 6}, {76, 89, 2, 6},  // 76
    {78, 91, 1, 7}, {78, 91, 1, 7}, {80, 92, 0, 8}, {93, 69, 9, 0},  // 80
    {94, 87, 8, 1}, {94, 87, 8, 1}, {96, 45, 7, 2}, {96, 45, 7, 2},  // 84
    {48, 99, 2, 7}, {48, 99, 2, 7}, {88, 101, 1, 8}, {88, 101, 1, 8},  // 88
    {80, 102, 0, 9}, {103, 69, 10, 0}, {104, 87, 9, 1}, {104, 87, 9, 1},  // 92
    {106, 57, 8, 2}, {106, 57, 8, 2}, {62, 109, 2, 8}, {62, 109, 2, 8},  // 96
    {88, 111, 1, 9}, {88, 111, 1, 9}, {80, 112, 0, 10}, {113, 85, 11, 0},  // 100
    {114, 87, 10, 1}, {114, 87, 10, 1}, {116, 57, 9, 2}, {116, 57, 9, 2},  // 104
    {62, 119, 2, 9}, {62, 119, 2, 9}, {88, 121, 1, 10}, {88, 121, 1, 10},  // 108
    {90, 122, 0, 11}, {123, 85, 12, 0}, {124, 97, 11, 1}, {124, 97, 11, 1},  // 112
    {126, 57, 10, 2}, {126, 57, 10, 2}, {62, 129, 2, 10}, {62, 129, 2, 10},  // 116
    {98, 131, 1, 11}, {98, 131, 1, 11}, {90, 132, 0, 12}, {133, 85, 13, 0},  // 120
    {134, 97, 12, 1}, {134, 97, 12, 1}, {136, 57, 11, 2}, {136, 57, 11, 2},  // 124
    {62, 139, 2, 11}, {62, 139, 2, 11}, {98, 141, 1, 12}, {98, 141, 1, 12},  // 128
    {90, 142, 0, 13}, {143, 95, 14, 0}, {144, 97, 13, 1}, {144, 97, 13, 1},  // 132
    {68, 57, 12, 2}, {68, 57, 12, 2}, {62, 81, 2, 12}, {62, 81, 2, 12},  // 136
    {98, 147, 1, 13}, {98, 147, 1, 13}, {100, 148, 0, 14}, {149, 95, 15, 0},  // 140
    {150, 107, 14, 1}, {150, 107, 14, 1}, {108, 151, 1, 14}, {108, 151, 1, 14},  // 144
    {100, 152, 0, 15}, {153, 95, 16, 0}, {154, 107, 15, 1}, {108, 155, 1, 15},  // 148
    {100, 156, 0, 16}, {157, 95, 17, 0}, {158, 107, 16, 1}, {108, 159, 1, 16},  // 152
    {100, 160, 0, 17}, {161, 105, 18, 0}, {162, 107, 17, 1}, {108, 163, 1, 17},  // 156
    {110, 164, 0, 18}, {165, 105, 19, 0}, {166, 117, 18, 1}, {118, 167, 1, 18},  // 160
    {110, 168, 0, 19}, {169, 105, 20, 0}, {170, 117, 19, 1}, {118, 171, 1, 19},  // 164
    {110, 172, 0, 20}, {173, 105, 21, 0}, {174, 117, 20, 1}, {118, 175, 1, 20},  // 168
    {110, 176, 0, 21}, {177, 105, 22, 0}, {178, 117, 21, 1}, {118, 179, 1, 21},  // 172
    {110, 180, 0, 22}, {181, 115, 23, 0}, {182, 117, 22, 1}, {118, 183, 1, 22},  // 176
    {120, 184, 0, 23}, {185, 115, 24, 0}, {186, 127, 23, 1}, {128, 187, 1, 23},  // 180
    {120, 188, 0, 24}, {189, 115, 25, 0}, {190, 127, 24, 1}, {128, 191, 1, 24},  // 184
    {120, 192, 0, 25}, {193, 115, 26, 0}, {194, 127, 25, 1}, {128, 195, 1, 25},  // 188
    {120, 196, 0, 26}, {197, 115, 27, 0}, {198, 127, 26, 1}, {128, 199, 1, 26},  // 192
    {120, 200, 0, 27}, {201, 115, 28, 0}, {202, 127, 27, 1}, {128, 203, 1, 27},  // 196
    {120, 204, 0, 28}, {205, 115, 29, 0}, {206, 127, 28, 1}, {128, 207, 1, 28},  // 200
    {120, 208, 0, 29}, {209, 125, 30, 0}, {210, 127, 29, 1}, {128, 211, 1, 29},  // 204
    {130, 212, 0, 30}, {213, 125, 31, 0}, {214, 137, 30, 1}, {138, 215, 1, 30},  // 208
    {130, 216, 0, 31}, {217, 125, 32, 0}, {218, 137, 31, 1}, {138, 219, 1, 31},  // 212
    {130, 220, 0, 32}, {221, 125, 33, 0}, {222, 137, 32, 1}, {138, 223, 1, 32},  // 216
    {130, 224, 0, 33}, {225, 125, 34, 0}, {226, 137, 33, 1}, {138, 227, 1, 33},  // 220
    {130, 228, 0, 34}, {229, 125, 35, 0}, {230, 137, 34, 1}, {138, 231, 1, 34},  // 224
    {130, 232, 0, 35}, {233, 125, 36, 0}, {234, 137, 35, 1}, {138, 235, 1, 35},  // 228
    {130, 236, 0, 36}, {237, 125, 37, 0}, {238, 137, 36, 1}, {138, 239, 1, 36},  // 232
    {130, 240, 0, 37}, {241, 125, 38, 0}, {242, 137, 37, 1}, {138, 243, 1, 37},  // 236
    {130, 244, 0, 38}, {245, 135, 39, 0}, {246, 137, 38, 1}, {138, 247, 1, 38},  // 240
    {140, 248, 0, 39}, {249, 135, 40, 0}, {250, 69, 39, 1}, {80, 251, 1, 39},  // 244
    {140, 252, 0, 40}, {249, 135, 41, 0}, {250, 69, 40, 1}, {80, 251, 1, 40},  // 248
    {140, 252, 0, 41}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  // 252
}};

inline int next_state(int s, int bit) {
    const BitHistoryRow& row = kBitHistoryTable[static_cast<size_t>(s)];
    return bit ? row.next1 : row.next0;
}

constexpr int zeros(int s) { return kBitHistoryTable[static_cast<size_t>(s)].zeros; }
constexpr int ones(int s) { return kBitHistoryTable[static_cast<size_t>(s)].ones; }

// Per state: kNoZeros when its history holds no zeros, kNoOnes when it holds
// no ones (both for the empty state). The models that take a single kind of
// bit apart read this instead of the two counts.
inline constexpr uint8_t kNoZeros = 1;
inline constexpr uint8_t kNoOnes = 2;

constexpr std::array<uint8_t, 256> build_one_sided_table() {
    std::array<uint8_t, 256> table{};
    for (int s = 0; s < 256; ++s)
        table[static_cast<size_t>(s)] = static_cast<uint8_t>((zeros(s) == 0 ? kNoZeros : 0) | (ones(s) == 0 ? kNoOnes : 0));
    return table;
}

inline constexpr std::array<uint8_t, 256> kOneSidedHistory = build_one_sided_table();

// The random step back after the plain step to state n. From state 204 on,
// states come in groups of four of one shape, so n - 4 is the same shape
// with its larger count one smaller. The new state n is kept only when the
// low 32 - k bits of the draw are all zero (k = (452 - n) >> 3, 25..31):
// with probability 1/2 at 204 down to 1/128 at 245..252.
inline int step_back(int n, LaggedRandom& random) {
    if (n < 204) return n;
    const uint32_t r = random.draw();
    const int k = (452 - n) >> 3;
    return (r << k) != 0 ? n - 4 : n;
}

inline int advance_state(int s, int bit, LaggedRandom& random) { return step_back(next_state(s, bit), random); }

// The same step for a bit known where it is called: the successor is one
// table read without a choice.
template <int Bit>
inline int advance_state(int s, LaggedRandom& random) {
    const BitHistoryRow& row = kBitHistoryTable[static_cast<size_t>(s)];
    return step_back(Bit ? row.next1 : row.next0, random);
}

}  // namespace vorlix
