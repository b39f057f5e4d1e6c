// SPDX-License-Identifier: MIT
// PictureModel: recognises uncompressed BMP and little-endian TIFF images by
// their headers as the bytes pass through the history, and while such an
// image is being coded predicts each byte from the neighbouring pixels
// (3 bytes per pixel, rows of `row_width` bytes). It is called on every coded
// bit whatever the block type; while an image is active it adds 54 inputs
// and returns `row_width`, which puts the model set on its picture path.
//
// Header fields are trusted beyond the few tests made here: nonsensical
// values only change which bytes are modelled, and every read goes through
// the history ring or a masked table, so no value can reach outside a table.
// Each image found is reported (image_report.hpp) in compression and
// extraction alike.
#pragma once

#include <cstdint>
#include <memory>

#include "core/run_context.hpp"
#include "model/image/image_report.hpp"
#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/direct_counter_table.hpp"
#include "model/primitives/neural_mixer.hpp"

namespace vorlix {

class PictureModel {
public:
    // The pixel-context table is sized by the compression level in force
    // now. Each image whose header it accepts goes to `reports`.
    PictureModel(RunContext& run, ImageReports reports);

    // The most inputs predict() adds for one bit: one per counter table and
    // the pixel contexts'.
    static constexpr int kMixerInputs = 6 + 8 * ContextHashModel::kInputsPerContext;

    // Adds 54 inputs and returns the row width while an image is active;
    // otherwise adds nothing and returns 0.
    // Deferred: the models' thread's form under compression over threads
    // (see ContextHashModel::mix).
    template <bool Deferred = false>
    int predict(NeuralMixer& mixer);

private:
    void find_bmp_header(int32_t p);
    void find_tiff_header(int32_t p);
    void examine_tiff_directory(int32_t p);
    void set_contexts(int32_t p);

    uint8_t byte_at(int32_t x) const { return run_->history.at(static_cast<uint32_t>(x)); }
    int32_t le16_at(int32_t x) const;
    int32_t le32_at(int32_t x) const;

    RunContext* run_;
    int32_t image_end_ = 0;
    int32_t row_width_ = 0;
    int32_t tiff_start_ = 0;
    DirectCounterTable neighbours_;       // (U + L) / 2
    DirectCounterTable gradient_;         // (U + L - UL) / 2
    DirectCounterTable left_slope_;       // (2L - LL) / 2
    DirectCounterTable up_slope_;         // (2U - UU) / 2
    DirectCounterTable right_gradient_;   // (U + L - UR) / 2
    DirectCounterTable spread_;           // spread and sum of the four neighbours
    ContextHashModel pixels_;
    ImageReports reports_;
};

}  // namespace vorlix
