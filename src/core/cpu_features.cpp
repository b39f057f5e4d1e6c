// SPDX-License-Identifier: MIT
// Processor detection for the kernel dispatchers (see cpu_features.hpp).
// x86-64 always has SSE2 and may have AVX2, which the processor reports;
// little-endian aarch64 always has NEON (Advanced SIMD is part of the
// architecture's base).
#include "core/cpu_features.hpp"

#include <cstdlib>
#include <cstring>

namespace vorlix {

const char* kernel_set_name(KernelSet set) {
    switch (set) {
        case KernelSet::SSE2: return "sse2";
        case KernelSet::AVX2: return "avx2";
        case KernelSet::NEON: return "neon";
        case KernelSet::SCALAR: break;
    }
    return "scalar";
}

bool CpuFeatures::runs(KernelSet set) const {
    switch (set) {
        case KernelSet::SSE2: return sse2;
        case KernelSet::AVX2: return avx2;
        case KernelSet::NEON: return neon;
        case KernelSet::SCALAR: break;
    }
    return true;
}

KernelSet CpuFeatures::best() const {
    if (scalar_forced) return KernelSet::SCALAR;
    KernelSet chosen = KernelSet::SCALAR;
    for (const KernelSet set : kBuiltKernelSets)
        if (runs(set)) chosen = set;
    return chosen;
}

CpuFeatures detect_cpu_features(const char* kernels_setting) {
    CpuFeatures f;
#if defined(__x86_64__)
    __builtin_cpu_init();
    f.sse2 = true;
    f.avx2 = __builtin_cpu_supports("avx2");
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
    f.neon = true;
#endif
    f.scalar_forced = kernels_setting != nullptr && std::strcmp(kernels_setting, "scalar") == 0;
    return f;
}

const CpuFeatures& cpu_features() {
    // A constant of the process, not run state: computed once, on first use
    // (the initialisation of a local static is thread-safe), never changed.
    static const CpuFeatures features = detect_cpu_features(std::getenv("VORLIX_KERNELS"));
    return features;
}

}  // namespace vorlix
