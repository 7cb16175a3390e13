// The store open/close dialog against the substitute service.
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <stdexcept>

#include "app/main_window.h"
#include "board/board_globals.h"
#include "dialog_world.h"
#include "dialogs/open_close_dialog.h"
#include "dialogs/owner_drawn_button.h"

namespace {

using namespace dialogtest;
using dialogs::OpenCloseDialog;
using dialogs::OwnerDrawnButton;

class OpenClose : public ::testing::Test, protected DialogWorld {
  protected:
    void SetUp() override {
        setup_world();
        ackapa.dialogRest = ackapa.VcRESTAURANTS.at(0);
        ackapa.dialogRest.SELECTED = true;
    }
    std::unique_ptr<OpenCloseDialog> open() {
        auto d = std::make_unique<OpenCloseDialog>(ackapa, paintObj.fontObj, colors);
        d->show();
        return d;
    }
    // Clicks a button and waits for its request to end.
    void press(OpenCloseDialog& d, int id) {
        QTest::mouseClick(d.item(id), Qt::LeftButton);
        EXPECT_TRUE(d.busy());
        EXPECT_TRUE(wait_until([&] { return !d.busy(); }));
    }
    std::string trace_file(const char* name) {
        const auto path = trace.path() / "dedudodadoraz" / name;
        return std::filesystem::exists(path) ? testenv::read_file(path) : "";
    }
    static constexpr const char* kBody = "{\n\"storeId\": 1201,\n\"warehouseId\": 880101\n}";
};

TEST_F(OpenClose, ShowsTheStoreAndItsTwoButtons) {
    auto d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("OPEN_CLOES_REST"));
    EXPECT_EQ(d->size(), QSize(480, 302));
    auto* name = static_cast<QLabel*>(d->item(1000));
    EXPECT_EQ(name->text(), QStringLiteral("Lezzet Durağı"));
    EXPECT_EQ(name->font(), paintObj.fontObj.fntSegoe18.font);
    EXPECT_EQ(name->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(name->geometry(), QRect(11, 59, 459, 21));
    auto* acik = static_cast<OwnerDrawnButton*>(d->item(1001));
    auto* kapali = static_cast<OwnerDrawnButton*>(d->item(1002));
    EXPECT_EQ(acik->text(), QStringLiteral("Açık"));
    EXPECT_EQ(kapali->text(), QStringLiteral("Kapalı"));
    EXPECT_EQ(acik->geometry(), QRect(77, 140, 141, 47));
    EXPECT_EQ(kapali->geometry(), QRect(243, 140, 132, 47));
    EXPECT_EQ(acik->text_color(), QColor(64, 43, 31));
    EXPECT_EQ(acik->background(), QColor(50, 255, 50));
    EXPECT_EQ(kapali->text_color(), QColor(240, 248, 255));
    EXPECT_EQ(kapali->background(), QColor(196, 30, 58));
    EXPECT_EQ(acik->label_font().font, paintObj.fontObj.fntSegoe18.font);
    auto* kapat = static_cast<QPushButton*>(d->item(1));
    EXPECT_EQ(kapat->text(), QStringLiteral("Kapat"));
    EXPECT_TRUE(kapat->isDefault());
    EXPECT_EQ(kapat->geometry(), QRect(381, 267, 89, 29));
    // Drawn as the palette says, centre of the button in its background.
    const QImage img = d->grab().toImage();
    EXPECT_EQ(img.pixelColor(acik->geometry().left() + 4, acik->geometry().top() + 4),
              QColor(50, 255, 50));
    EXPECT_EQ(img.pixelColor(kapali->geometry().left() + 4, kapali->geometry().top() + 4),
              QColor(196, 30, 58));
}

TEST_F(OpenClose, AStoreNameIsCutTo254Characters) {
    ackapa.dialogRest.restName = std::string(300, 'x');
    auto d = open();
    EXPECT_EQ(static_cast<QLabel*>(d->item(1000))->text(), QString(254, QChar(u'x')));
}

TEST_F(OpenClose, EachPressSendsItsRequestAndTheDialogStaysOpen) {
    auto d = open();
    const int repaints = window.repaints;
    press(*d, 1001);
    press(*d, 1001);
    press(*d, 1002);
    const auto opens = requests_to("Store/ActivateStore");
    const auto closes = requests_to("Store/DeActivateStore");
    ASSERT_EQ(opens.size(), 2u);
    ASSERT_EQ(closes.size(), 1u);
    for (const auto& r : {opens[0], opens[1], closes[0]}) {
        EXPECT_EQ(r.verb, "POST");
        EXPECT_EQ(r.keyStore, intake::kStore);
        EXPECT_EQ(r.plain.value_or(""), kBody);
    }
    EXPECT_EQ(opens[0].target, "/Store/ActivateStore");
    EXPECT_EQ(closes[0].target, "/Store/DeActivateStore");
    EXPECT_TRUE(d->isVisible());
    // Each reply appended to its trace file; the board asked to repaint each time.
    const std::string activate = trace_file("activate_store.txt");
    const std::string reply = "{\"success\":true,\"message\":null}";
    const std::size_t first = activate.find(reply);
    ASSERT_NE(first, std::string::npos) << activate;
    EXPECT_NE(activate.find(reply, first + 1), std::string::npos) << activate;
    EXPECT_EQ(window.repaints, repaints + 3);
    EXPECT_FALSE(trace_file("deactivate_store.txt").empty());
    // The store record itself is not changed by a request.
    EXPECT_EQ(ackapa.dialogRest.activeState, ackapa.VcRESTAURANTS.at(0).activeState);
}

TEST_F(OpenClose, EscKapatAndTheCloseBoxSendNothing) {
    {
        auto d = open();
        QSignalSpy finished(d.get(), &QDialog::finished);
        QTest::keyClick(d.get(), Qt::Key_Escape);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toInt(), 2);
    }
    {
        auto d = open();
        QSignalSpy finished(d.get(), &QDialog::finished);
        QTest::mouseClick(d->item(1), Qt::LeftButton);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toInt(), 1);
    }
    {
        auto d = open();
        QSignalSpy finished(d.get(), &QDialog::finished);
        d->close();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toInt(), 2);
    }
    // Anything a close had queued has run by now.
    ASSERT_TRUE(queued_requests_done(ackapa));
    EXPECT_TRUE(requests_to("Store/ActivateStore").empty());
    EXPECT_TRUE(requests_to("Store/DeActivateStore").empty());
}

// While the service stalls the open request the buttons wait, a second press
// sends nothing, and the board behind keeps repainting with a moving clock.
TEST_F(OpenClose, AStalledRequestLeavesTheBoardRepainting) {
    HTTP_ENGINE boardEngine;
    PaintX painter;
    {
        std::lock_guard lock(boardEngine.boardMutex);
        boardEngine.VcRESTAURANTS = engine.VcRESTAURANTS;
    }
    MainWindow w(boardEngine, ackapa, painter);
    w.show();
    w.start_repaint_timer();
    ASSERT_TRUE(wait_until([&] { return w.paints() > 0; }));
    auto d = open();
    // Held until the board was seen repainting, however long that takes.
    sim.stall_next(1, 10 * 60 * 1000);
    const int paints = w.paints();
    const std::string clock = painter.timeObj.szTime;
    QTest::mouseClick(d->item(1001), Qt::LeftButton);
    EXPECT_TRUE(d->busy());
    EXPECT_FALSE(d->item(1001)->isEnabled());
    EXPECT_FALSE(d->item(1002)->isEnabled());
    QTest::mouseClick(d->item(1001), Qt::LeftButton);
    QTest::mouseClick(d->item(1002), Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return w.paints() >= paints + 2; }));
    EXPECT_NE(painter.timeObj.szTime, clock);
    EXPECT_TRUE(d->busy());
    sim.release_stalls();
    ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
    EXPECT_TRUE(d->item(1001)->isEnabled());
    EXPECT_EQ(requests_to("Store/ActivateStore").size(), 1u);
    EXPECT_TRUE(requests_to("Store/DeActivateStore").empty());
}

// Closing the dialog while its request waits leaves the request to end on the
// engine's thread; the next dialog's request runs after it, never beside it.
TEST_F(OpenClose, ClosingDuringARequestQueuesTheNextOne) {
    sim.stall_next(1, 1500);
    {
        auto d = open();
        QTest::mouseClick(d->item(1001), Qt::LeftButton);
        EXPECT_TRUE(d->busy());
        QTest::keyClick(d.get(), Qt::Key_Escape);
    }
    auto d = open();
    press(*d, 1002);
    const auto opens = requests_to("Store/ActivateStore");
    const auto closes = requests_to("Store/DeActivateStore");
    ASSERT_EQ(opens.size(), 1u);
    ASSERT_EQ(closes.size(), 1u);
    // The service files a request when it has answered it.
    EXPECT_LT(opens[0].seq, closes[0].seq);
}

// The board window as seen by a request that meets something no request
// expects: its first repaint request throws.
struct WindowThatThrowsOnce : FakeWindow {
    std::atomic<int> throws_left{1};
    void request_repaint(bool erase) override {
        if (throws_left-- > 0)
            throw std::runtime_error("repaint refused");
        FakeWindow::request_repaint(erase);
    }
};

// A request that throws on the engine's thread neither ends the program nor
// leaves the dialog waiting: the failure is said once, the buttons come back
// and the next press sends its request.
TEST_F(OpenClose, ARequestThatThrowsLeavesTheDialogUsable) {
    WindowThatThrowsOnce throwing;
    ackapa.hWindow = &throwing;
    auto d = open();
    testing::internal::CaptureStderr();
    press(*d, 1001);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(throwing.throws_left, 0);
    EXPECT_NE(said.find("dialog request abandoned after an unexpected error: repaint refused"),
              std::string::npos)
        << said;
    EXPECT_TRUE(d->item(1001)->isEnabled());
    EXPECT_TRUE(d->item(1002)->isEnabled());
    press(*d, 1002);
    EXPECT_EQ(throwing.repaints, 1);
    EXPECT_EQ(requests_to("Store/ActivateStore").size(), 1u);
    EXPECT_EQ(requests_to("Store/DeActivateStore").size(), 1u);
    EXPECT_TRUE(d->isVisible());
    ackapa.hWindow = &window;
}

}  // namespace
