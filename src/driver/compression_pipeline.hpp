// SPDX-License-Identifier: MIT
// CompressionPipeline: compression with the models on a thread of their
// own. When compressing, every bit is known before it is coded and nothing
// the models compute or learn reads the mixer, the estimators or the coder;
// so a worker runs the model set ahead of the coder, in a context of its
// own (state, history, random generator: the same values, written in the
// same order as a single-threaded run writes them), and records every bit's
// mixer inputs and selections. Of the context hash models it makes only the
// bucket pass (the serial part: its random steps come in mixing order); the
// counters and their inputs follow on the calling thread from the pass's
// records (deferred_counters.hpp), which keeps the two threads' shares near
// even. With three threads the counters and their inputs have a thread of
// their own between the two, which completes each bit's record (every
// input stored) for the mixer. The calling thread keeps everything else:
// the input files, the mixer, the estimators, the coder, every console
// line and every error. Archives are therefore the single-threaded ones
// byte for byte.
//
// Bytes travel in batches through a ring of a few batches; each side waits
// for the other by blocking on a condition variable, never by spinning (a
// batch is a few milliseconds of work, so the hand-over costs nothing
// measurable). What the worker raises (out of memory, any exception) is
// carried to the calling thread and raised there when the coder reaches the
// batch in which it happened, after every earlier byte has been coded, as a
// single-threaded run would; image reports and progress likewise appear at
// the byte where a single-threaded run shows them.
//
// drain() codes every byte handed in so far: its owner calls it before it
// prints or reads anything whose order matters (each file's closing line,
// a transform's failure line, the next segment's transform), so that the
// console and the memory ledger see the same sequence as without threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory_ledger.hpp"
#include "core/run_context.hpp"
#include "driver/archive_coder.hpp"
#include "driver/console.hpp"
#include "model/image/image_report.hpp"
#include "model/mixer_stage.hpp"

namespace vorlix {

class ModelSet;

class CompressionPipeline {
public:
    // Bytes per batch (8 bits each) and batches in the ring. A deeper ring
    // rides out the moments one thread is held off (a shared machine); much
    // larger batches measured slower (the records a batch holds outgrow the
    // processor's own cache before the coder reads them).
    static constexpr int kBatchBytes = 128;
    static constexpr int kBatches = 8;

    // `run` is the run's context, with its history already sized; the coder
    // is the run's one coder, whose predictor then takes its mixed
    // predictions from this pipeline (and whose image receiver gets the
    // worker's reports). `threads` is 2 (the models' thread, then the
    // counters and the mixer on the calling thread) or 3 (the counters on a
    // thread of their own). Starts the workers.
    CompressionPipeline(RunContext& run, ArithmeticCoder& coder, const Console& console, int threads);
    // Stops and joins the workers (also when an error passes).
    ~CompressionPipeline();
    CompressionPipeline(const CompressionPipeline&) = delete;
    CompressionPipeline& operator=(const CompressionPipeline&) = delete;

    // Codes byte c, in order, once the models have seen it. A counter of 0
    // or more is the progress counter a single-threaded run shows before the
    // byte (show_progress); -1 for a byte that shows none.
    void encode_byte(int c, int64_t counter);

    // Codes every byte handed in; raises what the worker raised.
    void drain();

    // The memory the pipeline holds beyond the tables a single-threaded run
    // charges: the ring (with three threads, the completed records too), the
    // worker's own context and the gathering mixer.
    int64_t added_bytes() const;

private:
    struct ReportAt {
        int byte;
        ImageReport report;
    };
    // A batch passes through the states in this order; COUNTED only with
    // three threads.
    enum class BatchState { FREE, FILLED, MODELLED, COUNTED };
    // Each batch on lines of its own: the threads work on different batches
    // at once.
    struct alignas(64) Batch {
        BatchState state = BatchState::FREE;
        int count = 0;
        uint8_t bytes[kBatchBytes];
        int64_t counters[kBatchBytes];  // the progress counter shown before each byte, or -1
        std::unique_ptr<uint8_t[]> records;  // the bits' packed records (mixer_stage.hpp)
        std::unique_ptr<uint8_t[]> completed;  // with three threads: the records with every input
        std::vector<ReportAt> reports;
        std::exception_ptr error;
        int error_byte = 0;  // where the worker was when it raised `error`
    };

    void submit();
    void code_oldest();
    void work();
    void model_batch(Batch& batch);
    void count();
    void stop_workers();
    // Sets the batch's state and wakes the thread that waits for it.
    void hand_on(Batch& batch, BatchState state, std::condition_variable& waiter);
    // A worker's wait for the batch to reach `state`; false once the
    // pipeline stops.
    bool wait_for(Batch& batch, BatchState state, std::condition_variable& wake);
    static void complete_batch(Batch& batch);
    static void receive_report(void* pipeline, const ImageReport& report);

    ArithmeticCoder* coder_;
    Console console_;
    MixerStage mixer_stage_;

    // Charged with what only the pipeline holds (not the run's figure).
    MemoryLedger added_;
    TableCharge ring_charge_;
    std::unique_ptr<RunContext> worker_run_;
    int64_t worker_base_ = 0;
    std::unique_ptr<ModelSet> worker_models_;
    DeferredCounterLog deferred_log_;  // the worker's
    Batch* modelling_ = nullptr;  // the worker's batch, for its reports
    int modelling_byte_ = 0;

    Batch ring_[kBatches];
    int fill_ = 0;       // the batch the calling thread fills
    int code_ = 0;       // the oldest batch handed in, coded next
    int in_flight_ = 0;  // batches handed in, not yet coded

    std::mutex mutex_;
    std::condition_variable filled_;    // the models' thread waits on it
    std::condition_variable modelled_;  // the counters' thread waits on it (with two threads, the calling thread)
    std::condition_variable counted_;   // with three threads the calling thread waits on it
    bool stop_ = false;
    const bool three_ = false;  // the counters on a thread of their own
    std::thread worker_;
    std::thread counter_;
};

// How many threads a compression run at `level` uses when asked for
// `requested` (0: the run's choice, see kPipelineByDefault; 1: no
// pipeline; an explicit count is taken at any level, for every file). The
// pipeline has at most kPipelineThreads threads: more run as that many.
// With kPipelineByDefault the run's choice from level kFirstPipelinedLevel
// on is one thread per processor the process may run on, up to
// kPipelineThreads, and then only if the files ahead make the pipeline pay
// (pipeline_pays).
inline constexpr bool kPipelineByDefault = true;
inline constexpr int kFirstPipelinedLevel = 4;
inline constexpr int kPipelineThreads = 3;
struct CompressionThreads {
    int count = 1;
    bool only_where_they_pay = false;
};
CompressionThreads compression_threads(int requested, int level);

// Whether a run over files of these sizes gains from the pipeline. Each
// file ends with the pipeline drained (its closing line shows its coded
// size), which costs two hand-overs and the ring's depth of bytes coded
// without overlap; a run pays for that only where its files are large on
// average (kPipelinedAverageBytes: files of 4 KiB measured 1.37x on two
// cores, of 1 KiB about even, of 10-190 bytes 0.90x).
inline constexpr int64_t kPipelinedAverageBytes = 4 * 1024;
bool pipeline_pays(const int32_t* sizes, int count);

}  // namespace vorlix
