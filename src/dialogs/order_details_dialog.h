#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

#include "board/colorobject.h"
#include "board/font_class.h"
#include "orders/order_class.h"
#include "orders/telefon_siparis.h"
#include "os/window.h"

class HTTP_ENGINE;
class QLabel;
class QTreeWidget;

namespace dialogs {

class OwnerDrawnButton;

// Prints a ticket of the order; the second argument is 1 for a copy (the
// banner on top). Start-up points it at the ticket printer.
using PrintHook = std::function<int(ORDER_CLASS& order, int KOPYA_NUSHA)>;

// Which of the four status buttons an order in `orderStatus` offers:
// "Hazırlandı", "Kuryeye Teslim", "İptal Et", "Tamamlandı".
std::array<bool, 4> visible_status_buttons(std::int32_t orderStatus);
// Puts a status the platform accepted into the board engine's list at once
// (under its board lock; any thread). The worker's next read of the mirror,
// which already holds it, agrees.
void show_order_status(HTTP_ENGINE& board, std::uint32_t orderId, std::int32_t orderStatus);
// The label of the status button that sends `code`.
const char* status_button_label(std::int32_t code);

// Fills the product list: all rows go, then one row per product line, each
// put on top, so the last product is listed first. Option lines are not listed.
int LOAD_INTO_LIST_CONTROL(QTreeWidget* hLIST, const ORDER_CLASS& order);

// The order details dialog. It shows the board's selected order, completed
// from the database, and moves it on the platform or prints a copy. Its
// reads, requests and prints run on the engine's queue while its buttons wait.
class OrderDetailsDialog : public QDialog, public os::Window {
    Q_OBJECT
  public:
    enum Id {
        Ok = 1,
        Cancel = 2,
        List = 1004,
        TelsipId = 1005,
        Customer = 1006,
        Store = 1007,
        OrderId = 1008,
        Address = 1009,
        Total = 1010,
        Time = 1011,
        Print = 1012,
        Discounted = 1013,
        Prepared = 1014,
        Courier = 1015,
        Cancelled = 1016,
        Completed = 1017,
        Payment = 1018,
        Sent = 1019,  // what became of the last status change
    };

    // `order` and `telsip` are the board's selection: the dialog completes
    // them and changes the order's status; `board` repaints when it closes.
    OrderDetailsDialog(HTTP_ENGINE& engine, ORDER_CLASS& order, TELEFON_SIPARIS& telsip,
                       os::WindowHandle board, PrintHook print, const FONT_CLASS& fonts,
                       const COLOROBJECT& palette, QWidget* parent = nullptr);

    QWidget* item(int id) const;
    QTreeWidget* list() const { return list_; }
    // True while the order is being read or a request or print is under way.
    bool busy() const { return busy_; }

    static constexpr const char* kCancelQuestion = "Sipariş iptal edilsin mi?";

    // Called on the dialog engine's thread once the platform accepted a status
    // change and the mirror row holds it, so the board can show it at once
    // (even when the dialog was closed meanwhile). Must be safe from any thread.
    std::function<void(std::uint32_t orderId, std::int32_t orderStatus)> statusAccepted;

    // As the owner of its question box.
    void request_repaint(bool) override { update(); }
    long send_message(unsigned) override { return 0; }

  signals:
    // The order was read and shown, or a request or print ended.
    void request_done();

  public slots:
    void done(int r) override;
    void accept() override;
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void load();
    void fill();
    void set_status(std::int32_t code);
    void print_copy();
    void set_busy(bool busy);
    void show_status_buttons(std::int32_t orderStatus);
    QLabel* label(const char* text, int x, int y, int w, int h);
    QLabel* value(int id, const char* placeholder, int x, int y, int w, int h);
    OwnerDrawnButton* button(int id, const char* label, COLOROBJECT::Entry text,
                             COLOROBJECT::Entry background, int x, int y, int w, int h);

    HTTP_ENGINE& engine_;
    ORDER_CLASS& order_;
    TELEFON_SIPARIS& telsip_;
    os::WindowHandle board_;
    PrintHook print_;
    const FONT_CLASS& fonts_;
    const COLOROBJECT& palette_;
    QTreeWidget* list_ = nullptr;
    bool busy_ = false;
};

// Opens the dialog modally over `owner` for paintObj's selected order through
// httpEngineEVENTS; returns the id it was closed with.
int DIALOG_SIPARIS_DETAYLAR(QWidget* owner, const PrintHook& print);

}  // namespace dialogs
