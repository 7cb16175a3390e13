#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "board/font_class.h"

class QPainter;

namespace dialogs {

// A button that draws itself as the dialogs' owner-drawn buttons do: the
// whole item filled with the background, the label centred by its measured
// extent (integer halves), and a two-pixel border, sunken while pressed and
// raised otherwise.
class OwnerDrawnButton : public QAbstractButton {
    Q_OBJECT
  public:
    OwnerDrawnButton(const QString& label, QColor text, QColor background, QWidget* parent);

    // The label's font with its cell: labels are placed by the cell's top edge.
    void set_label_font(const BoardFont& font);
    const BoardFont& label_font() const { return font_; }
    QColor text_color() const { return text_; }
    QColor background() const { return background_; }

    // Draws one button into `rect` of `p`.
    static void draw(QPainter& p, const QRect& rect, const QString& label, const BoardFont& font,
                     QColor text, QColor background, bool pressed);
    // The cell of a plain font (the dialog's own font on "Yazdır").
    static BoardFont cell_of(const QFont& font);
    // How far a disabled button's background goes towards light grey.
    static constexpr double kDisabledWash = 0.6;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BoardFont font_;
    QColor text_;
    QColor background_;
};

// The system's three-dimensional border colours (light, highlight, shadow, dark shadow).
inline const QColor kEdgeLight(227, 227, 227);
inline const QColor kEdgeHighlight(255, 255, 255);
inline const QColor kEdgeShadow(160, 160, 160);
inline const QColor kEdgeDarkShadow(105, 105, 105);

}  // namespace dialogs
