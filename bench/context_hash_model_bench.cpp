// Timing of the ContextHashModel on a realistic stream: the model set's
// order-n shape (9 contexts of orders 0..6, 8 and 14, 2^26 bytes of buckets
// as at level 5) over the first 256 KiB of a text file, every bit mixed
// through a small mixer that trains on the bit as the predictor's would.
// The figure of interest is bytes per second of the model's per-bit work.
//
// Run: build/release/bench/vorlix_bench --benchmark_filter=ContextHashModel
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {
namespace {

std::vector<uint8_t> text_sample(size_t limit) {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../tests/data/corpus/text/calgary/book1";
    std::vector<uint8_t> data(limit);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    data.resize(std::fread(data.data(), 1, limit, f));
    std::fclose(f);
    return data;
}

void BM_ContextHashModelOrderN(benchmark::State& state) {
    const std::vector<uint8_t> data = text_sample(256 * 1024);
    if (data.empty()) {
        state.SkipWithError("text sample not found");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        RunContext run;
        NeuralMixer mixer(run, 9 * 6, 1, 1, 1 << 14);
        ContextHashModel model(run, 9, int64_t{1} << 26);
        uint32_t order_hash[15] = {};
        int last_byte = 0;
        CodingState& st = run.state;
        state.ResumeTiming();
        for (uint8_t byte : data) {
            for (int j = 0; j < 8; ++j) {
                if (j == 0) {
                    for (int i = 14; i > 0; --i) order_hash[i] = order_hash[i - 1] * 257u + static_cast<uint32_t>(last_byte) + 1u;
                    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 14}) model.set_context(order_hash[i]);
                }
                mixer.update();
                benchmark::DoNotOptimize(model.mix(mixer, st.partial_byte, st.bit_index, last_byte, st.bit));
                mixer.select(0, 1);
                benchmark::DoNotOptimize(mixer.predict());
                st.bit = (byte >> (7 - j)) & 1;
                st.partial_byte = st.partial_byte * 2 + st.bit;
                st.bit_index = (j + 1) & 7;
            }
            st.partial_byte = 1;
            last_byte = byte;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

BENCHMARK(BM_ContextHashModelOrderN)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix
