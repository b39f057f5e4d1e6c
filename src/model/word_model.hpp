// TEMPORARY stand-in until the real WordModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class WordModel {
public:
    explicit WordModel(RunContext&) {}
    void predict(NeuralMixer&) {}
};

}  // namespace vorlix
