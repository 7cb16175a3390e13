/*
 * Test data and helpers for the board tests. One QApplication is created on first use and shared
 * by every test. Stores and orders are built with fixed fields derived from their ids. `publish`
 * hands lists to an engine under its board lock, and `ink_columns` scans painted images.
 */
#include "board_fixture.h"

#include <mutex>

namespace boardtest {

namespace {
int argc = 1;
char arg0[] = "board_tests";
char* argv[] = {arg0, nullptr};
}  // namespace

QApplication& app() {
    // Created once and never deleted, so it lives for the whole test program; the argc and argv it
    // is given sit at namespace scope because Qt requires them to stay valid for the application's
    // lifetime.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

RESTAURANT store(std::int64_t id, std::string name, std::int32_t activeState, bool menuLoaded) {
    RESTAURANT s;
    s.storeId = id;
    s.storeGroupId = 7000 + id;
    s.warehouseId = 9000 + id;
    s.restName = std::move(name);
    s.activeState = activeState;
    s.menuLoaded = menuLoaded;
    return s;
}

ORDER_CLASS order(std::uint32_t orderId, std::int64_t storeId, std::int32_t status,
                  std::string name) {
    ORDER_CLASS o;
    o.orderId = orderId;
    // Keeps telsipid within 100 to 999; order 5000 gives 100 + 5000 % 900 = 600.
    o.telsipid = 100 + orderId % 900;
    o.storeId = storeId;
    o.orderStatus = status;
    o.client.FullName = std::move(name);
    o.uDiscountedPrice = 123.5f;
    o.createdAt = 1765700000;
    return o;
}

std::vector<ORDER_CLASS> orders(int n, std::int64_t storeId) {
    std::vector<ORDER_CLASS> v;
    // Ids count up from 5000, so orders(3) yields 5000, 5001 and 5002, all with the default status
    // and name.
    for (int i = 0; i < n; ++i) v.push_back(order(5000 + i, storeId));
    return v;
}

void publish(HTTP_ENGINE& engine, std::vector<RESTAURANT> stores, std::vector<ORDER_CLASS> o) {
    std::lock_guard lock(engine.boardMutex);
    engine.VcRESTAURANTS = std::move(stores);
    engine.VcOrders = std::move(o);
}

std::pair<int, int> ink_columns(const QImage& img, int l, int t, int r, int b, QColor bg) {
    int first = -1, last = -1;
    // Columns are scanned left to right, and each stops at its first differing pixel. The first
    // hit fixes `first` and every later hit moves `last`; an empty or blank region leaves both at
    // -1.
    for (int x = l; x < r; ++x)
        for (int y = t; y < b; ++y)
            if (img.pixelColor(x, y) != bg) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

}  // namespace boardtest
