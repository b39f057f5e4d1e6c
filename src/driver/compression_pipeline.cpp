// SPDX-License-Identifier: MIT
// CompressionPipeline: the ring of batches, the worker's loop, and the
// replay of each batch's progress and image reports on the calling thread
// (see compression_pipeline.hpp).
#include "driver/compression_pipeline.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <new>

#include "core/coding_state_advance.hpp"
#include "core/fatal_error.hpp"
#include "model/model_set.hpp"

namespace vorlix {

namespace {

constexpr int64_t kRingBytes =
    int64_t{CompressionPipeline::kBatches} * CompressionPipeline::kBatchBytes * 8 * int64_t{gathered_record::kMaxBytes};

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

CompressionPipeline::CompressionPipeline(RunContext& run, ArithmeticCoder& coder, const Console& console)
    : coder_(&coder), console_(console), mixer_stage_(run), ring_charge_(added_, kRingBytes) {
    for (Batch& batch : ring_) {
        batch.records.reset(new (std::nothrow) uint8_t[size_t{kBatchBytes} * 8 * gathered_record::kMaxBytes]);
        if (!batch.records) raise_fatal(Result::OUT_OF_MEMORY, "Out of memory");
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
    }
    coder.predictor().take_mixed_from(&mixer_stage_);
}

CompressionPipeline::~CompressionPipeline() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    filled_.notify_all();
    if (worker_.joinable()) worker_.join();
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

void CompressionPipeline::submit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ring_[fill_].state = BatchState::FILLED;
    }
    filled_.notify_one();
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
        modelled_.wait(lock, [&] { return batch.state == BatchState::MODELLED; });
    }
    // A batch the worker could not finish shows what a single-threaded run
    // shows up to the byte where it failed, then fails the same way.
    const int end = batch.error ? batch.error_byte + 1 : batch.count;
    mixer_stage_.follow(batch.records.get());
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
        const std::lock_guard<std::mutex> lock(mutex_);
        batch.state = BatchState::FREE;
    }
    code_ = (code_ + 1) % kBatches;
    --in_flight_;
}

void CompressionPipeline::work() {
    for (int next = 0;; next = (next + 1) % kBatches) {
        Batch& batch = ring_[next];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            filled_.wait(lock, [&] { return stop_ || batch.state == BatchState::FILLED; });
            if (stop_) return;
        }
        bool failed = false;
        try {
            model_batch(batch);
        } catch (...) {
            // Carried to the calling thread; this thread models nothing more.
            batch.error = std::current_exception();
            batch.error_byte = modelling_byte_;
            failed = true;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch.state = BatchState::MODELLED;
        }
        modelled_.notify_one();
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

void CompressionPipeline::receive_report(void* pipeline, const ImageReport& report) {
    auto* self = static_cast<CompressionPipeline*>(pipeline);
    self->modelling_->reports.push_back(ReportAt{self->modelling_byte_, report});
}

int compression_threads(int requested, int level) {
    if (requested >= 1) return requested;
    // Left to the run, compression takes the pipeline from level
    // kFirstPipelinedLevel on when the affinity allows a second processor
    // (below that level the models are too light for the hand-over to pay:
    // 0.84x at -1, 0.88x at -3), and then only where the files are large
    // enough (pipeline_pays); a process held to one processor would only
    // make its threads take turns.
    if (!kPipelineByDefault || level < kFirstPipelinedLevel) return 1;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return CPU_COUNT(&cpus) >= 2 ? kThreadsWhereTheyPay : 1;
}

bool pipeline_pays(const int32_t* sizes, int count) {
    int64_t total = 0;
    for (int k = 0; k < count; ++k) total += sizes[k];
    return count > 0 && total >= kPipelinedAverageBytes * count;
}

}  // namespace vorlix
