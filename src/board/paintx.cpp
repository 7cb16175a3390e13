#include "board/paintx.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstdio>
#include <mutex>

#include "app/engine.h"
#include "board/health_line.h"
#include "db/lease.h"

namespace {

QRect fill_rect(const RECTX& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

}  // namespace

PaintX::PaintX() {
    colorObj.Reset();
    timeObj.Reset();
    rgnLeftPane.Set_RECT(-100, -100, 0, 0);
    rgnLeftPane.rc.unset();
    selectedRest.Reset();
    selectedOrder.Reset();
    selectedTelsip.RESET();
}

void PaintX::init() {
    fontObj.init();
}

QString PaintX::utf16_cut(const std::string& utf8, qsizetype units) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (s.size() > units) {
        // Half a surrogate pair would draw as a box: leave the whole pair out.
        if (units > 0 && s.at(units - 1).isHighSurrogate())
            --units;
        s.truncate(units);
    }
    return s;
}

PaintX::StatusLook PaintX::status_look(std::int32_t orderStatus) {
    using C = COLOROBJECT;
    switch (orderStatus) {
        case 1000:
            return {"Onay Bekliyor", C::PaleIvory, C::Black, 18};
        case 1025:
        case 1030:
            return {"Onaylandı", C::Yellow, C::Black, 28};
        case 1050:
            return {"Hazırlandı", C::BrightGreen, C::Black, 28};
        case 1075:
            return {"Kuryede", C::DodgerBlue, C::AliceBlue, 30};
        case 1100:
            return {"Tamamlandı", C::Black, C::AliceBlue, 25};
        case 1110:
            return {"Teslim Edildi", C::Black, C::AliceBlue, 27};
        case 1225:
            return {"Reddedildi", C::VioletEggplant, C::Black, 25};
        default:
            return {"Belirsiz", C::PaleIvory, C::Black, 5};
    }
}

void PaintX::text_out(QPainter& hdc, const BoardFont& f, int x, int y, const QString& text) {
    hdc.setFont(f.font);
    hdc.drawText(QPoint(x, y + f.cellAscent), text);
}

void PaintX::text_out(QPainter& hdc, const BoardFont& f, int x, int y, const char* latin1) {
    text_out(hdc, f, x, y, QString::fromLatin1(latin1));
}

const QImage& PaintX::render(QSize client, HTTP_ENGINE& httpx) {
    if (!fontObj.ready())
        init();
    const int W = client.width();
    const int H = client.height();
    if (W <= 0 || H <= 0) {
        backBuffer_ = QImage();
        return backBuffer_;
    }
    if (backBuffer_.size() != client)
        backBuffer_ = QImage(client, QImage::Format_RGB32);

    QPainter hdc(&backBuffer_);
    hdc.fillRect(QRect(0, 0, W, H), colorObj.color(COLOROBJECT::GrayTeaGreen));

    // One short critical section: the worker replaces these lists under the
    // same lock, and everything after works on the painter's own copies.
    {
        std::lock_guard lock(httpx.boardMutex);
        VcBoardRESTAURANTS = httpx.VcRESTAURANTS;
        VcBoardOrders = httpx.VcOrders;
        healthCopy_.clear();
        for (const auto& [id, health] : httpx.storeHealth) healthCopy_.push_back(health);
        parkedCopy_ = httpx.parkedOrderCount;
        ticketsCopy_ = httpx.ticketsNotPrinted;
    }
    const bool busy = httpx.busyFlag.load(std::memory_order_relaxed);
    standbyCopy_.reset();
    if (httpx.lease && !httpx.lease->held()) {
        const auto holder = httpx.lease->holder();
        standbyCopy_ = holder ? standby_line(holder->workstation, holder->since)
                              : standby_line(std::string(), 0);
    }

    rgnLeftPane.Set_RECT(2, 32, static_cast<std::int32_t>(W * 0.25), H);
    Set_RESTAURANTS(VcBoardRESTAURANTS);
    Draw_LeftPane(hdc);
    Draw_RESTAURANTS(hdc, VcBoardRESTAURANTS);
    Draw_TIME(hdc, busy, httpx.rcBusy);
    draw_health(hdc, healthCopy_, W);
    DRAW_INCOMING_ORDERS(hdc, rgnLeftPane.rc.right + 50, rgnLeftPane.rc.top);
    return backBuffer_;
}

void PaintX::Paint(QPainter& target, QSize client, HTTP_ENGINE& httpx) {
    const QImage& board = render(client, httpx);
    if (!board.isNull())
        target.drawImage(QPoint(0, 0), board);
}

void PaintX::Set_RESTAURANTS(std::vector<RESTAURANT>& stores) const {
    std::int32_t i = 0;
    for (RESTAURANT& s : stores) {
        const std::int32_t top = rgnLeftPane.rc.top + 74 * i;
        s.rcRest.set(rgnLeftPane.rc.left + 1, top, rgnLeftPane.rc.right - 1, top + 72);
        const std::int32_t ocLeft = s.rcRest.right - 26;
        s.rcOpenClose.set(ocLeft, s.rcRest.top + 1, ocLeft + 25, s.rcRest.top + 1 + 25);
        const std::int32_t mLeft = s.rcRest.right - 75;
        s.rcMenu.set(mLeft, s.rcRest.bottom - 27, mLeft + 75, s.rcRest.bottom);
        ++i;
    }
}

void PaintX::Draw_LeftPane(QPainter& hdc) {
    hdc.fillRect(QRect(rgnLeftPane.rc.left, rgnLeftPane.rc.top, rgnLeftPane.Wid, rgnLeftPane.Hgt),
                 colorObj.color(COLOROBJECT::LightSteelBlue));
}

void PaintX::Draw_RESTAURANTS(QPainter& hdc, std::vector<RESTAURANT>& stores) {
    const BoardFont& f = fontObj.fntSegoe14;
    const QColor black = colorObj.color(COLOROBJECT::Black);
    const QPen outline(colorObj.color(COLOROBJECT::Silver), 0);
    const int bottom = hdc.device()->height();
    char line[64];
    for (RESTAURANT& s : stores) {
        // Rows below the window are laid out (and so cannot be clicked) but
        // drawing them would change no pixel.
        if (s.rcRest.top > bottom)
            continue;
        // The outline shows only at the right and bottom edges: the fill covers the rest.
        hdc.setPen(outline);
        hdc.setBrush(Qt::NoBrush);
        hdc.drawRect(fill_rect(s.rcRest));
        hdc.fillRect(fill_rect(s.rcRest), colorObj.color(COLOROBJECT::Khaki));

        hdc.setPen(black);
        text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 4, utf16_cut(s.restName, 254));

        if (s.activeState == 100)
            hdc.fillRect(fill_rect(s.rcOpenClose), colorObj.color(COLOROBJECT::Jade));
        else if (s.activeState == 0)
            hdc.fillRect(fill_rect(s.rcOpenClose), colorObj.color(COLOROBJECT::Cardinal));
        else if (s.activeState < 0)
            hdc.fillRect(fill_rect(s.rcOpenClose), colorObj.color(COLOROBJECT::Yellow));

        hdc.fillRect(fill_rect(s.rcMenu),
                     colorObj.color(s.menuLoaded ? COLOROBJECT::DodgerBlue : COLOROBJECT::Yellow));
        text_out(hdc, f, s.rcMenu.left + 10, s.rcMenu.top + 8,
                 s.menuLoaded ? "Menu OK" : "Menu FAILED");

        std::snprintf(line, sizeof line, "StoreGroup Id : %lld",
                      static_cast<long long>(s.storeGroupId));
        text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 30, line);
        std::snprintf(line, sizeof line, "WareHouseId Id : %lld",
                      static_cast<long long>(s.warehouseId));
        text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 46, line);
        std::snprintf(line, sizeof line, "StoreId : %lld", static_cast<long long>(s.storeId));
        text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 62, line);
    }
}

void PaintX::Draw_TIME(QPainter& hdc, bool MessageFlag, const RECTX& rc) {
    hdc.fillRect(fill_rect(rc),
                 colorObj.color(MessageFlag ? COLOROBJECT::VividLime : COLOROBJECT::Black));
    const BoardFont& f = fontObj.fntSegoe14;
    const QString now = QString::fromStdString(timeObj.GET_SYS_TIME());
    const int x = rgnLeftPane.rc.left + 55;
    hdc.setPen(colorObj.color(COLOROBJECT::Black));
    text_out(hdc, f, x, rgnLeftPane.rc.top - 20, now);
    clockRight_ = x + QFontMetrics(f.font).horizontalAdvance(now);
}

void PaintX::draw_health(QPainter& hdc, const std::vector<StoreHealth>& health, int clientWidth) {
    // Standing by, the bridge polls nothing: who takes the orders is the news.
    const auto line = standbyCopy_ ? standbyCopy_ : health_line(health, parkedCopy_, ticketsCopy_);
    if (!line)
        return;
    const BoardFont& f = fontObj.fntSegoe14;
    const int x = clockRight_ + 16;
    const int room = clientWidth - x - 4;
    if (room <= 0)
        return;
    const QString text =
        QFontMetrics(f.font).elidedText(QString::fromStdString(line->text), Qt::ElideRight, room);
    hdc.setPen(colorObj.color(line->failing ? COLOROBJECT::Cardinal : COLOROBJECT::Black));
    text_out(hdc, f, x, rgnLeftPane.rc.top - 20, text);
    hdc.setPen(colorObj.color(COLOROBJECT::Black));
}

void PaintX::DRAW_INCOMING_ORDERS(QPainter& hdc, int x, int y) {
    const BoardFont& cal = fontObj.fntCalibri15;
    const BoardFont& seg = fontObj.fntSegoe12;
    const QColor black = colorObj.color(COLOROBJECT::Black);
    const QPen blackPen(black, 0);
    hdc.setPen(black);

    for (ORDER_CLASS& o : VcBoardOrders) {
        o.Reset_RECT();
        o.MARKED = false;
    }
    const int X0 = x;
    std::size_t i = firstOrderIndex;
    std::uint32_t drawn = 0;
    int rowY = y + 2;
    char num[48];
    // The count is compared before it grows: maxOrderRows + 1 cards at most.
    while (drawn <= maxOrderRows && i < VcBoardOrders.size()) {
        ++drawn;
        ORDER_CLASS& o = VcBoardOrders[i];

        o.rcOrder.set(rgnLeftPane.rc.right + 5, rowY - 5, 1000, rowY + 16);
        if (o.orderId == selectedOrder.orderId)
            o.MARKED = true;
        if (o.MARKED && o.rcOrder.right > o.rcOrder.left + 1) {
            // A rectangle: 1-pixel black outline inside its bounds, filled within.
            const QRect r = fill_rect(o.rcOrder);
            hdc.fillRect(r, colorObj.color(COLOROBJECT::LightSteelBlue));
            hdc.setPen(blackPen);
            hdc.setBrush(Qt::NoBrush);
            hdc.drawRect(r.adjusted(0, 0, -1, -1));
        }

        o.Set_Details_Button(X0 + 250, rowY - 4);
        {
            const QRect r = fill_rect(o.rcDetailsButton);
            hdc.fillRect(r, colorObj.color(COLOROBJECT::AliceBlue));
            hdc.setPen(blackPen);
            hdc.setBrush(Qt::NoBrush);
            hdc.drawRect(r.adjusted(0, 0, -1, -1));
        }

        const int textY = rowY - 2;
        hdc.setPen(black);
        int n = std::snprintf(num, sizeof num, "%d", static_cast<std::int32_t>(o.telsipid));
        text_out(hdc, cal, X0 - 6 * n, textY, num);
        n = std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(o.orderId));
        hdc.setPen(colorObj.color(COLOROBJECT::Cardinal));
        text_out(hdc, cal, X0 + 65 - 6 * n, textY, num);
        hdc.setPen(black);
        text_out(hdc, cal, X0 + 80, textY, utf16_cut(o.client.FullName, 30));
        n = std::snprintf(num, sizeof num, "%.2f", static_cast<double>(o.uDiscountedPrice));
        text_out(hdc, cal, X0 + 6 * (40 - n), textY, num);

        for (const RESTAURANT& s : VcBoardRESTAURANTS) {
            if (s.storeId == o.storeId) {
                text_out(hdc, cal, X0 + 290, textY, utf16_cut(s.restName, 27));
                break;
            }
        }

        o.Set_STATUS_Button(X0 + 460, rowY - 4);
        o.Set_REJECT_Button(X0 + 460, rowY - 4);
        const StatusLook look = status_look(o.orderStatus);
        hdc.fillRect(fill_rect(o.rcStatusButton), colorObj.color(look.fill));
        hdc.setPen(colorObj.color(look.text));
        text_out(hdc, seg, o.rcStatusButton.left + look.labelX, rowY,
                 QString::fromUtf8(look.label));
        hdc.setPen(black);

        text_out(hdc, cal, X0 + 595, textY,
                 QString::fromStdString(timeObj.From_UNIXTIME_to_SQLTIME_EX(o.createdAt)));

        rowY += 22;
        ++i;
    }
}

int PaintX::Apply_SELECT_DETAY_BUTTON(QPoint po) {
    selectedOrder.Reset();
    for (const ORDER_CLASS& o : VcBoardOrders) {
        if (rect_contains(o.rcDetailsButton, po)) {
            selectedOrder = o;
            selectedOrder.MARKED = true;
            return 15;
        }
    }
    return -1;
}

int PaintX::Apply_SELECT_MARK_ORDER(QPoint po) {
    selectedOrder.Reset();
    for (const ORDER_CLASS& o : VcBoardOrders) {
        if (rect_contains(o.rcOrder, po)) {
            selectedOrder = o;
            selectedOrder.MARKED = true;
            return 1;
        }
    }
    return -1;
}

int PaintX::Apply_OPEN_CLOSE(QPoint po) {
    selectedRest.Reset();
    for (const RESTAURANT& s : VcBoardRESTAURANTS) {
        if (rect_contains(s.rcOpenClose, po)) {
            selectedRest = s;
            selectedRest.SELECTED = true;
            return 1;
        }
    }
    return -1;
}
