#pragma once

// What every scenario of the fault driver shares: the store, the routes,
// the outer bound of its waits, and the sample order.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "os/sleeper.h"

namespace faults {

inline constexpr std::int64_t kStore = 1201;
inline constexpr const char* kApprove = "Order/UpdateOrderStatus";
inline constexpr const char* kPending = "Order/PendingOrdersWithStores";
inline constexpr const char* kSummary = "Order/GetSummarizedOrder";
// The outer bound of every wait for an event (orders settled, jobs printed,
// a worker or program stopped): far beyond what a busy two-core machine
// needs, so only a fault reaches it.
inline constexpr std::chrono::seconds kOuterBound{300};

// The cycle's pauses, really slept but scaled down: the faults meet the
// cycle at its real steps without waiting its real seconds.
struct ScaledSleeper : os::Sleeper {
    void sleep_ms(int ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms / 50, 200)));
    }
};

std::string getenv_or(const char* name, const std::string& fallback = "");
// The service's one store.
std::string scenario();
// `text` with the first `from` replaced by `to`; throws when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to);
// The fixture order under platform order id `id`.
std::string order_json(std::int64_t id);
// What a shell command printed.
std::string run_command(const std::string& command);

// The scenarios, each printing its table rows; 0 when every row is sound.
int run_database(int scale, const std::string& traceBase);
int run_platform(int scale, const std::string& traceBase);
int run_hostile(int scale, const std::string& traceBase, bool printActual);
int run_soak(int scale, const std::string& traceBase);
int run_print(int scale, const std::string& traceBase);
int run_workstations(int scale, const std::string& traceBase);

}  // namespace faults
