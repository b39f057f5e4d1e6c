// TEMPORARY stand-in until the real JpegModel is merged: adds no inputs.
#pragma once

#include "model/primitives/neural_mixer.hpp"
#include "model/primitives/run_context.hpp"

namespace vorlix {

class JpegModel {
public:
    explicit JpegModel(RunContext&) {}
    int predict(NeuralMixer&) { return 0; }
};

}  // namespace vorlix
