// SPDX-License-Identifier: MIT
// CompressionPipeline: the ring of batches, the worker's loop, and the
// replay of each batch's progress and image reports on the calling thread
// (see compression_pipeline.hpp).
#include "driver/compression_pipeline.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <new>

#include "core/coding_state_advance.hpp"
#include "core/fatal_error.hpp"
#include "model/model_set.hpp"

namespace vorlix {

namespace {

constexpr int64_t kBitsPerBatch = int64_t{CompressionPipeline::kBatchBytes} * 8;
constexpr int64_t kRingBytes = CompressionPipeline::kBatches * kBitsPerBatch * gathered_record::kMaxBytes;
constexpr int64_t kCompletedRingBytes = CompressionPipeline::kBatches * kBitsPerBatch * gathered_record::kMaxCompletedBytes;

// The worker is started with every signal blocked, so that an interrupt is
// handled by the calling thread exactly as without the pipeline (the
// temporary archive's cleanup, then the default action).
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

CompressionPipeline::CompressionPipeline(RunContext& run, ArithmeticCoder& coder, const Console& console, int threads)
    : coder_(&coder),
      console_(console),
      mixer_stage_(run),
      ring_charge_(added_, threads >= 3 ? kRingBytes + kCompletedRingBytes : kRingBytes),
      three_(threads >= 3) {
    for (Batch& batch : ring_) {
        batch.records.reset(new (std::nothrow) uint8_t[kBitsPerBatch * gathered_record::kMaxBytes]);
        if (!batch.records) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        if (three_) {
            batch.completed.reset(new (std::nothrow) uint8_t[kBitsPerBatch * gathered_record::kMaxCompletedBytes]);
            if (!batch.completed) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
        }
        batch.reports.reserve(4);
    }
    // The worker's context starts as the run's does: the same level, table
    // scale and history size. Its own history, generator and domain tables
    // are the pipeline's; every table the models build from now on is
    // charged to the run as well, as if the run had built it.
    worker_run_ = std::make_unique<RunContext>();
    RunContext& w = *worker_run_;
    w.state = run.state;
    w.scale_tables_for_fuzzing(run.table_shift());
    w.threads = 1;
    w.history.resize(run.history.size());
    w.deferred_counters = &deferred_log_;
    // Its own history, generator and domain tables are what its ledger
    // holds before it passes charges on.
    worker_base_ = w.ledger.in_use();
    w.ledger.forward_to(&run.ledger);
    worker_models_ = std::make_unique<ModelSet>(w, added_, ImageReports{&CompressionPipeline::receive_report, this});
    {
        const SignalsBlocked blocked;
        worker_ = std::thread([this] { work(); });
        if (three_) {
            try {
                counter_ = std::thread([this] { count(); });
            } catch (...) {
                stop_workers();
                throw;
            }
        }
    }
    coder.predictor().take_mixed_from(&mixer_stage_);
}

CompressionPipeline::~CompressionPipeline() {
    stop_workers();
}

void CompressionPipeline::stop_workers() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    filled_.notify_all();
    modelled_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (counter_.joinable()) counter_.join();
}

int64_t CompressionPipeline::added_bytes() const {
    return added_.peak() + worker_base_;
}

void CompressionPipeline::encode_byte(int c, int64_t counter) {
    Batch& batch = ring_[fill_];
    batch.counters[batch.count] = counter;
    batch.bytes[batch.count++] = static_cast<uint8_t>(c);
    if (batch.count == kBatchBytes) submit();
}

void CompressionPipeline::hand_on(Batch& batch, BatchState state, std::condition_variable& waiter) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        batch.state = state;
    }
    waiter.notify_one();
}

bool CompressionPipeline::wait_for(Batch& batch, BatchState state, std::condition_variable& wake) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake.wait(lock, [&] { return stop_ || batch.state == state; });
    return !stop_;
}

void CompressionPipeline::submit() {
    hand_on(ring_[fill_], BatchState::FILLED, filled_);
    fill_ = (fill_ + 1) % kBatches;
    if (++in_flight_ == kBatches) code_oldest();
}

void CompressionPipeline::drain() {
    if (ring_[fill_].count > 0) submit();
    while (in_flight_ > 0) code_oldest();
}

void CompressionPipeline::code_oldest() {
    Batch& batch = ring_[code_];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (three_)
            counted_.wait(lock, [&] { return batch.state == BatchState::COUNTED; });
        else
            modelled_.wait(lock, [&] { return batch.state == BatchState::MODELLED; });
    }
    // A batch the worker could not finish shows what a single-threaded run
    // shows up to the byte where it failed, then fails the same way.
    const int end = batch.error ? batch.error_byte + 1 : batch.count;
    mixer_stage_.follow(three_ ? batch.completed.get() : batch.records.get());
    size_t report = 0;
    for (int i = 0; i < end; ++i) {
        if (batch.counters[i] >= 0) show_progress(console_, batch.counters[i]);
        if (!batch.error) coder_->encode_byte(batch.bytes[i]);
        for (; report < batch.reports.size() && batch.reports[report].byte == i; ++report)
            coder_->predictor().image_reports()(batch.reports[report].report);
    }
    if (batch.error) std::rethrow_exception(batch.error);
    batch.reports.clear();
    batch.count = 0;
    {
        // Nobody waits for a free batch: the calling thread fills it next.
        const std::lock_guard<std::mutex> lock(mutex_);
        batch.state = BatchState::FREE;
    }
    code_ = (code_ + 1) % kBatches;
    --in_flight_;
}

void CompressionPipeline::work() {
    for (int next = 0;; next = (next + 1) % kBatches) {
        Batch& batch = ring_[next];
        if (!wait_for(batch, BatchState::FILLED, filled_)) return;
        bool failed = false;
        try {
            model_batch(batch);
        } catch (...) {
            // Carried to the calling thread; this thread models nothing more.
            batch.error = std::current_exception();
            batch.error_byte = modelling_byte_;
            failed = true;
        }
        hand_on(batch, BatchState::MODELLED, modelled_);
        if (failed) return;
    }
}

// Each bit as the bit predictor takes it: the state advances by the bit,
// then the models learn it and give their inputs for the next.
void CompressionPipeline::model_batch(Batch& batch) {
    RunContext& w = *worker_run_;
    CodingState& s = w.state;
    ModelSet& models = *worker_models_;
    uint8_t* record = batch.records.get();
    modelling_ = &batch;
    for (int i = 0; i < batch.count; ++i) {
        modelling_byte_ = i;
        const int c = batch.bytes[i];
        for (int k = 7; k >= 0; --k) {
            s.bit = (c >> k) & 1;
            advance_coding_state(s, w.history);
            deferred_log_.cursor = gathered_record::deferred_area(record);
            const NeuralMixer& mixer = models.gather();
            record = pack_gathered_bit(mixer, record, deferred_log_.cursor);
        }
    }
}

// The counters' thread: each modelled batch's records completed in order
// (a batch the models' thread failed in passes on as it is: nothing of it is
// coded).
void CompressionPipeline::count() {
    for (int next = 0;; next = (next + 1) % kBatches) {
        Batch& batch = ring_[next];
        if (!wait_for(batch, BatchState::MODELLED, modelled_)) return;
        // Read before the hand-over: once counted, the batch is the other
        // threads' again.
        const bool failed = batch.error != nullptr;
        if (!failed) complete_batch(batch);
        hand_on(batch, BatchState::COUNTED, counted_);
        if (failed) return;
    }
}

void CompressionPipeline::complete_batch(Batch& batch) {
    const uint8_t* record = batch.records.get();
    uint8_t* out = batch.completed.get();
    for (int bits = batch.count * 8; bits > 0; --bits) record = complete_gathered_bit(record, out);
}

void CompressionPipeline::receive_report(void* pipeline, const ImageReport& report) {
    auto* self = static_cast<CompressionPipeline*>(pipeline);
    self->modelling_->reports.push_back(ReportAt{self->modelling_byte_, report});
}

CompressionThreads compression_threads(int requested, int level) {
    if (requested >= 1) return {std::min(requested, kPipelineThreads), false};
    // Left to the run, compression takes the pipeline from level
    // kFirstPipelinedLevel on when the affinity allows a second processor
    // (below that level the models are too light for the hand-over to pay:
    // 0.84x at -1, 0.88x at -3), and then only where the files are large
    // enough (pipeline_pays); a process held to one processor would only
    // make its threads take turns.
    if (!kPipelineByDefault || level < kFirstPipelinedLevel) return {};
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return {};
    const int processors = CPU_COUNT(&cpus);
    if (processors < 2) return {};
    return {std::min(processors, kPipelineThreads), true};
}

bool pipeline_pays(const int32_t* sizes, int count) {
    int64_t total = 0;
    for (int k = 0; k < count; ++k) total += sizes[k];
    return count > 0 && total >= kPipelinedAverageBytes * count;
}

}  // namespace vorlix
