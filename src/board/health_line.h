#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_health.h"
#include "platform/store_health.h"

// The header strip's line about the platform: whether every store's last
// poll worked, or which store fails since when and why. In Turkish like the
// rest of the board (standard error keeps its English words).
struct HealthLine {
    std::string text;  // UTF-8
    bool failing = false;
};

// Nothing while no store has polled yet and no order is parked or waits for
// its ticket. `stores` in the engine's order; `parkedOrders` the orders the
// database kept refusing; `ticketsNotPrinted` the kitchen tickets still
// waiting; `database` whether the POS database could be reached;
// `ticketsUnknown` the tickets whose print job's end was never seen;
// `unprintedOrders` the platform ids of (some of) the orders whose tickets
// wait, oldest first, named after their count; `ordersReadAt` when the
// cards shown were read (Unix seconds), said while the database is away.
std::optional<HealthLine> health_line(const std::vector<StoreHealth>& stores, int parkedOrders = 0,
                                      int ticketsNotPrinted = 0, const db::DbHealth& database = {},
                                      int ticketsUnknown = 0,
                                      const std::vector<std::int64_t>& unprintedOrders = {},
                                      std::int64_t ordersReadAt = 0);

// A store's failure in a few Turkish words ("bağlantı reddedildi", "HTTP 500").
std::string failure_words(const StoreHealth& h);
// HH:MM:SS of a time in seconds since 1970, local time.
std::string clock_text(std::int64_t unixtime);

// The header strip of a bridge standing by while another workstation takes
// the orders: which one, since when (`since` in Unix seconds, shown in local
// time). An empty `workstation` means nobody takes them at the moment.
HealthLine standby_line(const std::string& workstation, std::int64_t since);
