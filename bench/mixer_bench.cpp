// SPDX-License-Identifier: MIT
// Timings of the mixer kernels (scalar reference, SSE2, AVX2, NEON) on the main
// mixer's shape, and of a whole per-bit mixer cycle, as a baseline for speed
// work. The main mixer has 800 inputs (at most 684 added per bit), 3088
// weight sets and 7 selectors: per coded bit it runs 7 dot products and 7
// training steps over the added inputs, plus the 8-input second layer.
//
// Run: build/release/bench/vorlix_bench --benchmark_filter=Mixer
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/test_data.hpp"
#include "core/run_context.hpp"
#include "core/tracked_array.hpp"
#include "model/primitives/mixer_kernels.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {
namespace {

constexpr int kMainInputs = 800;
constexpr int kMainSets = 3088;
constexpr int kMainSelectors = 7;

// The variant of the set, or null (and the benchmark skipped) where this
// build does not hold it or the processor cannot run it.
const MixerKernels* runnable(benchmark::State& state, KernelSet set) {
    const MixerKernels* kernels = mixer_kernels_for(set);
    if (kernels == nullptr || !cpu_features().runs(set)) {
        state.SkipWithError("kernel set not built or not runnable here");
        return nullptr;
    }
    return kernels;
}

void fill_stretched(int16_t* v, int n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> stretched(-2047, 2047);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(stretched(random));
}

// Seven weight sets of the main mixer's width, side by side as in the
// mixer's weight array; state.range(0) inputs are in use.
struct KernelFixture {
    MemoryLedger ledger;
    TrackedArray<int16_t, 16> inputs{ledger, kMainInputs};
    TrackedArray<int16_t, 32> weights{ledger, int64_t{kMainInputs} * kMainSelectors};
    KernelFixture() {
        fill_stretched(inputs.data(), kMainInputs, 1);
        fill_stretched(weights.data(), kMainInputs * kMainSelectors, 2);
    }
    int16_t* set(int k) { return weights.data() + k * kMainInputs; }
};

void BM_MixerWeightedSum(benchmark::State& state, KernelSet set) {
    const MixerKernels* found = runnable(state, set);
    if (found == nullptr) return;
    const MixerKernels& kernels = *found;
    KernelFixture f;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int k = 0; k < kMainSelectors; ++k) benchmark::DoNotOptimize(kernels.weighted_sum(f.inputs.data(), f.set(k), n));
    }
    state.SetItemsProcessed(state.iterations() * kMainSelectors * n);
}

void BM_MixerAdjustWeights(benchmark::State& state, KernelSet set) {
    const MixerKernels* found = runnable(state, set);
    if (found == nullptr) return;
    const MixerKernels& kernels = *found;
    KernelFixture f;
    const int n = static_cast<int>(state.range(0));
    int err = 28672;
    for (auto _ : state) {
        // Alternating signs keep the weights away from saturation.
        err = -err;
        for (int k = 0; k < kMainSelectors; ++k) kernels.adjust_weights(f.inputs.data(), f.set(k), n, err >> (k & 3));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMainSelectors * n);
}

// The list forms on the same seven sets: what the mixer runs per bit.
constexpr int32_t kSevenSets[kMainSelectors] = {0, 1, 2, 3, 4, 5, 6};

void BM_MixerWeightedSums(benchmark::State& state, KernelSet set) {
    const MixerKernels* found = runnable(state, set);
    if (found == nullptr) return;
    const MixerKernels& kernels = *found;
    KernelFixture f;
    const int n = static_cast<int>(state.range(0));
    int32_t sums[kMainSelectors];
    for (auto _ : state) {
        kernels.weighted_sums(f.inputs.data(), f.weights.data(), kMainInputs, kSevenSets, kMainSelectors, n, sums);
        benchmark::DoNotOptimize(sums);
    }
    state.SetItemsProcessed(state.iterations() * kMainSelectors * n);
}

void BM_MixerAdjustWeightSets(benchmark::State& state, KernelSet set) {
    const MixerKernels* found = runnable(state, set);
    if (found == nullptr) return;
    const MixerKernels& kernels = *found;
    KernelFixture f;
    const int n = static_cast<int>(state.range(0));
    int32_t errs[kMainSelectors];
    int err = 28672;
    for (auto _ : state) {
        err = -err;
        for (int k = 0; k < kMainSelectors; ++k) errs[k] = err >> (k & 3);
        kernels.adjust_weight_sets(f.inputs.data(), f.weights.data(), kMainInputs, kSevenSets, errs, kMainSelectors, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMainSelectors * n);
}

// The bits and selections of a real stream: the first 64 KiB of book1,
// with the main mixer's seven selector ranges (264, 256, 256, 256, 256,
// 256, 1536) filled from the byte context as the model set does.
struct BitStream {
    struct Bit {
        uint8_t bit;
        uint16_t contexts[kMainSelectors];
    };
    std::vector<Bit> bits;

    BitStream() {
        const std::vector<uint8_t> bytes = testing::read_corpus_file("text/calgary/book1", 0, 65536);
        uint32_t b1 = 0, b2 = 0, b3 = 0;
        for (uint8_t byte : bytes) {
            int c0 = 1;
            for (int bi = 0; bi < 8; ++bi) {
                Bit b;
                int x = bi == 0 ? (b1 & 0xF0) + 4 * (b2 / 64) + (b3 / 128)
                                : ((c0 << (8 - bi)) & 0xC0) + 8 * (32 * (bi > 5 ? 5 : bi) + b2 / 32) + b1 / 32;
                const int values[kMainSelectors] = {static_cast<int>(b1) + 8, c0, 64 * (b1 == b2) + 8 * static_cast<int>(b1 / 32),
                                                    static_cast<int>(b2), static_cast<int>(b3), 0, x};
                for (int j = 0; j < kMainSelectors; ++j) b.contexts[j] = static_cast<uint16_t>(values[j]);
                b.bit = static_cast<uint8_t>((byte >> (7 - bi)) & 1);
                c0 = c0 * 2 + b.bit;
                bits.push_back(b);
            }
            b3 = b2;
            b2 = b1;
            b1 = byte;
        }
    }
};

// One coded bit of the main mixer: update, 684 inputs, 7 selections,
// predict (with the second layer), on the whole 3088-set weight array.
void BM_MixerCycle(benchmark::State& state, KernelSet set) {
    const MixerKernels* found = runnable(state, set);
    if (found == nullptr) return;
    const MixerKernels& kernels = *found;
    static const BitStream stream;
    if (stream.bits.empty()) {
        state.SkipWithError("book1 not found");
        return;
    }
    constexpr int kAdded = 684;
    static constexpr int kRanges[kMainSelectors] = {264, 256, 256, 256, 256, 256, 1536};
    RunContext run;
    NeuralMixer mixer(run, kMainInputs, kMainSets, kMainSelectors, 128);
    mixer.use_kernels(kernels);
    std::vector<int16_t> inputs(kAdded * 64);
    fill_stretched(inputs.data(), static_cast<int>(inputs.size()), 3);
    size_t next = 0;
    for (auto _ : state) {
        const BitStream::Bit& b = stream.bits[next];
        mixer.update();
        const int16_t* x = inputs.data() + (next % 64) * kAdded;
        for (int i = 0; i < kAdded; ++i) mixer.add(x[i]);
        for (int j = 0; j < kMainSelectors; ++j) mixer.select(b.contexts[j], kRanges[j]);
        benchmark::DoNotOptimize(mixer.predict());
        run.state.bit = b.bit;
        if (++next == stream.bits.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

#define VORLIX_KERNEL_BENCH(function)                                                  \
    BENCHMARK_CAPTURE(function, scalar, KernelSet::SCALAR)->Arg(684)->Arg(800); \
    BENCHMARK_CAPTURE(function, sse2, KernelSet::SSE2)->Arg(684)->Arg(800);     \
    BENCHMARK_CAPTURE(function, avx2, KernelSet::AVX2)->Arg(684)->Arg(800);     \
    BENCHMARK_CAPTURE(function, neon, KernelSet::NEON)->Arg(684)->Arg(800)

VORLIX_KERNEL_BENCH(BM_MixerWeightedSum);
VORLIX_KERNEL_BENCH(BM_MixerAdjustWeights);
VORLIX_KERNEL_BENCH(BM_MixerWeightedSums);
VORLIX_KERNEL_BENCH(BM_MixerAdjustWeightSets);
BENCHMARK_CAPTURE(BM_MixerCycle, scalar, KernelSet::SCALAR);
BENCHMARK_CAPTURE(BM_MixerCycle, sse2, KernelSet::SSE2);
BENCHMARK_CAPTURE(BM_MixerCycle, avx2, KernelSet::AVX2);
BENCHMARK_CAPTURE(BM_MixerCycle, neon, KernelSet::NEON);

}  // namespace
}  // namespace vorlix
