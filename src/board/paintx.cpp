/*
 * Draws the order board into an off-screen image and answers the board's hit tests. render copies
 * the engine's lists and counters under boardMutex and lays out the store pane and the card
 * window. It then draws the stores, the clock, the header counts and the health line, the cards
 * and the scroll indicator. Drawing stores each store's and card's rectangles, which the Apply_
 * hit tests read later, so a click is tested against the last paint. sync_scroll keeps the scroll
 * state (firstOrderIndex, the anchor and taken ids, newAbove_) from one paint to the next.
 */
#include "board/paintx.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "app/engine.h"
#include "board/health_line.h"
#include "db/lease.h"

namespace {

// Converts RECTX edges into QRect's left, top, width and height, with width right minus left: left
// 10 and right 35 give width 25.
QRect fill_rect(const RECTX& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

}  // namespace

// The painter starts with its palette and clock reset and nothing selected. The pane rectangle and
// the new-orders marker stay unset until the first render lays them out.
PaintX::PaintX() {
    colorObj.Reset();
    timeObj.Reset();
    rgnLeftPane.Set_RECT(-100, -100, 0, 0);
    rgnLeftPane.rc.unset();
    rcNewOrders.unset();
    selectedRest.Reset();
    selectedOrder.Reset();
    selectedTelsip.RESET();
}

// Builds the painter's own font set, which is separate from fontsObj; render calls this when the
// fonts are not ready yet.
void PaintX::init() {
    fontObj.init();
}

// The cut counts UTF-16 code units, not characters. Example: with units 30 and a surrogate pair at
// indexes 29 and 30, units drops to 29, so the text comes out one unit short instead of ending in
// half a character.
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

// Each status code maps to its label, its button fill, its text colour and the label's x offset
// inside the status button. 1025 and 1030 share one look, and any code not listed is drawn as
// Belirsiz.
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

// y is the top of the text cell and the baseline goes cellAscent below it, so texts in different
// fonts line up by their top edges.
void PaintX::text_out(QPainter& hdc, const BoardFont& f, int x, int y, const QString& text) {
    hdc.setFont(f.font);
    hdc.drawText(QPoint(x, y + f.cellAscent), text);
}

// Latin-1 conversion suits the ASCII labels and snprintf'd numbers; UTF-8 names would be misread
// here, so they go through utf16_cut and the QString overload.
void PaintX::text_out(QPainter& hdc, const BoardFont& f, int x, int y, const char* latin1) {
    text_out(hdc, f, x, y, QString::fromLatin1(latin1));
}

const QImage& PaintX::render(QSize client, HTTP_ENGINE& httpx) {
    if (!fontObj.ready())
        init();
    const int W = client.width();
    const int H = client.height();
    // A zero or negative client size yields a null image, which Paint then skips.
    if (W <= 0 || H <= 0) {
        backBuffer_ = QImage();
        return backBuffer_;
    }
    // The back buffer is reallocated only when the size changes; otherwise the background fill
    // paints over the old frame.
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
        ticketsUnknownCopy_ = httpx.ticketsUnknown;
        ordersStaleCopy_ = httpx.ordersStale;
        ordersReadAtCopy_ = httpx.ordersReadAt;
        unprintedCopy_.clear();
        for (const HTTP_ENGINE::UnprintedTicket& t : httpx.unprintedTickets)
            unprintedCopy_.emplace_back(t.orderId, t.since);
    }
    // The database health is read outside the board lock, straight from the engine's SQL object.
    dbHealthCopy_ = db::db_health(httpx.sqlObj);
    // A relaxed read is used because the flag only picks the busy square's colour and no other
    // data is read through it.
    const bool busy = httpx.busyFlag.load(std::memory_order_relaxed);
    standbyCopy_.reset();
    // A database that cannot be reached is the news, whatever became of the
    // lease (it goes with the server): who else takes orders is not known then.
    if (httpx.lease && !httpx.lease->held() && !dbHealthCopy_.failing()) {
        const auto holder = httpx.lease->holder();
        if (holder && !holder->ours)
            standbyCopy_ = standby_line(holder->workstation, holder->since);
        else if (!holder)
            standbyCopy_ = standby_line(std::string(), 0);
    }

    // The store pane spans the left quarter below the header. At W 1280 it runs from x 2 to 320,
    // and the cards start 50 pixels further right, at 370.
    rgnLeftPane.Set_RECT(2, 32, static_cast<std::int32_t>(W * 0.25), H);
    // maxOrderRows is one less than the number of cards that fit, and the card loop draws
    // maxOrderRows + 1 of them. It has to be set before sync_scroll, which sizes pages by it.
    maxOrderRows = card_rows(H) - 1;
    sync_scroll();
    // Store rectangles are laid out again on the painter's copy at each paint, and
    // Apply_OPEN_CLOSE tests clicks against that copy.
    Set_RESTAURANTS(VcBoardRESTAURANTS);
    Draw_LeftPane(hdc);
    Draw_RESTAURANTS(hdc, VcBoardRESTAURANTS);
    // Draw_TIME runs first because it sets clockRight_, where the health line starts. The header
    // extras come next so the health line can stop 12 pixels short of them.
    Draw_TIME(hdc, busy, httpx.rcBusy);
    const int extrasLeft = draw_header_extras(hdc, W);
    draw_health(hdc, healthCopy_, extrasLeft < W ? extrasLeft - 12 : W);
    const int X0 = rgnLeftPane.rc.right + 50;
    DRAW_INCOMING_ORDERS(hdc, X0, rgnLeftPane.rc.top);
    draw_scroll_indicator(hdc, X0, W);
    // The stale wash is drawn last so it covers every part of the board.
    if (ordersStaleCopy_)
        draw_stale_wash(hdc, W, H);
    return backBuffer_;
}

// Example: at height 100, (100 - 80) / 22 + 1 gives 1. At height 50 the division gives -1, since
// it rounds toward zero, so the sum is 0 and max keeps one row.
std::uint32_t PaintX::card_rows(int height) {
    // Card i spans 29 + 22 i to 50 + 22 i; below the last one stays room for
    // the scroll indicator. 31 cards at 740, as the board always drew.
    return static_cast<std::uint32_t>(std::max(1, (height - 80) / 22 + 1));
}

// Recounts the approval and open orders and places the window on the fresh copy. With neither
// holding_ nor scrolledAway_ set, the list shows from the top. Otherwise the old top card is found
// again by anchorId_, and the index of takenId_ becomes newAbove_. Example: 40 orders in 31 rows,
// anchor at 5 and taken at 0; two orders arrive at the front, and first becomes 7, newAbove_ 2 and
// cardsBelow_ 40 - 38 = 2.
void PaintX::sync_scroll() {
    const std::size_t n = VcBoardOrders.size();
    const auto index_of = [&](std::uint32_t id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < n; ++i)
            if (VcBoardOrders[i].orderId == id)
                return i;
        return std::nullopt;
    };
    waitingApproval_ = 0;
    openOrders_ = 0;
    for (const ORDER_CLASS& o : VcBoardOrders) {
        // Status 1000 counts as waiting for approval, and any status below 1100 counts as open.
        waitingApproval_ += o.orderStatus == 1000;
        openOrders_ += o.orderStatus < 1100;
    }
    // An empty list resets the whole scroll state, so nothing is held when orders come back.
    if (n == 0) {
        firstOrderIndex = 0;
        anchorId_ = takenId_ = 0;
        newAbove_ = cardsBelow_ = 0;
        scrolledAway_ = false;
        return;
    }
    const std::size_t rows = maxOrderRows + 1;
    const std::size_t maxFirst = n > rows ? n - rows : 0;
    std::size_t first = 0;
    // If the anchor's order has gone, the old index is kept but pulled back to the last full page,
    // and the cap at n - 1 keeps it inside the list.
    if (holding_ || scrolledAway_) {
        // The card that was on top stays on top, however many came in above it.
        // A short list keeps its top card too, leaving room below the last.
        first = index_of(anchorId_).value_or(std::min<std::size_t>(firstOrderIndex, maxFirst));
        first = std::min(first, n - 1);
    }
    // The taken card never lies below the top card. When its order has disappeared the index
    // becomes 0, so no orders count as new above.
    std::size_t taken = first == 0 ? 0 : index_of(takenId_).value_or(0);
    taken = std::min(taken, first);
    firstOrderIndex = static_cast<std::uint32_t>(first);
    takenId_ = VcBoardOrders[taken].orderId;
    anchorId_ = VcBoardOrders[first].orderId;
    newAbove_ = static_cast<int>(taken);
    cardsBelow_ = static_cast<int>(n - std::min(n, first + rows));
}

// Moves the window by cards, negative meaning up, between 0 and the last full page, or the current
// position when the list is held further down than that. Example: 40 orders in 31 rows with first
// at 0 and +31 gives 9; with first held at 12, +5 stays at 12 and -5 gives 7.
void PaintX::scroll_cards(int cards) {
    const std::size_t n = VcBoardOrders.size();
    if (n == 0)
        return;
    const std::size_t rows = maxOrderRows + 1;
    // Never further down than the last page, nor than where the list is held.
    const long long maxFirst = std::max(n > rows ? static_cast<long long>(n - rows) : 0LL,
                                        static_cast<long long>(firstOrderIndex));
    const long long first =
        std::clamp(static_cast<long long>(firstOrderIndex) + cards, 0LL, maxFirst);
    firstOrderIndex = static_cast<std::uint32_t>(first);
    // Reaching 0 counts as back at the top, so sync_scroll stops keeping the anchor unless
    // holding_ is set.
    scrolledAway_ = first > 0;
    anchorId_ = VcBoardOrders[firstOrderIndex].orderId;
    // Scrolling up over new orders shows them: they are no longer new.
    if (first < newAbove_) {
        newAbove_ = static_cast<int>(first);
        takenId_ = anchorId_;
    }
}

// A page is maxOrderRows cards, one fewer than are shown, so the last card of one page stays in
// view on the next. A page is at least one card, even when maxOrderRows is 0.
void PaintX::page_cards(int pages) {
    scroll_cards(pages * static_cast<int>(std::max<std::uint32_t>(1, maxOrderRows)));
}

// Returns to the first card and clears the new-orders count; with an empty list both ids become 0.
void PaintX::scroll_to_top() {
    firstOrderIndex = 0;
    scrolledAway_ = false;
    newAbove_ = 0;
    anchorId_ = takenId_ = VcBoardOrders.empty() ? 0 : VcBoardOrders.front().orderId;
}

// True for points right of the pane's right edge plus 5 and no more than 3 pixels above its top,
// the area the cards occupy.
bool PaintX::over_cards(QPoint po) const {
    return po.x() >= rgnLeftPane.rc.right + 5 && po.y() >= rgnLeftPane.rc.top - 3;
}

// A hit is possible only while draw_header_extras has set the pill's rectangle. Unsetting it at
// once makes a second click before the next paint miss, and anything else returns -1.
int PaintX::Apply_NEW_ORDERS(QPoint po) {
    if (!rect_contains(rcNewOrders, po))
        return -1;
    scroll_to_top();
    rcNewOrders.unset();
    return 1;
}

// Searches the copy taken by render one store at a time. The pointer stays valid only until the
// next render clears healthCopy_.
const StoreHealth* PaintX::health_of(std::int64_t storeId) const {
    for (const StoreHealth& h : healthCopy_)
        if (h.storeId == storeId)
            return &h;
    return nullptr;
}

// Draws the approval and open counts right-aligned 6 pixels from the edge and, while new orders
// wait above, the pill to their left. It returns the left edge of what it drew. An empty list
// draws nothing and returns the client width.
int PaintX::draw_header_extras(QPainter& hdc, int clientWidth) {
    rcNewOrders.unset();
    int left = clientWidth;
    if (VcBoardOrders.empty())
        return left;
    const BoardFont& f = fontObj.fntSegoe14;
    const QFontMetrics fm(f.font);
    const int textY = rgnLeftPane.rc.top - 20;

    // The counts, right-aligned: the operator sees at a glance what waits.
    const QString counts =
        QStringLiteral("Onay bekleyen: %1   Açık: %2").arg(waitingApproval_).arg(openOrders_);
    left = clientWidth - 6 - fm.horizontalAdvance(counts);
    // The counts turn Cardinal while any order waits for approval.
    hdc.setPen(colorObj.color(waitingApproval_ > 0 ? COLOROBJECT::Cardinal : COLOROBJECT::Black));
    text_out(hdc, f, left, textY, counts);
    hdc.setPen(colorObj.color(COLOROBJECT::Black));

    if (newAbove_ > 0) {
        // A pill over the card column's left half: new orders wait above.
        const QString marker = QStringLiteral("▲ %1 yeni sipariş").arg(newAbove_);
        const int w = fm.horizontalAdvance(marker) + 24;
        // The pill goes 130 pixels into the card column unless that would come within 12 pixels of
        // the counts. rcNewOrders covers the drawn 24-pixel-high pill, so hits and pixels agree.
        const int x = std::min(rgnLeftPane.rc.right + 130, left - 12 - w);
        rcNewOrders.set(x, 4, x + w, 28);
        const QRect r(x, 4, w, 24);
        hdc.save();
        hdc.setRenderHint(QPainter::Antialiasing);
        hdc.setPen(Qt::NoPen);
        hdc.setBrush(colorObj.color(COLOROBJECT::DodgerBlue));
        hdc.drawRoundedRect(r, 12, 12);
        hdc.restore();
        hdc.setPen(colorObj.color(COLOROBJECT::White));
        text_out(hdc, f, x + 12, textY, marker);
        hdc.setPen(colorObj.color(COLOROBJECT::Black));
        left = x;
    }
    return left;
}

// The indicator shows only when cards are hidden above or below. n is never zero here, because
// sync_scroll leaves both counts at zero for an empty list.
void PaintX::draw_scroll_indicator(QPainter& hdc, int x, int clientWidth) {
    const int n = static_cast<int>(VcBoardOrders.size());
    const int above = static_cast<int>(firstOrderIndex);
    if (above == 0 && cardsBelow_ == 0)
        return;
    const BoardFont& f = fontObj.fntCalibri15;
    const int rows = static_cast<int>(maxOrderRows) + 1;
    // lastBottom is the bottom of the last row's text: with top 32 and 31 rows it is 32 + 2 + 660
    // + 16 = 710, and the text goes 6 pixels below it.
    const int lastBottom = rgnLeftPane.rc.top + 2 + 22 * (rows - 1) + 16;
    QString text;
    if (above > 0)
        text += QStringLiteral("▲ %1 sipariş yukarıda").arg(above);
    if (cardsBelow_ > 0)
        text += QStringLiteral("%1▼ %2 sipariş aşağıda")
                    .arg(text.isEmpty() ? QString() : QStringLiteral("     "))
                    .arg(cardsBelow_);
    hdc.setPen(colorObj.color(COLOROBJECT::Black));
    text_out(hdc, f, x + 250, lastBottom + 6, text);

    // A thin bar right of the cards: where the visible cards sit in the list.
    const int trackTop = rgnLeftPane.rc.top;
    const int trackBottom = std::max(trackTop + 1, lastBottom);
    // The bar sits 14 pixels in from the right edge but never left of x 1004, just past where the
    // cards end at 1000, so a window narrower than 1012 pixels has no bar.
    const int trackLeft = std::max(1004, clientWidth - 14);
    if (trackLeft + 8 > clientWidth)
        return;
    const int h = trackBottom - trackTop;
    hdc.fillRect(QRect(trackLeft, trackTop, 8, h), colorObj.color(COLOROBJECT::Silver));
    // The thumb's top and height are the hidden and visible shares of the list, scaled to the
    // track. Example: h 678, 40 orders, 9 above and 31 rows give top 32 + 152 = 184 and height
    // 525. The thumb is at least 12 pixels high and is clipped at the track's end.
    const int thumbTop = trackTop + h * above / n;
    const int thumbH = std::max(12, h * std::min(rows, n - above) / n);
    hdc.fillRect(QRect(trackLeft, thumbTop, 8, std::min(thumbH, trackBottom - thumbTop)),
                 colorObj.color(COLOROBJECT::DodgerBlue));
}

// Renders the frame and copies it to the target at the origin; a null frame from an empty client
// draws nothing.
void PaintX::Paint(QPainter& target, QSize client, HTTP_ENGINE& httpx) {
    const QImage& board = render(client, httpx);
    if (!board.isNull())
        target.drawImage(QPoint(0, 0), board);
}

// Lays the stores out on a 74-pixel pitch, 72 high plus a 2-pixel gap, from the pane's top. Each
// gets a 25 by 25 open/close square at its top right and a 75 by 27 menu box at its bottom right.
// Example: the third store, i 2, starts at 32 + 148 = 180. The passed stores are changed, not the
// painter.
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

        // activeState 100 is drawn Jade, 0 Cardinal and any negative value Yellow. Other values
        // leave the square in the row's Khaki.
        if (s.activeState == 100)
            hdc.fillRect(fill_rect(s.rcOpenClose), colorObj.color(COLOROBJECT::Jade));
        else if (s.activeState == 0)
            hdc.fillRect(fill_rect(s.rcOpenClose), colorObj.color(COLOROBJECT::Cardinal));
        else if (s.activeState < 0)
            hdc.fillRect(fill_rect(s.rcOpenClose), colorObj.color(COLOROBJECT::Yellow));

        // The menu box is DodgerBlue with "Menu OK" once the menu is loaded, and Yellow with "Menu
        // FAILED" otherwise.
        hdc.fillRect(fill_rect(s.rcMenu),
                     colorObj.color(s.menuLoaded ? COLOROBJECT::DodgerBlue : COLOROBJECT::Yellow));
        text_out(hdc, f, s.rcMenu.left + 10, s.rcMenu.top + 8,
                 s.menuLoaded ? "Menu OK" : "Menu FAILED");

        const StoreHealth* health = health_of(s.storeId);
        if (health && health->failing()) {
            // The failing store's own row: a Cardinal frame, and its failure
            // and since when over the group id line.
            const QColor cardinal = colorObj.color(COLOROBJECT::Cardinal);
            const QRect row = fill_rect(s.rcRest);
            hdc.fillRect(QRect(row.left(), row.top(), 2, row.height()), cardinal);
            hdc.fillRect(QRect(row.left(), row.bottom() - 1, row.width(), 2), cardinal);
            // The band covers only the group id line, from row top + 28 to + 45, so the warehouse
            // and store id lines below still show.
            const QRect band(row.left() + 2, s.rcRest.top + 28, row.width() - 2, 17);
            hdc.fillRect(band, cardinal);
            hdc.setPen(colorObj.color(COLOROBJECT::White));
            const QString why = QString::fromStdString("Hata " + clock_text(health->failingSince) +
                                                       ": " + failure_words(*health));
            // The failure text is cut with an ellipsis to the band's width less 4 pixels.
            text_out(hdc, f, band.left() + 2, s.rcRest.top + 30,
                     QFontMetrics(f.font).elidedText(why, Qt::ElideRight, band.width() - 4));
            hdc.setPen(black);
        } else {
            std::snprintf(line, sizeof line, "StoreGroup Id : %lld",
                          static_cast<long long>(s.storeGroupId));
            text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 30, line);
        }
        std::snprintf(line, sizeof line, "WareHouseId Id : %lld",
                      static_cast<long long>(s.warehouseId));
        text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 46, line);
        std::snprintf(line, sizeof line, "StoreId : %lld", static_cast<long long>(s.storeId));
        text_out(hdc, f, s.rcRest.left + 2, s.rcRest.top + 62, line);
    }
}

// Paints the engine's busy square VividLime while MessageFlag is set and Black otherwise. It
// writes the clock above the pane and records clockRight_, where the health line starts 16 pixels
// later.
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
    std::vector<std::int64_t> unprinted;
    for (const auto& [id, since] : unprintedCopy_) unprinted.push_back(id);
    // The standby line wins over the health line. The read time goes to health_line only while the
    // orders are stale, so the line names it only then.
    const auto line = standbyCopy_ ? standbyCopy_
                                   : health_line(health, parkedCopy_, ticketsCopy_, dbHealthCopy_,
                                                 ticketsUnknownCopy_, unprinted,
                                                 ordersStaleCopy_ ? ordersReadAtCopy_ : 0);
    // headerLine_ keeps the chosen line even when there is no room to draw it.
    headerLine_ = line;
    if (!line)
        return;
    const BoardFont& f = fontObj.fntSegoe14;
    const int x = clockRight_ + 16;
    const int room = clientWidth - x - 4;
    // The passed width is the left edge of the header extras; when the clock leaves no room before
    // it, no text is drawn.
    if (room <= 0)
        return;
    const QString text =
        QFontMetrics(f.font).elidedText(QString::fromStdString(line->text), Qt::ElideRight, room);
    hdc.setPen(colorObj.color(line->failing ? COLOROBJECT::Cardinal : COLOROBJECT::Black));
    text_out(hdc, f, x, rgnLeftPane.rc.top - 20, text);
    hdc.setPen(colorObj.color(COLOROBJECT::Black));
}

// Draws up to maxOrderRows + 1 cards from firstOrderIndex, 22 pixels apart, and records each drawn
// card's rectangles for the hit tests.
void PaintX::DRAW_INCOMING_ORDERS(QPainter& hdc, int x, int y) {
    const BoardFont& cal = fontObj.fntCalibri15;
    const BoardFont& seg = fontObj.fntSegoe12;
    const QColor black = colorObj.color(COLOROBJECT::Black);
    const QPen blackPen(black, 0);
    hdc.setPen(black);

    // Every order's rectangles and mark are reset first, so only the cards drawn this time carry
    // positions the click tests can hit.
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

        // Each card runs from just right of the pane to x 1000. If the pane reaches that far the
        // card is no wider than 1 pixel, and no highlight is drawn.
        o.rcOrder.set(rgnLeftPane.rc.right + 5, rowY - 5, 1000, rowY + 16);
        // The selection is matched by order id, so it stays on the same order after the list is
        // copied again.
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
        // Numbers are right-aligned by taking about 6 pixels per character: telsipid ends at X0,
        // the order id at X0 + 65 and the price at X0 + 240. Example: "12.50" has n 5 and starts
        // at X0 + 210.
        int n = std::snprintf(num, sizeof num, "%d", static_cast<std::int32_t>(o.telsipid));
        text_out(hdc, cal, X0 - 6 * n, textY, num);
        n = std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(o.orderId));
        hdc.setPen(colorObj.color(COLOROBJECT::Cardinal));
        text_out(hdc, cal, X0 + 65 - 6 * n, textY, num);
        hdc.setPen(black);
        text_out(hdc, cal, X0 + 80, textY, utf16_cut(o.client.FullName, 30));
        n = std::snprintf(num, sizeof num, "%.2f", static_cast<double>(o.uDiscountedPrice));
        text_out(hdc, cal, X0 + 6 * (40 - n), textY, num);

        // The store name is looked up by storeId, and an order whose store is not in the list
        // shows no name.
        for (const RESTAURANT& s : VcBoardRESTAURANTS) {
            if (s.storeId == o.storeId) {
                text_out(hdc, cal, X0 + 290, textY, utf16_cut(s.restName, 27));
                break;
            }
        }
        draw_unprinted_mark(hdc, o, X0, rowY);

        // The status and reject buttons are placed at the same point, and only the status look is
        // drawn.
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

// The selection is reset first, so a miss leaves nothing selected. The first order whose details
// button holds the point is copied with MARKED set, and dispatch_board_click checks for the 15
// returned.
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

// Clears the selection, then copies the first drawn card containing the point; returns 1 on a hit
// and -1 otherwise.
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

// Tests against the painter's store copy, whose open/close squares come from the last layout. A
// miss leaves selectedRest reset and not SELECTED.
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
