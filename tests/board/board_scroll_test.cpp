// The card list at rush hour: it scrolls (wheel, page keys, an indicator of
// the cards above and below), a taller window shows more cards, new orders do
// not push the cards while the pointer is over them or the list is scrolled
// (a marker says how many wait), the header counts what waits and what is
// open, and a failing store or database shows where the operator looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>

#include "app/main_window.h"
#include "board_fixture.h"
#include "db/db_health.h"

namespace {

using namespace boardtest;

const QColor kBackground = rgb(202, 218, 186);
const QColor kDodgerBlue = rgb(30, 144, 255);
const QColor kCardinal = rgb(196, 30, 58);

// The newest first, as the mirror is read: ids 9000 + n - 1 down to 9000.
std::vector<ORDER_CLASS> newest_first(int n, int firstId = 9000) {
    std::vector<ORDER_CLASS> v;
    for (int i = n - 1; i >= 0; --i) v.push_back(order(firstId + i, 1));
    return v;
}

struct BoardWindow {
    explicit BoardWindow(int orders, QSize size = QSize(1024, 740)) : w(engine, ackapa, painter) {
        publish(engine, {store(1, "Moda")}, newest_first(orders));
        w.resize(size);
        w.show();
        paint();
    }
    // One paint of the window, as a paint event draws it.
    void paint() { last = w.grab().toImage(); }
    void add_orders(int n) {
        std::lock_guard lock(engine.boardMutex);
        const std::uint32_t next = engine.VcOrders.empty() ? 9000 : engine.VcOrders[0].orderId + 1;
        for (int i = 0; i < n; ++i)
            engine.VcOrders.insert(engine.VcOrders.begin(), order(next + i, 1));
    }
    void mouse(QEvent::Type type, QPoint p) {
        QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                       : Qt::MouseButtons(Qt::NoButton),
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    void wheel(int degrees8) {
        const QPointF p(600, 300);
        QWheelEvent e(p, w.mapToGlobal(p), QPoint(), QPoint(0, degrees8), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
    }
    void key(Qt::Key k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&w, &e);
    }
    // The order whose card is drawn on top, and where.
    std::uint32_t top_card() const {
        return painter.VcBoardOrders.at(painter.firstOrderIndex).orderId;
    }
    QImage image() {
        paint();
        return last;
    }

    QApplication& application = app();  // before any widget
    HTTP_ENGINE engine;
    HTTP_ENGINE ackapa;
    PaintX painter;
    MainWindow w;
    QImage last;
};

int drawn_cards(const PaintX& p) {
    int n = 0;
    for (const ORDER_CLASS& o : p.VcBoardOrders) n += o.rcOrder.top != -100;
    return n;
}

TEST(BoardScroll, ATallerWindowShowsMoreCards) {
    struct Case {
        int height;
        int cards;
    };
    for (const Case c : {Case{740, 31}, Case{761, 31}, Case{762, 32}, Case{1000, 42}, Case{300, 11},
                         Case{60, 1}}) {
        BoardWindow b(60, QSize(1024, c.height));
        EXPECT_EQ(drawn_cards(b.painter), c.cards) << c.height;
        const ORDER_CLASS& last = b.painter.VcBoardOrders.at(c.cards - 1);
        EXPECT_EQ(last.rcOrder.top, 29 + 22 * (c.cards - 1)) << c.height;
        EXPECT_EQ(b.painter.cards_below(), 60 - c.cards) << c.height;
    }
}

TEST(BoardScroll, WheelAndKeysMoveTheListWithinItsEnds) {
    struct Case {
        const char* what;
        std::function<void(BoardWindow&)> act;
        int first;
    };
    // 60 orders, 31 cards: the list runs from 0 to 29.
    const Case cases[] = {
        {"down arrow", [](BoardWindow& b) { b.key(Qt::Key_Down); }, 1},
        {"up arrow at the top", [](BoardWindow& b) { b.key(Qt::Key_Up); }, 0},
        {"wheel one notch down", [](BoardWindow& b) { b.wheel(-120); }, 3},
        {"wheel half a notch", [](BoardWindow& b) { b.wheel(-60); }, 0},
        {"two half notches", [](BoardWindow& b) { b.wheel(-60), b.wheel(-60); }, 3},
        {"page down", [](BoardWindow& b) { b.key(Qt::Key_PageDown); }, 29},
        {"page down, up", [](BoardWindow& b) { b.key(Qt::Key_PageDown), b.key(Qt::Key_PageUp); },
         0},
        {"end", [](BoardWindow& b) { b.key(Qt::Key_End); }, 29},
        {"end, home", [](BoardWindow& b) { b.key(Qt::Key_End), b.key(Qt::Key_Home); }, 0},
        {"wheel up past the top", [](BoardWindow& b) { b.wheel(-120), b.wheel(480); }, 0},
    };
    for (const Case& c : cases) {
        BoardWindow b(60);
        c.act(b);
        b.paint();
        EXPECT_EQ(b.painter.cards_above(), c.first) << c.what;
        EXPECT_EQ(b.painter.cards_below(), 60 - 31 - c.first) << c.what;
        // The first card drawn is the list's card `first`, at the top row.
        EXPECT_EQ(b.painter.VcBoardOrders.at(c.first).rcOrder.top, 29) << c.what;
        EXPECT_EQ(b.top_card(), 9059u - c.first) << c.what;
        // Its card can be clicked; cards scrolled off cannot.
        b.mouse(QEvent::MouseButtonPress, QPoint(700, 35));
        EXPECT_EQ(b.painter.selectedOrder.orderId, 9059u - c.first) << c.what;
        if (c.first > 0) {
            EXPECT_EQ(b.painter.VcBoardOrders.at(0).rcOrder.top, -100) << c.what;
        }
    }
}

TEST(BoardScroll, TheIndicatorSaysWhatLiesAboveAndBelow) {
    // Nothing to say: no indicator, the strip below the cards stays empty.
    BoardWindow few(31);
    EXPECT_EQ(ink_columns(few.image(), 300, 712, 1024, 740, kBackground).first, -1);
    BoardWindow many(60);
    QImage img = many.image();
    EXPECT_NE(ink_columns(img, 300, 712, 1000, 740, kBackground).first, -1);
    // The bar right of the cards: its thumb at the top while the list is.
    EXPECT_EQ(img.pixelColor(1013, 34), kDodgerBlue);
    EXPECT_NE(img.pixelColor(1013, 690), kDodgerBlue);
    many.key(Qt::Key_End);
    many.paint();
    img = many.image();
    EXPECT_NE(img.pixelColor(1013, 34), kDodgerBlue);
    EXPECT_EQ(img.pixelColor(1013, 690), kDodgerBlue);
}

// New orders while the pointer is over the cards or the list is scrolled:
// the cards stay, the marker counts them; a click on it or the pointer
// leaving brings them in.
TEST(BoardScroll, NewOrdersWaitBehindTheMarkerInsteadOfPushingTheCards) {
    struct Case {
        const char* what;
        int orders;
        bool hover;
        int scroll;  // cards scrolled down first
        std::function<void(BoardWindow&)> release;
        int firstAfter;  // cards above after the release
        int markerAfter;
    };
    const auto clickMarker = [](BoardWindow& b) {
        const RECTX& m = b.painter.rcNewOrders;
        b.mouse(QEvent::MouseButtonPress, QPoint((m.left + m.right) / 2, (m.top + m.bottom) / 2));
        EXPECT_EQ(b.w.last_click(), BoardClick::NewOrders);
    };
    const Case cases[] = {
        {"hover, marker clicked", 20, true, 0, clickMarker, 0, 0},
        {"hover, pointer leaves", 20, true, 0, [](BoardWindow& b) { b.leave(); }, 0, 0},
        {"scrolled, marker clicked", 60, false, 4, clickMarker, 0, 0},
        // Scrolled away, the pointer leaving keeps the operator's place.
        {"scrolled, pointer leaves", 60, false, 4, [](BoardWindow& b) { b.leave(); }, 7, 3},
    };
    for (const Case& c : cases) {
        BoardWindow b(c.orders);
        for (int i = 0; i < c.scroll; ++i) b.key(Qt::Key_Down);
        if (c.hover)
            b.mouse(QEvent::MouseMove, QPoint(600, 300));
        b.paint();
        const std::uint32_t top = b.top_card();
        const int rowsBefore = b.painter.VcBoardOrders.at(b.painter.firstOrderIndex).rcOrder.top;
        EXPECT_EQ(b.painter.rcNewOrders.top, -100) << c.what;

        b.add_orders(3);
        b.paint();
        EXPECT_EQ(b.top_card(), top) << c.what;
        EXPECT_EQ(b.painter.VcBoardOrders.at(b.painter.firstOrderIndex).rcOrder.top, rowsBefore)
            << c.what;
        EXPECT_EQ(b.painter.new_orders_waiting(), 3) << c.what;
        const RECTX m = b.painter.rcNewOrders;
        ASSERT_NE(m.top, -100) << c.what;
        EXPECT_LT(m.bottom, 32) << c.what;
        EXPECT_EQ(b.image().pixelColor(m.left + 14, m.top + 3), kDodgerBlue) << c.what;
        // A click on a card still selects the card under the pointer.
        b.mouse(QEvent::MouseButtonPress, QPoint(700, 35));
        EXPECT_EQ(b.painter.selectedOrder.orderId, top) << c.what;

        c.release(b);
        b.paint();
        EXPECT_EQ(b.painter.cards_above(), c.firstAfter) << c.what;
        EXPECT_EQ(b.painter.new_orders_waiting(), c.markerAfter) << c.what;
        EXPECT_EQ(b.painter.rcNewOrders.top == -100, c.markerAfter == 0) << c.what;
    }
}

// A dialog opened from a card takes the pointer away (the board gets a
// leave) and gives it back without a move when it closes; a tap arrives
// without a move before it. Either way the cards hold still under the
// pointer afterwards: the next click lands on the card drawn there.
TEST(BoardScroll, TheCardsHoldUnderAPointerThatCameBackFromADialogOrTapped) {
    struct Case {
        const char* what;
        bool details;  // the press opens the details dialog
    };
    for (const Case c : {Case{"details dialog closed", true}, Case{"tap on a card", false}}) {
        BoardWindow b(20);
        b.w.dialogs.orderDetails = [&] { b.leave(); };  // as a modal dialog does
        b.paint();
        const ORDER_CLASS& card = b.painter.VcBoardOrders.at(2);
        const QPoint at = c.details
                              ? QPoint(card.rcDetailsButton.left + 3, card.rcDetailsButton.top + 3)
                              : QPoint(card.rcOrder.left + 400, card.rcOrder.top + 3);
        const std::uint32_t seen = card.orderId;
        b.mouse(QEvent::MouseButtonPress, at);
        EXPECT_EQ(b.painter.selectedOrder.orderId, seen) << c.what;
        b.add_orders(3);
        b.paint();
        b.mouse(QEvent::MouseButtonPress, at);
        EXPECT_EQ(b.painter.selectedOrder.orderId, seen) << c.what;
        EXPECT_EQ(b.painter.new_orders_waiting(), 3) << c.what;
    }
}

// Scrolling up over the waiting orders shows them: the marker counts only
// those still above.
TEST(BoardScroll, ScrollingUpOverNewOrdersCountsThemSeen) {
    BoardWindow b(20);
    b.mouse(QEvent::MouseMove, QPoint(600, 300));
    b.add_orders(5);
    b.paint();
    EXPECT_EQ(b.painter.new_orders_waiting(), 5);
    b.key(Qt::Key_Up);
    b.key(Qt::Key_Up);
    b.paint();
    EXPECT_EQ(b.painter.cards_above(), 3);
    EXPECT_EQ(b.painter.new_orders_waiting(), 3);
    // Without a pointer over it and back at the top, the list follows new orders again.
    b.leave();
    b.key(Qt::Key_Home);
    b.add_orders(2);
    b.paint();
    EXPECT_EQ(b.painter.cards_above(), 0);
    EXPECT_EQ(b.top_card(), 9026u);
    EXPECT_EQ(b.painter.new_orders_waiting(), 0);
}

TEST(BoardHeader, CountsOfOrdersWaitingForApprovalAndOpen) {
    struct Case {
        std::vector<std::int32_t> statuses;
        int waiting;
        int open;
    };
    const Case cases[] = {
        {{1000, 1000, 1025, 1050, 1075, 1100, 1110, 1225}, 2, 5},
        {{1100, 1110}, 0, 0},
        {{1030}, 0, 1},
        {{1000}, 1, 1},
    };
    for (const Case& c : cases) {
        HTTP_ENGINE engine;
        PaintX painter;
        std::vector<ORDER_CLASS> list;
        for (std::size_t i = 0; i < c.statuses.size(); ++i)
            list.push_back(order(100 + i, 1, c.statuses[i]));
        publish(engine, {store(1, "Moda")}, list);
        const QImage img = painter.render(QSize(kW, kH), engine).copy();
        EXPECT_EQ(painter.waiting_approval(), c.waiting);
        EXPECT_EQ(painter.open_orders(), c.open);
        // Right-aligned in the header strip, Cardinal while orders wait for approval.
        const auto ink = ink_columns(img, 600, 0, kW, 30, kBackground);
        EXPECT_GT(ink.first, 600);
        EXPECT_GE(ink.second, kW - 12);
        int cardinal = 0;
        for (int x = ink.first; x <= ink.second; ++x)
            for (int y = 0; y < 30; ++y) cardinal += img.pixelColor(x, y) == kCardinal;
        EXPECT_EQ(cardinal > 0, c.waiting > 0);
    }
    // No orders, no counts.
    HTTP_ENGINE engine;
    PaintX painter;
    const QImage& img = painter.render(QSize(kW, kH), engine);
    EXPECT_EQ(ink_columns(img, 600, 0, kW, 32, kBackground).first, -1);
}

TEST(BoardHeader, AFailingStoresOwnRowSaysSoAndWhen) {
    struct Case {
        StoreHealth::Failure failure;
        bool marked;
    };
    for (const Case c :
         {Case{StoreHealth::Failure::None, false}, Case{StoreHealth::Failure::Connection, true},
          Case{StoreHealth::Failure::HttpStatus, true}}) {
        HTTP_ENGINE engine;
        PaintX painter;
        publish(engine, {store(1, "Moda"), store(2, "Kadıköy")}, {});
        {
            std::lock_guard lock(engine.boardMutex);
            for (std::int64_t id : {1, 2}) {
                StoreHealth& h = engine.storeHealth[id];
                h.storeId = id;
                h.lastSuccess = 1765700000;
            }
            StoreHealth& h = engine.storeHealth[2];
            h.failure = c.failure;
            h.failingSince = c.failure == StoreHealth::Failure::None ? 0 : 1765700100;
            h.reason = "HTTP 502";
        }
        const QImage img = painter.render(QSize(kW, kH), engine).copy();
        const RECTX& ok = painter.VcBoardRESTAURANTS[0].rcRest;
        const RECTX& bad = painter.VcBoardRESTAURANTS[1].rcRest;
        int band = 0, white = 0;
        for (int x = bad.left + 2; x < bad.right - 1; ++x)
            for (int y = bad.top + 28; y < bad.top + 45; ++y) {
                band += img.pixelColor(x, y) == kCardinal;
                white += img.pixelColor(x, y) == rgb(255, 255, 255);
            }
        EXPECT_EQ(band > 1000, c.marked);
        EXPECT_EQ(white > 10, c.marked);
        EXPECT_EQ(img.pixelColor(bad.left, bad.top + 10) == kCardinal, c.marked);
        // The working store's row is as always.
        EXPECT_EQ(img.pixelColor(ok.left, ok.top + 10), rgb(240, 230, 140));
        EXPECT_EQ(img.pixelColor(ok.left + 100, ok.top + 35) == kCardinal, false);
    }
}

TEST(BoardHeader, AnUnreachableDatabaseIsSaidInTheHeader) {
    HTTP_ENGINE engine;
    PaintX painter;
    const auto cardinalRightOfClock = [&](const QImage& img) {
        int n = 0;
        for (int x = painter.clockRight() + 1; x < kW; ++x)
            for (int y = 0; y < 32; ++y) n += img.pixelColor(x, y) == kCardinal;
        return n;
    };
    EXPECT_EQ(cardinalRightOfClock(painter.render(QSize(kW, kH), engine)), 0);
    db::note_unreachable(engine.sqlObj, "Can't connect to MySQL server on '127.0.0.1' (111)");
    EXPECT_GT(cardinalRightOfClock(painter.render(QSize(kW, kH), engine)), 20);
    db::note_reachable(engine.sqlObj);
    EXPECT_EQ(cardinalRightOfClock(painter.render(QSize(kW, kH), engine)), 0);
}

}  // namespace
