// SPDX-License-Identifier: MIT
// DistanceModel: distances to the last zero byte, space and line end (see
// the header for how it fits the per-bit flow).
#include "model/distance_model.hpp"

#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

namespace {

int capped_distance(uint32_t position, int32_t marker) {
    const int32_t d = static_cast<int32_t>(position - static_cast<uint32_t>(marker));
    return d < 255 ? d : 255;
}

}  // namespace

DistanceModel::DistanceModel(RunContext& run)
    : run_(&run), hashes_(run, 3, level_table(run, 17)) {}

void DistanceModel::begin_byte() {
    const uint32_t position = run_->state.position;
    const uint32_t b1 = run_->history.back(1);
    const int32_t now = static_cast<int32_t>(position);
    if (b1 == 0) {
        zero_at_ = now;
    } else if (b1 == 32) {
        space_at_ = now;
    } else if (b1 == 255 || b1 == 13 || b1 == 10) {
        line_end_at_ = now;
    }
    distances_[0] = capped_distance(position, zero_at_);
    distances_[1] = capped_distance(position, space_at_);
    distances_[2] = capped_distance(position, line_end_at_);

    hashes_.set_context(b1 * 256 + static_cast<uint32_t>(distances_[0]));
    hashes_.set_context(b1 * 256 + static_cast<uint32_t>(distances_[1]));
    // A bitwise OR with the constant's low byte, not an addition.
    hashes_.set_context((b1 * 256 + 234567u) | static_cast<uint32_t>(distances_[2]));
}

template <bool Deferred>
void DistanceModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    if (s.bit_index == 0) begin_byte();
    hashes_.mix<Deferred>(mixer, s.partial_byte, s.bit_index, run_->history.back(1), s.bit);
}

template void DistanceModel::predict<false>(NeuralMixer&);
template void DistanceModel::predict<true>(NeuralMixer&);

}  // namespace vorlix
