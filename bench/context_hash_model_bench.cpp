// SPDX-License-Identifier: MIT
// Timing of the order-n ContextHashModel as the model set drives it: nine
// contexts (orders 0-6, 8 and 14 of the byte history) set at the first bit
// of every byte, and mix() on every bit, over the text of book1 with the
// level-5 table size (64 MiB). One iteration is one coded bit; the mixer
// only collects the 54 inputs (it is reset, never trained, so its cost
// stays out of the figure).
//
// Run: build/release/bench/vorlix_bench --benchmark_filter=ContextHashModel
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/test_data.hpp"
#include "core/run_context.hpp"
#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {
namespace {

void BM_ContextHashModelOrderContexts(benchmark::State& state) {
    const std::vector<uint8_t> text = testing::read_corpus_file("text/calgary/book1", 0, 1 << 20);
    if (text.empty()) {
        state.SkipWithError("book1 not found");
        return;
    }
    const int level = 5;
    RunContext run;
    ContextHashModel model(run, 9, int64_t{65536} << level << 5);
    NeuralMixer mixer(run, 64, 1, 2, 0);
    static constexpr int kOrders[9] = {0, 1, 2, 3, 4, 5, 6, 8, 14};
    uint32_t order_hash[15] = {};

    size_t position = 0;
    int bit_index = 0, partial_byte = 1, bit = 0, last_byte = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        if (bit_index == 0) {
            for (int i = 14; i >= 1; --i) order_hash[i] = order_hash[i - 1] * 257u + static_cast<uint32_t>(last_byte) + 1;
            for (int order : kOrders) model.set_context(order_hash[order]);
        }
        benchmark::DoNotOptimize(model.mix(mixer, partial_byte, bit_index, last_byte, bit));
        mixer.update();

        const int byte = text[position];
        bit = (byte >> (7 - bit_index)) & 1;
        partial_byte = partial_byte * 2 + bit;
        if (++bit_index == 8) {
            last_byte = byte;
            partial_byte = 1;
            bit_index = 0;
            ++bytes;
            if (++position == text.size()) position = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_ContextHashModelOrderContexts)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorlix
