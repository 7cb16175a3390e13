/*
 * Refreshes each store's detail from the platform one request at a time and writes the parsed
 * fields back into the shared store list.
 */
#include "platform/store_detail.h"

#include "app/engine.h"

int HTTP_ENGINE::Get_ALL_RESTAURANT_DETAILS() {
    int visited = 0;
    // Walks the list by index, checks stop_requested before each store and rereads the size under
    // the lock, since the list can change between rounds; the network request runs with the lock
    // released.
    for (std::size_t i = 0; !stop_requested(); ++i) {
        // The request runs on a copy; only the detail goes back into the
        // list, under the lock the board paints under.
        RESTAURANT store;
        {
            std::lock_guard lock(boardMutex);
            if (i >= VcRESTAURANTS.size())
                break;
            store = VcRESTAURANTS[i];
        }
        GET_Rest_DETAIL(store);
        {
            std::lock_guard lock(boardMutex);
            // The list may have shrunk during the request, so the index is checked again; only
            // detail, integrationActive and activeState are copied back.
            if (i < VcRESTAURANTS.size()) {
                RESTAURANT& entry = VcRESTAURANTS[i];
                entry.detail = store.detail;
                entry.integrationActive = store.integrationActive;
                entry.activeState = store.activeState;
            }
        }
        ++visited;
        // Waits 1000 ms between stores, so a long list never sends its requests back to back.
        pause_ms(1000);
    }
    return visited;
}

void HTTP_ENGINE::GET_Rest_DETAIL(RESTAURANT& store) {
    Prep_GET_Rest_DETAIL(store);
    HTTP_Connect(conObj);
    timeObj.GET_SYS_TIME();
    fileObj.Write_File_APPEND_With_TIMESTAMP(
        fileObj.trace_path("get_rest_detail_of_" + std::to_string(store.warehouseId) + "___" +
                           timeObj.szDate + ".txt"),
        strReply);
    Get_REPLY_DETAILS(store, strReply);
}

void HTTP_ENGINE::Get_REPLY_DETAILS(RESTAURANT& store, const std::string& reply) {
    DATA_STRUCT& d = store.detail;
    d.integrationIsActive = strOps.Get_String(reply, "integrationIsActive", ',');
    d.id = strOps.Get_String(reply, "id", ',');
    d.warehouseId = strOps.Get_String(reply, "warehouseId", ',');
    d.storeGroupId = strOps.Get_String(reply, "storeGroupId", ',');
    d.storeName = strOps.Get_String(reply, "storeName", ',');
    d.active = strOps.Get_String(reply, "active", ',');
    // Fields are published one by one; the board reads only activeState.
    if (d.integrationIsActive.find("true") != std::string::npos)
        store.integrationActive = true;
    // Matching is by substring on the raw cut text. activeState becomes 100 or 0 only when the
    // text holds true or false, and otherwise keeps its value; integrationActive is only ever set
    // to true here, never cleared.
    if (d.active.find("true") != std::string::npos) {
        store.activeState = 100;
    } else if (d.active.find("false") != std::string::npos) {
        store.activeState = 0;
    }
}
