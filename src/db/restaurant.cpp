/*
 * Puts a store record back to its empty defaults, so that a record reused for another store keeps
 * no id, name, state flag or board rectangle of the one before.
 */
#include "db/restaurant.h"

void RESTAURANT::Reset() {
    detail.Reset();
    xApikey.clear();
    restName.clear();
    domain.clear();
    strMenuReply.clear();
    strPendingReply.clear();
    storeGroupId = storeId = warehouseId = 0;
    integrationActive = menuLoaded = SELECTED = false;
    activeState = 0;
    pendingOffset = knownPending = 0;
    rcRest.unset();
    rcOpenClose.unset();
    rcMenu.unset();
}
