#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orders/order_class.h"
#include "platform/store_detail.h"
#include "support/rect.h"

// One store of the platform that the bridge serves, with everything learnt
// about it while the program runs. Copies carry every member.
class RESTAURANT {
  public:
    RESTAURANT() { Reset(); }

    DATA_STRUCT detail;  // live detail from the platform
    std::int64_t storeGroupId = 0;
    std::int64_t storeId = 0;
    std::int64_t warehouseId = 0;  // names the store's trace files
    std::string xApikey;
    std::string SecretKey;  // kept, sent nowhere
    std::string restName;   // UTF-8
    std::string domain;
    std::string strMenuReply;
    std::vector<ORDER_CLASS> VcPendingOrders;
    std::vector<std::string> VcOrderStrings;
    std::string strPendingReply;
    int pendingOffset = 0;  // where the pending request starts (0, 20, 40, ...)
    int knownPending = 0;   // orders of the last reply that were imported before
    bool integrationActive = false;
    bool menuLoaded = false;
    std::int32_t activeState = 0;  // 100 open, 0 closed or unknown
    RECTX rcRest;
    RECTX rcOpenClose;
    RECTX rcMenu;
    bool SELECTED = false;

    // Empties the texts and ids and takes the row off the board. The secret
    // key and the lists stay: every caller assigns a whole record right after.
    void Reset();
};

// The city every address and phone order is filed under.
struct SEHIR_STRUCT {
    std::int32_t shrcode = 0;
};
