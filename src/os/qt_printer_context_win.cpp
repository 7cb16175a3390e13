#include "print/qt_printer_context.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "os/print_queue.h"

namespace {

QString qstring(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

class QtPrinterContext final : public os::PrinterContext {
  public:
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
        // The page as the queue knows it, drawn from its very corner; set
        // here, or the margins of whichever queue Qt met first apply.
        printer_->setPageLayout(
            QPageLayout(info.defaultPageSize(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        printer_->setFullPage(true);
        printer_->setDocName(
            QString::fromUtf8(document.data(), static_cast<qsizetype>(document.size())));
        if (!painter_.begin(printer_.get()))
            return fail("queue " + name.toStdString() + " did not start the job");
        painter_.setPen(QPen(Qt::black, 1));
        return true;
    }

    void start_page() override {}

    void select_font(const os::PrinterFont* font) override {
        if (!font)
            return;  // the current font stays, as a missing font leaves it
        painter_.setFont(realise(*font));
    }

    void text(std::int32_t x, std::int32_t y, std::u16string_view text) override {
        // The point is the cell's top-left corner; Qt draws from the baseline.
        // A tab is one blank here: runs are drawn as they are, never laid out.
        QString s = qstring(text);
        s.replace(QLatin1Char('\t'), QLatin1Char(' '));
        const QFontMetricsF fm(painter_.font(), printer_.get());
        painter_.drawText(QPointF(x, y + fm.ascent()), s);
    }

    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) override {
        painter_.drawLine(x0, y0, x1, y1);
    }

    void end_page() override {}

    bool end_document() override {
        if (!painter_.isActive())
            return false;
        if (!painter_.end())
            return fail("the job could not be finished");
        if (const std::string refusal = os::job_refusal(); !refusal.empty())
            return fail("the print scheduler refused the job: " + refusal);
        return true;
    }

    std::string failure() const override { return failure_; }

  private:
    bool fail(std::string why) {
        failure_ = std::move(why);
        return false;
    }

    // The region's font on this printer: the height is the cell height in
    // device units (a negative one the character height), the width the
    // average character width, the weight on the 100 to 900 scale. Qt's
    // fonts are Unicode, so Turkish letters need nothing more.
    QFont realise(const os::PrinterFont& f) const {
        QFont font(qstring(f.face));
        // Runs as the printer's own text call draws them: no ligatures.
        font.setStyleStrategy(QFont::PreferNoShaping);
        const int dpi = printer_->resolution();
        const int height = f.height != 0 ? std::abs(f.height) : std::max(1, dpi / 6);
        font.setPixelSize(height);
        if (f.height > 0) {
            const QFontMetricsF fm(font, printer_.get());
            if (fm.height() > 0)
                font.setPixelSize(std::max(
                    1, static_cast<int>(
                           std::lround(height * static_cast<double>(height) / fm.height()))));
        }
        if (f.weight > 0)
            font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight, 1, 1000)));
        if (f.width > 0) {
            const QFontMetricsF fm(font, printer_.get());
            if (fm.averageCharWidth() > 0)
                font.setStretch(std::clamp(
                    static_cast<int>(std::lround(f.width * 100.0 / fm.averageCharWidth())), 1,
                    4000));
        }
        return font;
    }

    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    std::string failure_;
};

}  // namespace

std::unique_ptr<os::PrinterContext> make_qt_printer_context() {
    return std::make_unique<QtPrinterContext>();
}

void install_qt_printer_context() {
    os::set_printer_context_factory(make_qt_printer_context);
}
