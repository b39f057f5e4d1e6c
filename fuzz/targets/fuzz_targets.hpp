// SPDX-License-Identifier: MIT
// The fuzz targets of vorlix, each a function of one input. They are built
// twice: into the libFuzzer executables under fuzz/, and into the normal test
// binary, which replays the seed corpora and every kept finding
// (fuzz/regressions) so that a fault found once stays fixed.
//
// Each target returns null when the program handled the input soundly (a
// FatalError for a bad archive is sound), or a text naming the broken
// promise. Memory faults and undefined behaviour are the sanitizers' to
// report. Inputs are cut to a few KB inside the targets so that every input
// costs about the same, whatever the fuzzer hands in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix::fuzz {

// Arbitrary bytes as an archive header; and a header written from a file
// list made of the input and read back, which must give that list.
const char* header_target(const uint8_t* data, size_t size);

// A valid header in front of a coded stream taken from the input, or coded
// from the input's bytes (then optionally damaged), extracted at level 0, 1,
// 4, 5 or 9: the decoded bytes reach every model and the block decoder.
const char* extract_target(const uint8_t* data, size_t size);

// The input's bytes as one or two files, compressed at level 1 or 5 and
// extracted again: every file must compare identical.
const char* round_trip_target(const uint8_t* data, size_t size);

// The input's bytes coded through the JPEG model and the picture model
// alone, as the model set drives them: their parsers and their promises.
const char* image_models_target(const uint8_t* data, size_t size);

// The input as an archive, extracted by the extract run into a temporary
// target that holds symbolic links to a directory and a file beside it
// (absolute, relative, dangling): nothing outside the target may change.
const char* planted_links_target(const uint8_t* data, size_t size);

// Any bytes as an archive's end: the trailer found there is refused or
// reads back as it would be written; records made from the input write
// and read back unchanged; a level-0 archive is tested, trailer and all.
const char* trailer_target(const uint8_t* data, size_t size);

// Any bytes as an archive read by the public streaming calls (listing,
// extraction to a sink, one named file) through a reader that can seek or
// not, under a memory limit: a result or an Error with a known code, never
// an unsafe name or a broken order in the sink, nothing decoded above the
// limit.
const char* streaming_target(const uint8_t* data, size_t size);

}  // namespace vorlix::fuzz
