// SPDX-License-Identifier: MIT
// What this processor offers the compressor's kernels, found once and fixed
// for the life of the process. The kernels of the mixer and of the context
// hash model's input arithmetic exist in a scalar reference and in one
// variant per instruction set; every variant gives the reference's results
// bit for bit, so the choice changes speed only, never an archive byte.
//
// Which variants are built is decided when the build is configured, from
// the target processor: the SSE2 and AVX2 files on x86-64 only, the NEON
// files on little-endian 64-bit Arm only, nothing but the scalar reference
// elsewhere. At run time the dispatchers ask best() which of the built ones
// to use. Setting VORLIX_KERNELS=scalar in the environment makes best() the
// scalar reference, so that the archives of that path can be checked on any
// machine; the setting is read once, with the processor's features.
#pragma once

namespace vorlix {

#if defined(VORLIX_KERNELS_X86_64) && !defined(__x86_64__)
#error "the x86-64 kernels are built for a compiler that does not target x86-64"
#endif
#if defined(VORLIX_KERNELS_NEON) && !(defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN))
#error "the NEON kernels are built for a compiler that does not target little-endian aarch64"
#endif

enum class KernelSet { SCALAR, SSE2, AVX2, NEON };

// The kernel sets this build holds, fastest last: always the scalar
// reference, then the instruction-set variants of the target processor.
#if defined(VORLIX_KERNELS_X86_64)
inline constexpr KernelSet kBuiltKernelSets[] = {KernelSet::SCALAR, KernelSet::SSE2, KernelSet::AVX2};
#elif defined(VORLIX_KERNELS_NEON)
inline constexpr KernelSet kBuiltKernelSets[] = {KernelSet::SCALAR, KernelSet::NEON};
#else
inline constexpr KernelSet kBuiltKernelSets[] = {KernelSet::SCALAR};
#endif

const char* kernel_set_name(KernelSet set);

struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;
    bool neon = false;
    bool scalar_forced = false;  // VORLIX_KERNELS=scalar

    // Whether the processor can execute the set (built or not); the scalar
    // reference runs everywhere.
    bool runs(KernelSet set) const;
    // The set the dispatchers use: the fastest built set the processor
    // runs, or the scalar reference when it is forced.
    KernelSet best() const;
};

// The features of this process's processor and the VORLIX_KERNELS setting,
// detected on the first call (thread-safe) and constant afterwards.
const CpuFeatures& cpu_features();

// The detection itself, with `kernels_setting` standing for the value of
// VORLIX_KERNELS (null when unset). Only "scalar" has a meaning; any other
// value leaves the choice to the processor.
CpuFeatures detect_cpu_features(const char* kernels_setting);

}  // namespace vorlix
