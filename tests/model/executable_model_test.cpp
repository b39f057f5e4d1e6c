// SPDX-License-Identifier: MIT
#include "model/executable_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_harness.hpp"

namespace vorlix {
namespace {

using testing::ModelBench;
using testing::read_corpus_file;

// The history is set so that b1 is last[0], b2 last[1], and so on.
void set_recent_bytes(RunContext& run, const std::vector<int>& last) {
    run.state.position = 1000;
    for (size_t k = 0; k < last.size(); ++k) run.history.at(run.state.position - 1 - static_cast<uint32_t>(k)) =
        static_cast<uint8_t>(last[k]);
}

TEST(ExecutableModel, OpcodeContextsCombineOpcodeModrmAndPrefixes) {
    struct Case {
        const char* what;
        std::vector<int> last;  // b1, b2, ...
        int offset;
        int extra;
        uint32_t expected;
    };
    const Case cases[] = {
        // Offset 0: op = b1, prefix flags of b2 (low) and b3 (times 4), no ModRM.
        {"escape right before the opcode", {0x8B, 0x0F, 0x00}, 0, 0, 0x8B0 + 1},
        {"operand size two before", {0x8B, 0x00, 0x66}, 0, 0, 0x8B0 + 8},
        {"address size in both places", {0x8B, 0x67, 0x67}, 0, 0, 0x8B0 + 15},
        {"operand size, then escape", {0x8B, 0x0F, 0x66}, 0, 0, 0x8B0 + 9},
        {"ordinary bytes before", {0x8B, 0x65, 0x68}, 0, 0, 0x8B0},
        // Offset 1: op = b2, ModRM = b1 with its reg field (bits 3..5) cleared.
        {"modrm reg bits cleared", {0xFF, 0x89, 0x0F, 0x66}, 1, 0, 0xC7000 + 0x890 + 9},
        {"modrm without reg bits", {0xC5, 0x89, 0x00, 0x00}, 1, 0, 0xC5000 + 0x890},
        {"extra byte in bits 20..27", {0x38, 0x89, 0x00, 0x00}, 1, 0xAB, 0xAB00000 + 0x890},
        // Offset 11: op = b12, ModRM = b11, prefix flags of b13 and b14.
        {"offset 11", {0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7D, 0xE8, 0x67, 0x0F}, 11, 0x41, 0x4100000 + 0x45000 + 0xE80 + 7},
    };
    for (const Case& c : cases) {
        ModelBench bench(1);
        ExecutableModel model(bench.run);
        set_recent_bytes(bench.run, c.last);
        EXPECT_EQ(model.opcode_context(c.offset, c.extra), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vorlix
