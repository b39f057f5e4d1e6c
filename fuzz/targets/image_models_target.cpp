// SPDX-License-Identifier: MIT
// Fuzz target: the image parsers inside the models, alone. The JPEG model
// and the picture model read headers, Huffman tables and scan data from the
// bytes being coded, wherever they occur; an archive from outside decodes to
// whatever bytes it likes, so every parse must stay within its tables. The
// extraction target reaches these parsers too, but each of its inputs builds
// every model twice; here the bytes go through just these two models and one
// small mixer, bit by bit as the model set drives them, some twenty times
// faster.
//
// Input layout: byte 0 chooses level 1 or 5 (the sizes of the models'
// tables); the rest, at most 8 KB, are the coded bytes. Besides the
// sanitizers' checks, the models' promises to the model set are checked on
// every bit: the JPEG model adds at most one input and only when it answers
// 1, and gives one answer for all eight bits of a byte; the picture model
// adds its 54 inputs or none (but the first byte of a run), and answers 0
// when it adds none.
#include "core/coding_state_advance.hpp"
#include "core/run_context.hpp"
#include "model/image/jpeg_model.hpp"
#include "model/image/picture_model.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "targets/fuzz_targets.hpp"
#include "targets/memory_file.hpp"
#include "targets/table_shift.hpp"

namespace vorlix::fuzz {

namespace {

constexpr size_t kMaxBytes = 8192;
constexpr int kPictureInputs = 54;

}  // namespace

const char* image_models_target(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    RunContext run;
    run.scale_tables_for_fuzzing(table_shift());
    run.state.compression_level = data[0] & 1 ? 5 : 1;
    run.history.resize(level_table(run, 19));
    // Inputs: the constant, the JPEG model's one, the picture model's 54.
    NeuralMixer mixer(run, 64, 3 * 8, 2, 128);
    JpegModel jpeg(run, ImageReports{});  // reports dropped
    PictureModel picture(run, ImageReports{});
    const size_t length = size - 1 < kMaxBytes ? size - 1 : kMaxBytes;
    CodingState& s = run.state;
    int byte_answer = 0;
    for (size_t k = 0; k < length; ++k) {
        for (int i = 7; i >= 0; --i) {
            s.bit = (data[1 + k] >> i) & 1;
            advance_coding_state(s, run.history);

            mixer.update();
            mixer.add(256);
            const int before_jpeg = mixer.added_count();
            const int jpeg_answer = jpeg.predict(mixer);
            const int jpeg_inputs = mixer.added_count() - before_jpeg;
            if (jpeg_inputs > 1 || (jpeg_inputs == 1 && jpeg_answer != 1)) return "JPEG model added inputs it did not claim";
            if (jpeg_answer != 0 && jpeg_answer != 1) return "JPEG model answered other than 0 or 1";
            if (s.bit_index == 0) byte_answer = jpeg_answer;
            if (jpeg_answer != byte_answer) return "JPEG model changed its answer within a byte";
            const int before_picture = mixer.added_count();
            const int width = picture.predict(mixer);
            const int picture_inputs = mixer.added_count() - before_picture;
            // (The first byte of a run is modelled before any context was set:
            // only the six table inputs then.)
            const bool first_byte = s.position == 0 && picture_inputs == 6;
            if (picture_inputs != 0 && picture_inputs != kPictureInputs && !first_byte)
                return "picture model added a partial set of inputs";
            if (picture_inputs == 0 && width != 0) return "picture model claimed a byte without inputs";
            mixer.select(jpeg_answer ? 1 : width > 0 ? 2 : 0, 3);
            mixer.select(s.bit_index, 8);
            const int p = mixer.predict();
            if (p < 0 || p > 4095) return "mixer output out of range";
        }
    }
    return nullptr;
}

}  // namespace vorlix::fuzz
