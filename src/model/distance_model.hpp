// TEMPORARY stand-in until the real DistanceModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class DistanceModel {
public:
    explicit DistanceModel(RunContext&) {}
    void predict(NeuralMixer&) {}
};

}  // namespace vorlix
