#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The printer as the ticket sees it: a document on a named queue, one page,
// fonts, text runs and lines in the printer's device units. The core draws
// through this; the window side installs the real one (Qt's printing on the
// CUPS queue), tests install a recorder.
namespace os {

// A font as the ticket asks for it. The character set is the Turkish one.
struct PrinterFont {
    std::u16string face;
    std::int32_t height = 0;  // cell height, device units; 0 for the default size
    std::int32_t width = 0;   // average character width; 0 for the face's own
    std::int32_t weight = 0;  // 400 normal, 700 bold; 0 for the default
    std::int32_t charset = 162;
    bool operator==(const PrinterFont&) const = default;
};

class PrinterContext {
  public:
    virtual ~PrinterContext() = default;
    // False when the printer refused to start the job; failure() says why.
    virtual bool start_document(std::u16string_view device, std::string_view document) = 0;
    virtual void start_page() = 0;
    // Null keeps the current font.
    virtual void select_font(const PrinterFont* font) = 0;
    // Text as one run, its cell's top-left corner at (x, y).
    virtual void text(std::int32_t x, std::int32_t y, std::u16string_view text) = 0;
    // A 1-unit black line.
    virtual void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) = 0;
    virtual void end_page() = 0;
    // False when the spooler refused the finished job; failure() says why.
    virtual bool end_document() = 0;
    virtual std::string failure() const = 0;
    // The print system's id of the job end_document() handed over, to follow
    // it to its end; 0 when this printer does not tell its jobs apart (the
    // job counts as done once accepted).
    virtual int job_id() const { return 0; }
    // A mark the print system keeps with the job (the order it is the ticket
    // of), so the job can be found again by a bridge that never heard its
    // id; printers that keep no such mark ignore it.
    virtual void tag_job(std::string_view tag) { (void)tag; }
};

// What the print system says of a job it took.
enum class PrintJobState {
    Going,      // waiting, held or printing
    Completed,  // it came out
    Failed,     // aborted or cancelled: it never will
    Unknown,    // not known to the print system (any more), or it could not be asked
};
struct PrintJobStatus {
    PrintJobState state = PrintJobState::Unknown;
    std::string why;  // for Failed and Unknown
};
using PrintJobWatcher = std::function<PrintJobStatus(std::u16string_view queue, int job)>;
// Installed with the printer context; without one every job is Unknown.
void set_print_job_watcher(PrintJobWatcher watcher);
PrintJobStatus print_job_status(std::u16string_view queue, int job);

// The latest job on the queue tagged `tag` (PrinterContext::tag_job).
struct FoundPrintJob {
    bool found = false;
    int job = 0;  // 0 when the print system does not tell its jobs apart
    PrintJobState state = PrintJobState::Unknown;
};
using PrintJobFinder = std::function<FoundPrintJob(std::u16string_view queue, std::string_view tag)>;
// Installed with the printer context; without one no job is ever found.
void set_print_job_finder(PrintJobFinder finder);
FoundPrintJob find_print_job(std::u16string_view queue, std::string_view tag);

using PrinterContextFactory = std::function<std::unique_ptr<PrinterContext>()>;

// The window side installs the real printer once at start-up.
void set_printer_context_factory(PrinterContextFactory factory);
// A context of the installed kind; without one, a context that refuses every job.
std::unique_ptr<PrinterContext> create_printer_context();

// One drawing call of a recorded job.
struct PrintedOp {
    enum Kind { Font, Text, Line } kind = Text;
    std::int32_t x = 0, y = 0, x1 = 0, y1 = 0;
    std::u16string text;
    PrinterFont font;
    bool fontMissing = false;  // a select of no font (the current one stays)
};

struct PrintedJob {
    std::u16string device;
    std::string document;
    std::vector<PrintedOp> ops;
    int pages = 0;
    std::string tag;        // PrinterContext::tag_job
    bool accepted = false;  // started and ended without refusal
    int jobId = 0;          // while the recorder follows jobs
};

// Test hook: while alive, every context records its job instead of printing.
// Refusals can be asked for at the start or at the end of the next jobs.
class PrinterRecorder {
  public:
    PrinterRecorder();
    ~PrinterRecorder();
    PrinterRecorder(const PrinterRecorder&) = delete;
    PrinterRecorder& operator=(const PrinterRecorder&) = delete;

    void refuse_next_start(int times = 1);
    void refuse_next_end(int times = 1);
    // From now on each accepted job gets an id and stays Going until
    // end_job() says how it ended (otherwise jobs have no id: done once taken).
    void follow_jobs();
    void end_job(int jobId, PrintJobState state);
    std::vector<PrintedJob> jobs() const;      // every job begun, in order
    std::vector<PrintedJob> accepted() const;  // those the spooler took
    void clear();

    struct State;

  private:
    std::shared_ptr<State> state_;
    PrinterContextFactory previous_;
    PrintJobWatcher previousWatcher_;
    PrintJobFinder previousFinder_;
};

}  // namespace os
