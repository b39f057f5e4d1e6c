// TEMPORARY stand-in until the real IndirectModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class IndirectModel {
public:
    explicit IndirectModel(RunContext&) {}
    void predict(NeuralMixer&, int, int) {}
};

}  // namespace vorlix
