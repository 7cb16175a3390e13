#pragma once

#include <QPainter>
#include <string>
#include <string_view>

#include "os/printer_context.h"

class QFont;
class QPageSize;
class QPagedPaintDevice;
class QPaintDevice;
class QString;

namespace os {

QString qstring(std::u16string_view text);

// What both Qt printer contexts share: the ticket's fonts, text runs and
// lines drawn with QPainter in the device's own units, and the failure text.
// The platform part chooses the device (a PDF for the CUPS queue, Qt's
// QPrinter on a Windows printer), starts the job on it with begin() and hands
// it over in end_document().
class QtTicketPainter : public PrinterContext {
  public:
    void start_page() override {}
    void select_font(const PrinterFont* font) override;
    void text(std::int32_t x, std::int32_t y, std::u16string_view text) override;
    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) override;
    void end_page() override {}
    std::string failure() const override { return failure_; }

  protected:
    // Starts drawing on `device`, whose resolution is `dpi` dots per inch,
    // the page as the queue knows it drawn from its very corner; false (and
    // failure() says so) when the queue did not start the job.
    bool begin(QPagedPaintDevice* device, int dpi, const QPageSize& page, const QString& queue);
    // Whether a job is being drawn, then its end (false when Qt could not finish it).
    bool active() const { return painter_.isActive(); }
    bool end() { return painter_.end(); }
    bool fail(std::string why);
    // Ends an unfinished drawing: each platform part calls it first in its
    // destructor, while the device it drew on still exists.
    void abandon() {
        if (painter_.isActive())
            painter_.end();
    }

  private:
    QFont realise(const PrinterFont& f) const;

    QPaintDevice* device_ = nullptr;
    int dpi_ = 0;
    QPainter painter_;
    std::string failure_;
};

}  // namespace os
