#include "print/qt_printer_context.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

#include "os/print_queue.h"
#include "os/qt_ticket_painter.h"

namespace {

using os::qstring;

// The ticket through Qt's printing on the Windows printer of that name.
class QtPrinterContext final : public os::QtTicketPainter {
  public:
    ~QtPrinterContext() override { abandon(); }

    bool start_document(std::u16string_view device, std::string_view document) override {
        const QString name = qstring(device);
        // Qt prints an unknown name on another queue without a word: every
        // way a job can go astray is checked before it starts.
        if (QPrinterInfo::availablePrinterNames().isEmpty())
            return fail("no print queues: the print scheduler is not running");
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        if (info.isNull())
            return fail("the print scheduler has no queue named " + name.toStdString());
        if (info.state() == QPrinter::Error)
            return fail("queue " + name.toStdString() + " is stopped");
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPrinterName(name);
        if (printer_->printerName() != name)
            return fail("Qt chose queue " + printer_->printerName().toStdString() + " instead");
        if (const int dpi = os::declared_resolution(name.toStdString()); dpi > 0)
            printer_->setResolution(dpi);
        printer_->setFullPage(true);
        printer_->setDocName(
            QString::fromUtf8(document.data(), static_cast<qsizetype>(document.size())));
        // The page layout is set here, or the margins of whichever queue Qt
        // met first apply.
        return begin(printer_.get(), printer_->resolution(), info.defaultPageSize(), name);
    }

    bool end_document() override {
        if (!active())
            return false;
        if (!end())
            return fail("the job could not be finished");
        if (const std::string refusal = os::job_refusal(); !refusal.empty())
            return fail("the print scheduler refused the job: " + refusal);
        return true;
    }

  private:
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace

std::unique_ptr<os::PrinterContext> make_qt_printer_context() {
    return std::make_unique<QtPrinterContext>();
}

void install_qt_printer_context() {
    os::set_printer_context_factory(make_qt_printer_context);
}
