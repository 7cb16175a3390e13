#pragma once

#include <string>

// A store's live detail as the platform last reported it: the raw text after
// each key, as the scanner cut it (quotes and the trailing comma included).
struct DATA_STRUCT {
    std::string integrationIsActive;
    std::string id;
    std::string warehouseId;
    std::string storeGroupId;
    std::string storeName;
    std::string active;

    void Reset() {
        integrationIsActive.clear();
        id.clear();
        warehouseId.clear();
        storeGroupId.clear();
        storeName.clear();
        active.clear();
    }
};
