/*
 * Turns a left click into one board action by running the painter's hit tests in turn: new-orders
 * marker, details button, order card, then a store's open/close square. The first hit wins, and
 * the board is repainted on every path.
 */
#include "board/click_dispatch.h"

#include "app/engine.h"
#include "board/paintx.h"

BoardClick dispatch_board_click(PaintX& painter, HTTP_ENGINE& openCloseEngine, QPoint po,
                                const BoardDialogs& dialogs,
                                const std::function<void()>& invalidate) {
    // The marker sits in the header strip, where no other test can hit.
    if (painter.Apply_NEW_ORDERS(po) > 0) {
        invalidate();
        return BoardClick::NewOrders;
    }
    if (painter.Apply_SELECT_DETAY_BUTTON(po) == 15) {
        invalidate();
        if (dialogs.orderDetails)
            dialogs.orderDetails();
        return BoardClick::Details;
    }
    if (painter.Apply_SELECT_MARK_ORDER(po) > 0) {
        invalidate();
        return BoardClick::Card;
    }
    BoardClick result = BoardClick::Nothing;
    // A store hit counts only once Apply_OPEN_CLOSE has marked selectedRest; the store is copied
    // to the dialog engine before its dialog hook runs.
    if (painter.Apply_OPEN_CLOSE(po) > 0 && painter.selectedRest.SELECTED) {
        openCloseEngine.dialogRest = painter.selectedRest;
        result = BoardClick::StoreSquare;
        if (dialogs.storeOpenClose)
            dialogs.storeOpenClose();
    }
    invalidate();
    return result;
}
