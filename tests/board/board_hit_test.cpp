/*
 * Tests that clicks land on what the last paint laid out. Each test publishes stores and orders
 * into `engine`, paints them with `painter`, and then either asks the painter's Apply_ methods
 * directly or goes through dispatch_board_click. The dispatch gets the painter, a second engine
 * `ackapa` that receives the store chosen for the open/close dialog, two dialog callbacks and an
 * invalidate callback. Each callback only bumps a counter, so a test can check which dialog a
 * click opened and how often the board was asked to repaint.
 */
#include <gtest/gtest.h>

#include <set>

#include "board/click_dispatch.h"
#include "board/paintx.h"
#include "board_fixture.h"

namespace {

using namespace boardtest;

class Hits : public ::testing::Test {
  protected:
    // Painting needs the shared QApplication to exist first.
    void SetUp() override { app(); }
    void paint(int h = kH) { painter.render(QSize(kW, h), engine); }
    // Each dispatched click is expected to call the invalidate lambda once, which the tests count.
    BoardClick click(int x, int y) {
        return dispatch_board_click(painter, ackapa, QPoint(x, y), dialogs,
                                    [this] { ++invalidated; });
    }

    HTTP_ENGINE engine;
    HTTP_ENGINE ackapa;
    PaintX painter;
    int details = 0, openClose = 0, invalidated = 0;
    // The first callback counts details dialogs and the second counts open/close dialogs, as
    // DetailsButtonWinsOverItsCard shows.
    BoardDialogs dialogs{[this] { ++details; }, [this] { ++openClose; }};
};

TEST_F(Hits, BeforeAnyPaintNothingCanBeHit) {
    publish(engine, {store(1, "A")}, orders(3));
    // The points are the details button, a card, a store square and the corner, and each misses
    // because no paint has laid out rectangles yet.
    for (QPoint p : {QPoint(560, 40), QPoint(400, 40), QPoint(237, 45), QPoint(0, 0)}) {
        EXPECT_EQ(painter.Apply_SELECT_DETAY_BUTTON(p), -1);
        EXPECT_EQ(painter.Apply_SELECT_MARK_ORDER(p), -1);
        EXPECT_EQ(painter.Apply_OPEN_CLOSE(p), -1);
    }
}

TEST_F(Hits, EmptyBoardOnlyInvalidates) {
    paint();
    EXPECT_EQ(click(560, 40), BoardClick::Nothing);
    EXPECT_EQ(click(237, 45), BoardClick::Nothing);
    // Each click that hits nothing still asks for one repaint.
    EXPECT_EQ(invalidated, 2);
    EXPECT_EQ(details + openClose, 0);
}

// Edges count as inside; one pixel beyond does not.
TEST_F(Hits, EdgesAreInclusive) {
    publish(engine, {store(1, "A")}, orders(2));
    paint();
    // Details button of card 0: (552, 30)-(579, 50).
    for (QPoint p : {QPoint(552, 30), QPoint(579, 50), QPoint(552, 50), QPoint(579, 30)})
        EXPECT_EQ(painter.Apply_SELECT_DETAY_BUTTON(p), 15) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(551, 40), QPoint(580, 40), QPoint(560, 29), QPoint(560, 51)})
        EXPECT_EQ(painter.Apply_SELECT_DETAY_BUTTON(p), -1) << p.x() << "," << p.y();
    // Card 0: (257, 29)-(1000, 50); card 1 starts at 51.
    EXPECT_EQ(painter.Apply_SELECT_MARK_ORDER(QPoint(257, 29)), 1);
    EXPECT_EQ(painter.selectedOrder.orderId, 5000u);
    EXPECT_EQ(painter.Apply_SELECT_MARK_ORDER(QPoint(1000, 50)), 1);
    EXPECT_EQ(painter.selectedOrder.orderId, 5000u);
    EXPECT_EQ(painter.Apply_SELECT_MARK_ORDER(QPoint(1000, 51)), 1);
    EXPECT_EQ(painter.selectedOrder.orderId, 5001u);
    EXPECT_EQ(painter.Apply_SELECT_MARK_ORDER(QPoint(256, 40)), -1);
    // x 1000 is one past the image's last column yet still hits, since card rectangles include
    // their right edge; 1001 is the first miss.
    EXPECT_EQ(painter.Apply_SELECT_MARK_ORDER(QPoint(1001, 40)), -1);
    // Store square (225, 33)-(250, 58).
    EXPECT_EQ(painter.Apply_OPEN_CLOSE(QPoint(225, 33)), 1);
    EXPECT_EQ(painter.Apply_OPEN_CLOSE(QPoint(250, 58)), 1);
    EXPECT_EQ(painter.Apply_OPEN_CLOSE(QPoint(251, 58)), -1);
    EXPECT_EQ(painter.Apply_OPEN_CLOSE(QPoint(250, 59)), -1);
}

TEST_F(Hits, DetailsButtonWinsOverItsCard) {
    publish(engine, {store(1, "A")}, orders(3));
    paint();
    // y 62 lies inside card 1 (51 to 72) as well as its details button; the button is chosen.
    EXPECT_EQ(click(560, 62), BoardClick::Details);  // card 1's button
    EXPECT_EQ(details, 1);
    EXPECT_EQ(openClose, 0);
    EXPECT_EQ(invalidated, 1);
    EXPECT_EQ(painter.selectedOrder.orderId, 5001u);
    EXPECT_TRUE(painter.selectedOrder.MARKED);
    // The whole order was copied, rectangles included.
    EXPECT_EQ(painter.selectedOrder.rcDetailsButton, painter.VcBoardOrders[1].rcDetailsButton);
    EXPECT_EQ(painter.selectedOrder.client.FullName, "Ayşe Yılmaz");
}

TEST_F(Hits, CardClickSelectsTwiceThenEmptySpaceClears) {
    publish(engine, {store(1, "A")}, orders(3));
    paint();
    EXPECT_EQ(click(400, 40), BoardClick::Card);
    // A second click on the same card keeps it selected rather than toggling; MARKED shows on the
    // card only after the next paint.
    EXPECT_EQ(click(400, 40), BoardClick::Card);
    EXPECT_EQ(painter.selectedOrder.orderId, 5000u);
    paint();
    EXPECT_TRUE(painter.VcBoardOrders[0].MARKED);
    // (600, 600) is below the three cards and right of the pane.
    EXPECT_EQ(click(600, 600), BoardClick::Nothing);
    EXPECT_EQ(painter.selectedOrder.orderId, 0u);
    EXPECT_FALSE(painter.selectedOrder.MARKED);
    paint();
    for (const ORDER_CLASS& o : painter.VcBoardOrders) EXPECT_FALSE(o.MARKED);
    EXPECT_EQ(invalidated, 3);
    EXPECT_EQ(details + openClose, 0);
}

TEST_F(Hits, StoreSquareHandsTheStoreToTheDialogEngine) {
    publish(engine, {store(1, "A"), store(2, "Beşiktaş", 0)}, orders(1));
    paint();
    click(400, 40);                                       // select a card first
    // With two stores, store 2's row starts 74 pixels lower, at 106, so its square spans 107 to
    // 132.
    EXPECT_EQ(click(240, 120), BoardClick::StoreSquare);  // store 1's square (225,107)-(250,132)
    EXPECT_EQ(openClose, 1);
    EXPECT_EQ(details, 0);
    EXPECT_TRUE(painter.selectedRest.SELECTED);
    EXPECT_EQ(painter.selectedRest.storeId, 2);
    EXPECT_EQ(ackapa.dialogRest.storeId, 2);
    EXPECT_EQ(ackapa.dialogRest.restName, "Beşiktaş");
    EXPECT_TRUE(ackapa.dialogRest.SELECTED);
    EXPECT_EQ(ackapa.dialogRest.rcOpenClose, (RECTX{225, 107, 250, 132}));
    // The order selection went with the first two tests.
    EXPECT_EQ(painter.selectedOrder.orderId, 0u);
    // One repaint for the card click and one for the square.
    EXPECT_EQ(invalidated, 2);
}

TEST_F(Hits, PaneClickOutsideASquareClearsBothSelections) {
    publish(engine, {store(1, "A"), store(2, "B")}, orders(2));
    paint();
    click(240, 45);
    ASSERT_TRUE(painter.selectedRest.SELECTED);
    click(400, 40);
    ASSERT_EQ(painter.selectedOrder.orderId, 5000u);
    // (100, 60) is inside store 1's row but left of its square; openClose stays at 1 from the
    // first click.
    EXPECT_EQ(click(100, 60), BoardClick::Nothing);
    EXPECT_EQ(painter.selectedOrder.orderId, 0u);
    EXPECT_FALSE(painter.selectedRest.SELECTED);
    EXPECT_EQ(painter.selectedRest.storeId, 0);
    EXPECT_EQ(painter.selectedRest.rcOpenClose, RECTX{});
    EXPECT_EQ(openClose, 1);
}

TEST_F(Hits, OrdersWithoutACardCannotBeSelected) {
    publish(engine, {store(1, "A")}, orders(40));
    paint();
    // Where card 31 would be (row 716): nothing.
    EXPECT_EQ(click(400, 716), BoardClick::Nothing);
    for (int y = 0; y < kH; ++y) {
        painter.Apply_SELECT_MARK_ORDER(QPoint(400, y));
        EXPECT_LT(painter.selectedOrder.orderId, 5031u) << y;
    }
}

TEST_F(Hits, RowsBelowTheWindowCannotBeHit) {
    std::vector<RESTAURANT> stores;
    for (int i = 0; i < 12; ++i) stores.push_back(store(i + 1, "S"));
    publish(engine, stores, {});
    const int h = 300;  // rows 0 to 3 start inside, rows 4 to 11 below
    paint(h);
    // Off-window rows still get rectangles; store 12's top is 32 + 74 * 11 = 846.
    ASSERT_EQ(painter.VcBoardRESTAURANTS[11].rcRest.top, 32 + 74 * 11);
    std::set<std::int64_t> hit;
    // x 200 to 252 covers every square (225 to 250). Row tops are 32 + 74 * i, so row 3 starts at
    // 254, inside 300, and row 4 at 328, below it.
    for (int y = 0; y < h; ++y)
        for (int x = 200; x < kW / 4 + 3; ++x)
            if (painter.Apply_OPEN_CLOSE(QPoint(x, y)) > 0)
                hit.insert(painter.selectedRest.storeId);
    EXPECT_EQ(hit, (std::set<std::int64_t>{1, 2, 3, 4}));
}

}  // namespace
