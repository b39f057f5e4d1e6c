// SPDX-License-Identifier: MIT
// The scalar reference of the context hash model's input arithmetic, written
// to follow its definition (context_inputs.hpp) one context at a time, and
// the dispatcher that picks the variant the models use. The SIMD variants
// are tested against this reference: change it only together with the
// golden archives.
#include "model/primitives/context_inputs.hpp"

namespace vorlix {

int context_inputs_scalar(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                          int16_t* inputs) {
    // Everything is computed on 16-bit lanes: wrap each result as they do.
    auto lane = [](uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); };
    int known = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t run_byte = static_cast<uint16_t>(lanes.run_byte[i]);
        const uint32_t differ = static_cast<uint16_t>((run_byte | 256u) >> (7 - bit_index)) ^
                                static_cast<uint16_t>(partial_byte << 1);
        const uint32_t magnitude = static_cast<uint16_t>(lanes.run[i]);
        const uint32_t run_input = (differ & ~1u) != 0 ? 0u : (differ & 1u) != 0 ? magnitude : 0u - magnitude;

        const uint32_t q = static_cast<uint16_t>(lanes.probability[i]) >> 4;
        const uint32_t rest = 255u - q;
        const uint32_t st = static_cast<uint32_t>(lanes.stretched[i] >> 2);
        const uint32_t flags = lanes.flags[i];
        const uint32_t ones = flags & ContextInputLanes::kOnlyOnes ? 0xFFFFFFFFu : 0u;
        const uint32_t zeros = flags & ContextInputLanes::kOnlyZeros ? 0xFFFFFFFFu : 0u;
        int16_t* const x = inputs + 6 * i;
        x[0] = lane(run_input);
        x[1] = lane(st);
        x[2] = lane(q - rest);
        x[3] = lane((st & ones) - (st & zeros));
        x[4] = lane((q & ones) - (rest & zeros));
        x[5] = lane((q & zeros) - (rest & ones));
        known += (flags & ContextInputLanes::kKnown) != 0;
    }
    return known;
}

ContextInputsKernel context_inputs_kernel_for(KernelSet set) {
    switch (set) {
        case KernelSet::SCALAR: return context_inputs_scalar;
#if defined(VORLIX_KERNELS_X86_64)
        case KernelSet::SSE2: return context_inputs_sse2;
        case KernelSet::AVX2: return context_inputs_avx2;
#endif
#if defined(VORLIX_KERNELS_NEON)
        case KernelSet::NEON: return context_inputs_neon;
#endif
        default: return nullptr;
    }
}

ContextInputsKernel best_context_inputs_kernel() {
    // Each model asks once, at construction, and keeps the pointer; the
    // choice is the CPU feature unit's constant, so no state is held here.
    return context_inputs_kernel_for(cpu_features().best());
}

}  // namespace vorlix
