// TEMPORARY stand-in until the real RecencyModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class RecencyModel {
public:
    explicit RecencyModel(RunContext&) {}
    void predict(NeuralMixer&) {}
};

}  // namespace vorlix
