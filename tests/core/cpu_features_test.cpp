// SPDX-License-Identifier: MIT
// The CPU feature unit: what the VORLIX_KERNELS setting does to the choice,
// that the choice is always a set this build holds and the processor runs,
// and that the process-wide answer is the detection with the environment's
// setting.
#include "core/cpu_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace vorlix {
namespace {

// Tells whether this build contains the kernels of a set, whatever the processor can run.
bool built(KernelSet set) {
    return std::find(std::begin(kBuiltKernelSets), std::end(kBuiltKernelSets), set) != std::end(kBuiltKernelSets);
}

TEST(CpuFeatures, OnlyTheSettingScalarForcesTheScalarReference) {
    struct Case {
        const char* setting;
        bool forced;
    };
    // The match is exact: another case, a trailing space or the name of another set leaves the
    // choice to the detection.
    const Case cases[] = {
        {nullptr, false}, {"", false}, {"scalar", true}, {"Scalar", false}, {"scalar ", false}, {"avx2", false},
    };
    for (const Case& c : cases) {
        const CpuFeatures f = detect_cpu_features(c.setting);
        const char* shown = c.setting ? c.setting : "(unset)";
        EXPECT_EQ(f.scalar_forced, c.forced) << shown;
        if (c.forced) {
            EXPECT_EQ(f.best(), KernelSet::SCALAR) << shown;
        }
        // These two hold for every setting, so even an unrecognised one must end in a set that can
        // be called here.
        EXPECT_TRUE(built(f.best())) << shown;
        EXPECT_TRUE(f.runs(f.best())) << shown;
    }
}

TEST(CpuFeatures, BestIsTheFastestBuiltSetTheProcessorRuns) {
    // Passing null keeps the environment out of this test; with scalar forced, the comparisons
    // with the fastest set below would not hold.
    const CpuFeatures f = detect_cpu_features(nullptr);
    EXPECT_TRUE(f.runs(KernelSet::SCALAR));
    KernelSet fastest = KernelSet::SCALAR;
    // The last set that runs wins, so this relies on kBuiltKernelSets being listed from slowest to
    // fastest. A new set has to be inserted at its place in that order.
    for (const KernelSet set : kBuiltKernelSets)
        if (f.runs(set)) fastest = set;
    EXPECT_EQ(f.best(), fastest);
#if defined(__x86_64__)
    EXPECT_TRUE(f.sse2) << "every x86-64 has SSE2";
    EXPECT_FALSE(f.neon);
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN)
    EXPECT_TRUE(f.neon) << "every aarch64 has Advanced SIMD";
    EXPECT_FALSE(f.sse2 || f.avx2);
#else
    EXPECT_FALSE(f.sse2 || f.avx2 || f.neon);
#endif
#if defined(VORLIX_KERNELS_X86_64)
    // SSE2 belongs to the x86-64 baseline, so a build with these kernels has no reason to fall
    // back to the scalar set.
    EXPECT_NE(f.best(), KernelSet::SCALAR) << "an x86-64 build has the SSE2 kernels at least";
#elif defined(VORLIX_KERNELS_NEON)
    EXPECT_EQ(f.best(), KernelSet::NEON);
#endif
}

TEST(CpuFeatures, TheProcessWideAnswerIsTheDetectionWithTheEnvironmentsSetting) {
    // Reading the same variable as the process-wide detection lets the test pass whether or not
    // the run forces the scalar set.
    const CpuFeatures expected = detect_cpu_features(std::getenv("VORLIX_KERNELS"));
    const CpuFeatures& f = cpu_features();
    // Equal addresses show that both calls return one shared object rather than equal copies.
    EXPECT_EQ(&f, &cpu_features()) << "detected once";
    EXPECT_EQ(f.sse2, expected.sse2);
    EXPECT_EQ(f.avx2, expected.avx2);
    EXPECT_EQ(f.neon, expected.neon);
    EXPECT_EQ(f.scalar_forced, expected.scalar_forced);
    EXPECT_EQ(f.best(), expected.best());
}

TEST(CpuFeatures, EverySetHasItsName) {
    // This name is also the one value that VORLIX_KERNELS accepts for forcing the set.
    EXPECT_STREQ(kernel_set_name(KernelSet::SCALAR), "scalar");
    EXPECT_STREQ(kernel_set_name(KernelSet::SSE2), "sse2");
    EXPECT_STREQ(kernel_set_name(KernelSet::AVX2), "avx2");
    EXPECT_STREQ(kernel_set_name(KernelSet::NEON), "neon");
}

}  // namespace
}  // namespace vorlix
