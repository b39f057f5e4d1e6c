// SPDX-License-Identifier: MIT
// The walk every instruction-set variant of the mixer's list kernels shares:
// the listed weight sets are taken in groups of up to kWeightSetGroup (in
// list order), each group handed to the variant's kernel as an array of set
// pointers, with the kernel instantiated for the group's exact size so that
// its per-set accumulators stay in registers. Only the kernel differs from
// one instruction set to the next; the order of the groups is the list's, so
// a set listed twice is met twice, as the mixer's training wants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

inline constexpr int kWeightSetGroup = 8;

// Calls kernel.template operator()<K>(group, first) for each group: `group`
// holds the K sets' first weights, `first` is the list index of the group's
// first set (where its sums or errors are).
template <class Weight, class Kernel>
inline void for_each_weight_set_group(Weight* w, int stride, const int32_t* sets, int count, Kernel&& kernel) {
    static_assert(kWeightSetGroup == 8, "one case per group size below");
    for (int first = 0; count > 0; first += kWeightSetGroup) {
        const int k = count < kWeightSetGroup ? count : kWeightSetGroup;
        Weight* group[kWeightSetGroup];
        for (int j = 0; j < k; ++j) group[j] = w + static_cast<std::size_t>(sets[j]) * static_cast<std::size_t>(stride);
        switch (k) {
            case 1: kernel.template operator()<1>(group, first); break;
            case 2: kernel.template operator()<2>(group, first); break;
            case 3: kernel.template operator()<3>(group, first); break;
            case 4: kernel.template operator()<4>(group, first); break;
            case 5: kernel.template operator()<5>(group, first); break;
            case 6: kernel.template operator()<6>(group, first); break;
            case 7: kernel.template operator()<7>(group, first); break;
            default: kernel.template operator()<8>(group, first); break;
        }
        sets += k;
        count -= k;
    }
}

}  // namespace vorlix
