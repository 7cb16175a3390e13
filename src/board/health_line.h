#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/store_health.h"

// The header strip's line about the platform: whether every store's last
// poll worked, or which store fails since when and why.
struct HealthLine {
    std::string text;  // UTF-8
    bool failing = false;
};

// Nothing while no store has polled yet and no order is parked or waits for
// its ticket. `stores` in the engine's order; `parkedOrders` the orders the
// database kept refusing; `ticketsNotPrinted` the kitchen tickets still waiting.
std::optional<HealthLine> health_line(const std::vector<StoreHealth>& stores, int parkedOrders = 0,
                                      int ticketsNotPrinted = 0);
