// SPDX-License-Identifier: MIT
// ExecutableModel: opcode, ModRM and prefix contexts (see the header for how
// it fits the per-bit flow).
#include "model/executable_model.hpp"

#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

namespace {

// 0x67 address size, 0x66 operand size, 0x0F the two-byte opcode escape.
uint32_t prefix_flag(uint32_t z) {
    switch (z) {
    case 0x67: return 3;
    case 0x66: return 2;
    case 0x0F: return 1;
    default: return 0;
    }
}

}  // namespace

ExecutableModel::ExecutableModel(RunContext& run)
    : run_(&run), hashes_(run, kContextCount, level_table(run, 17)) {}

uint32_t ExecutableModel::opcode_context(int i, int extra) const {
    const HistoryBuffer& history = run_->history;
    const uint32_t k = static_cast<uint32_t>(i);
    const uint32_t prefix = 4 * prefix_flag(history.back(k + 3)) + prefix_flag(history.back(k + 2));
    const uint32_t op = history.back(k + 1);
    // At offset 0 the byte after the opcode is the one being coded.
    const uint32_t modrm = i > 0 ? history.back(k) & 0xC7u : 0;
    return static_cast<uint32_t>(extra) * (1u << 20) + modrm * (1u << 12) + op * 16 + prefix;
}

template <bool Deferred>
void ExecutableModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    const int b1 = run_->history.back(1);
    if (s.bit_index == 0) {
        for (int i = 0; i < kContextCount; ++i) hashes_.set_context(opcode_context(i, i > 4 ? b1 : 0));
    }
    hashes_.mix<Deferred>(mixer, s.partial_byte, s.bit_index, b1, s.bit);
}

template void ExecutableModel::predict<false>(NeuralMixer&);
template void ExecutableModel::predict<true>(NeuralMixer&);

}  // namespace vorlix
