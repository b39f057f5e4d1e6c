// SPDX-License-Identifier: MIT
// Fuzz target: compression followed by extraction. Whatever a file holds,
// its archive must extract to exactly that file. The bytes pass the block
// segmenter (JPEG and executable-code detection), the address transform and
// the verification that falls back to a plain block where the transform does
// not come back exactly; then every model on both sides.
//
// Input layout: byte 0 chooses the level (1 to 5) and whether the contents are one
// file or two (the second file continues the first's model state and block
// decoder, as in any archive of several files); for two files, bytes 1 and 2
// give the split point. The rest, at most 4 KB, is the contents. Both runs use
// the driver's own per-file compressor and extractor; the extractor compares
// with the original file, so "identical" is the driver's own verdict.
#include <string>
#include <vector>

#include "core/fatal_error.hpp"
#include "core/run_context.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "driver/file_compressor.hpp"
#include "driver/file_extractor.hpp"
#include "targets/fuzz_targets.hpp"
#include "targets/memory_file.hpp"
#include "targets/table_shift.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix::fuzz {

namespace {

constexpr size_t kMaxContents = 4096;

const char* compress(int level, int table_shift, std::vector<MemoryFile*>& inputs, MemoryFile& archive) {
    std::string list;
    for (size_t k = 0; k < inputs.size(); ++k)
        list += std::to_string(inputs[k]->contents().size()) + "\tf" + std::to_string(k) + "\r\n";
    RunContext run;
    run.scale_tables_for_fuzzing(table_shift);
    run.state.compression_level = level;
    write_archive_header(archive.stream(), level, list.c_str());
    run.history.resize(level_table(run, 19));
    ArithmeticCoder coder(run, CoderMode::COMPRESS, archive.stream());
    BlockDecoder decoder;
    NullOutput quiet;
    const Console console{quiet.get(), quiet.get(), nullptr};
    FileCompressor compressor(run, coder, decoder, archive.stream(), console);
    try {
        for (MemoryFile* input : inputs)
            if (!compressor.compress(input->path(), static_cast<int32_t>(input->contents().size())))
                return "a file that did not change was reported as shrunk";
    } catch (const FatalError&) {
        return "compression failed";
    }
    coder.flush();
    if (std::fflush(archive.stream()) != 0) return "the archive could not be written";
    return nullptr;
}

const char* extract(int level, int table_shift, std::vector<MemoryFile*>& inputs, MemoryFile& archive) {
    MemoryFile copy(archive.contents());
    RunContext run;
    run.scale_tables_for_fuzzing(table_shift);
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    NullOutput quiet;
    const Console console{quiet.get(), quiet.get(), nullptr};
    try {
        const HeaderReading header = read_archive_header(copy.stream(), "fuzz", header_text, files, console.out);
        if (!header.terminated || header.level != level || files.count != static_cast<int>(inputs.size()))
            return "the header read back wrong";
        run.state.compression_level = level;
        run.history.resize(level_table(run, 19));
        ArithmeticCoder coder(run, CoderMode::EXTRACT, copy.stream());
        BlockDecoder decoder;
        FileExtractor extractor(coder, decoder, console, "fuzz");
        for (int k = 0; k < files.count; ++k) {
            std::FILE* original = std::fopen(inputs[static_cast<size_t>(k)]->path(), "rb");
            if (!original) return "the original could not be opened again";
            if (extractor.compare(original, files.names[k], files.sizes[k]) != FileOutcome::IDENTICAL)
                return "an extracted file differs from the original";
        }
    } catch (const FatalError&) {
        return "extraction of a complete archive failed";
    }
    return nullptr;
}

}  // namespace

const char* round_trip_target(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    const int level = 1 + (data[0] >> 2) % 5;
    const bool two_files = data[0] & 2;
    size_t at = 1;
    size_t split = 0;
    if (two_files) {
        if (size < 3) return nullptr;
        split = static_cast<size_t>(data[1] << 8 | data[2]);
        at = 3;
    }
    const size_t length = size - at < kMaxContents ? size - at : kMaxContents;
    const uint8_t* contents = data + at;
    if (two_files) split %= length + 1;

    MemoryFile first(contents, two_files ? split : length);
    MemoryFile second(contents + split, two_files ? length - split : 0);
    std::vector<MemoryFile*> inputs = {&first};
    if (two_files) inputs.push_back(&second);
    MemoryFile archive;
    const int shift = table_shift();
    if (const char* fault = compress(level, shift, inputs, archive)) return fault;
    return extract(level, shift, inputs, archive);
}

}  // namespace vorlix::fuzz
