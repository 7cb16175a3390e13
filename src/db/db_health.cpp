#include "db/db_health.h"

#include <ctime>
#include <map>
#include <mutex>

namespace db {
namespace {

// Keyed by the settings' address: the engine's settings live as long as the
// engine, and the reuse cache inside them is no place for board state.
std::mutex& health_mutex() {
    static std::mutex m;
    return m;
}

std::map<const SQL_VARIABLES*, DbHealth>& health_map() {
    static auto* m = new std::map<const SQL_VARIABLES*, DbHealth>;
    return *m;
}

}  // namespace

void note_reachable(const SQL_VARIABLES& settings) {
    std::lock_guard lock(health_mutex());
    auto& map = health_map();
    const auto it = map.find(&settings);
    if (it != map.end())
        map.erase(it);
}

void note_unreachable(const SQL_VARIABLES& settings, const std::string& reason) {
    std::lock_guard lock(health_mutex());
    DbHealth& h = health_map()[&settings];
    if (!h.failing())
        h.failingSince = static_cast<std::int64_t>(std::time(nullptr));
    h.reason = reason;
}

DbHealth db_health(const SQL_VARIABLES& settings) {
    std::lock_guard lock(health_mutex());
    const auto& map = health_map();
    const auto it = map.find(&settings);
    return it == map.end() ? DbHealth{} : it->second;
}

void forget_health(const SQL_VARIABLES& settings) {
    note_reachable(settings);
}

}  // namespace db
