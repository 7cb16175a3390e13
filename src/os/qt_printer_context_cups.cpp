#include "print/qt_printer_context.h"

#include <cups/cups.h>

#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "os/qt_ticket_painter.h"

namespace {

// The job option that carries the ticket's tag (PrinterContext::tag_job).
constexpr const char* kTagOption = "pelmora-ticket";

using os::qstring;

// The resolution the queue declares (a 203 dpi thermal printer says 203),
// so device units are the printer's own dots; 0 when it declares none.
int declared_resolution(cups_dest_t* dest, cups_dinfo_t* info) {
    ipp_attribute_t* attr =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
    if (!attr)
        return 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int yres = 0;
    const int xres = ippGetResolution(attr, 0, &yres, &units);
    return units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
}

// The queue as the scheduler describes it, from one request: its options
// (state, whether it takes jobs) and what it prints on.
struct QueueFacts {
    bool found = false;
    bool stopped = false;
    bool accepting = true;
    int dpi = 0;                             // declared resolution; 0 none
    QSizeF pageMm{210, 297};                 // default media
    std::string media = "iso_a4_210x297mm";  // its name, for the job
};

QueueFacts queue_facts(const QByteArray& queue) {
    QueueFacts facts;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), nullptr);
    if (!dest)
        return facts;
    facts.found = true;
    if (const char* state = cupsGetOption("printer-state", dest->num_options, dest->options))
        facts.stopped = std::atoi(state) == IPP_PSTATE_STOPPED;
    if (const char* accepting =
            cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options))
        facts.accepting = std::string_view(accepting) != "false";
    // A queue that takes no job needs no more questions.
    cups_dinfo_t* info =
        facts.stopped || !facts.accepting ? nullptr : cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info) {
        facts.dpi = declared_resolution(dest, info);
        cups_size_t size{};
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 &&
            size.length > 0) {
            facts.pageMm = QSizeF(size.width / 100.0, size.length / 100.0);
            facts.media = size.media;
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return facts;
}

// Whether the scheduler answers at all: a queue that is missing and a
// scheduler that is down both leave no destination.
bool scheduler_running() {
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    ippDelete(response);
    return response != nullptr;
}

// The ticket is drawn into a PDF of the queue's page and handed to the
// scheduler by libcups, as Qt's own CUPS printing does, but keeping the job's
// id so the job can be followed to its end (Qt drops it). Every way a job can
// go astray is checked before it starts, and nothing is printed on a queue
// other than the named one.
class QtPrinterContext final : public os::QtTicketPainter {
  public:
    ~QtPrinterContext() override { abandon(); }

    bool start_document(std::u16string_view device, std::string_view document) override {
        const QString name = qstring(device);
        queue_ = name.toUtf8();
        title_ = std::string(document);
        const QueueFacts facts = queue_facts(queue_);
        if (!facts.found) {
            if (!scheduler_running())
                return fail(std::string("no print queues: the print scheduler is not running (") +
                            cupsLastErrorString() + ")");
            return fail("the print scheduler has no queue named " + name.toStdString());
        }
        if (facts.stopped)
            return fail("queue " + name.toStdString() + " is stopped");
        // Refused before a page is laid out: a rejecting queue costs one request.
        if (!facts.accepting)
            return fail("the print scheduler refused the job: queue " + name.toStdString() +
                        " is not accepting jobs");
        if (!file_.open())
            return fail("no temporary file for the job: " + file_.errorString().toStdString());
        media_ = facts.media;
        writer_ = std::make_unique<QPdfWriter>(&file_);
        // The queue's own dots when it declares them (a 203 dpi thermal
        // printer says 203); otherwise the 1200 of Qt's high resolution.
        writer_->setResolution(facts.dpi > 0 ? facts.dpi : 1200);
        writer_->setTitle(
            QString::fromUtf8(document.data(), static_cast<qsizetype>(document.size())));
        return begin(writer_.get(), writer_->resolution(),
                     QPageSize(facts.pageMm, QPageSize::Millimeter), name);
    }

    bool end_document() override {
        if (!active())
            return false;
        if (!end())
            return fail("the job could not be finished");
        file_.flush();
        // The page's media named as Qt's own CUPS printing names it, so the
        // filters place the page on the printable area as they did for it.
        cups_option_t* options = nullptr;
        int count = cupsAddOption("media", media_.c_str(), 0, &options);
        if (!tag_.empty())
            count = cupsAddOption(kTagOption, tag_.c_str(), count, &options);
        const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue_.constData(),
                                       file_.fileName().toLocal8Bit().constData(), title_.c_str(),
                                       count, options);
        cupsFreeOptions(count, options);
        if (job <= 0)
            return fail(std::string("the print scheduler refused the job: ") +
                        cupsLastErrorString());
        job_ = job;
        return true;
    }

    int job_id() const override { return job_; }
    // Kept by the scheduler as a job attribute of its own, beside the title.
    void tag_job(std::string_view tag) override { tag_ = std::string(tag); }

  private:
    QByteArray queue_;
    std::string title_;
    std::string tag_;
    std::string media_;
    QTemporaryFile file_;
    std::unique_ptr<QPdfWriter> writer_;
    int job_ = 0;
};

}  // namespace

std::unique_ptr<os::PrinterContext> make_qt_printer_context() {
    return std::make_unique<QtPrinterContext>();
}

namespace {

os::PrintJobState state_of(ipp_jstate_t state) {
    switch (state) {
        case IPP_JSTATE_COMPLETED:
            return os::PrintJobState::Completed;
        case IPP_JSTATE_CANCELED:
        case IPP_JSTATE_ABORTED:
            return os::PrintJobState::Failed;
        default:
            return os::PrintJobState::Going;
    }
}

// The queue's jobs, ended ones too (as long as the scheduler keeps them),
// searched for the latest with the tag.
os::FoundPrintJob cups_find_job(std::u16string_view queue, std::string_view tag) {
    const QByteArray name = qstring(queue).toUtf8();
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", name.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    const char* const wanted[] = {"job-id", "job-state", kTagOption};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    os::FoundPrintJob found;
    // One group per job: its attributes until the next separator.
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    bool tagged = false;
    const auto job_ends = [&] {
        if (tagged && id > found.job)
            found = os::FoundPrintJob{true, id, state_of(state)};
        id = 0;
        state = IPP_JSTATE_PENDING;
        tagged = false;
    };
    for (ipp_attribute_t* a = response ? ippFirstAttribute(response) : nullptr; a;
         a = ippNextAttribute(response)) {
        const char* attribute = ippGetName(a);
        if (!attribute) {
            job_ends();
        } else if (std::string_view(attribute) == "job-id") {
            id = ippGetInteger(a, 0);
        } else if (std::string_view(attribute) == "job-state") {
            state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
        } else if (std::string_view(attribute) == kTagOption) {
            const char* value = ippGetString(a, 0, nullptr);
            tagged = value && tag == value;
        }
    }
    job_ends();
    ippDelete(response);
    return found;
}

// One request for one job: its state and why it ended.
os::PrintJobStatus cups_job_status(std::u16string_view, int job) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", job);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const wanted[] = {"job-state", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    const ipp_status_t status = cupsLastError();
    os::PrintJobStatus out;
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        out.why =
            status == IPP_STATUS_ERROR_NOT_FOUND
                ? std::string("the print scheduler does not know the job (any more)")
                : std::string("the print scheduler could not be asked: ") + cupsLastErrorString();
        return out;
    }
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
    std::string reasons;
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i)
            reasons += std::string(reasons.empty() ? "" : ", ") + ippGetString(a, i, nullptr);
    ippDelete(response);
    out.state = state_of(state);
    // No job number here: the text is compared to say a failure once per change.
    if (out.state == os::PrintJobState::Failed)
        out.why = std::string("the print scheduler ") +
                  (state == IPP_JSTATE_CANCELED ? "cancelled" : "aborted") + " the job" +
                  (reasons.empty() ? "" : " (" + reasons + ")");
    return out;
}

}  // namespace

void install_qt_printer_context() {
    os::set_printer_context_factory(make_qt_printer_context);
    os::set_print_job_watcher(cups_job_status);
    os::set_print_job_finder(cups_find_job);
}
