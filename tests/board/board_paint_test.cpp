#include <gtest/gtest.h>

#include <QPainter>
#include <tuple>

#include "board/paintx.h"
#include "board_fixture.h"

namespace {

using namespace boardtest;

const QColor kBackground = rgb(202, 218, 186);
const QColor kPane = rgb(176, 196, 222);
const QColor kKhaki = rgb(240, 230, 140);
const QColor kSilver = rgb(192, 192, 192);
const QColor kBlack = rgb(0, 0, 0);

class Board : public ::testing::Test {
  protected:
    void SetUp() override { app(); }
    const QImage& paint(int w = kW, int h = kH) { return painter.render(QSize(w, h), engine); }

    HTTP_ENGINE engine;
    PaintX painter;
};

TEST_F(Board, BackgroundPaneAndEmptyBoard) {
    const QImage& img = paint();
    ASSERT_EQ(img.size(), QSize(kW, kH));
    EXPECT_EQ(px(img, 1, 400), kBackground);
    EXPECT_EQ(px(img, 700, 400), kBackground);
    EXPECT_EQ(px(img, 999, 739), kBackground);
    // The pane: x 2 to 2 + 1000/4, from y 32 down past the window.
    EXPECT_EQ(px(img, 2, 32), kPane);
    EXPECT_EQ(px(img, 251, 739), kPane);
    EXPECT_EQ(px(img, 252, 400), kBackground);
    EXPECT_EQ(px(img, 100, 31), kBackground);
    EXPECT_EQ(painter.rgnLeftPane.rc, (RECTX{2, 32, 252, 32 + kH}));
    EXPECT_TRUE(painter.VcBoardRESTAURANTS.empty());
    EXPECT_TRUE(painter.VcBoardOrders.empty());
}

TEST_F(Board, StoreRowsAreLaidOut72HighWithA2PixelGap) {
    publish(engine, {store(1, "Kadıköy"), store(2, "Beşiktaş")}, {});
    paint();
    ASSERT_EQ(painter.VcBoardRESTAURANTS.size(), 2u);
    const RESTAURANT& a = painter.VcBoardRESTAURANTS[0];
    const RESTAURANT& b = painter.VcBoardRESTAURANTS[1];
    EXPECT_EQ(a.rcRest, (RECTX{3, 32, 251, 104}));
    EXPECT_EQ(b.rcRest, (RECTX{3, 106, 251, 178}));
    EXPECT_EQ(a.rcOpenClose, (RECTX{225, 33, 250, 58}));
    EXPECT_EQ(b.rcOpenClose.top, 107);
    EXPECT_EQ(a.rcMenu, (RECTX{176, 77, 251, 104}));
    // The engine's own list never gets rectangles.
    std::lock_guard lock(engine.boardMutex);
    EXPECT_EQ(engine.VcRESTAURANTS[0].rcRest, RECTX{});
}

TEST_F(Board, StoreRowFillOutlineAndGap) {
    publish(engine, {store(1, "A"), store(2, "B")}, {});
    const QImage& img = paint();
    EXPECT_EQ(px(img, 200, 40), kKhaki);
    EXPECT_EQ(px(img, 3, 100), kKhaki);
    // The Silver outline shows only at the right and bottom edges.
    EXPECT_EQ(px(img, 251, 70), kSilver);
    EXPECT_EQ(px(img, 100, 104), kSilver);
    // The 2-pixel gap between rows shows the pane... minus the outline's row.
    EXPECT_EQ(px(img, 100, 105), kPane);
    EXPECT_EQ(px(img, 200, 110), kKhaki);
}

TEST_F(Board, OpenCloseSquareFollowsActiveState) {
    struct Case {
        std::int32_t activeState;
        QColor fill;
    };
    const Case cases[] = {
        {100, rgb(0, 168, 107)},                  // open: Jade
        {0, rgb(196, 30, 58)},                    // closed: Cardinal
        {-1, rgb(255, 255, 0)},                   // negative: Yellow
        {-5000, rgb(255, 255, 0)}, {50, kKhaki},  // anything else: not filled, the row shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeState);
        publish(engine, {store(1, "A", c.activeState)}, {});
        const QImage& img = paint();
        EXPECT_EQ(px(img, 225, 33), c.fill);
        EXPECT_EQ(px(img, 249, 57), c.fill);
        EXPECT_EQ(px(img, 237, 45), c.fill);
        EXPECT_EQ(px(img, 250, 45), kKhaki);  // right edge exclusive
    }
}

TEST_F(Board, MenuBoxOkAndFailed) {
    publish(engine, {store(1, "A", 100, true)}, {});
    const QImage ok = paint().copy();
    publish(engine, {store(1, "A", 100, false)}, {});
    const QImage failed = paint().copy();
    EXPECT_EQ(px(ok, 177, 78), rgb(30, 144, 255));
    EXPECT_EQ(px(ok, 250, 103), rgb(30, 144, 255));
    EXPECT_EQ(px(failed, 177, 78), rgb(255, 255, 0));
    EXPECT_EQ(px(failed, 250, 103), rgb(255, 255, 0));
    // Both texts start at the same place (box left + 10); FAILED runs further.
    const auto okInk = ink_columns(ok, 176, 78, 251, 103, rgb(30, 144, 255));
    const auto failedInk = ink_columns(failed, 176, 78, 251, 103, rgb(255, 255, 0));
    EXPECT_GE(okInk.first, 186);
    EXPECT_LE(okInk.first, 188);
    EXPECT_EQ(okInk.first, failedInk.first);
    EXPECT_GT(failedInk.second, okInk.second + 15);
}

TEST_F(Board, BusySquareOnAndOff) {
    engine.rcBusy.set(5, 5, 29, 29);
    engine.busyFlag = true;
    QImage img = paint().copy();
    EXPECT_EQ(px(img, 5, 5), rgb(50, 255, 50));
    EXPECT_EQ(px(img, 28, 28), rgb(50, 255, 50));
    EXPECT_EQ(px(img, 29, 29), kBackground);
    engine.busyFlag = false;
    img = paint().copy();
    EXPECT_EQ(px(img, 17, 17), kBlack);
    EXPECT_EQ(px(img, 4, 17), kBackground);
}

TEST_F(Board, ClockSitsInTheHeaderStripAt57x12) {
    const QImage& img = paint();
    const auto ink = ink_columns(img, 30, 0, kW, 32, kBackground);
    EXPECT_GE(ink.first, 57);
    EXPECT_LE(ink.first, 59);
    EXPECT_GT(painter.clockRight(), 150);
    // Nothing of it reaches the pane.
    for (int x = 30; x < 300; ++x) EXPECT_EQ(px(img, x, 31), kBackground) << x;
}

// A status button as the board must draw it: the fill, and the label at its
// offset in its colour, in the status font.
QImage reference_button(PaintX& painter, const char* label, QColor fill, QColor text, int labelX) {
    QImage ref(120, 20, QImage::Format_RGB32);
    ref.fill(fill);
    QPainter p(&ref);
    p.setPen(text);
    p.setFont(painter.fontObj.fntSegoe12.font);
    // The label's top is the card row, 4 pixels below the button's top.
    p.drawText(QPoint(labelX, 4 + painter.fontObj.fntSegoe12.cellAscent), QString::fromUtf8(label));
    return ref;
}

TEST_F(Board, StatusButtonsFillAndLabel) {
    struct Case {
        std::int32_t status;
        const char* label;
        QColor fill;
        QColor text;
        int labelX;
    };
    const QColor alice = rgb(240, 248, 255);
    const Case cases[] = {
        {1000, "Onay Bekliyor", rgb(250, 250, 240), kBlack, 18},
        {1025, "Onaylandı", rgb(255, 255, 0), kBlack, 28},
        {1030, "Onaylandı", rgb(255, 255, 0), kBlack, 28},
        {1050, "Hazırlandı", rgb(102, 255, 0), kBlack, 28},
        {1075, "Kuryede", rgb(30, 144, 255), alice, 30},
        {1100, "Tamamlandı", kBlack, alice, 25},
        {1110, "Teslim Edildi", kBlack, alice, 27},
        {1225, "Reddedildi", rgb(153, 17, 153), kBlack, 25},
        {0, "Belirsiz", rgb(250, 250, 240), kBlack, 5},
        {1200, "Belirsiz", rgb(250, 250, 240), kBlack, 5},
        {-1, "Belirsiz", rgb(250, 250, 240), kBlack, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        publish(engine, {}, {order(1, 1, c.status)});
        const QImage& img = paint();
        const ORDER_CLASS& o = painter.VcBoardOrders.at(0);
        EXPECT_EQ(o.rcStatusButton, (RECTX{762, 30, 882, 50}));
        EXPECT_EQ(o.rcRejectButton, o.rcStatusButton);
        EXPECT_EQ(px(img, 762, 30), c.fill);
        EXPECT_EQ(px(img, 881, 49), c.fill);
        EXPECT_EQ(px(img, 882, 40), kBackground);
        const QImage drawn = crop(img, 762, 30, 882, 50);
        EXPECT_EQ(drawn, reference_button(painter, c.label, c.fill, c.text, c.labelX));
        // The label is really there: some pixels in the label colour.
        int inked = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x) inked += drawn.pixelColor(x, y) == c.text;
        EXPECT_GT(inked, 5);
    }
}

TEST_F(Board, FortyOrdersGiveThirtyOneCards) {
    publish(engine, {store(1, "A")}, orders(40));
    paint();
    ASSERT_EQ(painter.VcBoardOrders.size(), 40u);
    for (int i = 0; i < 31; ++i) {
        const int rowY = 34 + 22 * i;
        EXPECT_EQ(painter.VcBoardOrders[i].rcOrder, (RECTX{257, rowY - 5, 1000, rowY + 16})) << i;
    }
    EXPECT_EQ(painter.VcBoardOrders[30].rcOrder.top, 694 - 5);
    for (int i = 31; i < 40; ++i) {
        EXPECT_EQ(painter.VcBoardOrders[i].rcOrder, RECTX{}) << i;
        EXPECT_EQ(painter.VcBoardOrders[i].rcDetailsButton, RECTX{}) << i;
        EXPECT_EQ(painter.VcBoardOrders[i].rcStatusButton, RECTX{}) << i;
    }
}

TEST_F(Board, CardItemsForAThousandPixelWideBoard) {
    ORDER_CLASS o = order(4711, 1, 1000, "Ali");
    o.telsipid = 123;
    o.uDiscountedPrice = 99.5f;  // "99.50"
    publish(engine, {store(1, "Moda")}, {o});
    const QImage& img = paint();
    const ORDER_CLASS& c = painter.VcBoardOrders.at(0);
    EXPECT_EQ(c.rcDetailsButton, (RECTX{552, 30, 579, 50}));
    EXPECT_EQ(c.rcStatusButton.left, 762);
    EXPECT_EQ(c.rcStatusButton.right, 882);
    // Details button: AliceBlue inside a black 1-pixel outline (right, bottom exclusive).
    EXPECT_EQ(px(img, 552, 30), kBlack);
    EXPECT_EQ(px(img, 578, 49), kBlack);
    EXPECT_EQ(px(img, 560, 40), rgb(240, 248, 255));
    EXPECT_EQ(px(img, 579, 40), kBackground);

    const int top = 32, bottom = 50;
    // Phone-order number right-aligned by 6 px a character: starts at 302 - 18.
    auto ink = ink_columns(img, 260, top, 303, bottom, kBackground);
    EXPECT_GE(ink.first, 284);
    EXPECT_LE(ink.second, 303);
    // Order id, in Cardinal, starts at 367 - 24.
    ink = ink_columns(img, 320, top, 380, bottom, kBackground);
    EXPECT_GE(ink.first, 343);
    EXPECT_LE(ink.second, 368);
    bool cardinal = false;
    for (int x = 343; x < 368; ++x)
        for (int y = top; y < bottom; ++y) cardinal |= px(img, x, y) == rgb(196, 30, 58);
    EXPECT_TRUE(cardinal);
    // Customer name from 382.
    ink = ink_columns(img, 370, top, 420, bottom, kBackground);
    EXPECT_GE(ink.first, 382);
    EXPECT_LE(ink.first, 384);
    // Amount ends near 542 (starts at 302 + 6 * 35 = 512).
    ink = ink_columns(img, 450, top, 551, bottom, kBackground);
    EXPECT_GE(ink.first, 512);
    EXPECT_LE(ink.second, 545);
    // Store name from 592, time from 897.
    ink = ink_columns(img, 585, top, 700, bottom, kBackground);
    EXPECT_GE(ink.first, 592);
    EXPECT_LE(ink.first, 594);
    ink = ink_columns(img, 885, top, 1000, bottom, kBackground);
    EXPECT_GE(ink.first, 897);
    EXPECT_LE(ink.first, 899);
}

TEST_F(Board, OrderOfAStoreNotListedShowsNoStoreName) {
    publish(engine, {store(1, "Moda")}, {order(1, 2)});
    const QImage& img = paint();
    EXPECT_EQ(ink_columns(img, 585, 30, 760, 52, kBackground).first, -1);
}

// A long name draws exactly as its first 30 (customer) or 27 (store) UTF-16 units.
TEST_F(Board, LongNamesAreCutToTheirUnits) {
    const std::string name45 = "Şükrü Çağlayan Öztürk İğdeli Ilgaz Bayraktaro";  // 45 units
    ASSERT_EQ(QString::fromUtf8(name45.c_str()).size(), 45);
    const std::string store40x =
        QStringLiteral("Gürbüz Kebap ve Lahmacun Salonu Çengelköy").left(40).toStdString();
    ASSERT_EQ(QString::fromUtf8(store40x.c_str()).size(), 40);

    publish(engine, {store(1, store40x)}, {order(1, 1, 1000, name45)});
    const QImage longer = paint().copy();
    const QString name30 = QString::fromUtf8(name45.c_str()).left(30);
    const QString store27 = QString::fromUtf8(store40x.c_str()).left(27);
    publish(engine, {store(1, store27.toStdString())}, {order(1, 1, 1000, name30.toStdString())});
    const QImage cut = paint().copy();
    // The card row right of the pane is the same; the pane row still shows the whole store name.
    EXPECT_EQ(crop(longer, 260, 28, 1000, 52), crop(cut, 260, 28, 1000, 52));
    EXPECT_NE(crop(longer, 3, 32, 251, 60), crop(cut, 3, 32, 251, 60));
    EXPECT_EQ(PaintX::utf16_cut(name45, 30), name30);
}

TEST_F(Board, CutsNeverSplitASurrogatePair) {
    const std::string s = std::string(29, 'a') + "\xF0\x9F\x8D\x95" + "b";  // 29 + pizza (2 units)
    EXPECT_EQ(PaintX::utf16_cut(s, 30), QString(29, QLatin1Char('a')));
    EXPECT_EQ(PaintX::utf16_cut(s, 31).size(), 31);
    EXPECT_EQ(PaintX::utf16_cut("Çiğ köfte", 3), QStringLiteral("Çiğ"));
}

TEST_F(Board, SelectedCardIsHighlightedAndResetClearsIt) {
    publish(engine, {store(1, "A")}, orders(3));
    painter.selectedOrder.orderId = 5001;  // the second card, rowY 56
    const QImage& img = paint();
    EXPECT_TRUE(painter.VcBoardOrders[1].MARKED);
    EXPECT_FALSE(painter.VcBoardOrders[0].MARKED);
    EXPECT_EQ(px(img, 260, 53), kPane);        // LightSteelBlue fill
    EXPECT_EQ(px(img, 257, 60), kBlack);       // outline left
    EXPECT_EQ(px(img, 999, 60), kBlack);       // outline right (right edge exclusive)
    EXPECT_EQ(px(img, 600, 51), kBlack);       // outline top
    EXPECT_EQ(px(img, 260, 31), kBackground);  // first card: not highlighted
    EXPECT_EQ(px(img, 260, 75), kBackground);  // third card

    painter.selectedOrder.Reset();
    const QImage& after = paint();
    EXPECT_FALSE(painter.VcBoardOrders[1].MARKED);
    EXPECT_EQ(px(after, 260, 53), kBackground);
}

TEST_F(Board, HealthLineRightOfTheClock) {
    publish(engine, {store(1, "Moda"), store(2, "Kadıköy")}, {});
    {
        std::lock_guard lock(engine.boardMutex);
        for (auto [id, name, last] :
             {std::tuple<std::int64_t, const char*, std::int64_t>{1, "Moda", 1765700000},
              {2, "Kadıköy", 1765700100}}) {
            StoreHealth& h = engine.storeHealth[id];
            h.storeId = id;
            h.storeName = name;
            h.lastSuccess = last;
        }
    }
    QImage img = paint().copy();
    auto inkInStrip = [&](const QImage& i, QColor c) {
        int n = 0;
        for (int x = painter.clockRight() + 1; x < kW; ++x)
            for (int y = 0; y < 32; ++y) n += i.pixelColor(x, y) == c;
        return n;
    };
    EXPECT_GT(inkInStrip(img, kBlack), 20);
    EXPECT_EQ(inkInStrip(img, rgb(196, 30, 58)), 0);
    // Nothing of it leaves the header strip.
    for (int x = 0; x < kW; ++x)
        for (int y = 27; y < 32; ++y) ASSERT_EQ(px(img, x, y), kBackground) << x << "," << y;

    {
        std::lock_guard lock(engine.boardMutex);
        auto& h = engine.storeHealth[2];
        h.failure = StoreHealth::Failure::HttpStatus;
        h.failingSince = 1765700200;
        h.reason = "HTTP 500";
    }
    img = paint().copy();
    EXPECT_GT(inkInStrip(img, rgb(196, 30, 58)), 20);
    EXPECT_EQ(inkInStrip(img, kBlack), 0);

    // A narrow window cuts the line at its right edge.
    const QImage& narrow = paint(420, 300);
    EXPECT_EQ(ink_columns(narrow, 416, 0, 420, 32, kBackground).first, -1);
}

TEST_F(Board, NoHealthDrawnBeforeAnyPoll) {
    const QImage none = paint().copy();
    {
        std::lock_guard lock(engine.boardMutex);
        engine.storeHealth[1] = StoreHealth{};
        engine.storeHealth[1].storeId = 1;
    }
    const QImage& unpolled = paint();
    // The clock may have moved on; right of it the strip stays empty.
    EXPECT_EQ(ink_columns(none, painter.clockRight() + 2, 0, kW, 32, kBackground).first, -1);
    EXPECT_EQ(ink_columns(unpolled, painter.clockRight() + 2, 0, kW, 32, kBackground).first, -1);
}

// Tickets waiting for the printer are said in the header strip in Cardinal,
// taken from the engine under its lock like the rest of the board.
TEST_F(Board, TicketsNotPrintedInCardinal) {
    const QImage none = paint().copy();
    EXPECT_EQ(ink_columns(none, painter.clockRight() + 2, 0, kW, 32, kBackground).first, -1);
    {
        std::lock_guard lock(engine.boardMutex);
        engine.ticketsNotPrinted = 2;
    }
    const QImage& waiting = paint();
    int cardinal = 0;
    for (int x = painter.clockRight() + 1; x < kW; ++x)
        for (int y = 0; y < 32; ++y) cardinal += waiting.pixelColor(x, y) == rgb(196, 30, 58);
    EXPECT_GT(cardinal, 20);
}

}  // namespace
