#include "os/qt_ticket_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace os {

QString qstring(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

bool QtTicketPainter::begin(QPagedPaintDevice* device, int dpi, const QPageSize& page,
                            const QString& queue) {
    device_ = device;
    dpi_ = dpi;
    device->setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (!painter_.begin(device))
        return fail("queue " + queue.toStdString() + " did not start the job");
    painter_.setPen(QPen(Qt::black, 1));
    return true;
}

bool QtTicketPainter::fail(std::string why) {
    failure_ = std::move(why);
    return false;
}

void QtTicketPainter::select_font(const PrinterFont* font) {
    if (!font)
        return;  // the current font stays, as a missing font leaves it
    painter_.setFont(realise(*font));
}

void QtTicketPainter::text(std::int32_t x, std::int32_t y, std::u16string_view text) {
    // The point is the cell's top-left corner; Qt draws from the baseline.
    // A tab is one blank here: runs are drawn as they are, never laid out.
    QString s = qstring(text);
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QFontMetricsF fm(painter_.font(), device_);
    painter_.drawText(QPointF(x, y + fm.ascent()), s);
}

void QtTicketPainter::line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    painter_.drawLine(x0, y0, x1, y1);
}

// The region's font on this device: the height is the cell height in device
// units (a negative one the character height), the width the average
// character width, the weight on the 100 to 900 scale. Qt's fonts are
// Unicode, so Turkish letters need nothing more.
QFont QtTicketPainter::realise(const PrinterFont& f) const {
    QFont font(qstring(f.face));
    // Runs as the printer's own text call draws them: no ligatures.
    font.setStyleStrategy(QFont::PreferNoShaping);
    const int height = f.height != 0 ? std::abs(f.height) : std::max(1, dpi_ / 6);
    font.setPixelSize(height);
    if (f.height > 0) {
        const QFontMetricsF fm(font, device_);
        if (fm.height() > 0)
            font.setPixelSize(std::max(
                1,
                static_cast<int>(std::lround(height * static_cast<double>(height) / fm.height()))));
    }
    if (f.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight, 1, 1000)));
    if (f.width > 0) {
        const QFontMetricsF fm(font, device_);
        if (fm.averageCharWidth() > 0)
            font.setStretch(std::clamp(
                static_cast<int>(std::lround(f.width * 100.0 / fm.averageCharWidth())), 1, 4000));
    }
    return font;
}

}  // namespace os
