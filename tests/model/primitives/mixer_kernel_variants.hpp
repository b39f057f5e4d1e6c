// Test helpers shared by the kernel and mixer tests: the kernel variants as
// test parameters, their names, and the skip for a processor without AVX2.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "model/primitives/mixer_kernels.hpp"

namespace vorlix {

inline void PrintTo(const MixerKernels& kernels, std::ostream* out) { *out << kernels.name; }

inline std::string kernel_variant_name(const ::testing::TestParamInfo<MixerKernels>& info) { return info.param.name; }

// A fixture over kernel variants that skips the AVX2 one where it cannot run.
class KernelVariantTest : public ::testing::TestWithParam<MixerKernels> {
protected:
    void SetUp() override {
        if (GetParam().weighted_sum == kAvx2MixerKernels.weighted_sum && !cpu_has_avx2())
            GTEST_SKIP() << "processor lacks AVX2";
    }
};

}  // namespace vorlix
