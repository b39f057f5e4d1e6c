// SPDX-License-Identifier: MIT
// The input arithmetic of the context hash model: once per bit, the values
// its pass over the contexts recorded (ContextInputLanes, one lane per
// context in mixing order) become six mixer inputs per context. It runs for
// about a hundred contexts per bit at the higher levels, so it has a SIMD
// variant per instruction set, side by side over many contexts with a
// transpose into the mixer's order.
//
// Every variant must give exactly the scalar reference's inputs and count,
// because the inputs are part of the archive format. For context i, with all
// arithmetic on 16-bit lanes wrapping, q = probability >> 4 (logical),
// rest = 255 - q, st = stretched >> 2 (arithmetic), and `ones` / `zeros`
// all-one masks if the state's history holds no zeros / no ones (flags[i]):
//   input 0  the run input: magnitude run[i] if the run byte agrees with the
//            bits so far of the byte (((run_byte | 256) >> (7 - bit_index))
//            xor (partial_byte << 1) is 0 or 1), with the sign of the run
//            byte's coming bit (that xor: 1 positive, 0 negative); else 0
//   input 1  st
//   input 2  q - rest
//   input 3  (st & ones) - (st & zeros)
//   input 4  (q & ones) - (rest & zeros)
//   input 5  (q & zeros) - (rest & ones)
// The kernels return how many of the contexts have a non-empty history (a
// state other than 0: flag kKnown).
//
// A kernel writes exactly 6 * count inputs from `inputs` on and nothing
// beyond them (the next model's inputs and the mixer's padding follow). It
// may read the lanes after the last context up to a multiple of 16: whatever
// they hold reaches no input and no count.
//
// The SSE2 and AVX2 variants live in context_inputs_sse2.cpp and
// context_inputs_avx2.cpp (built for x86-64 only), the NEON variant in
// context_inputs_neon.cpp (aarch64); best_context_inputs_kernel() returns
// the one the CPU feature unit chooses.
#pragma once

#include <cstdint>

#include "core/cpu_features.hpp"

namespace vorlix {

struct alignas(32) ContextInputLanes {
    static constexpr int kMaxContexts = 64;
    int16_t run[kMaxContexts];          // the run input's magnitude
    int16_t run_byte[kMaxContexts];     // 0..255
    int16_t probability[kMaxContexts];  // of the counter read, 12 bits
    int16_t stretched[kMaxContexts];    // logit(probability)
    // What the bit-history state read says, in a form the kernels take
    // apart with two shifts per mask: the bits of each field are all set or
    // all clear.
    static constexpr uint16_t kOnlyOnes = 0x00FF;   // its history holds no zeros
    static constexpr uint16_t kOnlyZeros = 0x7F00;  // no ones (both for the empty state)
    static constexpr uint16_t kKnown = 0x8000;      // not the empty state
    uint16_t flags[kMaxContexts];
};

// count 0..kMaxContexts contexts, bit_index 0..7, partial_byte the coming
// bit's node (the bits so far behind a leading 1).
using ContextInputsKernel = int (*)(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                                    int16_t* inputs);

// The definition written out context by context.
int context_inputs_scalar(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                          int16_t* inputs);
#if defined(VORLIX_KERNELS_X86_64)
int context_inputs_sse2(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                        int16_t* inputs);
// Callable only where the processor has AVX2.
int context_inputs_avx2(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                        int16_t* inputs);
#endif
#if defined(VORLIX_KERNELS_NEON)
int context_inputs_neon(const ContextInputLanes& lanes, int count, int bit_index, uint32_t partial_byte,
                        int16_t* inputs);
#endif

// The variant of a kernel set, or null when this build does not hold it.
ContextInputsKernel context_inputs_kernel_for(KernelSet set);

// The variant the CPU feature unit chooses; asked once by each model.
ContextInputsKernel best_context_inputs_kernel();

}  // namespace vorlix
