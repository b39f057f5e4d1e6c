// SPDX-License-Identifier: MIT
// The picture model: which headers it recognises (and the message each
// prints), exactly which bytes it models, and how it behaves on malformed or
// overlapping headers. Real files from the corpus, fed bit by bit.
#include "model/image/picture_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/image_messages.hpp"
#include "support/captured_output.hpp"
#include "support/model_harness.hpp"

namespace vorlix {
namespace {

struct PictureRun {
    std::string messages;
    std::vector<int> returned;  // per byte: the row width returned for its bits
    std::vector<int> inputs;    // per byte: inputs added for its last bit
};

// The 5-byte block header that precedes every file's data in the coded
// stream: recognition must not depend on where a file starts.
const std::vector<uint8_t> kBlockHeader = {0, 0, 0, 0x10, 0};

PictureRun run_picture_model(const std::vector<uint8_t>& data, int level = 1) {
    testing::TestRun t(level);
    testing::CapturedOutput sink;
    NeuralMixer mixer(t.run, 64, 1, 1, 0);
    PictureModel model(t.run, image_reports_printed_on(*sink.get()));
    PictureRun out;
    out.returned.assign(data.size(), 0);
    out.inputs.assign(data.size(), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        for (int k = 7; k >= 0; --k) {
            testing::advance_coding_state(t.run, (data[i] >> k) & 1);
            mixer.update();
            const int w = model.predict(mixer);
            // This call predicts a bit of the byte at `position`.
            const size_t p = t.run.state.position;
            if (p < data.size()) {
                out.returned[p] = w;
                out.inputs[p] = mixer.added_count();
            }
        }
    }
    out.messages = sink.text();
    return out;
}

std::vector<uint8_t> with_block_header(std::vector<uint8_t> file, size_t trailing = 0) {
    std::vector<uint8_t> data = kBlockHeader;
    data.insert(data.end(), file.begin(), file.end());
    data.insert(data.end(), trailing, 0x55);
    return data;
}

TEST(PictureModel, HeadersPrintTheirDimensions) {
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"image/hopper_emboss.bmp", "BMP 128x128 "},
        // The width is rounded up to a multiple of 4 pixels.
        {"image/rgb24_width127.bmp", "BMP 128x64 "},
        {"image/owl.bmp", "BMP 1192x670 "},
        {"image/hopper_rgb.tif", "TIFF 128x128x3 "},
        // Too wide to model: recognised, but nothing is printed.
        {"bad/huge_dimensions.bmp", ""},
        // Compressed TIFFs (compression 7) and a directory cut off by the file's end.
        {"bad/broken1.tif", ""},
        {"bad/broken2.tif", ""},
        {"bad/broken3.tif", ""},
        // A progressive JPEG is neither.
        {"image/progressive.jpg", ""},
    };
    for (const Case& c : cases) {
        // Recognition happens within the first 204 bytes of a file.
        const PictureRun r = run_picture_model(with_block_header(testing::read_corpus_file(c.file, 0, 4096)));
        EXPECT_EQ(r.messages, c.message) << c.file;
    }
}

// For a BMP the modelled bytes are the pixel data after the 54 header bytes
// and one byte beyond (the byte at image_end is included); for a TIFF they
// run from 200 bytes after the signature to width x height x samples bytes
// after it. The very first byte of the stream is modelled too (image_end
// starts at 0) but with row width 0, so it stays on the general path.
TEST(PictureModel, ModelsExactlyThePixelStretch) {
    struct Case {
        const char* file;
        size_t first;  // offsets within the file
        size_t last;
        int row_width;
    };
    const Case cases[] = {
        {"image/hopper_emboss.bmp", 54, 54 + 128 * 3 * 128, 384},
        {"image/rgb24_width127.bmp", 54, 54 + 128 * 3 * 64, 384},
        {"image/hopper_rgb.tif", 4 + 200, 4 + 128 * 128 * 3, 384},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = with_block_header(testing::read_corpus_file(c.file), 64);
        const PictureRun r = run_picture_model(data);
        const size_t first = kBlockHeader.size() + c.first, last = kBlockHeader.size() + c.last;
        ASSERT_LT(last, data.size()) << c.file;
        EXPECT_EQ(r.returned[0], 0) << c.file;
        EXPECT_EQ(r.inputs[0], 6) << c.file << ": the six counter tables, no pixel contexts yet";
        for (size_t p = 1; p < data.size(); ++p) {
            const bool active = p >= first && p <= last;
            ASSERT_EQ(r.returned[p], active ? c.row_width : 0) << c.file << " byte " << p;
            ASSERT_EQ(r.inputs[p], active ? PictureModel::kMixerInputs : 0) << c.file << " byte " << p;
        }
    }
}

// A TIFF signature inside an active image: when its directory is examined
// the row width drops to 0; the directory is rejected (compressed), but the
// earlier image still lies ahead, so the message is printed with the values
// read and the model keeps adding inputs while returning 0.
TEST(PictureModel, RejectedTiffInsideAnActiveImageLeavesItActiveWithRowWidthZero) {
    std::vector<uint8_t> bmp = testing::read_corpus_file("image/hopper_emboss.bmp");
    const std::vector<uint8_t> tiff = testing::read_corpus_file("bad/broken2.tif");
    const size_t at = 1000;
    std::copy(tiff.begin(), tiff.end(), bmp.begin() + at);
    const PictureRun r = run_picture_model(with_block_header(bmp));
    EXPECT_EQ(r.messages, "BMP 128x128 TIFF 300x225x3 ");
    const size_t examined = kBlockHeader.size() + at + 4 + 200;
    EXPECT_EQ(r.returned[examined - 1], 384);
    EXPECT_EQ(r.returned[examined], 0);
    EXPECT_EQ(r.inputs[examined], PictureModel::kMixerInputs);
    EXPECT_EQ(r.inputs[examined + 1000], PictureModel::kMixerInputs);
}

// Header fields that decide recognition, each changed in a real BMP.
TEST(PictureModel, BmpHeaderFields) {
    struct Case {
        const char* what;
        size_t offset;  // of a little-endian 32-bit field
        int32_t value;
        const char* message;
        int active_bytes;  // of the first 4096 bytes of the file
    };
    const int all = 4096 - 54;
    const Case cases[] = {
        {"unchanged", 18, 128, "BMP 128x128 ", all},
        {"pixel data offset not 54 (a palette)", 10, 54 + 1024, "", 0},
        {"information header not 40 bytes", 14, 108, "", 0},
        {"compressed", 30, 1, "", 0},
        {"width of 1 pixel: rows of 4 pixels", 18, 1, "BMP 4x128 ", 12 * 128 + 1},
        {"negative height (top-down rows)", 22, -128, "BMP 128x-128 ", 0},
        // Too large to model: nothing printed, active for one byte only.
        {"height of 65536 rows", 22, 65536, "", 1},
        {"width of 65536 pixels", 18, 65536, "", 1},
    };
    const std::vector<uint8_t> original = testing::read_corpus_file("image/hopper_emboss.bmp", 0, 4096);
    for (const Case& c : cases) {
        std::vector<uint8_t> file = original;
        for (int k = 0; k < 4; ++k) file[c.offset + k] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * k));
        const PictureRun r = run_picture_model(with_block_header(file));
        EXPECT_EQ(r.messages, c.message) << c.what;
        int active = 0;
        for (int w : r.returned) active += w > 0;
        EXPECT_EQ(active, c.active_bytes) << c.what;
    }
}

}  // namespace
}  // namespace vorlix
