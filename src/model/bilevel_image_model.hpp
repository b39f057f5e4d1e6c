// TEMPORARY stand-in until the real BilevelImageModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class BilevelImageModel {
public:
    explicit BilevelImageModel(RunContext&) {}
    void predict(NeuralMixer&) {}
};

}  // namespace vorlix
