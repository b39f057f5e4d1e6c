// SPDX-License-Identifier: MIT
// The two number domains every model works in, and the fixed conversions
// between them: a probability is the chance of a 1 times 4096 (0..4095); a
// stretched value is its log-odds, 256 units per natural-log unit
// (-2047..2047). Predictions are combined stretched and coded as
// probabilities, so `logistic`, `logit` and `scaled_log` are evaluated
// several times per coded bit: keep them an interpolation and two table
// reads.
//
// Both tables are compile-time data built by exact integer constructions
// (logit's here, scaled_log's in probability_domain.cpp); their bytes are
// charged to the memory ledger by RunContext as if obtained at start-up. Every value here is part of the archive
// format: the interpolation points are normative (not the formula they
// approximate), and no floating point may take part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorlix {

namespace probability_domain_detail {

// logistic at the stretched values -2048 + 128 * i, i = 0..32.
inline constexpr std::array<int32_t, 33> kLogisticPoints = {
    1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,  310,  488,  747,  1101, 1546, 2047,
    2549, 2994, 3348, 3607, 3785, 3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

}  // namespace probability_domain_detail

// Stretched value -> probability, for every int: clamps to 0 / 4095 beyond
// +-2047 and interpolates linearly (rounded) between the 33 points.
constexpr int logistic(int d) {
    if (d > 2047) return 4095;
    if (d < -2047) return 0;
    const int w = d & 127;
    const int i = (d >> 7) + 16;  // arithmetic shift: 0..31
    const auto& point = probability_domain_detail::kLogisticPoints;
    return (point[static_cast<size_t>(i)] * (128 - w) + point[static_cast<size_t>(i) + 1] * w + 64) >> 7;
}

// scaled_log(x) for x = 0..N-1, about 16 * log2(x): a running sum of
// 2^24-scaled series terms starting from 0xD80000 at x = 1; the accumulator
// stays below 2^32, so nothing wraps. A unit that needs a few values at
// compile time builds this prefix of the table.
template <size_t N>
constexpr std::array<uint8_t, N> scaled_log_values() {
    static_assert(N <= 65536);
    std::array<uint8_t, N> table{};
    uint32_t acc = 14155776;
    for (uint32_t j = 2; j < N; ++j) {
        acc += 774541002u / (2 * j - 1);
        table[j] = static_cast<uint8_t>(acc >> 24);
    }
    return table;
}

namespace probability_domain_detail {

// logit(p) is the smallest d in -2047..2047 with logistic(d) >= p; 4095,
// which no d reaches, maps to 2047.
constexpr std::array<int16_t, 4096> build_logit_table() {
    std::array<int16_t, 4096> table{};
    int next = 0;
    for (int d = -2047; d <= 2047; ++d) {
        const int v = logistic(d);
        for (int j = next; j <= v; ++j) table[static_cast<size_t>(j)] = static_cast<int16_t>(d);
        next = v + 1;
    }
    table[4095] = 2047;
    return table;
}

inline constexpr std::array<int16_t, 4096> kLogitTable = build_logit_table();

// scaled_log's whole table, built once in probability_domain.cpp: its
// construction is too long to repeat in every unit that reads it.
extern const std::array<uint8_t, 65536> kScaledLogTable;

}  // namespace probability_domain_detail

// Probability 0..4095 -> stretched value -2047..2047 (callers keep p in range).
inline int logit(int p) { return probability_domain_detail::kLogitTable[static_cast<size_t>(p)]; }

// x 0..65535 -> 0..255, about 16 * log2(x); 0 for 0 and 1.
inline int scaled_log(int x) { return probability_domain_detail::kScaledLogTable[static_cast<size_t>(x)]; }

}  // namespace vorlix
