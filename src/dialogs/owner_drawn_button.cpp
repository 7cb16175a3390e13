/*
 * Paints a coloured push button by hand. The constructor and set_label_font keep the label font
 * together with its ascent and height. draw() fills the rect, centres the label by its measured
 * width and the cell height, then adds two border rings. paintEvent picks normal or washed-out
 * colours depending on whether the button is enabled.
 */
#include "dialogs/owner_drawn_button.h"

#include <QFontMetrics>
#include <QPainter>

namespace dialogs {
namespace {

// One ring of a border: top and left in one colour, bottom and right in another.
void ring(QPainter& p, const QRect& r, QColor topLeft, QColor bottomRight) {
    // Top and left stop one pixel short, so the bottom and right lines own the far corners; on a
    // 10 by 5 rect the top line covers x 0 to 8.
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

}  // namespace

OwnerDrawnButton::OwnerDrawnButton(const QString& label, QColor text, QColor background,
                                   QWidget* parent)
    : QAbstractButton(parent), text_(text), background_(background) {
    setText(label);
    // Until set_label_font is called, the cell is measured from the widget's own font.
    font_ = cell_of(font());
}

void OwnerDrawnButton::set_label_font(const BoardFont& font) {
    font_ = font;
    setFont(font.font);
    update();
}

BoardFont OwnerDrawnButton::cell_of(const QFont& font) {
    BoardFont f;
    f.font = font;
    const QFontMetrics m(font);
    f.cellAscent = m.ascent();
    f.cellHeight = m.height();
    return f;
}

void OwnerDrawnButton::draw(QPainter& p, const QRect& rect, const QString& label,
                            const BoardFont& font, QColor text, QColor background, bool pressed) {
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, background);
    p.setFont(font.font);
    p.setPen(text);
    const int labelWidth = QFontMetrics(font.font).horizontalAdvance(label);
    // Integer halves: a 100-pixel rect with a 37-pixel label starts the label at x 31, and an odd
    // remainder pixel goes to the right.
    const int x = (rect.width() - labelWidth) / 2;
    const int y = (rect.height() - font.cellHeight) / 2;
    p.drawText(rect.left() + x, rect.top() + y + font.cellAscent, label);
    p.setClipping(false);
    // Pressed swaps the dark and light sides of both rings, so the border looks sunken instead of
    // raised.
    if (pressed) {
        ring(p, rect, kEdgeShadow, kEdgeHighlight);
        ring(p, rect.adjusted(1, 1, -1, -1), kEdgeDarkShadow, kEdgeLight);
    } else {
        ring(p, rect, kEdgeLight, kEdgeDarkShadow);
        ring(p, rect.adjusted(1, 1, -1, -1), kEdgeHighlight, kEdgeShadow);
    }
    p.restore();
}

void OwnerDrawnButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isEnabled()) {
        draw(p, rect(), text(), font_, text_, background_, isDown());
        return;
    }
    // Waiting for an answer: washed out and grey-lettered, so nobody clicks
    // again thinking the first click was lost.
    const auto wash = [](QColor c, QColor towards, double share) {
        return QColor::fromRgbF(c.redF() + (towards.redF() - c.redF()) * share,
                                c.greenF() + (towards.greenF() - c.greenF()) * share,
                                c.blueF() + (towards.blueF() - c.blueF()) * share);
    };
    const QColor pale = wash(background_, QColor(240, 240, 240), kDisabledWash);
    draw(p, rect(), text(), font_, wash(text_, QColor(128, 128, 128), 0.8), pale, false);
}

}  // namespace dialogs
