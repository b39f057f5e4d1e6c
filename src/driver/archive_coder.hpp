// SPDX-License-Identifier: MIT
// The coder of the archive's data stream: the arithmetic coder driven by the
// bit predictor, which runs every model. The coder itself knows only "a
// predictor"; this is where the program chooses its one.
#pragma once

#include "coder/arithmetic_coder.hpp"
#include "model/bit_predictor.hpp"

namespace vorlix {

using ArithmeticCoder = BasicArithmeticCoder<BitPredictor>;

}  // namespace vorlix
