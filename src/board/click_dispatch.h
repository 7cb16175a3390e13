#pragma once

#include <QPoint>
#include <functional>

class HTTP_ENGINE;
class PaintX;

// What a left click on the board did.
enum class BoardClick {
    NewOrders,    // the new-orders marker: the list went to the top, taking them in
    Details,      // an order's details button: selected, details dialog opened
    Card,         // an order card: selected and highlighted at the next paint
    StoreSquare,  // a store's open/close square: store handed to the dialog engine
    Nothing,      // nothing hit: both selections cleared
};

// The dialogs the board opens. Until they exist the hooks may be empty.
struct BoardDialogs {
    std::function<void()> orderDetails;    // works on the painter's selectedOrder
    std::function<void()> storeOpenClose;  // works on the dialog engine's dialogRest
};

// Runs the three hit tests in their fixed order (details button, card, store
// square); the first hit decides. `invalidate` repaints the whole board.
BoardClick dispatch_board_click(PaintX& painter, HTTP_ENGINE& openCloseEngine, QPoint po,
                                const BoardDialogs& dialogs,
                                const std::function<void()>& invalidate);
