/*
 * Shows one order in a fixed-size dialog with header labels, a six-column product list, and
 * buttons that print a copy or send a new status. The constructor builds every child widget with
 * its id as object name, fills the labels from what the caller's order already holds, and then
 * load() reads the order through the engine queue and refreshes labels, buttons and list. Status
 * changes and prints also run on that queue. While a request runs, set_busy() disables the buttons
 * and makes set_status() and print_copy() return early; the completion callback clears the busy
 * state and emits request_done(). Closing through done() repaints the board.
 */
#include "dialogs/order_details_dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTreeWidget>
#include <memory>
#include <mutex>
#include <utility>

#include "app/engine.h"
#include "app/globals.h"
#include "board/board_globals.h"
#include "dialogs/dialog_units.h"
#include "dialogs/engine_queue.h"
#include "dialogs/owner_drawn_button.h"
#include "dialogs/wide_text.h"
#include "os/message_box.h"
#include "print/ticket_texts.h"

namespace dialogs {
namespace {

// Grid lines between the list's rows and columns.
class GridDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Lets the base delegate draw the cell first, then adds a light-grey line along the cell's
    // bottom and right edges, so neighbouring cells together form a grid; save() and restore()
    // keep the pen change from reaching later painting.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        p->save();
        p->setPen(QColor(240, 240, 240));
        const QRect r = option.rect;
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->drawLine(r.topRight(), r.bottomRight());
        p->restore();
    }
};

// One list column: its UTF-8 heading text, the width passed to setColumnWidth, and the alignment
// used for both the heading and every cell of that column.
struct Column {
    const char* heading;
    int width;
    Qt::Alignment alignment;
};
// Indexed by column number 0 to 5 in the constructor and in LOAD_INTO_LIST_CONTROL, so this order
// must match the order in which each row's fields are set.
const Column kColumns[] = {
    {"Index", 80, Qt::AlignLeft},        {"Ürün Adı", 250, Qt::AlignLeft},
    {"Adet", 55, Qt::AlignHCenter},      {"Miktar", 65, Qt::AlignHCenter},
    {"Br. Fiyat", 65, Qt::AlignHCenter}, {"Tutar", 70, Qt::AlignHCenter},
};

// Formats a price with two decimals and a lira suffix; for example 12.5 becomes "12.50 TL".
QString amount(float lira) {
    return QString::asprintf("%.2f TL", static_cast<double>(lira));
}

}  // namespace

// Each element stands for one button, in the order Prepared, Courier, Cancelled, Completed, as
// show_status_buttons reads it. For example, 1050 hides only the first button and 1075 leaves only
// Cancelled and Completed. Any status not listed hides all four, including 1100 and 1225, which
// buttons themselves send.
std::array<bool, 4> visible_status_buttons(std::int32_t orderStatus) {
    switch (orderStatus) {
        case 1025:
        case 1030:
            return {true, true, true, true};
        case 1050:
            return {false, true, true, true};
        case 1075:
            return {false, false, true, true};
        default:
            return {false, false, false, false};
    }
}

int LOAD_INTO_LIST_CONTROL(QTreeWidget* hLIST, const ORDER_CLASS& order) {
    hLIST->clear();
    hLIST->setFont(fontsObj.fntCalibri15.font);
    // The grid delegate is installed only when the list does not already use one, so repeated
    // loads into the same list do not stack delegates; the list is the delegate's parent.
    if (!dynamic_cast<GridDelegate*>(hLIST->itemDelegate()))
        hLIST->setItemDelegate(new GridDelegate(hLIST));
    hLIST->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are numbered k + 1 but each is inserted at the top, so an order with three lines reads
    // 3, 2, 1 from top to bottom.
    for (std::size_t k = 0; k < order.VcItems.size(); ++k) {
        const PELMORA_STOK& line = order.VcItems[k];
        auto* row = new QTreeWidgetItem;
        row->setText(0, QString::asprintf("%d", static_cast<int>(k + 1)));
        row->setText(1, wide(line.wStname));
        row->setText(2, QString::asprintf("%d", line.adet));
        row->setText(3, QString::asprintf("%.2f", static_cast<double>(line.qua)));
        row->setText(4, QString::asprintf("%.2f", static_cast<double>(line.sellp1)));
        row->setText(5, QString::asprintf("%.2f", static_cast<double>(line.tutar)));
        for (int c = 0; c < 6; ++c)
            row->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
        hLIST->insertTopLevelItem(0, row);
    }
    // Always returns 0, whatever the order holds; an order with no lines leaves the list empty.
    return 0;
}

// Keeps references to the caller's order, telsip, fonts and palette, so those must outlive the
// dialog; order_ and telsip_ are written back by load() and set_status().
OrderDetailsDialog::OrderDetailsDialog(HTTP_ENGINE& engine, ORDER_CLASS& order,
                                       TELEFON_SIPARIS& telsip, os::WindowHandle board,
                                       PrintHook print, const FONT_CLASS& fonts,
                                       const COLOROBJECT& palette, QWidget* parent)
    : QDialog(parent),
      engine_(engine),
      order_(order),
      telsip_(telsip),
      board_(board),
      print_(std::move(print)),
      fonts_(fonts),
      palette_(palette) {
    setWindowTitle(QStringLiteral("SİPARİŞ DETAY"));
    setFont(template_font());
    setFixedSize(du_size(467, 359));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);

    list_ = new QTreeWidget(this);
    // Every child with an id gets that id's decimal text as its object name, which is how item()
    // finds it later.
    list_->setObjectName(QString::number(List));
    list_->setGeometry(du_rect(7, 152, 453, 202));
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setIndentation(0);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setColumnCount(6);
    // The header row uses the same alignment table as the data rows, so each heading lines up with
    // its cells.
    auto* head = new QTreeWidgetItem;
    for (int c = 0; c < 6; ++c) {
        head->setText(c, QString::fromUtf8(kColumns[c].heading));
        head->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
    }
    list_->setHeaderItem(head);
    // With stretching and moving switched off, the widths from kColumns stay as set and column
    // positions keep matching the table's indexes.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionsMovable(false);
    for (int c = 0; c < 6; ++c) list_->setColumnWidth(c, kColumns[c].width);

    label("Telsip Id :", 7, 21, 101, 8);
    label("Müşteri :", 7, 41, 101, 8);
    label("Restoran :", 7, 59, 101, 8);
    label("Order Id  :", 7, 76, 101, 8);
    label("Adres  :", 7, 94, 101, 8);
    label("Toplam Tutar :", 283, 21, 67, 8);
    label("Sipariş Zamanı :", 285, 76, 65, 8);
    label("İskontolu Tutar :", 274, 41, 76, 8);
    // The value labels start with placeholder text that fill() replaces at once; only Payment uses
    // the larger Segoe font.
    value(TelsipId, "Static", 114, 21, 110, 8);
    value(Customer, "Ad Soyad", 114, 41, 147, 8);
    value(Store, "Abc Rest", 114, 56, 171, 11);
    value(OrderId, "Order Id", 114, 76, 110, 8);
    value(Address, "Adres Mahalle Sok. ", 114, 94, 236, 23);
    value(Total, "Static", 355, 21, 85, 8);
    value(Time, "Zaman", 355, 76, 105, 8);
    value(Discounted, "Static", 355, 41, 85, 8);
    value(Payment, "Ödeme Tipi", 286, 56, 174, 11)->setFont(fonts_.fntSegoe16.font);

    auto* print_button =
        button(Print, "Yazdır", COLOROBJECT::Black, COLOROBJECT::AliceBlue, 408, 121, 52, 28);
    connect(print_button, &QAbstractButton::clicked, this, [this] { print_copy(); });
    // Pairs each status button id with the status code its click sends; status_button_label maps
    // the same four codes back to the button captions.
    const std::pair<int, std::int32_t> statuses[] = {
        {Prepared, 1050}, {Courier, 1075}, {Cancelled, 1225}, {Completed, 1100}};
    button(Prepared, "Hazırlandı", COLOROBJECT::AliceBlue, COLOROBJECT::SeaGreen, 7, 121, 76, 28);
    button(Courier, "Kuryeye Teslim", COLOROBJECT::White, COLOROBJECT::Crimson, 93, 121, 91, 28);
    button(Cancelled, "İptal Et", COLOROBJECT::White, COLOROBJECT::VioletEggplant, 315, 121, 66,
           28);
    button(Completed, "Tamamlandı", COLOROBJECT::AliceBlue, COLOROBJECT::DodgerBlue, 197, 121, 108,
           28);
    // item() must find each button created just above, since its result is cast and used without a
    // check; code is captured by value, so each lambda keeps its own code.
    for (const auto& [id, code] : statuses) {
        auto* b = static_cast<OwnerDrawnButton*>(item(id));
        b->set_label_font(fonts_.fntSegoe16);
        connect(b, &QAbstractButton::clicked, this, [this, code = code] { set_status(code); });
    }
    // Until the order is read, the board's status chooses; the status the
    // database holds then chooses once (the board's may be older).
    show_status_buttons(order_.orderStatus);
    // The line above the fields says what became of a status change.
    QLabel* sent = value(Sent, "", 7, 4, 453, 12);
    sent->setWordWrap(false);

    // What the board already knows shows at once; the rest once it is read.
    fill();
    // Starts the read; the buttons stay disabled until its completion runs.
    load();
}

// A fixed caption placed through du_rect. Plain-text format keeps any characters in the text from
// being read as markup.
QLabel* OrderDetailsDialog::label(const char* text, int x, int y, int w, int h) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(du_rect(x, y, w, h));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Unlike label(), value labels carry an id, align left and wrap, so long texts such as the address
// spread over their height.
QLabel* OrderDetailsDialog::value(int id, const char* placeholder, int x, int y, int w, int h) {
    auto* l = new QLabel(QString::fromUtf8(placeholder), this);
    l->setObjectName(QString::number(id));
    l->setGeometry(du_rect(x, y, w, h));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// The palette is asked for both colours once, when the button is made, and the button keeps them
// as its own QColor values.
OwnerDrawnButton* OrderDetailsDialog::button(int id, const char* text, COLOROBJECT::Entry fg,
                                             COLOROBJECT::Entry bg, int x, int y, int w, int h) {
    auto* b =
        new OwnerDrawnButton(QString::fromUtf8(text), palette_.color(fg), palette_.color(bg), this);
    b->setObjectName(QString::number(id));
    b->setGeometry(du_rect(x, y, w, h));
    return b;
}

// Searches direct children only, by the id's decimal text, and returns null for an id never
// created; the callers in this file cast and use the result without checking.
QWidget* OrderDetailsDialog::item(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Every value label must exist before this runs. Texts are cut to a number of UTF-16 units, for
// example 58 for the customer name and 289 for the address. The receive time is converted from
// code page 1254 first.
void OrderDetailsDialog::fill() {
    const auto set = [this](int id, const QString& text) {
        static_cast<QLabel*>(item(id))->setText(text);
    };
    set(Customer, wide(order_.client.FullName, 58));
    set(Store, wide(order_.storeName, 224));
    set(TelsipId, QString::number(order_.telsipid));
    set(OrderId, QString::number(order_.orderId));
    set(Address, wide(order_.client.address, 289));
    set(Total, amount(order_.uTotalPrice));
    set(Discounted, amount(order_.uDiscountedPrice));
    set(Time, wide(os::cp1254_to_utf16(order_.recv_time)));
    set(Payment, wide(order_.paymentMethod));
}

void OrderDetailsDialog::show_status_buttons(std::int32_t orderStatus) {
    const std::array<bool, 4> shown = visible_status_buttons(orderStatus);
    const int ids[] = {Prepared, Courier, Cancelled, Completed};
    for (std::size_t i = 0; i < 4; ++i) item(ids[i])->setVisible(shown[i]);
}

// set_status() and print_copy() check busy_. Disabling the five buttons also makes them paint in
// their washed-out colours.
void OrderDetailsDialog::set_busy(bool busy) {
    busy_ = busy;
    for (int id : {Print, Prepared, Courier, Cancelled, Completed}) item(id)->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// The worker fills copies of the order and telsip held in a shared Read, so the caller's objects
// stay untouched while the request runs. Both callbacks hold the shared pointer, which keeps the
// copies alive until the last of them ends.
void OrderDetailsDialog::load() {
    set_busy(true);
    struct Read {
        ORDER_CLASS order;
        TELEFON_SIPARIS telsip;
    };
    auto read = std::make_shared<Read>();
    read->order = order_;
    read->telsip = telsip_;
    // The worker lambda reaches the engine through this local reference instead of through this,
    // so it reads no dialog member.
    HTTP_ENGINE& engine = engine_;
    EngineQueue::of(engine_).run(
        this, [&engine, read] { engine.RETRIEVE_ORDER(read->telsip, read->order); },
        [this, read] {
            // The read results are copied back only here. Labels, buttons and list are then
            // refreshed from them before the buttons are enabled again.
            order_ = read->order;
            telsip_ = read->telsip;
            fill();
            show_status_buttons(order_.orderStatus);
            LOAD_INTO_LIST_CONTROL(list_, order_);
            set_busy(false);
            emit request_done();
        });
}

void OrderDetailsDialog::set_status(std::int32_t code) {
    if (busy_)
        return;
    // Once per intent: the second click of a double click that comes after a
    // quick answer finds the status already taken by the platform and sends
    // nothing (a move to the status the order holds would change nothing).
    if (code == order_.orderStatus)
        return;
    // A cancelled order cannot be taken back on the platform: ask first.
    if (code == 1225 && os::MessageBox(this, kCancelQuestion, "SİPARİŞ DETAY",
                                       os::kMbYesNo | os::kMbIconQuestion) != os::kIdYes)
        return;
    // The new status goes into order_ before sending, so a repeated click for the same code is
    // stopped by the check above. before is kept so the old status can be restored if the request
    // fails.
    const std::int32_t before = order_.orderStatus;
    order_.orderStatus = code;
    set_busy(true);
    auto* sent = static_cast<QLabel*>(item(Sent));
    const QString name = QString::fromUtf8(status_button_label(code));
    // Clears the red colour an earlier failure may have left.
    sent->setStyleSheet(QString());
    sent->setText(QStringLiteral("Gönderiliyor: %1 …").arg(name));
    struct Outcome {
        bool accepted = false;
        std::string failure;
    };
    auto outcome = std::make_shared<Outcome>();
    HTTP_ENGINE& engine = engine_;
    EngineQueue::of(engine_).run(
        this,
        [&engine, order = order_, outcome, accepted = statusAccepted]() mutable {
            engine.SET_ORDER_STATUS(order);
            // Any 2xx code counts as accepted. On failure the text names the code, for example
            // "HTTP 404", or reads "yanıt yok" when httpStatus is 0.
            outcome->accepted = engine.httpStatus >= 200 && engine.httpStatus < 300;
            if (!outcome->accepted) {
                outcome->failure = engine.httpStatus ? "HTTP " + std::to_string(engine.httpStatus)
                                                     : std::string("yanıt yok");
                return;
            }
            // The platform has it: the mirror and the board show it now
            // rather than after the next status sync.
            engine.UPDATE_ORDER_STATUS(order);
            if (accepted)
                accepted(order.orderId, order.orderStatus);
        },
        [this, outcome, before, name, code] {
            auto* sent = static_cast<QLabel*>(item(Sent));
            const QString at = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
            if (outcome->accepted) {
                sent->setText(QStringLiteral("Gönderildi: %1 (%2)").arg(name, at));
            } else {
                // The old status is restored only if order_ still holds the code this request set,
                // so a status written since then is kept.
                if (order_.orderStatus == code)
                    order_.orderStatus = before;
                sent->setStyleSheet(QStringLiteral("color: rgb(196,30,58)"));
                sent->setText(QStringLiteral("Gönderilemedi: %1 (%2, %3)")
                                  .arg(name, QString::fromStdString(outcome->failure), at));
            }
            set_busy(false);
            emit request_done();
        });
}

// Every order in the list with that id is changed, not only the first, and the lock is held for
// the whole scan.
void show_order_status(HTTP_ENGINE& board, std::uint32_t orderId, std::int32_t orderStatus) {
    std::lock_guard lock(board.boardMutex);
    for (ORDER_CLASS& order : board.VcOrders)
        if (order.orderId == orderId)
            order.orderStatus = orderStatus;
}

// Unknown codes give "Belirsiz"; the four codes listed are those paired with the buttons in the
// constructor.
const char* status_button_label(std::int32_t code) {
    switch (code) {
        case 1050:
            return "Hazırlandı";
        case 1075:
            return "Kuryeye Teslim";
        case 1225:
            return "İptal Et";
        case 1100:
            return "Tamamlandı";
        default:
            return "Belirsiz";
    }
}

// Prints on the engine queue from a copy of order_. The text conversion changes only that copy, so
// order_ keeps its UTF-8 texts. An empty hook prints nothing, yet the dialog still goes busy and
// back.
void OrderDetailsDialog::print_copy() {
    if (busy_)
        return;
    set_busy(true);
    EngineQueue::of(engine_).run(
        this,
        [print = print_, order = order_]() mutable {
            // The order was read back from the mirror: its texts are UTF-8.
            mirror_texts_to_ticket_encoding(order);
            if (print)
                print(order, 1);
        },
        [this] {
            set_busy(false);
            emit request_done();
        });
}

// Return and Enter close the dialog with Ok. Every other key gets QDialog's handling; for Escape
// that ends in reject() and so in Cancel.
void OrderDetailsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(Ok);
        return;
    }
    QDialog::keyPressEvent(event);
}

// accept() and reject() both go through done(), so each of these ways of closing reaches the board
// repaint.
void OrderDetailsDialog::accept() {
    done(Ok);
}

void OrderDetailsDialog::reject() {
    done(Cancel);
}

// The board is asked to repaint after the dialog has closed, and only when a board handle was
// given.
void OrderDetailsDialog::done(int r) {
    QDialog::done(r);
    if (board_)
        board_->request_repaint(true);
}

// The dialog edits paintObj's selected order and telsip in place. Its accepted hook writes into
// httpEngine's list, not httpEngineEVENTS, and asks the board for a repaint with false, unlike the
// repaint with true on closing.
int DIALOG_SIPARIS_DETAYLAR(QWidget* owner, const PrintHook& print) {
    OrderDetailsDialog dialog(httpEngineEVENTS, paintObj.selectedOrder, paintObj.selectedTelsip,
                              WINDOW, print, fontsObj, colors, owner);
    dialog.statusAccepted = [](std::uint32_t orderId, std::int32_t orderStatus) {
        show_order_status(httpEngine, orderId, orderStatus);
        if (os::WindowHandle board = WINDOW)
            board->request_repaint(false);
    };
    return dialog.exec();
}

}  // namespace dialogs
