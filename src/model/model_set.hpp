// SPDX-License-Identifier: MIT
// ModelSet: the per-bit orchestration of every context model. The bit
// predictor calls predict() once per coded bit, after the coding state has
// been advanced by that bit. It follows the block headers inside the coded
// byte stream to know the block type, trains the main mixer, lets the JPEG,
// match and picture models add their inputs, chooses the JPEG, picture or
// general path, runs the order-n contexts, the run tables and (at levels 4
// and above) the further general models, selects the mixer's weight sets and
// returns the mixed probability of a 1 (0..4095).
//
// The order of every input and selection is part of the archive format.
// Every object is created at the first call, with the compression level then
// in force; the level-4 models at their own first call. Nothing is reset.
#pragma once

#include <cstdint>
#include <memory>

#include "core/run_context.hpp"
#include "model/image/image_report.hpp"

namespace vorlix {

class NeuralMixer;
class MemoryLedger;
class ContextHashModel;
template <int W>
class ChecksumHashTable;
class JpegModel;
class MatchModel;
class PictureModel;
class SparseModel;
class DistanceModel;
class BilevelImageModel;
class RecencyModel;
class WordModel;
class IndirectModel;
class ExecutableModel;

class ModelSet {
public:
    // The image models' reports go to `image_reports`.
    ModelSet(RunContext& run, ImageReports image_reports);
    // A model set whose mixer only gathers (see gather()): the mixer's arrays
    // are charged to `mixer_ledger`, for they stand in for the ones of the
    // mixer that really mixes, which its owner charges to the run.
    ModelSet(RunContext& run, MemoryLedger& mixer_ledger, ImageReports image_reports);
    ~ModelSet();
    ModelSet(const ModelSet&) = delete;
    ModelSet& operator=(const ModelSet&) = delete;

    // Learns the bit just coded everywhere and returns the prediction for the next.
    int predict();
    // The same steps without the mixer's training and mixing: the inputs and
    // selections of the next bit are left in the mixer returned, to be
    // mixed elsewhere (NeuralMixer::load) before the next call. The models
    // never read the mixer's output, so they learn exactly as with predict().
    const NeuralMixer& gather();

    // Builds now, in the order the first bit would build them, every model
    // the first bit builds, so that their memory is obtained before any
    // output exists (a run that cannot have it ends before it starts). Only
    // the executable-code model still waits for the first executable block.
    void prepare();

    int block_type() const { return block_type_; }

    // The main mixer as start() builds it, its arrays charged to `ledger`.
    static std::unique_ptr<NeuralMixer> build_mixer(RunContext& run, MemoryLedger& ledger);
    static constexpr int kMixerInputs = 800;
    static constexpr int kMixerSelectors = 7;

private:
    using RunTable = ChecksumHashTable<4>;

    void start();
    void begin_bit();
    // Deferred: gather()'s form (the context hash models' bucket pass only).
    template <bool Deferred>
    void add_inputs();
    void track_block();
    void select_jpeg_path(int c0, int b1);
    void select_picture_path(int width, int c0);
    template <bool Deferred>
    void predict_general(int match_log);
    void set_order_contexts();
    void advance_run_tables();
    static void prefetch_run_group(const RunTable& table, uint32_t h);

    RunContext* run_;
    MemoryLedger* mixer_ledger_;

    // Created at the first call, in this order.
    std::unique_ptr<ContextHashModel> orders_;
    std::unique_ptr<RunTable> run_tables_[3];
    std::unique_ptr<NeuralMixer> mixer_;

    std::unique_ptr<JpegModel> jpeg_;
    std::unique_ptr<MatchModel> match_;
    std::unique_ptr<PictureModel> picture_;

    // Level 4 and above, created at their first general-path bit.
    std::unique_ptr<SparseModel> sparse_;
    std::unique_ptr<DistanceModel> distance_;
    std::unique_ptr<BilevelImageModel> bilevel_;
    std::unique_ptr<RecencyModel> recency_;
    std::unique_ptr<WordModel> word_;
    std::unique_ptr<IndirectModel> indirect_;
    std::unique_ptr<ExecutableModel> executable_;

    int level_ = 0;
    int block_type_ = 0;
    int32_t block_remaining_ = 0;
    uint32_t order_hash_[15] = {};
    int picture_bit_phase_ = 0;
    ImageReports image_reports_;  // where the image models' reports go
};

}  // namespace vorlix
