// What a card says beyond the order itself: marks the cashier must not miss.
#include <QFontMetrics>
#include <QPainter>

#include "board/health_line.h"
#include "board/paintx.h"

std::optional<std::int64_t> PaintX::ticket_waiting_since(std::uint32_t orderId) const {
    for (const auto& [id, since] : unprintedCopy_)
        if (id == static_cast<std::int64_t>(orderId))
            return since;
    return std::nullopt;
}

void PaintX::draw_unprinted_mark(QPainter& hdc, const ORDER_CLASS& o, int X0, int rowY) {
    const auto since = ticket_waiting_since(o.orderId);
    if (!since)
        return;
    // Over the store column, in the header's failure colour: the kitchen has
    // no ticket of this order, since when. The ticket worker prints it again
    // and "Yazdır" in its details prints a copy.
    const QRect band(X0 + 286, rowY - 4, 170, 20);
    hdc.fillRect(band, colorObj.color(COLOROBJECT::Cardinal));
    const BoardFont& f = fontObj.fntCalibri15;
    const QString text =
        QStringLiteral("fiş basılamadı ") + QString::fromStdString(clock_text(*since));
    hdc.setPen(colorObj.color(COLOROBJECT::White));
    text_out(hdc, f, band.left() + 4, rowY - 2,
             QFontMetrics(f.font).elidedText(text, Qt::ElideRight, band.width() - 6));
    hdc.setPen(colorObj.color(COLOROBJECT::Black));
}

void PaintX::draw_stale_wash(QPainter& hdc, int clientWidth, int clientHeight) {
    // The cards stay where they were, so the cashier still finds an order,
    // but faded: their statuses may have moved on since the last read.
    QColor veil = colorObj.color(COLOROBJECT::GrayTeaGreen);
    veil.setAlpha(kStaleVeilAlpha);
    const int left = rgnLeftPane.rc.right + 1;
    hdc.fillRect(QRect(left, rgnLeftPane.rc.top - 3, clientWidth - left,
                       clientHeight - rgnLeftPane.rc.top + 3),
                 veil);
}
