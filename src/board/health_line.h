#pragma once

#include <cstdint>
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

// The header strip of a bridge standing by while another workstation takes
// the orders: which one, since when (`since` in Unix seconds, shown in local
// time). An empty `workstation` means nobody takes them at the moment.
HealthLine standby_line(const std::string& workstation, std::int64_t since);
