#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// The dialogs are laid out in dialog units of their template font, "MS Shell
// Dlg" at 8 points. On the workstation (96 dpi) that font has the base units
// 6 x 13 pixels: the mean width of the 52 letters, rounded as the dialog
// manager rounds it, and the cell height. A dialog unit is a quarter of the
// first horizontally and an eighth of the second vertically; each of x, y,
// width and height is converted on its own and rounded to the nearest pixel,
// halves away from zero. Fixed base units keep every dialog at the pixel size
// it has on the workstation, whichever stand-in font draws the texts here.
namespace dialogs {

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// a * b / c rounded to the nearest integer, halves away from zero.
constexpr int mul_div(int a, int b, int c) {
    const long long n = static_cast<long long>(a) * b;
    const long long q = (n >= 0 ? n + c / 2 : n - c / 2) / c;
    return static_cast<int>(q);
}

constexpr int du_x(int x) {
    return mul_div(x, kBaseUnitX, 4);
}
constexpr int du_y(int y) {
    return mul_div(y, kBaseUnitY, 8);
}

// A control's rectangle in client pixels from its template x, y, w, h.
inline QRect du_rect(int x, int y, int w, int h) {
    return QRect(du_x(x), du_y(y), du_x(w), du_y(h));
}

// A dialog's client size from its template width and height.
inline QSize du_size(int w, int h) {
    return QSize(du_x(w), du_y(h));
}

// The template font: "MS Shell Dlg" 8 pt is 11 pixels at 96 dpi; where none of
// its faces exists, Nimbus Sans or DejaVu Sans draw the texts.
QFont template_font();

}  // namespace dialogs
