#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine.h"
#include "board/paintx.h"

namespace boardtest {

// The GUI application of the test program (offscreen platform).
QApplication& app();

RESTAURANT store(std::int64_t id, std::string name, std::int32_t activeState = 100,
                 bool menuLoaded = true);
ORDER_CLASS order(std::uint32_t orderId, std::int64_t storeId, std::int32_t status = 1000,
                  std::string name = "Ayşe Yılmaz");
std::vector<ORDER_CLASS> orders(int n, std::int64_t storeId = 1);

// Replaces the engine's board lists as the worker does: under the board lock.
void publish(HTTP_ENGINE& engine, std::vector<RESTAURANT> stores, std::vector<ORDER_CLASS> orders);

inline QColor px(const QImage& img, int x, int y) {
    return img.pixelColor(x, y);
}
inline QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

// Copy of a region, for comparing what two paints drew there.
inline QImage crop(const QImage& img, int l, int t, int r, int b) {
    return img.copy(l, t, r - l, b - t);
}

// Leftmost and rightmost column in [l, r) x [t, b) whose pixel differs from `bg`; -1 if none.
std::pair<int, int> ink_columns(const QImage& img, int l, int t, int r, int b, QColor bg);

constexpr int kW = 1000;
constexpr int kH = 740;

}  // namespace boardtest
