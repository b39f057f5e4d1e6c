// SPDX-License-Identifier: MIT
// Fuzz target: extraction of arbitrary coded streams. An archive from
// anywhere must never crash the extractor or corrupt its memory, however its
// stream decodes: into block headers of any type and length (zero, negative,
// far beyond the file), EXE sub-headers of any size, and bytes that the JPEG,
// BMP and TIFF parsers inside the models take for image headers.
//
// Input layout: byte 0 chooses the level (low 4 bits) and the form of the
// stream (the rest), byte 1 the number of files (1 to 3), then two bytes per
// file give its size (at most 2 KB, and all together at most twice the
// payload and 16 bytes, so that an input costs in proportion to its length),
// then, for a damaged stream, two bytes of position and one of mask; the rest
// is the payload.
// The stream behind the (always valid) header is, by form:
// - raw: the payload itself, as an archive from outside would hold it;
// - coded: the payload coded byte by byte at the level, so that the decoded
//   bytes are exactly the payload and the fuzzer steers what the block
//   decoder and the models see; the decoder must give the payload back;
// - damaged: as coded, with one byte of the coded stream changed.
// Raw and damaged streams go through the driver's extractor, comparing with
// an empty file, so that truncation is reported on its path.
#include <string>

#include "core/fatal_error.hpp"
#include "core/run_context.hpp"
#include "driver/archive_coder.hpp"
#include "driver/archive_header.hpp"
#include "driver/file_extractor.hpp"
#include "targets/fuzz_targets.hpp"
#include "targets/memory_file.hpp"
#include "targets/table_shift.hpp"
#include "transform/block_decoder.hpp"

namespace vorlix::fuzz {

namespace {

// Under the address sanitizer an input costs mostly the start-up of its
// models, twice for a coded stream (coder and decoder): about 0.1 s at level
// 1, 0.2 s at level 5, but 1.2 s at level 9, whose 3.6 GB of tables have
// their shadow memory poisoned when they are released. Level 9 shares the
// models of level 5 with larger tables, so it gets one choice in sixteen;
// level 0, which runs no model, is nearly free.
constexpr int kLevels[16] = {0, 0, 0, 0, 1, 1, 1, 1, 4, 4, 4, 5, 5, 5, 5, 9};
constexpr int32_t kMaxFileSize = 2048;
constexpr size_t kMaxPayload = 8192;

enum class Form { RAW, CODED, DAMAGED };

struct Plan {
    int level = 0;
    int table_shift = 0;
    Form form = Form::RAW;
    int file_count = 0;
    int32_t sizes[3] = {0, 0, 0};
    size_t damage_at = 0;
    uint8_t damage_mask = 0;
    const uint8_t* payload = nullptr;
    size_t payload_size = 0;
};

// False when the input is too short to say what to do.
bool read_plan(const uint8_t* data, size_t size, Plan& plan) {
    size_t at = 0;
    auto next = [&](uint8_t& byte) {
        if (at >= size) return false;
        byte = data[at++];
        return true;
    };
    uint8_t b = 0, lo = 0;
    if (!next(b)) return false;
    plan.level = kLevels[b & 15];
    plan.form = static_cast<Form>((b >> 4) % 3);
    if (!next(b)) return false;
    plan.file_count = 1 + b % 3;
    for (int k = 0; k < plan.file_count; ++k) {
        if (!next(b) || !next(lo)) return false;
        plan.sizes[k] = (b << 8 | lo) % (kMaxFileSize + 1);
    }
    if (plan.form == Form::DAMAGED) {
        if (!next(b) || !next(lo)) return false;
        plan.damage_at = static_cast<size_t>(b << 8 | lo);
        if (!next(b)) return false;
        plan.damage_mask = b ? b : 0x80;
    }
    plan.payload = data + at;
    plan.payload_size = size - at < kMaxPayload ? size - at : kMaxPayload;
    // Every decoded byte costs the models' time, and a stream of a few bytes
    // can decode into kilobytes: the files together are held to twice the
    // payload and 16 bytes (a stream of random bytes decodes into about as
    // many), so that an input costs in proportion to its length.
    const int32_t bound = static_cast<int32_t>((2 * plan.payload_size + 16) / static_cast<size_t>(plan.file_count));
    for (int k = 0; k < plan.file_count; ++k)
        if (plan.sizes[k] > bound) plan.sizes[k] = bound;
    return true;
}

std::string header_of(const Plan& plan) {
    std::string header = "vorlix -" + std::to_string(plan.level) + "\r\n";
    for (int k = 0; k < plan.file_count; ++k)
        header += std::to_string(plan.sizes[k]) + "\tf" + std::to_string(k) + "\r\n";
    return header + "\x1a";
}

// Codes the payload as the data stream of an archive, as a compress run
// would code the blocks of its files.
std::string coded_stream(const Plan& plan) {
    MemoryFile file;
    RunContext run;
    run.scale_tables_for_fuzzing(plan.table_shift);
    run.state.compression_level = plan.level;
    run.history.resize(level_table(run, 19));
    ArithmeticCoder coder(run, CoderMode::COMPRESS, file.stream());
    for (size_t k = 0; k < plan.payload_size; ++k) coder.encode_byte(plan.payload[k]);
    coder.flush();
    return file.contents();
}

// The coder as the block decoder's source, checking that the bytes it
// decodes are the ones that were coded.
struct CheckedSource {
    int decode_byte() {
        const int c = coder->decode_byte();
        if (read < expected_size && c != expected[read]) mismatch = true;
        ++read;
        return c;
    }
    bool exhausted() const { return coder->exhausted(); }

    ArithmeticCoder* coder;
    const uint8_t* expected;
    size_t expected_size;
    size_t read = 0;
    bool mismatch = false;
};

const char* extract(const Plan& plan, const std::string& archive_bytes) {
    MemoryFile archive(archive_bytes);
    RunContext run;
    run.scale_tables_for_fuzzing(plan.table_shift);
    TextBuffer header_text(run.ledger);
    FileList files(run.ledger);
    HeaderReading header{};
    try {
        header = read_archive_header(archive.stream(), "fuzz", header_text, files, NullOutput().get());
    } catch (const FatalError&) {
        return "the target's own header was refused";
    }
    if (!header.terminated || header.level != plan.level || files.count != plan.file_count)
        return "the target's own header read back wrong";
    run.state.compression_level = header.level;
    run.history.resize(level_table(run, 19));
    ArithmeticCoder coder(run, CoderMode::EXTRACT, archive.stream());
    BlockDecoder decoder;

    if (plan.form == Form::CODED) {
        CheckedSource source{&coder, plan.payload, plan.payload_size};
        for (int k = 0; k < files.count; ++k) {
            for (int32_t i = 0; i < files.sizes[k] && !source.exhausted(); ++i) decoder.next_byte(source);
            if (source.mismatch) return "the decoder did not give back the bytes that were coded";
        }
        return nullptr;
    }
    NullOutput quiet;
    const Console console{quiet.get(), quiet.get(), nullptr};
    FileExtractor extractor(coder, decoder, console, "fuzz");
    MemoryFile empty;
    try {
        for (int k = 0; k < files.count; ++k) {
            std::FILE* existing = std::fopen(empty.path(), "rb");
            if (!existing) return "the empty file could not be opened again";
            const bool same = extractor.compare(existing, files.names[k], files.sizes[k]) == FileOutcome::IDENTICAL;
            if (same && files.sizes[k] > 0) return "a file compared identical with an empty one";
        }
    } catch (const FatalError& error) {
        if (error.text.find("archive is truncated at file") == std::string::npos)
            return "extraction ended with a message other than truncation";
        if (!coder.exhausted()) return "extraction ended before the stream did";
    }
    return nullptr;
}

}  // namespace

const char* extract_target(const uint8_t* data, size_t size) {
    Plan plan;
    if (!read_plan(data, size, plan)) return nullptr;
    plan.table_shift = table_shift();
    std::string archive = header_of(plan);
    if (plan.form == Form::RAW) {
        archive.append(reinterpret_cast<const char*>(plan.payload), plan.payload_size);
    } else {
        std::string stream = coded_stream(plan);
        if (plan.form == Form::DAMAGED && !stream.empty())
            stream[plan.damage_at % stream.size()] = static_cast<char>(stream[plan.damage_at % stream.size()] ^ plan.damage_mask);
        archive += stream;
    }
    return extract(plan, archive);
}

}  // namespace vorlix::fuzz
