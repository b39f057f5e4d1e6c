// TEMPORARY stand-in until the real SparseModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class SparseModel {
public:
    explicit SparseModel(RunContext&) {}
    void predict(NeuralMixer&, int, int) {}
};

}  // namespace vorlix
