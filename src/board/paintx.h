#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/colorobject.h"
#include "board/font_class.h"
#include "db/db_health.h"
#include "board/health_line.h"
#include "db/restaurant.h"
#include "orders/order_class.h"
#include "orders/telefon_siparis.h"
#include "platform/store_health.h"
#include "support/rect.h"
#include "support/zaman.h"

class HTTP_ENGINE;
class QPainter;

// A rectangle with its size, as the board lays out its panes.
struct DRAWING_REGION {
    std::int32_t Wid = 0;
    std::int32_t Hgt = 0;
    RECTX rc;

    void Set_RECT(std::int32_t x, std::int32_t y, std::int32_t wid, std::int32_t hgt) {
        Wid = wid;
        Hgt = hgt;
        rc.set(x, y, x + wid, y + hgt);
    }
};

// The order board painter. Every paint starts from scratch in a back buffer:
// it copies the engine's stores and orders under the engine's board lock,
// lays them out (the copies keep the rectangles the hit tests use) and draws
// them; the window then shows the buffer in one step. It never changes the engine.
class PaintX {
  public:
    PaintX();

    // Builds the fonts; needs the GUI application. Paint does it if nobody did.
    void init();

    COLOROBJECT colorObj;
    FONT_CLASS fontObj;
    ZAMAN timeObj;
    DRAWING_REGION rgnLeftPane;
    std::vector<RESTAURANT> VcBoardRESTAURANTS;
    RESTAURANT selectedRest;
    std::vector<ORDER_CLASS> VcBoardOrders;
    ORDER_CLASS selectedOrder;
    TELEFON_SIPARIS selectedTelsip;
    // The card list scrolls: firstOrderIndex is the first card drawn, and a
    // taller window draws more than 31 cards (maxOrderRows + 1, from the height).
    std::uint32_t firstOrderIndex = 0;
    std::uint32_t maxOrderRows = 30;
    // The "N yeni sipariş" marker in the header strip; -100 while not shown.
    RECTX rcNewOrders;

    // Paints the whole board for a client area of `client` from `httpx` and
    // copies it to `target` at (0, 0).
    void Paint(QPainter& target, QSize client, HTTP_ENGINE& httpx);
    // The same paint, kept in the back buffer and returned (tests, benchmarks).
    const QImage& render(QSize client, HTTP_ENGINE& httpx);

    void Set_RESTAURANTS(std::vector<RESTAURANT>& stores) const;
    void Draw_LeftPane(QPainter& hdc);
    void Draw_RESTAURANTS(QPainter& hdc, std::vector<RESTAURANT>& stores);
    void Draw_TIME(QPainter& hdc, bool MessageFlag, const RECTX& rc);
    // Lays out and draws at most maxOrderRows + 1 cards of VcBoardOrders, the
    // copy Paint took of the engine's orders under the board lock, at column
    // origin x and top y.
    void DRAW_INCOMING_ORDERS(QPainter& hdc, int x, int y);
    // The platform's health, right of the clock in the header strip.
    void draw_health(QPainter& hdc, const std::vector<StoreHealth>& health, int clientWidth);

    // The header strip's additions right of the health line: the order counts
    // and the new-orders marker. Returns the left edge of what it drew (the
    // health line ends before it).
    int draw_header_extras(QPainter& hdc, int clientWidth);
    // The scroll indicator below the cards: how many lie above and below.
    void draw_scroll_indicator(QPainter& hdc, int x, int clientWidth);

    // Cards that fit a client area `height` pixels high: 31 at 740.
    static std::uint32_t card_rows(int height);

    // Scrolling, between paints, on the cards of the last paint.
    // Moves the list by `cards` (positive: towards older orders).
    void scroll_cards(int cards);
    // Moves the list by whole pages of the last paint's height.
    void page_cards(int pages);
    // Back to the newest order; every new order is taken in.
    void scroll_to_top();
    // While held (the pointer over the cards) new orders do not push the cards down.
    void set_holding(bool holding) { holding_ = holding; }
    bool holding() const { return holding_; }
    // Whether a point lies on the card list (right of the store pane, below the header).
    bool over_cards(QPoint po) const;
    // 1 when the point hits the new-orders marker (and the list went to the top), -1 otherwise.
    int Apply_NEW_ORDERS(QPoint po);
    // What the last paint showed: new orders waiting above, cards above and below.
    int new_orders_waiting() const { return newAbove_; }
    int cards_above() const { return static_cast<int>(firstOrderIndex); }
    int cards_below() const { return cardsBelow_; }
    // The header counts of the last paint.
    int waiting_approval() const { return waitingApproval_; }
    int open_orders() const { return openOrders_; }

    // Hit tests against the rectangles of the last paint: 15 / 1 on a hit, -1 otherwise.
    int Apply_SELECT_DETAY_BUTTON(QPoint po);
    int Apply_SELECT_MARK_ORDER(QPoint po);
    int Apply_OPEN_CLOSE(QPoint po);

    // Where the clock text ended at the last paint (the health line starts after it).
    int clockRight() const { return clockRight_; }
    // The header strip's line at the last paint, whole (the strip may have cut it).
    const std::optional<HealthLine>& header_line() const { return headerLine_; }
    // Whether the last paint's cards came from a read that has failed since.
    bool cards_stale() const { return ordersStaleCopy_; }
    // How opaque the veil over stale cards is (of 255).
    static constexpr int kStaleVeilAlpha = 150;
    // Since when (Unix seconds) an order's ticket waits, as the last paint
    // knew it; nullopt when it was printed (or never imported here).
    std::optional<std::int64_t> ticket_waiting_since(std::uint32_t orderId) const;

    // Status button label, fill and label colour and label offset of a status code.
    struct StatusLook {
        const char* label;  // UTF-8
        COLOROBJECT::Entry fill;
        COLOROBJECT::Entry text;
        int labelX;
    };
    static StatusLook status_look(std::int32_t orderStatus);

    // UTF-8 to UTF-16, cut to at most `units` units without splitting a pair.
    static QString utf16_cut(const std::string& utf8, qsizetype units);

  private:
    void text_out(QPainter& hdc, const BoardFont& f, int x, int y, const QString& text);
    void text_out(QPainter& hdc, const BoardFont& f, int x, int y, const char* latin1);

    // Keeps the top card in place while held or scrolled; counts what lies around it.
    void sync_scroll();
    const StoreHealth* health_of(std::int64_t storeId) const;

    QImage backBuffer_;
    db::DbHealth dbHealthCopy_;
    bool holding_ = false;
    bool scrolledAway_ = false;
    std::uint32_t anchorId_ = 0;  // the top card's order at the last paint or scroll
    std::uint32_t takenId_ = 0;   // the newest order the list has taken in
    int newAbove_ = 0;
    int cardsBelow_ = 0;
    int waitingApproval_ = 0;
    int openOrders_ = 0;
    std::vector<StoreHealth> healthCopy_;
    std::optional<HealthLine> standbyCopy_;  // set while another workstation takes the orders
    int parkedCopy_ = 0;
    int ticketsCopy_ = 0;
    int ticketsUnknownCopy_ = 0;
    // The orders whose tickets wait: platform order id to since when.
    std::vector<std::pair<std::int64_t, std::int64_t>> unprintedCopy_;
    std::optional<HealthLine> headerLine_;
    bool ordersStaleCopy_ = false;
    std::int64_t ordersReadAtCopy_ = 0;
    // Cards of a read that failed since: washed out, the header says how old.
    void draw_stale_wash(QPainter& hdc, int clientWidth, int clientHeight);
    // The mark of a card whose ticket waits: "fiş basılamadı HH:MM:SS" over
    // its store column (paintx_marks.cpp).
    void draw_unprinted_mark(QPainter& hdc, const ORDER_CLASS& o, int X0, int rowY);
    int clockRight_ = 0;
};

// Inclusive on all four edges.
inline bool rect_contains(const RECTX& rc, QPoint p) {
    return rc.left <= p.x() && p.x() <= rc.right && rc.top <= p.y() && p.y() <= rc.bottom;
}
