/*
 * Holds the process-wide printing back end: a factory for PrinterContext objects, a watcher that
 * reports a job's state by queue and id, and a finder that looks a job up by tag. All three sit
 * behind g_factory_mutex and are copied out before they are called, so a slow back end never holds
 * the lock. Without them, contexts refuse every job and the watcher answers Unknown.
 * PrinterRecorder replaces all three at once for tests, sharing one State with every
 * RecordingContext it makes, and puts the previous three back when it is destroyed.
 */
#include "os/printer_context.h"

#include <map>
#include <mutex>

namespace os {

namespace {

// One mutex guards the factory, the watcher and the finder alike.
std::mutex g_factory_mutex;
PrinterContextFactory g_factory;
PrintJobWatcher g_watcher;
PrintJobFinder g_finder;

// Where no printing back end was installed: every job is refused, so the
// caller reports and records it instead of believing it printed.
class NoPrinter final : public PrinterContext {
  public:
    bool start_document(std::u16string_view, std::string_view) override { return false; }
    void start_page() override {}
    void select_font(const PrinterFont*) override {}
    void text(std::int32_t, std::int32_t, std::u16string_view) override {}
    void line(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void end_page() override {}
    bool end_document() override { return false; }
    // The reason callers report for a job that was refused because no back end is installed.
    std::string failure() const override { return "no printing back end installed"; }
};

}  // namespace

void set_printer_context_factory(PrinterContextFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}

// The factory runs outside the lock, so it may take locks of its own, as the recorder's does.
std::unique_ptr<PrinterContext> create_printer_context() {
    PrinterContextFactory factory;
    {
        std::lock_guard lock(g_factory_mutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<NoPrinter>();
}

void set_print_job_watcher(PrintJobWatcher watcher) {
    std::lock_guard lock(g_factory_mutex);
    g_watcher = std::move(watcher);
}

PrintJobStatus print_job_status(std::u16string_view queue, int job) {
    PrintJobWatcher watcher;
    {
        std::lock_guard lock(g_factory_mutex);
        watcher = g_watcher;
    }
    if (watcher)
        return watcher(queue, job);
    // With no watcher installed, the state is Unknown and the text says why.
    return {PrintJobState::Unknown, "no print job watcher installed"};
}

void set_print_job_finder(PrintJobFinder finder) {
    std::lock_guard lock(g_factory_mutex);
    g_finder = std::move(finder);
}

FoundPrintJob find_print_job(std::u16string_view queue, std::string_view tag) {
    PrintJobFinder finder;
    {
        std::lock_guard lock(g_factory_mutex);
        finder = g_finder;
    }
    // With no finder installed, the result is a value-initialized FoundPrintJob.
    return finder ? finder(queue, tag) : FoundPrintJob{};
}

// refuseStart and refuseEnd count the coming documents to refuse; with follow set, accepted jobs
// get ids from nextJob, starting at 1001 since it is incremented first; ends maps a job id to the
// state the watcher reports.
struct PrinterRecorder::State {
    mutable std::mutex mutex;
    std::vector<PrintedJob> jobs;
    int refuseStart = 0;
    int refuseEnd = 0;
    bool follow = false;
    int nextJob = 1000;
    std::map<int, PrintJobState> ends;
};

namespace {

class RecordingContext final : public PrinterContext {
  public:
    // The shared state outlives the recorder if a context does.
    explicit RecordingContext(std::shared_ptr<PrinterRecorder::State> state)
        : state_(std::move(state)) {}

    // A refusal uses up one count and still records the job so tests see it; started_ stays false,
    // so end_document then returns false without recording it again.
    bool start_document(std::u16string_view device, std::string_view document) override {
        job_.device = device;
        job_.document = document;
        std::lock_guard lock(state_->mutex);
        if (state_->refuseStart > 0) {
            --state_->refuseStart;
            failure_ = "refused at the start (recorder)";
            state_->jobs.push_back(job_);
            return false;
        }
        started_ = true;
        return true;
    }
    // pages counts start_page calls; end_page records nothing.
    void start_page() override { ++job_.pages; }
    void select_font(const PrinterFont* font) override {
        PrintedOp op;
        op.kind = PrintedOp::Font;
        if (font)
            op.font = *font;
        // A null font is recorded as missing, not skipped.
        op.fontMissing = font == nullptr;
        job_.ops.push_back(std::move(op));
    }
    void text(std::int32_t x, std::int32_t y, std::u16string_view text) override {
        PrintedOp op;
        op.kind = PrintedOp::Text;
        op.x = x;
        op.y = y;
        op.text = text;
        job_.ops.push_back(std::move(op));
    }
    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) override {
        PrintedOp op;
        op.kind = PrintedOp::Line;
        op.x = x0;
        op.y = y0;
        op.x1 = x1;
        op.y1 = y1;
        job_.ops.push_back(std::move(op));
    }
    void end_page() override {}
    bool end_document() override {
        std::lock_guard lock(state_->mutex);
        if (!started_)
            return false;
        // Accepted only when no end refusals are pending, e.g. after refuse_next_end(2) the next
        // two documents are refused and the third is accepted.
        job_.accepted = state_->refuseEnd <= 0;
        if (!job_.accepted) {
            --state_->refuseEnd;
            failure_ = "refused at the end (recorder)";
        } else if (state_->follow) {
            job_.jobId = ++state_->nextJob;
            state_->ends[job_.jobId] = PrintJobState::Going;
        }
        state_->jobs.push_back(job_);
        return job_.accepted;
    }
    std::string failure() const override { return failure_; }
    int job_id() const override { return job_.jobId; }
    // The job is copied into jobs at end_document, so a tag set after that does not reach the
    // record.
    void tag_job(std::string_view tag) override { job_.tag = tag; }

  private:
    std::shared_ptr<PrinterRecorder::State> state_;
    PrintedJob job_;
    bool started_ = false;
    std::string failure_;
};

}  // namespace

// All three hooks are swapped under one lock, so no thread sees a mix of old and new ones.
PrinterRecorder::PrinterRecorder() : state_(std::make_shared<State>()) {
    std::lock_guard lock(g_factory_mutex);
    previous_ = g_factory;
    g_factory = [state = state_] { return std::make_unique<RecordingContext>(state); };
    previousWatcher_ = g_watcher;
    // An id not in ends is Unknown; only Failed carries a reason.
    g_watcher = [state = state_](std::u16string_view, int job) {
        std::lock_guard lock(state->mutex);
        const auto it = state->ends.find(job);
        if (it == state->ends.end())
            return PrintJobStatus{PrintJobState::Unknown, "no such job (recorder)"};
        return PrintJobStatus{it->second,
                              it->second == PrintJobState::Failed ? "cancelled (recorder)" : ""};
    };
    previousFinder_ = g_finder;
    // Searches the newest jobs first, skipping refused ones and other tags; a job with id 0 (no id
    // given) counts as Completed.
    g_finder = [state = state_](std::u16string_view, std::string_view tag) {
        std::lock_guard lock(state->mutex);
        for (auto job = state->jobs.rbegin(); job != state->jobs.rend(); ++job) {
            if (!job->accepted || job->tag != tag)
                continue;
            if (job->jobId == 0)
                return FoundPrintJob{true, 0, PrintJobState::Completed};
            const auto end = state->ends.find(job->jobId);
            return FoundPrintJob{true, job->jobId,
                                 end == state->ends.end() ? PrintJobState::Unknown : end->second};
        }
        return FoundPrintJob{};
    };
}

// Puts back whatever was installed when this recorder was made.
PrinterRecorder::~PrinterRecorder() {
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(previous_);
    g_watcher = std::move(previousWatcher_);
    g_finder = std::move(previousFinder_);
}

void PrinterRecorder::follow_jobs() {
    std::lock_guard lock(state_->mutex);
    state_->follow = true;
}

// Any id may be set, including one no job has, which the watcher then reports.
void PrinterRecorder::end_job(int jobId, PrintJobState state) {
    std::lock_guard lock(state_->mutex);
    state_->ends[jobId] = state;
}

// Counts add up: two calls with 1 refuse the next two starts.
void PrinterRecorder::refuse_next_start(int times) {
    std::lock_guard lock(state_->mutex);
    state_->refuseStart += times;
}

void PrinterRecorder::refuse_next_end(int times) {
    std::lock_guard lock(state_->mutex);
    state_->refuseEnd += times;
}

std::vector<PrintedJob> PrinterRecorder::jobs() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs;
}

// Filters a copy from jobs(), so the lock is not held while it loops.
std::vector<PrintedJob> PrinterRecorder::accepted() const {
    std::vector<PrintedJob> out;
    for (PrintedJob& job : jobs())
        if (job.accepted)
            out.push_back(std::move(job));
    return out;
}

// Clears only the recorded jobs; job states and pending refusals stay, and the finder then finds
// nothing.
void PrinterRecorder::clear() {
    std::lock_guard lock(state_->mutex);
    state_->jobs.clear();
}

}  // namespace os
