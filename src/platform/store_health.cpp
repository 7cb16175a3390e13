#include "app/engine.h"

std::vector<StoreHealth> HTTP_ENGINE::health_snapshot() const {
    std::lock_guard lock(boardMutex);
    std::vector<StoreHealth> out;
    out.reserve(storeHealth.size());
    for (const auto& [id, health] : storeHealth) out.push_back(health);
    return out;
}
