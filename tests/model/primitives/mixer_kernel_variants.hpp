// SPDX-License-Identifier: MIT
// Test helpers shared by the kernel and mixer tests: the kernel variants this
// build holds as test parameters, their names, and the skip for a variant
// the processor cannot run (AVX2 on an x86-64 without it).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/cpu_features.hpp"
#include "model/primitives/mixer_kernels.hpp"

namespace vorlix {

inline void PrintTo(const MixerKernels& kernels, std::ostream* out) { *out << kernel_set_name(kernels.set); }

inline std::string kernel_variant_name(const ::testing::TestParamInfo<MixerKernels>& info) {
    return kernel_set_name(info.param.set);
}

// Every variant this build holds, the scalar reference first; with
// `with_scalar` false only the instruction-set variants, which are held
// against the reference (none on a processor without any).
inline std::vector<MixerKernels> built_mixer_kernels(bool with_scalar) {
    std::vector<MixerKernels> variants;
    for (const KernelSet set : kBuiltKernelSets)
        if (with_scalar || set != KernelSet::SCALAR) variants.push_back(*mixer_kernels_for(set));
    return variants;
}

// A fixture over kernel variants that skips one the processor cannot run.
class KernelVariantTest : public ::testing::TestWithParam<MixerKernels> {
protected:
    void SetUp() override {
        if (!cpu_features().runs(GetParam().set))
            GTEST_SKIP() << "processor lacks " << kernel_set_name(GetParam().set);
    }
};

}  // namespace vorlix
