// The order details dialog on a stored order: what it shows, what its
// buttons send to the substitute service, and that the board keeps going.
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <thread>

#include "app/main_window.h"
#include "board/board_globals.h"
#include "dialog_world.h"
#include "dialogs/order_details_dialog.h"
#include "dialogs/owner_drawn_button.h"
#include "os/text_codec.h"

namespace {

using namespace dialogtest;
using dialogs::OrderDetailsDialog;

class Details : public ::testing::Test, protected DialogWorld {
  protected:
    void SetUp() override { setup_world(); }

    // Opens the dialog on the board's order in `status` and waits for its reading.
    std::unique_ptr<OrderDetailsDialog> open(std::int32_t status) {
        selected = board;
        selected.orderStatus = status;
        auto d = std::make_unique<OrderDetailsDialog>(events, selected, telsip, &window, print,
                                                      fontsObj, colors);
        d->show();
        EXPECT_TRUE(wait_until([&] { return !d->busy(); }));
        return d;
    }
    QString text(OrderDetailsDialog& d, int id) { return static_cast<QLabel*>(d.item(id))->text(); }
    std::vector<bool> shown(OrderDetailsDialog& d) {
        std::vector<bool> out;
        for (int id : {1014, 1015, 1016, 1017, 1012}) out.push_back(d.item(id)->isVisible());
        return out;
    }
    std::vector<std::string> status_changes() {
        std::vector<std::string> out;
        for (const auto& r : requests_to("Order/UpdateOrderStatus"))
            if (r.plain && r.plain->find("\"Approved\"") == std::string::npos)
                out.push_back(*r.plain);
        return out;
    }
    void click(OrderDetailsDialog& d, int id) { QTest::mouseClick(d.item(id), Qt::LeftButton); }
    static std::string change(const char* status) {
        return std::string("{ \"orderId\": 98765432, \"orderStatus\": \"") + status +
               "\", \"storeId\":1201, \"cancelReason\":null }";
    }

    ORDER_CLASS selected;
    TELEFON_SIPARIS telsip;
    std::vector<std::pair<std::uint32_t, int>> printed;
    std::thread::id printThread;
    dialogs::PrintHook print = [this](ORDER_CLASS& o, int kopya) {
        printed.emplace_back(o.orderId, kopya);
        printThread = std::this_thread::get_id();
        EXPECT_EQ(o.VcItems.size(), 3u);
        return 1;
    };
};

// The buttons follow the status the database holds when the dialog opens;
// the board's may be older (here it always differs).
TEST_F(Details, StatusButtonsFollowTheStatusInTheDatabase) {
    const std::vector<bool> all{true, true, true, true, true};
    const std::pair<std::int32_t, std::vector<bool>> cases[] = {
        {1025, all},
        {1030, all},
        {1050, {false, true, true, true, true}},
        {1075, {false, false, true, true, true}},
        {1000, {false, false, false, false, true}},
        {1100, {false, false, false, false, true}},
        {1110, {false, false, false, false, true}},
        {1225, {false, false, false, false, true}},
        {4242, {false, false, false, false, true}},
    };
    for (const auto& [status, expected] : cases) {
        testdb::exec("UPDATE oturum.z_velnar SET orderStatus=" + std::to_string(status));
        auto d = open(status == 1025 ? 1075 : 1025);
        EXPECT_EQ(shown(*d), expected) << status;
        EXPECT_EQ(selected.orderStatus, status);
    }
    EXPECT_TRUE(status_changes().empty());
}

TEST_F(Details, ShowsTheStoredOrderInFull) {
    testdb::exec("UPDATE oturum.z_velnar SET totalPrice=125.50, discountedPrice=99.9");
    auto d = open(1025);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("SİPARİŞ DETAY"));
    EXPECT_EQ(d->size(), QSize(701, 583));
    EXPECT_EQ(text(*d, 1005), QString::number(board.telsipid));
    EXPECT_EQ(text(*d, 1006), QStringLiteral(" Ayşe Yılmaz "));
    EXPECT_EQ(text(*d, 1007), QStringLiteral("Lezzet Durağı"));
    EXPECT_EQ(text(*d, 1008), QStringLiteral("98765432"));
    EXPECT_EQ(text(*d, 1009), QStringLiteral(" Caferağa Mah. Moda Cad. No:12 D:4 "));
    EXPECT_EQ(text(*d, 1010), QStringLiteral("125.50 TL"));
    EXPECT_EQ(text(*d, 1013), QStringLiteral("99.90 TL"));
    EXPECT_EQ(text(*d, 1011).toStdString(),
              testdb::column("oturum", "SELECT recv_time FROM z_velnar")[0]);
    EXPECT_EQ(text(*d, 1018), QStringLiteral("Online Kredi / Banka Kartı"));
    EXPECT_EQ(static_cast<QLabel*>(d->item(1018))->font(), fontsObj.fntSegoe16.font);
    // The board's selection is completed, the phone order read into its record.
    EXPECT_EQ(selected.storeName, "Lezzet Durağı");
    EXPECT_EQ(telsip.sipid, static_cast<std::int32_t>(board.telsipid));
    EXPECT_EQ(telsip.velnar_gurme_id, kOrder);

    QTreeWidget* list = d->list();
    EXPECT_EQ(list->geometry(), QRect(11, 247, 680, 328));
    const QStringList headings =
        texts({"Index", "Ürün Adı", "Adet", "Miktar", "Br. Fiyat", "Tutar"});
    const int widths[] = {80, 250, 55, 65, 65, 70};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list->headerItem()->text(c), headings[c]);
        EXPECT_EQ(list->columnWidth(c), widths[c]);
        const Qt::Alignment a = c < 2 ? Qt::AlignLeft : Qt::AlignHCenter;
        EXPECT_EQ(list->headerItem()->textAlignment(c) & Qt::AlignHorizontal_Mask, a) << c;
        EXPECT_EQ(list->topLevelItem(0)->textAlignment(c) & Qt::AlignHorizontal_Mask, a) << c;
    }
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const QStringList top = texts({"3", "Künefe", "1", "1.00", "62.50", "62.50"});
    const QStringList bottom = texts({"1", "Adana Kebap", "1", "1.00", "180.00", "180.00"});
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list->topLevelItem(0)->text(c), top[c]) << c;
        EXPECT_EQ(list->topLevelItem(2)->text(c), bottom[c]) << c;
    }
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Mercimek Çorbası"));
}

// Fields longer than their places are cut to 58, 224 and 289 characters.
TEST_F(Details, LongTextsAreCut) {
    testdb::exec(
        "SET NAMES utf8mb4; UPDATE oturum.z_velnar SET fullname=REPEAT('ş',90), "
        "adres=REPEAT('ğ',299)");
    testdb::exec("SET NAMES utf8mb4; UPDATE company.z_velnar_gourmet SET restName=REPEAT('ı',250)");
    events.READ_VELNAR_RESTAURANTS();
    auto d = open(1025);
    EXPECT_EQ(text(*d, 1006), QString(58, QChar(u'ş')));
    EXPECT_EQ(text(*d, 1007), QString(224, QChar(u'ı')));
    EXPECT_EQ(text(*d, 1009), QString(289, QChar(u'ğ')));
}

TEST_F(Details, HazirlandiSendsPreparedAndKeepsEveryButton) {
    auto d = open(1025);
    const std::string stored = testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0];
    click(*d, 1014);
    EXPECT_TRUE(d->busy());
    EXPECT_FALSE(d->item(1017)->isEnabled());
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(status_changes(), std::vector<std::string>{change("Prepared")});
    EXPECT_EQ(selected.orderStatus, 1050);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(shown(*d), std::vector<bool>(5, true));
    for (int id : {1012, 1014, 1015, 1016, 1017}) EXPECT_TRUE(d->item(id)->isEnabled()) << id;
    // The reply is filed; the platform accepted, so the mirror holds the new
    // status and the dialog says it was sent.
    EXPECT_NE(testenv::read_file(trace.path() / "dedudodadoraz" / "set_order_recieved.txt").size(),
              0u);
    EXPECT_NE(stored, "1050");
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1050");
    EXPECT_TRUE(text(*d, 1019).startsWith(QStringLiteral("Gönderildi: Hazırlandı (")))
        << text(*d, 1019).toStdString();

    const std::pair<int, const char*> others[] = {{1015, "Delivery"}, {1017, "Completed"}};
    for (const auto& [id, name] : others) {
        click(*d, id);
        ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
        EXPECT_EQ(status_changes().back(), change(name));
    }
    EXPECT_EQ(status_changes().size(), 3u);
}

// While a change is under way a second click sends nothing; once the
// platform accepted it, the board's card shows the new status at the next
// paint. A refused change says so, keeps the old status and leaves the mirror.
TEST_F(Details, AnAcceptedChangeShowsOnTheCardAtOnceAndASecondClickIsIgnored) {
    HTTP_ENGINE boardEngine;
    {
        std::lock_guard lock(boardEngine.boardMutex);
        boardEngine.VcOrders = {board};
    }
    PaintX painter;
    const auto statusFill = [&] {
        const QImage& img = painter.render(QSize(1024, 740), boardEngine);
        const RECTX& r = painter.VcBoardOrders.at(0).rcStatusButton;
        return img.pixelColor(r.right - 3, r.top + 2);
    };
    EXPECT_EQ(statusFill(), QColor(255, 255, 0));  // Onaylandı
    auto d = open(1025);
    std::atomic<int> accepted{0};
    d->statusAccepted = [&](std::uint32_t id, std::int32_t status) {
        dialogs::show_order_status(boardEngine, id, status);
        ++accepted;
    };
    sim.stall_next(1, 300, "Order/UpdateOrderStatus");
    click(*d, 1014);
    EXPECT_TRUE(text(*d, 1019).startsWith(QStringLiteral("Gönderiliyor: Hazırlandı")));
    click(*d, 1014);
    click(*d, 1017);
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(status_changes(), std::vector<std::string>{change("Prepared")});
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(statusFill(), QColor(102, 255, 0));  // Hazırlandı
    EXPECT_EQ(painter.VcBoardOrders.at(0).orderStatus, 1050);

    sim.fail_next(1, 500, std::nullopt, "Order/UpdateOrderStatus");
    click(*d, 1015);
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_TRUE(
        text(*d, 1019).startsWith(QStringLiteral("Gönderilemedi: Kuryeye Teslim (HTTP 500")))
        << text(*d, 1019).toStdString();
    EXPECT_EQ(selected.orderStatus, 1050);
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1050");
    EXPECT_EQ(statusFill(), QColor(102, 255, 0));
}

// A status change goes out once per intent: the buttons look disabled from
// the click until the answer is shown, and the second click of a double
// click that lands after a quick answer sends nothing.
TEST_F(Details, ADoubleClickSendsOnceAndTheButtonsLookDisabledUntilTheAnswer) {
    auto d = open(1025);
    const int buttons[] = {1012, 1014, 1015, 1016, 1017};
    const auto fills = [&] {
        std::vector<QColor> out;
        for (int id : buttons) out.push_back(d->item(id)->grab().toImage().pixelColor(4, 4));
        return out;
    };
    const std::vector<QColor> enabled = fills();
    EXPECT_EQ(enabled[1], QColor(46, 139, 87));  // SeaGreen
    sim.stall_next(1, 10 * 60 * 1000, "Order/UpdateOrderStatus");
    click(*d, 1014);
    ASSERT_TRUE(d->busy());
    const std::vector<QColor> waiting = fills();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        EXPECT_FALSE(d->item(buttons[i])->isEnabled()) << buttons[i];
        EXPECT_NE(waiting[i], enabled[i]) << buttons[i];
    }
    // Released until the answer is shown (a release before the request met its stall is lost).
    ASSERT_TRUE(wait_until([&] {
        sim.release_stalls();
        return !d->busy();
    }));
    EXPECT_EQ(fills(), enabled);

    // The answer came quickly; the double click's second click comes now.
    click(*d, 1014);
    ASSERT_TRUE(queued_requests_done(events));
    EXPECT_EQ(status_changes(), std::vector<std::string>{change("Prepared")});
    // Another intent is sent.
    click(*d, 1017);
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(status_changes(),
              (std::vector<std::string>{change("Prepared"), change("Completed")}));
}

TEST_F(Details, IptalEtAsksFirstAndHayirSendsNothing) {
    auto d = open(1025);
    boxes.set_next_answer(os::kIdNo);
    click(*d, 1016);
    EXPECT_FALSE(d->busy());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Sipariş iptal edilsin mi?");
    EXPECT_EQ(boxes.boxes()[0].flags, os::kMbYesNo | os::kMbIconQuestion);
    // Anything the answer had queued has run by now.
    ASSERT_TRUE(queued_requests_done(events));
    EXPECT_TRUE(status_changes().empty());
    EXPECT_EQ(selected.orderStatus, 1025);

    boxes.set_next_answer(os::kIdYes);
    click(*d, 1016);
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(status_changes(), std::vector<std::string>{change("Rejected")});
    EXPECT_EQ(selected.orderStatus, 1225);
}

TEST_F(Details, YazdirPrintsACopyOffTheWindowThread) {
    auto d = open(1075);
    click(*d, 1012);
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(printed, (std::vector<std::pair<std::uint32_t, int>>{{98765432u, 1}}));
    EXPECT_NE(printThread, std::this_thread::get_id());
    EXPECT_TRUE(status_changes().empty());
}

// "Yazdır" on the real ticket: the copy reads its texts back from the mirror
// (UTF-8) and prints what the pipeline's ticket printed, banner and order
// number aside; no "null" of a note the platform sent as null.
TEST_F(Details, ACopyPrintsTheTextsOfTheFirstTicket) {
    events.printerName = intake::kTicketQueue;
    print = [this](ORDER_CLASS& o, int kopya) { return events.PRINT_ORDER(o, kopya); };
    auto d = open(1025);
    click(*d, 1012);
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    const auto jobs = printers.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    const auto texts = [](const os::PrintedJob& job) {
        std::vector<std::string> out;
        for (const os::PrintedOp& op : job.ops)
            if (op.kind == os::PrintedOp::Text)
                out.push_back(os::utf16_to_utf8(op.text));
        return out;
    };
    std::vector<std::string> first = texts(jobs[0]), copy = texts(jobs[1]);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.front(), "\t----\tKOPYA NUSHA\t   ------");
    copy.erase(copy.begin());
    // "Order Id", ":", then the POS order number on the first, the platform's id on the copy.
    for (auto* t : {&first, &copy}) {
        const auto at = std::find(t->begin(), t->end(), "Order Id");
        ASSERT_LT(at + 2, t->end());
        t->erase(at + 2);
    }
    EXPECT_EQ(copy.size(), first.size());
    for (std::size_t i = 0; i < std::min(copy.size(), first.size()); ++i)
        EXPECT_EQ(copy[i], first[i]) << i;
    const auto has = [&](const std::string& needle) {
        for (const std::string& t : copy)
            if (t.find(needle) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Ayşe Yılmaz"));
    EXPECT_TRUE(has("Caferağa"));
    EXPECT_TRUE(has("Acısız olsun"));
    EXPECT_TRUE(has("İçecek Seçimi"));
    EXPECT_FALSE(has("null"));
    EXPECT_FALSE(has("Ã"));
}

TEST_F(Details, ClosingWithEscOrEnterRepaintsTheBoard) {
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        auto d = open(1025);
        const int before = window.repaints;
        QSignalSpy finished(d.get(), &QDialog::finished);
        QTest::keyClick(d.get(), static_cast<Qt::Key>(key));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toInt(), key == Qt::Key_Escape ? 2 : 1);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(window.repaints, before + 1);
    }
    EXPECT_TRUE(status_changes().empty());
}

// A stalled status change holds neither the dialog's window thread nor the
// board: its clock moves on while the request waits.
TEST_F(Details, AStalledRequestLeavesTheBoardRepainting) {
    HTTP_ENGINE boardEngine;
    PaintX painter;
    {
        std::lock_guard lock(boardEngine.boardMutex);
        boardEngine.VcOrders = {board};
    }
    MainWindow w(boardEngine, ackapa, painter);
    w.show();
    w.start_repaint_timer();
    auto d = open(1025);
    ASSERT_TRUE(wait_until([&] { return w.paints() > 0; }));
    // Held until the board was seen repainting, however long that takes.
    sim.stall_next(1, 10 * 60 * 1000);
    const int paints = w.paints();
    const std::string clock = painter.timeObj.szTime;
    click(*d, 1014);
    EXPECT_TRUE(d->busy());
    EXPECT_TRUE(wait_until([&] { return w.paints() >= paints + 2; }));
    EXPECT_NE(painter.timeObj.szTime, clock);
    EXPECT_TRUE(d->busy());
    sim.release_stalls();
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(status_changes(), std::vector<std::string>{change("Prepared")});
}

// From the board: a click on the card's details button opens the dialog on
// that order; the board repaints when it closes.
TEST_F(Details, TheBoardsDetailsButtonOpensTheDialog) {
    HTTP_ENGINE boardEngine;
    PaintX painter;
    {
        std::lock_guard lock(boardEngine.boardMutex);
        boardEngine.VcOrders = {board};
    }
    MainWindow w(boardEngine, ackapa, painter);
    QString shownId;
    w.dialogs.orderDetails = [&] {
        OrderDetailsDialog d(events, painter.selectedOrder, painter.selectedTelsip, &window, {},
                             fontsObj, colors, &w);
        QTimer::singleShot(0, &d, [&] {
            wait_until([&] { return !d.busy(); });
            shownId = static_cast<QLabel*>(d.item(1008))->text();
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_EQ(d.exec(), 2);
    };
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.paints() > 0; }));
    const RECTX det = painter.VcBoardOrders.at(0).rcDetailsButton;
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(det.left + 3, det.top + 3));
    EXPECT_EQ(w.last_click(), BoardClick::Details);
    EXPECT_EQ(shownId, QStringLiteral("98765432"));
    EXPECT_EQ(painter.selectedOrder.storeName, "Lezzet Durağı");
    EXPECT_GE(window.repaints, 1);
}

}  // namespace
