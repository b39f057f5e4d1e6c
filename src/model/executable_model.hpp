// TEMPORARY stand-in until the real ExecutableModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class ExecutableModel {
public:
    explicit ExecutableModel(RunContext&) {}
    void predict(NeuralMixer&) {}
};

}  // namespace vorlix
